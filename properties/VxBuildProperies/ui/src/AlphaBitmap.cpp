/*
 * Premultiplies in a private copy of the pixels and writes it back only after an alpha byte other
 * than 0 has turned up.
 */
#include "VxBuildProperiesUi/AlphaBitmap.h"

#include <vector>

bool ConvertBitmapusingAlpha(QImage& image) {
    if (image.isNull() || image.depth() != 32)
        return false;
    const int w = image.width(), h = image.height();
    // Work on a copy of the bytes: an image whose alpha is all 0 is not touched.
    std::vector<uchar> rows(std::size_t(w) * 4 * std::size_t(h));
    for (int y = 0; y < h; ++y)
        std::copy_n(image.constScanLine(y), std::size_t(w) * 4,
                    rows.begin() + std::ptrdiff_t(y) * w * 4);
    bool anyAlpha = false;
    for (std::size_t i = 0; i < rows.size(); i += 4) {
        const unsigned a = rows[i + 3];
        if (a != 0)
            anyAlpha = true;
        // Integer division rounds down: colour 200 with alpha 128 gives 25600 / 255 = 100.
        for (int k = 0; k < 3; ++k)
            rows[i + k] = uchar(rows[i + k] * a / 255);
    }
    if (!anyAlpha)
        return false;
    for (int y = 0; y < h; ++y)
        std::copy_n(rows.begin() + std::ptrdiff_t(y) * w * 4, std::size_t(w) * 4,
                    image.scanLine(y));
    // Only the format label changes here; a real format conversion would multiply the colours by
    // alpha a second time.
    if (image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32)
        image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}
