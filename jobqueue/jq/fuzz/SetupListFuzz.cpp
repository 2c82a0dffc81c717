// The update list ("Setup.lst", a string list archive) as a link client
// receives it from the server before it fetches the files it names: any
// bytes. Every name read is judged, and a plain one placed, without a fault.
#include "jq/LinkRequests.h"
#include "platform/ArchiveWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> names;
    std::string error;
    if (!jq::ParseSetupList(std::vector<uint8_t>(data, data + size), names, error))
        return 0;
    for (const auto& name : names) {
        if (jq::IsPlainFileName(name))
            (void)jq::UpdateSubFolder(name);
    }
    return 0;
}
