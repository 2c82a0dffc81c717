/*
 * Draws one-bit planes into a color image, shrinking by zoom and scaling rows by aspectY. Each
 * screen pixel covers a block of source pixels and takes a plane's color if any bit in that block
 * is set, so thin details survive shrinking.
 */
#include "LayerSectionUi/LayerImage.h"

#include <algorithm>
#include <cmath>

namespace {

// The color word holds red in its lowest byte: 0x0000FF is pure red.
QRgb ToRgb(uint32_t c) {
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The highest bit is the leftmost pixel: x = 10 reads byte 1 with mask 0x20.
bool Bit(const uint8_t* plane, int rowBytes, int x, int y) {
    return plane[std::size_t(y) * rowBytes + std::size_t(x >> 3)] & (0x80 >> (x & 7));
}

// Source span [first, last) that screen index i covers at `step` source units
// a screen unit; never empty.
std::pair<int, int> Span(int i, double step, int limit) {
    // Step 2.5 and i = 1 give [2, 5). Step 0.5 gives [0, 1) for both i = 0 and i = 1, repeating
    // the source row. Capping first at limit - 1 keeps the clamp's bounds in order.
    const int first = std::min(int(std::floor(i * step)), limit - 1);
    const int last = std::clamp(int(std::floor((i + 1) * step)), first + 1, limit);
    return {first, last};
}

} // namespace

QImage RenderPlanes(const PlaneImageSource& source, const std::vector<uint32_t>& colors,
                    double zoom, double aspectY, bool firstRowAtTop) {
    zoom = std::max(zoom, 1.0);
    if (source.width <= 0 || source.height <= 0 || aspectY <= 0 ||
        source.rowBytes * 8 < source.width)
        return {};
    const int w = std::max(1, int(source.width / zoom));
    const int h = std::max(1, int(source.height * aspectY / zoom));
    QImage out(w, h, QImage::Format_RGB32);
    out.fill(Qt::black);
    const std::size_t n = std::min(source.planes.size(), colors.size());
    const double stepY = zoom / aspectY;
    for (int dy = 0; dy < h; ++dy) {
        const auto [y0, y1] = Span(dy, stepY, source.height);
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(firstRowAtTop ? dy : h - 1 - dy));
        for (int dx = 0; dx < w; ++dx) {
            const auto [x0, x1] = Span(dx, zoom, source.width);
            uint32_t color = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const uint8_t* plane = source.planes[k];
                if (!plane)
                    continue;
                bool any = false;
                for (int y = y0; y < y1 && !any; ++y)
                    for (int x = x0; x < x1 && !any; ++x)
                        any = Bit(plane, source.rowBytes, x, y);
                // Colors are combined by OR, so overlapping planes mix their channels: 0x0000FF
                // with 0x00FF00 shows yellow.
                if (any)
                    color |= colors[k];
            }
            line[dx] = ToRgb(color);
        }
    }
    return out;
}
