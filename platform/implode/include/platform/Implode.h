#pragma once
// The implode compression format of the data compression library that the printer expects in
// slice packets: binary literals (compression type 0) and a 1024-byte dictionary. Our own
// encoder and a bounded decoder of the public format.
//
// Stream: byte 0 literal mode (0 binary), byte 1 log2(dictionary) - 6 (4 for 1024), then a
// bit stream read from the least significant bit of each byte. A 0 bit is a literal (8 bits),
// a 1 bit a copy: a Huffman-coded length (2..518) and distance (1..1024; 1..256 for length 2).
// The length 519 ends the stream, which is then padded to a whole byte.
//
// Thread rule: every function is safe on any thread; a CImploder is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::implode {

constexpr unsigned kDictionaryBytes = 1024;

// Largest stream Implode can write for `bytes` input bytes: every byte a 9-bit literal, the
// two header bytes and the end code. Incompressible input grows by about an eighth.
constexpr std::size_t ImplodeBound(std::size_t bytes) {
    return (bytes * 9 + 7) / 8 + 2 + 3;
}

// Reusable encoder state (about 50 KB), so that compressing many planes allocates once.
class CImploder {
public:
    CImploder();
    ~CImploder();
    CImploder(const CImploder&) = delete;
    CImploder& operator=(const CImploder&) = delete;

    // Compresses `bytes` bytes of `src` into `dst`. Returns the stream length, or 0 when it does
    // not fit in `capacity` (never writes past it). A capacity of ImplodeBound(bytes) always fits.
    std::size_t Implode(const std::uint8_t* src, std::size_t bytes, std::uint8_t* dst,
                        std::size_t capacity);

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

// The stream Implode writes for `count` bytes that all equal `byte`, made without the bytes:
// a clear plane codes the same whatever its layer, and reading megabytes of zeros to find so
// would cost as much as packing a plane with pixels. Same result and capacity rule as Implode.
std::size_t ImplodeRun(std::uint8_t byte, std::size_t count, std::uint8_t* dst,
                       std::size_t capacity);

// One-shot form with a thread-local encoder.
std::vector<std::uint8_t> Implode(const std::uint8_t* src, std::size_t bytes);

enum class ExplodeResult {
    Ok,
    BadHeader,     // first byte not 0 or 1, or dictionary byte not 4, 5 or 6
    Truncated,     // the stream ended before its end code
    BadDistance,   // a copy reaches before the first byte
    OutputTooLarge // the output would pass the caller's limit
};

// Decodes a whole stream into `out` (replaced), writing at most `maxOut` bytes, so that a hostile
// stream costs no more memory than the caller allows. Accepts binary literals (the only mode the
// printer link writes) with any of the three dictionary sizes; a text-mode stream is BadHeader.
ExplodeResult Explode(const std::uint8_t* src, std::size_t bytes, std::vector<std::uint8_t>& out,
                      std::size_t maxOut);

const char* ToString(ExplodeResult result);

} // namespace platform::implode
