#pragma once
// The minizip side of the zip classes: handles that close themselves, the
// entry list of an archive and the rules every entry must pass before any of
// it is written. Thread rule: one thread per handle.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Entry names up to this length; longer ones are refused.
inline constexpr std::size_t kMaxEntryName = 259;
// An archive listing more entries than this is refused.
inline constexpr std::size_t kMaxEntries = 100000;

struct ZipEntry {
    std::string name;
    uint64_t size = 0;       // uncompressed, as declared
    uint64_t compressed = 0; // as declared
    int method = 0;
    unsigned long flag = 0;
    bool isFolder = false;
    uint64_t position = 0; // where the entry's header is, to come back to it
    uint64_t fileNumber = 0;
};

struct UnzipCloser {
    void operator()(void* handle) const;
};
using UnzipHandle = std::unique_ptr<void, UnzipCloser>;

UnzipHandle OpenArchive(const std::string& path);

// Every entry in archive order; false with `error` for an archive whose list
// cannot be read or is too long or has an over-long name.
bool ListEntries(void* archive, std::vector<ZipEntry>& entries, std::string& error);

// A name that stays inside the folder it is unpacked into: relative, "/" only
// as separator, no "." or ".." parts, no empty parts, no drive letter, no
// control characters. False with the reason.
bool IsSafeEntryName(const std::string& name, std::string& reason);

// The declared sizes are ones the archive can carry: compressed data no
// larger than the archive (archiveBytes), and a size equal to it for stored
// entries, within deflate's greatest expansion of it for deflated ones;
// other methods and encrypted entries are refused.
bool IsPlausibleEntry(const ZipEntry& entry, uint64_t archiveBytes, std::string& reason);

// The most bytes `compressed` bytes of deflated data can inflate to.
uint64_t LargestInflatedSize(uint64_t compressed);

// The size of the archive file; 0 when it cannot be told.
uint64_t ArchiveBytes(const std::string& path);

// Case-insensitive name comparison (entries may be unpacked on systems that
// ignore letter case), and the key under which such names are equal.
bool SameEntryName(const std::string& a, const std::string& b);
std::string FoldedEntryName(const std::string& name);

// Reads the current entry's data, exactly its declared size, through `sink`
// (called with chunks); false when the data is shorter or longer than
// declared, damaged (CRC) or the sink refuses.
template <class Sink> bool ReadEntryData(void* archive, const ZipEntry& entry, Sink&& sink);

// Reads the entry of that name (letter case ignored) of the archive at
// `path`: with `limit` the first `limit` bytes at most (the rest is not
// inflated), else all of it, checked against its declared size. The bytes
// are appended to `out` as they are inflated, never copied again; false with
// `error` for a missing, implausible or damaged entry.
bool ReadNamedEntry(const std::string& path, const std::string& name, std::size_t limit,
                    std::vector<unsigned char>& out, std::string& error);

// A text quoted for an error message: at most `max` bytes of it, "..." when
// cut.
std::string QuoteForError(const std::string& text, std::size_t max = 200);

// The first line of a pack's "qpack.lst" (at most a few hundred bytes of it,
// without its line end), and the tray it names: the text after "MODEL" and
// two more characters. False when there is no list or it names no tray.
bool ReadPackListLine(const std::string& pack, std::string& line, std::string& error);
bool TrayNameOfList(const std::string& list, std::string& name);

// Positions the archive on an entry listed by ListEntries.
bool GoToEntry(void* archive, const ZipEntry& entry);

// Implementation of the template above.
bool ReadEntryChunks(void* archive, const ZipEntry& entry,
                     bool (*call)(void* context, const char* data, std::size_t size),
                     void* context);

template <class Sink> bool ReadEntryData(void* archive, const ZipEntry& entry, Sink&& sink) {
    return ReadEntryChunks(
        archive, entry,
        [](void* context, const char* data, std::size_t size) {
            return (*static_cast<Sink*>(context))(data, size);
        },
        &sink);
}
