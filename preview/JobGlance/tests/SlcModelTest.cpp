// Contour (SLC) models in the job preview: their layers are drawn as the
// solid they stack up to, so they show like the same solid as a mesh, and a
// build height inside a layer cuts them closed.
#include "JobGlance/JobDocument.h"
#include "JobGlance/JobGlance.h"
#include "MeshFixtures.h"
#include "ScenePicture.h"
#include "SlcWriter.h"
#include "TrayFixtures.h"

#include "platform/Image.h"

#include "PictureCounts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace slc_model_test {

namespace {

using picturecounts::Differing;
using picturecounts::Drawn;
using trayfixtures::Node;

// A 10 x 10 mm square (a 4 x 4 mm hole in it when `hole`), layers `step` mm
// apart from 0 up to (not including) `height`, each `thickness` thick.
std::string SquareSlc(float height, float step, float thickness, bool hole = false) {
    slcfixture::File f;
    f.table = {{0, thickness, 0, 0}};
    for (float z = 0; z < height - 1e-4f; z += step) {
        slcfixture::Layer layer;
        layer.z = z;
        layer.contours.push_back(slcfixture::Rectangle(0, 0, 10, 10));
        if (hole)
            layer.contours.push_back(slcfixture::Rectangle(3, 3, 7, 7, true));
        f.layers.push_back(layer);
    }
    return slcfixture::Bytes(f);
}

class SlcModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VARNO_INI_DIR", m_Dir.Root().c_str(), 1);
        fixtures::WriteFile(m_Dir.Path("box.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 10, 10, 5)));
        fixtures::WriteFile(m_Dir.Path("tall.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 10, 10, 30)));
    }
    void TearDown() override { jobglance::CloseAllDocuments(); }

    // The picture of a tray of the given models, drawn at `clip` (none: < 0).
    platform::image::RgbImage Draw(const std::string& name, std::vector<Node> nodes,
                                   float clip = -1) {
        const std::string tray = m_Dir.Path(name + ".vtf");
        EXPECT_TRUE(trayfixtures::WriteTray(tray, nodes));
        CJobDocument document;
        std::string error;
        EXPECT_TRUE(document.Open(tray, error)) << error;
        if (clip >= 0)
            document.SetClipHeight(clip);
        return DrawScene(document, 640, 400);
    }

    static Node At(const char* file, float x, float y) {
        Node n{file};
        trayfixtures::Translate(n, x, y, 0);
        return n;
    }

    fixtures::TempDir m_Dir;
};

TEST_F(SlcModelTest, AnSlcModelShowsAsTheSolidItsLayersMake) {
    fixtures::WriteFile(m_Dir.Path("square.slc"), SquareSlc(5, 0.5f, 0.5f));
    // The same file under the name a pack gives it, known by the tray's mark.
    fixtures::WriteFile(m_Dir.Path("square.slc.stl"), SquareSlc(5, 0.5f, 0.5f));
    Node marked = At("square.slc.stl", 20, 10);
    marked.marks = {{"SLC", "1"}};

    const std::string tray = m_Dir.Path("slc.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {At("square.slc", 20, 10)}));
    CJobDocument* document = jobglance::OpenDocumentFile(tray.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->Models().size(), 1u);
    const CJobDocument::Model& model = document->Models()[0];
    EXPECT_EQ(model.slabs.size(), 10u);
    const float box[6] = {20, 30, 10, 20, 0, 5};
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(model.box[k], box[k]) << k;

    // Drawn like the mesh of the same box, up to pixels on its outline.
    const platform::image::RgbImage slc = DrawScene(*document, 640, 400);
    const platform::image::RgbImage mesh = Draw("mesh", {At("box.stl", 20, 10)});
    const int drawn = Drawn(mesh);
    ASSERT_GT(drawn, 10000);
    EXPECT_LT(std::abs(Drawn(slc) - drawn), drawn / 50);
    EXPECT_LT(Differing(slc, mesh), drawn / 25);
    EXPECT_LT(Differing(Draw("marked", {marked}), slc), drawn / 100);

    // The progress picture and the ready colour take the model as any other.
    EXPECT_EQ(jobglance::ShowLayerSection(2.5f, 1), 1);
    EXPECT_EQ(model.color, CJobDocument::kDefaultColor);
    jobglance::ShowReadyNodes(5.01f);
    EXPECT_EQ(model.color, 0u);
}

TEST_F(SlcModelTest, ABuildHeightInsideALayerCutsTheModelClosed) {
    // Layers 0.5 apart, the last one 0.25 thick, end at 2.75; a tall box
    // beside it frames both pictures alike.
    fixtures::WriteFile(m_Dir.Path("whole.slc"), SquareSlc(5, 0.5f, 0.5f, true));
    fixtures::WriteFile(m_Dir.Path("lower.slc"), SquareSlc(3, 0.5f, 0.25f, true));
    const platform::image::RgbImage cut =
        Draw("cut", {At("whole.slc", 20, 10), At("tall.stl", 60, 10)}, 2.75f);
    const platform::image::RgbImage lower =
        Draw("lower", {At("lower.slc", 20, 10), At("tall.stl", 60, 10)}, 2.75f);
    const platform::image::RgbImage whole =
        Draw("whole", {At("whole.slc", 20, 10), At("tall.stl", 60, 10)}, 2.75f + 10);
    const int drawn = Drawn(lower);
    ASSERT_GT(drawn, 5000);
    EXPECT_LT(Differing(cut, lower), drawn / 200);
    EXPECT_LT(Drawn(cut), Drawn(whole));
    // Below the first layer nothing of the model is left.
    const platform::image::RgbImage none =
        Draw("none", {At("whole.slc", 20, 10), At("tall.stl", 60, 10)}, 0);
    const platform::image::RgbImage tallOnly =
        Draw("tall", {At("lower.slc", 20, 10), At("tall.stl", 60, 10)}, 0);
    EXPECT_EQ(Differing(none, tallOnly), 0);
}

TEST_F(SlcModelTest, UnsoundSlcFilesLeaveTheModelWithoutGeometry) {
    // A point that is no number refuses the file; points far out but within
    // what the reader takes are drawn.
    slcfixture::File f;
    slcfixture::Layer layer;
    layer.contours.push_back(slcfixture::Rectangle(0, 0, 10, 10));
    layer.contours.push_back({{std::numeric_limits<float>::quiet_NaN(), 1}, {2, 2}, {3, 1}});
    f.layers = {layer};
    fixtures::WriteFile(m_Dir.Path("nan.slc"), slcfixture::Bytes(f));
    layer.contours = {slcfixture::Rectangle(-9e5f, -9e5f, 9e5f, 9e5f)};
    f.layers = {layer};
    fixtures::WriteFile(m_Dir.Path("far.slc"), slcfixture::Bytes(f));
    fixtures::WriteFile(m_Dir.Path("cut.slc"), SquareSlc(5, 0.5f, 0.5f).substr(0, 2400));
    fixtures::WriteFile(m_Dir.Path("text.slc"), "solid not an slc file\n");
    struct Row {
        const char* file;
        bool drawn;
    } rows[] = {{"nan.slc", false},
                {"far.slc", true},
                {"cut.slc", false},
                {"text.slc", false},
                {"gone.slc", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string tray = m_Dir.Path("bad.vtf");
        ASSERT_TRUE(trayfixtures::WriteTray(tray, {At(row.file, 20, 10)}));
        CJobDocument* document = jobglance::OpenDocumentFile(tray.c_str(), nullptr);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->Models().size(), 1u);
        EXPECT_EQ(document->Models()[0].HasGeometry(), row.drawn);
        for (const float v : document->Models()[0].box)
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_EQ(Drawn(DrawScene(*document, 640, 400)) > 0, row.drawn);
    }
}

} // namespace

} // namespace slc_model_test
