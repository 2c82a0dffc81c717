// Bitmap-series jobs whose support the engine generates from the images'
// shape, and grey models interpolated between image layers: small series
// made in the test, planes checked against rules worked out by hand from the
// images (heights, support under overhangs, pixel counts).
#include "series/BitmapCompose.h"

#include "PlaneBytes.h"
#include "SeriesFixtures.h"
#include "link/PrinterSimProcess.h"
#include "series/BitmapBuild.h"

#include "LayerSection/JobStatus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace bitmap_support_test {

using namespace series_test;

namespace {

constexpr int kW = 40, kH = 16;

int PillarAndSlab(int layer, int x, int y);

class BitmapSupportTest : public ::testing::Test {
protected:
    // A six-layer job of a pillar under a slab on a one-material station;
    // the descriptor's path.
    std::string WritePillarJob() {
        WriteSeries("m", 6, 1, PillarAndSlab);
        const std::string path = (m_Dir / "job.txt").string();
        WriteText(path, "[Build]\nNumber of Slices=6\nLayer thickness=0.03\n"
                        "[Materials]\nMaterial1=img/mxxxx.bmp\n");
        SetSeriesPrinter(SeriesPrinter{1});
        return path;
    }
    // The three planes of each of the `slices` of the job at `path` as its
    // composer makes them for printing, one after the other.
    static std::vector<std::vector<uint8_t>> ComposedSlices(const std::string& path,
                                                            const MainFrame_Var& r,
                                                            const std::vector<int>& slices) {
        CBitmapJob job(SeriesPrinter{1});
        if (!job.ReadDescriptor(path)) {
            ADD_FAILURE() << "the job's descriptor cannot be read";
            return {};
        }
        CBitmapComposer run(job, r);
        CLayerPlanes planes;
        if (!run.Prepare() || !planes.Allocate(kW, kH, kTrayPlanes)) {
            ADD_FAILURE() << "the job cannot be composed: " << run.Error();
            return {};
        }
        std::vector<std::vector<uint8_t>> composed;
        for (const int a : slices) {
            EXPECT_EQ(run.Compose(a, planes), 1) << a << ": " << run.Error();
            composed.push_back(planebytes::Layer(planes, 3));
        }
        return composed;
    }
    // The three planes of a layer shown, one after the other.
    static std::vector<uint8_t> LayerBytes(const SliceLayer& layer) {
        std::vector<uint8_t> bytes;
        for (int k = 0; k < 3; ++k)
            bytes.insert(bytes.end(), layer.planes[std::size_t(k)],
                         layer.planes[std::size_t(k)] + layer.RowBytes() * std::size_t(layer.rows));
        return bytes;
    }
    void SetUp() override {
        char tmpl[] = "/tmp/varno_bsupport_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // Writes layers 0 .. layers - 1 of a series; pixel(layer, x, y).
    void WriteSeries(const std::string& prefix, int layers, int bits,
                     const std::function<int(int, int, int)>& pixel) {
        for (int n = 0; n < layers; ++n) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%04d.bmp", prefix.c_str(), n);
            WriteBytes(m_Dir / "img" / name,
                       MakeBmp(kW, kH, bits, [&](int x, int y) { return pixel(n, x, y); }));
        }
    }
    static int Bit(const CLayerPlanes& planes, int k, int x, int row) {
        const uint8_t* p = planes.Plane(k);
        return (p[std::size_t(row) * std::size_t(planes.RowBytes()) + std::size_t(x / 8)] >>
                (7 - x % 8)) &
               1;
    }
    static int Count(const CLayerPlanes& planes, int k) {
        int n = 0;
        for (int row = 0; row < planes.Height(); ++row)
            for (int x = 0; x < planes.Width(); ++x)
                n += Bit(planes, k, x, row);
        return n;
    }
    fs::path m_Dir;
};

// A pillar (layers 0 .. 5) carrying a wide slab (layers 3 .. 5): the slab
// overhangs, so the layers under it need support; above the slab's top the
// job's cover layers carry support only.
bool Pillar(int x, int y) {
    return x >= 4 && x < 8 && y >= 4 && y < 8;
}
bool Slab(int x, int y) {
    return x >= 2 && x < 30 && y >= 2 && y < 12;
}
int PillarAndSlab(int layer, int x, int y) {
    return Pillar(x, y) || (layer >= 3 && Slab(x, y));
}

TEST_F(BitmapSupportTest, SupportUnderOverhangsFromTheHeightMap) {
    WriteSeries("m", 6, 1, PillarAndSlab);
    WriteText(m_Dir / "job.txt", "[Build]\nNumber of Slices=6\nLayer thickness=0.03\n"
                                 "[Materials]\nMaterial1=img/mxxxx.bmp\n");
    for (const int cover : {0, 2}) {
        SCOPED_TRACE("cover layers " + std::to_string(cover));
        CBitmapJob job(SeriesPrinter{1});
        ASSERT_TRUE(job.ReadDescriptor((m_Dir / "job.txt").string()));
        ASSERT_TRUE(job.m_bGenerateSupport);
        ASSERT_TRUE(job.Validate((m_Dir / "job.txt").string())) << job.Error();
        MainFrame_Var r = SeriesRecord(0.03f);
        r.thick_cover[0] = int16_t(cover);
        CBitmapComposer composer(job, r);
        ASSERT_TRUE(composer.Prepare()) << composer.Error();
        const BitmapLayerGeometry& g = composer.Geometry();
        ASSERT_EQ(g.width, kW);
        ASSERT_EQ(g.height, kH);
        // 6 image layers, the one slice a layer is shifted by, the cover
        // layers, and the last slice that carries none.
        ASSERT_EQ(g.slices, 6 + 1 + cover + 1);
        ASSERT_EQ(composer.CoverLayers(), cover);

        // Heights worked from the images: each pixel's highest layer + 1,
        // raised by the cover layers; rows upside down as the planes.
        const int rowCells = 64;
        const auto& map = composer.HeightMap();
        ASSERT_EQ(map.size(), std::size_t(rowCells * kH));
        auto height = [&](int x, int y) {
            int top = 0;
            for (int n = 0; n < 6; ++n)
                if (PillarAndSlab(n, x, y))
                    top = n + 1;
            return top ? top + cover : 0;
        };
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(map[std::size_t((kH - 1 - y) * rowCells + x)], height(x, y))
                    << x << "," << y;

        CLayerPlanes planes;
        ASSERT_TRUE(planes.Allocate(g.width, g.height, kTrayPlanes));
        composer.RestartQueue();
        for (int a = 0; a < g.slices - 1; ++a) {
            SCOPED_TRACE("slice " + std::to_string(a));
            ASSERT_EQ(composer.Compose(a, planes), 1) << composer.Error();
            const bool coverSlice = a >= g.slices - 1 - cover;
            const int image = std::max(a - 1, 0);
            int support = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const int row = kH - 1 - y;
                    const int m = coverSlice ? 0 : PillarAndSlab(image, x, y);
                    ASSERT_EQ(Bit(planes, 0, x, row), m) << x << "," << y;
                    // Support where a higher model top stands over this
                    // slice, never on the model, never beside the slab; the
                    // cover layers over the whole footprint.
                    const int s = Bit(planes, 1, x, row) | Bit(planes, 2, x, row);
                    ASSERT_EQ(Bit(planes, 1, x, row) & Bit(planes, 2, x, row), 0);
                    const bool under = coverSlice ? height(x, y) > 0 : height(x, y) > a && !m;
                    ASSERT_EQ(s, under ? 1 : 0) << x << "," << y;
                    support += s;
                }
            if (a == 0 || a == 3)
                EXPECT_EQ(support, 28 * 10 - 16) << "the slab's footprint less the pillar";
            if (a >= 4 && !coverSlice)
                EXPECT_EQ(support, 0);
            if (coverSlice)
                EXPECT_EQ(support, 28 * 10);
        }
        EXPECT_EQ(composer.Compose(g.slices - 1, planes), 0);
    }
}

// The same job built to the printer: every slice arrives, the model where
// the images have it and support under the slab.
// On a pedestal of three layers the job's model and support are those of the
// job without it, three slices up; the pedestal's own slices carry support under the
// job's footprint and no model.
TEST_F(BitmapSupportTest, APedestalLiftsTheJobByWholeLayers) {
    WriteSeries("m", 6, 1, PillarAndSlab);
    WriteText(m_Dir / "job.txt", "[Build]\nNumber of Slices=6\nLayer thickness=0.03\n"
                                 "[Materials]\nMaterial1=img/mxxxx.bmp\n");
    auto slices = [&](bool pedestal, int& pedestalLayers) {
        CBitmapJob job(SeriesPrinter{1});
        EXPECT_TRUE(job.ReadDescriptor((m_Dir / "job.txt").string()));
        MainFrame_Var r = SeriesRecord(0.03f);
        r.doPedestal = pedestal ? 1 : 0;
        r.PedestThick = 0.09f;
        CBitmapComposer composer(job, r);
        EXPECT_TRUE(composer.Prepare()) << composer.Error();
        pedestalLayers = composer.PedestalLayers();
        CLayerPlanes planes;
        EXPECT_TRUE(
            planes.Allocate(composer.Geometry().width, composer.Geometry().height, kTrayPlanes));
        std::vector<std::vector<uint8_t>> out;
        composer.RestartQueue();
        for (int a = 0; a < composer.Geometry().slices - 1; ++a) {
            EXPECT_EQ(composer.Compose(a, planes), 1) << composer.Error();
            out.push_back(planebytes::Layer(planes, 3));
        }
        return out;
    };
    int none = 0, three = 0;
    const auto plain = slices(false, none);
    const auto lifted = slices(true, three);
    EXPECT_EQ(none, 0);
    ASSERT_EQ(three, 3);
    ASSERT_EQ(lifted.size(), plain.size() + 3);
    const std::size_t plane = plain[0].size() / 3;
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE("pedestal slice " + std::to_string(a));
        const auto& s = lifted[std::size_t(a)];
        EXPECT_TRUE(std::all_of(s.begin(), s.begin() + std::ptrdiff_t(plane),
                                [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::any_of(s.begin() + std::ptrdiff_t(plane), s.end(),
                                [](uint8_t b) { return b != 0; }));
    }
    // The model and the support material; the grid's pattern keeps its
    // heights from the tray, so its layers fall elsewhere.
    for (std::size_t a = 0; a < plain.size(); ++a)
        for (const std::size_t k : {0u, 2u})
            EXPECT_TRUE(std::equal(plain[a].begin() + std::ptrdiff_t(k * plane),
                                   plain[a].begin() + std::ptrdiff_t((k + 1) * plane),
                                   lifted[a + 3].begin() + std::ptrdiff_t(k * plane)))
                << "slice " << a << " plane " << k;
}

// A printer counts the slices its job header announces and waits for them
// all: a job with generated support tells the number it sends, with a simple
// carpet set in the record as without one (an image job makes no carpet).
TEST_F(BitmapSupportTest, TheHeaderAnnouncesTheSlicesSent) {
    WriteSeries("m", 6, 1, PillarAndSlab);
    WriteText(m_Dir / "job.txt", "[Build]\nNumber of Slices=6\nLayer thickness=0.03\n"
                                 "[Materials]\nMaterial1=img/mxxxx.bmp\n");
    SetSeriesPrinter(SeriesPrinter{1});
    for (const int carpet : {0, 1, 2}) {
        SCOPED_TRACE(carpet);
        PrinterSimProcess sim({"--out", (m_Dir / ("printed" + std::to_string(carpet))).string()});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings settings;
        settings.record = SeriesRecord(0.03f);
        settings.record.SendCarpet = carpet;
        settings.record.CarpetHeight = 0.06f;
        settings.record.CarpetThicken = 1.0f;
        settings.log.writeLog = settings.log.writeDebugLog = 0;
        app.ApplySettings(settings);
        CBitmapBuild build(app);
        BitmapBuildOptions options;
        options.port = sim.Port();
        ASSERT_EQ(build.Build((m_Dir / "job.txt").string(), options), 1)
            << build.Error() << app.GetErrorText();
        std::string counts;
        ASSERT_TRUE(sim.WaitForLine("slices: header", &counts));
        int header = -1, received = -2;
        ASSERT_EQ(std::sscanf(counts.c_str(), "slices: header %d, received %d", &header, &received),
                  2)
            << counts;
        EXPECT_EQ(header, received) << counts;
        EXPECT_EQ(received, build.LayersSent()) << counts;
    }
}

TEST_F(BitmapSupportTest, AJobWithGeneratedSupportIsPrinted) {
    WriteSeries("m", 6, 1, PillarAndSlab);
    WriteText(m_Dir / "job.txt", "[Build]\nNumber of Slices=6\nLayer thickness=0.03\n"
                                 "[Materials]\nMaterial1=img/mxxxx.bmp\n");
    SetSeriesPrinter(SeriesPrinter{1});
    PrinterSimProcess sim({"--out", (m_Dir / "printed").string()});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings;
    settings.record = SeriesRecord(0.03f);
    settings.log.folder = (m_Dir / "logs").string();
    fs::create_directories(settings.log.folder);
    app.ApplySettings(settings);
    CBitmapBuild build(app);
    BitmapBuildOptions options;
    options.port = sim.Port();
    // The height map's picture goes to the temporary folder of the build.
    const fs::path temp = m_Dir / "tmp";
    fs::create_directories(temp);
    const char* oldTemp = std::getenv("TMPDIR");
    const std::string keptTemp = oldTemp ? oldTemp : "";
    setenv("TMPDIR", temp.c_str(), 1);
    const int built = build.Build((m_Dir / "job.txt").string(), options);
    if (oldTemp)
        setenv("TMPDIR", keptTemp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_EQ(built, 1) << build.Error() << app.GetErrorText();
    EXPECT_EQ(build.LayersSent(), 7);
    {
        // ZBuf.bmp: a 16-bit picture of the padded layer rows, every cell under the pillar or
        // the slab at the height of the top image layer (6 printer layers), all others 0.
        std::ifstream in(temp / "ZBuf.bmp", std::ios::binary);
        const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bmp.size(), 54u) << "no height map picture";
        auto u32 = [&](std::size_t at) {
            return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8 | uint32_t(bmp[at + 2]) << 16 |
                   uint32_t(bmp[at + 3]) << 24;
        };
        const uint32_t offset = u32(10), width = u32(18), height = u32(22);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(width, 64u); // 40 pixels padded to whole 32-pixel words
        EXPECT_EQ(height, uint32_t(kH));
        EXPECT_EQ(bmp[28], 16);
        ASSERT_EQ(bmp.size(), offset + 2u * width * height);
        int model = 0, others = 0;
        for (uint32_t i = 0; i < width * height; ++i) {
            const int v = bmp[offset + 2 * i] | bmp[offset + 2 * i + 1] << 8;
            if (v == 6)
                ++model;
            else if (v != 0)
                ++others;
        }
        int footprint = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                footprint += Slab(x, y) || Pillar(x, y) ? 1 : 0;
        EXPECT_EQ(model, footprint);
        EXPECT_EQ(others, 0);
    }
    // The job description in the debug log.
    std::ifstream debugLog(m_Dir / "logs" / "Varno_debug.log");
    const std::string debug((std::istreambuf_iterator<char>(debugLog)), {});
    EXPECT_NE(debug.find("    Send bitmaps from slice # 0\r\n    Wait Timeout: "),
              std::string::npos)
        << debug;
    EXPECT_NE(debug.find("Bitmaps Resolution:  Z(mm) = 0.030000  X(dpi) = 600.0  Y(dpi) = "
                         "300.0\r\n 6 bitmaps"),
              std::string::npos);
    EXPECT_NE(debug.find("    Pixel Sizes (mm):  Z = 0.030000  X = 0.0423  Y = 0.0847"),
              std::string::npos);
    // The job header: the height of the job's eight slices of 0.03 mm, and the seven layers
    // sent (the last slice carries none), as the printer is told them.
    EXPECT_NE(debug.find("Tray Height 0.240000; Total Number of slices 7"), std::string::npos)
        << debug;
    auto printed = [&](int slice, int k) {
        char name[64];
        std::snprintf(name, sizeof name, "layer_%05d_plane_%d.bmp", slice, k);
        std::ifstream in(m_Dir / "printed" / name, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        SeriesImage image;
        std::string error;
        EXPECT_TRUE(ParseSeriesImage(bytes.data(), bytes.size(), image, error)) << name << error;
        return image;
    };
    auto pixel = [](const SeriesImage& image, int x, int y) {
        // The printer's rows run upside down and stop after its last pixel.
        const int row = kH - 1 - y;
        return x < image.width && row < image.height ? image.Pixel(x, row) : 0;
    };
    // The printer prints the support grid with the model material: what
    // arrives of every layer is the model with the support under the slab,
    // the whole footprint, and nothing beside it.
    for (int slice = 0; slice < 7; ++slice) {
        SCOPED_TRACE(slice);
        const SeriesImage first = printed(slice, 0), second = printed(slice, 1);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(pixel(first, x, y) | pixel(second, x, y),
                          Slab(x, y) || Pillar(x, y) ? 1 : 0)
                    << x << "," << y;
    }
}

// A job prepared for showing: the monitor is told to show slice 0, and any
// slice asked for on its own is the one the job would print.
TEST_F(BitmapSupportTest, AJobPreparedForShowingShowsAnySliceAsItWouldPrint) {
    const std::string path = WritePillarJob();
    const MainFrame_Var r = SeriesRecord(0.03f);

    // The slices of a run, one after the other.
    const std::vector<std::vector<uint8_t>> printed =
        ComposedSlices(path, r, {0, 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(printed.size(), 7u);

    std::vector<uint32_t> monitor;
    std::string status;
    auto receiver = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        monitor.push_back(e.id);
        if (e.id == 1025)
            status = e.text;
        return int64_t(0);
    });
    EngineSettings settings;
    settings.record = r;
    settings.log.writeLog = settings.log.writeDebugLog = 0;
    TheApp().ApplySettings(settings);
    TheApp().SetMonitorTarget(platform::events::Target(receiver));
    ASSERT_EQ(ImportBitmapsFile("", path.c_str(), 0, 1), 1);
    EXPECT_EQ(TheApp().GetStatus(), kJobPreparedForShowing);
    receiver->Pump();
    // The monitor says the job is prepared, then shows its first slice.
    EXPECT_EQ(monitor, (std::vector<uint32_t>{1025, 1027}));
    EXPECT_EQ(status, "Preprocessing...");
    const std::shared_ptr<CBitmapShow> shown = ShownBitmapJob();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->Slices(), 7);
    for (const int a : {5, 0, 3, 3, 6}) {
        SCOPED_TRACE(a);
        SliceLayer layer;
        ASSERT_EQ(shown->ShowSlice(a, layer), 1) << shown->Error();
        EXPECT_EQ(LayerBytes(layer), printed[std::size_t(a)]);
    }
    SliceLayer layer;
    EXPECT_EQ(shown->ShowSlice(7, layer), 0);
    // A package that is no job leaves the shown job; the next job replaces it.
    EXPECT_EQ(ImportBitmapsFile("", (m_Dir / "none.txt").c_str(), 0, 1), 0);
    EXPECT_EQ(ShownBitmapJob(), shown);
    ASSERT_EQ(ImportBitmapsFile("", path.c_str(), 0, 1), 1);
    EXPECT_NE(ShownBitmapJob(), shown);
    ForgetShownBitmapJob();
    EXPECT_FALSE(ShownBitmapJob());
    TheApp().SetMonitorTarget({});
}

// The monitor's show button on a bitmap job held for showing: the engine
// holds no tray models, so the slice comes from the job, and the monitor is
// told of it before the call returns.
TEST_F(BitmapSupportTest, TheMonitorsShowButtonShowsTheSliceOfTheJobHeldForShowing) {
    const std::string path = WritePillarJob();
    const MainFrame_Var r = SeriesRecord(0.03f);
    const std::vector<std::vector<uint8_t>> composed = ComposedSlices(path, r, {4});
    ASSERT_EQ(composed.size(), 1u);

    std::vector<platform::events::Event> status;
    auto receiver = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        if (e.id == 1025)
            status.push_back(e);
        return int64_t(1);
    });
    EngineSettings settings;
    settings.record = r;
    settings.log.writeLog = settings.log.writeDebugLog = 0;
    CLayerSectionApp& app = TheApp();
    app.FreeTrayResources();
    app.ApplySettings(settings);
    app.SetMonitorTarget(platform::events::Target(receiver));
    ASSERT_EQ(ImportBitmapsFile("", path.c_str(), 0, 1), 1);
    EXPECT_EQ(app.PreviewSlice(4), 1);
    ASSERT_EQ(status.size(), 1u); // told before PreviewSlice returned
    EXPECT_EQ(status[0].lParam, 4);
    EXPECT_NE(status[0].text.find(" - Slice 4, Height 0.1"), std::string::npos) << status[0].text;
    const SliceLayer shown = app.PreviewedLayer();
    ASSERT_EQ(shown.widthPx, kW);
    ASSERT_EQ(shown.rows, kH);
    EXPECT_EQ(LayerBytes(shown), composed[0]);
    // Past the job's slices nothing is composed; without a job neither.
    EXPECT_EQ(app.PreviewSlice(8), 0);
    ForgetShownBitmapJob();
    app.FreeTrayResources();
    EXPECT_EQ(app.PreviewSlice(1), 0);
    EXPECT_EQ(status.size(), 1u);
    app.SetMonitorTarget({});
}

TEST(DilatePlaneTest, GrowsAndErodesByOnePixelAcrossBytes) {
    constexpr int w = 32, h = 6, r = w / 8;
    auto bit = [&](const std::vector<uint8_t>& p, int x, int y) {
        return (p[std::size_t(y * r + x / 8)] >> (7 - x % 8)) & 1;
    };
    auto set = [&](std::vector<uint8_t>& p, int x, int y) {
        p[std::size_t(y * r + x / 8)] |= uint8_t(0x80 >> (x % 8));
    };
    // One pixel on each side of a byte boundary grows into a cross.
    for (const int x0 : {7, 8, 0, 31}) {
        SCOPED_TRACE(x0);
        std::vector<uint8_t> in(r * h, 0), out(r * h, 0);
        set(in, x0, 2);
        DilatePlane(in.data(), w, h, out.data(), false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int dx = std::abs(x - x0), dy = std::abs(y - 2);
                EXPECT_EQ(bit(out, x, y), dx + dy <= 1 ? 1 : 0) << x << "," << y;
            }
    }
    // A 3 x 3 square (columns 6 .. 8, across a byte boundary) erodes to its
    // centre; a square on the plane's edge keeps the edge side.
    std::vector<uint8_t> in(r * h, 0), out(r * h, 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 6; x < 9; ++x)
            set(in, x, y);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            set(in, x, y + 3);
    DilatePlane(in.data(), w, h, out.data(), true);
    int count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            count += bit(out, x, y);
    EXPECT_EQ(bit(out, 7, 2), 1);
    EXPECT_EQ(bit(out, 0, 5), 1); // the corner, its outside counted as set
    EXPECT_EQ(bit(out, 0, 4), 1);
    EXPECT_EQ(bit(out, 1, 5), 1);
    EXPECT_EQ(bit(out, 1, 4), 1);
    EXPECT_EQ(count, 5);
}

// A grey model interpolated over the printer layers between its image
// layers: T = 4 Z, so slices 4k show image k and the three slices after it
// move a quarter of the way each towards image k + 1.
class BitmapSmoothTest : public BitmapSupportTest,
                         public ::testing::WithParamInterface<bool /*growing*/> {};

TEST_P(BitmapSmoothTest, LayersBetweenImagesMoveAStepEach) {
    const bool growing = GetParam();
    auto small = [](int x, int y) { return x >= 10 && x < 14 && y >= 6 && y < 10; };
    auto big = [](int x, int y) { return x >= 6 && x < 18 && y >= 2 && y < 14; };
    WriteSeries("g", 3, 8, [&](int n, int x, int y) {
        const bool first = n == 0;
        return (first == growing ? small(x, y) : big(x, y)) ? 10 : 0;
    });
    WriteText(m_Dir / "job.txt",
              "[Build]\nFormat version=0\nNumber of Materials=1\nBuild Mode=3\n"
              "Number of Bitmaps=3\nSmooth Models=1\nZ Resolution=0.12\n"
              "[Materials]\nMaterial1=img/gxxxx.bmp\n[LUT]\nEntry10=255,0,0,0\n");
    CBitmapJob job(SeriesPrinter{1});
    ASSERT_TRUE(job.ReadDescriptor((m_Dir / "job.txt").string()));
    ASSERT_TRUE(job.Validate((m_Dir / "job.txt").string())) << job.Error();
    ASSERT_TRUE(job.m_bSmooth);
    const MainFrame_Var r = SeriesRecord(0.03f);
    CBitmapComposer composer(job, r);
    ASSERT_TRUE(composer.Prepare()) << composer.Error();
    ASSERT_EQ(composer.Geometry().slices, 13);
    CLayerPlanes planes;
    ASSERT_TRUE(planes.Allocate(kW, kH, kTrayPlanes));
    std::vector<std::vector<uint8_t>> shown;
    const int from = growing ? 16 : 144, to = growing ? 144 : 16;
    for (int a = 0; a <= 4; ++a) {
        SCOPED_TRACE("slice " + std::to_string(a));
        ASSERT_EQ(composer.Compose(a, planes), 1) << composer.Error();
        // The model stays between the two images: all of the smaller, none
        // outside the larger (a pixel of 256 draws nothing: odds 255/256).
        int count = 0, missed = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int b = Bit(planes, 0, x, kH - 1 - y);
                count += b;
                if (!big(x, y))
                    ASSERT_EQ(b, 0) << x << "," << y;
                missed += small(x, y) && !b;
                EXPECT_EQ(Bit(planes, 2, x, kH - 1 - y) | Bit(planes, 3, x, kH - 1 - y), 0);
            }
        EXPECT_LE(missed, 1);
        // A quarter of the difference a slice (the last ring of a step is
        // taken in part, by draws).
        const int expected = from + (to - from) * a / 4;
        EXPECT_NEAR(count, expected, 10) << "slice " << a;
        shown.push_back(planebytes::Plane(planes, 0));
    }
    // A slice shown on its own composes as in the run.
    for (const int a : {3, 1, 2}) {
        CBitmapComposer alone(job, r);
        ASSERT_TRUE(alone.Prepare());
        alone.RestartQueue();
        ASSERT_EQ(alone.Compose(a, planes), 1);
        EXPECT_EQ(std::vector<uint8_t>(planes.Plane(0), planes.Plane(0) + planes.PlaneBytes()),
                  shown[std::size_t(a)])
            << a;
        ASSERT_EQ(composer.Compose(a, planes), 1);
        EXPECT_EQ(std::vector<uint8_t>(planes.Plane(0), planes.Plane(0) + planes.PlaneBytes()),
                  shown[std::size_t(a)])
            << "again " << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, BitmapSmoothTest, ::testing::Values(true, false));

} // namespace

} // namespace bitmap_support_test
