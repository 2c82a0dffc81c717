// The memory figures the debug log records.
#include "MemoryStatus.h"
#include "LayerSectionApp.h"

#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace memory_status_test {

namespace {

// Each row feeds the parser a literal table, so the expected figures don't depend on the machine.
// The load is the share of the total that isn't free: 1000 kB with 250 available gives (1000 -
// 250) * 100 / 1000 = 75. Free memory is capped at the total, so 30 available of 10 becomes 10 and
// a load of 0.
TEST(MemoryStatus, TheFiguresComeFromTheKernelsMemoryTable) {
    const struct Row {
        const char* name;
        const char* text;
        bool ok;
        MemoryStatus expected;
    } rows[] = {
        {"available memory",
         "MemTotal:        1000 kB\nMemFree:          100 kB\nMemAvailable:     250 kB\n"
         "SwapTotal:        80 kB\nSwapFree:          40 kB\n",
         true,
         {75, 1000, 250, 40}},
        {"no available figure: the free memory",
         "MemTotal: 800 kB\nMemFree: 200 kB\n",
         true,
         {75, 800, 200, 0}},
        {"more available than there is",
         "MemTotal: 10 kB\nMemAvailable: 30 kB\n",
         true,
         {0, 10, 10, 0}},
        {"no total", "MemFree: 200 kB\nSwapFree: 1 kB\n", false, {}},
        {"a total of nothing", "MemTotal: 0 kB\n", false, {}},
        {"no numbers", "MemTotal: lots\nMemAvailable\n:::\n", false, {}},
        {"empty", "", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryStatus s;
        ASSERT_EQ(ParseMemoryStatus(row.text, s), row.ok);
        // A refused table has no figures to compare; its row checks the return value alone.
        if (!row.ok)
            continue;
        EXPECT_EQ(s.loadPercent, row.expected.loadPercent);
        EXPECT_EQ(s.totalKb, row.expected.totalKb);
        EXPECT_EQ(s.freeKb, row.expected.freeKb);
        EXPECT_EQ(s.freeSwapKb, row.expected.freeSwapKb);
    }
}

// Counts matches of what in text, overlapping ones too, since each search resumes one character
// after the last hit: "aa" is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(MemoryStatus, TheDebugLogTakesFourLinesExceptForAnEstimate) {
    MemoryStatus here;
    if (!ReadMemoryStatus(here))
        GTEST_SKIP() << "this machine tells no memory figures";
    // Declared before the app, so the folder outlives the app that logs into it.
    fixtures::TempDir dir;
    CLayerSectionApp app;
    EngineSettings settings;
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    app.LogMemoryStatus();
    // The second call must add nothing: with both calls logged, each count below would be 2
    // instead of 1.
    app.SetEstimateOnly(true);
    app.LogMemoryStatus();
    // Read while the app still exists, so the lines must have reached the file by now.
    const std::string debug = fixtures::ReadFile(app.Log().DebugLog().Path());
    const std::string log = fixtures::ReadFile(app.Log().Log().Path());
    EXPECT_EQ(Count(debug, "percent of memory is in use."), 1u) << debug;
    EXPECT_EQ(Count(debug, " total Kbytes of physical memory."), 1u);
    EXPECT_EQ(Count(debug, " free Kbytes of physical memory."), 1u);
    EXPECT_EQ(Count(debug, " free Kbytes of paging file."), 1u);
    EXPECT_EQ(Count(log, "Kbytes"), 0u); // the debug log alone
}

} // namespace

} // namespace memory_status_test
