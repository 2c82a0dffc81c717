#pragma once
// Layer planes drawn for the screen: each plane's set pixels in its colour on
// black, where planes overlap their colours ORed (as the set bits of each
// colour add up). Shrinking keeps thin lines: a screen pixel shows every
// plane that has any pixel in the block it covers.
//
// Thread rule: plain functions, any thread.
#include "LayerSectionUi/LayerSectionUiExport.h"

#include <QImage>
#include <cstdint>
#include <vector>

struct PlaneImageSource {
    std::vector<const uint8_t*> planes; // one per colour; a null plane is skipped
    int width = 0;                      // pixels drawn from each row
    int height = 0;                     // rows
    int rowBytes = 0;                   // bytes a row (the width rounded up to 32 pixels, / 8)
};

// zoom: layer pixels a screen pixel (at least 1: a layer is never enlarged);
// aspectY: screen rows a layer row at zoom 1 (the Y pixel size over the X
// pixel size). The picture is trunc(width / zoom) x trunc(height x aspectY /
// zoom). firstRowAtTop: plane row 0 is the picture's top row (the tray
// view), else its bottom row (the model view). colors are 0x00BBGGRR.
LAYERSECTIONUI_API QImage RenderPlanes(const PlaneImageSource& source,
                                       const std::vector<uint32_t>& colors, double zoom,
                                       double aspectY, bool firstRowAtTop);
