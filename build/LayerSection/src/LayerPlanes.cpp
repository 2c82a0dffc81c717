#include "LayerPlanes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

PixelRect PixelRect::Union(const PixelRect& r) const {
    if (IsEmpty())
        return r;
    if (r.IsEmpty())
        return *this;
    return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
            std::max(bottom, r.bottom)};
}

void AlignedFree::operator()(uint8_t* p) const {
    std::free(p);
}

AlignedBytes AllocAligned(std::size_t bytes) {
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + 15) & ~std::size_t(15);
    void* p = std::aligned_alloc(16, rounded);
    if (!p)
        return nullptr;
    std::memset(p, 0, rounded);
    return AlignedBytes(static_cast<uint8_t*>(p));
}

bool CLayerPlanes::Allocate(int width, int height, int count) {
    if (width == m_nWidth && height == m_nHeight && count == m_nCount && m_Block)
        return true;
    Free();
    if (width <= 0 || height <= 0 || count <= 0 || count > kTrayPlanes)
        return false;
    const std::size_t planeBytes = std::size_t(PlaneRowBytes(width)) * std::size_t(height);
    // Each plane starts 16-byte aligned, with room for word-wise passes.
    const std::size_t stride = (planeBytes + 16 + 15) & ~std::size_t(15);
    m_Block = AllocAligned(stride * std::size_t(count));
    if (!m_Block)
        return false;
    for (int i = 0; i < count; ++i)
        m_Planes[i] = m_Block.get() + stride * std::size_t(i);
    m_nCount = count;
    m_nWidth = width;
    m_nHeight = height;
    m_nDirtyFirst = m_nDirtyEnd = 0;
    return true;
}

void CLayerPlanes::Free() {
    m_Block.reset();
    std::fill(std::begin(m_Planes), std::end(m_Planes), nullptr);
    m_nCount = m_nWidth = m_nHeight = 0;
    m_nDirtyFirst = m_nDirtyEnd = 0;
}

void CLayerPlanes::ClearAll() {
    if (m_nDirtyEnd > m_nDirtyFirst) {
        const std::size_t row = std::size_t(RowBytes());
        for (int i = 0; i < m_nCount; ++i)
            std::memset(m_Planes[i] + row * std::size_t(m_nDirtyFirst), 0,
                        row * std::size_t(m_nDirtyEnd - m_nDirtyFirst));
    }
    m_nDirtyFirst = m_nDirtyEnd = 0;
}

void CLayerPlanes::MarkRows(int first, int end) {
    first = std::clamp(first, 0, m_nHeight);
    end = std::clamp(end, 0, m_nHeight);
    if (end <= first)
        return;
    if (m_nDirtyEnd <= m_nDirtyFirst) {
        m_nDirtyFirst = first;
        m_nDirtyEnd = end;
        return;
    }
    m_nDirtyFirst = std::min(m_nDirtyFirst, first);
    m_nDirtyEnd = std::max(m_nDirtyEnd, end);
}

namespace {

// Calls fn(srcRow, dstRowStart) for each row of rect in the plane.
template <typename Fn>
bool ForRows(const PixelRect& rect, int planeWidth, int planeHeight, bool flipped, Fn fn) {
    if (rect.left < 0 || rect.top < 0 || rect.right > ((planeWidth + 31) & ~31) ||
        rect.bottom > planeHeight || rect.IsEmpty())
        return false;
    for (int r = 0; r < rect.Height(); ++r) {
        const int row = flipped ? planeHeight - 1 - rect.top - r : rect.top + r;
        fn(r, row);
    }
    return true;
}

} // namespace

bool PlaceInTray(const uint8_t* src, const PixelRect& rect, uint8_t* plane, int planeWidth,
                 int planeHeight, bool flipped) {
    const int srcRow = PlaneRowBytes(rect.Width());
    const int dstRow = PlaneRowBytes(planeWidth);
    const int byte0 = rect.left / 8, shift = rect.left % 8;
    const int lastByte = dstRow - 1;
    return ForRows(rect, planeWidth, planeHeight, flipped, [&](int r, int row) {
        const uint8_t* s = src + std::size_t(r) * std::size_t(srcRow);
        uint8_t* d = plane + std::size_t(row) * std::size_t(dstRow);
        if (shift == 0) {
            const int n = std::min(srcRow, dstRow - byte0);
            for (int i = 0; i < n; ++i)
                d[byte0 + i] |= s[i];
            return;
        }
        for (int i = 0; i < srcRow; ++i) {
            if (!s[i])
                continue;
            const int b = byte0 + i;
            if (b <= lastByte)
                d[b] |= uint8_t(s[i] >> shift);
            if (b + 1 <= lastByte)
                d[b + 1] |= uint8_t(s[i] << (8 - shift));
        }
    });
}

bool ExtractTrayRect(uint8_t* dst, const PixelRect& rect, const uint8_t* plane, int planeWidth,
                     int planeHeight, bool flipped) {
    const int dstRow = PlaneRowBytes(rect.Width());
    const int srcRow = PlaneRowBytes(planeWidth);
    const int byte0 = rect.left / 8, shift = rect.left % 8;
    return ForRows(rect, planeWidth, planeHeight, flipped, [&](int r, int row) {
        const uint8_t* s = plane + std::size_t(row) * std::size_t(srcRow);
        uint8_t* d = dst + std::size_t(r) * std::size_t(dstRow);
        for (int i = 0; i < dstRow; ++i) {
            const int b = byte0 + i;
            const unsigned hi = b < srcRow ? s[b] : 0u;
            const unsigned lo = b + 1 < srcRow ? s[b + 1] : 0u;
            d[i] = shift ? uint8_t((hi << shift) | (lo >> (8 - shift))) : uint8_t(hi);
        }
    });
}

namespace {

bool Disjoint(const uint8_t* a, const uint8_t* b, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        if (a[i] & b[i])
            return false;
    return true;
}

} // namespace

bool CheckPlanesDisjoint(const CLayerPlanes& planes, int extraMaterials) {
    const std::size_t n = planes.PlaneBytes();
    if (extraMaterials <= 0 || planes.Count() < 5)
        return Disjoint(planes.Plane(0), planes.Plane(1), n) &&
               Disjoint(planes.Plane(0), planes.Plane(2), n) &&
               Disjoint(planes.Plane(1), planes.Plane(2), n);
    for (int k = 0; k < extraMaterials; ++k)
        if (!Disjoint(planes.Plane(3 + k), planes.Plane(k == 0 ? 0 : 2 + k), n))
            return false;
    return true;
}

namespace {

// One step of the exclusivity rules on a word of each plane; `W` is a byte
// or a 64-bit word, so the same rule serves the body and the tail.
template <typename W> void ResolveWord(W* p[5], int extraMaterials, bool gridWins) {
    W& p0 = *p[0];
    W& p1 = *p[1];
    W& p2 = *p[2];
    if (extraMaterials <= 0) {
        if (gridWins) {
            p1 &= W(~p0);
            p2 &= W(~(p0 | p1));
        } else {
            p2 &= W(~p0);
            p1 &= W(~(p0 | p2));
        }
        return;
    }
    W& p3 = *p[3];
    if (extraMaterials == 1) {
        W& a = gridWins ? p1 : p2;
        W& b = gridWins ? p2 : p1;
        p0 &= W(~p3);
        b &= W(~(p0 | p3 | a));
        a &= W(~(p3 | p0));
        return;
    }
    W& p4 = *p[4];
    p1 &= W(~p0);
    p2 &= W(~p0);
    W* extra[2] = {&p3, &p4};
    for (int k = 0; k < 2; ++k) {
        *extra[k] &= W(~p0);
        p1 &= W(~*extra[k]);
        p2 &= W(~*extra[k]);
        for (int j = k + 1; j < 2; ++j)
            *extra[j] &= W(~*extra[k]);
    }
}

} // namespace

void ResolvePlaneOverlaps(const CLayerPlanes& planes, int extraMaterials, bool gridWins) {
    // Only the rows written since the last clear can hold pixels.
    const std::size_t row = std::size_t(planes.RowBytes());
    const std::size_t first = row * std::size_t(planes.DirtyFirst());
    const std::size_t n = row * std::size_t(planes.DirtyEnd() - planes.DirtyFirst());
    if (planes.DirtyEnd() <= planes.DirtyFirst())
        return;
    const int extra = planes.Count() < 5 ? 0 : std::clamp(extraMaterials, 0, 2);
    const int used = extra == 0 ? 3 : 3 + extra;
    uint8_t* base[5] = {};
    for (int i = 0; i < used; ++i)
        base[i] = planes.Plane(i) + first;
    // Planes start 16-byte aligned: the body goes 8 bytes at a time.
    const std::size_t words = n / 8;
    for (std::size_t w = 0; w < words; ++w) {
        uint64_t v[5] = {};
        uint64_t* p[5] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
        for (int i = 0; i < used; ++i)
            std::memcpy(&v[i], base[i] + w * 8, 8);
        if (!(v[0] | v[1] | v[2] | v[3] | v[4]))
            continue;
        ResolveWord(p, extra, gridWins);
        for (int i = 0; i < used; ++i)
            std::memcpy(base[i] + w * 8, &v[i], 8);
    }
    for (std::size_t b = words * 8; b < n; ++b) {
        uint8_t v[5] = {};
        uint8_t* p[5] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
        for (int i = 0; i < used; ++i)
            v[i] = base[i][b];
        ResolveWord(p, extra, gridWins);
        for (int i = 0; i < used; ++i)
            base[i][b] = v[i];
    }
}
