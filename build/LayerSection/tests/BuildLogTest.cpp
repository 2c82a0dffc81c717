// The build logs: line forms, switches, the size limit and whole lines from
// several threads and processes.
#include "BuildLog.h"
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace build_log_test {

namespace {

// True when `pattern` occurs in `text`, each '#' standing for a digit.
bool Matches(const std::string& text, const std::string& pattern) {
    // The bound keeps at + i inside text, so a text shorter than the pattern skips the loop and
    // gives false. The search is unanchored: text before or after the match does not matter.
    for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at) {
        std::size_t i = 0;
        for (; i < pattern.size(); ++i) {
            const char c = text[at + i];
            // The cast is needed because std::isdigit is undefined for a negative char, which a
            // byte above 127 can be.
            if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(c)) : c != pattern[i])
                break;
        }
        if (i == pattern.size())
            return true;
    }
    return false;
}

class BuildLog : public ::testing::Test {
protected:
    // Settings not set here keep their LogSettings defaults, and the tests that leave fileName
    // alone read Varno.log and Varno_debug.log.
    LogSettings Settings() {
        LogSettings s;
        s.folder = m_Dir.Root();
        return s;
    }
    // GoogleTest builds a new fixture object for each test, so no test sees another's log files.
    fixtures::TempDir m_Dir;
};

TEST_F(BuildLog, PathsFollowTheFileNameAndAnEmptyNameIsVarno) {
    LogSettings s = Settings();
    s.fileName = "";
    EXPECT_EQ(CBuildLog::LogPath(s), m_Dir.Path("Varno.log"));
    EXPECT_EQ(CBuildLog::DebugLogPath(m_Dir.Path("Varno.log")), m_Dir.Path("Varno_debug.log"));
    // The name holds a dot of its own, so the debug suffix must go before the final .log and not
    // at the first dot.
    s.fileName = "Jobs.v2";
    EXPECT_EQ(CBuildLog::DebugLogPath(CBuildLog::LogPath(s)), m_Dir.Path("Jobs.v2_debug.log"));
}

TEST_F(BuildLog, DatedLinesGoToBothLogsOrToTheDebugLogAlone) {
    CBuildLog log;
    ASSERT_EQ(log.Apply(Settings()), "");
    // The second argument picks the target: 0 writes to both logs, 1 to the debug log alone.
    log.WriteLogStr("both", 0);
    log.WriteLogStr("debug only", 1);
    log.Trace("traced");
    const std::string main = fixtures::ReadFile(m_Dir.Path("Varno.log"));
    const std::string debug = fixtures::ReadFile(m_Dir.Path("Varno_debug.log"));
    // WriteLogStr puts two line breaks and a full date before its text, while Trace below puts one
    // line break and the time only.
    EXPECT_TRUE(Matches(main, "\r\n\r\n##/##/## ##:##:## : both")) << main;
    EXPECT_EQ(main.find("debug only"), std::string::npos);
    EXPECT_NE(debug.find(" : debug only"), std::string::npos);
    EXPECT_TRUE(Matches(debug, "\r\n##:##:## traced")) << debug;
}

TEST_F(BuildLog, ATextBeyond9999CharactersIsCut) {
    CBuildLog log;
    log.Apply(Settings());
    log.DebugLine(std::string(10000, 'x'));
    const std::string debug = fixtures::ReadFile(m_Dir.Path("Varno_debug.log"));
    // Comparing the whole file shows two things: the line break is not counted in the 9999, and
    // Apply writes nothing of its own to the debug log.
    EXPECT_EQ(debug, "\r\n" + std::string(9999, 'x'));
}

TEST_F(BuildLog, ALogThatReachedTheLimitExactlyIsBackedUpAndStartsEmpty) {
    LogSettings s = Settings();
    // 1/1048576 is a power of two, so the product is exact in float and the limit is not moved off
    // 100 bytes by rounding.
    s.maxSizeMb = 1.0f / 1048576.0f * 100; // 100 bytes
    CBuildLog log;
    log.Apply(s);
    log.Log().WriteLine(std::string(98, 'a'));      // 2 + 98 = 100 bytes: not below
    log.DebugLog().WriteLine(std::string(97, 'b')); // 99 bytes: below
    log.CheckSizes();
    EXPECT_EQ(fixtures::ReadFile(m_Dir.Path("OldVarno.log")), "\r\n" + std::string(98, 'a'));
    EXPECT_EQ(fixtures::ReadFile(m_Dir.Path("Varno.log")), "");
    EXPECT_EQ(fixtures::ReadFile(m_Dir.Path("Varno_debug.log")).size(), 99u);
    // The backup must leave the log open on the new file, or this line would be lost.
    log.WriteLogStr("after", 0);
    EXPECT_NE(fixtures::ReadFile(m_Dir.Path("Varno.log")).find("after"), std::string::npos);
}

TEST_F(BuildLog, WithTheLogSwitchOffReopeningLeavesBothClosed) {
    LogSettings s = Settings();
    s.writeLog = 0;
    CBuildLog log;
    log.Apply(s);
    // Reopening must respect the switch too, as it would otherwise open a log that Apply had left
    // closed.
    log.ReopenWriteLogStr("nowhere");
    log.WriteLogStr("still nowhere", 0);
    EXPECT_FALSE(log.Log().IsOpen());
    EXPECT_FALSE(log.DebugLog().IsOpen());
    EXPECT_EQ(fixtures::ReadFile(m_Dir.Path("Varno.log")), "");
    EXPECT_EQ(fixtures::ReadFile(m_Dir.Path("Varno_debug.log")), "");
}

TEST_F(BuildLog, AnUnwritableFolderGivesTheOpenMessages) {
    LogSettings s = Settings();
    s.folder = m_Dir.Path("no/such/folder");
    CBuildLog log;
    // Apply returns its failures as text, empty on success, and one call reports both logs.
    const std::string messages = log.Apply(s);
    EXPECT_NE(messages.find("Can't open log file "), std::string::npos) << messages;
    EXPECT_NE(messages.find("Can't open debug log file "), std::string::npos) << messages;
    log.WriteLogStr("lost", 0); // closed logs take nothing
}

TEST_F(BuildLog, ThreadsAndProcessesInterleaveWholeLines) {
    constexpr int kLines = 300;
    // Each writer has its own CBuildLog on the same file, so whole lines cannot come from a lock
    // held inside one shared object.
    const auto writer = [&](char tag) {
        CBuildLog log;
        log.Apply(Settings());
        for (int i = 0; i < kLines; ++i)
            log.DebugLine(std::string(200, tag));
    };
    // The fork comes before the threads start, so the child cannot inherit a lock that another
    // thread holds.
    const pid_t child = fork();
    if (child == 0) {
        writer('p');
        // Without _exit the child would return into the test runner and carry on as a second copy
        // of it, sharing the fixture's folder.
        _exit(0);
    }
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    int status = 0;
    // The file is read only after the joins and this wait, as the child's last lines could
    // otherwise be missing.
    waitpid(child, &status, 0);
    const std::string text = fixtures::ReadFile(m_Dir.Path("Varno_debug.log"));
    std::map<char, int> counts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        ASSERT_EQ(text.compare(pos, 2, "\r\n"), 0) << pos;
        // Each record is 2 + 200 = 202 bytes. A shorter tail gives a shorter string and fails the
        // next check, as does a line with mixed tags.
        const std::string line = text.substr(pos + 2, 200);
        ASSERT_EQ(line, std::string(200, line[0])) << "a line was cut at " << pos;
        ++counts[line[0]];
        pos += 202;
    }
    EXPECT_EQ(counts['a'], kLines);
    EXPECT_EQ(counts['b'], kLines);
    EXPECT_EQ(counts['p'], kLines);
}

TEST(BuildLogTimes, HoursMinutesAndSeconds) {
    EXPECT_EQ(SecondsToHMS(0), "00:00:00");
    EXPECT_EQ(SecondsToHMS(3725), "01:02:05");
    // Hours are not wrapped at 24 or held to two digits: 360000 / 3600 = 100.
    EXPECT_EQ(SecondsToHMS(360000), "100:00:00");
    EXPECT_EQ(SecondsToHM(3725), "01:02");
    // Seconds are dropped, not rounded, so 59 seconds still count as no minute.
    EXPECT_EQ(SecondsToHM(59), "00:00");
}

} // namespace

} // namespace build_log_test
