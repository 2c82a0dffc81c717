/*
 * Appends text lines to a log and a debug log, and rotates each when it grows too large. CBuildLog
 * decides by its settings which files are open and sends each line to one or both; CLogFile owns
 * the descriptor and does the locked writing. CBuildLog's mutex guards the settings and the
 * opening and closing, while each file has a mutex of its own, so writers need not take the outer
 * one. A line sent to a closed file is dropped silently.
 */
#include "BuildLog.h"

#include "platform/Format.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxText = 9999;

std::string Cut(const std::string& text) {
    return text.size() > kMaxText ? text.substr(0, kMaxText) : text;
}

std::string LocalTimeText(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form fills a local struct, so threads logging at once do not share a result.
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &local);
    return buffer;
}

} // namespace

std::string LogDate() {
    return LocalTimeText("%m/%d/%y");
}
std::string LogTime() {
    return LocalTimeText("%H:%M:%S");
}

// 3725 seconds give 01:02:05; hours are not wrapped into days, so 100 hours show three digits.
std::string SecondsToHMS(int seconds) {
    return platform::format::Format("%2.2d:%2.2d:%2.2d", seconds / 3600, (seconds % 3600) / 60,
                                    seconds % 3600 % 60);
}

// Left-over seconds are dropped, not rounded: 3599 gives 00:59.
std::string SecondsToHM(int seconds) {
    return platform::format::Format("%2.2d:%2.2d", seconds / 3600,
                                    int(float(seconds % 3600) / 60.0f));
}

CLogFile::~CLogFile() {
    Close();
}

bool CLogFile::Open(const std::string& path, std::string& reason) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A file that is already open is kept whatever the path says; to switch files, call Close
    // first.
    if (m_nFd >= 0)
        return true;
    // O_APPEND puts each write at the current end of the file, even after another process has
    // added to it or emptied it; O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = std::strerror(errno);
        if (reason.size() > 255)
            reason.resize(255);
        return false;
    }
    m_nFd = fd;
    m_sPath = path;
    return true;
}

void CLogFile::Close() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nFd >= 0)
        ::close(m_nFd);
    // The path is kept, so Path still names the last file opened.
    m_nFd = -1;
}

bool CLogFile::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nFd >= 0;
}

std::string CLogFile::Path() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_sPath;
}

int64_t CLogFile::Size() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    struct stat st {};
    if (m_nFd < 0 || ::fstat(m_nFd, &st) != 0)
        return 0;
    return int64_t(st.st_size);
}

// The mutex orders the threads of this process, which share one descriptor and so one flock; the
// flock orders the other processes.
void CLogFile::WriteRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nFd < 0)
        return;
    // One locked append per line: other processes writing the same file
    // (the job queue programs) take the same lock.
    ::flock(m_nFd, LOCK_EX);
    // A write may take just part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is repeated; another error gives up the rest of the line without a report.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_nFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::flock(m_nFd, LOCK_UN);
}

// The line break comes first, so the file's last line stays unterminated until the next one is
// written. The cut applies to the text alone, not to the prefix.
void CLogFile::WriteLine(const std::string& text) {
    WriteRaw("\r\n" + Cut(text));
}

void CLogFile::WriteLineDated(const std::string& text) {
    WriteRaw("\r\n\r\n" + LogDate() + " " + LogTime() + " : " + Cut(text));
}

void CLogFile::WriteLineTimed(const std::string& text) {
    WriteRaw("\r\n" + LogTime() + " " + Cut(text));
}

bool CLogFile::Backup() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nFd < 0)
        return false;
    namespace fs = std::filesystem;
    // Reads the member directly: Path would lock the mutex held here a second time.
    const fs::path path(m_sPath);
    const fs::path backup = path.parent_path() / ("Old" + path.filename().string());
    std::error_code ec;
    ::flock(m_nFd, LOCK_EX);
    fs::remove(backup, ec);
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
    const bool copied = !ec;
    // Emptied in place, so that other writers keep their descriptor.
    const int truncated = ::ftruncate(m_nFd, 0);
    ::flock(m_nFd, LOCK_UN);
    return copied && truncated == 0;
}

bool IsLogFileBelowSize(const CLogFile& file, float maxMb) {
    if (!file.IsOpen())
        return true;
    // A file of exactly the limit is not below it: at 3 MB, 3145728 bytes already call for a
    // backup.
    return float(file.Size()) < maxMb * 1048576.0f;
}

std::string CBuildLog::LogPath(const LogSettings& settings) {
    const std::string name = settings.fileName.empty() ? "Varno" : settings.fileName;
    std::string folder = settings.folder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + name + ".log";
}

std::string CBuildLog::DebugLogPath(const std::string& logPath) {
    const std::size_t dot = logPath.rfind('.');
    const std::size_t slash = logPath.rfind('/');
    // A dot before the last slash belongs to a folder: /a.b/log becomes /a.b/log_debug.log, while
    // /logs/job.log becomes /logs/job_debug.log.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return logPath + "_debug.log";
    return logPath.substr(0, dot) + "_debug.log";
}

// The caller holds m_Mutex. A log that is already open is left as it is, and a failure of the
// first does not keep the second from being tried.
std::string CBuildLog::OpenBySwitches() {
    std::string messages;
    const std::string logPath = LogPath(m_Settings);
    std::string reason;
    if (!m_Settings.writeLog)
        m_Log.Close();
    else if (!m_Log.IsOpen() && !m_Log.Open(logPath, reason))
        messages += platform::format::Format("Can't open log file %s.\n\rThe cause: %s",
                                             logPath.c_str(), reason.c_str());
    if (!m_Settings.writeDebugLog)
        m_DebugLog.Close();
    else if (!m_DebugLog.IsOpen() && !m_DebugLog.Open(DebugLogPath(logPath), reason)) {
        if (!messages.empty())
            messages += "\n";
        messages += platform::format::Format("Can't open debug log file %s The cause - %s",
                                             DebugLogPath(logPath).c_str(), reason.c_str());
    }
    return messages;
}

std::string CBuildLog::Apply(const LogSettings& settings) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Compared before the new settings replace the old. Without the closing, OpenBySwitches would
    // find the logs open and go on writing to the old path.
    if (LogPath(settings) != LogPath(m_Settings)) {
        m_Log.Close();
        m_DebugLog.Close();
    }
    m_Settings = settings;
    return OpenBySwitches();
}

void CBuildLog::WriteLogStr(const std::string& text, int debugOnly) {
    if (debugOnly == 0)
        m_Log.WriteLineDated(text);
    m_DebugLog.WriteLineDated(text);
}

void CBuildLog::WriteLogPlain(const std::string& text, int debugOnly) {
    if (debugOnly == 0)
        m_Log.WriteLine(text);
    m_DebugLog.WriteLine(text);
}

void CBuildLog::WriteLogTimed(const std::string& text, int debugOnly) {
    if (debugOnly == 0)
        m_Log.WriteLineTimed(text);
    m_DebugLog.WriteLineTimed(text);
}

std::string CBuildLog::ReopenWriteLogStr(const std::string& text) {
    std::string messages;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Log.Close();
        m_DebugLog.Close();
        // Without the log switch both stay closed.
        if (m_Settings.writeLog)
            messages = OpenBySwitches();
    }
    // Written after the lock is released, as the files lock themselves; with the log switch off
    // this text goes nowhere.
    m_Log.WriteLineDated(text);
    m_DebugLog.WriteLineDated(text);
    return messages;
}

void CBuildLog::Trace(const std::string& text) {
    m_DebugLog.WriteLineTimed(text);
}
void CBuildLog::TraceLog(const std::string& text) {
    if (m_bTracing)
        m_DebugLog.WriteLineTimed(text);
}
void CBuildLog::DebugLine(const std::string& text) {
    m_DebugLog.WriteLine(text);
}

void CBuildLog::CheckSizes() {
    float maxMb;
    {
        // The limit is copied so that the mutex is not held while a large log is backed up.
        std::lock_guard<std::mutex> lock(m_Mutex);
        maxMb = m_Settings.maxSizeMb;
    }
    for (CLogFile* file : {&m_Log, &m_DebugLog})
        if (!IsLogFileBelowSize(*file, maxMb))
            file->Backup();
}
