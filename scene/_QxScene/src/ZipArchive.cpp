/*
 * Lists the entries of a zip archive through minizip, judges their names and declared sizes, and
 * inflates single entries in chunks. ListEntries records each entry's place in the archive's
 * directory, and GoToEntry uses that record to return to it without a second walk. ReadNamedEntry
 * runs the whole path: open, list, find by name, check plausibility, then read through
 * ReadEntryChunks. The handle carries minizip's current-entry position, so listing or reading
 * moves it for everyone who uses the same handle.
 */
#include "ZipArchive.h"
#include <algorithm>

#include <cctype>
#include <minizip/unzip.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Deflate cannot expand data by more than about 1032 to 1; a declared size
// beyond this many times the compressed data plus some slack is a lie.
constexpr uint64_t kDeflateExpansion = 1100;
constexpr uint64_t kExpansionSlack = 1024;

} // namespace

void UnzipCloser::operator()(void* handle) const {
    if (handle)
        unzClose(handle);
}

// unzOpen64 gives null for a file it cannot open as a zip, which leaves the handle empty; test it
// before passing get() on.
UnzipHandle OpenArchive(const std::string& path) {
    return UnzipHandle(unzOpen64(path.c_str()));
}

bool ListEntries(void* archive, std::vector<ZipEntry>& entries, std::string& error) {
    entries.clear();
    int rc = unzGoToFirstFile(archive);
    while (rc == UNZ_OK) {
        if (entries.size() >= kMaxEntries) {
            error = "the archive lists too many entries";
            return false;
        }
        unz_file_info64 info;
        char name[kMaxEntryName + 2];
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            error = "an entry of the archive cannot be read";
            return false;
        }
        // minizip reports the full name length even when it copied only what fits, so this test
        // must come before the assign below, which would otherwise read past the buffer.
        if (info.size_filename > kMaxEntryName) {
            error = "an entry name is longer than 259 characters";
            return false;
        }
        ZipEntry e;
        // Taking the length from the header instead of the end mark keeps a zero byte inside a
        // name, where IsSafeEntryName refuses it as a control character.
        e.name.assign(name, info.size_filename);
        e.size = info.uncompressed_size;
        e.compressed = info.compressed_size;
        e.method = int(info.compression_method);
        e.flag = info.flag;
        e.isFolder = !e.name.empty() && e.name.back() == '/';
        unz64_file_pos pos;
        if (unzGetFilePos64(archive, &pos) != UNZ_OK) {
            error = "an entry of the archive cannot be located";
            return false;
        }
        e.position = pos.pos_in_zip_directory;
        e.fileNumber = pos.num_of_file;
        entries.push_back(std::move(e));
        rc = unzGoToNextFile(archive);
    }
    // Only the end-of-list code is a normal finish. Entries read before a failure stay in the
    // vector, so callers must go by the result and not by the vector being filled.
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        error = "the archive's list of entries is damaged";
        return false;
    }
    return true;
}

bool IsSafeEntryName(const std::string& name, std::string& reason) {
    if (name.empty()) {
        reason = "an entry has no name";
        return false;
    }
    if (name.size() > kMaxEntryName) {
        reason = "an entry name is longer than 259 characters";
        return false;
    }
    if (name[0] == '/') {
        reason = "entry \"" + name + "\" has an absolute name";
        return false;
    }
    // The cast keeps bytes above 0x7F from reaching isalpha as negative values, which would be
    // undefined.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        reason = "entry \"" + name + "\" names a drive";
        return false;
    }
    for (char c : name)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            reason = "entry \"" + name + "\" holds a backslash or a control character";
            return false;
        }
    // Split into parts; a folder entry ends in "/", which leaves no empty part.
    const std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = body.find('/', start);
        // For the last part slash is npos, and substr clips the huge count to the end of the text.
        // "a/../b" is refused at its second part; "a//" loses one slash above and is refused for
        // the empty part that remains.
        const std::string part = body.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            reason = "entry \"" + name + "\" leaves its folder";
            return false;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

uint64_t LargestInflatedSize(uint64_t compressed) {
    // Dividing the limit instead of multiplying the input keeps the test itself from wrapping.
    // Past it every 64-bit size counts as possible.
    if (compressed > (UINT64_MAX - kExpansionSlack) / kDeflateExpansion)
        return UINT64_MAX;
    // 10 compressed bytes give 10 * 1100 + 1024 = 12024.
    return compressed * kDeflateExpansion + kExpansionSlack;
}

uint64_t ArchiveBytes(const std::string& path) {
    struct stat st;
    // With 0 for a file that cannot be examined, IsPlausibleEntry refuses every entry that
    // declares any compressed data.
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

bool IsPlausibleEntry(const ZipEntry& e, uint64_t archiveBytes, std::string& reason) {
    if (e.flag & 1) {
        reason = "entry \"" + e.name + "\" is encrypted";
        return false;
    }
    if (e.compressed > archiveBytes) {
        reason = "entry \"" + e.name + "\" declares more data than the archive holds";
        return false;
    }
    if (e.method == 0 && e.size != e.compressed) {
        reason = "entry \"" + e.name + "\" declares a size its stored data does not have";
        return false;
    }
    // This test relies on the one against archiveBytes above: a falsely large compressed size
    // would raise this limit along with it.
    if (e.method == Z_DEFLATED && e.size > LargestInflatedSize(e.compressed)) {
        reason = "entry \"" + e.name + "\" declares a size its data cannot carry";
        return false;
    }
    if (e.method != 0 && e.method != Z_DEFLATED) {
        reason = "entry \"" + e.name + "\" uses an unknown compression";
        return false;
    }
    return true;
}

bool SameEntryName(const std::string& a, const std::string& b) {
    // Comparing lengths first keeps a name from matching a longer one that merely starts with it.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string FoldedEntryName(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

bool GoToEntry(void* archive, const ZipEntry& entry) {
    unz64_file_pos pos;
    // Both fields must come from the same archive's listing; minizip takes them as the place to
    // jump to.
    pos.pos_in_zip_directory = entry.position;
    pos.num_of_file = entry.fileNumber;
    return unzGoToFilePos64(archive, &pos) == UNZ_OK;
}

bool ReadEntryChunks(void* archive, const ZipEntry& entry,
                     bool (*call)(void* context, const char* data, std::size_t size),
                     void* context) {
    // When either step fails no entry is open, so returning without a close is right.
    if (!GoToEntry(archive, entry) || unzOpenCurrentFile(archive) != UNZ_OK)
        return false;
    char buffer[65536];
    uint64_t total = 0;
    bool ok = true;
    while (ok) {
        const int n = unzReadCurrentFile(archive, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            total += uint64_t(n);
            // The total is tested before the call, so the sink is never handed a chunk that runs
            // past the declared size.
            ok = total <= entry.size && call(context, buffer, std::size_t(n));
        }
    }
    // Closing checks the CRC once all declared bytes were read.
    const int closed = unzCloseCurrentFile(archive);
    // Data that ends early leaves the loop with ok still true; comparing the total is what catches
    // it.
    return ok && total == entry.size && closed == UNZ_OK;
}

bool ReadNamedEntry(const std::string& path, const std::string& name, std::size_t limit,
                    std::vector<unsigned char>& out, std::string& error) {
    UnzipHandle zip = OpenArchive(path);
    if (!zip) {
        error = "\"" + path + "\" is not a readable zip archive";
        return false;
    }
    std::vector<ZipEntry> entries;
    if (!ListEntries(zip.get(), entries, error))
        return false;
    const ZipEntry* entry = nullptr;
    // The first match in archive order wins when several names differ only in letter case.
    for (const ZipEntry& e : entries)
        if (SameEntryName(e.name, name)) {
            entry = &e;
            break;
        }
    if (!entry) {
        error = "no entry " + QuoteForError(name);
        return false;
    }
    if (!IsPlausibleEntry(*entry, ArchiveBytes(path), error))
        return false;
    // Grown as the data comes: a declared size is only a claim.
    const uint64_t want = limit ? std::min<uint64_t>(limit, entry->size) : entry->size;
    // At most 16 MiB is reserved up front, so a large declared size costs no memory until the data
    // really arrives.
    out.reserve(std::size_t(std::min<uint64_t>(want, uint64_t(16) << 20)));
    bool enough = false;
    const bool read = ReadEntryData(zip.get(), *entry, [&](const char* data, std::size_t size) {
        // out.size() serves as the count of bytes taken so far, so this arithmetic expects the
        // caller to pass an empty vector. With a limit of 300 and a first chunk of 1000 bytes, 300
        // are taken and the reading stops.
        const std::size_t take = std::size_t(std::min<uint64_t>(size, want - out.size()));
        out.insert(out.end(), data, data + take);
        enough = limit && out.size() >= want;
        return !enough;
    });
    // Stopping at the limit makes ReadEntryData return false as well; enough tells that wanted
    // stop from real damage.
    if (!read && !enough) {
        error = "entry " + QuoteForError(entry->name) + " is damaged or not of its declared size";
        return false;
    }
    return true;
}

// The cut counts bytes, not characters. With max 200 the result is at most 205 bytes: the text,
// three dots and two quotes.
std::string QuoteForError(const std::string& text, std::size_t max) {
    std::string quoted(1, '"');
    quoted.append(text, 0, std::min(max, text.size()));
    if (text.size() > max)
        quoted += "...";
    quoted += '"';
    return quoted;
}
