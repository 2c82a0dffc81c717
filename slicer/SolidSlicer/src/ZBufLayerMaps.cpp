// Per-pixel countdowns of recent material (the distance maps) and the band
// operations on layer bitmaps that use the Z-buffer's grid.
//
// A map cell holds for how many more layers its pixel still counts as recently
// material; 0 means not. Maps of depth 256 or more have 16-bit cells, the
// others bytes. The coat block is one array of width x height 16-bit cells:
// its first half in bytes is the second coat map, its second half the coat
// map, and the whole block serves as the lower map while the preparation runs.
#include "SlicerMath.h"
#include "ZBuffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Cells a quiet flag stands for (a multiple of 8, so stretches start on a
// bitmap byte).
constexpr std::size_t kQuietStretch = 256;

// What a stretch's flag knows of its cells: nothing, all 0, or all at the
// value the map's ageing sets (a map is only ever aged with its own depth).
enum : uint8_t { kStretchUnknown = 0, kStretchZero = 1, kStretchFull = 2 };

template <typename Owner> uint8_t* Bytes(const Owner& cells) {
    return reinterpret_cast<uint8_t*>(cells.get());
}

// A zeroed map of `units` 16-bit units. Large blocks come as fresh pages
// that the system backs only once they are written.
CZBuffer::MapCells ZeroedMap(std::size_t units) {
    void* cells = std::calloc(std::max<std::size_t>(units, 1), sizeof(uint16_t));
    if (!cells)
        throw std::bad_alloc();
    return CZBuffer::MapCells(static_cast<uint16_t*>(cells));
}

// Zeroes the cells of a map (cellBytes bytes a cell) in the stretches not
// known to be 0 already, writing only where something is set: a page never
// written keeps reading as 0 without being backed.
void ClearWritten(uint8_t* map, std::size_t cellBytes, std::size_t n, const uint8_t* quiet) {
    for (std::size_t base = 0, s = 0; base < n; base += kQuietStretch, ++s) {
        if (quiet[s] == kStretchZero)
            continue;
        uint8_t* bytes = map + base * cellBytes;
        const std::size_t count = std::min(kQuietStretch, n - base) * cellBytes;
        uint64_t any = 0;
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            any |= w;
        }
        for (; i < count; ++i)
            any |= bytes[i];
        if (any)
            std::memset(bytes, 0, count);
    }
}

// Storage, in 16-bit units, of a map of n cells at a given depth.
std::size_t MapUnits(std::size_t n, uint16_t depth) {
    return depth >= 256 ? n : (n + 1) / 2;
}

void Unpack(const uint8_t* bits, uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = (bits[i >> 3] >> (7 - (i & 7))) & 1;
}

// bit = byte != 0, MSB first.
void Pack(const uint8_t* bytes, uint8_t* bits, std::size_t n) {
    for (std::size_t g = 0; g < n / 8; ++g) {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint8_t((bytes[8 * g + i] != 0) << (7 - i));
        bits[g] = v;
    }
}

// Eight pixels of a bitmap byte (most significant bit first) as eight 0/1
// bytes in memory order.
void SpreadBits(unsigned byte, uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        // Byte j of the product's mask keeps bit 7 - j of the copy in it; the
        // add then carries each kept bit into its byte's top bit.
        uint64_t x = (uint64_t(byte) * 0x0101010101010101ull) & 0x0102040810204080ull;
        x = ((x + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) >> 7;
        std::memcpy(out, &x, 8);
    } else {
        for (int i = 0; i < 8; ++i)
            out[i] = uint8_t((byte >> (7 - i)) & 1);
    }
}

enum class Pixels { None, Some, All };

// Whether `count` bitmap bytes have no set pixel, some, or only set ones.
Pixels PixelsIn(const uint8_t* bits, std::size_t count) {
    uint64_t any = 0, all = ~uint64_t(0);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t w;
        std::memcpy(&w, bits + i, 8);
        any |= w;
        all &= w;
    }
    for (; i < count; ++i) {
        any |= bits[i];
        all &= uint64_t(bits[i]) | ~uint64_t(0xFF);
    }
    return !any ? Pixels::None : all == ~uint64_t(0) ? Pixels::All : Pixels::Some;
}

// Stretches looked at before any is aged: the cells of those that need
// ageing are fetched together rather than one stretch's at a time.
constexpr std::size_t kAgeBlock = 16;

// M = max(M - step when M > 0, d when the pixel is set, else 0), a stretch
// of cells at a time in plain loops the compiler widens (the stretch's pixels
// first spread to a byte each). A stretch known to be all 0 (quiet) that gets
// no pixel is left alone: most of a frame lies away from the layers' recent
// material, and those stretches cost one look at their bits. So is one whose
// cells all hold d and whose pixels are all set.
template <typename T>
inline __attribute__((always_inline)) void AgeCells(T* map, const uint8_t* bits, std::size_t n,
                                                    unsigned d, unsigned step, uint8_t* quiet) {
    const T set = T(std::min<unsigned>(d, T(~T(0))));
    const T down = T(step ? 1 : 0);
    // Only whole bitmap bytes carry pixels; the last n % 8 cells just age.
    const std::size_t covered = bits ? n / 8 * 8 : 0;
    uint8_t spread[kQuietStretch];
    Pixels pixels[kAgeBlock];
    bool skip[kAgeBlock];
    for (std::size_t first = 0, s0 = 0; first < n;
         first += kAgeBlock * kQuietStretch, s0 += kAgeBlock) {
        const std::size_t stretches =
            std::min(kAgeBlock, (n - first + kQuietStretch - 1) / kQuietStretch);
        for (std::size_t j = 0; j < stretches; ++j) {
            const std::size_t base = first + j * kQuietStretch, s = s0 + j;
            const std::size_t count = std::min(kQuietStretch, n - base);
            const std::size_t withBits = base < covered ? std::min(count, covered - base) : 0;
            pixels[j] = withBits > 0 ? PixelsIn(bits + base / 8, withBits / 8) : Pixels::None;
            skip[j] = (pixels[j] == Pixels::None && (quiet[s] == kStretchZero || !step)) ||
                      (pixels[j] == Pixels::All && withBits == count && quiet[s] == kStretchFull);
            if (!skip[j])
                for (std::size_t at = 0; at < count * sizeof(T); at += 64)
                    __builtin_prefetch(reinterpret_cast<const char*>(map + base) + at, 1);
        }
        for (std::size_t j = 0; j < stretches; ++j) {
            if (skip[j])
                continue;
            const std::size_t base = first + j * kQuietStretch, s = s0 + j;
            const std::size_t count = std::min(kQuietStretch, n - base);
            const std::size_t withBits = base < covered ? std::min(count, covered - base) : 0;
            T* m = map + base;
            T left = 0;
            if (pixels[j] == Pixels::All && withBits == count) {
                // Inside a layer's material: every cell is set.
                T other = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    m[i] = std::max(T(m[i] - (m[i] > 0 ? down : T(0))), set);
                    other |= T(m[i] ^ set);
                }
                quiet[s] = other == 0 ? kStretchFull : kStretchUnknown;
                continue;
            } else if (pixels[j] != Pixels::None) {
                for (std::size_t g = 0; g < withBits / 8; ++g)
                    SpreadBits(bits[base / 8 + g], spread + 8 * g);
                std::memset(spread + withBits, 0, count - withBits);
                for (std::size_t i = 0; i < count; ++i) {
                    const T aged = T(m[i] - (m[i] > 0 ? down : T(0)));
                    m[i] = std::max(aged, T((0 - unsigned(spread[i])) & set));
                    left |= m[i];
                }
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    m[i] = T(m[i] - (m[i] > 0 ? 1 : 0));
                    left |= m[i];
                }
            }
            quiet[s] = left == 0 ? kStretchZero : kStretchUnknown;
        }
    }
}

// The ageing is byte work over the recent footprint: wider vector units
// where the processor has them, the same cells either way.
__attribute__((target_clones("avx2", "default"))) void
Age(uint8_t* map, const uint8_t* bits, std::size_t n, unsigned d, unsigned step, uint8_t* quiet) {
    AgeCells(map, bits, n, d, step, quiet);
}
__attribute__((target_clones("avx2", "default"))) void
Age(uint16_t* map, const uint8_t* bits, std::size_t n, unsigned d, unsigned step, uint8_t* quiet) {
    AgeCells(map, bits, n, d, step, quiet);
}

// True when the pixel lies on the frame border or has a clear pixel among its
// eight neighbours.
bool OnEdge(const uint8_t* u, int w, int h, int r, int c) {
    if (r == 0 || c == 0 || r == h - 1 || c == w - 1)
        return true;
    const std::size_t i = std::size_t(r) * w + c;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            if (!u[i + std::ptrdiff_t(dr) * w + dc])
                return true;
    return false;
}

// Sets the ellipse rows around (r, c): row offset o covers columns
// c - w .. c + w - 1 with w = widths(o), clipped to the frame.
template <typename Widths>
void FillEllipse(uint8_t* work, int w, int h, int r, int c, int rows, Widths widths) {
    for (int o = -std::min(rows, r); o <= std::min(rows, h - r - 1); ++o) {
        const int half = widths(o);
        const int lo = std::max(c - half, 0), hi = std::min(c + half, w) - 1;
        if (hi >= lo)
            std::memset(work + std::size_t(r + o) * w + lo, 0xFF, std::size_t(hi - lo + 1));
    }
}

} // namespace

void CZBuffer::FreeCells::operator()(uint16_t* cells) const noexcept {
    std::free(cells);
}

void CZBuffer::MarkLayerMapsUnknown() {
    for (std::vector<uint8_t>& quiet : m_QuietStretches)
        std::fill(quiet.begin(), quiet.end(), uint8_t(0));
}

bool CZBuffer::CoatBlockQuiet() const {
    if (!m_pCoatBlock)
        return false;
    for (QuietOf half : {kQuietCoat, kQuietSecond})
        for (uint8_t flag : m_QuietStretches[half])
            if (flag != kStretchZero)
                return false;
    return true;
}

void CZBuffer::MarkCoatBlock(bool allZero) {
    const uint8_t state = allZero ? kStretchZero : kStretchUnknown;
    for (QuietOf half : {kQuietCoat, kQuietSecond})
        std::fill(m_QuietStretches[half].begin(), m_QuietStretches[half].end(), state);
}

uint16_t CZBuffer::SetUpLayerMaps(uint16_t longDepth, uint16_t shortDepth, uint16_t coatDepth) {
    m_LongDepth = longDepth;
    m_ShortDepth = shortDepth;
    m_CoatDepth = coatDepth;
    const std::size_t n = CellCount();
    if (m_pLower && m_pLower == m_pCoatBlock.get())
        m_pLower = nullptr;
    m_pShortMap.reset();
    m_pLongMap.reset();
    m_pCoatBlock.reset();
    m_pCoatMap = nullptr;
    if (shortDepth > 0)
        m_pShortMap = ZeroedMap(MapUnits(n, shortDepth));
    if (shortDepth < longDepth)
        m_pLongMap = ZeroedMap(MapUnits(n, longDepth));
    if (coatDepth > 0) {
        m_pCoatBlock = ZeroedMap(n);
        m_pLower = m_pCoatBlock.get();
        m_pCoatMap = Bytes(m_pCoatBlock) + n;
    }
    // The support passes borrow a map as scratch, so one always exists.
    if (!m_pShortMap && !m_pLongMap && !m_pCoatBlock)
        m_pShortMap = ZeroedMap(MapUnits(n, 0));
    // The maps come zeroed. Only a preparation writes them before the
    // layers do (it borrows the coat block as its lower map, and marks
    // what it borrows).
    for (std::vector<uint8_t>& quiet : m_QuietStretches)
        quiet.assign((n + kQuietStretch - 1) / kQuietStretch, kStretchZero);
    m_MaxDepth = std::max({longDepth, shortDepth, coatDepth});
    return m_MaxDepth;
}

void CZBuffer::ClearLayerMaps() {
    const std::size_t n = CellCount();
    // A stretch the ageing found all 0 has stayed so: only the others are
    // looked at.
    if (m_pShortMap)
        ClearWritten(Bytes(m_pShortMap), m_ShortDepth >= 256 ? 2 : 1, n,
                     m_QuietStretches[kQuietShort].data());
    if (m_pLongMap)
        ClearWritten(Bytes(m_pLongMap), m_LongDepth >= 256 ? 2 : 1, n,
                     m_QuietStretches[kQuietLong].data());
    if (m_pCoatBlock) {
        ClearWritten(SecondCoatMap(), 1, n, m_QuietStretches[kQuietSecond].data());
        ClearWritten(m_pCoatMap, 1, n, m_QuietStretches[kQuietCoat].data());
    }
    for (std::vector<uint8_t>& quiet : m_QuietStretches)
        std::fill(quiet.begin(), quiet.end(), uint8_t(1));
}

void CZBuffer::UpdateLayerMaps(const uint8_t* bits, const uint8_t* bitsB, bool decrement,
                               uint16_t d) {
    if (d == 0)
        return;
    const uint16_t depth = std::min(d, m_MaxDepth);
    enum { None, Short, Long, Coat } chosen = None;
    if (m_pShortMap && depth == m_ShortDepth)
        chosen = Short;
    if (m_pLongMap && depth == m_LongDepth)
        chosen = Long;
    if (m_pCoatBlock && depth == m_CoatDepth)
        chosen = Coat;
    const std::size_t n = CellCount();
    const unsigned step = decrement ? 1 : 0;
    auto update = [&](const MapCells& map, uint16_t mapDepth, QuietOf which) {
        uint8_t* quiet = m_QuietStretches[which].data();
        if (mapDepth >= 256)
            Age(map.get(), bits, n, depth, step, quiet);
        else
            Age(Bytes(map), bits, n, depth, step, quiet);
    };
    switch (chosen) {
    case Short:
        update(m_pShortMap, m_ShortDepth, kQuietShort);
        break;
    case Long:
        update(m_pLongMap, m_LongDepth, kQuietLong);
        break;
    case Coat:
        // Coat maps are bytes whatever their depth: a depth above 255 counts 255.
        Age(m_pCoatMap, bits, n, depth, step, m_QuietStretches[kQuietCoat].data());
        if (bitsB)
            Age(SecondCoatMap(), bitsB, n, depth, step, m_QuietStretches[kQuietSecond].data());
        break;
    case None:
        break;
    }
}

void CZBuffer::LayerMapMask(uint8_t* out, LayerMap which, uint16_t) const {
    const bool useLong = which == LayerMap::Long;
    const uint16_t* map = useLong ? m_pLongMap.get() : m_pShortMap.get();
    const uint16_t depth = useLong ? m_LongDepth : m_ShortDepth;
    if (!map)
        return;
    const std::size_t n = CellCount();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(map);
    for (std::size_t g = 0; g < n / 8; ++g) {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            const std::size_t k = 8 * g + i;
            const bool on = depth >= 256 ? int16_t(map[k]) > 0 : bytes[k] != 0;
            v |= uint8_t(on << (7 - i));
        }
        out[g] = v;
    }
}

namespace {

// A row of a layer bitmap as 32-bit words whose bit 31 is the leftmost pixel.
uint32_t LoadWord(const uint8_t* row, int k) {
    uint32_t v;
    std::memcpy(&v, row + 4 * k, 4);
    return __builtin_bswap32(v);
}

// The pixels of word k of `row` whose eight neighbours are all set, from the
// three rows around it (above, row, below).
uint32_t Surrounded(const uint8_t* above, const uint8_t* row, const uint8_t* below, int k,
                    int words) {
    uint32_t all = ~0u;
    for (const uint8_t* line : {above, row, below}) {
        const uint32_t v = LoadWord(line, k);
        const uint32_t before = k > 0 ? LoadWord(line, k - 1) : 0;
        const uint32_t after = k + 1 < words ? LoadWord(line, k + 1) : 0;
        const uint32_t left = (v >> 1) | (before << 31); // pixel p - 1 at p
        const uint32_t right = (v << 1) | (after >> 31); // pixel p + 1 at p
        all &= v & left & right;
    }
    return all;
}

// Sets pixels lo..hi of a bitmap row.
void SetBits(uint8_t* row, int lo, int hi) {
    const int first = lo >> 3, last = hi >> 3;
    const uint8_t head = uint8_t(0xFF >> (lo & 7)), tail = uint8_t(0xFF << (7 - (hi & 7)));
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    std::memset(row + first + 1, 0xFF, std::size_t(last - first - 1));
    row[last] |= tail;
}

} // namespace

// Works on the packed bits: the edge pixels come from word operations on three
// rows, and each run of neighbouring edge pixels stamps its ellipse as one
// span per row, so the cost follows the outline, not the frame.
bool CZBuffer::EdgeBand(double a, double b, const uint8_t* in, uint8_t* out, uint8_t*) {
    try {
        const int R = slicermath::RoundHalfUp(b / m_PixelY),
                  C = slicermath::RoundHalfUp(a / m_PixelX);
        const std::vector<int> profile =
            R > 0 ? InnerEdgeProfile(double(C) / R, R) : std::vector<int>{C};
        const int w = m_Width, h = m_Height;
        const std::size_t rowBytes = std::size_t(w) / 8;
        const int words = w / 32;
        std::memset(out, 0, rowBytes * std::size_t(h));
        for (int r = 1; r < h - 1; ++r) {
            const uint8_t* row = in + std::size_t(r) * rowBytes;
            for (int k = 0; k < words; ++k) {
                uint32_t edge = LoadWord(row, k);
                if (!edge)
                    continue;
                edge &= ~Surrounded(row - rowBytes, row, row + rowBytes, k, words);
                // Frame columns 0 and w - 1 stand outside the band's sources.
                if (k == 0)
                    edge &= 0x7FFFFFFFu;
                if (k == words - 1)
                    edge &= ~1u;
                while (edge) {
                    const int start = __builtin_clz(edge);
                    const uint32_t rest = ~(edge << start);
                    const int length = rest ? __builtin_clz(rest) : 32 - start;
                    const int c0 = 32 * k + start, c1 = c0 + length - 1;
                    edge &= length + start >= 32 ? 0u : (~0u >> (start + length));
                    for (int o = -std::min(R, r); o <= std::min(R, h - r - 1); ++o) {
                        const int half = profile[R - std::abs(o)];
                        if (half <= 0)
                            continue;
                        const int lo = std::max(c0 - half, 0), hi = std::min(c1 + half, w) - 1;
                        if (hi >= lo)
                            SetBits(out + std::size_t(r + o) * rowBytes, lo, hi);
                    }
                }
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CZBuffer::BandMasks(uint8_t* A, uint8_t* B, std::unique_ptr<uint8_t[]>& holder,
                         uint8_t* scratch, double a, double b, uint16_t c, bool combine) {
    if (!m_pCoatBlock)
        return false;
    if (!holder)
        holder = std::make_unique<uint8_t[]>(CellCount());
    BandMasksWith(A, B, holder.get(), scratch, a, b, c, combine);
    return true;
}

void CZBuffer::BandMasksWith(uint8_t* A, uint8_t* B, uint8_t* U, uint8_t* scratch, double a,
                             double b, uint16_t c, bool combine) {
    const std::size_t n = CellCount();
    const int w = m_Width, h = m_Height;
    const uint8_t* coat = m_pCoatMap;
    const int C = slicermath::RoundHalfUp(a / m_PixelX);
    const int R = int(std::max(a / m_PixelY - 0.5, 0.0));
    // Coat cells are bytes: a count of 256 or more is held as 255, and is
    // compared as such.
    const unsigned held = std::min<unsigned>(c, 255);
    auto coatMask = [&](uint8_t* out) {
        for (std::size_t g = 0; g < n / 8; ++g) {
            uint8_t v = 0;
            for (int i = 0; i < 8; ++i)
                v |= uint8_t((coat[8 * g + i] != held) << (7 - i));
            out[g] = v;
        }
    };
    if (C == 0 && R == 0) {
        coatMask(A);
        return;
    }
    Unpack(A, U, n);
    std::vector<uint8_t> ownK;
    uint8_t* K = scratch;
    if (!K) {
        ownK.resize(n);
        K = ownK.data();
    }
    std::memset(K, 0, n);
    // An ellipse R + 1 rows high sampled on rows -R .. R.
    std::vector<int> wide(R + 2);
    wide[0] = slicermath::RoundHalfUp(C * std::sqrt(R + 0.75) / (R + 1));
    for (int i = 1; i <= R + 1; ++i)
        wide[i] = slicermath::RoundHalfUp(C * std::sqrt(double(i) * (2 * R + 2 - i)) / (R + 1));
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col)
            if (U[std::size_t(r) * w + col] && OnEdge(U, w, h, r, col))
                FillEllipse(K, w, h, r, col, R, [&](int o) { return wide[R - std::abs(o)]; });

    const bool distances = b >= m_PixelX && combine;
    std::vector<uint8_t> ownP;
    uint8_t* P = nullptr;
    if (distances) {
        ownP.resize(n / 8);
        P = ownP.data();
        Pack(K, P, n);
        std::memset(U, 0, n);
        const int Rb = slicermath::RoundHalfUp(b / m_PixelY),
                  Cb = slicermath::RoundHalfUp(b / m_PixelX);
        struct Offset {
            int dr, dc;
            uint8_t distance;
        };
        std::vector<Offset> table;
        for (int dr = -Rb; dr <= Rb; ++dr) {
            const double re = std::abs(dr) == Rb && Rb > 0 ? Rb - 0.5 : std::abs(dr);
            for (int dc = -Cb; dc <= Cb; ++dc) {
                const double x = Cb > 0 ? dc / double(Cb) : 0, y = Rb > 0 ? re / Rb : 0;
                if (x * x + y * y > 1)
                    continue;
                const int d = slicermath::RoundHalfUp(std::sqrt(re * re + double(dc) * dc));
                table.push_back({dr, dc, uint8_t(std::min(d, 255))});
            }
        }
        for (int r = 0; r < h; ++r)
            for (int col = 0; col < w; ++col) {
                if (!K[std::size_t(r) * w + col] || !OnEdge(K, w, h, r, col))
                    continue;
                for (const Offset& o : table) {
                    const int rr = r + o.dr, cc = col + o.dc;
                    if (rr < 0 || rr >= h || cc < 0 || cc >= w || o.distance == 0)
                        continue;
                    uint8_t& cell = U[std::size_t(rr) * w + cc];
                    if (cell == 0 || o.distance < cell)
                        cell = o.distance;
                }
            }
        for (std::size_t i = 0; i < n; ++i)
            if (K[i])
                U[i] = 0;
    } else {
        P = U;
        Pack(K, P, n);
    }

    coatMask(A);
    const uint8_t* second = SecondCoatMap();
    Pack(second, B, n);
    const std::size_t bytes = n / 8;
    if (!combine) {
        for (std::size_t i = 0; i < bytes; ++i)
            A[i] |= P[i] | B[i];
        return;
    }
    std::memset(K, 0, n);
    for (std::size_t i = 0; i < bytes; ++i)
        A[i] = uint8_t(~A[i] | P[i] | B[i]);
    const std::vector<int> inner = R > 0 ? InnerEdgeProfile(double(C) / R, R) : std::vector<int>{C};
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col) {
            const std::size_t i = std::size_t(r) * w + col;
            if (!coat[i])
                continue;
            bool zeroNear = false;
            for (int dr = -1; dr <= 1 && !zeroNear; ++dr)
                for (int dc = -1; dc <= 1 && !zeroNear; ++dc) {
                    const int rr = r + dr, cc = col + dc;
                    zeroNear =
                        rr >= 0 && rr < h && cc >= 0 && cc < w && !coat[std::size_t(rr) * w + cc];
                }
            if (zeroNear)
                FillEllipse(K, w, h, r, col, R, [&](int o) { return inner[R - std::abs(o)]; });
        }
    for (std::size_t i = 0; i < n; ++i)
        K[i] |= coat[i];
    Pack(K, P, n);
    for (std::size_t i = 0; i < bytes; ++i)
        B[i] = uint8_t(~B[i] | P[i]);
    if (!distances)
        std::memset(U, 0, n);
}

void CZBuffer::CoatBand(uint8_t* src, uint8_t* dst, double x, int r, uint8_t* scratch) {
    if (x == 0 || !m_pCoatBlock)
        return;
    const std::size_t n = CellCount(), bytes = n / 8;
    std::vector<uint8_t> ownS;
    uint8_t* S = scratch;
    if (!S) {
        ownS.resize(bytes);
        S = ownS.data();
    }
    std::memcpy(S, src, bytes);
    std::vector<uint8_t> ownU;
    uint8_t* U = nullptr;
    if (m_pWork) {
        U = Bytes(m_pWork);
    } else {
        ownU.resize(n);
        U = ownU.data();
    }
    BandMasksWith(src, dst, U, nullptr, x, 0, m_CoatDepth, false);
    for (std::size_t i = 0; i < bytes; ++i)
        src[i] = uint8_t((src[i] | dst[i]) & S[i]);
    const int c = slicermath::RoundHalfUp(r * m_PixelX / m_PixelY);
    if (c > 0) {
        const double e = r / 8.0;
        std::vector<int> profile(c + 1);
        profile[0] = slicermath::RoundHalfUp(e * std::sqrt(c - 0.25) / c);
        for (int i = 1; i <= c; ++i)
            profile[i] = slicermath::RoundHalfUp(e * std::sqrt(double(i) * (2 * c - i)) / c);
        std::memset(dst, 0, bytes);
        // Whole bytes: eight pixels a unit.
        const int rowBytes = m_Width / 8, h = m_Height;
        auto widths = [&](int o) { return profile[c - std::abs(o)]; };
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < rowBytes; ++col) {
                if (!src[std::size_t(row) * rowBytes + col] || !OnEdge(src, rowBytes, h, row, col))
                    continue;
                FillEllipse(dst, rowBytes, h, row, col, c, widths);
                if (e < 2 && col + 1 < rowBytes)
                    FillEllipse(dst, rowBytes, h, row, col + 1, c, widths);
            }
    } else {
        std::memcpy(dst, src, bytes);
    }
    for (std::size_t i = 0; i < bytes; ++i)
        dst[i] = uint8_t(dst[i] & ~src[i] & S[i]);
}
