#pragma once
// A tray file that may arrive inside a pack file. A pack file (a zip archive
// holding a non-empty "qpack.lst") yields the tray its list names, read into
// memory; a zip archive of exactly one entry (a tray file zipped in place)
// yields that entry; any other file is read as it is.
// Thread rule: one thread at a time.
#include "_QxScene/QFileBase.h"
#include "_QxScene/_QxSceneExport.h"

#include <cstdint>
#include <memory>
#include <string>

class QXSCENE_API QUnZipFile {
public:
    // Entries read into memory are bounded by this many bytes.
    static constexpr int64_t kMaxInMemory = int64_t(512) << 20;

    explicit QUnZipFile(const char* path);
    ~QUnZipFile();

    // Whether the path is a pack file (computed once).
    int IsZipped();
    // A stream on the tray (owned by this object; a second call replaces it),
    // or null with GetError() set.
    QFileBase* UnZip();
    // Bytes of the stream's data (of "qpack.lst" after IsZipped on a pack).
    int64_t GetSize() const { return m_nSize; }
    const std::string& GetError() const { return m_sError; }

private:
    std::unique_ptr<QFileBase> ReadEntry(const std::string& name, int64_t size);

    std::string m_sPath;
    int16_t m_nZipped = -1;
    int64_t m_nSize = 0;
    std::unique_ptr<QFileBase> m_pStream;
    std::string m_sError;
};
