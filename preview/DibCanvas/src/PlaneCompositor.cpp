#include "DibCanvas/PlaneCompositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 0x00BBGGRR as the picture's 0x00RRGGBB: the channels only move, so an OR
// of converted colours is the converted OR.
QRgb CompositorRgb(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Source span [first, last) that shown index i covers at `step` source units
// a shown unit; never empty, never past the limit.
std::pair<int, int> CompositorSpan(int i, double step, int limit) {
    // Clamped as doubles: a huge step must not overflow the conversion.
    const int first = int(std::min(std::floor(i * step), double(limit - 1)));
    const int last = std::max(first + 1, int(std::min(std::floor((i + 1) * step), double(limit))));
    return {first, last};
}

// The largest picture side drawn: a ratio far beyond any printer's would
// otherwise ask for gigabytes of picture.
constexpr double kCompositorMaxSide = 65536;

// Any bit of [x0, x1) set in the row (MSB first)?
bool CompositorAnyBit(const uint8_t* row, int x0, int x1) {
    const int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
    const uint8_t head = uint8_t(0xFF >> (x0 & 7));
    const uint8_t tail = uint8_t(0xFF << (7 - ((x1 - 1) & 7)));
    if (b0 == b1)
        return row[b0] & head & tail;
    if (row[b0] & head || row[b1] & tail)
        return true;
    for (int b = b0 + 1; b < b1; ++b)
        if (row[b])
            return true;
    return false;
}

} // namespace

QImage RenderPlanes(const PlaneImageSource& source, const std::vector<uint32_t>& colors,
                    double zoom, double aspectY, bool firstRowAtTop) {
    if (!(zoom >= 1.0))
        zoom = 1.0;
    if (source.width <= 0 || source.height <= 0 || !(aspectY > 0) || source.rowBytes <= 0 ||
        int64_t(source.rowBytes) * 8 < source.width)
        return {};
    const double shownRows = std::floor(source.height * aspectY / zoom);
    if (!(shownRows < kCompositorMaxSide))
        return {};
    const int w = std::max(1, int(source.width / zoom));
    const int h = std::max(1, int(shownRows));
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    const std::size_t n = std::min(source.planes.size(), colors.size());
    const double stepY = zoom / aspectY;

    // Each shown column's source span, computed once for all rows and planes.
    std::vector<std::pair<int, int>> columns(static_cast<std::size_t>(w));
    for (int dx = 0; dx < w; ++dx)
        columns[std::size_t(dx)] = CompositorSpan(dx, zoom, source.width);

    const std::size_t rowBytes = std::size_t(source.rowBytes);
    const std::size_t usedBytes = std::size_t(source.width + 7) / 8;
    std::vector<uint8_t> merged(usedBytes);
    std::vector<QRgb> line(static_cast<std::size_t>(w));
    for (int dy = 0; dy < h; ++dy) {
        const auto [y0, y1] = CompositorSpan(dy, stepY, source.height);
        std::fill(line.begin(), line.end(), QRgb(0));
        for (std::size_t k = 0; k < n; ++k) {
            const uint8_t* plane = source.planes[k];
            if (!plane)
                continue;
            // The rows of the block ORed into one: a column then asks one row.
            std::memcpy(merged.data(), plane + std::size_t(y0) * rowBytes, usedBytes);
            for (int y = y0 + 1; y < y1; ++y) {
                const uint8_t* row = plane + std::size_t(y) * rowBytes;
                for (std::size_t b = 0; b < usedBytes; ++b)
                    merged[b] |= row[b];
            }
            const QRgb color = CompositorRgb(colors[k]);
            for (int dx = 0; dx < w; ++dx) {
                const auto [x0, x1] = columns[std::size_t(dx)];
                if (CompositorAnyBit(merged.data(), x0, x1))
                    line[std::size_t(dx)] |= color;
            }
        }
        QRgb* target = reinterpret_cast<QRgb*>(out.scanLine(firstRowAtTop ? dy : h - 1 - dy));
        for (int dx = 0; dx < w; ++dx)
            target[dx] = 0xFF000000u | line[std::size_t(dx)];
    }
    return out;
}
