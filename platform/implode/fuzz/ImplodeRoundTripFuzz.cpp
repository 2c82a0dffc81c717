// Explodes the input as a stream (bounded); whatever it decodes to must implode and explode back
// to itself. The input taken as plain bytes must round-trip the same way.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::uint8_t> decoded;
    if (platform::implode::Explode(data, size, decoded, 1 << 20) ==
        platform::implode::ExplodeResult::Ok)
        RoundTrip(decoded.data(), decoded.size());
    RoundTrip(data, size);
    return 0;
}
