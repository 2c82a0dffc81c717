// Any bytes as a dental case's description: read or refused, and a read
// description never names a payload that could leave the output folder.
#include "DentalDescription.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DentalCaseDescription description;
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!amflink::ReadDentalDescription(bytes, uint64_t(size), description, error))
        return 0;
    for (const DentalPayload& payload : description.payloads) {
        for (const std::string* name : {&payload.fileName, &payload.fileType})
            if (name->empty() ||
                name->find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
                name->find("..") != std::string::npos)
                __builtin_trap();
        if (payload.size > size)
            __builtin_trap();
    }
    return 0;
}
