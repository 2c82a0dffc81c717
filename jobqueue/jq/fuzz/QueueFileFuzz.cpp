// The queue file and queue image readers on any bytes.
#include "jq/QueueFile.h"
#include "jq/QueueImage.h"
#include "platform/ArchiveReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::string header, error;
    jq::ParseQueueFile(bytes, &header, &error);
    int32_t value = 0;
    std::unique_ptr<CJobQueue> image(GetQueueForVX(bytes, &value));
    return 0;
}
