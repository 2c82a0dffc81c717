#include "_QxScene/QUnZipFile.h"

#include "_QxScene/QFileMem.h"
#include "_QxScene/QFileStream.h"
#include "_QxScene/QZip.h"
#include "_QxScene/QZipItem.h"

#include "PathFunctions.h"
#include "ZipArchive.h"

#include <vector>

namespace {

constexpr const char* kListName = "qpack.lst";

// The tray entry a list file names: its first line must begin with "MODEL";
// the name is the text from the eighth character on, up to the first CR or LF.
bool TrayNameOfList(const std::string& list, std::string& name) {
    const std::string first = list.substr(0, list.find_first_of("\r\n"));
    if (first.compare(0, 5, "MODEL") != 0 || first.size() <= 7)
        return false;
    name = first.substr(7);
    return true;
}

} // namespace

QUnZipFile::QUnZipFile(const char* path) : m_sPath(path ? path : "") {}

QUnZipFile::~QUnZipFile() = default;

int QUnZipFile::IsZipped() {
    if (m_nZipped < 0) {
        QZipItem list(m_sPath.c_str(), kListName);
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
        m_sError = "entry \"" + name + "\" is too large to read";
        return nullptr;
    }
    std::vector<unsigned char> bytes(std::size_t(size) + 1);
    QZip zip;
    if (!zip.bUnZipToMem(m_sPath.c_str(), 0, bytes.data(), (unsigned long)size, name.c_str())) {
        m_sError = zip.GetError();
        return nullptr;
    }
    m_nSize = size;
    return std::make_unique<QFileMem>(bytes.data(), std::size_t(size));
}

QFileBase* QUnZipFile::UnZip() {
    m_pStream.reset();
    m_sError.clear();
    if (IsZipped()) {
        std::unique_ptr<QFileBase> list = ReadEntry(kListName, m_nSize);
        if (!list)
            return nullptr;
        const auto& mem = static_cast<const QFileMem&>(*list);
        std::string name;
        if (!TrayNameOfList(std::string(reinterpret_cast<const char*>(mem.Bytes()), mem.Size()),
                            name)) {
            m_sError = "the pack's list does not begin with MODEL";
            return nullptr;
        }
        QZipItem tray(m_sPath.c_str(), GetFileNameExt(name).c_str());
        if (tray.m_nIndex < 0) {
            m_sError = "the pack holds no tray \"" + name + "\"";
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
