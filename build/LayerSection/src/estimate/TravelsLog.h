#pragma once
// The travels log "TravelsList.csv": one line per head travel of an
// estimate, for tuning the travel model against the printer.
//
// Lines are appended whole under a lock (threads of this process and other
// processes through the file lock), so two estimates never interleave.
// Thread rule: any thread.
#include <cstdio>
#include <mutex>
#include <string>

struct TravelRecord {
    int id = 0;        // low 16 bits of the estimate's start time
    double layers = 0; // layers the travel stands for
    int xStart = 0, xEnd = 0;
    double xMm = 0;
    int yStart = 0, yEnd = 0;
    double yMm = 0;
    int type = 0;
    bool yDuringXDeceleration = false;
    double seconds = 0;
};

class CTravelsLog {
public:
    static constexpr const char* kHeader =
        "ID, Travels #, X Start, X End, X Dist [mm], Y Start, Y End, Y Dist [mm], Type, Y starts "
        "upon X Deceleration, Time of Travel\r\n";

    CTravelsLog() = default;
    ~CTravelsLog() { Close(); }
    CTravelsLog(const CTravelsLog&) = delete;
    CTravelsLog& operator=(const CTravelsLog&) = delete;

    // Opens (creates) `folder`/TravelsList.csv at its end and writes the
    // header into an empty file; false when it cannot be opened.
    bool Open(const std::string& folder);
    bool IsOpen() const { return m_pFile != nullptr; }
    void Close();
    void Write(const TravelRecord& record);
    int Lines() const { return m_nLines; }

    // The line of one travel (line feeds and tabs inside it made blanks).
    static std::string FormatLine(const TravelRecord& record);

private:
    std::mutex m_Mutex;
    std::FILE* m_pFile = nullptr;
    int m_nLines = 0;
};
