// What the printer says about itself reaches the job: trays built to the
// printer simulator, which reports other layers, resolutions, machine types
// and materials, and tells what it received (the query, the job header, each
// packet's header and whether it carried the count of further records).
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "SimLayers.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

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
    for (const std::string& line : row.lines)
        EXPECT_TRUE(sim.WaitForLine(line)) << line;
    std::string end;
    ASSERT_TRUE(sim.WaitForLine("job end", &end));
    EXPECT_NE(end.find("slices " + std::to_string(app.NumberOfSlices())), std::string::npos) << end;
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
                    600}),
    [](const ::testing::TestParamInfo<PrinterCase>& info) { return info.param.name; });

// With [Process] "Flip Model Support" and "Compression type" 0 the packets
// carry the support record first, raw: the simulator's first decoded plane
// is the support the engine packed, its second the model.
TEST(PrinterDataPackets, FlippedRawRecordsReachThePrinter) {
    fixtures::TempDir dir;
    const std::string tray = WriteTray(dir, {"", ""});
    const std::string out = dir.Path("printed");
    PrinterSimProcess sim({"--packet-info", "--out", out});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    EngineSettings settings = Settings(dir, {});
    settings.record.Type_support = 1; // support material under the bridge
    settings.flipModelSupport = true;
    settings.compressionType = 0;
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
    ASSERT_TRUE(sim.WaitForLine("packet 0: thickness 0.1 mm, resolution 600, compression 0"));
    ASSERT_TRUE(sim.WaitForLine("job end"));
    bool support = false;
    for (auto& [slice, layer] : packed.layers) {
        support = support || std::any_of(layer.support.begin(), layer.support.end(),
                                         [](uint8_t v) { return v != 0; });
        std::swap(layer.model, layer.support);
    }
    ASSERT_TRUE(support); // the arch's bridge stands on support
    simlayers::ExpectLayersAsPacked(out, packed);
}

} // namespace printerdatabuild
