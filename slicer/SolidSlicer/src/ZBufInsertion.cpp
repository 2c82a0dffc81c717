// The insertion: per pixel, an insertion top and bottom taken from the model's
// underside. In every layer between them the model's pixel moves to support;
// at or below the bottom it is model. A hollow insertion and its grid shape the
// part below the bottom layers.
//
// The heights are ellipsoid erosions of the underside map (the lowest
// down-facing surface over each pixel): the top stays the outer insertion
// distance inside the model, the bottom the outline thickness below the top,
// and the top may be kept from rising faster than the slope angle allows.
#include "SolidSlicer/SliceProperties.h"
#include "ZBufPassProgress.h"
#include "ZBuffer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Round half up; values far beyond any frame are held to a bound first, so a
// hostile setting cannot overflow the conversion.
int RoundHalfUpClamped(double v) {
    return int(std::clamp(v, -1.0e9, 1.0e9) + 0.5);
}

std::unique_ptr<uint16_t[]> TryZeroedCells(std::size_t n) {
    return std::unique_ptr<uint16_t[]>(new (std::nothrow) uint16_t[n]());
}

// The eight neighbour steps in table order.
constexpr int kSteps[8][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};
// Steps to cells a raster sweep has already visited (forwards), and the others.
constexpr int kForward[4] = {1, 2, 3, 4};
constexpr int kBackward[4] = {0, 5, 6, 7};

} // namespace

void CZBuffer::ReleaseInsertion() {
    m_pUnderside.reset();
    m_pInsertTop.reset();
    m_pHollow.reset();
    m_OuterKernel.clear();
    m_HollowKernel.clear();
    m_OutlineKernel.clear();
}

void CZBuffer::SetUpInsertion(const Database& db, const SliceProperties& props) {
    m_Insertion = true;
    m_SlopeDeg = props.SlopeAngle;
    m_HollowGrid = props.HollowGridStep > 0;
    m_SlopeRad = m_SlopeDeg * std::asin(1.0) / 90;
    m_InsertionBottomLayers = RoundHalfUpClamped(props.InsertBottomThick / m_LayerT);
    // A grid step below one pixel would leave no cell between the walls; the
    // pattern's period is at least one pixel.
    m_GridStepX = std::max(RoundHalfUpClamped(props.HollowGridStep / m_PixelX), 1);
    m_GridStepY = std::max(RoundHalfUpClamped(props.HollowGridStep / m_PixelY), 1);
    m_GridWallX = RoundHalfUpClamped(props.HollowGridWall / m_PixelX);
    m_GridWallY = RoundHalfUpClamped(props.HollowGridWall / m_PixelY);
    const bool hollow = props.HollowInsertion != 0;

    ReleaseInsertion();
    const std::size_t n = CellCount();
    m_pUnderside = TryZeroedCells(n);
    m_pInsertTop = TryZeroedCells(n);
    if (hollow)
        m_pHollow = TryZeroedCells(n);
    if (!m_pUnderside || !m_pInsertTop || (hollow && !m_pHollow)) {
        ReleaseInsertion();
        m_Insertion = false;
        return;
    }
    FillUnderside(db, m_Width, m_Height, props.OriginX, props.OriginY, m_PixelX, m_PixelY,
                  m_pUnderside.get());
    const double outer = double(props.InsertDist) - props.OutlineThickness;
    if (!BuildEllipsoidKernel(outer, outer, outer, m_OuterKernel) ||
        (hollow && !BuildEllipsoidKernel(props.HollowInsertWidth, props.HollowInsertWidth,
                                         props.HollowInsertWidth, m_HollowKernel)) ||
        !BuildEllipsoidKernel(props.OutlineThickness, props.OutlineThickness,
                              props.OutlineThickness, m_OutlineKernel)) {
        m_Insertion = false;
        return;
    }
    BuildInsertion(hollow);
}

bool CZBuffer::BuildEllipsoidKernel(double a, double b, double c,
                                    std::vector<KernelCell>& kernel) const {
    kernel.clear();
    if (!(a >= 0.01) || !(b >= 0.01) || !(c >= 0.01) || !(m_PixelX > 0) || !(m_PixelY > 0) ||
        !(m_LayerT > 0))
        return false;
    // Offsets beyond the frame reach no cell from any cell.
    const int R = std::min(RoundHalfUpClamped(b / m_PixelY), m_Height);
    const int C = std::min(RoundHalfUpClamped(a / m_PixelX) + 1, m_Width);
    try {
        for (int dx = -C; dx <= C; ++dx)
            for (int dy = -(R + 1); dy <= R + 1; ++dy) {
                const double u = dx * m_PixelX / a, v = dy * m_PixelY / b;
                const double q = u * u + v * v;
                if (q >= 1)
                    continue;
                const int height =
                    std::min(RoundHalfUpClamped(c * std::sqrt(1 - q) / m_LayerT), 65535);
                kernel.push_back({dx, dy, dx + dy * m_Width, uint16_t(height)});
            }
    } catch (const std::bad_alloc&) {
        // A kernel too large to hold switches the insertion off like an
        // insertion array that cannot be allocated.
        kernel = {};
        return false;
    }
    return true;
}

// Gathers, for every target cell, the kernel cells standing on the source
// cells around it: target = min(source, min over the kernel of a - h, at
// least 0), where a is the source cell under the kernel's centre. Rows of the
// target go one at a time so the source rows the kernel spans stay in cache;
// the inner loop is branch-free over a row.
template <bool FromEmpty>
void CZBuffer::Erode(const std::vector<KernelCell>& kernel, uint16_t* target,
                     const uint16_t* source) const {
    const int w = m_Width, h = m_Height;
    std::copy_n(source, CellCount(), target);
    for (int r = 0; r < h; ++r) {
        ThrowIfCancelled();
        uint16_t* t = target + std::size_t(r) * w;
        int lo = 0, hi = w - 1;
        while (lo <= hi && t[lo] == 0)
            ++lo;
        while (hi >= lo && t[hi] == 0)
            --hi;
        if (lo > hi)
            continue; // an empty cell stays empty
        for (const KernelCell& e : kernel) {
            // Copies: the packed fields may sit unaligned.
            const int dx = e.dx, dy = e.dy;
            const uint16_t height = e.height;
            const int sr = r - dy;
            if (sr < 0 || sr >= h)
                continue;
            const uint16_t* s = source + std::size_t(sr) * w;
            const int j0 = std::max(lo, dx), j1 = std::min(hi, w - 1 + dx);
            for (int j = j0; j <= j1; ++j) {
                const uint16_t a = s[j - dx];
                uint16_t v = a > height ? uint16_t(a - height) : uint16_t(0);
                if (!FromEmpty)
                    v = a ? v : uint16_t(0xFFFF);
                t[j] = std::min(t[j], v);
            }
        }
    }
}

void CZBuffer::ErodeByKernel(const std::vector<KernelCell>& kernel, uint16_t* target,
                             const uint16_t* source) const {
    Erode<false>(kernel, target, source);
}

void CZBuffer::ErodeByKernelAll(const std::vector<KernelCell>& kernel, uint16_t* target,
                                const uint16_t* source) const {
    Erode<true>(kernel, target, source);
}

void CZBuffer::BuildSlopeTable() {
    const double diagonal = std::sqrt(m_PixelX * m_PixelX + m_PixelY * m_PixelY);
    for (int k = 0; k < 8; ++k) {
        SlopeStep& s = m_SlopeTable[k];
        s.dx = kSteps[k][0];
        s.dy = kSteps[k][1];
        s.offset = s.dx + s.dy * m_Width;
        s.distance = s.dx && s.dy ? diagonal : s.dx ? m_PixelX : m_PixelY;
        // A slope steeper than a rise of 4096 layers over the step is no limit.
        const double rise = std::atan2(4096 * m_LayerT, s.distance) > m_SlopeRad
                                ? RoundHalfUpClamped(std::tan(m_SlopeRad) * s.distance / m_LayerT)
                                : 4096;
        s.rise = uint16_t(std::clamp(rise, 0.0, 65535.0));
    }
}

// The largest map not above `values` within the slope limits is the minimum,
// over every cell that takes part, of its value plus the rises along the
// cheapest path of taking-part cells to here. Raster sweeps forwards and
// backwards relax each cell against the neighbours already swept until a pair
// of sweeps changes nothing.
void CZBuffer::LimitSlope(uint16_t* values, const uint16_t* mask) {
    const int w = m_Width, h = m_Height;
    const uint16_t* upper = m_pUpper.get();
    auto takesPart = [&](std::size_t i) { return mask[i] != 0 || (upper && upper[i] != 0); };
    auto relax = [&](int r, int c, const int* steps) {
        const std::size_t i = std::size_t(r) * w + c;
        if (!takesPart(i))
            return;
        int v = values[i];
        for (int k = 0; k < 4; ++k) {
            const SlopeStep& s = m_SlopeTable[steps[k]];
            const int nr = r + s.dy, nc = c + s.dx;
            if (s.rise == 0 || nr < 0 || nr >= h || nc < 0 || nc >= w)
                continue;
            const std::size_t j = i + std::ptrdiff_t(s.offset);
            if (!takesPart(j))
                continue;
            const int bound = int(values[j]) + s.rise;
            if (bound < v)
                v = bound;
        }
        if (v < values[i]) {
            values[i] = uint16_t(v);
            m_Changed = true;
        }
    };
    do {
        ThrowIfCancelled();
        m_Changed = false;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                relax(r, c, kForward);
        for (int r = h - 1; r >= 0; --r)
            for (int c = w - 1; c >= 0; --c)
                relax(r, c, kBackward);
    } while (m_Changed);
}

void CZBuffer::BuildInsertion(bool hollow) {
    if (!m_pUnderside || !m_pInsertTop)
        return;
    ErodeByKernel(m_OuterKernel, m_pInsertTop.get(), m_pUnderside.get());
    if (std::fabs(90 - m_SlopeDeg) > 0.1) {
        std::copy_n(m_pInsertTop.get(), CellCount(), m_pUnderside.get());
        BuildSlopeTable();
        LimitSlope(m_pInsertTop.get(), m_pUnderside.get());
    }
    // From here on the underside array holds the insertion bottom.
    ErodeByKernel(m_OutlineKernel, m_pUnderside.get(), m_pInsertTop.get());
    if (hollow && m_pHollow)
        ErodeByKernelAll(m_HollowKernel, m_pHollow.get(), m_pUnderside.get());
}

void CZBuffer::ApplyInsertionRows(int n, uint8_t* model, uint8_t* support, bool hollowRule,
                                  bool gridRule) const {
    const uint16_t* top = m_pInsertTop.get();
    const uint16_t* bottom = m_pUnderside.get();
    const uint16_t* hollow = m_pHollow.get();
    const std::size_t groups = CellCount() / 8;
    const int w = m_Width;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t first = 8 * g;
        uint8_t clear = 0, set = 0;
        for (int b = 0; b < 8; ++b) {
            const std::size_t i = first + b;
            if (n >= top[i])
                continue;
            const uint8_t bit = uint8_t(0x80 >> b);
            if (bottom[i] < n) {
                clear |= bit;
            } else if (!hollowRule || hollow[i] < n) {
                set |= bit;
            } else if (gridRule) {
                const int row = int(i / w), col = int(i % w);
                if (row % m_GridStepY < m_GridWallY || col % m_GridStepX < m_GridWallX)
                    set |= bit;
            }
        }
        // Cleared model pixels move to support.
        support[g] |= uint8_t(model[g] & clear);
        model[g] = uint8_t((model[g] & ~clear) | set);
    }
}

void CZBuffer::ApplyInsertion(int n, uint8_t* model, uint8_t* support) const {
    if (!m_Insertion || !m_pInsertTop || !m_pUnderside || !model || !support)
        return;
    ApplyInsertionRows(n, model, support, false, false);
}

void CZBuffer::ApplyHollowInsertion(int n, uint8_t* model, uint8_t* support) const {
    if (!m_Insertion || !m_pInsertTop || !m_pUnderside || !model || !support)
        return;
    // Without the hollow heights there is no hollow to leave: the plain rule.
    if (!m_pHollow)
        return ApplyInsertion(n, model, support);
    if (m_InsertionBottomLayers < n)
        ApplyInsertionRows(n, model, support, true, false);
    else if (!m_HollowGrid)
        ApplyInsertionRows(n, model, support, false, false);
    else
        ApplyInsertionRows(n, model, support, true, true);
}
