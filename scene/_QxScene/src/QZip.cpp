/*
 * Packs single files into zip archives and reads or unpacks archives through minizip. Each
 * operation calls Begin, which clears the stop flag and the last error, and leaves through Finish,
 * which records the result code and message and turns them into 1 for success or 0 for failure.
 * Packing and unpacking report through OnStatus, which feeds the progress hooks and asks whether
 * to stop; the reading operations report no progress. Archive contents are listed and checked
 * before data is taken out, and bUnZip also extracts into a staging folder before it touches the
 * target's own files.
 */
#include "_QxScene/QZip.h"

#include "PathFunctions.h"
#include "TempPaths.h"
#include "ZipArchive.h"

#include "platform/Format.h"
#include "platform/Scan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fnmatch.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// "Made by" a Unix system, so other tools honour the file modes kept in the
// external attributes; version 2.0 (deflate).
constexpr uLong kVersionMadeBy = (3u << 8) | 20u;

std::string AbsolutePath(const char* path) {
    return GetFullPath(ToSlashes(path ? path : ""));
}

// "*.*" is taken as everything, as fnmatch alone would demand a dot and pass over "README". Other
// masks ignore case, and since "*" also matches "/", "*.vtf" finds "a/b.vtf".
bool MatchesMask(const std::string& name, const char* mask) {
    if (!mask || !*mask || std::strcmp(mask, "*.*") == 0 || std::strcmp(mask, "*") == 0)
        return true;
    return fnmatch(mask, name.c_str(), FNM_CASEFOLD) == 0;
}

// Makes every missing folder of `relative` below `root`; a part that exists
// must be a real folder (never a link), so nothing is written through it.
bool MakeFoldersBelow(const std::string& root, const std::string& relative, std::string& error) {
    // For "a/b" the path grows to root/a and then root/a/b, each checked or made in turn. An empty
    // `relative` makes nothing and succeeds.
    std::string path = root;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        path += '/';
        path.append(relative, start, slash - start);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = "\"" + path + "\" is in the way of a folder of the archive";
                return false;
            }
        } else if (mkdir(path.c_str(), 0777) != 0) {
            error = "cannot make folder \"" + path + "\": " + std::strerror(errno);
            return false;
        }
        start = slash + 1;
    }
    return true;
}

std::string FolderPart(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// Closes an archive still held when its owner goes out of scope, without a comment. bZip takes the
// handle back with release() to close it itself, so it is not closed twice.
struct ZipCloser {
    void operator()(void* zf) const {
        if (zf)
            zipClose(zf, nullptr);
    }
};

} // namespace

QZip::QZip() = default;
QZip::QZip(const QZip& other) = default;
QZip& QZip::operator=(const QZip& other) = default;
QZip::~QZip() = default;

void QZip::OnBegin() {}
void QZip::OnDone() {}
int QZip::OnAskStop() {
    return m_bStop;
}
void QZip::OnProgress(long, long, long) {}
void QZip::OnFile(const char*, long) {}

// Sorts the status texts by their form: "Item 2 of 5" becomes OnProgress(2, 5, value), and other
// text is a file name whose place depends on the mode. While reading, such text is dropped.
void QZip::OnItem(const char* text, long value) {
    long item = 0, total = 0;
    if (platform::scan::Scan(text, "Item %ld of %ld", &item, &total) == 2) {
        OnProgress(item, total, value);
        return;
    }
    if (m_nMode == kZipping) {
        OnFile(text, value);
    } else if (m_nMode == kUnzipping) {
        // The first colon ends the "Extracting" label, so a name with a colon of its own stays
        // whole. Testing colon[1] keeps the jump over colon and blank within the string.
        const char* colon = std::strchr(text, ':');
        if (colon && colon[1])
            OnFile(colon + 2, value);
    }
}

int QZip::OnStatus(const char* text, long value) {
    OnItem(text, value);
    return OnAskStop();
}

// A stop asked for before an operation starts is forgotten here; only one set while it runs
// counts.
int QZip::Begin(Mode mode) {
    m_nMode = mode;
    m_bStop = 0;
    m_sError.clear();
    OnBegin();
    return 0;
}

// The result and error are stored before OnDone runs, so the hook can already read them.
int QZip::Finish(int result, std::string error) {
    m_nResult = result;
    m_sError = std::move(error);
    OnDone();
    return m_nResult == 0 ? 1 : 0;
}

// Adds one regular file under its bare name; the folder it came from is not kept in the archive.
// With `append` 0 an old archive is removed first, otherwise the entry joins it, or a new archive
// is made if there is none.
int QZip::bZip(const char* archive, const char* folder, const char* file, int, int, int append) {
    Begin(kZipping);
    const std::string zipPath = AbsolutePath(archive);
    const std::string item = GetFullPath(folder && *folder ? JoinPath(folder, file ? file : "")
                                                           : ToSlashes(file ? file : ""));
    struct stat st;
    // Tested before the old archive is removed, so a missing input file does not cost the caller
    // that archive.
    if (item.empty() || stat(item.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Finish(kFileError, "cannot read \"" + item + "\"");
    const std::string entryName = GetFileNameExt(item);
    if (entryName.size() > kMaxEntryName)
        return Finish(kRefused, "the name of \"" + item + "\" is longer than 259 characters");
    if (!append)
        unlink(zipPath.c_str());

    const bool exists = FileExists(zipPath);
    // An archive being added to must be readable and must not hold the name yet, so that a later
    // look-up by name has one answer.
    if (exists) {
        UnzipHandle existing = OpenArchive(zipPath);
        std::vector<ZipEntry> entries;
        std::string error;
        if (!existing || !ListEntries(existing.get(), entries, error))
            return Finish(kFileError, "\"" + zipPath + "\" is not a readable zip archive");
        for (const ZipEntry& e : entries)
            if (SameEntryName(e.name, entryName))
                return Finish(kRefused, "the archive already holds \"" + entryName + "\"");
    }
    if (OnStatus("Item 1 of 1", 0) || OnStatus(item.c_str(), long(st.st_size)))
        return Finish(kStopped, "stopped");

    // Opened before the archive, so that an unreadable file does not leave a new, empty archive
    // behind.
    std::FILE* in = std::fopen(item.c_str(), "rb");
    if (!in)
        return Finish(kFileError, "cannot read \"" + item + "\"");
    std::unique_ptr<void, ZipCloser> zf(
        zipOpen64(zipPath.c_str(), exists ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE));
    if (!zf) {
        std::fclose(in);
        return Finish(ZIP_ERRNO, "cannot write \"" + zipPath + "\"");
    }
    zip_fileinfo info{};
    struct tm t;
    localtime_r(&st.st_mtime, &t);
    info.tmz_date.tm_sec = uInt(t.tm_sec);
    info.tmz_date.tm_min = uInt(t.tm_min);
    info.tmz_date.tm_hour = uInt(t.tm_hour);
    info.tmz_date.tm_mday = uInt(t.tm_mday);
    info.tmz_date.tm_mon = uInt(t.tm_mon);
    // struct tm counts years from 1900, so 124 becomes 2024. The month is passed on as it is,
    // since both sides count it from 0.
    info.tmz_date.tm_year = uInt(t.tm_year + 1900);
    // Unix modes belong in the upper 16 bits: a regular file with mode 0644 is 0x81A4 and gives
    // 0x81A40000.
    info.external_fa = uLong(st.st_mode & 0xFFFF) << 16;
    // The entry's header is written ahead of its data, so whether it needs 64-bit sizes has to be
    // settled now from the file's size. A file of 5 GiB gives 1, one of 1 GiB gives 0.
    const int zip64 = uint64_t(st.st_size) >= 0xFFFFFFFFull ? 1 : 0;
    // The negative window size asks for a raw deflate stream without zlib's header, which is what
    // a zip entry holds.
    int rc =
        zipOpenNewFileInZip4_64(zf.get(), entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy, 0, zip64);
    char buffer[65536];
    while (rc == ZIP_OK) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) {
            if (std::ferror(in))
                rc = ZIP_ERRNO;
            break;
        }
        rc = zipWriteInFileInZip(zf.get(), buffer, unsigned(n));
        if (rc == ZIP_OK && OnAskStop())
            rc = kStopped;
    }
    std::fclose(in);
    // Entry and archive are closed whatever happened above, but a close code replaces `rc` only if
    // nothing failed earlier, so the first failure is the one reported.
    const int closedEntry = zipCloseFileInZip(zf.get());
    if (rc == ZIP_OK)
        rc = closedEntry;
    const std::string comment = m_sComment.empty() ? kDefaultComment : m_sComment;
    // Closing writes the archive's directory and its comment, so a failure here means the archive
    // is not usable and counts as a failure of the whole call.
    const int closed = zipClose(zf.release(), comment.c_str());
    if (rc == ZIP_OK)
        rc = closed;
    return Finish(rc, rc == ZIP_OK ? std::string()
                                   : "cannot add \"" + item + "\" to \"" + zipPath + "\"");
}

// Works in three passes: check all chosen entries, extract them into a staging folder, then rename
// them into the target. A refused, damaged or stopped archive therefore leaves the files already
// in the target unchanged.
int QZip::bUnZip(const char* archive, const char* folder, const char* mask, int) {
    Begin(kUnzipping);
    const std::string zipPath = AbsolutePath(archive);
    const std::string target = AbsolutePath(folder);
    UnzipHandle zip = OpenArchive(zipPath);
    if (!zip)
        return Finish(UNZ_BADZIPFILE, "\"" + zipPath + "\" is not a readable zip archive");
    if (!IsFolder(target.c_str()) || target.empty())
        return Finish(kFileError, "no folder \"" + target + "\" to unpack into");

    // Check every entry that would be written before anything is written.
    std::vector<ZipEntry> all, chosen;
    std::string error;
    if (!ListEntries(zip.get(), all, error))
        return Finish(kRefused, error);
    const uint64_t archiveBytes = ArchiveBytes(zipPath);
    uint64_t total = 0;
    std::unordered_set<std::string> names; // folded: one look-up an entry, however many
    for (const ZipEntry& e : all) {
        if (!MatchesMask(e.name, mask))
            continue;
        if (!IsSafeEntryName(e.name, error) || !IsPlausibleEntry(e, archiveBytes, error))
            return Finish(kRefused, error);
        // A folder's name loses its closing slash before the comparison, so a folder "a/" and a
        // file "a" count as the same name and are refused.
        const std::string bare = e.isFolder ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!names.insert(FoldedEntryName(bare)).second)
            return Finish(kRefused, "two entries are named \"" + bare + "\"");
        // The sum stops at the largest value instead of wrapping round, since a wrapped total
        // would look small and pass the disk space test.
        total = e.size > UINT64_MAX - total ? UINT64_MAX : total + e.size;
        chosen.push_back(e);
    }
    if (chosen.empty())
        return Finish(kNothingMatched, "no entry matches");
    struct statvfs fs;
    // Free space is the blocks open to ordinary users times the fragment size. If statvfs fails,
    // the test is passed over and a full disk shows up as a failed write.
    if (statvfs(target.c_str(), &fs) == 0 && total > uint64_t(fs.f_bavail) * fs.f_frsize)
        return Finish(kRefused, "the archive declares more data than the disk has room for");

    // Extract everything into a private folder first.
    ScratchFolder staging(target);
    if (!staging.IsMade())
        return Finish(kFileError, "cannot make a folder in \"" + target + "\"");
    long index = 0;
    for (const ZipEntry& e : chosen) {
        const std::string item =
            platform::format::Format("Item %ld of %ld", ++index, long(chosen.size()));
        if (OnStatus(item.c_str(), 0) || OnStatus(("Extracting: " + e.name).c_str(), long(e.size)))
            return Finish(kStopped, "stopped");
        // A folder entry makes its own whole path, while a file makes only the folders above it:
        // "a/b/" and "a/b/c.txt" both need "a/b".
        const std::string folderPart =
            e.isFolder ? e.name.substr(0, e.name.size() - 1) : FolderPart(e.name);
        if (!MakeFoldersBelow(staging.Path(), folderPart, error))
            return Finish(kRefused, error);
        if (e.isFolder)
            continue;
        const std::string path = staging.Path() + "/" + e.name;
        // The "x" makes fopen fail if the file already exists, so one entry cannot overwrite
        // another in the staging folder.
        std::FILE* out = std::fopen(path.c_str(), "wbx");
        if (!out)
            return Finish(kFileError, "cannot write \"" + path + "\"");
        bool written = ReadEntryData(zip.get(), e, [&](const char* data, std::size_t size) {
            return std::fwrite(data, 1, size, out) == size && !OnAskStop();
        });
        // fclose stands first so that it runs even after a failed read; it also flushes buffered
        // data, so its own failure means the file is not whole.
        written = (std::fclose(out) == 0) && written;
        if (!written)
            return Finish(OnAskStop() ? kStopped : kRefused,
                          "entry \"" + e.name + "\" is damaged or not of its declared size");
    }

    // Every entry arrived whole: move them into place.
    for (const ZipEntry& e : chosen) {
        const std::string folderPart =
            e.isFolder ? e.name.substr(0, e.name.size() - 1) : FolderPart(e.name);
        if (!MakeFoldersBelow(target, folderPart, error))
            return Finish(kFileError, error);
        if (e.isFolder)
            continue;
        // rename replaces a file of the same name already in the target.
        if (std::rename((staging.Path() + "/" + e.name).c_str(), (target + "/" + e.name).c_str()) !=
            0)
            return Finish(kFileError, "cannot place \"" + e.name + "\": " + std::strerror(errno));
    }
    return Finish(0);
}

// Copies one entry into the caller's buffer. The name is used only when `index` is 0; with index 0
// and no name the first entry is taken, and with a higher index the name is ignored.
int QZip::bUnZipToMem(const char* archive, int index, void* buffer, unsigned long size,
                      const char* name) {
    Begin(kReading);
    const std::string zipPath = AbsolutePath(archive);
    UnzipHandle zip = OpenArchive(zipPath);
    if (!zip)
        return Finish(UNZ_BADZIPFILE, "\"" + zipPath + "\" is not a readable zip archive");
    std::vector<ZipEntry> entries;
    std::string error;
    if (!ListEntries(zip.get(), entries, error))
        return Finish(kRefused, error);
    const ZipEntry* entry = nullptr;
    if (index == 0 && name) {
        for (const ZipEntry& e : entries)
            if (SameEntryName(e.name, name)) {
                entry = &e;
                break;
            }
    } else if (index >= 0 && std::size_t(index) < entries.size()) {
        entry = &entries[std::size_t(index)];
    }
    if (!entry)
        return Finish(UNZ_END_OF_LIST_OF_FILE, "no such entry");
    if (!IsPlausibleEntry(*entry, ArchiveBytes(zipPath), error))
        return Finish(kRefused, error);
    // The copy below has no bounds test of its own, so it counts on this one and on receiving no
    // more than the entry's declared size.
    if (entry->size > size)
        return Finish(kRefused, "entry \"" + entry->name + "\" does not fit the buffer");
    char* out = static_cast<char*>(buffer);
    const bool read = ReadEntryData(zip.get(), *entry, [&](const char* data, std::size_t n) {
        std::memcpy(out, data, n);
        out += n;
        return true;
    });
    if (!read)
        return Finish(kRefused,
                      "entry \"" + entry->name + "\" is damaged or not of its declared size");
    return Finish(0);
}

namespace {

// Opens the archive at `zipPath` and lists its entries: 0, or the code of
// the failure with its reason.
int QZipOpenAndList(const std::string& zipPath, UnzipHandle& zip, std::vector<ZipEntry>& entries,
                    std::string& error) {
    zip = OpenArchive(zipPath);
    if (!zip) {
        error = "\"" + zipPath + "\" is not a readable zip archive";
        return UNZ_BADZIPFILE;
    }
    return ListEntries(zip.get(), entries, error) ? 0 : QZip::kRefused;
}

} // namespace

// Folder entries are left out, so a position in `names` is not always an index for bUnZipToMem: an
// archive of "a/" and "a/x" gives "a/x" at position 0, while its index is 1. On failure `names` is
// empty.
int QZip::GetEntryNames(const char* archive, std::vector<std::string>& names) {
    Begin(kReading);
    names.clear();
    UnzipHandle zip;
    std::vector<ZipEntry> entries;
    std::string error;
    if (const int code = QZipOpenAndList(AbsolutePath(archive), zip, entries, error))
        return Finish(code, error);
    for (const ZipEntry& e : entries)
        if (!e.isFolder)
            names.push_back(e.name);
    return Finish(0);
}

// Takes the first file entry of that name; a null name matches nothing. `out` is emptied at the
// start and again after a failed read, so the caller never gets part of an entry.
int QZip::bUnZipToBytes(const char* archive, const char* name, std::vector<unsigned char>& out,
                        uint64_t limit) {
    Begin(kReading);
    out.clear();
    const std::string zipPath = AbsolutePath(archive);
    UnzipHandle zip;
    std::vector<ZipEntry> entries;
    std::string error;
    if (const int code = QZipOpenAndList(zipPath, zip, entries, error))
        return Finish(code, error);
    const ZipEntry* entry = nullptr;
    for (const ZipEntry& e : entries)
        if (name && !e.isFolder && SameEntryName(e.name, name)) {
            entry = &e;
            break;
        }
    if (!entry)
        return Finish(kNothingMatched,
                      "the archive holds no entry " + QuoteForError(name ? name : ""));
    if (!IsPlausibleEntry(*entry, ArchiveBytes(zipPath), error))
        return Finish(kRefused, error);
    if (entry->size > limit)
        return Finish(kRefused, "entry \"" + entry->name + "\" is larger than " +
                                    std::to_string(limit) + " bytes");
    // The declared size is trusted with memory only after the plausibility and limit tests above.
    out.reserve(std::size_t(entry->size));
    const bool read = ReadEntryData(zip.get(), *entry, [&](const char* data, std::size_t n) {
        out.insert(out.end(), data, data + n);
        return true;
    });
    if (!read) {
        out.clear();
        return Finish(kRefused,
                      "entry \"" + entry->name + "\" is damaged or not of its declared size");
    }
    return Finish(0);
}

// `out` is set only on success and otherwise keeps its old text.
int QZip::GetCommnet(const char* archive, std::string& out) {
    Begin(kReading);
    const std::string zipPath = AbsolutePath(archive);
    UnzipHandle zip = OpenArchive(zipPath);
    if (!zip)
        return Finish(UNZ_BADZIPFILE, "\"" + zipPath + "\" is not a readable zip archive");
    unz_global_info64 info;
    if (unzGetGlobalInfo64(zip.get(), &info) != UNZ_OK)
        return Finish(UNZ_BADZIPFILE, "the archive's directory cannot be read");
    // The extra byte gives minizip room for a closing zero; resizing to the count it returns drops
    // that byte again.
    std::string text(info.size_comment + 1, '\0');
    const int n = unzGetGlobalComment(zip.get(), text.data(), uLong(text.size()));
    if (n < 0)
        return Finish(n, "the archive's comment cannot be read");
    text.resize(std::size_t(n));
    out = text;
    return Finish(0);
}
