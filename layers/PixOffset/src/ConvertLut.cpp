// Conversion of a millimetre offset curve into a pixel look-up table.
#include "PixOffset/PixOffsetModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace PixOffset {

namespace {

std::string Decimal(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

struct CurvePoint {
    float extent; // pixels
    float offset; // pixels
};

// Rounds half up to an int; values beyond any table size saturate instead of
// overflowing the conversion (a hostile curve can interpolate to anything).
int RoundHalfUp(float v) {
    const float r = std::floor(v + 0.5f);
    if (!(r > -1.0e9f))
        return -1000000000;
    if (r > 1.0e9f)
        return 1000000000;
    return static_cast<int>(r);
}

// The smallest extent whose offset reaches `d`, interpolated between the first
// point whose offset exceeds d and the point before it.
int ExtentForOffset(const std::vector<CurvePoint>& pts, int d) {
    const std::size_t last = pts.size() - 1;
    std::size_t i = 0;
    while (i < last && !(pts[i].offset > float(d)))
        ++i;
    // A one-point curve has no point before its only point: the curve is that
    // point, so the offset is reached at its extent (reading before the curve
    // would take garbage).
    if (i == 0)
        return RoundHalfUp(pts[0].extent);
    const CurvePoint& a = pts[i - 1];
    const CurvePoint& b = pts[i];
    // Two points of equal offset (the curve ends flat at the last whole offset)
    // leave nothing to interpolate over: the offset is reached at the earlier
    // one, where dividing by their zero difference would give no number at all.
    if (b.offset == a.offset)
        return RoundHalfUp(a.extent);
    return RoundHalfUp(a.extent +
                       (b.extent - a.extent) / (b.offset - a.offset) * (float(d) - a.offset));
}

} // namespace

int PixOffsetModel::ConvertLut(int n, const float* extents, const float* offsets, float resolution,
                               int maxSize, int* out, int minExtent, int minOffset,
                               std::string& message) {
    message.clear();
    if (n <= 0 || extents == nullptr || offsets == nullptr || out == nullptr)
        return 0;

    std::vector<CurvePoint> pts;
    pts.reserve(std::size_t(n) + 1);
    for (int i = 0; i < n; ++i) {
        pts.push_back({float(double(resolution * extents[i]) / 25.4),
                       float(double(resolution * offsets[i]) / 25.4)});
    }

    if (pts.front().offset > 1.0f) {
        if (minOffset <= 1 && pts.front().extent > float(minExtent)) {
            pts.insert(pts.begin(), CurvePoint{float(minExtent), float(minOffset)});
        } else {
            message = "Error: first offset value is more than 1 pixel while\nfirst extent value "
                      "is less than minimum extent of " +
                      Decimal(minExtent) + " pixels";
            return 0;
        }
    }

    const float top = std::floor(pts.back().offset + 0.5f);
    if (!(top >= 1.0f)) {
        message = "Empty LUT after conversion";
        // The count is returned as the conversion found it; callers read any
        // count below 1 as an empty table.
        if (std::isnan(top))
            return 0;
        return top > -1.0e9f ? static_cast<int>(top) : -1000000000;
    }
    if (top > float(maxSize)) {
        message = "Converted LUT Size Too Large";
        return 0;
    }
    const int count = static_cast<int>(top);
    if (pts.back().offset < top)
        pts.back().offset = top;

    std::vector<int> interpolated(std::size_t(count), 0);
    for (int d = 1; d <= count; ++d)
        interpolated[std::size_t(d - 1)] = ExtentForOffset(pts, d);

    bool adjusted = false;
    for (int k = 0; k < count; ++k) {
        int v = interpolated[std::size_t(k)];
        v = std::max(v, k + 4);
        if (k > 0)
            v = std::max(v, out[k - 1] + 1);
        out[k] = v;
        adjusted = adjusted || v != interpolated[std::size_t(k)];
    }
    if (adjusted) {
        message = "LUT adjusted; interpolated values :";
        for (int v : interpolated) {
            message += ' ';
            message += Decimal(v);
        }
    }
    return count;
}

} // namespace PixOffset
