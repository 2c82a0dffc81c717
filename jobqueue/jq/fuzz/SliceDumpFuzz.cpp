// A printer slice dump as the service engineer picks it: any bytes.
#include "jq/SliceDump.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    jq::CSliceDumpReader reader;
    if (!reader.Open(in))
        return 0;
    jq::SliceDumpSlice slice;
    while (reader.Next(slice)) {
        // A slice is whole and of the header's size (rows padded to 32).
        if (slice.pixels.size() != std::size_t(slice.width) * std::size_t(slice.height) ||
            slice.width < reader.RowBytes() || slice.width >= reader.RowBytes() + 32 ||
            slice.height != reader.Rows() / 2)
            __builtin_trap();
        if (jq::SliceBitmapBytes(slice).size() != 1078 + slice.pixels.size())
            __builtin_trap();
    }
    return 0;
}
