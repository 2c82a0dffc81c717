/*
 * Checks how values read from a printer move into the machine and process records, how the job
 * header is derived, and how a change of machine type is handled. The record tests start from
 * zeroed records, set the inputs a rule depends on and compare with hand-worked numbers. The tool
 * tests run real shell scripts in a temporary folder, so they need a POSIX system with /bin/sh.
 */
#include "LayerSection/PrinterRecords.h"
#include "LayerSection/ConfigUpdateTool.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace printer_records_test {

namespace {

CPrinterData FullPrinterData() {
    CPrinterData d;
    d.numScatterNozzles = 96;
    d.longPurgePeriod = 3600;
    d.averageLayer0 = 16;
    d.yInterlace = 2;
    d.averageLayer1 = 30;
    d.maxScatter = 50;
    d.trayRearMm = 254; // 254 mm at 300 dpi: 3000 dots
    d.trayFrontMm = 127;
    d.trayYSizeMm = 508;
    d.modelResolutionX = 1200;
    d.modelResolutionY = 300;
    d.speedX = 480;
    d.yStepsPerPixel = 1.5f;
    d.additionalMaterials = {"VeroCyan", "VeroMagenta"};
    return d;
}

TEST(PrinterRecords, PrinterDataIntoTheRecords) {
    Machine_Var m{};
    m.HEAD_DPI = 300;
    m.ResolutionType = 1;
    MainFrame_Var p{};
    p.iJobType = 1;
    p.BuildResY = 600;
    PrinterKind kind;
    kind.multiMaterialMachine = true;
    // The tray distances must be converted before HEAD_DPI is scaled down: 254 / 25.4 x 300 = 3000
    // dots, whereas the later 200 would give 2000.
    bool halfY = ApplyPrinterData(FullPrinterData(), kind, m, p);
    EXPECT_TRUE(halfY); // printer Y 300, build Y 600
    EXPECT_EQ(m.TrayRearOffset, 3000);
    EXPECT_EQ(m.TrayFrontOffset, 1500);
    EXPECT_EQ(m.TrayYSize, 6000);
    EXPECT_FLOAT_EQ(m.SPEED_X[1], 480);
    EXPECT_FLOAT_EQ(m.HEAD_DPI, 200); // 300 x trunc(1.5) / 1.5
    EXPECT_FLOAT_EQ(p.BuildResX, 1200);
    EXPECT_FLOAT_EQ(p.ResolutionX, 25.4f / 1200);
    EXPECT_FLOAT_EQ(p.ResolutionY, 25.4f / 600);
    EXPECT_FLOAT_EQ(p.ResolutionZ, 0.030f); // the odd mode's layer
    EXPECT_STREQ(m.m_sAdditionalModel, "VeroCyan");
    EXPECT_STREQ(m.m_sAdditionalModel2, "VeroMagenta");
    EXPECT_EQ(m.numScatterNozzles, 96);
}

TEST(PrinterRecords, ShortPrinterDataKeepsTheModeResolution) {
    for (int type : {0, 1}) {
        Machine_Var m{};
        m.ResolutionType = type;
        m.HEAD_DPI = 300;
        MainFrame_Var p{};
        p.BuildResX = 777;
        CPrinterData d = FullPrinterData();
        // Without a resolution from the printer, the machine record falls back to 600 or 1200 by
        // ResolutionType, and HEAD_DPI is not scaled although yStepsPerPixel is still 1.5.
        d.modelResolutionX.reset();
        d.modelResolutionY.reset();
        ApplyPrinterData(d, {}, m, p);
        EXPECT_FLOAT_EQ(m.ModelResolutionX, type ? 1200.0f : 600.0f);
        EXPECT_FLOAT_EQ(p.BuildResX, 777); // the process record keeps its resolution
        EXPECT_FLOAT_EQ(m.HEAD_DPI, 300);
    }
}

TEST(PrinterRecords, SorelHalvesXAndNegativeRearOffsetIsZero) {
    Machine_Var m{};
    m.HEAD_DPI = 300;
    MainFrame_Var p{};
    p.BuildResY = 300;
    CPrinterData d = FullPrinterData();
    // 4294967295 / 25.4 x 300 is about 5e10, far above the largest int.
    d.trayRearMm = 0xFFFFFFFFu; // no int holds it in dots: clamped, never negative
    PrinterKind kind;
    kind.isSorel = true;
    EXPECT_FALSE(ApplyPrinterData(d, kind, m, p));
    EXPECT_FLOAT_EQ(m.ModelResolutionX, 600);
    EXPECT_FLOAT_EQ(m.HEAD_DPI, 300); // the Y-steps rule is not for this kind
    EXPECT_GE(m.TrayRearOffset, 0);
}

TEST(PrinterRecords, MaterialDataIntoTheTarget) {
    Machine_Var current{};
    current.HEAD_DPI = 600;
    current.ResolutionType = 0;
    Machine_Var target{};
    target.PrinterType = 5;
    CPrinterData d = FullPrinterData();
    d.atLeastDelayTimeBetweenLayers = 9;
    d.accelX = 2.5f;
    ApplyMaterialData(d, {}, current, target);
    EXPECT_EQ(target.TrayRearOffset, 6000); // with the current record's head resolution
    EXPECT_FLOAT_EQ(target.SPEED_X[0], 480);
    EXPECT_EQ(target.AtLeastDelayTimeBetweenLayers, 9);
    EXPECT_FLOAT_EQ(target.fAccelX, 2.5f);
    // This is 300 x trunc(1.5) / 1.5; starting from the current record's 600 would give 400.
    EXPECT_FLOAT_EQ(target.HEAD_DPI, 200);
}

TEST(PrinterRecords, JobHeaderValues) {
    MainFrame_Var p{};
    p.iJobType = 1;
    p.SendCarpet = 1;
    // With SendCarpet at 1 the header counts one slice more than the 700 passed in; with 2 below
    // it keeps 700.
    PrinterProtocol::JobHeader h = MakeJobHeader(p, "tray", 20.5f, 700, true, false, 42);
    EXPECT_EQ(h.slices, 701);
    EXPECT_EQ(h.resolution, 1200);
    EXPECT_EQ(h.halfResolutionY, 2);
    EXPECT_EQ(h.jobNumber, 42);
    p.iJobType = 0;
    p.SendCarpet = 2;
    h = MakeJobHeader(p, "tray", 20.5f, 700, false, true, 1);
    EXPECT_EQ(h.slices, 700);
    EXPECT_EQ(h.resolution, 1200); // 600 doubled
    EXPECT_EQ(h.halfResolutionY, 1);
}

TEST(PrinterRecords, JobHeaderMaterials) {
    struct Row {
        int job;
        std::vector<std::string> printer;
        std::vector<std::string> expected;
    } rows[] = {
        {0, {"A", "B"}, {}},  {1, {"A", "B"}, {"A"}}, {2, {"A", "B"}, {"A", "B"}},
        {2, {}, {"Current"}}, {3, {"A"}, {"A"}},
    };
    // Job 0 lists no material, job 1 only the first and job 2 both. An empty printer list yields
    // the current material instead, and job 3 with a single name returns just that one, without
    // padding.
    for (const Row& row : rows)
        EXPECT_EQ(JobHeaderMaterials(row.job, row.printer, "Current"), row.expected) << row.job;
}

TEST(MachineChange, WhichPathTheChangeTakes) {
    struct Row {
        int oldType, newType, protocol, oldPlatform, newPlatform;
        MachineChange expected;
    } rows[] = {
        {5, 5, 7, 1, 1, MachineChange::None},
        {5, 6, 5, 1, 1, MachineChange::RunUpdateTool},
        {5, 6, 4, 1, 1, MachineChange::SwitchConfiguration},
        {5, 6, 7, 1, 2, MachineChange::SwitchConfiguration},
        {5, 6, 7, -1, -1, MachineChange::SwitchConfiguration},
    };
    // In these rows the tool runs only for a changed type with protocol 5 and the same platform.
    // Two platforms of -1 do not count as the same, so that case switches the configuration.
    for (const Row& row : rows)
        EXPECT_EQ(ClassifyMachineChange(row.oldType, row.newType, row.protocol, row.oldPlatform,
                                        row.newPlatform),
                  row.expected)
            << row.oldType << "->" << row.newType << " protocol " << row.protocol;
}

// Gives each test an empty folder of its own, where it can place a script that plays the part of
// the tool.
class ConfigUpdateToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart. The removal below clears what an
        // interrupted run may have left, so a stale script cannot be started.
        m_Folder = std::filesystem::temp_directory_path() /
                   ("cfgmigrate_" + std::to_string(getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }
    void WriteTool(const std::string& body) {
        auto path = m_Folder / "cfgmigrate";
        // The temporary stream closes at the end of this statement, before the script is started;
        // Linux refuses to execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
    std::filesystem::path m_Folder;
};

TEST_F(ConfigUpdateToolTest, MissingToolSkipsTheWait) {
    ConfigUpdateRun run = RunConfigUpdateTool(m_Folder.string(), 6, 5000);
    EXPECT_FALSE(run.bStarted);
}

TEST_F(ConfigUpdateToolTest, ToolGetsTheNewTypeAndIsWaitedFor) {
    // The script writes its arguments beside itself, so the check reads what really reached the
    // process. Exit code 3 shows that a nonzero code is handed on and still counts as finished.
    WriteTool("echo \"$1 $2\" > \"$(dirname \"$0\")/args\"; exit 3");
    ConfigUpdateRun run = RunConfigUpdateTool(m_Folder.string(), 6, 5000);
    EXPECT_TRUE(run.bStarted);
    EXPECT_TRUE(run.bFinished);
    EXPECT_EQ(run.exitCode, 3);
    std::string args;
    std::getline(std::ifstream(m_Folder / "args"), args);
    EXPECT_EQ(args, "/UpgradeParams 6");
}

TEST_F(ConfigUpdateToolTest, HangingToolIsWaitedForOnlyUpToTheLimit) {
    WriteTool("sleep 3");
    auto t0 = std::chrono::steady_clock::now();
    // Waiting for the script's end would take 3 s and break the 2 s bound, which still leaves a
    // slow machine plenty of room beyond the 200 ms limit.
    ConfigUpdateRun run = RunConfigUpdateTool(m_Folder.string(), 6, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(run.bStarted);
    EXPECT_FALSE(run.bFinished);
}

} // namespace

} // namespace printer_records_test
