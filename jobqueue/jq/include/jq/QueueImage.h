#pragma once
// The queue image that the server hands to clients: the job count, the time
// left until the first job's current slice, then for each job the "myel"
// object followed by its three numbers.
// Thread rule: any thread.
#include "jq/JobQueue.h"
#include "jq/jqExport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::archive {
class ArchiveReader;
class ArchiveWriter;
} // namespace platform::archive

namespace jq {

JQ_API void WriteQueueImage(platform::archive::ArchiveWriter& ar,
                            const std::vector<const myel*>& jobs, int32_t timeTillSlice);
// Reads an image: null with `value` set when it holds no jobs; null and false
// (reason on the reader) when it is damaged.
JQ_API bool ReadQueueImage(platform::archive::ArchiveReader& ar, std::unique_ptr<CJobQueue>& queue,
                           int32_t& value);

} // namespace jq

// The reader that tray programs call with an image in memory (a plain C++
// entry point under the name they use): the queue (caller owns it) or
// null when it holds no jobs or is damaged; `*value` gets the second word.
JQ_API CJobQueue* GetQueueForVX(const std::vector<uint8_t>& image, int32_t* value);
