#pragma once
// The client's outbox: every job handed to the client lives here, as a
// folder of its own (a mkdtemp name) holding its record "job.rec" (a
// "CJobInfo" object, with the submission id in sText2) and its package
// "package.vrnzf", until the server has the job. Both are synced, and the
// folder with them, before the caller hears of the job, so a job survives a
// crash or a restart of the client; an entry cut short before its package
// was complete never reached the caller's answer and is dropped at load.
// Thread rule: one thread at a time (the client's main thread).
#include "jq/JobInfo.h"

#include <functional>
#include <string>
#include <vector>

struct OutboxEntry {
    std::string folder;
    CJobInfo job; // sPkgFilePath: the package in the folder
};

class COutbox {
public:
    explicit COutbox(std::string folder) : m_sFolder(std::move(folder)) {}

    // Puts the package in place at the path it is given; false with a reason.
    using FillPackage = std::function<bool(const std::string& package, std::string& error)>;
    // A new entry for `job` (its submission id and package path are set
    // here); false with `error`, leaving nothing behind.
    bool Add(CJobInfo job, const FillPackage& fill, OutboxEntry& entry, std::string& error);
    // The complete entries, oldest first; incomplete ones are removed.
    std::vector<OutboxEntry> Load();
    void Remove(const OutboxEntry& entry);

    // A new submission id: random, so that no two clients or runs share one.
    static std::string NewSubmissionId();
    // Whether a record carries a submission id of this client's form.
    static bool IsSubmissionId(const std::string& text);
    // A record file's bytes: one "CJobInfo" object carrying a submission
    // id; false for anything else.
    static bool ParseRecord(const std::vector<uint8_t>& bytes, CJobInfo& job);

private:
    std::string m_sFolder;
};

// File helpers of the outbox: the copy and the move are synced before they
// count, and a move across file systems removes the source only after its
// copy is synced.
namespace outbox_files {
bool CopySynced(const std::string& from, const std::string& to, std::string& error);
bool MoveSynced(const std::string& from, const std::string& to, std::string& error);
bool SyncFolder(const std::string& folder);
} // namespace outbox_files
