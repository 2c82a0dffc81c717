#pragma once
// Per-pixel alpha of picture-button bitmaps.
#include "VxBuildProperiesUi/VxBuildProperiesUiExport.h"

#include <QImage>

// True when the image has 32 bits a pixel (stored blue, green, red, alpha)
// and at least one alpha byte is not 0; such an image is premultiplied in
// place (each colour byte := colour x alpha / 255, integer division) and from
// then on drawn as premultiplied. An image whose alpha bytes are all 0 is
// left as it is. The caller's image is changed: premultiplying an image twice
// darkens it twice.
VXBUILDPROPERIESUI_API bool ConvertBitmapusingAlpha(QImage& image);
