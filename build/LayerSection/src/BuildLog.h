#pragma once
// The build engine's two text logs: the log (jobs as a whole) and the debug
// log (everything, plus traces). Lines are written whole: each line is one
// write at the end of the file under an exclusive file lock, so the lines of
// several threads and several processes never cut into each other.
//
// Thread rule: any thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CLogFile {
public:
    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Opens (creating when missing) for appending; false with the system's
    // reason in `reason`.
    bool Open(const std::string& path, std::string& reason);
    void Close();
    bool IsOpen() const;
    std::string Path() const;
    // Bytes in the file; 0 when closed.
    int64_t Size() const;

    // The three line forms; a text longer than 9999 characters is cut.
    void WriteLine(const std::string& text);      // "\r\n" text
    void WriteLineDated(const std::string& text); // "\r\n\r\n" date time " : " text
    void WriteLineTimed(const std::string& text); // "\r\n" time " " text

    // Copies the log to "Old" + its name beside it and starts it empty.
    bool Backup();

private:
    void WriteRaw(const std::string& bytes);

    mutable std::mutex m_Mutex;
    int m_nFd = -1;
    std::string m_sPath;
};

// MM/DD/YY and HH:MM:SS of the local time now.
std::string LogDate();
std::string LogTime();
std::string SecondsToHMS(int seconds);
std::string SecondsToHM(int seconds);
// True when closed or smaller than maxMb megabytes (compared as a float).
bool IsLogFileBelowSize(const CLogFile& file, float maxMb);

// Where the logs go and whether they are written ([Log file] of the machine
// ini through the properties library).
struct LogSettings {
    std::string folder;
    std::string fileName = "Varno";
    int writeLog = 1;
    int writeDebugLog = 1;
    float maxSizeMb = 3.0f;
};

class CBuildLog {
public:
    // Applies the settings: opens or closes each log by its switch. Returns
    // the open failures as messages 442/443 (empty when none).
    std::string Apply(const LogSettings& settings);
    // The log path (folder / name ".log") and the debug log path.
    static std::string LogPath(const LogSettings& settings);
    static std::string DebugLogPath(const std::string& logPath);

    // debugOnly 0: both logs, else the debug log alone; dated lines.
    void WriteLogStr(const std::string& text, int debugOnly);
    // The same without the date: a plain line ("\r\n" text) or a timed one
    // ("\r\n" time " " text), for the lines of a job that follow its dated
    // start.
    void WriteLogPlain(const std::string& text, int debugOnly);
    void WriteLogTimed(const std::string& text, int debugOnly);
    // Closes both, opens them again by their switches and writes the text.
    std::string ReopenWriteLogStr(const std::string& text);
    void Trace(const std::string& text);     // a timed line in the debug log
    void DebugLine(const std::string& text); // a plain line in the debug log
    // Trace lines follow the engine's debug mode: a timed line in the debug
    // log while tracing is on, nothing otherwise (the preparation's steps
    // would bury a station's ordinary debug log).
    void SetTracing(bool on) { m_bTracing = on; }
    bool Tracing() const { return m_bTracing; }
    void TraceLog(const std::string& text);
    // Backs up each log that reached the size limit (start of a job).
    void CheckSizes();

    CLogFile& Log() { return m_Log; }
    CLogFile& DebugLog() { return m_DebugLog; }

private:
    std::string OpenBySwitches();

    std::mutex m_Mutex;
    LogSettings m_Settings;
    CLogFile m_Log;
    CLogFile m_DebugLog;
    std::atomic<bool> m_bTracing{false};
};
