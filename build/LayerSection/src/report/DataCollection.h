#pragma once
// The six data collection files of the log folder: every printed job appends
// a line describing the job, one per model, one when sending starts, one when
// it ends, and lines for events and errors, so that estimates can be set
// against what the printer really did.
//
// The engine fills a DataCollectionState snapshot of its job values; the
// formatting (units, rounding, columns) and the files are here.
//
// Lines are appended whole: one write of the whole line at the end of the file
// under an exclusive lock on it, so lines of other processes and threads never
// interleave. Text fields that hold a comma or a double quotation mark are
// written in double quotation marks, with inner ones doubled, so that a name
// cannot shift the columns; other fields are written as they stand.
//
// Thread rule: WriteRecord and Open may run on any thread, one at a time per
// object (the engine's build thread, the monitor's thread and the thread that
// sets an error take turns); the file lock serialises the writes themselves.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum DataCollectionKind : int {
    kDataJob = 0,
    kDataModel = 1,
    kDataStart = 2,
    kDataEnd = 3,
    kDataEvent = 4,
    kDataError = 5,
    kDataKinds = 6,
};

// "VarnoJobDataCollection" and so on (the file is the base name + ".txt").
const char* DataCollectionBaseName(int kind);
// The header line of the kind, "\r\n" included.
const char* DataCollectionHeader(int kind);

// One prepared model as its line needs it. Most values are its master's (the
// clone master, or the model itself); node id, rectangle and excluded flag are
// the model's own.
struct DataCollectionModel {
    std::string nodeId;
    std::string name;
    std::string path;
    int style = 0;
    int gridStyle = 0;
    int validity = 0;
    int clones = 1;
    std::string material;
    int coated = 0;
    std::string coatingMaterial;
    int hollowed = 0;
    float volume[3] = {0, 0, 0}; // cached model volumes of channels 0..2
    float supportVolume = 0;
    float gridVolume = 0;
    uint32_t polygons = 0;
    // Slice rectangle in tray pixels.
    int left = 0, top = 0, right = 0, bottom = 0;
    float topHeightMm = 0;
    int excluded = 0;
};

// Engine values the records are made of. Amounts in mg, times in seconds.
struct DataCollectionState {
    uint32_t jobId = 0;
    uint32_t initId = 0;
    uint32_t trayId = 0;
    std::string machineName; // the station's printer address text

    // Job record
    std::string jobName;
    std::string origPath;
    std::string buildText;
    int modelsToBuild = 0;
    float trayExtentMm[3] = {0, 0, 0};
    std::string modeName; // full name of the job type; "Invalid" is written when empty
    std::string resin[3];
    std::string supportResin;
    float buildResX = 0, buildResY = 0, densityFactor = 0; // of the prepared job's record

    // Model records
    std::vector<DataCollectionModel> models;
    float resolutionX = 0, resolutionY = 0; // mm per pixel of the record in use

    // Start record
    int continueSlice = 0;
    int numberOfSlices = 0;
    int carpetMarginX = 0, carpetMarginY = 0;
    int trayWidthPx = 0, trayLengthLines = 0;
    int estimatedTime = 0;
    double totalPasses = 0, skippedPasses = 0;
    float modelEstimateMg[3] = {0, 0, 0};
    float supportEstimateMg = 0;
    float tankMg[3] = {0, 0, 0};
    float supportTankMg = 0;
    int eolFlags = 0, eolSlice = 0;
    int prevEolFlags = 0, prevEolSlice = 0;

    // End record
    int errorCode = 0;
    uint16_t printerStopSlice = 0xFFFE; // 0xFFFE: none reported since the job header
    int currentSlice = 0;
    std::function<double(int slice)> sliceHeight; // mm; 0 when not given
    int64_t jobStart = 0, sendStart = 0, lastActivity = 0;
    int64_t waitingTime = 0, heatingTime = 0, pausedTime = 0, timeError = 0;
    float actualMg[3] = {0, 0, 0};
    float actualSupportMg = 0;
    float calculatedMg[3] = {0, 0, 0};
    float calculatedSupportMg = 0;
    int reportedTotalPasses = 0, reportedPrintPasses = 0;
    int minScatter = 0, maxScatter = 0;

    // Event record
    float startTankMg = 0, startSupportTankMg = 0; // channel 0 and support when sending began
};

// The record lines of a kind without the common prefix's date, time and host
// (they are passed in): used by the writer and by tests. Kind 1 gives one line
// per model. Each line ends with "\r\n" and is not yet cleaned.
std::vector<std::string> FormatDataCollectionLines(int kind, const DataCollectionState& state,
                                                   const std::string& message,
                                                   const std::string& date, const std::string& time,
                                                   const std::string& host);
// A field written in double quotation marks when it holds a separator.
std::string CsvField(const std::string& text);
// Line feeds and tabs before the last two characters become blanks.
std::string CleanDataCollectionLine(std::string line);
// The local date (MM/DD/YY) and time (HH:MM:SS) of the prefix, and the host name.
std::string DataCollectionDate(int64_t when);
std::string DataCollectionTime(int64_t when);
std::string ComputerName();

class CDataCollection {
public:
    // `logFolder` ends with a separator or is joined with one.
    explicit CDataCollection(std::string logFolder);
    ~CDataCollection();
    CDataCollection(const CDataCollection&) = delete;
    CDataCollection& operator=(const CDataCollection&) = delete;

    // Opens every closed file (created when missing, its header written when
    // empty). A file that cannot be opened stays closed: message "Can't
    // activate Data Collection file:..." shown unless `noShowMessages`, and
    // always given to the debug log. Returns 6.
    int Open(bool noShowMessages);
    bool IsOpen(int kind) const;
    std::string PathOf(int kind) const;
    // The log folder, ending with a separator.
    const std::string& Folder() const { return m_sFolder; }
    // 1 when the record was made (and written where its file is open), 0 when
    // the job number is 0 (the files are opened all the same).
    int WriteRecord(int kind, const DataCollectionState& state, const char* message,
                    bool noShowMessages, int64_t now);
    // Where the debug-log lines go (the engine's debug log); platform debug by default.
    void SetDebugLog(std::function<void(const std::string&)> debugLog) {
        m_DebugLog = std::move(debugLog);
    }
    // The reason of the last failed write (a full disk loses the line only).
    const std::string& LastWriteError() const { return m_sWriteError; }

private:
    bool AppendLine(int kind, const std::string& line);
    std::string m_sFolder;
    std::array<int, kDataKinds> m_Fd;
    std::function<void(const std::string&)> m_DebugLog;
    std::string m_sWriteError;
};
