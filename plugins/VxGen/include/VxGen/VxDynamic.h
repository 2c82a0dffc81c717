#pragma once
// Calls into plug-ins by name. A plug-in "X.dll" (or "folder/X.dll") is the
// shared library libX.so in the plug-in folder; where the plug-in keeps its
// windows in a library of their own, that libXUi.so is the one loaded. The
// plug-in folder is $VARNO_PLUGIN_DIR when set, else "plugins" beside the
// program, else lib/varno/plugins of the installation (above the program's
// bin folder, or beside this library), else the folder of this library (where
// an installation keeps the window libraries). A library stays loaded once loaded:
// what it made (windows, scene sinks, registered pages) may outlive a call.
// Failures are told through the host's report (a message box in a window
// program; standard error until the host sets one) when asked.
// Thread rule: the main thread.
#include "VxGen/VxGenExport.h"

#include <functional>
#include <string>

// Texts of the two failures, "%1" and "%2" replaced by the names.
inline constexpr int kVxNoLibraryId = 10;
inline constexpr const char* kVxNoLibraryText = "Can't find the following DLL %1";
inline constexpr int kVxNoFunctionId = 11;
inline constexpr const char* kVxNoFunctionText = "Can't find the following function %1 in DLL %2";

// The host's report of a failure: the text's number and the text.
using VxDynamicReport = std::function<void(int id, const std::string& text)>;
VXGEN_API void VxSetDynamicReport(VxDynamicReport report);

// The export `function` of plug-in `library`; null (and, with `report`, the
// failure told) when the library or the export cannot be found.
VXGEN_API void* VxFindDynamicExport(const char* library, const char* function, int report);
// Calls `function` without arguments; 1 when called, else 0.
VXGEN_API int VxCallDynamicDLL1(const char* library, const char* function, int report);
// Calls the plug-in's "Q3DTEntryPoint" with `argument`; 1 when called, else 0.
VXGEN_API int VxCallDynamicDLL2(const char* library, const char* argument, int report);
