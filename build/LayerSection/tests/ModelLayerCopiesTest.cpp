// The copies of the models' layers that the windows read: each layer's copy
// holds that layer's slices even while the workers compose the next layer
// into the models' own planes.
#include "CompositionFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include <gtest/gtest.h>

namespace model_layer_copies_test {

namespace {

using namespace composefixtures;
using trayfixtures::Node;

class ModelLayerCopiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        fixtures::WriteFile(m_Dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
        Node a{"block.stl"}, b{"block.stl"}, c{"arch.stl"};
        trayfixtures::Translate(a, 10, 10, 0);
        trayfixtures::Translate(b, 40.3f, 20.7f, 0);
        trayfixtures::StandUp(c, 70.1f, 50.5f, 0);
        m_Nodes = {a, b, c};
        m_sTray = m_Dir.Path("tray.vtf");
        ASSERT_TRUE(trayfixtures::WriteTray(m_sTray, m_Nodes));
    }

    EngineSettings Settings() {
        EngineSettings s;
        s.record = trayfixtures::Record();
        s.record.ResolutionZ = 0.2f;
        s.threads = 8;
        s.composeAhead = true;
        s.log.folder = m_Dir.Root();
        const float box[6] = {0, 100, 0, 80, 0, 50};
        std::copy(std::begin(box), std::end(box), s.trayBox);
        return s;
    }

    fixtures::TempDir m_Dir;
    std::vector<Node> m_Nodes;
    std::string m_sTray;
};

Image ModelImage(const ModelLayerCopy& m, int plane) {
    return FromPlane(m.planes[plane].data(), m.trayRect.Width(), m.trayRect.Height());
}

TEST_F(ModelLayerCopiesTest, EachLayerKeepsItsOwnSlicesWhileTheNextIsComposedAhead) {
    CLayerSectionApp app;
    app.ApplySettings(Settings());
    app.KeepModelLayers(true);
    ASSERT_EQ(app.PrepareTray(m_sTray, false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models()[1]->CloneMaster(), app.Models()[0].get());
    // The arch sliced by the slicer alone is the oracle of its copies.
    DirectSlicer arch(m_Dir.Path("arch.stl"), m_Nodes[2].matrix, Settings().record, true);
    const int slices = app.NumberOfSlices();
    ASSERT_GT(slices, int(CModelLayerCopies::kKept) + 2);
    Image previous(0, 0);
    int archLayers = 0;
    for (int s = 0; s < slices; ++s) {
        app.SetCurrentSlice(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        const float z = app.SliceHeight(s);
        // Taken while the workers of layer s + 1 write the models' planes.
        const ModelLayersOfSlice got = app.ModelLayers(s);
        ASSERT_EQ(got.slice, s);
        EXPECT_FLOAT_EQ(got.height, z);
        ASSERT_EQ(got.models.size(), 3u);
        EXPECT_EQ(got.models[2].nodeId, app.Models()[2]->Source().nodeId);
        // The twin's copy is its master's layer, at its own place.
        ASSERT_EQ(got.models[0].planeCount, got.models[1].planeCount);
        if (got.models[0].planeCount > 0) {
            EXPECT_EQ(got.models[0].planes[0], got.models[1].planes[0]) << s;
            EXPECT_NE(got.models[0].trayRect, got.models[1].trayRect);
        }
        const ModelLayerCopy& a = got.models[2];
        const DirectSlice& expected = arch.At(z);
        if (a.planeCount == 0) {
            EXPECT_LT(a.topHeight, z) << s;
            continue;
        }
        ++archLayers;
        ASSERT_EQ(a.trayRect.Width(), expected.width) << s;
        ASSERT_EQ(a.trayRect.Height(), expected.rows) << s;
        const Image image = ModelImage(a, 0);
        EXPECT_TRUE(image.px ==
                    FromPlane(expected.planes[0].data(), expected.width, expected.rows).px)
            << "slice " << s;
        // The layer before is still kept as it was.
        if (s > 0 && !previous.px.empty()) {
            const ModelLayersOfSlice before = app.ModelLayers(s - 1);
            ASSERT_EQ(before.slice, s - 1);
            EXPECT_TRUE(ModelImage(before.models[2], 0).px == previous.px) << s;
        }
        previous = image;
    }
    EXPECT_GT(archLayers, 10);
    // Only the last layers are kept; -1 names the last one.
    EXPECT_EQ(app.ModelLayers(0).slice, -1);
    EXPECT_EQ(app.ModelLayers(slices - int(CModelLayerCopies::kKept)).slice,
              slices - int(CModelLayerCopies::kKept));
    EXPECT_EQ(app.ModelLayers(-1).slice, slices - 1);
    app.FreeTrayResources();
    EXPECT_EQ(app.ModelLayers(-1).slice, -1);
}

TEST_F(ModelLayerCopiesTest, NothingIsCopiedUnlessAWindowAsks) {
    CLayerSectionApp app;
    app.ApplySettings(Settings());
    ASSERT_EQ(app.PrepareTray(m_sTray, false), 1) << app.GetErrorText();
    app.SetCurrentSlice(0);
    ASSERT_EQ(app.AssemblyTray(), 1);
    EXPECT_EQ(app.ModelLayers(0).slice, -1);
    EXPECT_TRUE(app.ModelLayers(-1).models.empty());
    app.FreeTrayResources();
}

} // namespace

} // namespace model_layer_copies_test
