#pragma once
// Option modes of the tray application in "VxStudio.ini"; each setter
// answers the value it replaced.
// Thread rule: any thread.
#include "VxGen/VxGenExport.h"

// [VxOptions] "AutoLayout" (default 1): lay the tray out after an insertion.
VXGEN_API int eVxGetAutoLayoutMode();
VXGEN_API int eVxSetAutoLayoutMode(int mode);
// [VxOptions] "AutoLayOn" (default 1): 0 never, 1 always, 2 only a model
// below the tray floor.
VXGEN_API int eVxGetAutoLayOnMode();
VXGEN_API int eVxSetAutoLayOnMode(int mode);
VXGEN_API int IsAutoOrientMode();
VXGEN_API void VxSetAutoOrientMode(int mode);
VXGEN_API int IsSelectFromPalette();
VXGEN_API void VxSetSelectFromPalette(int mode);
// [Quintrel] "Advance" read as 0 or 1.
VXGEN_API int bVxGetAdvancedMode();
VXGEN_API int bVxSetAdvancedMode(int mode);
VXGEN_API int eVxGetSelectMode();
VXGEN_API int eVxSetSelectMode(int mode);
// "${QR_USR_INI}" [Sla] "LoadReduced" (default 0): models loaded reduced.
VXGEN_API int eVxGetLoadingMode();
VXGEN_API int eVxSetLoadingMode(int mode);
// "${QR_USR_INI}" [Vtf] "LoadSearchOrderMode" (default 1): 0 look for model
// files beside the tray first, 1 where they were.
VXGEN_API int eVxGetLoadSearchOrderMode();
VXGEN_API int eVxSetLoadSearchOrderMode(int mode);
