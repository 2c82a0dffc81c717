// The engine's settings from the fixture configuration through the
// properties library.
#include "EngineProperties.h"
#include "MeshFixtures.h"

#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace engine_properties_test {

// The sample station copied into `dir`, made the process's data folder: the
// path of its machine ini.
std::string SampleStation(const fixtures::TempDir& dir) {
    std::filesystem::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/config", dir.Root(),
                          std::filesystem::copy_options::recursive);
    setenv("VARNO_DATA_DIR", dir.Root().c_str(), 1);
    return dir.Root() + "/Config/varno.ini";
}

TEST(EngineProperties, TheCurrentMaterialsRecordAndTheLogFolderComeFromTheDataFolder) {
    fixtures::TempDir dir;
    const std::string ini = SampleStation(dir);
    EngineSettings base;
    base.threads = 3;
    const EngineSettings s = LoadEngineSettings(base);
    EXPECT_EQ(s.threads, 3);
    EXPECT_NEAR(s.record.ResolutionX, 25.4 / 600, 1e-6);
    EXPECT_NEAR(s.record.ResolutionY, 25.4 / 300, 1e-6);
    EXPECT_GT(s.record.ResolutionZ, 0.0f);
    EXPECT_EQ(s.log.folder, dir.Root() + "/Log");
    EXPECT_TRUE(std::filesystem::is_directory(s.log.folder));
    EXPECT_FALSE(s.log.fileName.empty());
    EXPECT_EQ(s.xOffset, 0) << "no X offset unless the machine ini sets one";

    // The X offset of kind-1 printers and the head bands' row offset, taken
    // modulo the head passes.
    ASSERT_TRUE(platform::profile::WriteString(ini, "Process", "Sorel Xoffset", "3"));
    ASSERT_TRUE(platform::profile::WriteString(ini, "Process", "Sorel Move Y Xoffset", "5"));
    const EngineSettings k = LoadEngineSettings(base);
    EXPECT_EQ(k.xOffset, 3);
    ASSERT_GT(k.headPpn, 0);
    EXPECT_EQ(k.moveYOffset, 5 % k.headPpn);

    // The resolution factors (two blanks before "Factor") and the overturn.
    ASSERT_TRUE(platform::profile::WriteString(ini, "Process", "X Resolution  Factor", "2"));
    ASSERT_TRUE(platform::profile::WriteString(ini, "Process", "Overturn Slices", "1"));
    const EngineSettings f = LoadEngineSettings(base);
    EXPECT_EQ(f.compose.xFactor, 2);
    EXPECT_EQ(f.compose.yFactor, 1);
    EXPECT_EQ(f.overturnSlices, 1);
    EXPECT_FALSE(f.compose.halfY);
    EXPECT_FLOAT_EQ(f.record.BuildResY, 300);
}

// How the slice windows draw: through the layer plotter, the support grid of
// a multi-material job in its material's colour, each unless the machine ini
// turns it off.
TEST(EngineProperties, TheSliceWindowsDrawingComesFromTheMachineIni) {
    fixtures::TempDir dir;
    const std::string ini = SampleStation(dir);
    struct Row {
        const char* useDirectX; // null: not in the file
        const char* gridByMaterial;
        bool useControl, gridColor;
    } rows[] = {
        {nullptr, nullptr, true, true},
        {"0", "1", false, true},
        {"1", "0", true, false},
        {"2", "7", true, true},
    };
    for (const Row& r : rows) {
        if (r.useDirectX) {
            ASSERT_TRUE(platform::profile::WriteString(ini, "Preview", "UseDirectX", r.useDirectX));
            ASSERT_TRUE(platform::profile::WriteString(ini, "Config", "Grid Color by Material",
                                                       r.gridByMaterial));
        }
        const EngineSettings s = LoadEngineSettings({});
        EXPECT_EQ(s.previewUseControl, r.useControl) << (r.useDirectX ? r.useDirectX : "none");
        EXPECT_EQ(s.gridColorByMaterial, r.gridColor) << (r.useDirectX ? r.useDirectX : "none");
    }
}

// Building without support and drawing the part pixels of a reduced layer
// by chance, each as the machine ini says (chance unless it says 0).
TEST(EngineProperties, SupportAndChancePixelsComeFromTheMachineIni) {
    fixtures::TempDir dir;
    const std::string ini = SampleStation(dir);
    struct Row {
        const char* noSupport; // null: not in the file
        const char* randomPixel;
        int noSupportSetting;
        bool randomPixelSetting;
    } rows[] = {
        {nullptr, nullptr, 0, true},
        {"1", "0", 1, false},
        {"0", "1", 0, true},
        {"2", "5", 2, true},
    };
    for (const Row& r : rows) {
        if (r.noSupport) {
            ASSERT_TRUE(platform::profile::WriteString(ini, "Process", "No Support", r.noSupport));
            ASSERT_TRUE(
                platform::profile::WriteString(ini, "Process", "Random Pixel", r.randomPixel));
        }
        const EngineSettings s = LoadEngineSettings({});
        const char* name = r.noSupport ? r.noSupport : "none";
        EXPECT_EQ(s.compose.noSupport, r.noSupportSetting) << name;
        EXPECT_EQ(s.randomPixel, r.randomPixelSetting) << name;
    }
}

// Interleaving: a head of 300 dpi in Y with a mode built at 600; factors
// other than 1 build at 300.
TEST(EngineProperties, TheResolutionModeFollowsTheFactorsAndTheMachine) {
    struct Row {
        float machineY, buildY;
        int fx, fy;
        bool halfY;
        float resultBuildY;
    };
    const Row rows[] = {
        {300, 600, 1, 1, true, 600},  {300, 300, 1, 1, false, 300}, {600, 600, 1, 1, false, 600},
        {300, 600, 2, 1, false, 300}, {300, 600, 1, 2, false, 300}, {300, 600, 0, -1, true, 600},
    };
    for (const Row& row : rows) {
        EngineSettings s;
        s.record.BuildResY = row.buildY;
        s.record.ResolutionY = 25.4f / row.buildY;
        Machine_Var machine;
        machine.ModelResolutionY = row.machineY;
        ApplyResolutionMode(s, machine, row.fx, row.fy);
        EXPECT_EQ(s.compose.halfY, row.halfY) << row.machineY << " " << row.buildY << " " << row.fx;
        EXPECT_EQ(s.compose.xFactor, std::max(1, row.fx));
        EXPECT_EQ(s.compose.yFactor, std::max(1, row.fy));
        EXPECT_FLOAT_EQ(s.record.BuildResY, row.resultBuildY);
        EXPECT_FLOAT_EQ(s.record.ResolutionY, 25.4f / row.resultBuildY);
    }
}

TEST(EngineProperties, TheTrayBoxComesFromTheStationsIniStretchedByTheHeadResolution) {
    fixtures::TempDir dir;
    const std::string ini = dir.Path("VxStudio.ini");
    fixtures::WriteFile(ini, "[VxTray]\r\nMinX=0\r\nMinY=10\r\nMinZ=0\r\nMaxX=254\r\nMaxY=210\r\n"
                             "MaxZ=200\r\n");
    float box[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(ReadTrayBox(ini, 600.0f, box));
    EXPECT_FLOAT_EQ(box[0], 0);
    EXPECT_FLOAT_EQ(box[1], 254);
    EXPECT_FLOAT_EQ(box[2], 10);
    EXPECT_FLOAT_EQ(box[3], 10 + 200 * 2.0f);
    EXPECT_FLOAT_EQ(box[5], 200);
    // Without a head resolution the head's default of 298.4 dpi is taken.
    ASSERT_TRUE(ReadTrayBox(ini, 0, box));
    EXPECT_FLOAT_EQ(box[3], 10 + 200 * (298.4f / 300.0f));
    // No box in the file: the caller's stays.
    fixtures::WriteFile(ini, "[Config]\r\nDialogBck=1\r\n");
    const float before[6] = {0, 254, 0, 203.2f, 0, 200};
    std::copy(before, before + 6, box);
    EXPECT_FALSE(ReadTrayBox(ini, 300.0f, box));
    EXPECT_TRUE(std::equal(box, box + 6, before));
    EXPECT_FALSE(ReadTrayBox(dir.Path("missing.ini"), 300.0f, box));
}

} // namespace engine_properties_test
