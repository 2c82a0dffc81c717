/*
 * Keeps submitted jobs on disk until they are removed, so that they outlive a crash or restart. An
 * entry is a folder "job.XXXXXX" holding a record (the serialized CJobInfo) and the package it
 * describes. Add builds such a folder and reports success only once its steps are synced; Load
 * reads the folders back, oldest record first, and sets aside or deletes incomplete ones; Remove
 * drops one. The outbox_files helpers offer copies and moves with the same durability. No list is
 * held in memory: the folder itself is the state.
 */
#include "Outbox.h"

#include "jq/Submission.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outbox_impl {

namespace fs = std::filesystem;

constexpr const char* kRecord = "job.rec";
constexpr const char* kPackage = "package.vrnzf";
// A record is a few hundred bytes; anything far larger is no record of ours.
constexpr std::uintmax_t kMaxRecordBytes = 1u << 20;

// True only when every byte was written and fsync succeeded. A failure can leave a partial file
// behind, which Add clears by removing the whole entry folder.
bool WriteAllSynced(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A write may take fewer bytes than asked: with 300 to write and 200 taken, the next round
        // writes 100 from offset 200.
        done += std::size_t(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    if (!ok)
        error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return ok;
}

bool ReadRecord(const std::string& path, CJobInfo& job) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size == 0 || size > kMaxRecordBytes)
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes(size);
    const bool read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return read && COutbox::ParseRecord(bytes, job);
}

} // namespace outbox_impl

namespace outbox_files {

// Syncing a file does not make its name durable; a created, renamed or removed name needs an fsync
// of the folder that holds it. Sets no error text.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool CopySynced(const std::string& from, const std::string& to, std::string& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "cannot read " + from + ": " + std::strerror(errno);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        error = "cannot write " + to + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        ssize_t done = 0;
        // One read may need several writes: of 65536 bytes read, a write of 40000 leaves 25536 to
        // go from offset 40000. An interrupted write is retried with the same offset.
        while (ok && done < n) {
            const ssize_t w = ::write(out, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += ok ? w : 0;
        }
        if (!ok)
            break;
    }
    ok = ok && ::fsync(out) == 0;
    if (!ok)
        error = "cannot copy " + from + " to " + to + ": " + std::strerror(errno);
    ::close(in);
    ::close(out);
    return ok;
}

bool MoveSynced(const std::string& from, const std::string& to, std::string& error) {
    // Within one file system the rename replaces an existing target in a single step, and only the
    // folder's entry is left to sync.
    if (::rename(from.c_str(), to.c_str()) == 0)
        return SyncFolder(std::filesystem::path(to).parent_path().string());
    // Only a move across file systems goes on to the copy; after another failure the source is
    // still in place.
    if (errno != EXDEV) {
        error = "cannot move " + from + ": " + std::strerror(errno);
        return false;
    }
    // Another file system: the source goes only once its copy is safe.
    if (!CopySynced(from, to, error) ||
        !SyncFolder(std::filesystem::path(to).parent_path().string()))
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace outbox_files

// The prefix followed by 32 lowercase hex digits, two for each of 16 random bytes: 0x0a becomes
// "0a".
std::string COutbox::NewSubmissionId() {
    uint8_t bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    std::string id = jq::kSubmissionPrefix;
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    return id;
}

bool COutbox::IsSubmissionId(const std::string& text) {
    return jq::IsSubmissionId(text);
}

// The submission id travels in sText2, and a record without a valid one is refused even if it
// parses. Use `job` only when this returns true.
bool COutbox::ParseRecord(const std::vector<uint8_t>& bytes, CJobInfo& job) {
    if (bytes.size() > outbox_impl::kMaxRecordBytes)
        return false;
    platform::archive::ArchiveReader ar{std::span<const uint8_t>(bytes)};
    return job.ReadObject(ar) && IsSubmissionId(job.sText2);
}

// The job is taken by value, so the id and package path are stamped on a copy; `entry` is filled
// only on success. `fill` must put the package at the path it gets and sync its contents, since
// only the folders are synced here.
bool COutbox::Add(CJobInfo job, const FillPackage& fill, OutboxEntry& entry, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(m_sFolder, ec);
    // mkdtemp replaces the X's in place, so `name` then holds the path of a new, unique folder.
    std::string name = m_sFolder + "/job.XXXXXX";
    if (!::mkdtemp(name.data())) {
        error = "cannot make a folder in " + m_sFolder + ": " + std::strerror(errno);
        return false;
    }
    job.sText2 = NewSubmissionId();
    // Set before serializing: Load compares this stored path with the folder it finds the record
    // in.
    job.sPkgFilePath = name + "/" + outbox_impl::kPackage;
    platform::archive::ArchiveWriter ar;
    job.WriteObject(ar);
    // The record first: an entry whose package is not there yet is one the
    // caller never heard of, and is dropped at load.
    bool ok = outbox_impl::WriteAllSynced(name + "/" + outbox_impl::kRecord, ar.Bytes(), error) &&
              fill(job.sPkgFilePath, error);
    // The inner folder first, for the names of record and package, then the outbox, for the name
    // of the entry.
    ok = ok && outbox_files::SyncFolder(name) && outbox_files::SyncFolder(m_sFolder);
    if (!ok) {
        // A failed folder sync leaves no text, so one is supplied here.
        if (error.empty())
            error = "cannot store the job in " + name;
        std::filesystem::remove_all(name, ec);
        return false;
    }
    entry.folder = name;
    entry.job = job;
    return true;
}

std::vector<OutboxEntry> COutbox::Load() {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::file_time_type, OutboxEntry>> found;
    std::error_code ec;
    // A missing or unreadable outbox gives an empty range, hence an empty result.
    for (const auto& item : fs::directory_iterator(m_sFolder, ec)) {
        // Only names that begin with "job." count, so a folder already renamed to "damaged.job.…"
        // is not looked at again.
        if (!item.is_directory(ec) || item.path().filename().string().rfind("job.", 0) != 0)
            continue;
        const std::string folder = item.path().string();
        const std::string record = folder + "/" + outbox_impl::kRecord;
        OutboxEntry entry;
        entry.folder = folder;
        // The stored path must match exactly, so the outbox has to be opened under the same path
        // spelling as when the job was added. file_size returns a huge value on failure, which
        // passes "> 0"; the test of ec is what catches a missing package.
        const bool complete = outbox_impl::ReadRecord(record, entry.job) &&
                              entry.job.sPkgFilePath == folder + "/" + outbox_impl::kPackage &&
                              fs::file_size(entry.job.sPkgFilePath, ec) > 0 && !ec;
        if (!complete) {
            // A record that cannot be read is kept aside, never thrown away
            // unseen; a folder without its package held nothing of anyone's.
            if (fs::exists(record, ec) && fs::exists(folder + "/" + outbox_impl::kPackage, ec))
                fs::rename(folder, m_sFolder + "/damaged." + item.path().filename().string(), ec);
            else
                fs::remove_all(folder, ec);
            continue;
        }
        found.emplace_back(fs::last_write_time(record, ec), std::move(entry));
    }
    // Equal times fall back to the folder name, which keeps the order the same from one load to
    // the next.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.folder < b.second.folder;
    });
    std::vector<OutboxEntry> entries;
    for (auto& f : found)
        entries.push_back(std::move(f.second));
    return entries;
}

void COutbox::Remove(const OutboxEntry& entry) {
    std::error_code ec;
    std::filesystem::remove_all(entry.folder, ec);
    // Without this sync a power loss could bring the removed entry back at the next Load.
    outbox_files::SyncFolder(m_sFolder);
}
