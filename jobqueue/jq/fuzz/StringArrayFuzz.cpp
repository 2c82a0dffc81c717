// A material name list as an automation client hands it in: any bytes.
#include "jq/StationRecords.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> names;
    std::string error;
    if (jq::ParseStringArray({data, size}, names, 256, error)) {
        // What was read is written back to the same bytes' meaning.
        std::vector<std::string> again;
        const std::string bytes = jq::StringArrayBytes(names);
        if (!jq::ParseStringArray({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                                  again, 256, error) ||
            again != names)
            __builtin_trap();
    }
    return 0;
}
