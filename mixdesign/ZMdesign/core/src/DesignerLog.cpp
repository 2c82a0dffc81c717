/*
 * Writes text lines to one log file and, on opening, keeps the log it finds as a single copy with
 * an "Old" prefix.
 */
#include "ZMdesign/DesignerLog.h"

#include "platform/Folders.h"

#include <filesystem>
#include <system_error>

namespace zmd {

CDesignerLog::~CDesignerLog() {
    Close();
}

bool CDesignerLog::Open(const std::string& path) {
    namespace fs = std::filesystem;
    // Closed first, so an earlier log on the same path is flushed before it is copied.
    Close();
    const fs::path log(path);
    std::error_code ec;
    if (log.has_parent_path())
        fs::create_directories(log.parent_path(), ec);
    const fs::path old = log.parent_path() / ("Old" + log.filename().string());
    // Failures of these backup steps stay in ec; the result depends on fopen alone.
    fs::remove(old, ec);
    if (fs::exists(log, ec))
        fs::copy_file(log, old, fs::copy_options::overwrite_existing, ec);
    m_pFile = std::fopen(path.c_str(), "wb");
    return m_pFile != nullptr;
}

void CDesignerLog::WriteLogLine(const std::string& text) {
    if (!m_pFile)
        return;
    // The break goes before the text, so the file starts with an empty line.
    std::fputs("\r\n", m_pFile);
    std::fwrite(text.data(), 1, std::min<std::size_t>(text.size(), 9999), m_pFile);
    std::fflush(m_pFile);
}

void CDesignerLog::Close() {
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
}

std::string DesignerLogPath() {
    return (std::filesystem::path(platform::folders::DataFolder()) / "Log" / "zmlog.txt").string();
}

} // namespace zmd
