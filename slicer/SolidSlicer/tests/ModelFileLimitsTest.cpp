// Model files that a careful reader must refuse or survive: models larger
// than the build tray, SLC files whose layers are out of order or whose unit
// hides in another word, and files cut short while they are read.
#include "SolidSlicer/SolidSlicer.h"

#include "MeshFixtures.h"
#include "PrepProgress.h"
#include "SlcWriter.h"
#include "SliceMgr.h"
#include "SlicerRecord.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SLCDatabase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace model_file_limits_test {

namespace {

using fixtures::Props;

struct Prepared {
    int result = 0;
    std::string reason;
    SliceProperties props{};
};

Prepared Prepare(const std::string& path, bool slc, double px, double t, float trayX = 0,
                 float trayY = 0) {
    Prepared out;
    out.props = Props(px, px, t);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer s;
    if (trayX > 0)
        s.SetTaySize(trayX, trayY);
    out.result = s.Init(path.c_str(), "", m, &out.props, 200, slc, true);
    if (s.GetSliceMgr())
        out.reason = s.GetSliceMgr()->Reason();
    return out;
}

class ModelFileLimitsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }
    fixtures::TempDir m_Dir;
};

// A model is prepared only when it fits the build tray: the caller's tray, or
// the largest tray when none is given. A few far-apart vertices in a tiny
// file must not set up a frame of gigabytes.
TEST_F(ModelFileLimitsTest, ModelsLargerThanTheTrayAreRefused) {
    fixtures::Mesh sliver;
    sliver.vertices = {{0, 0, 0}, {1380, 0, 0}, {0, 1380, 900}, {1380, 1380, 0}};
    sliver.triangles = {{0, 1, 2}, {1, 3, 2}};
    struct Row {
        const char* name;
        fixtures::Mesh mesh;
        float trayX, trayY;
        const char* refusal; // null: prepared
    } rows[] = {
        {"far_apart_vertices", sliver, 0, 0, "does not fit the build tray"},
        {"taller_than_any_tray", fixtures::MakeBox(0, 0, 0, 10, 10, 1100), 0, 0, "high"},
        {"largest_tray", fixtures::MakeBox(0, 0, 0, 990, 400, 30), 0, 0, nullptr},
        {"wider_than_the_given_tray", fixtures::MakeBox(0, 0, 0, 120, 30, 5), 100, 50,
         "does not fit the build tray"},
        {"fits_the_given_tray_turned", fixtures::MakeBox(0, 0, 0, 40, 90, 5), 100, 50, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = fixtures::WriteFile(m_Dir.Path(std::string(row.name) + ".stl"),
                                                     fixtures::BinaryStl(row.mesh));
        EXPECT_LE(std::filesystem::file_size(path), 84u + 50u * row.mesh.triangles.size());
        const Prepared p = Prepare(path, false, 1.0, 1.0, row.trayX, row.trayY);
        if (row.refusal) {
            EXPECT_EQ(p.result, 0);
            EXPECT_NE(p.reason.find(row.refusal), std::string::npos) << p.reason;
        } else {
            EXPECT_NE(p.result, 0) << p.reason;
        }
    }
}

// Through the slicer's SLC path: layers stored top first are refused (they
// used to give two layers of support and nothing else), and a part named
// "INCHWORM" in a millimetre file keeps its size.
TEST_F(ModelFileLimitsTest, SlcFilesThroughTheSlicer) {
    slcfixture::File box;
    box.table = {{0, 0.5f, 0, 0}};
    for (int i = 1; i <= 20; ++i)
        box.layers.push_back({0.5f * float(i), {slcfixture::Rectangle(0, 0, 10, 10)}});
    box.header = "-SLCVER 2.0 -UNIT MM -PARTNAME INCHWORM";
    const std::string plain = fixtures::WriteFile(m_Dir.Path("box.slc"), slcfixture::Bytes(box));
    const Prepared ok = Prepare(plain, true, 0.5, 0.5);
    ASSERT_NE(ok.result, 0) << ok.reason;
    EXPECT_EQ(ok.props.Width, 20); // 10 mm at 0.5 mm
    EXPECT_EQ(ok.props.Height, 20);

    std::reverse(box.layers.begin(), box.layers.end());
    const std::string topFirst =
        fixtures::WriteFile(m_Dir.Path("top_first.slc"), slcfixture::Bytes(box));
    const Prepared refused = Prepare(topFirst, true, 0.5, 0.5);
    EXPECT_EQ(refused.result, 0);
    EXPECT_NE(refused.reason.find("not above"), std::string::npos) << refused.reason;
}

// Another program shortens the model file again and again while it is read:
// every read ends with the model or an error, never a bus fault.
TEST_F(ModelFileLimitsTest, FilesShortenedWhileTheyAreReadGiveAnError) {
    fixtures::Mesh many;
    for (int i = 0; i < 40; ++i)
        fixtures::Append(many, fixtures::MakeSphere(3 * i, 0, 0, 1, 48, 24));
    const std::string bytes = fixtures::BinaryStl(many);
    const std::string stl = fixtures::WriteFile(m_Dir.Path("many.stl"), bytes);

    slcfixture::File layers;
    layers.table = {{0, 0.01f, 0, 0}};
    slcfixture::Polygon ring;
    for (int k = 0; k < 400; ++k)
        ring.push_back({float(std::cos(k * 0.0157) * 5), float(std::sin(k * 0.0157) * 5)});
    for (int i = 1; i <= 1500; ++i)
        layers.layers.push_back({0.01f * float(i), {ring}});
    const std::string slcBytes = slcfixture::Bytes(layers);
    const std::string slc = fixtures::WriteFile(m_Dir.Path("many.slc"), slcBytes);

    std::atomic<bool> stop{false};
    std::thread shortener([&] {
        while (!stop) {
            for (const auto& [path, size] :
                 {std::pair{stl, bytes.size()}, std::pair{slc, slcBytes.size()}}) {
                ASSERT_EQ(truncate(path.c_str(), 3000), 0);
                ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0);
            }
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int reads = 0;
    while (std::chrono::steady_clock::now() < until) {
        Database db;
        const int code = db.ReadModelFile(stl.c_str());
        EXPECT_TRUE(code == Database::kRead || !db.ReadError().empty()) << code;
        SLCDatabase s(-1);
        if (!s.ReadSlcFile(slc.c_str())) {
            EXPECT_STRNE(s.ReadError(), "");
        }
        ++reads;
    }
    stop = true;
    shortener.join();
    EXPECT_GT(reads, 0);
}

} // namespace

} // namespace model_file_limits_test
