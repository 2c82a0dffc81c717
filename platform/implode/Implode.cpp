#include "platform/Implode.h"

#include "Tables.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::implode {
namespace {

using namespace detail;

// Everything the encoder writes for one length or one distance, as bits ready for a
// least-significant-first put.
struct Code {
    std::uint32_t bits;
    std::uint8_t count;
};

struct Codes {
    // Index = copy length; includes the leading 1 bit that marks a copy.
    std::array<Code, kEndLength + 1> length{};
    // Index = distance; [0] unused. Short: for length-2 copies (2 low bits), long: 4 low bits.
    std::array<Code, kMaxShortDistance + 1> shortDistance{};
    std::array<Code, kDictionaryBytes + 1> longDistance{};

    Codes() {
        constexpr auto lenCodes = StreamCodes(kLengthCodeBits);
        constexpr auto distCodes = StreamCodes(kDistanceCodeBits);
        for (unsigned s = 0; s < 16; ++s) {
            unsigned extraCount = 1u << kLengthExtra[s];
            for (unsigned e = 0; e < extraCount; ++e) {
                unsigned len = kLengthBase[s] + e;
                if (len > kEndLength)
                    continue;
                std::uint32_t bits = 1u | (std::uint32_t(lenCodes[s]) << 1) |
                                     (std::uint32_t(e) << (1 + kLengthCodeBits[s]));
                length[len] = {bits,
                               static_cast<std::uint8_t>(1 + kLengthCodeBits[s] + kLengthExtra[s])};
            }
        }
        for (unsigned d = 1; d <= kDictionaryBytes; ++d) {
            unsigned v = d - 1;
            unsigned s = v >> 4;
            longDistance[d] = {std::uint32_t(distCodes[s]) | ((v & 15u) << kDistanceCodeBits[s]),
                               static_cast<std::uint8_t>(kDistanceCodeBits[s] + 4)};
            if (d <= kMaxShortDistance) {
                s = v >> 2;
                shortDistance[d] = {std::uint32_t(distCodes[s]) |
                                        ((v & 3u) << kDistanceCodeBits[s]),
                                    static_cast<std::uint8_t>(kDistanceCodeBits[s] + 2)};
            }
        }
    }

    // The most a copy of at most L bytes can save against literals, in bits: index L.
    std::array<int, kMaxMatch + 1> bestGainUpTo{};

    void FillBestGains(unsigned literalBits) {
        unsigned shortest = 255, shortestLong = 255;
        for (unsigned d = 1; d <= kDictionaryBytes; ++d) {
            shortestLong = std::min<unsigned>(shortestLong, longDistance[d].count);
            if (d <= kMaxShortDistance)
                shortest = std::min<unsigned>(shortest, shortDistance[d].count);
        }
        int best = 0;
        for (unsigned len = kMinMatch; len <= kMaxMatch; ++len) {
            const unsigned dist = len == 2 ? shortest : shortestLong;
            best = std::max(best, int(len * literalBits) - int(length[len].count + dist));
            bestGainUpTo[len] = best;
        }
    }

    unsigned CopyBits(unsigned len, unsigned dist) const {
        return length[len].count +
               (len == 2 ? shortDistance[dist].count : longDistance[dist].count);
    }
};

constexpr unsigned kLiteralBits = 9;

const Codes& TheCodes() {
    static const Codes codes = [] {
        Codes c;
        c.FillBestGains(kLiteralBits);
        return c;
    }();
    return codes;
}

constexpr unsigned kHashSize = 1u << 16; // exact: every pair of bytes has its own chain
constexpr unsigned kWindowMask = kDictionaryBytes - 1;
// Layer planes repeat row after row and model after model: the copies that
// code them are found among the distances used lately, so a short walk of
// the pair chains and a long copy taken as it comes lose little (about 2 %
// on tray layers) and spare most of the search.
constexpr unsigned kMaxChain = 32;   // candidates tried per position
constexpr unsigned kRunTail = 32;    // positions of a run or a long copy entered for later copies
constexpr unsigned kGoodEnough = 16; // a copy this long is taken without looking one byte on
constexpr unsigned kLongCopy = 64;   // a longer copy enters only its last kRunTail positions

class BitWriter {
public:
    BitWriter(std::uint8_t* dst, std::size_t capacity) : m_pOut(dst), m_pEnd(dst + capacity) {}

    void Put(std::uint32_t bits, unsigned count) {
        m_acc |= std::uint64_t(bits) << m_nBits;
        m_nBits += count;
        if (m_nBits >= 32) {
            if (m_pEnd - m_pOut < 4) {
                m_bOverflow = true;
                m_pOut = m_pEnd;
            } else {
                std::uint32_t word = static_cast<std::uint32_t>(m_acc);
                for (int b = 0; b < 4; ++b)
                    m_pOut[b] = static_cast<std::uint8_t>(word >> (8 * b));
                m_pOut += 4;
            }
            m_acc >>= 32;
            m_nBits -= 32;
        }
    }

    // Flushes the last partial byte; returns the bytes written or 0 on overflow.
    std::size_t Finish(std::uint8_t* start) {
        while (m_nBits > 0 && !m_bOverflow) {
            if (m_pOut == m_pEnd) {
                m_bOverflow = true;
                break;
            }
            *m_pOut++ = static_cast<std::uint8_t>(m_acc);
            m_acc >>= 8;
            m_nBits = m_nBits > 8 ? m_nBits - 8 : 0;
        }
        return m_bOverflow ? 0 : static_cast<std::size_t>(m_pOut - start);
    }

private:
    std::uint8_t* m_pOut;
    std::uint8_t* m_pEnd;
    std::uint64_t m_acc = 0;
    unsigned m_nBits = 0;
    bool m_bOverflow = false;
};

inline unsigned MatchLength(const std::uint8_t* a, const std::uint8_t* b, unsigned limit) {
    unsigned n = 0;
#if defined(__SSE2__)
    // Thirty-two bytes a step while they are the same, then sixteen: copies in layer planes
    // run to hundreds of bytes.
    while (n + 32 <= limit) {
        const __m128i* x = reinterpret_cast<const __m128i*>(a + n);
        const __m128i* y = reinterpret_cast<const __m128i*>(b + n);
        const __m128i lo = _mm_cmpeq_epi8(_mm_loadu_si128(x), _mm_loadu_si128(y));
        const __m128i hi = _mm_cmpeq_epi8(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1));
        if (_mm_movemask_epi8(_mm_and_si128(lo, hi)) != 0xFFFF) {
            const unsigned same = unsigned(_mm_movemask_epi8(lo)) | unsigned(_mm_movemask_epi8(hi))
                                                                        << 16;
            return n + unsigned(std::countr_one(same));
        }
        n += 32;
    }
    while (n + 16 <= limit) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
        const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (same != 0xFFFFu)
            return n + unsigned(std::countr_one(same));
        n += 16;
    }
#endif
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y)
            return n + (__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

// Bytes equal to `b` from `p` on, at most `limit`.
inline std::size_t RunLength(const std::uint8_t* p, std::uint8_t b, std::size_t limit) {
    const std::uint64_t all = 0x0101010101010101ull * b;
    std::size_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x;
        std::memcpy(&x, p + n, 8);
        if (x != all)
            return n + (__builtin_ctzll(x ^ all) >> 3);
        n += 8;
    }
    while (n < limit && p[n] == b)
        ++n;
    return n;
}

struct Match {
    unsigned len = 0;
    unsigned dist = 0;
};

} // namespace

struct CImploder::State {
    // Positions are stored offset by m_base, which moves past every input, so entries of an
    // earlier input always look farther back than the dictionary and need no clearing.
    std::vector<std::uint32_t> head = std::vector<std::uint32_t>(kHashSize, 0);
    std::array<std::uint32_t, kDictionaryBytes> prev{};
    // Bit s: the position in slot s links to the position one byte before it (runs, solid
    // areas), so a chain walk may step over such links without reading them.
    std::array<std::uint64_t, kDictionaryBytes / 64> linked{};

    void SetLinked(std::size_t slot, bool on) {
        const std::uint64_t bit = std::uint64_t(1) << (slot & 63);
        if (on)
            linked[slot >> 6] |= bit;
        else
            linked[slot >> 6] &= ~bit;
    }

    // Sets the bits of slots [slot, slot + count) (no wrap).
    void SetLinkedRange(std::size_t slot, std::size_t count) {
        while (count > 0) {
            const std::size_t at = slot & 63;
            const std::size_t n = std::min<std::size_t>(count, 64 - at);
            const std::uint64_t bits =
                n == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << n) - 1) << at;
            linked[slot >> 6] |= bits;
            slot += n;
            count -= n;
        }
    }

    // How many slots from `slot` down (wrapping) are linked one after the other, at most `most`.
    unsigned LinkedRun(std::size_t slot, unsigned most) const {
        unsigned n = 0;
        while (n < most) {
            const unsigned at = unsigned(slot & 63);
            // Bit `at` and those below it, moved to the top.
            const std::uint64_t w = linked[slot >> 6] << (63 - at);
            const unsigned ones = unsigned(std::countl_one(w));
            if (ones <= at) {
                n += ones;
                break;
            }
            n += at + 1;
            slot = (slot - (at + 1)) & kWindowMask;
        }
        return std::min(n, most);
    }
    std::uint32_t base = 2 * kDictionaryBytes;

    const std::uint8_t* src = nullptr;
    std::size_t size = 0;
    std::array<unsigned, 4> recent{}; // distances of the last copies, newest first

    void Remember(unsigned dist) {
        if (dist == recent[0])
            return;
        auto at = std::find(recent.begin(), recent.end(), dist);
        if (at == recent.end())
            at = recent.end() - 1;
        std::move_backward(recent.begin(), at, at + 1);
        recent[0] = dist;
    }

    void Reset() {
        std::fill(head.begin(), head.end(), 0u);
        prev.fill(0);
        linked.fill(0);
        base = 2 * kDictionaryBytes;
    }

    void Insert(std::size_t i) {
        if (i + 1 >= size)
            return;
        unsigned key = src[i] | (unsigned(src[i + 1]) << 8);
        std::uint32_t pos = base + static_cast<std::uint32_t>(i);
        const std::uint32_t before = head[key];
        prev[pos & kWindowMask] = before;
        SetLinked(pos & kWindowMask, before == pos - 1);
        head[key] = pos;
    }

    // Insert(k) for every k in [from, end), in order. Inside a run of one byte value every
    // position has the same pair, so each links to the one before: written without waiting for
    // the chain's head position by position. Of a run longer than the dictionary only the last
    // positions are entered; the others' slots would be overwritten by them, and a chain that
    // reaches them has already left the dictionary.
    void InsertRange(std::size_t from, std::size_t end) {
        end = std::min(end, size == 0 ? 0 : size - 1);
        std::size_t k = from;
        while (k < end) {
            const std::uint8_t b = src[k];
            if (src[k + 1] != b) {
                Insert(k);
                ++k;
                continue;
            }
            // Positions k .. k + n - 1 begin the pair (b, b).
            const std::size_t n = 1 + RunLength(src + k + 2, b, end - k - 1);
            const unsigned key = b | (unsigned(b) << 8);
            const std::uint32_t pos = base + static_cast<std::uint32_t>(k);
            const std::size_t skip = n > kDictionaryBytes ? n - kDictionaryBytes : 0;
            if (skip == 0) {
                const std::uint32_t before = head[key];
                prev[pos & kWindowMask] = before;
                SetLinked(pos & kWindowMask, before == pos - 1);
            }
            // Slots pos + j (j from max(skip, 1)) get pos + j - 1: at most two stretches of the
            // ring, each filled in one pass.
            std::size_t j = std::max<std::size_t>(skip, 1);
            while (j < n) {
                const std::uint32_t p = pos + static_cast<std::uint32_t>(j);
                const std::size_t slot = p & kWindowMask;
                const std::size_t count = std::min(n - j, std::size_t(kDictionaryBytes) - slot);
                std::uint32_t* out = prev.data() + slot;
                std::size_t q = 0;
#if defined(__SSE2__)
                // Four links a store: runs fill tens of slots for every copy that ends in one.
                __m128i links = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(p - 1)),
                                              _mm_setr_epi32(0, 1, 2, 3));
                for (; q + 4 <= count; q += 4) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q), links);
                    links = _mm_add_epi32(links, _mm_set1_epi32(4));
                }
#endif
                for (; q < count; ++q)
                    out[q] = p - 1 + static_cast<std::uint32_t>(q);
                SetLinkedRange(slot, count);
                j += count;
            }
            head[key] = pos + static_cast<std::uint32_t>(n - 1);
            k += n;
        }
    }

    // Enters the positions a copy covers from `from` on. Inside a run of one byte value only its
    // last positions go in: a pair chain full of one run's positions would hide the candidates
    // one tray row back, which code whole rows of a layer. Of a long copy too only the last
    // positions go in: what it covers is found again at its distance, which the recent
    // distances keep.
    void InsertCopy(std::size_t start, std::size_t from, const Match& m) {
        std::size_t end = start + m.len;
        if ((m.dist == 1 || m.len > kLongCopy) && m.len > kRunTail)
            from = std::max(from, end - kRunTail);
        InsertRange(from, end);
    }

    // Signed gain in bits of a copy against writing its bytes as literals.
    static int Gain(const Codes& codes, const Match& m) {
        return m.len == 0 ? 0 : int(m.len * kLiteralBits) - int(codes.CopyBits(m.len, m.dist));
    }

    Match Find(const Codes& codes, std::size_t i) const {
        Match best;
        if (i + kMinMatch > size)
            return best;
        unsigned limit = static_cast<unsigned>(std::min<std::size_t>(kMaxMatch, size - i));
        const std::uint8_t* here = src + i;
        // Runs of one byte value (empty rows, solid areas) are by far the common case in layer
        // planes; a copy from one byte back codes them without searching.
        if (i > 0 && here[0] == here[-1] && here[1] == here[0]) {
            unsigned run = MatchLength(here, here - 1, limit);
            if (run == limit)
                return {run, 1};
            best = {run, 1};
        }
        int bestGain = Gain(codes, best);
        // Distances used lately (a tray row, the spacing of models along a row) are tried first:
        // inside long runs the pair chains hold only the runs' tails and would miss them.
        for (unsigned d : recent) {
            if (d < 2 || d > i || (d > kMaxShortDistance && limit < 3))
                continue;
            const std::uint8_t* there = here - d;
            if (there[0] != here[0] || there[1] != here[1])
                continue;
            unsigned len = 2 + MatchLength(here + 2, there + 2, limit - 2);
            if (len == 2 && d > kMaxShortDistance)
                continue;
            Match m{len, d};
            int gain = Gain(codes, m);
            if (gain > bestGain) {
                best = m;
                bestGain = gain;
                if (len == limit)
                    return best;
            }
        }
        unsigned key = here[0] | (unsigned(here[1]) << 8);
        const std::uint32_t cur = base + static_cast<std::uint32_t>(i);
        // Candidates below this lie beyond the dictionary (cur is at least 2 dictionaries in).
        const std::uint32_t lowest = cur - kDictionaryBytes;
        std::uint32_t cand = head[key];
        unsigned chain = 0;
        while (chain < kMaxChain && cand < cur && cand >= lowest) {
            // Candidates come nearest first, so only a longer copy can code in fewer bits: one
            // that differs where the best copy ends is passed over. Where the chain steps one
            // byte back at a time (runs, solid areas), the next candidate is known before its
            // link is read, so such candidates go by without waiting for each link.
            if (best.len >= 2) {
                const std::uint8_t want = here[best.len];
                const std::uint8_t* at = src + (cand - base) + best.len;
                bool gone = false;
                while (*at != want) {
                    // Where the chain steps one byte back at a time (runs, solid areas), the
                    // candidates below are the bytes below: the nearest that may be longer is
                    // found by a search of those bytes.
                    const unsigned most = std::min(kMaxChain - 1 - chain, unsigned(cand - lowest));
                    const unsigned steps = LinkedRun(cand & kWindowMask, most);
                    if (steps > 0) {
                        const void* hit = memrchr(at - steps, want, steps);
                        if (hit != nullptr) {
                            const unsigned back =
                                unsigned(at - static_cast<const std::uint8_t*>(hit));
                            chain += back;
                            cand -= back;
                            break;
                        }
                        chain += steps;
                        cand -= steps;
                        at -= steps;
                    }
                    const std::uint32_t next = prev[cand & kWindowMask];
                    if (++chain >= kMaxChain || next >= cand || next < lowest) {
                        gone = true;
                        break;
                    }
                    cand = next;
                    at = src + (cand - base) + best.len;
                }
                if (gone)
                    break;
            }
            const std::uint32_t dist = cur - cand;
            const std::uint8_t* there = here - dist;
            unsigned len = 2 + MatchLength(here + 2, there + 2, limit - 2);
            // A pair only codes from 256 back; a farther pair is no copy.
            if (len > 2 || dist <= kMaxShortDistance) {
                Match m{len, dist};
                int gain = Gain(codes, m);
                if (gain > bestGain) {
                    best = m;
                    bestGain = gain;
                    if (len == limit)
                        break;
                }
            }
            std::uint32_t next = prev[cand & kWindowMask];
            if (next >= cand)
                break;
            cand = next;
            ++chain;
        }
        if (bestGain <= 0)
            return {};
        return best;
    }
};

CImploder::CImploder() : m_pState(std::make_unique<State>()) {}
CImploder::~CImploder() = default;

std::size_t CImploder::Implode(const std::uint8_t* src, std::size_t bytes, std::uint8_t* dst,
                               std::size_t capacity) {
    if (capacity < 4 || (bytes > 0 && src == nullptr))
        return 0;
    const Codes& codes = TheCodes();
    State& st = *m_pState;
    if (std::uint64_t(st.base) + bytes + 4 * kDictionaryBytes > 0xFFFFFFFFull)
        st.Reset();
    st.src = src;
    st.size = bytes;
    st.recent.fill(0);

    dst[0] = 0; // binary literals
    dst[1] = 4; // 1024-byte dictionary
    BitWriter out(dst + 2, capacity - 2);

    std::size_t i = 0;
    Match m = st.Find(codes, 0);
    while (i < bytes) {
        if (m.len >= kMinMatch && m.len < kGoodEnough && i + 1 < bytes) {
            // Look one byte on: a literal now may buy a better copy next (unless no copy from
            // there could code better than this one).
            st.Insert(i);
            const std::size_t nextLimit = std::min<std::size_t>(kMaxMatch, bytes - i - 1);
            if (State::Gain(codes, m) < codes.bestGainUpTo[nextLimit]) {
                Match next = st.Find(codes, i + 1);
                if (State::Gain(codes, next) > State::Gain(codes, m)) {
                    out.Put(std::uint32_t(src[i]) << 1, kLiteralBits);
                    ++i;
                    m = next;
                    continue;
                }
            }
            st.InsertCopy(i, i + 1, m);
        } else if (m.len >= kMinMatch) {
            st.InsertCopy(i, i, m);
        }
        if (m.len >= kMinMatch) {
            const Code& lc = codes.length[m.len];
            const Code& dc = m.len == 2 ? codes.shortDistance[m.dist] : codes.longDistance[m.dist];
            out.Put(lc.bits, lc.count);
            out.Put(dc.bits, dc.count);
            if (m.dist > 1)
                st.Remember(m.dist);
            i += m.len;
        } else {
            st.Insert(i);
            out.Put(std::uint32_t(src[i]) << 1, kLiteralBits);
            ++i;
        }
        m = st.Find(codes, i);
    }
    const Code& end = codes.length[kEndLength];
    out.Put(end.bits, end.count);
    std::size_t written = out.Finish(dst + 2);
    st.base += static_cast<std::uint32_t>(bytes) + 2 * kDictionaryBytes;
    st.src = nullptr;
    return written == 0 ? 0 : written + 2;
}

std::size_t ImplodeRun(std::uint8_t byte, std::size_t count, std::uint8_t* dst,
                       std::size_t capacity) {
    if (capacity < 4)
        return 0;
    const Codes& codes = TheCodes();
    // What State::Find gives at i in such input: no copy at the first byte (nothing before it)
    // nor at the last, else the copy from one byte back of all that is left, as long as one
    // copy goes. The choices below are Implode's, step for step.
    auto runAt = [count](std::size_t i) -> unsigned {
        if (i == 0 || i + kMinMatch > count)
            return 0;
        return static_cast<unsigned>(std::min<std::size_t>(kMaxMatch, count - i));
    };
    auto gain = [&codes](unsigned len) {
        return len == 0 ? 0 : int(len * kLiteralBits) - int(codes.CopyBits(len, 1));
    };
    dst[0] = 0; // binary literals
    dst[1] = 4; // 1024-byte dictionary
    BitWriter out(dst + 2, capacity - 2);
    std::size_t i = 0;
    unsigned len = runAt(0);
    while (i < count) {
        if (len >= kMinMatch && len < kGoodEnough && i + 1 < count) {
            const std::size_t nextLimit = std::min<std::size_t>(kMaxMatch, count - i - 1);
            if (gain(len) < codes.bestGainUpTo[nextLimit]) {
                const unsigned next = runAt(i + 1);
                if (gain(next) > gain(len)) {
                    out.Put(std::uint32_t(byte) << 1, kLiteralBits);
                    ++i;
                    len = next;
                    continue;
                }
            }
        }
        if (len >= kMinMatch) {
            const Code& lc = codes.length[len];
            const Code& dc = len == 2 ? codes.shortDistance[1] : codes.longDistance[1];
            out.Put(lc.bits, lc.count);
            out.Put(dc.bits, dc.count);
            i += len;
        } else {
            out.Put(std::uint32_t(byte) << 1, kLiteralBits);
            ++i;
        }
        len = runAt(i);
    }
    const Code& end = codes.length[kEndLength];
    out.Put(end.bits, end.count);
    const std::size_t written = out.Finish(dst + 2);
    return written == 0 ? 0 : written + 2;
}

std::vector<std::uint8_t> Implode(const std::uint8_t* src, std::size_t bytes) {
    thread_local CImploder imploder;
    std::vector<std::uint8_t> out(ImplodeBound(bytes));
    out.resize(imploder.Implode(src, bytes, out.data(), out.size()));
    return out;
}

} // namespace platform::implode
