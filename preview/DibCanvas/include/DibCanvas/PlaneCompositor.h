#pragma once
// Layer planes composed for the screen: each plane's set pixels in its colour
// on black, where planes overlap their colours ORed (as the set bits of each
// colour add up), the same on every machine. Shrinking keeps thin lines: a
// shown pixel shows every plane that has any set pixel in the block it covers
// (column X covers source columns trunc(X * zoom) up to before
// trunc((X + 1) * zoom), at least one; rows alike with zoom / aspectY).
//
// Thread rule: plain functions, any thread.
#include "DibCanvas/DibCanvasExport.h"

#include <QImage>
#include <cstdint>
#include <vector>

struct PlaneImageSource {
    // One per colour, each height x rowBytes bytes (MSB first, 1 a set
    // pixel); a null plane is skipped.
    std::vector<const uint8_t*> planes;
    int width = 0;    // pixels drawn from each row
    int height = 0;   // rows
    int rowBytes = 0; // bytes a row (at least width / 8 rounded up)
};

// zoom: layer pixels a shown pixel (below 1 counts as 1: a layer is never
// enlarged); aspectY: shown rows a layer row at zoom 1 (the Y pixel size
// over the X pixel size). The picture is trunc(width / zoom) x
// trunc(height x aspectY / zoom), each at least 1. firstRowAtTop: plane row 0
// is the picture's top row, else its bottom row (a bottom-up bitmap as a
// bitmap viewer shows it). colors are 0x00BBGGRR, one per plane; planes
// without a colour are not drawn. A null picture when the sizes are not
// positive, a row cannot hold the width or the picture would be 65536 rows
// or more.
DIBCANVAS_API QImage RenderPlanes(const PlaneImageSource& source,
                                  const std::vector<uint32_t>& colors, double zoom, double aspectY,
                                  bool firstRowAtTop);
