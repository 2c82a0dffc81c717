// Queue files whose jobs carry report settings, read as the daemon reads them.
#include "ReportInfoCalls.h"

#include "jq/QueueFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterReportInfoCalls(), true);
    (void)registered;
    const std::vector<uint8_t> bytes(data, data + size);
    std::string header, error;
    jq::ParseQueueFile(bytes, &header, &error);
    return 0;
}
