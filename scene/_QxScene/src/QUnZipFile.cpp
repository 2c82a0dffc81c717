/*
 * Opens a tray for reading whether it lies plain on disk, alone in a zip archive, or in a pack
 * whose list names it. UnZip tries the pack first, then the archive of one entry, then the plain
 * file; a zipped tray is inflated into memory through ReadEntry, while a plain one is streamed
 * from disk. The object keeps the stream it hands out, so the returned pointer holds only until
 * the next UnZip call or the object's end. On a null return the reason is looked for in m_sError.
 */
#include "_QxScene/QUnZipFile.h"

#include "_QxScene/QFileMem.h"
#include "_QxScene/QFileStream.h"
#include "_QxScene/QZip.h"
#include "_QxScene/QZipItem.h"

#include "PathFunctions.h"
#include "ZipArchive.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* kPackListName = "qpack.lst";
// Only the list's first line is read, and readers take at most this many
// characters of it.
constexpr std::size_t kListLineCapacity = 341;

} // namespace

// The name starts at the eighth character, so the two after MODEL are skipped whatever they are:
// "MODEL: a.vtf" gives "a.vtf". A first line of seven characters or fewer has no name and leaves
// `name` untouched.
bool TrayNameOfList(const std::string& list, std::string& name) {
    const std::string first = list.substr(0, list.find_first_of("\r\n"));
    if (first.compare(0, 5, "MODEL") != 0 || first.size() <= 7)
        return false;
    name = first.substr(7);
    return true;
}

bool ReadPackListLine(const std::string& pack, std::string& line, std::string& error) {
    std::vector<unsigned char> head;
    if (!ReadNamedEntry(pack, kPackListName, kListLineCapacity, head, error))
        return false;
    line.assign(head.begin(), head.end());
    // Without a line break find_first_of gives npos, the largest value, so min keeps the whole
    // line.
    line.resize(std::min(line.size(), line.find_first_of("\r\n")));
    return true;
}

QUnZipFile::QUnZipFile(const char* path) : m_sPath(path ? path : "") {}

QUnZipFile::~QUnZipFile() = default;

int QUnZipFile::IsZipped() {
    // A negative m_nZipped means not looked up yet; afterwards the stored answer is used. The
    // list's size put in m_nSize here stands until ReadEntry replaces it with the tray's.
    if (m_nZipped < 0) {
        QZipItem list(m_sPath.c_str(), kPackListName);
        m_nZipped = (list.m_nIndex >= 0 && list.m_nSize > 0) ? 1 : 0;
        if (m_nZipped)
            m_nSize = list.m_nSize;
    }
    return m_nZipped;
}

std::unique_ptr<QFileBase> QUnZipFile::ReadEntry(const std::string& name, int64_t size) {
    // Nothing is set aside for more than the pack itself could inflate to.
    if (size < 0 || size > kMaxInMemory ||
        uint64_t(size) > LargestInflatedSize(ArchiveBytes(m_sPath))) {
        m_sError = "entry " + QuoteForError(name) + " is too large to read";
        return nullptr;
    }
    // Inflated once, straight into the block the stream reads from.
    std::vector<unsigned char> bytes;
    if (!ReadNamedEntry(m_sPath, name, 0, bytes, m_sError))
        return nullptr;
    m_nSize = size;
    return std::make_unique<QFileMem>(std::move(bytes));
}

QFileBase* QUnZipFile::UnZip() {
    m_pStream.reset();
    m_sError.clear();
    if (IsZipped()) {
        std::string line, name;
        if (!ReadPackListLine(m_sPath, line, m_sError))
            return nullptr;
        if (!TrayNameOfList(line, name)) {
            m_sError = "the pack's list does not begin with MODEL";
            return nullptr;
        }
        QZipItem tray(m_sPath.c_str(), GetFileNameExt(name).c_str());
        if (tray.m_nIndex < 0) {
            m_sError = "the pack holds no tray " + QuoteForError(name);
            return nullptr;
        }
        m_pStream = ReadEntry(tray.m_sName, tray.m_nSize);
        return m_pStream.get();
    }
    // A tray file zipped in place: an archive of one entry and no list.
    if (UnzipHandle zip = OpenArchive(m_sPath)) {
        std::vector<ZipEntry> entries;
        std::string error;
        if (!ListEntries(zip.get(), entries, error) || entries.size() != 1 || entries[0].isFolder) {
            m_sError = error.empty() ? "the archive holds no single tray file" : error;
            return nullptr;
        }
        // ReadEntry opens the archive again by its path, so this handle is let go first.
        zip.reset();
        m_pStream = ReadEntry(entries[0].name, int64_t(entries[0].size));
        return m_pStream.get();
    }
    auto file = std::make_unique<QFileStream>(m_sPath.c_str(), "rb");
    if (!file->IsOpen()) {
        m_sError = "cannot open \"" + m_sPath + "\"";
        return nullptr;
    }
    m_nSize = GetFileLength(m_sPath);
    m_pStream = std::move(file);
    return m_pStream.get();
}
