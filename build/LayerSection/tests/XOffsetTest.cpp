// X offset compensation against a per-pixel reading of the rule: on the
// head's handled rows, support pixels with a model pixel 1 to offset pixels
// to their left become model (the support losing the pixel a gap to the
// right), then the same with model pixels to their right.
#include "XOffset.h"
#include "LayerPlanes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace x_offset_test {

namespace {

struct Grid {
    int w, h;
    std::vector<int> px;
    int at(int x, int y) const { return x >= 0 && x < w ? px[std::size_t(y * w + x)] : 0; }
    void set(int x, int y, int v) {
        if (x >= 0 && x < w)
            px[std::size_t(y * w + x)] = v;
    }
};

std::vector<uint8_t> Pack(const Grid& g) {
    const int row = PlaneRowBytes(g.w);
    std::vector<uint8_t> out(std::size_t(row * g.h), 0);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (g.at(x, y))
                out[std::size_t(y * row + x / 8)] |= uint8_t(0x80 >> (x % 8));
    return out;
}

// The support pixel beside x as the rule reads it with a gap: the byte of x
// ORed with the neighbouring byte on the pass's far side.
int WideSupport(const Grid& s, int x, int y, int dir, int gap, int rowPixels) {
    int v = s.at(x, y);
    const int other = x + 8 * dir;
    if (gap > 0 && other >= 0 && other < rowPixels)
        v |= s.at(other, y);
    return v;
}

void Reference(Grid& m, Grid& s, const XOffsetParams& p) {
    const int rowPixels = PlaneRowBytes(m.w) * 8;
    for (int y = 0; y < m.h; ++y) {
        const int k = m.h - 1 - y + p.moveY;
        if (k % p.headPpn >= p.headPpn / 2)
            continue;
        for (int dir : {1, -1}) {
            std::vector<int> band(std::size_t(m.w), 0);
            for (int x = 0; x < m.w; ++x) {
                int near = 0;
                for (int d = 1; d <= p.offset; ++d)
                    near |= m.at(x - d * dir, y);
                band[std::size_t(x)] = near && WideSupport(s, x, y, dir, p.gap, rowPixels);
            }
            for (int x = 0; x < m.w; ++x)
                if (band[std::size_t(x)]) {
                    m.set(x, y, 1);
                    s.set(x + p.gap * dir, y, 0);
                }
        }
    }
}

struct XRow {
    int w, h, offset, gap, ppn, moveY;
};

TEST(XOffset, MatchesThePerPixelRuleOnRandomPlanes) {
    const std::vector<XRow> rows = {
        {70, 9, 1, 0, 2, 0}, {70, 9, 3, 0, 4, 1},   {131, 12, 2, 2, 2, 1},
        {64, 8, 5, 3, 6, 2}, {200, 7, 70, 0, 2, 0}, {33, 5, 2, 1, 3, 0},
    };
    std::mt19937 random(7);
    for (const XRow& row : rows) {
        for (int round = 0; round < 4; ++round) {
            Grid m{row.w, row.h, std::vector<int>(std::size_t(row.w * row.h))};
            Grid s = m;
            for (std::size_t i = 0; i < m.px.size(); ++i) {
                const unsigned v = random() % 10;
                m.px[i] = v < 2;
                s.px[i] = v >= 2 && v < 6;
            }
            XOffsetParams p;
            p.offset = row.offset;
            p.gap = row.gap;
            p.headPpn = row.ppn;
            p.moveY = row.moveY;
            std::vector<uint8_t> model = Pack(m), support = Pack(s);
            ApplyXOffset(model.data(), support.data(), row.w, row.h, p, 0, row.h);
            Reference(m, s, p);
            EXPECT_EQ(model, Pack(m)) << row.w << "x" << row.h << " offset " << row.offset;
            EXPECT_EQ(support, Pack(s)) << row.w << "x" << row.h << " offset " << row.offset;
        }
    }
}

TEST(XOffset, NoOffsetLeavesThePlanesAlone) {
    std::vector<uint8_t> model(64, 0xA5), support(64, 0x5A);
    XOffsetParams p;
    p.offset = 0;
    ApplyXOffset(model.data(), support.data(), 64, 8, p, 0, 8);
    EXPECT_EQ(model, std::vector<uint8_t>(64, 0xA5));
    EXPECT_EQ(support, std::vector<uint8_t>(64, 0x5A));
}

} // namespace

} // namespace x_offset_test
