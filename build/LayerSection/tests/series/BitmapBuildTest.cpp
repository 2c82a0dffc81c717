// Bitmap-series jobs built to the printer simulator: the planes the printer
// decodes are compared bit for bit with the job's images.
#include "series/BitmapBuild.h"
#include "report/JobReport.h"
#include "series/SeriesImage.h"

#include "EngineFixtures.h"
#include "SeriesFixtures.h"
#include "SimBuildOptions.h"
#include "SimLayers.h"
#include "link/PrinterSimProcess.h"
#include "report/RecordFileLines.h"

#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/SceneExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace bitmap_build_test {

using namespace series_test;

namespace {

constexpr int kW = 40, kH = 12, kLayers = 3;

EngineSettings Settings() {
    EngineSettings s;
    MainFrame_Var& r = s.record;
    r.ResolutionX = 25.4f / 600;
    r.ResolutionY = 25.4f / 300;
    r.ResolutionZ = 0.03f;
    r.BuildResX = 600;
    r.BuildResY = 300;
    s.log.writeLog = s.log.writeDebugLog = 0;
    return s;
}

class BitmapBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/varno_bbuild_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
        SetSeriesPrinter(SeriesPrinter{1});
        for (int n = 0; n < kLayers; ++n)
            for (int m : {0, 1}) {
                std::string name = m ? "sup" : "mod";
                name.append(Four(n)).append(".bmp");
                WriteBytes(m_Dir / "img" / name, MakeBmp(kW, kH, 1, [&](int x, int y) {
                               return LayerPixel(m, n, x, y);
                           }));
            }
    }
    void TearDown() override { fs::remove_all(m_Dir); }
    static std::string Four(int n) {
        char b[16];
        std::snprintf(b, sizeof b, "%04d", n);
        return b;
    }
    // The printer's plane of a layer read back; 0 outside what the printer wrote.
    static int PrintedPixel(const SeriesImage& plane, int x, int y) {
        return x < plane.width && y < plane.height ? plane.Pixel(x, y) : 0;
    }
    // `flipped`: the packets carried the support record first.
    void ExpectPrinted(const fs::path& printed, bool flipped = false) {
        for (int n = 0; n < kLayers; ++n) {
            SCOPED_TRACE("layer " + std::to_string(n));
            SeriesImage planes[2];
            for (int k : {0, 1}) {
                char name[64];
                std::snprintf(name, sizeof name, "layer_%05d_plane_%d.bmp", n, k);
                std::ifstream in(printed / name, std::ios::binary);
                const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
                std::string error;
                ASSERT_TRUE(ParseSeriesImage(bytes.data(), bytes.size(), planes[k], error))
                    << name << ": " << error;
            }
            // The printer's planes are the tray upside down; its file rows
            // are written bottom-up, so read top-down they are the images.
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const int model = LayerPixel(0, n, x, y);
                    const int support = LayerPixel(1, n, x, y) && !model; // the model wins
                    const SeriesImage& first = planes[flipped ? 1 : 0];
                    const SeriesImage& second = planes[flipped ? 0 : 1];
                    ASSERT_EQ(PrintedPixel(first, x, kH - 1 - y), model) << x << "," << y;
                    ASSERT_EQ(PrintedPixel(second, x, kH - 1 - y), support) << x << "," << y;
                }
        }
    }
    int Build(const std::string& package, const fs::path& printed, std::string* error = nullptr) {
        PrinterSimProcess sim({"--out", printed.string()});
        EXPECT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        CBitmapBuild build(app);
        const int result = BuildTo(build, app, sim, package);
        if (error)
            *error = result < 0 ? build.Error() : app.GetErrorText();
        if (result == 1) {
            EXPECT_EQ(build.LayersSent(), kLayers);
        }
        return result;
    }
    // `build` of `package` to the simulator by `app` (the test's settings,
    // messages off), from layer `startSlice`: its result.
    static int BuildTo(CBitmapBuild& build, CLayerSectionApp& app, const PrinterSimProcess& sim,
                       const std::string& package, int startSlice = 0) {
        app.SetNoShowMessages(1);
        app.ApplySettings(Settings());
        BitmapBuildOptions options;
        options.port = sim.Port();
        options.startSlice = startSlice;
        return build.Build(package, options);
    }
    // The three-layer job of a model material and its support: its path.
    std::string PlainJob() const {
        WriteText(m_Dir / "plain.txt", "[Build]\nNumber of Slices=3\nLayer thickness=0.03\n"
                                       "[Materials]\nMaterial1=img/modxxxx.bmp\n"
                                       "Support=img/SUPxxxx.bmp\n");
        return (m_Dir / "plain.txt").string();
    }
    fs::path m_Dir;
};

TEST_F(BitmapBuildTest, PlainAndZipJobsPrintTheirImages) {
    const std::string descriptor = "[Build]\nNumber of Slices=3\nLayer thickness=0.03\n"
                                   "[Materials]\nMaterial1=%smodxxxx.bmp\nSupport=%sSUPxxxx.bmp\n";
    auto text = [&](const char* folder) {
        char b[512];
        std::snprintf(b, sizeof b, descriptor.c_str(), folder, folder);
        return std::string(b);
    };
    WriteText(m_Dir / "plain.txt", text("img/"));
    std::string error;
    ASSERT_EQ(Build((m_Dir / "plain.txt").string(), m_Dir / "printed_plain", &error), 1) << error;
    ExpectPrinted(m_Dir / "printed_plain");

    ASSERT_TRUE(ZipFolder(m_Dir / "img", m_Dir / "packed.zip"));
    WriteText(m_Dir / "packed.txt", text(""));
    ASSERT_EQ(Build((m_Dir / "packed.zip").string(), m_Dir / "printed_zip", &error), 1) << error;
    ExpectPrinted(m_Dir / "printed_zip");
}

TEST_F(BitmapBuildTest, BrokenJobsSendNothing) {
    struct Row {
        const char* name;
        std::string descriptor;
        std::function<void()> breakIt;
        const char* package = "job.txt"; // "job.zip": the images packed beside it
    };
    const std::string good = "[Build]\nNumber of Slices=3\nLayer thickness=0.03\n"
                             "[Materials]\nMaterial1=img/modxxxx.bmp\nSupport=img/supxxxx.bmp\n";
    const std::string packed = "[Build]\nNumber of Slices=3\nLayer thickness=0.03\n"
                               "[Materials]\nMaterial1=modxxxx.bmp\nSupport=supxxxx.bmp\n";
    const std::vector<Row> rows = {
        {"missing layer", good, [&] { fs::remove(m_Dir / "img" / "mod0001.bmp"); }},
        {"short image", good,
         [&] {
             const auto path = m_Dir / "img" / "sup0002.bmp";
             fs::resize_file(path, fs::file_size(path) - 5);
         }},
        {"image of another size", good,
         [&] {
             WriteBytes(m_Dir / "img" / "mod0002.bmp",
                        MakeBmp(kW + 32, kH, 1, [](int, int) { return 1; }));
         }},
        {"image of another depth", good,
         [&] {
             WriteBytes(m_Dir / "img" / "mod0001.bmp",
                        MakeBmp(kW, kH, 8, [](int, int) { return 1; }));
         }},
        {"zip without a layer", packed,
         [&] {
             fs::remove(m_Dir / "img" / "sup0002.bmp");
             ASSERT_TRUE(ZipFolder(m_Dir / "img", m_Dir / "job.zip"));
         },
         "job.zip"},
        {"zip naming a file outside the job", packed,
         [&] {
             ASSERT_TRUE(ZipFolder(m_Dir / "img", m_Dir / "job.zip", {{"../mod0003.bmp", "x"}}));
         },
         "job.zip"},
        {"zip naming an absolute path", packed,
         [&] {
             ASSERT_TRUE(
                 ZipFolder(m_Dir / "img", m_Dir / "job.zip", {{"/tmp/varno_escape.bmp", "x"}}));
         },
         "job.zip"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        WriteText(m_Dir / "job.txt", row.descriptor);
        row.breakIt();
        std::string error;
        EXPECT_EQ(Build((m_Dir / row.package).string(), m_Dir / "printed", &error), -1);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(fs::exists(m_Dir / "printed" / "layer_00000_plane_0.bmp"));
        TearDown();
    }
    SetUp();
}

// One picture as a 1-bit series and as an 8-bit series whose one grey value
// goes to the model with odds 255 in 256: the grey layer lands on the 1-bit
// layer's rows (a row read the other way round would miss it almost whole).
TEST_F(BitmapBuildTest, GreyAnd1BitImagesLandOnTheSameRows) {
    for (int n = 0; n < kLayers; ++n)
        for (const int bits : {1, 8}) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%04d.bmp", bits == 1 ? "b" : "g", n);
            WriteBytes(m_Dir / "same" / name, MakeBmp(kW, kH, bits, [&](int x, int y) {
                           return LayerPixel(0, n, x, y) ? (bits == 1 ? 1 : 200) : 0;
                       }));
        }
    const EngineSettings s = Settings();
    std::vector<uint8_t> layers[2];
    for (const int bits : {1, 8}) {
        SCOPED_TRACE(bits);
        const fs::path desc = m_Dir / (bits == 1 ? "one.txt" : "grey.txt");
        WriteText(desc, std::string("[Build]\nFormat version=0\nNumber of Materials=1\n"
                                    "Number of Bitmaps=3\nZ Resolution=0.03\n"
                                    "[Materials]\nMaterial1=same/") +
                            (bits == 1 ? "b" : "g") + "xxxx.bmp\n[LUT]\nEntry200=255,255,255,0\n");
        CBitmapJob job(SeriesPrinter{2});
        ASSERT_TRUE(job.ReadDescriptor(desc.string()));
        CBitmapComposer composer(job, s.record);
        ASSERT_TRUE(composer.Prepare()) << composer.Error();
        const BitmapLayerGeometry& g = composer.Geometry();
        ASSERT_EQ(g.width, kW);
        ASSERT_EQ(g.height, kH);
        CLayerPlanes planes;
        ASSERT_TRUE(planes.Allocate(g.width, g.height, kTrayPlanes));
        ASSERT_EQ(composer.Compose(1, planes), 1) << composer.Error();
        const uint8_t* p = planes.Plane(0);
        layers[bits == 8].assign(p, p + planes.PlaneBytes());
    }
    ASSERT_EQ(layers[0].size(), layers[1].size());
    int oneBit = 0, grey = 0, both = 0;
    for (std::size_t i = 0; i < layers[0].size(); ++i) {
        oneBit += std::popcount(unsigned(layers[0][i]));
        grey += std::popcount(unsigned(layers[1][i]));
        both += std::popcount(unsigned(layers[0][i] & layers[1][i]));
    }
    ASSERT_GT(oneBit, 10);
    EXPECT_EQ(both, grey) << "grey pixels outside the 1-bit layer";
    EXPECT_GE(grey * 10, oneBit * 9);
}

TEST_F(BitmapBuildTest, GreyImagesFollowTheTable) {
    // One 8-bit model series: value 10 to the model, 20 to the support, 30 to
    // model material 2 (plane 3), each with odds 255 in 256; 40 nowhere.
    for (int n = 0; n < kLayers; ++n) {
        std::string name = Four(n);
        name.insert(0, 1, 'g').append(".bmp");
        WriteBytes(m_Dir / "grey" / name,
                   MakeBmp(kW, kH, 8, [](int x, int) { return (x / 10 + 1) * 10; }));
    }
    // A grey job prints in the multi-material mode whatever its descriptor
    // says: the table's third column is the second model material.
    for (const int mode : {3, 0}) {
        SCOPED_TRACE(mode);
        WriteText(
            m_Dir / "grey.txt",
            "[Build]\nFormat version=0\nNumber of Materials=1\nBuild Mode=" + std::to_string(mode) +
                "\n"
                "Number of Bitmaps=3\nZ Resolution=0.03\n"
                "[Materials]\nMaterial1=grey/gxxxx.bmp\n"
                "[LUT]\nEntry10=255,255,255,0\nEntry20=0,255,255,0\nEntry30=0,0,255,0\n"
                "Entry40=0,0,0,0\n");
        CBitmapJob job(SeriesPrinter{2});
        ASSERT_TRUE(job.ReadDescriptor((m_Dir / "grey.txt").string()));
        const EngineSettings s = Settings();
        CBitmapComposer composer(job, s.record);
        ASSERT_TRUE(composer.Prepare()) << composer.Error();
        EXPECT_EQ(int(job.m_nBuildMode), 3);
        EXPECT_EQ(BitmapExtraPlanes(job), 1);
        const BitmapLayerGeometry& g = composer.Geometry();
        EXPECT_EQ(g.width, kW);
        EXPECT_EQ(g.height, kH);
        EXPECT_EQ(g.slices, kLayers + 1);
        CLayerPlanes planes;
        ASSERT_TRUE(planes.Allocate(g.width, g.height, kTrayPlanes));
        ASSERT_EQ(composer.Compose(1, planes), 1) << composer.Error();
        auto bit = [&](int k, int x, int row) {
            return (planes.Plane(k)[std::size_t(row) * std::size_t(planes.RowBytes()) +
                                    std::size_t(x / 8)] >>
                    (7 - x % 8)) &
                   1;
        };
        int hits[3] = {0, 0, 0};
        for (int row = 0; row < kH; ++row)
            for (int x = 0; x < kW; ++x) {
                const int v = (x / 10 + 1) * 10;
                const int got[3] = {bit(0, x, row), bit(2, x, row), bit(3, x, row)};
                for (int k = 0; k < 3; ++k) {
                    if (v == (k + 1) * 10)
                        hits[k] += got[k];
                    else
                        EXPECT_EQ(got[k], 0) << "value " << v << " in plane " << k;
                }
            }
        // 120 pixels of each value; at odds 255/256 nearly all arrive.
        for (int k = 0; k < 3; ++k)
            EXPECT_GE(hits[k], 110) << k;
    }
}

} // namespace

namespace {

TEST_F(BitmapBuildTest, ExportBuildsToTheStationsPrinter) {
    WriteText(m_Dir / "job.txt",
              "[Build]\nNumber of Slices=3\nLayer thickness=0.03\n"
              "[Materials]\nMaterial1=img/modxxxx.bmp\nSupport=img/supxxxx.bmp\n");
    PrinterSimProcess sim({"--out", (m_Dir / "printed").string()});
    ASSERT_GT(sim.Port(), 0);
    GlobalProp* global = GetGlobalProp();
    ASSERT_NE(global, nullptr);
    const GlobalProp saved = *global;
    std::snprintf(global->sAddress, sizeof global->sAddress, "127.0.0.1");
    global->iPort = sim.Port();
    TheApp().SetNoShowMessages(1);
    TheApp().ApplySettings(Settings());
    EXPECT_EQ(ImportBitmapsFile("", (m_Dir / "nothing.txt").c_str(), 0, 0), 0);
    ASSERT_EQ(ImportBitmapsFile("", (m_Dir / "job.txt").c_str(), 0, 0), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TheApp().GetStatus() != kJobDone && TheApp().GetStatus() != kJobError &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(TheApp().GetStatus(), kJobDone) << TheApp().GetErrorText();
    *global = saved;
    ExpectPrinted(m_Dir / "printed");
}

} // namespace

namespace {

std::vector<std::string> FileLines(const fs::path& path) {
    return recordfiles::Lines(path.string());
}

using recordfiles::Fields;
} // namespace

// The printer's kind reaches a bitmap-series job as it reaches a tray: the
// header of its kind with the mode's resolution, the count field of further
// records exactly on multi-material machines, and the station's record
// order and compression.
TEST_F(BitmapBuildTest, ThePrintersKindShapesTheHeaderAndThePackets) {
    WriteText(m_Dir / "plain.txt", "[Build]\nNumber of Slices=3\nLayer thickness=0.03\n"
                                   "[Materials]\nMaterial1=img/modxxxx.bmp\n"
                                   "Support=img/SUPxxxx.bmp\n");
    struct Row {
        const char* name;
        std::vector<std::string> simArgs;
        bool flipRaw;
        std::vector<std::string> lines; // in this order
        // The printed planes are the images' (a printer of another layer
        // takes the images at its own layers' heights).
        bool imagesPrinted = true;
    };
    // (The job prints in the high speed mode: frame 1200, mode number 2.)
    const Row rows[] = {
        {"single-material type 8",
         {"--machine-type", "8"},
         false,
         {"job header: resolution 1200, half Y 1", "compression 2, records 2, count field no"}},
        {"mixing printer",
         {"--machine-type", "10", "--materials", "VeroWhite,VeroCyan"},
         false,
         {"job header: mode 2, materials ", "compression 2, records 2, count field yes"}},
        {"flipped raw records", {}, true, {"compression 0, records 2, count field no"}},
        // The printer's own layer of the mode reaches the packets.
        {"the printer's layer",
         {"--layer-um", "16,32"},
         false,
         {"packet 0: thickness 0.032 mm"},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path printed = m_Dir / (std::string("printed_") + row.name);
        std::vector<std::string> args = {"--packet-info", "--out", printed.string()};
        args.insert(args.end(), row.simArgs.begin(), row.simArgs.end());
        PrinterSimProcess sim(args);
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings settings = Settings();
        settings.flipModelSupport = row.flipRaw;
        settings.compressionType = row.flipRaw ? 0 : 2;
        app.ApplySettings(settings);
        CBitmapBuild build(app);
        BitmapBuildOptions options;
        options.port = sim.Port();
        ASSERT_EQ(build.Build((m_Dir / "plain.txt").string(), options), 1) << app.GetErrorText();
        const std::string said = sim.LinesUntil("job end");
        simbuild::ExpectLinesInOrder(said, row.lines);
        if (row.imagesPrinted)
            ExpectPrinted(printed, row.flipRaw);
    }
}

// Each packet's resolution, an empty layer and the packets' rectangles as
// the printer decoded them are in the debug log, in the order the layers
// went out; a rectangle is logged again only when it changes. Layer 1 is
// blank, layers 0 and 2 hold bars on rows of their own.
TEST_F(BitmapBuildTest, ThePacketsRectanglesAndEmptyLayersAreLogged) {
    for (const char* m : {"mod", "sup"})
        WriteBytes(m_Dir / "img" / (std::string(m) + "0001.bmp"),
                   MakeBmp(kW, kH, 1, [](int, int) { return 0; }));
    const fs::path logs = m_Dir / "logs";
    fs::create_directories(logs);
    PrinterSimProcess sim({"--packet-info"});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings = Settings();
    settings.log.folder = logs.string();
    settings.log.writeLog = settings.log.writeDebugLog = 1;
    app.ApplySettings(settings);
    CBitmapBuild build(app);
    BitmapBuildOptions options;
    options.port = sim.Port();
    ASSERT_EQ(build.Build(PlainJob(), options), 1) << app.GetErrorText();
    const std::string said = sim.LinesUntil("job end");

    // The printer's rectangles, a run of equal ones counted once.
    std::vector<std::string> printed;
    for (std::size_t at = said.find(", rect "); at != std::string::npos;
         at = said.find(", rect ", at + 1)) {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_EQ(std::sscanf(said.c_str() + at, ", rect %d,%d,%d,%d", &x, &y, &w, &h), 4);
        char line[96];
        std::snprintf(line, sizeof line, "Rect: X=%d, Y=%d, W=%d, H=%d", x, y, w, h);
        if (printed.empty() || printed.back() != line)
            printed.push_back(line);
    }
    ASSERT_EQ(printed.size(), 3u) << said; // bars, empty, bars elsewhere
    EXPECT_EQ(printed[1], "Rect: X=0, Y=0, W=0, H=0") << said;

    std::ifstream in(logs / "Varno_debug.log", std::ios::binary);
    std::vector<std::string> logged;
    int resolutions = 0;
    std::vector<int> empty;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Slice Bitmap Resolution 600.000000 DPI") != std::string::npos)
            ++resolutions;
        if (const std::size_t at = line.find("Slice #: "); at != std::string::npos) {
            int slice = -1;
            char rest[32] = {};
            if (std::sscanf(line.c_str() + at, "Slice #: %d %31[a-z ]", &slice, rest) == 2 &&
                std::string(rest) == "is empty")
                empty.push_back(slice);
        }
        if (const std::size_t at = line.find("Rect: X="); at != std::string::npos)
            logged.push_back(line.substr(at, line.find_last_not_of("\r") + 1 - at));
    }
    EXPECT_EQ(resolutions, kLayers);
    EXPECT_EQ(empty, std::vector<int>{1});
    // The rectangle logged last in this process may have been the first
    // one of this job already.
    std::vector<std::string> tail(printed.begin() + 1, printed.end());
    EXPECT_TRUE(logged == printed || logged == tail) << said;
}

// In debug mode each packet's planes before compression are left in the
// temporary folder as the printer received them, and with compression off
// the packet's records too, the size of the rectangle the printer decoded.
TEST_F(BitmapBuildTest, DebugModeLeavesThePacketsPlanesInTheTemporaryFolder) {
    const fs::path tmp = m_Dir / "tmp", printed = m_Dir / "printed";
    fs::create_directories(tmp);
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before ? before : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    struct Restore {
        const char* before;
        std::string kept;
        ~Restore() {
            if (before)
                setenv("TMPDIR", kept.c_str(), 1);
            else
                unsetenv("TMPDIR");
        }
    } restore{before, kept};
    struct Row {
        bool debug;
        int compression;
    };
    for (const Row row : {Row{false, 0}, Row{true, 2}, Row{true, 0}}) {
        SCOPED_TRACE(std::to_string(row.debug) + " " + std::to_string(row.compression));
        fs::remove_all(tmp);
        fs::remove_all(printed);
        fs::create_directories(tmp);
        PrinterSimProcess sim({"--packet-info", "--out", printed.string()});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        app.m_nDebugMode = row.debug;
        EngineSettings settings = Settings();
        settings.compressionType = row.compression;
        app.ApplySettings(settings);
        CBitmapBuild build(app);
        BitmapBuildOptions options;
        options.port = sim.Port();
        ASSERT_EQ(build.Build(PlainJob(), options), 1) << app.GetErrorText();
        const std::string said = sim.LinesUntil("job end");
        if (!row.debug) {
            EXPECT_TRUE(fs::is_empty(tmp));
            continue;
        }
        for (int n = 0; n < kLayers; ++n)
            for (int k : {0, 1}) {
                char name[96];
                std::snprintf(name, sizeof name,
                              "%s_#%d_Resolution=600.000000  width=64  trayH=%d.bmp",
                              k ? "Support" : "Model", n, kH);
                simlayers::Bmp dump, got;
                ASSERT_TRUE(dump.Load((tmp / name).string())) << name;
                ASSERT_EQ(dump.width, 64);
                ASSERT_EQ(dump.height, kH);
                ASSERT_TRUE(got.Load(simlayers::LayerFile(printed.string(), n, k)));
                // The dump's first row is its picture's bottom row, the
                // printer's its top row.
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        ASSERT_EQ(dump.Get(x, kH - 1 - y),
                                  x < got.width && y < got.height && got.Get(x, y))
                            << name << " " << x << "," << y;
            }
        EXPECT_FALSE(fs::exists(tmp / "Model2_#0_Resolution=600.000000  width=64  trayH=12.bmp"));
        if (row.compression != 0) {
            EXPECT_FALSE(fs::exists(tmp / "Model1.bmp"));
            continue;
        }
        // The last packet's records, as large as its rectangle.
        const std::size_t at = said.rfind(", rect ");
        ASSERT_NE(at, std::string::npos) << said;
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_EQ(std::sscanf(said.c_str() + at, ", rect %d,%d,%d,%d", &x, &y, &w, &h), 4);
        for (const char* name : {"Model1.bmp", "Support.bmp"}) {
            simlayers::Bmp record;
            ASSERT_TRUE(record.Load((tmp / name).string())) << name;
            EXPECT_EQ(record.width, w) << name;
            EXPECT_EQ(record.height, h) << name;
        }
    }
}

// A printer that keeps the data of the job's mode back: the images are
// printed as they are, and the operator is told once that the previous
// settings are used.
TEST_F(BitmapBuildTest, APrinterKeepingItsDataBackIsToldTheOperator) {
    const std::string package = PlainJob();
    const fs::path printed = m_Dir / "printed";
    PrinterSimProcess sim({"--refuse", "O", "--out", printed.string()});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    std::vector<std::string> notices;
    app.SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });
    app.ApplySettings(Settings());
    CBitmapBuild build(app);
    BitmapBuildOptions options;
    options.port = sim.Port();
    ASSERT_EQ(build.Build(package, options), 1) << app.GetErrorText();
    const std::string said = sim.LinesUntil("job end");
    EXPECT_NE(said.find("refused 'O'"), std::string::npos) << said;
    EXPECT_EQ(notices, std::vector<std::string>{"Can't receive data from machine. Previous or "
                                                "default settings will be used."});
    ExpectPrinted(printed);
}

// A printer holding another model and support material than the station:
// the station takes them (its update receiver is told, 1040) and the images
// are printed.
TEST_F(BitmapBuildTest, TheStationTakesTheMaterialsThePrinterHolds) {
    const std::string package = PlainJob();
    WriteText(m_Dir / "defaults.ini", "[Machine Settings]\nVersion=1.0\n");
    const fs::path printed = m_Dir / "printed";
    PrinterSimProcess sim(
        {"--materials", "VeroCyan", "--support", "SUP706", "--out", printed.string()});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    long changed = 0;
    auto receiver = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        changed += e.id == 1040 ? 1 : 0;
        return int64_t(0);
    });
    app.SetUpdateTarget(platform::events::Target(receiver));
    EngineSettings settings = Settings();
    settings.materials = {"VeroWhite"};
    std::string current[2] = {"VeroWhite", "FullCure705"};
    MachineSupport support;
    support.studioIni = (m_Dir / "VxStudio.ini").string(); // none: the default machines
    support.defaultsFile = [this](int, std::string& path) {
        path = (m_Dir / "defaults.ini").string();
        return true;
    };
    support.currentMaterial = [&](bool s) { return current[s ? 1 : 0]; };
    support.setMaterial = [&](const std::string& name, bool s) {
        current[s ? 1 : 0] = name;
        return true;
    };
    settings.machineSupport = support;
    app.ApplySettings(settings);
    CBitmapBuild build(app);
    BitmapBuildOptions options;
    options.port = sim.Port();
    ASSERT_EQ(build.Build(package, options), 1) << app.GetErrorText();
    EXPECT_NE(sim.LinesUntil("job end").find("job end"), std::string::npos);
    EXPECT_EQ(current[0], "VeroCyan");
    EXPECT_EQ(current[1], "SUP706");
    EXPECT_EQ(app.Settings().materials.front(), "VeroCyan");
    receiver->Pump();
    EXPECT_EQ(changed, 1);
    ExpectPrinted(printed);
}

// The printer reports another model material while it prints the images:
// the job ends (1009) before its last layer and the printer is told.
TEST_F(BitmapBuildTest, AMaterialChangedDuringTheJobEndsIt) {
    PrinterSimProcess sim(
        {"--materials", "VeroWhite", "--change-after", "1", "--change-model", "VeroCyan"});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    CBitmapBuild build(app);
    EXPECT_EQ(BuildTo(build, app, sim, PlainJob()), 0);
    EXPECT_EQ(app.GetErrorCode(), kErrMaterialMismatch);
    EXPECT_EQ(app.GetErrorText(), "Can't change Main Resin params while building");
    const std::string said = sim.LinesUntil("job stopped");
    EXPECT_NE(said.find("materials changed: model VeroCyan"), std::string::npos) << said;
    EXPECT_NE(said.find("job stopped: slices 2"), std::string::npos) << said;
}

// A job continued from a layer above its last one fails before the printer
// gets a job header: the tray is lower than its start.
TEST_F(BitmapBuildTest, AContinueAboveTheLastLayerSendsNoHeader) {
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    CBitmapBuild build(app);
    EXPECT_EQ(BuildTo(build, app, sim, PlainJob(), 5), 0);
    EXPECT_EQ(app.GetErrorCode(), kErrTrayBelowCarpet);
    EXPECT_EQ(app.GetErrorText(), "The tray is lower than carpet");
    const std::string said = sim.StopAndRead();
    EXPECT_EQ(said.find("job '"), std::string::npos) << said;
}

// A bitmap-series job leaves the job, start and end records of a tray job
// (no model lines), its error as an error record, and its build report.
TEST_F(BitmapBuildTest, RecordsAndReportOfAJob) {
    WriteText(m_Dir / "plain.txt", "[Build]\nNumber of Slices=3\nLayer thickness=0.03\n"
                                   "[Materials]\nMaterial1=img/modxxxx.bmp\n"
                                   "Support=img/SUPxxxx.bmp\n");
    struct Row {
        const char* name;
        std::vector<std::string> simArgs;
        int result;
    };
    for (const Row& row :
         {Row{"finished", {}, 1}, Row{"stopped by the printer", {"--stop-after", "1"}, 0}}) {
        SCOPED_TRACE(row.name);
        const fs::path logs = m_Dir / (std::string("logs_") + std::to_string(row.result));
        fs::create_directories(logs);
        PrinterSimProcess sim(row.simArgs);
        ASSERT_GT(sim.Port(), 0);
        const enginefixtures::ServerBuildMode server;
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings settings = Settings();
        settings.log.folder = logs.string();
        app.ApplySettings(settings);
        auto build = std::make_unique<CBitmapBuild>(app);
        BitmapBuildOptions options;
        options.port = sim.Port();
        options.jobNumber = 31;
        ASSERT_EQ(build->Build((m_Dir / "plain.txt").string(), options), row.result)
            << app.GetErrorText();
        const bool done = row.result == 1;

        const auto job = FileLines(logs / "VarnoJobDataCollection.txt");
        const auto models = FileLines(logs / "VarnoModelDataCollection.txt");
        const auto start = FileLines(logs / "VarnoStartJobDataCollection.txt");
        const auto end = FileLines(logs / "VarnoEndJobDataCollection.txt");
        const auto errors = FileLines(logs / "VarnoErrorDataCollection.txt");
        ASSERT_EQ(job.size(), 2u);
        EXPECT_EQ(models.size(), 1u) << "no models";
        ASSERT_EQ(start.size(), 2u);
        ASSERT_EQ(end.size(), 2u);
        ASSERT_EQ(errors.size(), done ? 1u : 2u);
        const auto j = Fields(job[1]);
        ASSERT_GE(j.size(), 12u);
        EXPECT_EQ(j[0], "31");
        EXPECT_EQ(j[8], "plain.txt");
        EXPECT_EQ(j[9], (m_Dir / "plain.txt").string());
        EXPECT_EQ(j[10], (m_Dir / "plain.bmp").string());
        EXPECT_EQ(j[11], "0");
        const auto s = Fields(start[1]);
        ASSERT_GE(s.size(), 14u);
        EXPECT_EQ(s[9], "0");                          // first slice
        EXPECT_EQ(s[10], std::to_string(kLayers + 1)); // slices
        EXPECT_EQ(s[13], std::to_string(kW));          // width in pixels
        const auto e = Fields(end[1]);
        ASSERT_GE(e.size(), 10u);
        EXPECT_EQ(e[8], done ? "" : app.GetErrorText());
        EXPECT_EQ(e[9], done ? "0" : std::to_string(app.GetErrorCode()));

        std::string mail;
        ReportDelivery d;
        d.sendEmail = [&](const char* text, const char*, const char*, int) {
            mail = text;
            return 1;
        };
        d.sendSms = [](const char*, int) { return 1; };
        ASSERT_TRUE(SendLastJobReport(nullptr, d));
        EXPECT_NE(mail.find("List of models that were built within job ( total 0):"),
                  std::string::npos)
            << mail;
        EXPECT_NE(mail.find(done ? "Job was finished at " : "Abort reason: " + app.GetErrorText()),
                  std::string::npos)
            << mail;
        EXPECT_NE(mail.find("Total Building Time: "), std::string::npos) << mail;
        // Gone, the build is no source any more.
        build.reset();
        EXPECT_FALSE(SendLastJobReport(nullptr, d));
    }
}

// The job's lines worked out by hand from its images and descriptor: a
// 40 x 12 pixel layer at 600 x 300 dpi (1.69 x 1.02 mm), 3 image layers of
// 0.03 mm printed as 4 slices (0.12 mm), the short format's build mode 3 (job
// type 1). Times, dates, the host and what only the printer's packets decide
// are free.
TEST_F(BitmapBuildTest, TheRecordLinesAsWorkedOutByHand) {
    using recordfiles::ExpectFields;
    WriteText(m_Dir / "plain.txt", "[Build]\nNumber of Slices=3\nLayer thickness=0.03\n"
                                   "[Materials]\nMaterial1=img/modxxxx.bmp\n"
                                   "Support=img/SUPxxxx.bmp\n");
    const fs::path logs = m_Dir / "logs";
    fs::create_directories(logs);
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings = Settings();
    settings.log.folder = logs.string();
    settings.record.densityFactor = 0.5f;
    settings.materials = {"VeroClear"};
    app.ApplySettings(settings);
    CBitmapBuild build(app);
    BitmapBuildOptions options;
    options.port = sim.Port();
    options.jobNumber = 32;
    ASSERT_EQ(build.Build((m_Dir / "plain.txt").string(), options), 1) << app.GetErrorText();

    const auto job = FileLines(logs / "VarnoJobDataCollection.txt");
    const auto start = FileLines(logs / "VarnoStartJobDataCollection.txt");
    const auto end = FileLines(logs / "VarnoEndJobDataCollection.txt");
    ASSERT_EQ(job.size(), 2u);
    ASSERT_EQ(start.size(), 2u);
    ASSERT_EQ(end.size(), 2u);
    std::string support;
    GetTraySupport(support); // the station's support material
    ExpectFields(job[1], {"32",
                          "32 ",
                          "32",
                          "*",
                          "*",
                          "*",
                          "127.0.0.1",
                          "0",
                          "plain.txt",
                          (m_Dir / "plain.txt").string(),
                          (m_Dir / "plain.bmp").string(),
                          "0",
                          "1.69",
                          "1.02",
                          "0.12",
                          "High Speed",
                          "",
                          "VeroClear",
                          "",
                          "",
                          support,
                          "600.00",
                          "300.00",
                          "0.50"});
    // No estimate: 0 s, 0 passes, 0 g (+ 0.05); no carpet; the simulator's
    // full tanks (model 1, 2, 3, support) as the printer told them before
    // sending started.
    ExpectFields(start[1],
                 {"32",  "32 ", "32",   "*",  "*",  "*",    "127.0.0.1", "2", "plain.txt", "0",
                  "4",   "0",   "0",    "40", "12", "0",    "0",         "0", "0.1",       "0.1",
                  "0.1", "0.1", "3000", "0",  "0",  "2500", "0",         "-1"});
    // The last of the 3 layers sent (slice 2, its top at 3 x 0.03 mm); no
    // waits; consumption booked for the two materials' pixels, none foreseen,
    // so each error is the whole consumption (10 % of it as the column's
    // formula counts); the simulator's tanks, untouched, and its passes (4 a
    // layer).
    ExpectFields(end[1], {"32",  "32 ", "32",       "*",   "*",   "*",   "127.0.0.1", "3",   "",
                          "0",   "2",   "0.090000", "*",   "*",   "0",   "0",         "*",   "*",
                          "0.1", "0.1", "0.1",      "0.1", "*",   "0.5", "0.5",       "*",   "3000",
                          "0",   "0",   "2500",     "*",   "0.0", "0.0", "*",         "0.1", "0.0",
                          "0.0", "0.1", "12",       "12",  "0",   "0",   "*",         "*"});
}

namespace {

// The record a job prints with, from the station's record and the printer's
// materials.
TEST(BitmapJobRecord, TheJobsModeResolutionsCoverAndGrid) {
    MainFrame_Var current;
    current.BuildResX = 600;
    current.ResolutionX = 25.4f / 600;
    current.BuildResY = 600;
    current.ResolutionY = 25.4f / 600;
    current.thick_cover[0] = 2;
    current.SendCarpet = 1;
    current.doPedestal = 1;
    current.m_iSutableforGrid = 100;
    current.Grid_Resin = 1;
    Machine_Var machine;
    machine.ModelResolutionX = 1200;
    auto material = [](int cover, int grid) {
        MainFrame_Var r;
        r.thick_cover[0] = int16_t(cover);
        r.m_iSutableforGrid = uint8_t(grid);
        return BitmapMaterialRecord{"m", r};
    };
    struct Row {
        const char* name;
        int mode, materialCount;
        bool generated, doubleDrop;
        std::vector<BitmapMaterialRecord> materials;
        int jobType, extra, cover, carpet, pedestal, gridResin;
        float buildResX;
    };
    const std::vector<Row> rows = {
        {"images only: no carpet, no pedestal", 0, 2, false, false, {}, 0, 0, 2, 0, 0, 1, 600},
        {"generated support keeps them", 1, 2, true, false, {}, 1, 0, 2, 1, 1, 1, 600},
        {"the largest cover of the materials",
         0,
         2,
         true,
         false,
         {material(1, 0), material(3, 0)},
         0,
         0,
         3,
         1,
         1,
         1,
         600},
        {"double drops: half the model resolution", 0, 2, false, true, {}, 0, 0, 2, 0, 0, 1, 600},
        {"a second model material needs a multi-material station",
         3,
         3,
         false,
         false,
         {},
         1,
         0,
         2,
         0,
         0,
         1,
         600},
        {"the grid goes to the material most suited",
         3,
         3,
         false,
         false,
         {material(0, 90), material(0, 150)},
         3,
         2,
         2,
         0,
         0,
         5,
         600},
        {"none more suited than the record in use",
         2,
         3,
         false,
         false,
         {material(0, 90)},
         2,
         1,
         2,
         0,
         0,
         1,
         600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CBitmapJob job;
        job.m_nBuildMode = uint8_t(row.mode);
        job.m_nMaterialCount = row.materialCount;
        job.m_bGenerateSupport = row.generated;
        MainFrame_Var in = current;
        in.doDoubleDrop = row.doubleDrop ? 1 : 0;
        if (!row.doubleDrop)
            in.BuildResX = row.buildResX;
        int extra = -1;
        const MainFrame_Var r = BitmapJobRecord(job, in, machine, row.materials, &extra);
        EXPECT_EQ(int(r.iJobType), row.jobType);
        EXPECT_EQ(extra, row.extra);
        EXPECT_EQ(int(r.thick_cover[0]), row.cover);
        EXPECT_EQ(int(r.SendCarpet), row.carpet);
        EXPECT_EQ(int(r.doPedestal), row.pedestal);
        EXPECT_EQ(int(r.Grid_Resin), row.gridResin);
        EXPECT_FLOAT_EQ(float(r.BuildResX), row.buildResX);
        EXPECT_FLOAT_EQ(float(r.ResolutionX), 25.4f / row.buildResX);
        EXPECT_FLOAT_EQ(float(r.BuildResY), 300.0f);
    }
}

// A slice that throws while it is made or sent ends the job: the printer is
// told to stop, the engine reports "Failed to get Slice!".
TEST_F(BitmapBuildTest, AnExceptionWhileASliceIsSentStopsThePrinter) {
    WriteText(m_Dir / "job.txt", "[Build]\nNumber of Slices=3\nLayer thickness=0.03\n"
                                 "[Materials]\nMaterial1=img/modxxxx.bmp\n"
                                 "Support=img/supxxxx.bmp\n");
    PrinterSimProcess sim({"--no-decode"});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    app.ApplySettings(Settings());
    CBitmapBuild build(app);
    BitmapBuildOptions options;
    options.port = sim.Port();
    options.progress = [](int layer, int) {
        if (layer == 2)
            throw std::runtime_error("no slice");
    };
    EXPECT_EQ(build.Build((m_Dir / "job.txt").string(), options), 0);
    EXPECT_EQ(app.GetStatus(), kJobError);
    EXPECT_EQ(app.GetErrorText(), "Failed to get Slice!");
    std::string line;
    EXPECT_TRUE(sim.WaitForLine("job stopped: slices 2", &line)) << line;
}

} // namespace

} // namespace bitmap_build_test
