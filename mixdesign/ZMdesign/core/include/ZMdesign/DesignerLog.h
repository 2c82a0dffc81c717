#pragma once
// The designer's plain log "zmlog.txt": each line written as CR LF and the
// text, no time. Starting a log keeps the previous one as "Oldzmlog.txt"
// beside it.
//
// Thread rule: one thread at a time.
#include "ZMdesign/ZMdesignCoreExport.h"

#include <cstdio>
#include <string>

namespace zmd {

class ZMDESIGNCORE_API CDesignerLog {
public:
    CDesignerLog() = default;
    ~CDesignerLog();
    CDesignerLog(const CDesignerLog&) = delete;
    CDesignerLog& operator=(const CDesignerLog&) = delete;

    // Opens `path` created anew after copying what it held to "Old" + its
    // name in the same folder (the folder is made when missing).
    bool Open(const std::string& path);
    bool IsOpen() const { return m_pFile != nullptr; }
    // At most 9999 characters of `text`; nothing when the log is not open.
    void WriteLogLine(const std::string& text);
    void Close();

private:
    std::FILE* m_pFile = nullptr;
};

// The log's path: the data folder's "Log/zmlog.txt".
ZMDESIGNCORE_API std::string DesignerLogPath();

} // namespace zmd
