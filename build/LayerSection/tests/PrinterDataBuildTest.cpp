// What the printer says about itself reaches the job: trays built to the
// printer simulator, which reports other layers, resolutions, machine types
// and materials, and tells what it received (the query, the job header, each
// packet's header and whether it carried the count of further records).
#include "HeadFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "SimBuildOptions.h"
#include "SimLayers.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"

#include "VxBuildProperies/SceneExports.h"
#include "ZMManager/IZMManager.h"
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace printer_data_build_test {

namespace printerdatabuild {

// A block (5 mm high) and, for two-material trays, an arch (10 mm high) in
// the second material standing on support beside it.
std::string WriteTray(const fixtures::TempDir& dir, const std::vector<std::string>& materials) {
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    std::vector<trayfixtures::Node> nodes;
    trayfixtures::Node block("block.stl");
    trayfixtures::Translate(block, 12, 9, 0);
    block.material = materials.empty() ? "" : materials[0];
    nodes.push_back(block);
    if (materials.size() > 1) {
        trayfixtures::Node arch("arch.stl");
        trayfixtures::StandUp(arch, 40.3f, 30.7f, 0);
        arch.material = materials[1];
        nodes.push_back(arch);
    }
    const std::string path = dir.Path("tray.vtf");
    EXPECT_TRUE(trayfixtures::WriteTray(path, nodes));
    return path;
}

EngineSettings Settings(const fixtures::TempDir& dir, const std::vector<std::string>& materials) {
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.1f);
    const float box[6] = {0, 80, 0, 60, 0, 100};
    std::copy(box, box + 6, settings.trayBox);
    settings.threads = 2;
    settings.materials = materials;
    settings.log.folder = dir.Root();
    return settings;
}

// The station's rules for the printers it connects to, as a station reads
// them: the default machines list and a defaults file of version 1.0.
MachineSupport StationSupport(const fixtures::TempDir& dir) {
    MachineSupport support;
    support.studioIni = dir.Path("VxStudio.ini"); // none: the default machines
    const std::string defaults = dir.Path("defaults.ini");
    fixtures::WriteFile(defaults, "[Machine Settings]\nVersion=1.0\n");
    support.defaultsFile = [defaults](int, std::string& path) {
        path = defaults;
        return true;
    };
    return support;
}

using platform::format::Format;
using simbuild::SimulatorOptions;

// What the engine posts to the station's update window.
class UpdateEvents {
public:
    explicit UpdateEvents(CLayerSectionApp& app)
        : m_Receiver(platform::events::Receiver::Create([this](const platform::events::Event& e) {
              m_Events.push_back(e);
              return int64_t(0);
          })) {
        app.SetUpdateTarget(platform::events::Target(m_Receiver));
    }
    // The events of `id` posted so far (with the first parameter `w`, when
    // given).
    long Count(uint32_t id, std::optional<int64_t> w = std::nullopt) {
        m_Receiver->Pump();
        return std::count_if(m_Events.begin(), m_Events.end(),
                             [id, w](const platform::events::Event& e) {
                                 return e.id == id && (!w || e.wParam == *w);
                             });
    }

private:
    std::vector<platform::events::Event> m_Events;
    std::shared_ptr<platform::events::Receiver> m_Receiver;
};

struct PrinterCase {
    const char* name;
    std::vector<std::string> simArgs;
    // Model materials of the tray (and the station's, in channel order).
    std::vector<std::string> materials;
    int jobType;
    // What the simulator prints, in this order.
    std::vector<std::string> lines;
    float layerMm; // the job's layer thickness
    float buildResX;
    int leastLayerS = 0; // the material's least time between layers
};

class PrinterData : public ::testing::TestWithParam<PrinterCase> {};

TEST_P(PrinterData, ReachesTheJobAndItsPackets) {
    const PrinterCase& row = GetParam();
    fixtures::TempDir dir;
    const std::string tray = WriteTray(dir, row.materials);
    std::vector<std::string> args = {"--packet-info"};
    args.insert(args.end(), row.simArgs.begin(), row.simArgs.end());
    PrinterSimProcess sim(args);
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings = Settings(dir, row.materials);
    settings.record.iJobType = uint8_t(row.jobType);
    settings.record.AtLeastDelayTimeBetweenLayers = row.leastLayerS;
    app.ApplySettings(settings);
    TrayBuildOptions options;
    options.port = sim.Port();
    options.link.acknowledgeMs = 15000;
    options.jobName = "job";
    CTrayBuild build(app);
    ASSERT_EQ(build.Build(tray, options), 1) << app.GetErrorText();
    EXPECT_FLOAT_EQ(app.Settings().record.ResolutionZ, row.layerMm);
    EXPECT_FLOAT_EQ(app.Settings().record.BuildResX, row.buildResX);
    // The layers follow the printer's thickness.
    const double heightMm = row.materials.size() > 1 ? 10 : 5;
    EXPECT_NEAR(app.NumberOfSlices(), heightMm / row.layerMm, 1.5);
    const std::string said = sim.LinesUntil("job end");
    simbuild::ExpectLinesInOrder(said, row.lines);
    EXPECT_NE(said.find("job end: slices " + std::to_string(app.NumberOfSlices())),
              std::string::npos)
        << said;
}

INSTANTIATE_TEST_SUITE_P(
    Printers, PrinterData,
    ::testing::Values(
        // A printer that does not tell its thickness leaves the station's.
        PrinterCase{"SilentThickness",
                    {},
                    {},
                    0,
                    {"printer data: mode 1", "job header: resolution 600, half Y 1",
                     "packet 0: thickness 0.1 mm, resolution 600, compression 2, records 2, "
                     "count field no"},
                    0.1f,
                    600},
        // 16 um layers and a 1200 dpi model resolution: the packets carry
        // both, the job header the frame of the mode (600 in high quality).
        PrinterCase{"ThinLayersAndFineFrame",
                    {"--layer-um", "16", "--resolution", "1200,300"},
                    {},
                    0,
                    {"printer data: mode 1", "job header: resolution 600, half Y 1",
                     "packet 0: thickness 0.016 mm, resolution 1200"},
                    0.016f,
                    1200},
        // The high speed mode takes the second thickness and a 1200 header.
        PrinterCase{"HighSpeedMode",
                    {"--layer-um", "16,32"},
                    {},
                    1,
                    {"printer data: mode 2", "job header: resolution 1200, half Y 1",
                     "packet 0: thickness 0.032 mm"},
                    0.032f,
                    600},
        // Machine types below 5 take the query without the mode byte.
        PrinterCase{"EarlyMachineType",
                    {"--machine-type", "3", "--layer-um", "30"},
                    {},
                    0,
                    {"printer data: no mode", "packet 0: thickness 0.03 mm"},
                    0.03f,
                    600},
        // A single-material type 8 printer reads no count field; holding two
        // model materials it does (and is told the job's mode).
        PrinterCase{"SingleMaterialType8",
                    {"--machine-type", "8"},
                    {},
                    0,
                    {"packet 0: thickness 0.1 mm, resolution 600, compression 2, records 2, "
                     "count field no"},
                    0.1f,
                    600},
        PrinterCase{"Type8HoldingTwoMaterials",
                    {"--machine-type", "8", "--materials", "VeroWhite,VeroCyan"},
                    {},
                    0,
                    {"job header: mode 1, materials ", "records 2, count field yes"},
                    0.1f,
                    600},
        // A mixing printer gets the multi-material header with the further
        // material the job prints in.
        PrinterCase{"MixingPrinter",
                    {"--machine-type", "10", "--materials", "VeroWhite,VeroCyan"},
                    {"VeroWhite", "VeroCyan"},
                    2,
                    {"printer data: mode 3", "job header: mode 3, materials VeroCyan",
                     "records 3, count field yes"},
                    0.1f,
                    600},
        // A material that needs time between layers has the printer told so
        // before the job header.
        PrinterCase{"LeastTimeBetweenLayers",
                    {},
                    {},
                    0,
                    {"flexible parameters: delay 20, UV -1", "job 'job' slices"},
                    0.1f,
                    600,
                    20},
        // A job in the one-lamp variant of its mode has the printer told to
        // cure with one lamp (the printer keeps its own delay); the query
        // and the header carry the mode itself.
        PrinterCase{
            "OneLampMode",
            {},
            {},
            8,
            {"printer data: mode 1", "flexible parameters: delay -1, UV 1", "job 'job' slices"},
            0.1f,
            600}),
    [](const ::testing::TestParamInfo<PrinterCase>& info) { return info.param.name; });

// The printer's data of the mode becomes the machine record the job is built
// with: its scatter, maintenance periods, pass mask, interlace and the tray
// offsets (millimetres turned into head dots), whatever the station's record
// said. The simulator reports scatter 96, purges every 3600, 1200 and 7200
// s, wipes every 900 s, fires all every 1800 s, tray offsets 10 mm (rear),
// 12 mm (front) and 400 mm (Y size), and one Y step per pixel.
TEST(PrinterDataRecords, ThePrintersDataIsTheJobsMachineRecord) {
    fixtures::TempDir dir;
    const std::string tray = WriteTray(dir, {});
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings = Settings(dir, {});
    Machine_Var machine = headfixtures::PlainHead();
    machine.PrinterType = 12;
    machine.HEAD_DPI = 300;
    machine.UsePassMask = 0;
    machine.YInterlace = 7;
    settings.machine = machine;
    app.ApplySettings(settings);
    CTrayBuild build(app);
    ASSERT_EQ(build.Build(tray, SimulatorOptions(sim)), 1) << app.GetErrorText();
    EXPECT_NE(sim.LinesUntil("job end").find("job end"), std::string::npos);
    const Machine_Var& m = *app.Settings().machine;
    const struct {
        const char* name;
        double value, expected;
    } fields[] = {
        {"numScatterNozzles", double(m.numScatterNozzles), 96},
        {"MaxScatter", double(m.MaxScatter), 96},
        {"longPurgePeriod", double(m.longPurgePeriod), 3600},
        {"shortPurgePeriod", double(m.shortPurgePeriod), 1200},
        {"extraPurgePeriod", double(m.extraPurgePeriod), 7200},
        {"wipePeriod", double(m.wipePeriod), 900},
        {"fireAllPeriod", double(m.fireAllPeriod), 1800},
        {"UsePassMask", double(m.UsePassMask), 1},
        {"YInterlace", double(m.YInterlace), 2},
        {"HEAD_DPI", double(m.HEAD_DPI), 300},
        // 10 mm at 300 dpi is 118.1 dots, 12 mm 141.7, 400 mm 4724.4.
        {"TrayRearOffset", double(m.TrayRearOffset), 118},
        {"TrayFrontOffset", double(m.TrayFrontOffset), 141},
        {"TrayYSize", double(m.TrayYSize), 4724},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.value, f.expected) << f.name;
}

// What the station's settings and the printer's type do to the packets,
// seen in the planes the simulator decodes against those the engine packed.
// With [Process] "Flip Model Support" and "Compression type" 0 the packets
// carry the support record first, raw: the simulator's first decoded plane
// is the support the engine packed, its second the model. An early printer
// (type 1) gets the support gap: each support row loses the pixels the model
// has in the row before it. The tray: an arch whose bridge stands on support.
TEST(PrinterDataPackets, TheStationsSettingsAndThePrintersTypeShapeThePackets) {
    const struct {
        const char* name;
        const char* machineType;
        bool flipRaw;
        const char* packetLine;
        const char* logLine;
    } rows[] = {
        {"flipped raw records", "12", true,
         "packet 0: thickness 0.1 mm, resolution 600, compression 0", "Send non-compressed data"},
        {"support gap of an early printer", "1", false,
         "packet 0: thickness 0.1 mm, resolution 600, compression 2",
         "Make Y Gaps (Remove appr. pixels from support)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        // The arch turned so that its legs and the support under its bridge
        // follow each other in Y, as the rows do.
        fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
        trayfixtures::Node arch("arch.stl");
        const float turned[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 45, 25, 0, 1};
        std::copy(std::begin(turned), std::end(turned), arch.matrix);
        const std::string tray = dir.Path("tray.vtf");
        ASSERT_TRUE(trayfixtures::WriteTray(tray, {arch}));
        const std::string out = dir.Path("printed");
        PrinterSimProcess sim({"--packet-info", "--out", out, "--machine-type", row.machineType});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        EngineSettings settings = Settings(dir, {});
        settings.record.Type_support = 1; // support material under the bridge
        settings.flipModelSupport = row.flipRaw;
        settings.compressionType = row.flipRaw ? 0 : 2;
        app.ApplySettings(settings);
        simlayers::PackedTray packed;
        TrayBuildOptions options;
        options.port = sim.Port();
        options.link.acknowledgeMs = 15000;
        options.packed = [&](int layer, int, const SliceLayer& planes) {
            packed.Take(planes, layer - 1);
        };
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(tray, options), 1) << app.GetErrorText();
        const std::string said = sim.LinesUntil("job end");
        EXPECT_NE(said.find(row.packetLine), std::string::npos) << said;
        EXPECT_NE(fixtures::ReadFile(dir.Path("Varno.log")).find(row.logLine), std::string::npos);
        const std::size_t rowBytes = std::size_t(PlaneRowBytes(packed.width));
        bool support = false, gapped = false;
        for (auto& [slice, layer] : packed.layers) {
            support = support || std::any_of(layer.support.begin(), layer.support.end(),
                                             [](uint8_t v) { return v != 0; });
            if (row.flipRaw) {
                std::swap(layer.model, layer.support);
                continue;
            }
            for (std::size_t y = std::size_t(packed.height) - 1; y >= 1; --y)
                for (std::size_t i = 0; i < rowBytes; ++i) {
                    uint8_t& s = layer.support[y * rowBytes + i];
                    const uint8_t cut = s & layer.model[(y - 1) * rowBytes + i];
                    gapped = gapped || cut != 0;
                    s = uint8_t(s & ~cut);
                }
        }
        ASSERT_TRUE(support); // the arch's bridge stands on support
        if (!row.flipRaw)
            EXPECT_TRUE(gapped) << "the model and the support never meet";
        simlayers::ExpectLayersAsPacked(out, packed);
    }
}

// A printer of another machine type than the station's: of the same
// platform at protocol 5 or more the configuration update tool (here a
// stand-in script that notes its arguments) runs first, within its limit,
// then the station switches to the printer's model; at protocol 4 the
// station switches at once. The job is built either way, of the records of
// the station's new configuration.
TEST(PrinterDataMachineChange, TheStationFollowsThePrintersMachineType) {
    const struct {
        const char* name;
        const char* protocol;
        const char* tool; // the stand-in's body after noting its arguments
        int limitMs;
        bool toolRuns;
        const char* logLine;
    } rows[] = {
        {"update tool first", "7", "exit 0", 60000, true,
         "Changing from package Model12 to Model15"},
        {"a tool past its limit is left running", "7", "sleep 5", 300, true,
         "Changing from package Model12 to Model15"},
        {"protocol 4 switches at once", "4", "exit 0", 60000, false,
         "Changing from configuration Model12 to Model15"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        const std::string tray = WriteTray(dir, {});
        const std::string tools = dir.Path("tools");
        std::filesystem::create_directories(tools);
        const std::string noted = dir.Path("noted.txt");
        fixtures::WriteFile(tools + "/cfgmigrate",
                            "#!/bin/sh\necho \"$@\" > '" + noted + "'\n" + row.tool + "\n");
        std::filesystem::permissions(tools + "/cfgmigrate", std::filesystem::perms::owner_all);
        PrinterSimProcess sim({"--machine-type", "15", "--protocol", row.protocol});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings settings = Settings(dir, {});
        Machine_Var machine = headfixtures::PlainHead();
        machine.PrinterType = 12;
        settings.machine = machine;
        MachineSupport support = StationSupport(dir);
        support.platformOf = [](int) { return 3; };
        support.modelName = [](int type) { return "Model" + std::to_string(type); };
        std::vector<std::string> switched;
        support.changeMachine = [&](const std::string& model) { switched.push_back(model); };
        support.updateToolFolder = tools;
        support.updateToolLimitMs = row.limitMs;
        // The new configuration's records: thicker layers.
        support.reloadRecords = [&](Machine_Var& m, MainFrame_Var& r) {
            if (switched.empty())
                return false;
            m = machine;
            r = trayfixtures::Record(0.25f);
            return true;
        };
        settings.machineSupport = support;
        app.ApplySettings(settings);
        TrayBuildOptions options;
        options.port = sim.Port();
        options.link.acknowledgeMs = 15000;
        CTrayBuild build(app);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(build.Build(tray, options), 1) << app.GetErrorText();
        // A tool that does not end holds the connection no longer than its
        // limit (the stand-in sleeps far longer than this build may take).
        if (row.limitMs < 1000)
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_EQ(switched, std::vector<std::string>{"Model15"});
        EXPECT_EQ(app.Settings().machine->PrinterType, 15);
        // The job was made of the new configuration's records.
        EXPECT_FLOAT_EQ(app.Settings().record.ResolutionZ, 0.25f);
        EXPECT_NEAR(app.NumberOfSlices(), 5 / 0.25, 1.5);
        if (row.toolRuns) {
            // The stand-in noted its arguments before the switch came.
            EXPECT_EQ(fixtures::ReadFile(noted), "/UpgradeParams 15\n");
        } else {
            EXPECT_FALSE(std::filesystem::exists(noted));
        }
        EXPECT_NE(fixtures::ReadFile(dir.Path("Varno.log")).find(row.logLine), std::string::npos);
        EXPECT_NE(sim.LinesUntil("job end").find("job end"), std::string::npos);
    }
}

// A model of a mix of the printer's materials builds on a printer that holds
// them both; a printer that lacks one of them is told the job's materials
// and the job fails as a material mismatch.
TEST(PrinterDataMixes, AMixBuildsOnAPrinterHoldingItsMaterials) {
    const struct {
        const char* name;
        const char* loaded;
        int result;
    } rows[] = {
        {"both materials loaded", "Rigid White,Rigid Black", 1},
        {"the second material missing", "Rigid White,Vero Cyan", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
        trayfixtures::Node block("block.stl"), arch("arch.stl");
        block.material = "Stripes"; // a mix of the two
        arch.material = "Rigid Black";
        trayfixtures::Translate(block, 20, 30, 0);
        trayfixtures::StandUp(arch, 50.5f, 45.2f, 0);
        ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("mix.vtf"), {block, arch}));
        PrinterSimProcess sim({"--machine-type", "10", "--materials", row.loaded});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings settings = Settings(dir, {"Rigid White", "Rigid Black"});
        settings.record.iJobType = 2;
        settings.mixServer = std::shared_ptr<IZMManager>(
            CreateZMManagerAt(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign", 1));
        app.ApplySettings(settings);
        TrayBuildOptions options;
        options.port = sim.Port();
        options.link.acknowledgeMs = 15000;
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(dir.Path("mix.vtf"), options), row.result) << app.GetErrorText();
        if (row.result == 1) {
            EXPECT_NE(sim.LinesUntil("job end").find("job end"), std::string::npos);
        } else {
            EXPECT_EQ(app.GetErrorCode(), kErrMaterialMismatch);
            EXPECT_NE(sim.LinesUntil("materials asked").find("materials asked"), std::string::npos);
        }
    }
}

// The printer holds another model and support material than the station:
// the station switches to them (its update receiver is told, 1040) and the
// job is made of the new material's record; a station that cannot switch
// keeps its own.
TEST(PrinterDataMaterials, TheStationTakesTheMaterialsThePrinterHolds) {
    const struct {
        const char* name;
        bool switches;
        std::vector<std::string> logLines;
        std::string material; // the job's first material
        float layerMm;
    } rows[] = {
        {"switched",
         true,
         {"Main Resin should be changed: from VeroWhite to VeroCyan updating configuration...",
          "Main Resin was set.",
          "Support should be changed: from FullCure705 to SUP706 updating configuration...",
          "New support was set."},
         "VeroCyan",
         0.25f},
        {"refused",
         false,
         {"Main Resin was not set. It is remained to be: VeroWhite",
          "New support was not set. It is remained to be: FullCure705"},
         "VeroWhite",
         0.1f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        const std::string tray = WriteTray(dir, {});
        PrinterSimProcess sim({"--materials", "VeroCyan", "--support", "SUP706"});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        UpdateEvents updates(app);
        EngineSettings settings = Settings(dir, {"VeroWhite"});
        std::string current[2] = {"VeroWhite", "FullCure705"};
        MachineSupport support = StationSupport(dir);
        support.currentMaterial = [&](bool s) { return current[s ? 1 : 0]; };
        support.setMaterial = [&](const std::string& name, bool s) {
            if (row.switches)
                current[s ? 1 : 0] = name;
            return row.switches;
        };
        settings.machineSupport = support;
        // The new material's record lays thicker layers.
        settings.materialReader.material = [](const std::string& name, MainFrame_Var& r) {
            if (name != "VeroCyan")
                return false;
            r = trayfixtures::Record(0.25f);
            return true;
        };
        app.ApplySettings(settings);
        TrayBuildOptions options;
        options.port = sim.Port();
        options.link.acknowledgeMs = 15000;
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(tray, options), 1) << app.GetErrorText();
        EXPECT_NE(sim.LinesUntil("job end").find("job end"), std::string::npos);
        EXPECT_EQ(app.Settings().materials.front(), row.material);
        EXPECT_FLOAT_EQ(app.Settings().record.ResolutionZ, row.layerMm);
        const std::string log = fixtures::ReadFile(dir.Path("Varno.log"));
        for (const std::string& line : row.logLines)
            EXPECT_NE(log.find(line), std::string::npos) << line;
        EXPECT_EQ(updates.Count(1040), row.switches ? 1 : 0);
    }
}

// A multi-material printer's further materials become the station's second
// and third (a printer holding fewer empties the others), and the update
// receiver is told (1040) when any of them changed; a one-material printer
// leaves them as they are.
TEST(PrinterDataMaterials, APrintersFurtherMaterialsBecomeTheStations) {
    const struct {
        const char* name;
        const char* machineType;
        const char* loaded;
        std::array<std::string, 2> held;    // the station's second and third
        std::array<std::string, 2> written; // as the build leaves them
        int updates;                        // 1040 posted
        const char* logLine;
    } rows[] = {
        {"the second changed",
         "10",
         "VeroWhite,VeroMagenta,VeroYellow",
         {"VeroCyan", ""},
         {"VeroMagenta", "VeroYellow"},
         1,
         "The resins have been changed from VeroWhite VeroCyan to VeroWhite VeroMagenta"},
        {"the third changed",
         "10",
         "VeroWhite,VeroMagenta,VeroYellow",
         {"VeroMagenta", "VeroBlack"},
         {"VeroMagenta", "VeroYellow"},
         1,
         "The resins have been changed from VeroWhite VeroMagenta to VeroWhite VeroMagenta"},
        {"as the station holds them",
         "10",
         "VeroWhite,VeroMagenta,VeroYellow",
         {"veromagenta", "VeroYellow"},
         {"VeroMagenta", "VeroYellow"},
         0,
         "Additional Model resins:"},
        {"a printer holding one material",
         "10",
         "VeroWhite",
         {"VeroMagenta", "VeroYellow"},
         {"", ""},
         1,
         "The resins have been changed from VeroWhite VeroMagenta to VeroWhite "},
        {"a one-material printer",
         "8",
         "VeroWhite",
         {"VeroCyan", ""},
         {"VeroCyan", ""},
         0,
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        const std::string tray = WriteTray(dir, {});
        PrinterSimProcess sim({"--machine-type", row.machineType, "--materials", row.loaded});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        UpdateEvents updates(app);
        EngineSettings settings = Settings(dir, {"VeroWhite"});
        std::array<std::string, 2> further = row.held;
        MachineSupport support = StationSupport(dir);
        support.currentMaterial = [](bool s) {
            return std::string(s ? "FullCure705" : "VeroWhite");
        };
        support.setMaterial = [](const std::string&, bool) { return true; };
        support.furtherMaterial = [&](int n) { return further.at(std::size_t(n - 2)); };
        support.setFurtherMaterial = [&](const std::string& name, int n) {
            further.at(std::size_t(n - 2)) = name;
        };
        settings.machineSupport = support;
        app.ApplySettings(settings);
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(tray, SimulatorOptions(sim)), 1) << app.GetErrorText();
        EXPECT_NE(sim.LinesUntil("job end").find("job end"), std::string::npos);
        // A name the station holds in another case is the same material,
        // written as the printer tells it.
        EXPECT_EQ(further, row.written);
        EXPECT_EQ(updates.Count(1040), row.updates);
        const std::string log = fixtures::ReadFile(dir.Path("Varno.log"));
        if (row.logLine) {
            EXPECT_NE(log.find(row.logLine), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Additional Model resins:"), std::string::npos) << log;
        }
    }
}

// The printer reports another model or support material while it prints:
// the layers were made for the materials it held, so the job ends (1009)
// and the printer is told; the tray is prepared anew for the next job,
// which builds.
TEST(PrinterDataMaterials, AMaterialChangedDuringTheJobEndsIt) {
    const struct {
        const char* name;
        std::vector<std::string> change;
        const char* logLine;
        const char* error;
    } rows[] = {
        {"model",
         {"--change-model", "VeroCyan"},
         "Main Resin should be changed: from VeroWhite to VeroCyan updating configuration...",
         "Can't change Main Resin params while building"},
        {"support",
         {"--change-support", "SUP706"},
         "Support should be changed: from FullCure705 to SUP706 updating configuration...",
         "Can't change Support params while building"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        const std::string tray = WriteTray(dir, {});
        std::vector<std::string> args = {"--materials", "VeroWhite", "--change-after", "3"};
        args.insert(args.end(), row.change.begin(), row.change.end());
        PrinterSimProcess sim(args);
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        app.ApplySettings(Settings(dir, {"VeroWhite"}));
        CTrayBuild build(app);
        EXPECT_EQ(build.Build(tray, SimulatorOptions(sim)), 0);
        EXPECT_EQ(app.GetErrorCode(), kErrMaterialMismatch);
        EXPECT_EQ(app.GetErrorText(), row.error);
        // The block has 51 layers; the job ends at the first layer after
        // the change came.
        EXPECT_GE(build.LayersSent(), 3);
        EXPECT_LT(build.LayersSent(), 10);
        const std::string said = sim.LinesUntil("job stopped");
        EXPECT_NE(said.find("materials changed: "), std::string::npos) << said;
        EXPECT_NE(said.find("job stopped: slices "), std::string::npos) << said;
        const std::string log = fixtures::ReadFile(dir.Path("Varno.log"));
        EXPECT_NE(log.find(row.logLine), std::string::npos) << log;
        EXPECT_NE(log.find(row.error), std::string::npos) << log;
        // The next job starts on what the printer holds now.
        ASSERT_EQ(build.Build(tray, SimulatorOptions(sim)), 1) << app.GetErrorText();
        EXPECT_NE(sim.LinesUntil("job end").find("job end: slices 51"), std::string::npos);
    }
}

// A printer that keeps its data back (it refuses the query of the job's
// mode): the job is built with the station's records, the update receiver
// hears that the printer was not read, and the operator is told once that
// the previous settings are used, unless the engine's messages are off or
// the link asks for none. A printer that gives its data is no news.
TEST(PrinterDataMessages, APrinterKeepingItsDataBackIsToldTheOperator) {
    const std::string told =
        "Can't receive data from machine. Previous or default settings will be used.";
    const struct {
        const char* name;
        bool keepsData;
        bool messagesOff;
        bool showMessage;
        std::vector<std::string> notices;
    } rows[] = {
        {"told", true, false, true, {told}},
        {"the engine's messages off", true, true, true, {}},
        {"the link asks for none", true, false, false, {}},
        {"a printer giving its data", false, false, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        const std::string tray = WriteTray(dir, {});
        std::vector<std::string> args = {"--layer-um", "50"};
        if (row.keepsData)
            args.insert(args.end(), {"--refuse", "O"});
        PrinterSimProcess sim(args);
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(row.messagesOff ? 1 : 0);
        std::vector<std::string> notices;
        app.SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });
        UpdateEvents updates(app);
        app.ApplySettings(Settings(dir, {}));
        TrayBuildOptions options = SimulatorOptions(sim);
        options.link.showMessage = row.showMessage;
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(tray, options), 1) << app.GetErrorText();
        const std::string said = sim.LinesUntil("job end");
        EXPECT_EQ(said.find("refused 'O'") != std::string::npos, row.keepsData) << said;
        EXPECT_EQ(notices, row.notices);
        EXPECT_EQ(updates.Count(kEventPrinterStatus, 0), row.keepsData ? 1 : 0);
        // The station's 0.1 mm layers, or the printer's 50 um ones.
        const float layerMm = row.keepsData ? 0.1f : 0.05f;
        EXPECT_FLOAT_EQ(app.Settings().record.ResolutionZ, layerMm);
        EXPECT_NEAR(app.NumberOfSlices(), 5 / layerMm, 1.5);
        EXPECT_NE(said.find("job end: slices " + std::to_string(app.NumberOfSlices())),
                  std::string::npos)
            << said;
    }
}

// A continued job whose first layer lies above the tray's last one fails
// before the printer gets a job header: the tray is lower than its start.
TEST(PrinterDataHeader, AContinueAboveTheTraysTopSendsNoHeader) {
    fixtures::TempDir dir;
    const std::string tray = WriteTray(dir, {});
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    app.ApplySettings(Settings(dir, {}));
    TrayBuildOptions options;
    options.port = sim.Port();
    options.link.acknowledgeMs = 15000;
    options.continueSlice = 500; // the block has 51 layers
    CTrayBuild build(app);
    EXPECT_EQ(build.Build(tray, options), 0);
    EXPECT_EQ(app.GetErrorCode(), kErrTrayBelowCarpet);
    EXPECT_EQ(app.GetErrorText(), "The tray is lower than carpet");
    EXPECT_EQ(build.LayersSent(), 0);
    // The printer served the queries of the connection and saw no job: the
    // next connection's job is the first it prints.
    options.continueSlice = 0;
    ASSERT_EQ(build.Build(tray, options), 1) << app.GetErrorText();
    const std::string said = sim.LinesUntil("job end");
    EXPECT_EQ(said.find("continued"), std::string::npos) << said;
    EXPECT_NE(said.find("job '"), std::string::npos) << said;
    EXPECT_EQ(said.find("job '"), said.rfind("job '")) << "one job header only\n" << said;
}

// A one-material printer holding another resin than the tray's: the
// operator is told (the job's error text) and asked whether to build the
// tray in the printer's resin; agreed, the tray's placement is checked for
// it and each finding asked about again. Unattended, or refused, the job
// ends before the printer gets a job header.
TEST(PrinterDataResin, AnotherResinInTheOneMaterialPrinter) {
    // OtherSupport: the block in the printer's resin, the tray made for
    // another support.
    // TwoMaterials: two blocks, of VeroWhite and VeroMagenta: no answer
    // builds them in the one resin the printer holds.
    enum class Tray { Block, Colliding, Outside, OtherSupport, TwoMaterials };
    const struct {
        const char* name;
        Tray tray;
        bool attended;
        std::vector<bool> answers;
        int result;
        int error;
        const char* errorText;
        std::vector<int> asked; // the messages of the questions, in turn
    } rows[] = {
        {"unattended",
         Tray::Block,
         false,
         {},
         0,
         kErrMaterialMismatch,
         "Change Resin and press restart",
         {}},
        {"refused",
         Tray::Block,
         true,
         {false},
         0,
         kErrMaterialMismatch,
         "Change Resin and press restart",
         {409}},
        {"built in the printer's resin", Tray::Block, true, {true}, 1, kErrNone, "", {409}},
        {"a collision refused",
         Tray::Colliding,
         true,
         {true, false},
         0,
         kErrMaterialMismatch,
         "You should change Resin to build this tray!",
         {409, 412}},
        {"a collision accepted", Tray::Colliding, true, {true, true}, 1, kErrNone, "", {409, 412}},
        {"another support", Tray::OtherSupport, true, {true}, 1, kErrNone, "", {409}},
        {"a model outside the tray",
         Tray::Outside,
         true,
         {true},
         0,
         kErrModelOutsideTray,
         "This tray was prepared for building with a different Model Resin. \r\nSome models "
         "are outside tray limits.\r\nPlease reposition your job for current resin.",
         {409}},
        {"two model materials: refused at once, nothing asked",
         Tray::TwoMaterials,
         true,
         {true},
         0,
         kErrMaterialMismatch,
         nullptr,
         {}},
    };
    // The tray's resin and support, and the printer's, each joined by a comma.
    const auto question409 = [](Tray tray) {
        return std::string("This tray was prepared for building with \r\nModel Resin ") +
               (tray == Tray::OtherSupport ? "VeroCyan,SUP706" : "VeroWhite,") +
               ", while current resin is VeroCyan,FullCure705.\r\nDo you want to build this "
               "tray using current resin ?";
    };
    const std::string question412 =
        "This tray was prepared for building with a different Model Resin. \r\nCollision of "
        "objects was detected!\r\nDo you want to start job anyway?";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        std::vector<trayfixtures::Node> nodes(1, trayfixtures::Node("block.stl"));
        trayfixtures::Translate(nodes[0], 12, 9, 0);
        if (row.tray == Tray::Colliding) {
            nodes.push_back(nodes[0]);
            trayfixtures::Translate(nodes[1], 16, 12, 0);
        } else if (row.tray == Tray::Outside) {
            trayfixtures::Translate(nodes[0], 75, 9, 0); // 12 mm wide, the tray 80
        } else if (row.tray == Tray::TwoMaterials) {
            nodes.push_back(nodes[0]);
            trayfixtures::Translate(nodes[1], 0, 30, 0);
        }
        std::vector<std::array<std::string, 3>> scene;
        for (trayfixtures::Node& n : nodes)
            n.material = row.tray == Tray::OtherSupport ? "VeroCyan" : "VeroWhite";
        if (row.tray == Tray::TwoMaterials)
            nodes[1].material = "VeroMagenta";
        if (row.tray == Tray::OtherSupport)
            scene.push_back({"Resin Type", "Support", "SUP706"});
        const std::string tray = dir.Path("tray.vtf");
        ASSERT_TRUE(trayfixtures::WriteTray(tray, nodes, scene));
        PrinterSimProcess sim({"--materials", "VeroCyan"});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(row.attended ? 0 : 1);
        std::vector<int> asked;
        std::string textWhenAsked;
        app.SetQuestionHandler([&](const std::string& q) {
            if (asked.empty())
                textWhenAsked = app.GetErrorText();
            asked.push_back(q == question409(row.tray) ? 409 : q == question412 ? 412 : -1);
            EXPECT_NE(asked.back(), -1) << q;
            return asked.size() <= row.answers.size() && row.answers[asked.size() - 1];
        });
        app.ApplySettings(Settings(dir, {"VeroWhite"}));
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(tray, SimulatorOptions(sim)), row.result) << app.GetErrorText();
        EXPECT_EQ(app.GetErrorCode(), row.error);
        if (row.result == 0 && row.errorText) {
            EXPECT_EQ(app.GetErrorText(), row.errorText);
        } else if (row.result == 0) {
            EXPECT_EQ(app.GetErrorText().rfind("This job cannot be printed.", 0), 0u)
                << app.GetErrorText();
        }
        EXPECT_EQ(asked, row.asked);
        if (!row.asked.empty()) {
            EXPECT_EQ(textWhenAsked, "You should change Resin to build this tray!");
        }
        // The printer gets the job only when it is built.
        const std::string said = row.result == 1 ? sim.LinesUntil("job end") : sim.StopAndRead();
        EXPECT_EQ(said.find("job '") != std::string::npos, row.result == 1) << said;
    }
}

// A tray keeps its own build parameters (here a simple carpet) and is built
// with them; built in another resin than it was made for, the station's
// parameters hold (no carpet), as they are those of the resin it prints in.
TEST(PrinterDataResin, ATrayBuiltInAnotherResinKeepsTheStationsParameters) {
    const struct {
        const char* name;
        const char* loaded;
        bool carpet;
    } rows[] = {
        {"the tray's resin loaded", "VeroWhite", true},
        {"built in the printer's resin", "VeroCyan", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        trayfixtures::Node block("block.stl");
        trayfixtures::Translate(block, 12, 9, 0);
        block.material = "VeroWhite";
        const std::string tray = dir.Path("tray.vtf");
        ASSERT_TRUE(trayfixtures::WriteTray(tray, {block},
                                            {{"Carpet", "Send Carpet", "1"},
                                             {"Carpet", "Carpet Height", "0.3"},
                                             {"Carpet", "Carpet Thicken", "1"}}));
        const std::string out = dir.Path("printed");
        PrinterSimProcess sim({"--materials", row.loaded, "--out", out});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        std::vector<std::string> asked;
        app.SetQuestionHandler([&](const std::string& q) {
            asked.push_back(q);
            return true;
        });
        app.ApplySettings(Settings(dir, {"VeroWhite"}));
        ASSERT_EQ(app.Settings().record.SendCarpet, 0);
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(tray, SimulatorOptions(sim)), 1) << app.GetErrorText();
        EXPECT_EQ(asked.size(), row.carpet ? 0u : 1u);
        EXPECT_EQ(app.Settings().record.SendCarpet, row.carpet ? 1 : 0);
        std::string header;
        ASSERT_TRUE(sim.WaitForLine("job '", &header));
        // The printer counts a simple carpet as one more slice.
        while (!header.empty() && std::isspace(static_cast<unsigned char>(header.back())))
            header.pop_back();
        EXPECT_TRUE(header.ends_with(" slices " +
                                     std::to_string(app.NumberOfSlices() + (row.carpet ? 1 : 0))))
            << header;
        EXPECT_NE(sim.LinesUntil("job end").find("job end"), std::string::npos);
        EXPECT_EQ(std::filesystem::exists(out + "/carpet_plane_0.bmp"), row.carpet);
    }
}

// A tray of one model material on a multi-material printer prints as the
// station's build policy decides: by mixing what the printer holds, or in a
// DJ mode once the printer loads the tray's material; a tray made for
// another support than the printer's is refused whatever the policy, and
// the printer told what the job needs. A job in a multi-material mode takes
// the speed the policy chose (a mix keeps the job's) before the tray is
// prepared: the mode's record (here one asking 20 s plus the mode between
// layers), the printer's layers of that speed and the header's mode.
TEST(PrinterDataPolicy, TheStationsPolicyDecidesHowOneMaterialPrints) {
    const struct {
        const char* name;
        const char* loaded;
        const char* trayMaterial;
        const char* traySupport; // "" none named
        int policy;              // 1 mix, 2 DJ high speed, 4 DJ high quality
        int result;
        const char* logLine;
        int jobType = 0;
        int printedType = 0; // the job's mode as built
        const char* headerMode = nullptr;
    } rows[] = {
        {"a loaded material by mixing", "VeroWhite,VeroCyan", "VeroWhite", "", 1, 1,
         "Printing in MIX Mode"},
        {"a material to load in a DJ mode", "VeroCyan,VeroMagenta", "VeroWhite", "", 2, 1,
         "Printing in DJ Mode"},
        {"another support", "VeroWhite,VeroCyan", "VeroWhite", "SUP706", 1, 0, nullptr},
        {"a multi-material job in DJ high speed", "VeroCyan,VeroMagenta", "VeroWhite", "", 2, 1,
         "Printing in DJ Mode", 2, 3, "job header: mode 4, materials "},
        {"a multi-material job in DJ high quality", "VeroCyan,VeroMagenta", "VeroWhite", "", 4, 1,
         "Printing in DJ Mode", 3, 2, "job header: mode 3, materials "},
        {"a multi-material job mixing at its speed", "VeroWhite,VeroCyan", "VeroWhite", "", 1, 1,
         "Printing in MIX Mode", 3, 3, "job header: mode 4, materials "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        trayfixtures::Node block("block.stl");
        trayfixtures::Translate(block, 12, 9, 0);
        block.material = row.trayMaterial;
        std::vector<std::array<std::string, 3>> scene;
        if (*row.traySupport)
            scene.push_back({"Resin Type", "Support", row.traySupport});
        const std::string tray = dir.Path("tray.vtf");
        ASSERT_TRUE(trayfixtures::WriteTray(tray, {block}, scene));
        // 50 um layers in high quality, 100 um in high speed.
        PrinterSimProcess sim({"--machine-type", "10", "--materials", row.loaded, "--layer-um",
                               "50,100", "--packet-info"});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings settings = Settings(dir, {row.trayMaterial});
        settings.record.iJobType = uint8_t(row.jobType);
        MachineSupport support = StationSupport(dir);
        support.applyPolicy = [&](std::vector<std::string>& loaded, std::vector<std::string>& job,
                                  int* dj, char* highSpeed, char* mix) {
            return ApplyPolicy(loaded, job, dj, highSpeed, mix, row.policy);
        };
        settings.machineSupport = support;
        std::vector<int> readForModes;
        settings.materialReader.material = [&](const std::string& name, MainFrame_Var& r) {
            if (name != row.trayMaterial)
                return false;
            readForModes.push_back(r.iJobType);
            r = trayfixtures::Record(0.3f);
            r.AtLeastDelayTimeBetweenLayers = 20 + readForModes.back();
            return true;
        };
        app.ApplySettings(settings);
        CTrayBuild build(app);
        ASSERT_EQ(build.Build(tray, SimulatorOptions(sim)), row.result) << app.GetErrorText();
        if (row.result == 0) {
            EXPECT_EQ(app.GetErrorCode(), kErrMaterialMismatch);
            EXPECT_EQ(app.GetErrorText().rfind("This job cannot be printed.", 0), 0u);
            EXPECT_NE(sim.LinesUntil("materials asked").find("materials asked"), std::string::npos);
            continue;
        }
        const std::string said = sim.LinesUntil("job end");
        EXPECT_NE(fixtures::ReadFile(dir.Path("Varno.log")).find(row.logLine), std::string::npos);
        EXPECT_EQ(app.Settings().record.iJobType, row.printedType);
        // The layers are the printer's of the job's speed from the first one.
        const float layerMm = (row.printedType & 1) ? 0.1f : 0.05f;
        EXPECT_FLOAT_EQ(app.Settings().record.ResolutionZ, layerMm);
        EXPECT_NEAR(app.NumberOfSlices(), 5 / layerMm, 1.5);
        EXPECT_NE(said.find(Format("packet 0: thickness %g mm", double(layerMm))),
                  std::string::npos)
            << said;
        if (row.printedType != row.jobType) {
            // The record of the new mode, asked for once.
            EXPECT_EQ(readForModes, std::vector<int>{row.printedType});
            EXPECT_NE(
                said.find(Format("flexible parameters: delay %d, UV -1", 20 + row.printedType)),
                std::string::npos)
                << said;
        } else {
            EXPECT_TRUE(readForModes.empty());
        }
        if (row.headerMode) {
            EXPECT_NE(said.find(row.headerMode), std::string::npos) << said;
        }
    }
}

// Runs the station's command-line build (build_tray) with `args`, the
// station's ini folder `iniDir` and its output into `outPath`: its exit code,
// -1 when it does not end within two minutes (it is then killed).
int RunBuildTray(const std::vector<std::string>& args, const std::string& iniDir,
                 const std::string& outPath) {
    std::vector<std::string> all = {BUILD_TRAY_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VARNO_INI_DIR=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("VARNO_INI_DIR=" + iniDir);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A printer of the second family (a model whose kind the station's
// "Names.ini" gives as 1) prints on a frame twice as fine as the job's mode
// says, across a head that lays every second column: the job header's
// resolution is doubled (1200 in high quality, 2400 in high speed), the
// header is the multi-material one, and the packets carry half the model
// resolution the printer reports (1200 dpi: 600). A printer of the first
// family with the same data gets the mode's frame and the resolution as
// reported. The station is a data folder as an installation leaves it: the
// model's names, its defaults file and a machine ini made from it; the build
// is the station's own (build_tray) to the simulator playing machine type 9.
TEST(PrinterDataFamily, TheSecondFamilyDoublesTheJobsFrame) {
    const struct {
        const char* name;
        int kind; // "Names.ini" [model] "Machine Type"
        int mode;
        std::vector<std::string> lines; // what the printer saw, in this order
        const char* absent;
    } rows[] = {
        {"second family, high quality",
         1,
         0,
         {"printer data: mode 1", "job header: resolution 1200, half Y 1",
          "job header: mode 1, materials \n", "packet 0: thickness 0.25 mm, resolution 600,"},
         nullptr},
        {"second family, high speed",
         1,
         1,
         {"printer data: mode 2", "job header: resolution 2400, half Y 1",
          "job header: mode 2, materials \n", "packet 0: thickness 0.25 mm, resolution 600,"},
         nullptr},
        {"first family",
         0,
         0,
         {"printer data: mode 1", "job header: resolution 600, half Y 1",
          "packet 0: thickness 0.25 mm, resolution 1200,"},
         "job header: mode"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        const std::string tray = WriteTray(dir, {});
        // The model's names and kind, and its defaults file: a whole machine
        // ini for the model (its type and the configuration version the
        // printer's software must reach, its build resolution and layers).
        std::filesystem::create_directories(dir.Path("data/Config"));
        std::filesystem::create_directories(dir.Path("ini"));
        fixtures::WriteFile(dir.Path("data/Config/Names.ini"),
                            Format("[Machine Types]\r\nLast Type=9\r\nType9=Model9\r\n"
                                   "[Model9]\r\nNumber of Materials=1\r\nMachine Type=%d\r\n",
                                   row.kind));
        const std::string defaults =
            "[Machine Settings]\r\nMachine Type=9\r\nVersion=1.0\r\n"
            "[Process]\r\nBuild Resolution X=600\r\nBuild Resolution Y=300\r\n"
            "[High Quality]\r\nAv. Layer=250\r\n[High Speed]\r\nAv. Layer=250\r\n"
            "[Improve support]\r\nDo Pedestal=0\r\n";
        fixtures::WriteFile(dir.Path("data/Config/Varno Model9.default"), defaults);
        fixtures::WriteFile(dir.Path("data/Config/varno.ini"), defaults);
        PrinterSimProcess sim({"--machine-type", "9", "--resolution", "1200,300", "--packet-info"});
        ASSERT_GT(sim.Port(), 0);
        const int code =
            RunBuildTray({tray, "--printer", Format("127.0.0.1:%d", sim.Port()), "--data",
                          dir.Path("data"), "--mode", std::to_string(row.mode)},
                         dir.Path("ini"), dir.Path("build.txt"));
        ASSERT_EQ(code, 0) << fixtures::ReadFile(dir.Path("build.txt"));
        const std::string said = sim.LinesUntil("job end");
        simbuild::ExpectLinesInOrder(said, row.lines);
        if (row.absent) {
            EXPECT_EQ(said.find(row.absent), std::string::npos) << said;
        }
        // Every layer the header announced reached the printer.
        const std::size_t announced = said.find("' slices ");
        ASSERT_NE(announced, std::string::npos) << said;
        const int slices = std::atoi(said.c_str() + announced + 9);
        EXPECT_GT(slices, 0);
        EXPECT_NE(said.find(Format("job end: slices %d,", slices)), std::string::npos) << said;
    }
}

} // namespace printerdatabuild

} // namespace printer_data_build_test
