/*
 * Unpacks an imploded byte stream into a vector. After a two-byte header, each flag bit picks
 * either an 8-bit literal or a copy of bytes already written, until the end code arrives as a
 * special copy length. One BitReader carries the position through the whole stream, and the two
 * constant Huffman tables draw their codes from it bit by bit, so reads must happen exactly in
 * stream order. On failure, out keeps what was decoded before it.
 */
#include "platform/Implode.h"

#include "Tables.h"

#include <algorithm>

namespace platform::implode {
namespace {

using namespace detail;

class BitReader {
public:
    BitReader(const std::uint8_t* src, std::size_t bytes) : m_pIn(src), m_pEnd(src + bytes) {}

    // False when the stream has fewer than `count` bits left.
    bool Get(unsigned count, unsigned& value) {
        // Refills a byte only when short, so bits left from earlier bytes are used first, lowest
        // bit first; a count of 0 reads nothing and gives 0.
        while (m_nBits < count) {
            if (m_pIn == m_pEnd)
                return false;
            m_acc |= std::uint32_t(*m_pIn++) << m_nBits;
            m_nBits += 8;
        }
        value = count == 0 ? 0 : m_acc & ((1u << count) - 1);
        m_acc >>= count;
        m_nBits -= count;
        return true;
    }

private:
    const std::uint8_t* m_pIn;
    const std::uint8_t* m_pEnd;
    std::uint32_t m_acc = 0;
    unsigned m_nBits = 0;
};

// Canonical decoding table: symbols ordered by code length, counts per length.
template <std::size_t N> struct Huffman {
    std::array<std::uint8_t, 16> count{};
    std::array<std::uint8_t, N> symbol{};

    explicit constexpr Huffman(const std::array<std::uint8_t, N>& bits) {
        for (std::size_t s = 0; s < N; ++s)
            ++count[bits[s]];
        std::size_t k = 0;
        // Going by length, then by symbol number, gives the order in which Decode counts codes;
        // symbols of length 0 are left out.
        for (unsigned len = 1; len < 16; ++len)
            for (std::size_t s = 0; s < N; ++s)
                if (bits[s] == len)
                    symbol[k++] = static_cast<std::uint8_t>(s);
    }

    // -1 when the stream ends inside the code.
    int Decode(BitReader& in) const {
        // `first` is the lowest code of the current length and `index` the number of shorter
        // codes. With lengths {1, 2, 2}, stream bits 0, 1 invert to 1, 0: code 1 fails at length
        // 1, then code 2 equals first 2 and gives symbol[1].
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len < 16; ++len) {
            unsigned bit;
            if (!in.Get(1, bit))
                return -1;
            code |= int(bit ^ 1u); // codes are stored inverted
            int n = count[len];
            if (code - first < n)
                return symbol[index + (code - first)];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return -1; // unreachable with complete tables
    }
};

constexpr Huffman<16> kLengthTable(kLengthCodeBits);
constexpr Huffman<64> kDistanceTable(kDistanceCodeBits);

} // namespace

ExplodeResult Explode(const std::uint8_t* src, std::size_t bytes, std::vector<std::uint8_t>& out,
                      std::size_t maxOut) {
    out.clear();
    if (bytes < 2 || src[0] != 0 || src[1] < 4 || src[1] > 6)
        return ExplodeResult::BadHeader;
    const unsigned dictBits = src[1];
    // Room for the likely output at once (a copy code of a few bits gives up
    // to 518 bytes), never beyond what the caller allows.
    out.reserve(std::min(maxOut, bytes * 64));
    BitReader in(src + 2, bytes - 2);
    for (;;) {
        unsigned flag;
        if (!in.Get(1, flag))
            return ExplodeResult::Truncated;
        if (flag == 0) {
            unsigned literal;
            if (!in.Get(8, literal))
                return ExplodeResult::Truncated;
            if (out.size() >= maxOut)
                return ExplodeResult::OutputTooLarge;
            out.push_back(static_cast<std::uint8_t>(literal));
            continue;
        }
        int sym = kLengthTable.Decode(in);
        unsigned extra;
        // The sign test must come first, since sym indexes the table.
        if (sym < 0 || !in.Get(kLengthExtra[sym], extra))
            return ExplodeResult::Truncated;
        unsigned len = kLengthBase[sym] + extra;
        // The end code has no distance after it, so this check precedes that read.
        if (len == kEndLength)
            return ExplodeResult::Ok;
        // Two-byte copies carry 2 low distance bits whatever the header says: dsym 3 and low 1
        // give 12 + 1 + 1 = 14.
        unsigned lowBits = len == 2 ? 2 : dictBits;
        int dsym = kDistanceTable.Decode(in);
        unsigned low;
        if (dsym < 0 || !in.Get(lowBits, low))
            return ExplodeResult::Truncated;
        std::size_t dist = (std::size_t(dsym) << lowBits) + low + 1;
        if (dist > out.size())
            return ExplodeResult::BadDistance;
        // out never exceeds maxOut, so this subtraction cannot wrap.
        if (maxOut - out.size() < len)
            return ExplodeResult::OutputTooLarge;
        const std::size_t at = out.size();
        // Resizing may move the buffer, so both pointers are taken afterwards.
        out.resize(at + len);
        std::uint8_t* to = out.data() + at;
        const std::uint8_t* from = to - dist;
        for (unsigned k = 0; k < len; ++k) // byte by byte: copies may overlap their own output
            to[k] = from[k];
    }
}

const char* ToString(ExplodeResult result) {
    switch (result) {
    case ExplodeResult::Ok:
        return "ok";
    case ExplodeResult::BadHeader:
        return "not a binary implode stream";
    case ExplodeResult::Truncated:
        return "stream ends before its end code";
    case ExplodeResult::BadDistance:
        return "copy reaches before the first byte";
    case ExplodeResult::OutputTooLarge:
        return "output larger than allowed";
    }
    return "unknown";
}

} // namespace platform::implode
