/*
 * Turns a list of jobs into the bytes of a queue file and back, and moves those bytes to and from
 * disk. A save serialises the jobs, writes them to a temporary file and renames that over the
 * target, so a reader finds either the old file or the new one. A load tries the file first, moves
 * it aside if it does not parse, and then falls back to the ".bak" beside it. The reason for a
 * failed save is kept per thread, while a load carries its reason in the result.
 */
#include "jq/QueueFile.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::archive::ArchiveReader;
using platform::archive::ArchiveWriter;
using platform::archive::ObjectTag;

namespace jq {

namespace {

// Reads errno, so it has to run straight after the failed call, before a close or unlink can
// change the value.
std::string Errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// "q.cfg" gives ".", "/q.cfg" gives "/" and "/a/q.cfg" gives "/a".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename changes the folder, not the file, so the folder needs its own fsync before the new name
// is sure to survive a power loss.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// write may take only part of the bytes, or be interrupted by a signal before it takes any; the
// loop carries on from what was really written.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// lstat does not follow links, so a symbolic link with no target still counts as a name that is
// taken.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Reads a whole regular file; false when it is missing (errno ENOENT) or
// unreadable.
bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Errno("cannot open", path);
        return false;
    }
    struct stat st;
    // The check is made on the open descriptor, so it concerns the very file that is read below
    // and not one that took its name meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file: " + path;
        ::close(fd);
        return false;
    }
    bytes.clear();
    // The size is only a hint for the allocation; the loop reads until read returns 0, so a file
    // that grows or shrinks meanwhile is still read to its end.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = Errno("cannot read", path);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

// Moves a damaged file aside under a name not yet taken; never deletes it.
std::string SetAside(const std::string& path) {
    // Names are tried in the order ".damaged", ".damaged.1", ".damaged.2". An empty result means
    // the rename failed and the file is still where it was.
    std::string aside = path + ".damaged";
    for (int i = 1; Exists(aside) && i < 1000; ++i)
        aside = path + ".damaged." + std::to_string(i);
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return "";
    SyncFolder(FolderOf(path));
    return aside;
}

} // namespace

// Layout: the header text, the CJobQueue object tag, the job count as an int32, then the jobs in
// list order. ParseQueueFile reads the same order.
std::vector<uint8_t> QueueFileBytes(const std::vector<const myel*>& jobs,
                                    const std::string& header) {
    ArchiveWriter ar;
    ar.WriteString(header);
    // The list object has no storage of its own here: any unique address
    // numbers it, and the jobs follow as its elements.
    static const char listIdentity = 0;
    if (ar.BeginObject(CJobQueue::RuntimeClass(), &listIdentity)) {
        ar.WriteI32(static_cast<int32_t>(jobs.size()));
        for (const myel* job : jobs)
            job->WriteObject(ar);
    }
    return ar.TakeBytes();
}

// Both out pointers may be null. The header is handed over only on success, so a failed parse
// leaves the caller's text as it was.
std::unique_ptr<CJobQueue> ParseQueueFile(const std::vector<uint8_t>& bytes, std::string* header,
                                          std::string* error) {
    ArchiveReader ar(bytes);
    std::string text;
    auto queue = std::make_unique<CJobQueue>();
    if (!ar.ReadString(text) || !queue->ReadObject(ar)) {
        if (error)
            *error = ar.Error();
        return nullptr;
    }
    if (header)
        *header = text;
    return queue;
}

// Up to the final rename a failure leaves the file at path untouched and removes the temporary
// one.
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error,
                     bool keepBackup) {
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // mkostemp replaces the six X's in place, so temp then holds the real name.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = Errno("cannot create a temporary file beside", path);
        return false;
    }
    ::fchmod(fd, 0644);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on a file whose contents were never written.
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        if (error)
            *error = Errno("cannot write", temp);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    ::close(fd);
    if (keepBackup && Exists(path)) {
        // A hard link keeps the current file under its own name until the
        // rename below replaces it: no instant without a whole FILE.
        const std::string backup = path + ".bak";
        // link fails on a name that exists, so a leftover ".new" is removed first. The link is
        // then renamed over the old backup, which stays whole until that moment. A backup that
        // cannot be made does not stop the save.
        const std::string backupTemp = backup + ".new";
        ::unlink(backupTemp.c_str());
        if (::link(path.c_str(), backupTemp.c_str()) == 0)
            ::rename(backupTemp.c_str(), backup.c_str());
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        if (error)
            *error = Errno("cannot replace", path);
        ::unlink(temp.c_str());
        return false;
    }
    // The result is not looked at: the new file is already in place under its name.
    SyncFolder(FolderOf(path));
    return true;
}

} // namespace jq

namespace {
// One text per thread, so saves on different threads do not overwrite each other's reason.
thread_local std::string t_sQueueError;
} // namespace

// The reference is to the calling thread's own text, which the next SaveQueue on that thread
// clears.
const std::string& LastQueueError() {
    return t_sQueueError;
}

// Returns 1 on success and 0 on failure, with the reason in LastQueueError. A null header is
// stored as an empty text.
int SaveQueue(const char* path, const std::vector<const myel*>& jobs, const char* header) {
    t_sQueueError.clear();
    if (!path || !*path) {
        t_sQueueError = "no file name";
        return 0;
    }
    return jq::WriteFileAtomic(path, jq::QueueFileBytes(jobs, header ? header : ""), &t_sQueueError)
               ? 1
               : 0;
}

// A null queue is saved as a file with no jobs. The pointers are borrowed from the queue, which
// must not change during the call.
int SaveQueue(const char* path, const CJobQueue* queue, const char* header) {
    std::vector<const myel*> jobs;
    if (queue)
        for (const auto& job : queue->Items())
            jobs.push_back(job.get());
    return SaveQueue(path, jobs, header);
}

// A queue in the result means success, even with an error text set: that text then tells why the
// backup was used. The missing flag is set only when neither the file nor its backup exists, which
// lets a caller tell a first start from a loss.
jq::LoadResult LoadQueue(const char* path) {
    jq::LoadResult result;
    const std::string file = path ? path : "";
    const std::string backup = file + ".bak";
    std::vector<uint8_t> bytes;
    std::string error;
    std::string reason;
    if (jq::Exists(file)) {
        if (jq::ReadAll(file, bytes, error)) {
            result.queue = jq::ParseQueueFile(bytes, &result.header, &error);
            if (result.queue)
                return result;
            // Moved away before anything is saved again: a save that keeps a backup would
            // otherwise link the damaged file over the good ".bak".
            const std::string aside = jq::SetAside(file);
            reason = file + " is damaged (" + error + ")" +
                     (aside.empty() ? std::string(", left in place") : ", kept as " + aside);
        } else {
            // Unreadable but present (permissions, a folder): left alone.
            reason = error;
        }
    }
    if (!jq::Exists(backup)) {
        result.missing = reason.empty();
        result.error = reason;
        return result;
    }
    // ReadAll clears bytes first, so nothing of the damaged file gets into the parse of the
    // backup.
    if (!jq::ReadAll(backup, bytes, error) ||
        !(result.queue = jq::ParseQueueFile(bytes, &result.header, &error))) {
        result.error = (reason.empty() ? "" : reason + "; ") + "the backup " + backup +
                       " cannot be read either (" + error + ")";
        return result;
    }
    result.fromBackup = true;
    result.error = reason.empty() ? file + " is missing; its backup was read" : reason;
    return result;
}
