/*
 * Decides for single pixels whether a layer's grid leaves them in the source bitmap or moves them
 * to a second one. Engine, StripeA and StripeB each turn a record's millimetres into whole pixels
 * and layers, derive periods and phases, and hand ApplyFate a decision to run over the set pixels.
 * Split sits on top: it finds the band a layer belongs to, picks the target bitmaps and calls one
 * of the three. Bitmaps are changed in place and must have equal sizes, so a caller that needs the
 * earlier state copies it first.
 */
#pragma once
// Brute-force oracles of the grid engines, written pixel by pixel from the
// cell rule (is this pixel of this layer in a bar or in a gap?) without the
// row masks and word operations of the library. Shared by the tests and the
// grid benchmark.
#include "SolidSlicer/SliceProperties.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace gridref {

// A layer bitmap: width padded to 32, row 0 first, leftmost pixel in the
// most significant bit of its byte.
struct Bitmap {
    // Padded width, a multiple of 32, so w / 8 is a whole number of bytes per row. It must stay
    // declared before bytes, whose size is computed from it in the constructor.
    int w = 0;
    int h = 0;
    std::vector<uint8_t> bytes;

    Bitmap() = default;
    // A width of 70 becomes (70 + 31) / 32 * 32 = 96, which is 12 bytes a row.
    Bitmap(int width, int height)
        : w((width + 31) / 32 * 32), h(height), bytes(std::size_t(w) / 8 * height, 0) {}
    // For w = 96, pixel (10, 1) is in byte 12 + 1 = 13, shifted down by 7 - 2 = 5. There is no
    // range check: x must be below w and y below h.
    bool Get(int x, int y) const {
        return (bytes[std::size_t(y) * (w / 8) + x / 8] >> (7 - x % 8)) & 1;
    }
    void Set(int x, int y, bool on) {
        uint8_t& b = bytes[std::size_t(y) * (w / 8) + x / 8];
        const uint8_t bit = uint8_t(0x80 >> (x % 8));
        b = on ? uint8_t(b | bit) : uint8_t(b & ~bit);
    }
    uint8_t* data() { return bytes.data(); }
    // Compares padding pixels as well, so a stray write to the right of the picture counts as a
    // difference.
    bool operator==(const Bitmap& o) const { return w == o.w && h == o.h && bytes == o.bytes; }
};

// A picture lists row 0 first; 'X' is a set pixel, anything else clear.
inline Bitmap FromPicture(const std::vector<std::string>& rows) {
    // The first row sets the width; no other row may be longer than that width after padding. An
    // empty list gives an empty bitmap.
    Bitmap b(rows.empty() ? 0 : int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < int(rows.size()); ++y)
        for (int x = 0; x < int(rows[y].size()); ++x)
            b.Set(x, y, rows[y][x] == 'X');
    return b;
}

inline std::vector<std::string> ToPicture(const Bitmap& b, int width) {
    std::vector<std::string> rows;
    for (int y = 0; y < b.h; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x)
            row += b.Get(x, y) ? 'X' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Reproducible noise for fixtures (not the library's random source).
inline Bitmap Noise(int width, int height, uint32_t seed, int percent = 50) {
    Bitmap b(width, height);
    // The product wraps modulo 2^32, which is well defined for unsigned. The + 1 gives seed 0 a
    // nonzero state; from zero the xorshift steps below would produce nothing but zeros.
    uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            b.Set(x, y, int(s % 100) < percent);
        }
    return b;
}

// Halves round upwards on both sides of zero: R(2.5) is 3 and R(-2.5) is -2.
inline long long R(double x) {
    return (long long)std::floor(x + 0.5);
}
// For positive m the result lies in 0 to m - 1, also for negative a: Mod(-1, 5) is 4, where %
// gives -1. m must not be zero, so callers test their periods first.
inline long long Mod(long long a, long long m) {
    return ((a % m) + m) % m;
}
// Rounds down, to match Mod: Div(-1, 5) is -1, where plain division gives 0.
inline long long Div(long long a, long long m) {
    return (a - Mod(a, m)) / m;
}

// What a grid does with one pixel.
enum class Fate { Stays, Moves };

// Applies a per-pixel decision: moved pixels go to dst; with drop the moved
// pixels vanish and the staying ones go to dst.
template <class Decide> void ApplyFate(Bitmap& src, Bitmap& dst, bool drop, Decide decide) {
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            // Clear pixels are skipped and dst is never cleared, so whatever dst held before
            // stays.
            if (!src.Get(x, y))
                continue;
            const bool moves = decide(x, y) == Fate::Moves;
            if (drop) {
                src.Set(x, y, false);
                if (!moves)
                    dst.Set(x, y, true);
            } else if (moves) {
                src.Set(x, y, false);
                dst.Set(x, y, true);
            }
        }
}

// ---- the generic grid engine ----

inline void Engine(const SliceProperties& p, Bitmap& src, Bitmap& dst, int layerIn, int kind,
                   int mode) {
    const double px = p.PixelSizeX, py = p.PixelSizeY, t = p.LayerThickness;
    // Must come before the branches on kind, since several of them then force mode 1.
    if (mode == -1)
        mode = p.GridType;
    double mm[6] = {}; // space x y z, width x y z
    bool drop = false;
    bool fine = false;
    const CompositeGrid* rec = nullptr;
    CompositeGrid recs[4] = {p.CompositeA, p.CompositeB, p.CompositeC, p.CompositeD};
    if (kind == -1) {
        double v[6] = {p.GridSpaceX, p.GridSpaceY, p.GridSpaceZ,
                       p.GridWidthX, p.GridWidthY, p.GridWidthZ};
        std::copy(v, v + 6, mm);
        drop = p.AirSupportGrid != 0;
    } else if (kind == 5) {
        double v[6] = {p.PedestalSpaceX, p.PedestalSpaceY, p.PedestalSpaceZ,
                       p.PedestalWidthX, p.PedestalWidthY, p.PedestalWidthZ};
        std::copy(v, v + 6, mm);
        mode = 1;
    } else if (kind == 6) {
        double v[6] = {p.CarpetGridSpaceX, p.CarpetGridSpaceY, p.CarpetGridSpaceZ,
                       p.CarpetGridWidthX, p.CarpetGridWidthY, p.CarpetGridWidthZ};
        std::copy(v, v + 6, mm);
    } else if (kind == 10) {
        double v[6] = {p.FineGridSpaceX, p.FineGridSpaceY, 0,
                       p.FineGridWidthX, p.FineGridWidthY, 0};
        std::copy(v, v + 6, mm);
        fine = true;
    } else if (kind >= 12 && kind <= 15) {
        rec = &recs[kind - 12];
        double v[6] = {rec->SpaceX, rec->SpaceY, rec->SpaceZ,
                       rec->WidthX, rec->WidthY, rec->WidthZ};
        std::copy(v, v + 6, mm);
        drop = rec->AirSupport != 0;
        if (kind >= 14)
            mode = 1;
    } else {
        double v[6] = {p.BaseGridSpaceX, p.BaseGridSpaceY, p.BaseGridSpaceZ,
                       p.BaseGridWidthX, p.BaseGridWidthY, p.BaseGridWidthZ};
        std::copy(v, v + 6, mm);
        mode = 1;
    }
    long long SX = R(mm[0] / px), SY = R(mm[1] / py), WX = R(mm[3] / px), WY = R(mm[4] / py);
    // The fine grid has no z sizes: one bar layer and no gap layer make each layer a bar layer, so
    // the mode has no effect on it.
    long long SZ = fine ? 0 : R(mm[2] / t);
    long long WZ = fine ? 1 : R(mm[5] / t);
    long long phX = 0, phY = 0;
    long long layer = layerIn;

    if (rec && kind <= 13 && rec->TaperLayers >= 1) {
        const int n = rec->TaperLayers;
        // The taper restarts every n layers and stops one step short of the maximum. With n = 4,
        // widths 0.2 to 0.6 mm and pixels of 0.1 mm, the bars are 2, 3, 4 and 5 pixels wide.
        const long long i = Mod(layerIn, n);
        const long long wx2 = R((rec->WidthX + i * (rec->MaxWidthX - rec->WidthX) / n) / px);
        const long long wy2 = R((rec->WidthY + i * (rec->MaxWidthY - rec->WidthY) / n) / py);
        // The gap gives up what the bar gains, so the period stays the same through the taper.
        SX = SX + WX - wx2;
        SY = SY + WY - wy2;
        // Half the growth goes to each side to keep the bar centred; the division drops the
        // fraction, so (2 - 5) / 2 is -1.
        phX = (WX - wx2) / 2;
        phY = (WY - wy2) / 2;
        WX = wx2;
        WY = wy2;
    }
    if (rec) {
        const CompositeGrid& a = kind <= 13 ? recs[0] : recs[2];
        const CompositeGrid& b = kind <= 13 ? recs[1] : recs[3];
        // Length of one A + B (or C + D) cycle in layers, at least 1 so that the divisions by it
        // are defined.
        long long zc = R(float(a.PhaseZ + b.PhaseZ) / t);
        if (zc < 1)
            zc = 1;
        float ox = a.OffsetX, oy = a.OffsetY;
        if (a.AddOffsetCycle > 0) {
            const long long s = a.AddOffsetCycle;
            long long j = Mod(Div(layerIn, zc), s);
            // Folds the second half of the cycle back: with s = 6, step 4 becomes 2 and step 5
            // becomes 1.
            if (a.AddOffsetSmooth && j > s / 2)
                j = 2 * (s / 2) - j;
            ox += float(j) * a.AddOffsetX;
            oy += float(j) * a.AddOffsetY;
        }
        layer = Mod(layerIn, zc);
        // The second record counts its layers from the end of the first band. With a cycle of 8
        // and a first band of 5, layers 5, 6 and 7 become 0, 1 and 2; layers inside the first band
        // are held at 0.
        if (kind == 13) {
            layer -= R(a.PhaseZ / t);
            if (layer < 0)
                layer = 0;
        }
        const int firstTaper = kind <= 13 ? a.TaperLayers : 0;
        // Without a taper in the first record the offsets set the phase and replace any centring
        // done above; with one, the offsets are left out.
        if (firstTaper == 0) {
            phX = R(ox / px);
            phY = R(oy / py);
        }
        const long long PX = WX + SX, PY = WY + SY;
        // Turns a shift into the phase that is added to x: a shift of 3 in a period of 5 becomes
        // 2, and x + 2 is a multiple of 5 first at x = 3.
        if (PX != 0)
            phX = Mod(PX - Mod(phX, PX), PX);
        if (PY != 0)
            phY = Mod(PY - Mod(phY, PY), PY);
    }
    const long long PX = WX + SX, PY = WY + SY, PZ = WZ + SZ;
    // The order of these three exits matters. A zero period comes first because it would divide by
    // zero below, and because its zero width would otherwise count as a grid without bars.
    if (PX == 0 || PY == 0 || PZ == 0)
        return;
    // No bars at all: the set pixels go to dst even when the drop flag is set.
    if (WX == 0 || WY == 0 || WZ == 0) {
        for (int y = 0; y < src.h; ++y)
            for (int x = 0; x < src.w; ++x)
                if (src.Get(x, y)) {
                    dst.Set(x, y, true);
                    src.Set(x, y, false);
                }
        return;
    }
    // No gaps at all: src stays as it is, again whatever the drop flag says.
    if (SX == 0 && SY == 0 && SZ == 0)
        return;
    const bool bar = Mod(layer, PZ) < WZ;
    ApplyFate(src, dst, drop, [&](int x, int y) {
        if (bar) {
            if (Mod(y + phY, PY) >= WY)
                return Fate::Moves;
            return Mod(x + phX, PX) >= WX ? Fate::Moves : Fate::Stays;
        }
        if (mode == 1)
            return Fate::Moves;
        if (mode == 3) {
            // Gap layers in mode 3 use x and y without the phase, unlike bar layers.
            if (Mod(y, PY) < WY)
                return Fate::Stays;
            return Mod(x, PX) >= WX ? Fate::Moves : Fate::Stays;
        }
        return Fate::Stays;
    });
}

// ---- stripe patterns ----

struct Stripe {
    // Bar and gap in pixels, F and G in x, D and E in y; then w, half the difference of z width
    // and z space, and v, the z space, both in layers. Width 0.1, space 0.02 and layers of 0.02 mm
    // give w = 2 and v = 1.
    long long F, G, D, E, w, v;
};

inline Stripe StripeOf(const SliceProperties& p, int recordKind) {
    CompositeGrid recs[4] = {p.CompositeA, p.CompositeB, p.CompositeC, p.CompositeD};
    double sx = p.GridSpaceX, sy = p.GridSpaceY, sz = p.GridSpaceZ;
    double wx = p.GridWidthX, wy = p.GridWidthY, wz = p.GridWidthZ;
    if (recordKind >= 12 && recordKind <= 15) {
        const CompositeGrid& r = recs[recordKind - 12];
        sx = r.SpaceX, sy = r.SpaceY, sz = r.SpaceZ;
        wx = r.WidthX, wy = r.WidthY, wz = r.WidthZ;
    }
    const double t = p.LayerThickness;
    return {R(wx / p.PixelSizeX), R(sx / p.PixelSizeX), R(wy / p.PixelSizeY),
            R(sy / p.PixelSizeY), R((wz - sz) / 2 / t), R(sz / t)};
}

// The phase that walks round a square once in 4k layers.
inline void Walk(long long layer, int k, long long sideX, long long sideY, long long& xs,
                 long long& ys) {
    xs = ys = 0;
    if (k == 0)
        return;
    // At most one of xs and ys is nonzero, and both are zero at the corners. With k = 4 and sideX
    // = 5, layers 1 to 3 give xs = 1, 2, 3, and layers 9 to 11 give 4, 3, 2.
    const long long L = Mod(layer, 4LL * k);
    if (L > 0 && L < k)
        xs = sideX * L / k;
    if (L > k && L < 2 * k)
        ys = (L - k) * sideY / k;
    if (L > 2 * k && L < 3 * k)
        xs = sideX - (L - 2 * k) * sideX / k;
    if (L > 3 * k)
        ys = sideY - (L - 3 * k) * sideY / k;
}

inline void StripeA(const SliceProperties& p, Bitmap& src, Bitmap& dst, int layer, int period,
                    int recordKind) {
    const Stripe s = StripeOf(p, recordKind);
    const long long zc = s.w + s.v;
    if (zc == 0 || s.F + s.G == 0 || s.D + s.E == 0)
        return;
    // c is the layer within a cycle of w + v layers, and q tells odd cycles from even ones; odd
    // cycles are shifted by one bar plus one gap.
    const long long q = Mod(Div(layer, zc), 2), c = Mod(layer, zc);
    long long xs, ys;
    Walk(layer, period, s.F + s.G, s.D + s.E, xs, ys);
    // The first w layers of a cycle use the plain period; the other v layers keep the bar but
    // triple the gap.
    const long long lx = c < s.w ? s.F + s.G : s.F + 3 * s.G;
    const long long ly = c < s.w ? s.D + s.E : s.D + 3 * s.E;
    const long long xo = Mod(xs, lx) + (q ? s.F + s.G : 0);
    const long long yo = Mod(ys, ly) + (q ? s.D + s.E : 0);
    ApplyFate(src, dst, false, [&](int x, int y) {
        if (Mod(yo + y, ly) >= s.D)
            return Fate::Moves;
        return Mod(xo + x, lx) >= s.F ? Fate::Moves : Fate::Stays;
    });
}

inline void StripeB(const SliceProperties& p, Bitmap& src, Bitmap& dst, int layer, int period) {
    const Stripe s = StripeOf(p, -1);
    const long long zc = s.w + s.v;
    const long long PX = s.F + s.G, PY = s.D + s.E;
    if (zc == 0 || PX == 0 || PY == 0)
        return;
    const long long q = Mod(Div(layer, zc), 2), c = Mod(layer, zc);
    long long xs, ys;
    Walk(layer, period, PX, PY, xs, ys);
    const long long lx = c < s.w ? PX : 2 * PX;
    long long xo = Mod(xs, lx) + (q ? s.F : 0);
    const long long yo = Mod(ys, PY) + (q ? PY : 0);
    // The x offset builds up from row to row, so it is worked out top down before the per-pixel
    // decision reads it.
    std::vector<long long> rowOffset(src.h);
    for (int y = 0; y < src.h; ++y) {
        // In the last v layers the bars are two periods apart and move by one period at each new y
        // period, which staggers them. With PX = 5 the offset alternates between 5 and 0.
        if (Mod(yo + y, PY) == 0 && c >= s.w)
            xo = Mod(xo + PX, lx);
        rowOffset[y] = xo;
    }
    ApplyFate(src, dst, false, [&](int x, int y) {
        if (Mod(yo + y, PY) >= s.D)
            return Fate::Moves;
        return Mod(rowOffset[y] + x, lx) >= s.F ? Fate::Moves : Fate::Stays;
    });
}

// ---- compound split ----

// support and third may be null (pixels meant for them stay in the model).
inline void Split(const SliceProperties& p, int layer, Bitmap& model, Bitmap* support,
                  Bitmap* third) {
    const CompositeGrid a = p.CompositeA, b = p.CompositeB;
    // Written as a negation so that a NaN band also returns with the model unchanged.
    if (!(a.PhaseZ > 0.01f))
        return;
    const double t = p.LayerThickness;
    // Fractions are cut off here, while Engine rounds: a cycle of 4.5 layers counts as 4 here and
    // as 5 there.
    const long long period = (long long)(float(a.PhaseZ + b.PhaseZ) / t);
    const long long firstBand = (long long)(a.PhaseZ / t);
    // A cycle shorter than one layer belongs to A entirely; testing that first also keeps Mod from
    // dividing by zero.
    const bool inA = period < 1 || Mod(layer, period) < firstBand;
    const CompositeGrid rec = inA ? a : b;
    auto pick = [&](int sel) -> Bitmap* {
        if (sel == 0)
            return &model;
        if (sel == 4)
            return support ? support : &model;
        return third ? third : &model;
    };
    // The model is emptied and refilled from this copy, because it may itself be the target for
    // bars, gaps or both.
    Bitmap c = model;
    std::fill(model.bytes.begin(), model.bytes.end(), 0);
    Bitmap* T = pick(rec.Material1);
    if (rec.SpaceX > 0.001 || rec.SpaceY > 0.001) {
        Bitmap* M = pick(rec.Material2);
        const int kind = inA ? 12 : 13;
        if (rec.Material2 == 3) {
            // Gap pixels land in a local bitmap and disappear with it, so this material means
            // removal.
            Bitmap gone(c.w, c.h);
            Engine(p, c, gone, layer, kind, 2);
        } else if (third && (T == third || M == third)) {
            if (p.SplitPattern == 4)
                StripeA(p, c, *M, layer, 0, kind);
            else if (p.SplitPattern == 5)
                StripeB(p, c, *M, layer, 0);
            else
                Engine(p, c, *M, layer, kind, p.SplitPattern);
        } else {
            Engine(p, c, *M, layer, kind, 1);
        }
    }
    // What is left in c are the bars, or the whole layer if there were no gaps. They are added
    // with OR because the target may already hold gap pixels or earlier content.
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
        T->bytes[i] |= c.bytes[i];
}

} // namespace gridref
