/*
 * Writes and reads a queue image: a job count, one further int32, then each job followed by its
 * three numbers. The numbers come after the element because reading an element alone does not
 * restore them as they were; ReadQueueImage overwrites them from the image.
 */
#include "jq/QueueImage.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

using platform::archive::ArchiveReader;
using platform::archive::ArchiveWriter;

namespace jq {

void WriteQueueImage(ArchiveWriter& ar, const std::vector<const myel*>& jobs,
                     int32_t timeTillSlice) {
    ar.WriteI32(static_cast<int32_t>(jobs.size()));
    // An empty list stores 0 whatever was passed: with 77 the image is eight zero bytes.
    ar.WriteI32(jobs.empty() ? 0 : timeTillSlice);
    for (const myel* job : jobs) {
        job->WriteObject(ar);
        ar.WriteI32(job->iJobNumber);
        ar.WriteI32(job->iStartNumber);
        ar.WriteI32(job->iFirstNumber);
    }
}

bool ReadQueueImage(ArchiveReader& ar, std::unique_ptr<CJobQueue>& queue, int32_t& value) {
    queue.reset();
    int32_t count = 0;
    if (!ar.ReadI32(count) || !ar.ReadI32(value))
        return false;
    if (count < 0)
        return ar.Fail("a negative job count");
    // No jobs is a success that leaves queue null, not an empty list.
    if (count == 0)
        return true;
    // The 12 are the three int32 numbers after each element. The count is checked before a job is
    // made.
    if (!ar.CheckCount(uint32_t(count), 130 + 12, "jobs"))
        return false;
    auto list = std::make_unique<CJobQueue>();
    for (int32_t i = 0; i < count; ++i) {
        auto job = std::make_unique<myel>();
        if (!job->ReadObject(ar) || !ar.ReadI32(job->iJobNumber) ||
            !ar.ReadI32(job->iStartNumber) || !ar.ReadI32(job->iFirstNumber))
            return false;
        list->AddTail(std::move(job));
    }
    // Handed over only when complete; a failure midway leaves queue null.
    queue = std::move(list);
    return true;
}

} // namespace jq

// The caller owns the result. Null stands both for a failed read and for an image without jobs.
CJobQueue* GetQueueForVX(const std::vector<uint8_t>& image, int32_t* value) {
    ArchiveReader ar(image);
    std::unique_ptr<CJobQueue> queue;
    int32_t second = 0;
    const bool ok = jq::ReadQueueImage(ar, queue, second);
    if (value)
        *value = second;
    return ok ? queue.release() : nullptr;
}
