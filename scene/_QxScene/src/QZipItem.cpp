/*
 * Looks up one entry of a zip archive, by position or by name, and copies its index, name and size
 * into the object. Both lookups reset these fields first and read the entry list anew, so a return
 * of 0 leaves index -1, an empty name and size 0.
 */
#include "_QxScene/QZipItem.h"

#include "PathFunctions.h"
#include "ZipArchive.h"

namespace {

bool List(const char* archive, std::vector<ZipEntry>& entries) {
    UnzipHandle zip = OpenArchive(GetFullPath(ToSlashes(archive ? archive : "")));
    std::string error;
    return zip && ListEntries(zip.get(), entries, error);
}

} // namespace

int QZipItem::bGet(const char* archive, int index) {
    m_nIndex = -1;
    m_sName.clear();
    m_nSize = 0;
    std::vector<ZipEntry> entries;
    // A negative index is refused before the archive is opened. With 3 entries, 0 to 2 are valid.
    if (index < 0 || !List(archive, entries) || std::size_t(index) >= entries.size())
        return 0;
    m_nIndex = index;
    m_sName = entries[std::size_t(index)].name;
    m_nSize = int64_t(entries[std::size_t(index)].size);
    return 1;
}

int QZipItem::bGet(const char* archive, const char* name) {
    m_nIndex = -1;
    m_sName.clear();
    m_nSize = 0;
    std::vector<ZipEntry> entries;
    if (!name || !List(archive, entries))
        return 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (SameEntryName(entries[i].name, name)) {
            m_nIndex = int(i);
            m_sName = entries[i].name;
            m_nSize = int64_t(entries[i].size);
            return 1;
        }
    return 0;
}
