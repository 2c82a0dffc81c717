#include "LayerPlanes.h"
#include "RowRuns.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

PixelRect PixelRect::Union(const PixelRect& r) const {
    if (IsEmpty())
        return r;
    if (r.IsEmpty())
        return *this;
    return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
            std::max(bottom, r.bottom)};
}

void AlignedFree::operator()(uint8_t* p) const {
    if (mappedBytes > 0)
        munmap(p, mappedBytes);
    else
        std::free(p);
}

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// `bytes` (a multiple of kHugePage) mapped at a kHugePage boundary; null
// when the system has no room.
uint8_t* MapHugeAligned(std::size_t bytes) {
    // Mapped a huge page longer, then trimmed to the boundary at both ends.
    const std::size_t mapped = bytes + kHugePage;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = (base + kHugePage - 1) & ~(kHugePage - 1);
    if (start > base)
        munmap(p, start - base);
    if (const std::size_t tail = base + mapped - (start + bytes); tail > 0)
        munmap(reinterpret_cast<void*>(start + bytes), tail);
    return reinterpret_cast<uint8_t*>(start);
}

} // namespace

AlignedBytes AllocAligned(std::size_t bytes) {
    if (bytes >= kHugePage) {
        // A tray's planes are megabytes: in huge pages they cost a few page
        // faults instead of thousands. Fresh from the system they are zero
        // already: clearing them here would write them twice, and would make
        // every page on the allocating thread, also the rows no layer
        // reaches. A caller that wants the pages made off the way of later
        // work writes them itself.
        const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        uint8_t* p = MapHugeAligned(rounded);
        if (!p)
            return nullptr;
        madvise(p, rounded, MADV_HUGEPAGE);
        return AlignedBytes(p, AlignedFree{rounded});
    }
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
    m_Runs.clear();
    ResetBounds();
    return true;
}

void CLayerPlanes::Free() {
    m_Block.reset();
    std::fill(std::begin(m_Planes), std::end(m_Planes), nullptr);
    m_nCount = m_nWidth = m_nHeight = 0;
    m_Runs.clear();
    ResetBounds();
}

void CLayerPlanes::Swap(CLayerPlanes& other) noexcept {
    std::swap(m_Block, other.m_Block);
    std::swap(m_Planes, other.m_Planes);
    std::swap(m_nCount, other.m_nCount);
    std::swap(m_nWidth, other.m_nWidth);
    std::swap(m_nHeight, other.m_nHeight);
    m_Runs.swap(other.m_Runs);
    for (int i = 0; i < kTrayPlanes; ++i)
        std::swap(m_Bounds[i], other.m_Bounds[i]);
}

void CLayerPlanes::ClearAll() {
    for (const RowRun& run : m_Runs)
        ClearRows(run.first, run.end);
    m_Runs.clear();
    ResetBounds();
}

void CLayerPlanes::ClearRows(int first, int end) const {
    first = std::max(first, 0);
    end = std::min(end, m_nHeight);
    if (end <= first)
        return;
    const std::size_t row = std::size_t(RowBytes());
    for (int i = 0; i < m_nCount; ++i)
        std::memset(m_Planes[i] + row * std::size_t(first), 0, row * std::size_t(end - first));
}

void CLayerPlanes::SetDirtyRuns(std::vector<RowRun> runs) {
    m_Runs = std::move(runs);
    ResetBounds();
}

void CLayerPlanes::MarkRows(int first, int end) {
    first = std::clamp(first, 0, m_nHeight);
    end = std::clamp(end, 0, m_nHeight);
    AddRowRun(m_Runs, first, end);
    // The writer did not say which planes or columns: all of them.
    if (end <= first)
        return;
    for (PlaneBound& bound : m_Bounds) {
        AddRowRun(bound.runs, first, end);
        bound.left = 0;
        bound.right = RowBytes() * 8;
    }
}

void CLayerPlanes::ResetBounds() {
    for (PlaneBound& bound : m_Bounds) {
        bound.runs = m_Runs;
        bound.left = 0;
        bound.right = m_Runs.empty() ? 0 : RowBytes() * 8;
    }
}

void CLayerPlanes::WidenBounds() {
    ResetBounds();
}

void CLayerPlanes::SetBound(int i, const PlaneBound& bound) {
    if (i < 0 || i >= kTrayPlanes)
        return;
    PlaneBound& own = m_Bounds[i];
    own.left = std::max(bound.left, 0);
    own.right = std::min(bound.right, RowBytes() * 8);
    own.runs.clear();
    // Only the dirty rows can hold pixels, whatever the bound says.
    if (own.left < own.right)
        for (const RowRun& run : bound.runs)
            for (const RowRun& dirty : m_Runs)
                AddRowRun(own.runs, std::max(run.first, dirty.first), std::min(run.end, dirty.end));
    if (own.runs.empty())
        own.left = own.right = 0;
}

void AddRowRun(std::vector<RowRun>& runs, int first, int end) {
    AddRun(runs, first, end);
}

namespace {

// The model rows [from, to) of rect whose plane rows lie in [rowFirst,
// rowEnd); false when rect does not lie inside the plane.
bool ModelRows(const PixelRect& rect, int planeWidth, int planeHeight, bool flipped, int rowFirst,
               int rowEnd, int& from, int& to) {
    if (rect.left < 0 || rect.top < 0 || rect.right > ((planeWidth + 31) & ~31) ||
        rect.bottom > planeHeight || rect.IsEmpty())
        return false;
    // Model row r lands on plane row top + r, or height - 1 - top - r.
    from = 0;
    to = rect.Height();
    if (flipped) {
        from = std::max(from, planeHeight - rect.top - rowEnd);
        to = std::min(to, planeHeight - rect.top - rowFirst);
    } else {
        from = std::max(from, rowFirst - rect.top);
        to = std::min(to, rowEnd - rect.top);
    }
    return true;
}

// Calls fn(srcRow, dstRowStart) for each row of rect in the plane whose plane
// row lies in [rowFirst, rowEnd).
template <typename Fn>
bool ForRows(const PixelRect& rect, int planeWidth, int planeHeight, bool flipped, Fn fn,
             int rowFirst = 0, int rowEnd = 0x7FFFFFFF) {
    int from = 0, to = 0;
    if (!ModelRows(rect, planeWidth, planeHeight, flipped, rowFirst, rowEnd, from, to))
        return false;
    for (int r = from; r < to; ++r) {
        const int row = flipped ? planeHeight - 1 - rect.top - r : rect.top + r;
        fn(r, row);
    }
    return true;
}

inline uint64_t LoadBigEndian(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

inline void StoreBigEndian(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// ORs `n` source bytes into plane row `d` from byte `byte0`, moved right by
// `shift` pixels; bytes past `rowBytes` are dropped. Eight bytes at a time:
// the leftmost pixel is a byte's top bit, so a big-endian word shifts as
// the row does.
void OrRowShifted(uint8_t* d, const uint8_t* s, int n, int byte0, int shift, int rowBytes) {
    if (shift == 0) {
        const int m = std::min(n, rowBytes - byte0);
        for (int i = 0; i < m; ++i)
            d[byte0 + i] |= s[i];
        return;
    }
    int i = 0;
    uint64_t carry = 0; // the pixels the last word pushed into this one
    for (; i + 8 <= n && byte0 + i + 8 <= rowBytes; i += 8) {
        const uint64_t x = LoadBigEndian(s + i);
        const uint64_t out = (x >> shift) | carry;
        carry = x << (64 - shift);
        if (out)
            StoreBigEndian(d + byte0 + i, LoadBigEndian(d + byte0 + i) | out);
    }
    uint8_t c = uint8_t(carry >> 56);
    for (; i < n && byte0 + i < rowBytes; ++i) {
        d[byte0 + i] |= uint8_t(s[i] >> shift) | c;
        c = uint8_t(s[i] << (8 - shift));
    }
    if (byte0 + i < rowBytes)
        d[byte0 + i] |= c;
}

} // namespace

namespace {

bool ZeroBlock(const uint8_t* p) {
    uint64_t any = 0;
    for (int i = 0; i < 64; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        any |= w;
    }
    return any == 0;
}

} // namespace

ByteSpan NonZeroSpan(const uint8_t* p, std::size_t bytes) {
    // From both ends inwards: the cost follows the zero bytes at the ends,
    // not the whole buffer.
    std::size_t first = 0;
    while (first + 64 <= bytes && ZeroBlock(p + first))
        first += 64;
    while (first < bytes && p[first] == 0)
        ++first;
    if (first == bytes)
        return {};
    std::size_t end = bytes;
    while (end - first >= 64 && ZeroBlock(p + end - 64))
        end -= 64;
    while (p[end - 1] == 0)
        --end;
    return {first, end};
}

bool PlaceInTray(const uint8_t* src, const PixelRect& rect, uint8_t* plane, int planeWidth,
                 int planeHeight, bool flipped) {
    return PlaceInTrayRows(src, rect, plane, planeWidth, planeHeight, flipped, 0, planeHeight);
}

bool PlaceInTrayRows(const uint8_t* src, const PixelRect& rect, uint8_t* plane, int planeWidth,
                     int planeHeight, bool flipped, int rowFirst, int rowEnd) {
    const int srcRow = PlaneRowBytes(rect.Width());
    const int dstRow = PlaneRowBytes(planeWidth);
    const int byte0 = rect.left / 8, shift = rect.left % 8;
    return ForRows(
        rect, planeWidth, planeHeight, flipped,
        [&](int r, int row) {
            OrRowShifted(plane + std::size_t(row) * std::size_t(dstRow),
                         src + std::size_t(r) * std::size_t(srcRow), srcRow, byte0, shift, dstRow);
        },
        rowFirst, rowEnd);
}

void PrefetchTrayRows(const uint8_t* src, const PixelRect& rect, int planeWidth, int planeHeight,
                      bool flipped, int rowFirst, int rowEnd) {
    int from = 0, to = 0;
    if (!ModelRows(rect, planeWidth, planeHeight, flipped, rowFirst, rowEnd, from, to) ||
        to <= from)
        return;
    // The model's rows lie one after the other: one run of cache lines.
    const std::size_t srcRow = std::size_t(PlaneRowBytes(rect.Width()));
    const uint8_t* p = src + srcRow * std::size_t(from);
    const uint8_t* const end = src + srcRow * std::size_t(to);
    for (; p < end; p += 64)
        __builtin_prefetch(p);
    __builtin_prefetch(end - 1);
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

namespace {

// The support planes of a one-material layer next to its model plane: the
// first support plane gives way to the model, the second to both. Whole
// rows at once, so the compiler widens the loop.
__attribute__((target_clones("avx2", "default"))) void
SettleSupport(const uint8_t* __restrict model, uint8_t* __restrict first,
              uint8_t* __restrict second, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t m = model[i];
        const uint8_t a = uint8_t(first[i] & ~m);
        first[i] = a;
        second[i] = uint8_t(second[i] & ~(m | a));
    }
}

void ResolveRows(const CLayerPlanes& planes, int extraMaterials, bool gridWins, int firstRow,
                 int endRow) {
    const std::size_t row = std::size_t(planes.RowBytes());
    const std::size_t first = row * std::size_t(firstRow);
    const std::size_t n = row * std::size_t(endRow - firstRow);
    const int extra = planes.Count() < 5 ? 0 : std::clamp(extraMaterials, 0, 2);
    const int used = extra == 0 ? 3 : 3 + extra;
    uint8_t* base[5] = {};
    for (int i = 0; i < used; ++i)
        base[i] = planes.Plane(i) + first;
    if (extra == 0) {
        // One material: the model plane stays, the support planes give way.
        if (gridWins)
            SettleSupport(base[0], base[1], base[2], n);
        else
            SettleSupport(base[0], base[2], base[1], n);
        return;
    }
    // The body goes 8 bytes at a time (a band may start at any row).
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

} // namespace

void ResolvePlaneOverlaps(const CLayerPlanes& planes, int extraMaterials, bool gridWins) {
    ResolvePlaneOverlapsRows(planes, extraMaterials, gridWins, 0, planes.Height());
}

void ResolvePlaneOverlapsRows(const CLayerPlanes& planes, int extraMaterials, bool gridWins,
                              int first, int end) {
    // Only the rows written since the last clear can hold pixels.
    for (const RowRun& run : planes.DirtyRuns()) {
        const int from = std::max(first, run.first), to = std::min(end, run.end);
        if (from < to)
            ResolveRows(planes, extraMaterials, gridWins, from, to);
    }
}
