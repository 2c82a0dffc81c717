// Data collection lines against lines worked out by hand from the column
// rules, and the files: headers once, whole lines under concurrent writers,
// files that cannot be opened.
#include "report/DataCollection.h"

#include "platform/Prompt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace data_collection_test {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kNow = 1772600767; // 03/04/26 05:06:07 UTC

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison with the expected text.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Columns of a line: commas outside double quotation marks, plus one.
int Columns(const std::string& line) {
    int n = 1;
    bool quoted = false;
    for (char c : line) {
        // A doubled quotation mark inside a quoted field flips the state twice and so changes
        // nothing: "a ""b"", c" counts as one column.
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            ++n;
    }
    return n;
}

DataCollectionState SmallJob() {
    DataCollectionState s;
    s.jobId = 1700000000;
    s.initId = 1700000000;
    s.trayId = 1699999000;
    s.machineName = "PRINTER-A";
    s.jobName = "gears";
    s.origPath = "/data/jobs/gears.vrnzf";
    s.buildText = "alice";
    s.modelsToBuild = 2;
    s.trayExtentMm[0] = 120.5f;
    s.trayExtentMm[1] = 80.25f;
    s.trayExtentMm[2] = 33.333f;
    s.modeName = "High Quality";
    s.resin[0] = "VeroClear";
    s.supportResin = "SUP705";
    s.buildResX = 600;
    s.buildResY = 300;
    s.densityFactor = 1;
    s.resolutionX = 25.4f / 600;
    s.resolutionY = 25.4f / 300;
    DataCollectionModel m;
    m.nodeId = "N1";
    m.name = "gear, left";
    m.path = "/m/gear.stl";
    m.style = 1;
    m.validity = 3;
    m.clones = 2;
    m.material = "VeroClear";
    // Printed as 12.4: the amount is divided by 1000 and 0.05 is added before it is written with
    // one decimal. For the same reason an amount of 0 prints as 0.1, not 0.0.
    m.volume[0] = 12345;
    // Support and grid share one column: (2000 + 230) / 1000 + 0.05 = 2.28, printed as 2.3.
    m.supportVolume = 2000;
    m.gridVolume = 230;
    m.polygons = 5000;
    // The line gives left, top, width and height in mm, not the right and bottom edges: 100 pixels
    // at 25.4 / 600 are 4.23, 50 lines at 25.4 / 300 are 4.23, 400 - 100 pixels are 12.70 and 250
    // - 50 lines are 16.93.
    m.left = 100;
    m.top = 50;
    m.right = 400;
    m.bottom = 250;
    m.topHeightMm = 20.5f;
    // The list takes a copy, so the changes to m below make a second model that differs only in
    // its id and its exclusion.
    s.models = {m};
    m.nodeId = "N2";
    m.excluded = 1;
    s.models.push_back(m);
    s.numberOfSlices = 500;
    s.carpetMarginX = 10;
    s.carpetMarginY = 20;
    s.trayWidthPx = 5000;
    s.trayLengthLines = 3000;
    s.estimatedTime = 7200;
    // Pass counts lose their fraction in the start line: 1234.7 gives 1234, and the printed passes
    // 1234.7 - 100.2 = 1134.5 give 1134.
    s.totalPasses = 1234.7;
    s.skippedPasses = 100.2;
    s.modelEstimateMg[0] = 15020;
    s.supportEstimateMg = 4320;
    s.tankMg[0] = 3000000;
    // Tank weights are rounded to whole grams, not cut: 1500.6 g prints as 1501.
    s.supportTankMg = 1500600;
    s.currentSlice = 499;
    s.sliceHeight = [](int slice) { return (slice + 0.5) * 0.03; };
    s.jobStart = 1000;
    s.sendStart = 900;
    s.heatingTime = 30;
    s.lastActivity = 8000;
    s.waitingTime = 40;
    s.pausedTime = 60;
    s.timeError = 140;
    s.actualMg[0] = 14010;
    s.actualSupportMg = 4210;
    s.calculatedMg[0] = 15520;
    // The second and third calculated amounts gain 0.5 before printing, while the first and the
    // support gain 0.05: 1000 prints as 1.5 and an unset third as 0.5, but 15520 as 15.6.
    s.calculatedMg[1] = 1000;
    // The end line also gives calculated less estimated, here without any added fraction: 15.52 -
    // 15.02 = 0.5 for the first material and 4.11 - 4.32 = -0.21, printed as -0.2, for the
    // support.
    s.calculatedSupportMg = 4110;
    // Set against the estimate before the fraction is dropped: 1240 - 1234.7 = 5.3 gives 5, where
    // cutting the estimate to 1234 first would give 6.
    s.reportedTotalPasses = 1240;
    s.reportedPrintPasses = 1130;
    s.minScatter = 2;
    s.maxScatter = 9;
    s.startTankMg = 3100000;
    s.startSupportTankMg = 1600000;
    return s;
}

// The space after the second id is part of the line format, and lines are compared character for
// character.
const std::string kPrefix = "1700000000,1700000000 ,1699999000,03/04/26,05:06:07,host1,PRINTER-A,";

// Date, time and host are passed in as fixed text, so the expected lines depend on neither the
// clock nor the computer.
std::vector<std::string> Lines(int kind, const DataCollectionState& s,
                               const std::string& msg = "") {
    return FormatDataCollectionLines(kind, s, msg, "03/04/26", "05:06:07", "host1");
}

TEST(DataCollectionLines, EveryKindWorkedByHand) {
    const DataCollectionState s = SmallJob();
    struct Row {
        int kind;
        std::string message;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {kDataJob,
         "",
         {kPrefix + "0,gears,/data/jobs/gears.vrnzf,/data/jobs/gears.bmp,2,120.50,80.25,33.33,"
                    "High Quality,alice,VeroClear,,,SUP705,600.00,300.00,1.00\r\n"}},
        {kDataModel,
         "",
         {kPrefix + "1,N1,\"gear, left\",/m/gear.stl,1,0,3,2,VeroClear,0,,0,12.4,0.1,0.1,2.3,5000,"
                    "4.23,4.23,12.70,16.93,20.50, 0\r\n",
          kPrefix + "1,N2,\"gear, left\",/m/gear.stl,1,0,3,2,VeroClear,0,,0,12.4,0.1,0.1,2.3,5000,"
                    "4.23,4.23,12.70,16.93,20.50, 1\r\n"}},
        {kDataStart,
         "",
         {kPrefix + "2,gears,0,500,10,20,5000,3000,7200,1234,1134,15.1,0.1,0.1,4.4,3000,0,0,1501,"
                    "0,-1\r\n"}},
        // Slice 499 (none reported by the printer) at 14.985 mm; preprocessing
        // 1000 - 900 - 30; printing 8000 - 900; time error 140 of 6970 s busy.
        {kDataEnd,
         "",
         {kPrefix + "3,,0,499,14.985000,70,7100,30,100,140,2.0,14.1,0.1,0.1,4.3,15.6,1.5,0.5,4.2,"
                    "3000,0,0,1501,0.5,1.0,0.0,-0.2,0.0,0.1,0.0,-0.0,1240,1130,2,9,5,-4\r\n"}},
        {kDataEvent,
         "Paused",
         {kPrefix + "4,Paused,499,0,-1,3100,1600,15.1,4.4,0,-1,3000,1501\r\n"}},
        {kDataError, "Printer stopped", {kPrefix + "5,Printer stopped,0,499\r\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Whole lists are compared, so the number of lines counts too: one per model for the model
        // kind, excluded models included, and a single line for the other kinds.
        EXPECT_EQ(Lines(row.kind, s, row.message), row.expected);
    }
}

TEST(DataCollectionLines, ErrorEndZeroesEstimateComparisons) {
    DataCollectionState s = SmallJob();
    s.errorCode = 1005;
    // Read as a signed 16-bit number this is -1, which takes the place of the current slice 499 in
    // the end line; its height is (-1 + 0.5) * 0.03 = -0.015.
    s.printerStopSlice = 0xFFFF; // the printer stopped at slice -1 (signed)
    s.prevEolFlags = 2;
    s.prevEolSlice = 300;
    s.eolFlags = 1;
    s.eolSlice = 310;
    const auto end = Lines(kDataEnd, s, "Printer\tstopped\nhard, now");
    ASSERT_EQ(end.size(), 1u);
    // Formatting quotes the message for its comma; the separate cleaning step turns its tab and
    // line feed into spaces. With an error code the amounts, times and reported passes stay, and
    // only the columns that compare them with the estimate become zero.
    EXPECT_EQ(CleanDataCollectionLine(end[0]),
              kPrefix + "3,\"Printer stopped hard, now\",1005,-1,-0.015000,70,7100,30,100,140,2.0,"
                        "14.1,0.1,0.1,4.3,15.6,1.5,0.5,4.2,3000,0,0,1501,0.0,0.0,0.0,0.0,0.0,0.0,"
                        "0.0,0.0,1240,1130,2,9,0,0\r\n");
    // Events keep the current slice 499 even when the printer has reported its own stop slice.
    EXPECT_EQ(Lines(kDataEvent, s, "Tanks are changed")[0],
              kPrefix + "4,Tanks are changed,499,2,300,3100,1600,15.1,4.4,1,310,3000,1501\r\n");
    const std::string start = Lines(kDataStart, s)[0];
    // The last 8 characters are the two end-of-material columns with the comma before them and the
    // line end.
    EXPECT_EQ(start.substr(start.size() - 8), ",1,310\r\n");
}

TEST(DataCollectionLines, EdgeValues) {
    DataCollectionState s = SmallJob();
    s.origPath = "";
    s.modeName = "";
    // The picture's path is the tray's path with its extension replaced by .bmp. Without an
    // extension nothing of the name is kept, so both an empty path and "noextension" give just
    // ".bmp".
    EXPECT_NE(Lines(kDataJob, s)[0].find(",gears,,.bmp,2,"), std::string::npos);
    EXPECT_NE(Lines(kDataJob, s)[0].find(",Invalid,"), std::string::npos);
    s.origPath = "noextension";
    EXPECT_NE(Lines(kDataJob, s)[0].find(",noextension,.bmp,"), std::string::npos);
    // Busy time below a second: no percentage; calculated 0 or less: no percentage.
    s.lastActivity = s.sendStart + s.waitingTime + s.pausedTime + s.heatingTime;
    s.calculatedMg[0] = -5;
    const std::string end = Lines(kDataEnd, s)[0];
    // Printing took 1030 - 900 = 130 s, and less 100 s of waiting and pausing and 30 s of heating
    // no busy time is left to divide by. The time error itself is still written.
    EXPECT_NE(end.find(",140,0.0,"), std::string::npos);
    s.models.clear();
    EXPECT_TRUE(Lines(kDataModel, s).empty());
}

TEST(DataCollectionLines, HeadersHaveTheRecordsColumns) {
    const DataCollectionState s = SmallJob();
    for (int kind = 0; kind < kDataKinds; ++kind) {
        SCOPED_TRACE(kind);
        const std::string header = DataCollectionHeader(kind);
        EXPECT_EQ(header.rfind(
                      "Job ID,Init ID,Tray ID,Date,Time,Host PC Name,Machine Name,Record Type,", 0),
                  0u);
        EXPECT_EQ(header.substr(header.size() - 2), "\r\n");
        // The model kind gives one line per model, so the job needs at least one model for the
        // first line to exist.
        EXPECT_EQ(Columns(header), Columns(Lines(kind, s, "m")[0]));
    }
}

TEST(DataCollectionLines, QuotingAndCleaning) {
    struct Row {
        std::string in, field;
    };
    for (const Row& row : {Row{"plain", "plain"}, Row{"a,b", "\"a,b\""},
                           Row{"say \"hi\"", "\"say \"\"hi\"\"\""}, Row{"", ""}})
        EXPECT_EQ(CsvField(row.in), row.field);
    // Only tabs and line feeds before the final one become spaces; carriage returns stay, which
    // keeps the closing "\r\n" intact.
    EXPECT_EQ(CleanDataCollectionLine("a\tb\nc\rd\r\n"), "a b c\rd\r\n");
    EXPECT_EQ(CleanDataCollectionLine("\n"), "\n");
}

class DataCollectionFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Records are stamped in local time, so the zone is fixed for kNow to give 05:06:07 on any
        // computer; tzset makes the C library take up the change.
        setenv("TZ", "UTC", 1);
        tzset();
        // mkdtemp writes the made name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/varno_dc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
        platform::prompt::SetMessageHandler([this](const std::string& t) { m_Shown.push_back(t); });
    }
    void TearDown() override {
        // The handler holds this fixture's address and is kept outside it, so it must be taken
        // away before the fixture is destroyed.
        platform::prompt::SetMessageHandler({});
        fs::remove_all(m_Dir);
    }
    fs::path m_Dir;
    std::vector<std::string> m_Shown;
};

TEST_F(DataCollectionFiles, HeadersOnceAndRecordsAppended) {
    fs::create_directories(m_Dir / "logs");
    {
        CDataCollection dc((m_Dir / "logs").string());
        DataCollectionState zero = SmallJob();
        zero.jobId = 0;
        // A job id of 0 writes no record and returns 0, yet the call still makes all the files
        // with their headers.
        EXPECT_EQ(dc.WriteRecord(kDataJob, zero, nullptr, false, kNow), 0);
        for (int kind = 0; kind < kDataKinds; ++kind) {
            EXPECT_TRUE(dc.IsOpen(kind));
            EXPECT_EQ(ReadAll(dc.PathOf(kind)), DataCollectionHeader(kind));
        }
        EXPECT_EQ(dc.WriteRecord(kDataEvent, SmallJob(), "Resumed", false, kNow), 1);
    }
    CDataCollection again((m_Dir / "logs").string());
    EXPECT_EQ(again.Open(false), 6);
    EXPECT_EQ(again.WriteRecord(kDataError, SmallJob(), "a\nb", false, kNow), 1);
    const std::string events = ReadAll(again.PathOf(kDataEvent));
    EXPECT_EQ(events.rfind(DataCollectionHeader(kDataEvent), 0), 0u);
    // The search starts at 1 to pass over the header at the start; a second one would mean that
    // reopening had written it again.
    EXPECT_EQ(events.find(DataCollectionHeader(kDataEvent), 1), std::string::npos);
    EXPECT_NE(events.find(",03/04/26,05:06:07,"), std::string::npos);
    EXPECT_NE(events.find(",4,Resumed,499,"), std::string::npos);
    EXPECT_NE(ReadAll(again.PathOf(kDataError)).find(",5,a b,0,499\r\n"), std::string::npos);
    EXPECT_TRUE(m_Shown.empty());
}

TEST_F(DataCollectionFiles, UnopenableFolderIsReportedAndRetried) {
    const fs::path folder = m_Dir / "missing";
    CDataCollection dc(folder.string());
    std::vector<std::string> debug;
    dc.SetDebugLog([&](const std::string& line) { debug.push_back(line); });
    // The result is 6 although no file could be opened, so it does not tell success; IsOpen does.
    EXPECT_EQ(dc.Open(true), 6);
    EXPECT_TRUE(m_Shown.empty()); // suppressed
    ASSERT_EQ(debug.size(), 6u);
    EXPECT_EQ(
        debug[0].rfind("Can't activate Data Collection file:" + dc.PathOf(0) + " The cause: ", 0),
        0u);
    EXPECT_EQ(dc.WriteRecord(kDataJob, SmallJob(), nullptr, false, kNow), 1); // made, not written
    // Writing one kind tries all six files again, and each failure is shown because this call does
    // not suppress messages.
    EXPECT_EQ(m_Shown.size(), 6u);
    fs::create_directories(folder);
    EXPECT_EQ(dc.WriteRecord(kDataJob, SmallJob(), nullptr, false, kNow), 1);
    EXPECT_TRUE(dc.IsOpen(kDataJob));
    EXPECT_NE(ReadAll(dc.PathOf(kDataJob)).find(",0,gears,"), std::string::npos);
}

TEST_F(DataCollectionFiles, ConcurrentWritersKeepLinesWhole) {
    constexpr int kWriters = 4, kLines = 150;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CDataCollection dc(m_Dir.string());
            DataCollectionState s = SmallJob();
            // Each writer has its own letter and length, from 300 a's to 303 d's, so a line mixed
            // from two writers or cut short fails the check below.
            const std::string msg(300 + w, char('a' + w));
            for (int i = 0; i < kLines; ++i)
                dc.WriteRecord(kDataEvent, s, msg.c_str(), true, kNow);
            // Leaves at once: a child that returned from here would go on into the parent's checks
            // and remove the shared folder in TearDown.
            _exit(0);
        }
        children.push_back(pid);
    }
    // All writers must have ended before the file is read, or the record count would be short.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(ReadAll(m_Dir / "VarnoEventDataCollection.txt"));
    std::string line;
    int headers = 0, records = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Job ID,", 0) == 0) {
            ++headers;
            continue;
        }
        ++records;
        const std::size_t at = line.find(",4,");
        ASSERT_NE(at, std::string::npos) << line;
        // Nothing in the prefix matches ",4,", so the first match is the record type and the next
        // character is the message's first letter, which gives the expected length.
        const char c = line[at + 3];
        EXPECT_NE(line.find(",4," + std::string(300 + (c - 'a'), c) + ",499,"), std::string::npos);
    }
    // The writers race to make the file, and just one of them may write the header.
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(records, kWriters * kLines);
}

} // namespace

} // namespace data_collection_test
