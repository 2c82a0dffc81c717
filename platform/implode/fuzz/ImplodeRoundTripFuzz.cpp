// Explodes the input as a stream (bounded); whatever it decodes to must implode and explode back
// to itself. The input taken as plain bytes must round-trip the same way, and a run of one byte
// value coded from its length alone must give the stream of its bytes.
#include "platform/Implode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void RoundTrip(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> stream = platform::implode::Implode(data, size);
    std::vector<std::uint8_t> back;
    if (stream.empty() ||
        platform::implode::Explode(stream.data(), stream.size(), back, size) !=
            platform::implode::ExplodeResult::Ok ||
        back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0))
        std::abort();
}

// A run of one byte value, as long as the input's first bytes say, codes as the bytes would.
void RunCodesAsItsBytes(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return;
    const std::size_t count = (std::size_t(data[1]) << 8 | data[2]) * (1 + data[0] % 8);
    const std::vector<std::uint8_t> bytes(count, data[0]);
    const std::vector<std::uint8_t> expect = platform::implode::Implode(bytes.data(), count);
    std::vector<std::uint8_t> got(platform::implode::ImplodeBound(count));
    got.resize(platform::implode::ImplodeRun(data[0], count, got.data(), got.size()));
    if (got != expect)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::uint8_t> decoded;
    if (platform::implode::Explode(data, size, decoded, 1 << 20) ==
        platform::implode::ExplodeResult::Ok)
        RoundTrip(decoded.data(), decoded.size());
    RoundTrip(data, size);
    RunCodesAsItsBytes(data, size);
    return 0;
}
