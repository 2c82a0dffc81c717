#pragma once
// The queue and history files ("state.cfg", "history.cfg"): a header text,
// then the job list as a "CJobQueue" object.
//
// A file is never rewritten in place: the new bytes go to a temporary file in
// the same folder, which is flushed and synced, the current file becomes the
// backup (FILE + ".bak"), the temporary file is renamed over FILE and the
// folder is synced. A crash at any instant leaves FILE or its backup whole.
// A damaged file is never deleted: LoadQueue then reads the backup and keeps
// the damaged file aside (FILE + ".damaged").
// Thread rule: any thread; one writer per file at a time.
#include "jq/JobQueue.h"
#include "jq/jqExport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jq {

// The bytes of a queue file.
JQ_API std::vector<uint8_t> QueueFileBytes(const std::vector<const myel*>& jobs,
                                           const std::string& header);
// Reads a queue file's bytes; null with `error` set when they are damaged.
JQ_API std::unique_ptr<CJobQueue> ParseQueueFile(const std::vector<uint8_t>& bytes,
                                                 std::string* header, std::string* error);

// Replaces `path` with `bytes` as described above; false with `error`.
JQ_API bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes,
                            std::string* error, bool keepBackup = true);

struct LoadResult {
    std::unique_ptr<CJobQueue> queue; // null: no usable file
    std::string header;               // the header text of the file read
    bool missing = false;             // neither the file nor a backup exists
    bool fromBackup = false;          // the file was damaged; the backup was read
    std::string error;                // why the file (and the backup) could not be read
};

} // namespace jq

// 1 on success, 0 on failure (the reason is logged by the caller through
// LastQueueError on this thread).
JQ_API int SaveQueue(const char* path, const CJobQueue* queue, const char* header);
JQ_API int SaveQueue(const char* path, const std::vector<const myel*>& jobs, const char* header);
// Loads the file, falling back on its backup when it is damaged.
JQ_API jq::LoadResult LoadQueue(const char* path);
// The reason the last SaveQueue of this thread failed.
JQ_API const std::string& LastQueueError();
