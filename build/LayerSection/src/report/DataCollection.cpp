/*
 * Turns a snapshot of a job's state into comma-separated lines and appends them to one text file
 * per record kind. A record call opens whatever files are still closed, formats the lines for its
 * kind, cleans them of stray line breaks and appends each under an exclusive file lock. An empty
 * file gets its column titles when it is opened, so the titles and the line formats have to agree
 * in order and number. The kind is the shared key: it picks the file name, the titles and the
 * formatter, and is also printed in the record. A file that fails to open stays closed and is
 * tried again on a later call.
 */
#include "report/DataCollection.h"

#include "platform/Debug.h"
#include "platform/Format.h"
#include "platform/Prompt.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::format::Format;

namespace {

// Indexed by record kind, as is kHeaders, so both tables must keep the same order as the kinds.
const char* const kBaseNames[kDataKinds] = {
    "VarnoJobDataCollection",    "VarnoModelDataCollection", "VarnoStartJobDataCollection",
    "VarnoEndJobDataCollection", "VarnoEventDataCollection", "VarnoErrorDataCollection",
};

// The first eight titles belong to the common prefix built in FormatDataCollectionLines, the rest
// to the line function of that kind. Adding or moving a column means changing both places. Titles
// are written only to an empty file, so existing files keep the ones they have.
const char* const kHeaders[kDataKinds] = {
    "Job ID,Init ID,Tray ID,Date,Time,Host PC Name,Machine Name,Record Type,Job Name,Job File "
    "Path,Job Picture Path,N of Models,Job Width,Job Depth,Job Height,Build Process, Job Owner, "
    "Model Resin1, Model Resin2,Model Resin3, Support Resin,X Resolution DPI, Y Resolution DPI, "
    "Material Saving Param\r\n",
    "Job ID,Init ID,Tray ID,Date,Time,Host PC Name,Machine Name,Record Type,Model ID,Model "
    "Name,Model File Path,Build Style,Grid Style,Validity,Clones,Model Material,Coated,Coating "
    "Material, Hollowed,Model1 Volume,Model2 Volume,Model3 Volume,Support "
    "Volume,Polygons,Left,Top,Width,Depth,Height,Excluded\r\n",
    "Job ID,Init ID,Tray ID,Date,Time,Host PC Name,Machine Name,Record Type,Job Name,First "
    "Slice,Last Slice,Job Left,Job Top,Job X Extent,Job Y Extent,Estimated Time,Estimated Total "
    "Passes,Estimated Print Passes,Estimated Model1,Estimated Model2,Estimated Model3, Estimated "
    "Support,Model Tank1,Model Tank2,Model Tank3,Support Tank,EOL Type,EOL slice\r\n",
    "Job ID,Init ID,Tray ID,Date,Time,Host PC Name,Machine Name,Record Type,Stop Message,Stop "
    "Reason,Slice Number, Height,Preprocessing Time,Printing Time,Heating Time,Non-printing "
    "Time,Time Error,Time Error Percent,Model1 Consumption,Model2 Consumption,Model3 "
    "Consumption,Support Consumption,Calculated Model1 Consumption,Calculated Model2 "
    "Consumption,Calculated Model3 Consumption,Calculated Support Consumption,Model1 Tank,Model2 "
    "Tank,Model3 Tank,Support Tank,Model1 Consumption Error,Model2 Consumption Error,Model3 "
    "Consumption Error,Support Consumption Error,Model1 Consumption Error Percent,Model2 "
    "Consumption Error Percent,Model3 Consumption Error Percent,Support Consumption Error "
    "Percent,Total Passes,Print Passes,Min Scatter,Max Scatter,Total Passes Error,Print Passes "
    "Error\r\n",
    "Job ID,Init ID,Tray ID,Date,Time,Host PC Name,Machine Name,Record Type,Event Message,Slice "
    "Number,EOL Type,EOL Slice,Model Tank,Support Tank,Calculated Model,Calculated Support,Next "
    "EOL Type,Next EOL slice,New Model Tank,New Support Tank\r\n",
    ("Job ID,Init ID,Tray ID,Date,Time,Host PC Name,Machine Name,Record Type,Error Message,Stop "
     "Reason, Slice Number\r\n"),
};

// Grams from milligrams with the rounding a column asks for.
double G05(double mg) {
    // Meant for columns printed with one decimal, where the added 0.05 lifts a started tenth: 1210
    // mg becomes 1.26 and prints as 1.3.
    return mg / 1000.0 + 0.05;
}
double G49(double mg) {
    // For columns printed without decimals: 1020 mg becomes 1.51 and prints as 2, while 1000 mg
    // becomes 1.49 and prints as 1.
    return mg / 1000.0 + 0.49;
}

// The returned pointer refers to `keep`, which has to live until Format has read it. Each text
// field of one Format call therefore needs its own string; sharing one would overwrite an earlier
// field.
const char* Field(const std::string& text, std::string& keep) {
    keep = CsvField(text);
    return keep.c_str();
}

std::string PicturePath(const std::string& origPath) {
    // Everything from the last dot on is replaced, so "jobs/a.tray" gives "jobs/a.bmp". Without a
    // dot the result is just ".bmp".
    const std::size_t dot = origPath.rfind('.');
    return (dot == std::string::npos ? std::string() : origPath.substr(0, dot)) + ".bmp";
}

std::string JobLine(const DataCollectionState& s, const std::string& prefix) {
    std::string a, b, c, d, e, f, g, h, i;
    const std::string mode = s.modeName.empty() ? "Invalid" : s.modeName;
    return Format("%s,%s,%s,%s,%d,%.2f,%.2f,%.2f,%s,%s,%s,%s,%s,%s,%.2f,%.2f,%.2f\r\n",
                  prefix.c_str(), Field(s.jobName, a), Field(s.origPath, b),
                  Field(PicturePath(s.origPath), c), s.modelsToBuild, double(s.trayExtentMm[0]),
                  double(s.trayExtentMm[1]), double(s.trayExtentMm[2]), Field(mode, d),
                  Field(s.buildText, e), Field(s.resin[0], f), Field(s.resin[1], g),
                  Field(s.resin[2], h), Field(s.supportResin, i), double(s.buildResX),
                  double(s.buildResY), double(s.densityFactor));
}

std::string ModelLine(const DataCollectionState& s, const DataCollectionModel& m,
                      const std::string& prefix) {
    std::string a, b, c, d, e;
    // Position and size are scaled by the resolution, with the size taken as a difference first:
    // left 100, right 350 and resolutionX 0.1 print a width of 25.00. The height is already in mm.
    // The support column is the sum of support and grid volume.
    return Format(
        "%s,%s,%s,%s,%d,%d,%d,%d,%s,%d,%s,%d,%.1f,%.1f,%.1f,%.1f,%u,%.2f,%.2f,%.2f,%.2f,%.2f, "
        "%d\r\n",
        prefix.c_str(), Field(m.nodeId, a), Field(m.name, b), Field(m.path, c), m.style,
        m.gridStyle, m.validity, m.clones, Field(m.material, d), m.coated,
        Field(m.coatingMaterial, e), m.hollowed, G05(m.volume[0]), G05(m.volume[1]),
        G05(m.volume[2]), G05(double(m.supportVolume) + m.gridVolume), m.polygons,
        double(m.left) * s.resolutionX, double(m.top) * s.resolutionY,
        double(m.right - m.left) * s.resolutionX, double(m.bottom - m.top) * s.resolutionY,
        double(m.topHeightMm), m.excluded);
}

std::string StartLine(const DataCollectionState& s, const std::string& prefix) {
    std::string a;
    // Print passes are the total less the skipped ones. Estimates are printed to a tenth of a
    // gram, tank contents in whole grams. The EOL slice is meaningful only with EOL flags set, so
    // -1 stands in for it otherwise.
    return Format(
        "%s,%s,%d,%d,%d,%d,%d,%d,%d,%d,%d,%.1f,%.1f,%.1f,%.1f,%.0f,%.0f,%.0f,%.0f,%d,%d\r\n",
        prefix.c_str(), Field(s.jobName, a), s.continueSlice, s.numberOfSlices, s.carpetMarginX,
        s.carpetMarginY, s.trayWidthPx, s.trayLengthLines, s.estimatedTime, int(s.totalPasses),
        int(s.totalPasses - s.skippedPasses), G05(s.modelEstimateMg[0]), G05(s.modelEstimateMg[1]),
        G05(s.modelEstimateMg[2]), G05(s.supportEstimateMg), G49(s.tankMg[0]), G49(s.tankMg[1]),
        G49(s.tankMg[2]), G49(s.supportTankMg), s.eolFlags, s.eolFlags != 0 ? s.eolSlice : -1);
}

std::string EndLine(const DataCollectionState& s, const std::string& message,
                    const std::string& prefix) {
    // 0xFFFE selects the current slice. Any other value is read as a signed 16-bit number, so
    // 0xFFFF is reported as -1.
    const int slice =
        s.printerStopSlice == 0xFFFE ? s.currentSlice : int(int16_t(s.printerStopSlice));
    // The height lookup is optional; without it the column is 0.
    const double height = s.sliceHeight ? s.sliceHeight(slice) : 0.0;
    // The spans all start at sendStart and overlap. With sendStart 100, jobStart 400, lastActivity
    // 4100, heating 200, waiting 100 and paused 100, preprocessing is 100, printing 4000 and busy
    // 3600.
    const int64_t preprocessing = s.jobStart - s.sendStart - s.heatingTime;
    const int64_t printing = s.lastActivity - s.sendStart;
    const int64_t busy =
        s.lastActivity - s.waitingTime - s.pausedTime - s.heatingTime - s.sendStart;
    // A job that stopped before any net working time would divide by zero or a negative span, so
    // it reports 0. With busy 3600, a time error of 180 gives 5 percent.
    const double timeErrorPercent = busy < 1 ? 0.0 : double(s.timeError) * 100.0 / double(busy);

    // Estimate against calculated consumption; meaningless after an error.
    double error[4] = {0, 0, 0, 0}, percent[4] = {0, 0, 0, 0};
    int totalPassError = 0, printPassError = 0;
    if (s.errorCode == 0) {
        const double calculated[4] = {s.calculatedMg[0], s.calculatedMg[1], s.calculatedMg[2],
                                      s.calculatedSupportMg};
        const double estimate[4] = {s.modelEstimateMg[0], s.modelEstimateMg[1],
                                    s.modelEstimateMg[2], s.supportEstimateMg};
        for (int k = 0; k < 4; ++k) {
            // In grams, positive when more was calculated than estimated: 5000 mg against 4500 mg
            // gives 0.5.
            error[k] = (calculated[k] - estimate[k]) / 1000.0;
            percent[k] =
                calculated[k] <= 0 ? 0.0 : (calculated[k] - estimate[k]) / (calculated[k] * 10.0);
        }
        totalPassError = int(s.reportedTotalPasses - s.totalPasses);
        // Skipped passes come off the plan before comparing: 1000 total with 40 skipped and 955
        // reported gives -5.
        printPassError = int(s.reportedPrintPasses - (s.totalPasses - s.skippedPasses));
    }
    std::string a;
    return Format(
        "%s,%s,%d,%d,%f,%d,%d,%d,%d,%d,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,"
        "%.0f,%.0f,%.0f,%.0f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%d,%d,%d,%d,%d,%d\r\n",
        prefix.c_str(), Field(message, a), s.errorCode, slice, height, int(preprocessing),
        int(printing), int(s.heatingTime), int(s.waitingTime + s.pausedTime), int(s.timeError),
        timeErrorPercent, G05(s.actualMg[0]), G05(s.actualMg[1]), G05(s.actualMg[2]),
        G05(s.actualSupportMg), G05(s.calculatedMg[0]), G49(s.calculatedMg[1]),
        G49(s.calculatedMg[2]), G05(s.calculatedSupportMg), G49(s.tankMg[0]), G49(s.tankMg[1]),
        G49(s.tankMg[2]), G49(s.supportTankMg), error[0], error[1], error[2], error[3], percent[0],
        percent[1], percent[2], percent[3], s.reportedTotalPasses, s.reportedPrintPasses,
        s.minScatter, s.maxScatter, totalPassError, printPassError);
}

std::string EventLine(const DataCollectionState& s, const std::string& message,
                      const std::string& prefix) {
    std::string a;
    // The line sets the state before the event beside the state after it: previous EOL flags and
    // starting tank contents first, then the current ones. Each EOL slice becomes -1 when its own
    // flags are 0. Only the first model channel is reported here.
    return Format("%s,%s,%d,%d,%d,%.0f,%.0f,%.1f,%.1f,%d,%d,%.0f,%.0f\r\n", prefix.c_str(),
                  Field(message, a), s.currentSlice, s.prevEolFlags,
                  s.prevEolFlags != 0 ? s.prevEolSlice : -1, G05(s.startTankMg),
                  G05(s.startSupportTankMg), G05(s.modelEstimateMg[0]), G05(s.supportEstimateMg),
                  s.eolFlags, s.eolFlags != 0 ? s.eolSlice : -1, G49(s.tankMg[0]),
                  G49(s.supportTankMg));
}

std::string ErrorLine(const DataCollectionState& s, const std::string& message,
                      const std::string& prefix) {
    std::string a;
    return Format("%s,%s,%d,%d\r\n", prefix.c_str(), Field(message, a), s.errorCode,
                  s.currentSlice);
}

std::tm CollectionLocalTime(int64_t when) {
    // localtime_r fills the local struct instead of the static buffer that localtime shares
    // between threads. The result is in the station's time zone.
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

} // namespace

const char* DataCollectionBaseName(int kind) {
    return kind >= 0 && kind < kDataKinds ? kBaseNames[kind] : "";
}

const char* DataCollectionHeader(int kind) {
    return kind >= 0 && kind < kDataKinds ? kHeaders[kind] : "";
}

std::string CsvField(const std::string& text) {
    // Text is quoted only when a comma or quote would break the columns, and inner quotes are
    // doubled: a"b becomes "a""b". A line feed does not cause quoting, as CleanDataCollectionLine
    // later replaces it with a space.
    if (text.find_first_of(",\"") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CleanDataCollectionLine(std::string line) {
    // The last two characters are the line's own "\r\n" and must survive, so the line has to
    // arrive with its ending. Line feeds and tabs before it come from names or messages and would
    // split the record. Lines shorter than two characters pass unchanged.
    const std::size_t keep = line.size() >= 2 ? line.size() - 2 : 0;
    for (std::size_t i = 0; i < keep; ++i)
        if (line[i] == '\n' || line[i] == '\t')
            line[i] = ' ';
    return line;
}

std::string DataCollectionDate(int64_t when) {
    const std::tm tm = CollectionLocalTime(when);
    // Month comes first. tm_mon counts from 0 and tm_year from 1900, so a tm_year of 124 prints as
    // 24.
    return Format("%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
}

std::string DataCollectionTime(int64_t when) {
    const std::tm tm = CollectionLocalTime(when);
    return Format("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string ComputerName() {
    char name[128] = {};
    // The last byte is kept out of the call's reach and stays zero, so a cut-off host name is
    // still terminated.
    if (gethostname(name, sizeof name - 1) != 0)
        return "UNKNOWN";
    return name;
}

std::vector<std::string> FormatDataCollectionLines(int kind, const DataCollectionState& s,
                                                   const std::string& message,
                                                   const std::string& date, const std::string& time,
                                                   const std::string& host) {
    std::string h, m;
    // These are the eight columns shared by all kinds, with the kind itself as the last. h and m
    // hold the quoted names until Format returns.
    const std::string prefix =
        Format("%u,%u ,%u,%s,%s,%s,%s,%d", s.jobId, s.initId, s.trayId, date.c_str(), time.c_str(),
               Field(host, h), Field(s.machineName, m), kind);
    switch (kind) {
    case kDataJob:
        return {JobLine(s, prefix)};
    // One line per model, all with the same prefix; a job without models gives no lines. The other
    // known kinds give exactly one line.
    case kDataModel: {
        std::vector<std::string> lines;
        for (const DataCollectionModel& model : s.models)
            lines.push_back(ModelLine(s, model, prefix));
        return lines;
    }
    case kDataStart:
        return {StartLine(s, prefix)};
    case kDataEnd:
        return {EndLine(s, message, prefix)};
    case kDataEvent:
        return {EventLine(s, message, prefix)};
    case kDataError:
        return {ErrorLine(s, message, prefix)};
    default:
        return {};
    }
}

CDataCollection::CDataCollection(std::string logFolder) : m_sFolder(std::move(logFolder)) {
    if (!m_sFolder.empty() && m_sFolder.back() != '/')
        m_sFolder += '/';
    // -1 marks a closed file. Zero would not do, since 0 is a valid descriptor.
    m_Fd.fill(-1);
    m_DebugLog = [](const std::string& line) { platform::debug::Print("%s\n", line.c_str()); };
}

CDataCollection::~CDataCollection() {
    for (int fd : m_Fd)
        if (fd >= 0)
            close(fd);
}

std::string CDataCollection::PathOf(int kind) const {
    return m_sFolder + DataCollectionBaseName(kind) + ".txt";
}

bool CDataCollection::IsOpen(int kind) const {
    return kind >= 0 && kind < kDataKinds && m_Fd[kind] >= 0;
}

namespace {

// write may take only part of the text, so the loop goes on from where it stopped and retries
// after a signal. A write of 0 bytes counts as failure; it need not set errno, which is why the
// callers fall back to EIO when errno is 0.
bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// Holds the file's exclusive lock for one append (other engines of the
// station append to the same files).
class FileLock {
public:
    explicit FileLock(int fd) : m_nFd(fd) {
        // Waiting for another engine's lock can be interrupted by a signal, so the request is
        // repeated.
        while (flock(m_nFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // The descriptor stays open between appends, so the lock must be given up here; otherwise
    // other engines would wait until the file is closed.
    ~FileLock() { flock(m_nFd, LOCK_UN); }

private:
    int m_nFd;
};

} // namespace

// May be called repeatedly: files already open are skipped. One failing file does not stop the
// others, and the result is kDataKinds whether or not they opened.
int CDataCollection::Open(bool noShowMessages) {
    for (int kind = 0; kind < kDataKinds; ++kind) {
        if (m_Fd[kind] >= 0)
            continue;
        const std::string path = PathOf(kind);
        // Appending never empties a file that another program holds open.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        bool ok = fd >= 0;
        int error = ok ? 0 : errno;
        if (ok) {
            // The lock covers both the size check and the header. Without it two engines starting
            // together could each see an empty file and write the titles twice. The block ends
            // before the failure path below, so the lock is released while fd is still open.
            FileLock lock(fd);
            struct stat st {};
            if (fstat(fd, &st) != 0) {
                ok = false;
                error = errno;
            } else if (st.st_size == 0 && !WriteAll(fd, DataCollectionHeader(kind))) {
                ok = false;
                error = errno ? errno : EIO;
            }
        }
        if (!ok) {
            if (fd >= 0)
                close(fd);
            const std::string text =
                Format("Can't activate Data Collection file:%s The cause: %.255s", path.c_str(),
                       std::strerror(error));
            // Only the prompt can be suppressed; the debug log gets the text either way.
            if (!noShowMessages)
                platform::prompt::ShowMessage(text);
            if (m_DebugLog)
                m_DebugLog(text);
            continue;
        }
        // Stored only after the header step succeeded, so a descriptor in m_Fd belongs to a file
        // that was not empty or has just received its titles.
        m_Fd[kind] = fd;
    }
    return kDataKinds;
}

// `kind` must be in range; WriteRecord checks it. The lock is held for one line, so lines of other
// engines may fall between the model lines of one job. After a failure the file stays open and the
// cause is kept in m_sWriteError.
bool CDataCollection::AppendLine(int kind, const std::string& line) {
    if (m_Fd[kind] < 0)
        return false;
    FileLock lock(m_Fd[kind]);
    if (!WriteAll(m_Fd[kind], line)) {
        m_sWriteError = Format("%s: %s", PathOf(kind).c_str(), std::strerror(errno ? errno : EIO));
        if (m_DebugLog)
            m_DebugLog("Data collection line lost: " + m_sWriteError);
        return false;
    }
    return true;
}

int CDataCollection::WriteRecord(int kind, const DataCollectionState& state, const char* message,
                                 bool noShowMessages, int64_t now) {
    if (kind < 0 || kind >= kDataKinds)
        return 0;
    // Opening comes before the job check, so a call without a job still creates the files and
    // their titles. One closed file makes Open try all the closed ones.
    if (m_Fd[kind] < 0)
        Open(noShowMessages);
    if (state.jobId == 0)
        return 0;
    // Date and time both come from `now`, so all lines of one call carry the same stamp.
    const auto lines =
        FormatDataCollectionLines(kind, state, message ? message : "", DataCollectionDate(now),
                                  DataCollectionTime(now), ComputerName());
    // Cleaning works on the finished line, after quoting, so it covers every text field at once.
    for (const std::string& line : lines)
        AppendLine(kind, CleanDataCollectionLine(line));
    return 1;
}
