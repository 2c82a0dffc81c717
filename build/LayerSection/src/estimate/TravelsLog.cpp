/*
 * Appends one formatted line per travel to a CSV file that other processes may be writing too.
 * Open and Write take the mutex first and then the file lock, and both flush before unlocking, so
 * buffered text reaches the file while the lock is still held.
 */
#include "estimate/TravelsLog.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool CTravelsLog::Open(const std::string& folder) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pFile)
        return true;
    const std::string path = folder + "/TravelsList.csv";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    m_pFile = ::fdopen(fd, "ab");
    if (!m_pFile) {
        ::close(fd);
        return false;
    }
    ::flock(fd, LOCK_EX);
    // The size is looked at under the file lock, so of two processes that create the file together
    // just one finds it empty and writes the header.
    if (::lseek(fd, 0, SEEK_END) == 0) {
        std::fputs(kHeader, m_pFile);
        std::fflush(m_pFile);
    }
    ::flock(fd, LOCK_UN);
    return true;
}

void CTravelsLog::Close() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
}

std::string CTravelsLog::FormatLine(const TravelRecord& t) {
    char line[512];
    const int n =
        std::snprintf(line, sizeof line, "%d, %.2f, %d, %d, %f, %d, %d, %f, %d, %c, %f \r\n", t.id,
                      t.layers, t.xStart, t.xEnd, t.xMm, t.yStart, t.yEnd, t.yMm, t.type,
                      t.yDuringXDeceleration ? 'T' : 'F', t.seconds);
    // snprintf returns the length it wanted, or a negative value on failure: 600 keeps the 511
    // characters that fit, -1 gives an empty line.
    std::string s(line, std::size_t(std::clamp(n, 0, int(sizeof line) - 1)));
    // Stops two characters short of the end to keep the closing line break.
    for (std::size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == '\n' || s[i] == '\t')
            s[i] = ' ';
    return s;
}

void CTravelsLog::Write(const TravelRecord& record) {
    const std::string line = FormatLine(record);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_pFile)
        return;
    // One write of the whole line under the file lock: other processes that
    // log travels append between lines, never inside one.
    const int fd = ::fileno(m_pFile);
    ::flock(fd, LOCK_EX);
    std::fwrite(line.data(), 1, line.size(), m_pFile);
    std::fflush(m_pFile);
    ::flock(fd, LOCK_UN);
    ++m_nLines;
}
