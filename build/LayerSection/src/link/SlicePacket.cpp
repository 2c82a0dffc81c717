#include "LayerSection/SlicePacket.h"

#include "LayerSection/PrinterProtocol.h"
#include "platform/Implode.h"

#include "RowRuns.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace PrinterProtocol;

namespace {

// Planes smaller than this are compressed on the calling thread: a thread costs more.
constexpr std::size_t kParallelBytes = 256 * 1024;
constexpr std::size_t kSliceHeaderBytes = 20;

// Elements that start unset: the packer's buffers are read only where they were written, so
// growing them to a layer's rectangle or to a plane's coding bound (megabytes, of which a
// stream uses kilobytes) need not clear them.
template <class T> struct UnclearedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UnclearedAllocator<U>; };
    UnclearedAllocator() = default;
    template <class U> UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Bytes = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

// Bits set in a word, without a call out for machines built without a
// population count instruction.
inline unsigned WordBits(std::uint64_t w) {
    w = w - ((w >> 1) & 0x5555555555555555ull);
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return unsigned((w * 0x0101010101010101ull) >> 56);
}

std::uint64_t CountBitsPortable(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    // Planes are mostly clear or solid.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        if (w == 0)
            continue;
        n += w == ~std::uint64_t(0) ? 64 : WordBits(w);
    }
    for (; i < size; ++i)
        n += WordBits(bytes[i]);
    return n;
}

#if defined(__x86_64__)
// Thirty-two bytes a step: each half byte's bits looked up in a table, the byte sums added up
// at most 31 steps (31 x 8 bits fit in a byte) before they are widened.
__attribute__((target("avx2"))) std::uint64_t CountBitsAvx2(const std::uint8_t* bytes,
                                                            std::size_t size) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                           2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i total = zero;
    std::size_t i = 0;
    while (i + 32 <= size) {
        __m256i sums = zero;
        for (int step = 0; step < 31 && i + 32 <= size; ++step, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
            const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low));
            const __m256i hi =
                _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
            sums = _mm256_add_epi8(sums, _mm256_add_epi8(lo, hi));
        }
        total = _mm256_add_epi64(total, _mm256_sad_epu8(sums, zero));
    }
    std::uint64_t n = std::uint64_t(_mm256_extract_epi64(total, 0)) +
                      std::uint64_t(_mm256_extract_epi64(total, 1)) +
                      std::uint64_t(_mm256_extract_epi64(total, 2)) +
                      std::uint64_t(_mm256_extract_epi64(total, 3));
    for (; i < size; ++i)
        n += WordBits(bytes[i]);
    return n;
}

__attribute__((target("popcnt"))) std::uint64_t CountBitsPopcnt(const std::uint8_t* bytes,
                                                                std::size_t size) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        n += std::uint64_t(__builtin_popcountll(w));
    }
    for (; i < size; ++i)
        n += unsigned(__builtin_popcount(bytes[i]));
    return n;
}
#endif

std::uint64_t CountBits(const std::uint8_t* bytes, std::size_t size) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return CountBitsAvx2(bytes, size);
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt)
        return CountBitsPopcnt(bytes, size);
#endif
    return CountBitsPortable(bytes, size);
}

// The rows of [first, end) that lie in `runs`, as ranges in order: fn(from, to).
template <class Fn>
void ForRowsIn(const std::vector<SliceRows>& runs, int first, int end, Fn&& fn) {
    for (const SliceRows& r : runs) {
        const int from = std::max(r.first, first), to = std::min(r.end, end);
        if (to > from)
            fn(from, to);
    }
}

// The same, last rows first: fn(from, to) returns true to stop.
template <class Fn>
void ForRowsInBackwards(const std::vector<SliceRows>& runs, int first, int end, Fn&& fn) {
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
        const int from = std::max(r->first, first), to = std::min(r->end, end);
        if (to > from && fn(from, to))
            return;
    }
}

// The first byte of row[from, to) that is not zero; `to` when all are.
std::size_t FirstSet(const std::uint8_t* row, std::size_t from, std::size_t to) {
    // Rows are mostly empty: sixty-four bytes at a time to the first that holds a pixel, then
    // eight at a time.
#if defined(__SSE2__)
    while (from + 64 <= to) {
        const __m128i* p = reinterpret_cast<const __m128i*>(row + from);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF)
            break;
        from += 64;
    }
#endif
    while (from + 8 <= to) {
        std::uint64_t w;
        std::memcpy(&w, row + from, 8);
        if (w != 0)
            break;
        from += 8;
    }
    while (from < to && row[from] == 0)
        ++from;
    return from;
}

// One past the last byte of row[from, to) that is not zero; `from` when all are.
std::size_t LastSet(const std::uint8_t* row, std::size_t from, std::size_t to) {
#if defined(__SSE2__)
    while (to >= from + 64) {
        const __m128i* p = reinterpret_cast<const __m128i*>(row + to - 64);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF)
            break;
        to -= 64;
    }
#endif
    while (to >= from + 8) {
        std::uint64_t w;
        std::memcpy(&w, row + to - 8, 8);
        if (w != 0)
            break;
        to -= 8;
    }
    while (to > from && row[to - 1] == 0)
        --to;
    return to;
}

struct PackedRect {
    std::uint64_t bits = 0; // the pixels of the rows, when asked
    bool changed = false;   // the packed bytes differ from those `out` held before
};

// The rectangle's rows of a plane, w / 8 bytes each, into `out` (reused); the rows outside
// `runs` are clear. Consecutive layers often pack to the same bytes (walls, prisms, the slow
// change of a shape's middle): rows are compared before they are written, until one differs,
// so an unchanged plane is only read and its stream can be kept. With `rowBits` (the pixels of
// each row `out` holds, empty when not known) the pixels are counted too: a row packed to the
// bytes it held keeps its count, the others are counted while the row is at hand.
PackedRect PackRect(const std::uint8_t* plane, std::size_t rowBytes, const SliceRect& r,
                    const std::vector<SliceRows>& runs, Bytes& out,
                    std::vector<std::uint32_t>* rowBits) {
    const std::size_t wb = r.w / 8;
    PackedRect packed;
    packed.changed = out.size() != wb * r.h;
    out.resize(wb * r.h);
    const bool known = rowBits != nullptr && !packed.changed && rowBits->size() == r.h;
    if (rowBits != nullptr && !known)
        rowBits->assign(r.h, 0);
    if (plane == nullptr) {
        std::fill(out.begin(), out.end(), std::uint8_t(0));
        packed.changed = true;
        return packed;
    }
    int y = r.y;
    const int end = r.y + r.h;
    auto clear = [&](int to) {
        if (to <= y)
            return;
        std::uint8_t* rows = out.data() + wb * std::size_t(y - r.y);
        const std::size_t bytes = wb * std::size_t(to - y);
        if (packed.changed || FirstSet(rows, 0, bytes) != bytes) {
            std::memset(rows, 0, bytes);
            packed.changed = true;
        }
        if (rowBits != nullptr)
            std::fill(rowBits->begin() + (y - r.y), rowBits->begin() + (to - r.y), 0u);
    };
    ForRowsIn(runs, r.y, end, [&](int from, int to) {
        clear(from);
        for (y = from; y < to; ++y) {
            std::uint8_t* row = out.data() + wb * std::size_t(y - r.y);
            const std::uint8_t* source = plane + rowBytes * y + r.x / 8;
            const bool same = !packed.changed && std::memcmp(row, source, wb) == 0;
            if (!same) {
                std::memcpy(row, source, wb);
                packed.changed = true;
            }
            if (rowBits != nullptr) {
                std::uint32_t& bits = (*rowBits)[std::size_t(y - r.y)];
                if (!same || !known)
                    bits = static_cast<std::uint32_t>(CountBits(row, wb));
                packed.bits += bits;
            }
        }
    });
    clear(end);
    return packed;
}

// Bits set in the rectangle's rows that lie in `runs`.
std::uint64_t CountRectBits(const Bytes& raw, const SliceRect& r,
                            const std::vector<SliceRows>& runs) {
    const std::size_t wb = r.w / 8;
    std::uint64_t n = 0;
    ForRowsIn(runs, r.y, r.y + r.h, [&](int from, int to) {
        n += CountBits(raw.data() + wb * std::size_t(from - r.y), wb * std::size_t(to - from));
    });
    return n;
}

// Room for the stream of `bytes` bytes in `out` (reused; never cleared: only the stream's
// bytes are read). A buffer that must move does not take its old bytes along.
std::uint8_t* StreamRoom(Bytes& out, std::size_t bytes) {
    const std::size_t bound = platform::implode::ImplodeBound(bytes);
    if (out.size() < bound) {
        out.clear();
        out.resize(bound);
    }
    return out.data();
}

// Implodes `raw` into `out` with the calling thread's encoder; `bytes` is the stream's length.
void Compress(const Bytes& raw, Bytes& out, std::size_t& bytes) {
    thread_local platform::implode::CImploder imploder;
    bytes = imploder.Implode(raw.data(), raw.size(), StreamRoom(out, raw.size()),
                             platform::implode::ImplodeBound(raw.size()));
}

// The rows and the bytes of each row of a plane that can hold pixels.
struct Area {
    std::vector<SliceRows> runs;    // in order, apart
    std::size_t first = 0, end = 0; // bytes [first, end) of a row
};

// The area of a plane: the layer's rows `runs` (in order, apart), narrowed by the plane's bound
// when it is known.
void BoundArea(const SlicePlaneBound& bound, const std::vector<SliceRows>& runs,
               std::size_t rowBytes, Area& area) {
    area.runs.clear();
    area.first = 0;
    area.end = rowBytes;
    if (!bound.known) {
        area.runs = runs;
        return;
    }
    // A pixel column c lies in byte c / 8.
    const std::size_t left = std::size_t(std::max(bound.left, 0)) / 8;
    const std::size_t right = (std::size_t(std::max(bound.right, 0)) + 7) / 8;
    area.first = std::min(left, rowBytes);
    area.end = std::min(right, rowBytes);
    if (area.end > area.first)
        for (const SliceRows& r : bound.rows)
            ForRowsIn(runs, r.first, r.end, [&](int from, int to) { AddRun(area.runs, from, to); });
    if (area.runs.empty())
        area.first = area.end = 0;
}

bool Croppable(const SliceRect& r, int width, int rows, int margin) {
    return width - r.w > 2 * margin || rows - r.h > margin;
}

} // namespace

// Threads that implode planes beside the packing thread. They live as long as their packer, so
// their coding tables (thread-local, hundreds of kilobytes) are made and touched once, not
// for every layer as threads of their own per plane would.
class CSlicePacker::CPlaneWorkers {
public:
    ~CPlaneWorkers() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bQuit = true;
        }
        m_Work.notify_all();
        for (std::thread& t : m_Threads)
            t.join();
    }
    // Runs `job` on a worker; a worker is added while all are busy. false (nothing posted)
    // when there is no worker to run it: the caller runs it itself.
    bool Post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Threads.size() <= m_nPending) {
                try {
                    m_Threads.emplace_back([this] { Loop(); });
                } catch (const std::system_error&) {
                    if (m_Threads.empty())
                        return false;
                }
            }
            m_Jobs.push_back(std::move(job));
            ++m_nPending;
        }
        m_Work.notify_one();
        return true;
    }
    // Waits for every job posted; a job that threw throws here.
    void Wait() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Done.wait(lock, [this] { return m_nPending == 0; });
        if (std::exception_ptr error = std::exchange(m_Error, nullptr))
            std::rethrow_exception(error);
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            m_Work.wait(lock, [this] { return m_bQuit || !m_Jobs.empty(); });
            if (m_Jobs.empty())
                return;
            std::function<void()> job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
            lock.unlock();
            std::exception_ptr error;
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error && !m_Error)
                m_Error = error;
            if (--m_nPending == 0)
                m_Done.notify_all();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Work, m_Done;
    std::deque<std::function<void()>> m_Jobs;
    std::size_t m_nPending = 0; // posted and not finished
    std::exception_ptr m_Error;
    bool m_bQuit = false;
    std::vector<std::thread> m_Threads;
};

struct CSlicePacker::Buffers {
    std::vector<Bytes> raw, data;
    // Where each plane of the layer at hand can hold pixels.
    std::array<Area, 5> areas;
    // coded[k]: data[k] holds the stream of raw[k]'s bytes, codedBytes[k] long.
    std::vector<bool> coded;
    std::vector<std::size_t> codedBytes;
    // rowBits[k]: the pixels of each row of raw[k]; empty when not known.
    std::vector<std::vector<std::uint32_t>> rowBits;
    // The stream of a clear rectangle of clearBytes bytes (a clear plane codes the same
    // whatever the layer).
    Bytes clearStream;
    std::size_t clearBytes = SIZE_MAX; // none yet
};

CSlicePacker::CSlicePacker() : m_pBuffers(std::make_unique<Buffers>()) {}
CSlicePacker::~CSlicePacker() = default;

SliceRect FindPlaneRect(const std::uint8_t* plane, std::size_t rowBytes, int rows) {
    return FindPlaneRect(plane, rowBytes, rows, {SliceRows{0, rows}});
}

namespace {

// FindPlaneRect for a plane that is clear outside the bytes [c0, c1) of every row.
SliceRect FindRectWithin(const std::uint8_t* plane, std::size_t rowBytes, int rows,
                         const std::vector<SliceRows>& runs, std::size_t c0, std::size_t c1) {
    c1 = std::min(c1, rowBytes);
    if (c1 <= c0)
        return {};
    // The first row with a pixel gives the top and a first left and right; the last gives the
    // bottom; the rows between need only be read left of the left edge and right of the right.
    int top = -1, bottom = -1;
    std::size_t left = c1, right = c0; // right: one past the last byte
    auto widen = [&](const std::uint8_t* row) {
        left = FirstSet(row, c0, left);
        right = std::max(right, LastSet(row, right, c1));
    };
    for (const SliceRows& r : runs) {
        for (int y = std::max(r.first, 0); y < std::min(r.end, rows) && top < 0; ++y) {
            const std::uint8_t* row = plane + rowBytes * std::size_t(y);
            const std::size_t first = FirstSet(row, c0, c1);
            if (first == c1)
                continue;
            top = bottom = y;
            left = first;
            right = LastSet(row, first, c1);
        }
        if (top >= 0)
            break;
    }
    if (top < 0)
        return {};
    ForRowsInBackwards(runs, top + 1, rows, [&](int from, int to) {
        for (int y = to - 1; y >= from; --y) {
            const std::uint8_t* row = plane + rowBytes * std::size_t(y);
            if (FirstSet(row, c0, c1) != c1) {
                bottom = y;
                widen(row);
                return true;
            }
        }
        return false;
    });
    ForRowsIn(runs, top + 1, bottom, [&](int from, int to) {
        for (int y = from; y < to; ++y)
            widen(plane + rowBytes * std::size_t(y));
    });
    return {static_cast<std::uint16_t>(left * 8), static_cast<std::uint16_t>(top),
            static_cast<std::uint16_t>((right - left) * 8),
            static_cast<std::uint16_t>(bottom - top + 1)};
}

} // namespace

SliceRect FindPlaneRect(const std::uint8_t* plane, std::size_t rowBytes, int rows,
                        const std::vector<SliceRows>& runs) {
    return FindRectWithin(plane, rowBytes, rows, runs, 0, rowBytes);
}

SliceRect UnionPlaneRect(const SliceRect& a, const SliceRect& b) {
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0),
            static_cast<std::uint16_t>(x1 - x0), static_cast<std::uint16_t>(y1 - y0)};
}

bool CSlicePacker::Create(SliceLayer& layer, const SlicePacketOptions& opt, float thicknessMm,
                          int slice, bool carpet, std::vector<std::uint8_t>& frame) {
    m_sError.clear();
    m_Counts = {};
    m_bEmpty = false;
    const std::size_t rowBytes = layer.RowBytes();
    const int w32 = static_cast<int>(rowBytes * 8);
    int extra = 0;
    while (extra < 2 && extra < opt.extraMaterials && layer.planes[3 + extra] != nullptr)
        ++extra;

    // raw[0] model, raw[1] support, raw[2..] extra materials, each the rectangle's rows
    Buffers& kept = *m_pBuffers;
    std::vector<Bytes>& raw = kept.raw;
    raw.resize(2 + extra);
    kept.coded.resize(raw.size(), false);
    kept.codedBytes.resize(raw.size(), 0);
    kept.rowBits.resize(raw.size());
    // keep[k]: raw[k] packed to the bytes its kept stream codes.
    std::vector<bool> keep(raw.size(), false);
    // clear[k]: raw[k] holds no pixel (its bits need no count, its stream is known): it is
    // only filled when it is read, raw (not imploded) or under the support gap rule.
    std::vector<bool> clear(raw.size(), false);
    // bits[k]: raw[k]'s pixel count, when counted[k] (counted as the rows were packed).
    std::vector<std::uint64_t> bits(raw.size(), 0);
    std::vector<bool> counted(raw.size(), false);
    // The rows of the whole packet that may hold pixels.
    std::vector<SliceRows> runs;
    SliceRect rect;
    if (carpet) {
        int w = w32 + 2 * opt.carpetMarginX;
        int h = layer.rows + 2 * opt.carpetMarginY;
        if (w > 0xFFFF || h > 0xFFFF) {
            m_sError = "carpet larger than a packet rectangle";
            return false;
        }
        rect = {0, 0, static_cast<std::uint16_t>(w & ~7), static_cast<std::uint16_t>(h)};
        std::size_t bytes = std::size_t(rect.w / 8) * rect.h;
        kept.coded.assign(raw.size(), false);
        for (std::vector<std::uint32_t>& rows : kept.rowBits)
            rows.clear();
        raw[0].assign(bytes, 0xFF);
        for (std::size_t k = 1; k < raw.size(); ++k) {
            clear[k] = true;
            if (opt.compress)
                raw[k].clear();
            else
                raw[k].assign(bytes, 0);
        }
        runs.push_back({0, rect.h});
    } else {
        if (layer.planes[0] == nullptr || layer.planes[2] == nullptr) {
            m_sError = "Memory allocation error in CreateSlicePackage function";
            return false;
        }
        int target = opt.gridTarget <= 0 ? 0 : opt.gridTarget + 2;
        if (target > 4 || layer.planes[target] == nullptr) {
            m_sError = "Memory allocation error in CreateSlicePackage function";
            return false;
        }
        if (layer.rowRuns.empty())
            runs.push_back({0, layer.rows});
        else
            ForRowsIn(layer.rowRuns, 0, layer.rows, [&](int from, int to) {
                runs.push_back({from, to});
            });
        // Each plane is read only where it can hold pixels.
        std::array<Area, 5>& areas = kept.areas;
        for (std::size_t p = 0; p < areas.size(); ++p)
            BoundArea(layer.bounds[p], runs, rowBytes, areas[p]);
        if (layer.planes[1] != nullptr) {
            // Outside its own rectangle the grid is clear: only the bytes inside it are merged
            // (the grid is mostly empty, and its target is read again below).
            std::uint8_t* dst = layer.planes[target];
            const std::uint8_t* grid = layer.planes[1];
            const Area& from = areas[1];
            const SliceRect g =
                FindRectWithin(grid, rowBytes, layer.rows, from.runs, from.first, from.end);
            const std::size_t x0 = g.x / 8, x1 = std::size_t(g.x + g.w) / 8;
            Area& into = areas[std::size_t(target)];
            ForRowsIn(from.runs, g.y, g.y + g.h, [&](int first, int end) {
                for (int y = first; y < end; ++y) {
                    std::uint8_t* d = dst + rowBytes * std::size_t(y);
                    const std::uint8_t* s = grid + rowBytes * std::size_t(y);
                    for (std::size_t i = x0; i < x1; ++i)
                        d[i] |= s[i];
                }
                // The target now holds the grid's pixels too.
                const bool none = into.runs.empty();
                AddRun(into.runs, first, end);
                into.first = none ? x0 : std::min(into.first, x0);
                into.end = none ? x1 : std::max(into.end, x1);
            });
        }
        const int planeOf[4] = {0, 2, 3, 4};
        // Each plane's own rectangle: an empty one is a clear plane.
        std::array<SliceRect, 4> own{};
        for (int k = 0; k < 2 + extra; ++k) {
            const Area& area = areas[std::size_t(planeOf[k])];
            own[std::size_t(k)] = FindRectWithin(layer.planes[planeOf[k]], rowBytes, layer.rows,
                                                 area.runs, area.first, area.end);
        }
        bool cropped = !opt.pedestal;
        if (cropped) {
            for (int k = 0; k < 2 + extra && cropped; ++k) {
                const SliceRect& r = own[std::size_t(k)];
                if (!Croppable(r, layer.widthPx, layer.rows, opt.cropMargin))
                    cropped = false;
                else
                    rect = UnionPlaneRect(rect, r);
            }
        }
        if (!cropped)
            rect = {0, 0, static_cast<std::uint16_t>(w32), static_cast<std::uint16_t>(layer.rows)};
        if (opt.halfResolutionY) {
            SliceRect own = rect;
            rect = UnionPlaneRect(rect, m_PrevRect);
            m_PrevRect = own;
        }
        m_bEmpty = rect.IsEmpty();
        for (std::size_t k = 0; k < raw.size(); ++k)
            clear[k] = layer.planes[std::size_t(planeOf[k])] == nullptr || own[k].IsEmpty();
        // The support gap rule changes the support rows after they are packed, by the model's.
        const bool gapRule = opt.printerType < 2 && rect.h > 1 && !clear[1];
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (clear[k] && opt.compress && !(k == 0 && gapRule)) {
                raw[k].clear();
                kept.coded[k] = false;
                kept.rowBits[k].clear();
                continue;
            }
            counted[k] = !clear[k] && !(k == 1 && gapRule);
            if (!counted[k])
                kept.rowBits[k].clear();
            const PackedRect packed =
                PackRect(clear[k] ? nullptr : layer.planes[std::size_t(planeOf[k])], rowBytes, rect,
                         areas[std::size_t(planeOf[k])].runs, raw[k],
                         counted[k] ? &kept.rowBits[k] : nullptr);
            bits[k] = packed.bits;
            // The gap rule changes the support after it is packed: its stream is made anew.
            keep[k] = kept.coded[k] && !packed.changed && !(k == 1 && gapRule);
        }
        if (gapRule) {
            // Rows from the last to the second, so no change is carried further down.
            std::size_t wb = rect.w / 8;
            for (int y = rect.h - 1; y >= 1; --y) {
                std::uint8_t* sup = raw[1].data() + wb * y;
                const std::uint8_t* prevModel = raw[0].data() + wb * (y - 1);
                const std::uint8_t* prevSup = raw[1].data() + wb * (y - 1);
                for (std::size_t i = 0; i < wb; ++i)
                    sup[i] = opt.fillGaps ? std::uint8_t(sup[i] | prevSup[i])
                                          : std::uint8_t(sup[i] & ~prevModel[i]);
            }
            // Support carried down may reach rows below the runs.
            runs.assign(1, {rect.y, rect.y + rect.h});
        }
    }
    auto count = [&](std::size_t k) {
        return clear[k] ? 0 : counted[k] ? bits[k] : CountRectBits(raw[k], rect, runs);
    };
    m_Counts.model = count(0);
    m_Counts.support = count(1);
    for (int k = 0; k < extra; ++k)
        m_Counts.extra[std::size_t(k)] = count(std::size_t(2 + k));

    // data[k]: the first sizes[k] bytes of data[k]; a clear plane's stream is the clear stream.
    std::vector<Bytes>& data = kept.data;
    data.resize(raw.size());
    std::vector<std::size_t> sizes(raw.size(), 0);
    std::vector<const std::uint8_t*> streams(raw.size(), nullptr);
    if (opt.compress) {
        const std::size_t rectBytes = std::size_t(rect.w / 8) * rect.h;
        const bool anyClear = std::find(clear.begin(), clear.end(), true) != clear.end();
        if (anyClear && kept.clearBytes != rectBytes) {
            kept.clearStream.resize(
                platform::implode::ImplodeRun(0, rectBytes, StreamRoom(kept.clearStream, rectBytes),
                                              platform::implode::ImplodeBound(rectBytes)));
            kept.clearBytes = rectBytes;
        }
        // A plane packed to the bytes it held keeps its stream; the others are coded anew,
        // their kept streams given up first (a coding that fails leaves none).
        std::vector<bool> code(raw.size(), false);
        for (std::size_t k = 0; k < raw.size(); ++k) {
            code[k] = !clear[k] && !keep[k];
            if (keep[k])
                sizes[k] = kept.codedBytes[k];
            else
                kept.coded[k] = false;
        }
        // The workers write this call's buffers: they are waited for however the planes on
        // this thread end.
        std::vector<bool> posted(raw.size(), false);
        std::exception_ptr failed;
        try {
            for (std::size_t k = 1; k < raw.size(); ++k)
                if (code[k] && opt.parallelPlanes && raw[k].size() >= kParallelBytes) {
                    if (!m_pWorkers)
                        m_pWorkers = std::make_unique<CPlaneWorkers>();
                    posted[k] = m_pWorkers->Post(
                        [&raw, &data, &sizes, k] { Compress(raw[k], data[k], sizes[k]); });
                }
            for (std::size_t k = 0; k < raw.size(); ++k)
                if (code[k] && !posted[k])
                    Compress(raw[k], data[k], sizes[k]);
        } catch (...) {
            failed = std::current_exception();
        }
        if (std::find(posted.begin(), posted.end(), true) != posted.end())
            m_pWorkers->Wait();
        if (failed)
            std::rethrow_exception(failed);
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (code[k]) {
                kept.coded[k] = true;
                kept.codedBytes[k] = sizes[k];
            }
            if (clear[k]) {
                streams[k] = kept.clearStream.data();
                sizes[k] = kept.clearStream.size();
                continue;
            }
            streams[k] = data[k].data();
        }
    } else {
        kept.coded.assign(raw.size(), false);
        for (std::size_t k = 0; k < raw.size(); ++k) {
            streams[k] = raw[k].data();
            sizes[k] = raw[k].size();
        }
    }

    if (!carpet) {
        rect.x = static_cast<std::uint16_t>(rect.x + opt.carpetMarginX - opt.jobX);
        rect.y = static_cast<std::uint16_t>(rect.y + opt.carpetMarginY - opt.jobY);
    }
    m_Rect = rect;

    const std::size_t hs = opt.protocolVersion >= 7 ? kSliceHeaderBytes : 16;
    std::size_t payload = hs + (opt.multiMaterialMachine ? 4 : 0);
    for (std::size_t k = 0; k < data.size(); ++k)
        payload += 12 + sizes[k];
    // Every byte is written below, so a reused frame is not cleared first.
    frame.resize(payload + kCommandOverhead);
    frame[0] = kSoh;
    frame[1] = 'C';
    PutI32(frame, 2, static_cast<std::int32_t>(payload));
    std::vector<std::uint8_t> header(kSliceHeaderBytes, 0);
    PutI32(header, 0, 20);
    PutI32(header, 4, slice);
    PutF32(header, 8, thicknessMm);
    PutU16(header, 12, static_cast<std::uint16_t>(opt.buildResX));
    header[14] = static_cast<std::uint8_t>(extra + 2);
    header[15] = opt.compress ? 2 : 0;
    PutF32(header, 16, opt.buildResX);
    std::memcpy(frame.data() + 6, header.data(), hs);
    std::size_t at = 6 + hs;
    auto putRecord = [&](std::size_t k) {
        PutU16(frame, at, rect.x);
        PutU16(frame, at + 2, rect.y);
        PutU16(frame, at + 4, rect.w);
        PutU16(frame, at + 6, rect.h);
        PutI32(frame, at + 8, static_cast<std::int32_t>(sizes[k]));
        if (sizes[k] > 0)
            std::memcpy(frame.data() + at + 12, streams[k], sizes[k]);
        at += 12 + sizes[k];
    };
    putRecord(opt.flipModelSupport ? 1 : 0);
    putRecord(opt.flipModelSupport ? 0 : 1);
    if (opt.multiMaterialMachine) {
        PutU16(frame, at, static_cast<std::uint16_t>(extra));
        PutU16(frame, at + 2, 0);
        at += 4;
        for (int k = 0; k < extra; ++k)
            putRecord(std::size_t(2 + k));
    }
    // Room counted for further records that a machine of one material is not sent stays clear.
    std::memset(frame.data() + at, 0, frame.size() - 1 - at);
    frame.back() = Checksum(frame.data(), frame.size() - 1);
    return true;
}

bool ParseSlicePacket(const std::uint8_t* f, std::size_t bytes, int protocolVersion,
                      bool multiMaterialMachine, SlicePacketContent& out, std::string& error) {
    // The planes' row buffers of the caller's last packet are filled again:
    // a printer side decodes packets of the same few megabytes layer after
    // layer, and fresh blocks of that size fault in page by page.
    std::vector<SlicePacketContent::Record> spare = std::move(out.planes);
    out = SlicePacketContent{};
    out.planes.reserve(spare.size());
    const std::size_t hs = protocolVersion >= 7 ? kSliceHeaderBytes : 16;
    if (bytes < kCommandOverhead + hs || f[0] != kSoh || f[1] != 'C') {
        error = "not a slice packet";
        return false;
    }
    std::uint32_t payload = GetU32(f + 2);
    if (payload != bytes - kCommandOverhead) {
        error = "length field does not match the frame";
        return false;
    }
    if (Checksum(f, bytes - 1) != f[bytes - 1]) {
        error = "checksum mismatch";
        return false;
    }
    const std::uint8_t* h = f + 6;
    out.headerSize = GetU32(h);
    out.slice = GetI32(h + 4);
    out.thickness = GetF32(h + 8);
    out.resolution = GetU16(h + 12);
    out.records = h[14];
    out.compression = h[15];
    if (out.records < 2 || out.records > 2 + 8 || (out.compression != 0 && out.compression != 2)) {
        error = "bad slice header";
        return false;
    }
    std::size_t at = 6 + hs;
    const std::size_t end = bytes - 1;
    auto readRecord = [&]() {
        if (end - at < 12) {
            error = "plane record cut short";
            return false;
        }
        SlicePacketContent::Record r;
        if (!spare.empty()) {
            r.rows = std::move(spare.back().rows);
            spare.pop_back();
        }
        r.rect = {GetU16(f + at), GetU16(f + at + 2), GetU16(f + at + 4), GetU16(f + at + 6)};
        std::uint32_t n = GetU32(f + at + 8);
        at += 12;
        if (n > end - at) {
            error = "plane data beyond the frame";
            return false;
        }
        std::size_t expect = std::size_t(r.rect.w / 8) * r.rect.h;
        if (out.compression == 2) {
            if (platform::implode::Explode(f + at, n, r.rows, expect) !=
                platform::implode::ExplodeResult::Ok) {
                error = "plane data does not explode";
                return false;
            }
        } else {
            r.rows.assign(f + at, f + at + n);
        }
        if (r.rows.size() != expect) {
            error = "plane data does not fill its rectangle";
            return false;
        }
        at += n;
        out.planes.push_back(std::move(r));
        return true;
    };
    if (!readRecord() || !readRecord())
        return false;
    if (multiMaterialMachine) {
        if (end - at < 4) {
            error = "record count cut short";
            return false;
        }
        int further = GetU16(f + at);
        at += 4;
        if (further != out.records - 2) {
            error = "record count differs from the header";
            return false;
        }
        for (int k = 0; k < further; ++k)
            if (!readRecord())
                return false;
    }
    if (at != end) {
        error = "bytes after the last record";
        return false;
    }
    return true;
}
