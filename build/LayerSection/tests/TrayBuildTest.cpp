// Whole trays built to the printer simulator: every layer arrives, in order,
// and each decoded plane equals the planes the engine composed and packed.
#include "TrayBuild.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using trayfixtures::Node;

// A 1-bit BMP as the simulator writes it, read without our bitmap code:
// bottom-up rows padded to 4 bytes, palette entry 1 the set pixel.
struct Bmp {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    uint32_t offset = 0;
    bool Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < 62 || bytes[0] != 'B' || bytes[1] != 'M')
            return false;
        std::memcpy(&offset, &bytes[10], 4);
        std::memcpy(&width, &bytes[18], 4);
        std::memcpy(&height, &bytes[22], 4);
        return true;
    }
    bool Get(int x, int y) const {
        const int stride = ((width + 7) / 8 + 3) / 4 * 4;
        const std::size_t at = offset + std::size_t(stride) * std::size_t(height - 1 - y) + x / 8;
        return (bytes[at] >> (7 - x % 8)) & 1;
    }
};

bool PlaneBit(const std::vector<uint8_t>& plane, int width, int x, int y) {
    const int row = PlaneRowBytes(width);
    return (plane[std::size_t(y) * row + x / 8] >> (7 - x % 8)) & 1;
}

TEST(TrayBuild, EveryLayerReachesThePrinterAsTheEngineComposedIt) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    Node a("block.stl"), b("arch.stl");
    trayfixtures::Translate(a, 12, 9, 0);
    trayfixtures::StandUp(b, 40.3f, 30.7f, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a, b}));

    const std::string out = dir.Path("printed");
    PrinterSimProcess sim({"--out", out});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.4f);
    settings.threads = 4;
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);

    // What the engine packed, per layer: plane 0 (the grid merged into it by
    // the packet) and the support plane.
    std::map<int, std::vector<uint8_t>> model, support;
    int width = 0, height = 0;
    TrayBuildOptions options;
    options.port = sim.Port();
    options.link.acknowledgeMs = 15000;
    options.progress = [&](int layer, int) {
        const CLayerPlanes& p = app.Planes();
        width = p.Width();
        height = p.Height();
        model[layer - 1].assign(p.Plane(0), p.Plane(0) + p.PlaneBytes());
        support[layer - 1].assign(p.Plane(2), p.Plane(2) + p.PlaneBytes());
    };
    CTrayBuild build(app);
    ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
    EXPECT_EQ(app.GetStatus(), kJobDone);
    std::string summary;
    ASSERT_TRUE(sim.WaitForLine("job end", &summary));
    const int slices = app.NumberOfSlices();
    EXPECT_EQ(slices, 26); // the arch's 10 mm in 0.4 mm layers
    EXPECT_NE(summary.find("slices " + std::to_string(slices)), std::string::npos) << summary;
    ASSERT_EQ(int(model.size()), slices);
    for (int s = 0; s < slices; ++s)
        for (int k = 0; k < 2; ++k) {
            const std::vector<uint8_t>& expected = k == 0 ? model[s] : support[s];
            char name[64];
            std::snprintf(name, sizeof name, "/layer_%05d_plane_%d.bmp", s, k);
            Bmp bmp;
            const bool any =
                std::any_of(expected.begin(), expected.end(), [](uint8_t v) { return v != 0; });
            if (!bmp.Load(out + name)) {
                EXPECT_FALSE(any) << "layer " << s << " plane " << k << " is missing";
                continue;
            }
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool got = x < bmp.width && y < bmp.height && bmp.Get(x, y);
                    ASSERT_EQ(got, PlaneBit(expected, width, x, y))
                        << "layer " << s << " plane " << k << " at " << x << "," << y;
                }
        }
}

struct FaultRow {
    const char* name;
    std::vector<std::string> simArgs;
    int cancelAfter; // layers sent before the operator cancels; 0 never
    int result;
    int status;
    std::vector<int> errors; // any of these codes
    int layersSent;          // -1: all
};

TEST(TrayBuild, FaultsAndCancelEndTheJobAsAnOperatorExpects) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    Node a("block.stl");
    trayfixtures::Translate(a, 12, 9, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a}));
    const std::vector<FaultRow> rows = {
        {"a clean job", {}, 0, 1, kJobDone, {kErrNone}, -1},
        {"a refused slice is sent again", {"--nak-slice", "2"}, 0, 1, kJobDone, {kErrNone}, -1},
        {"the printer stops the job",
         {"--stop-after", "3"},
         0,
         0,
         kJobError,
         {kErrStoppedByPrinter},
         3},
        {"the link is lost mid-job",
         {"--drop-after", "4"},
         0,
         0,
         kJobError,
         {kErrSendFailed, kErrAckTimeout, kErrBadReply, kErrNoConnection},
         4},
        {"the operator cancels", {}, 2, 0, kJobNone, {kErrNone}, 2},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        PrinterSimProcess sim(row.simArgs);
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        EngineSettings settings;
        settings.record = trayfixtures::Record(0.5f); // 10 layers
        settings.threads = 2;
        settings.log.folder = dir.Root();
        app.ApplySettings(settings);
        CTrayBuild build(app);
        TrayBuildOptions options;
        options.port = sim.Port();
        options.link.acknowledgeMs = 15000;
        options.link.waitMs = 60000;
        options.link.maxTry = 2;
        options.progress = [&](int layer, int) {
            if (layer == row.cancelAfter)
                build.Cancel();
        };
        EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), row.result) << app.GetErrorText();
        EXPECT_EQ(app.GetStatus(), row.status);
        EXPECT_NE(std::find(row.errors.begin(), row.errors.end(), int(app.GetErrorCode())),
                  row.errors.end())
            << app.GetErrorCode() << " " << app.GetErrorText();
        EXPECT_EQ(build.LayersSent(), row.layersSent < 0 ? app.NumberOfSlices() : row.layersSent);
    }
}

TEST(TrayBuild, OneEngineBuildsTwoTraysOneAfterTheOther) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    Node a("block.stl"), b("arch.stl");
    trayfixtures::Translate(a, 12, 9, 0);
    trayfixtures::StandUp(b, 40.3f, 30.7f, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("first.vtf"), {a}));
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("second.vtf"), {a, b}));
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.5f);
    settings.threads = 3;
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    const struct {
        const char* tray;
        int layers;
    } jobs[] = {{"first.vtf", 11}, {"second.vtf", 21}};
    for (const auto& job : jobs) {
        PrinterSimProcess sim({});
        ASSERT_GT(sim.Port(), 0);
        CTrayBuild build(app);
        TrayBuildOptions options;
        options.port = sim.Port();
        options.link.acknowledgeMs = 15000;
        ASSERT_EQ(build.Build(dir.Path(job.tray), options), 1) << app.GetErrorText();
        EXPECT_EQ(build.LayersSent(), job.layers) << job.tray;
        EXPECT_EQ(app.GetStatus(), kJobDone);
        std::string summary;
        ASSERT_TRUE(sim.WaitForLine("job end", &summary));
        EXPECT_NE(summary.find("slices " + std::to_string(job.layers)), std::string::npos)
            << summary;
    }
    // The build log holds both jobs.
    std::ifstream log(dir.Path("Varno.log"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("first.vtf"), std::string::npos);
    EXPECT_NE(text.find("second.vtf"), std::string::npos);
    EXPECT_NE(text.find("End Job..."), std::string::npos);
}

TEST(TrayBuild, APrinterThatCannotBeReachedIsAConnectionError) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    Node a("block.stl");
    trayfixtures::Translate(a, 12, 9, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a}));
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.5f);
    settings.log.folder = dir.Root();
    app.ApplySettings(settings);
    TrayBuildOptions options;
    options.port = 1; // nobody listens
    options.link.connectAttempts = 1;
    options.link.connectTimeoutMs = 500;
    CTrayBuild build(app);
    EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), 0);
    EXPECT_EQ(app.GetErrorCode(), kErrNoConnection);
    EXPECT_EQ(app.GetStatus(), kJobError);
}

} // namespace
