// A model deleted from a tray the engine holds prepared for an estimate: the
// engine's models and its figures follow the document (OnDeleteNode), and
// equal a fresh preparation and estimate of the tray saved without it; the
// tray saved so serves the next estimates (Estimate, EstimateMaterials)
// without its models being prepared again. Where the smaller tray would be prepared otherwise (a
// machine record whose layer time follows the box the models fill), the engine lets the prepared
// tray go and the next estimate prepares it.
#include "LayerSection/Estimates.h"
#include "LayerSection/LayerSection.h"
#include "LayerSection/TrayChecks.h"

#include "estimate/EstimateStore.h"

#include "HeadFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include "LinkBase/VxScene.h"
#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace delete_node_test {

namespace {

struct Figures {
    int timeS = 0;
    float model = 0, support = 0;
    int slices = 0;
    float cube[3] = {};
};

// What the estimate exports give of the tray prepared last.
Figures Read(int timeS) {
    Figures f;
    const EstimateSnapshot s = TheEstimateStore().Snapshot();
    f.timeS = timeS;
    f.model = s.result.materials.model[0];
    f.support = s.result.materials.support;
    f.slices = GetNumOfSlices();
    GetTrayCube(&f.cube[0], &f.cube[1], &f.cube[2], 0);
    return f;
}

void ExpectSame(const Figures& a, const Figures& b) {
    EXPECT_EQ(a.timeS, b.timeS);
    EXPECT_FLOAT_EQ(a.model, b.model);
    EXPECT_FLOAT_EQ(a.support, b.support);
    EXPECT_EQ(a.slices, b.slices);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(a.cube[i], b.cube[i]) << i;
}

class DeleteNode : public ::testing::Test {
protected:
    void SetUp() override {
        GetMainFrameVar(nullptr, &m_SavedMachine);
        const Machine_Var m = headfixtures::PlainWeighingHead();
        SetMainFrmVar(nullptr, &m);
        fixtures::WriteFile(m_Dir.Path("big.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 10, 10, 10)));
        fixtures::WriteFile(m_Dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
        fixtures::WriteFile(m_Dir.Path("small.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 6, 6, 4)));
        SetNoShowMessages(1);
    }
    void TearDown() override {
        TheApp().FreeTrayResources();
        TheEstimateStore().Clear();
        SetNoShowMessages(0);
        SetMainFrmVar(nullptr, &m_SavedMachine);
    }
    void Apply(bool machine) {
        EngineSettings s;
        s.record = trayfixtures::Record(0.1f);
        s.record.Type_support = 1;
        s.record.SendCarpet = 0;
        s.threads = 2;
        s.log.folder = m_Dir.Root();
        s.log.fileName = "delete";
        if (machine)
            s.machine = headfixtures::PlainWeighingHead();
        TheApp().ApplySettings(s);
    }
    // The big block at the left, the arch at the right and the small block
    // between them, inside the box the other two fill.
    std::vector<trayfixtures::Node> Nodes() const {
        trayfixtures::Node big{"big.stl"}, arch{"arch.stl"}, small{"small.stl"};
        trayfixtures::Translate(big, 20, 20, 0);
        trayfixtures::StandUp(arch, 60, 30, 0);
        trayfixtures::Translate(small, 40, 22, 0);
        return {big, arch, small};
    }

    fixtures::TempDir m_Dir;
    Machine_Var m_SavedMachine;
};

TEST_F(DeleteNode, TheEnginesEstimateFollowsADeletedModel) {
    const struct Row {
        const char* name;
        std::size_t deleted; // tray order
        bool machine;        // the layer time compensates the shrink
        bool kept;           // the engine keeps the remaining models prepared
    } rows[] = {
        {"the model between the others", 2, false, true},
        {"the model between the others, layer time compensated", 2, true, true},
        {"the model at the tray's left", 0, false, true},
        {"the model at the tray's left, layer time compensated", 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TheApp().FreeTrayResources();
        TheEstimateStore().Clear();
        Apply(row.machine);
        const std::string tray = m_Dir.Path("tray.vtf");
        std::vector<trayfixtures::Node> nodes = Nodes();
        ASSERT_TRUE(trayfixtures::WriteTray(tray, nodes));
        float model[3] = {}, support = 0;
        ASSERT_GT(Estimate(tray.c_str(), model, &support, 3, nullptr, nullptr), 0) << GetError();
        ASSERT_EQ(GetStatus(), kJobPreparedForEstimate);
        ASSERT_EQ(TheApp().Models().size(), 3u);
        const Figures whole = Read(TheEstimateStore().Snapshot().result.timeS);

        // The document's node, as the engine's scene reads the tray: the
        // tray's root holds the models in tray order.
        VxScene* scene = GetScene(static_cast<void*>(nullptr));
        ASSERT_TRUE(scene);
        ASSERT_EQ(scene->OpenModelFile(tray.c_str()), QxErrorNone);
        std::unique_ptr<VxNode> node{scene->GetFirstTopNode().GetFirstChild()};
        for (std::size_t i = 0; i < row.deleted && node; ++i)
            node.reset(node->GetNextNode());
        ASSERT_TRUE(node && !node->IsNullNode());
        ASSERT_NE(node->GetPropertyFileName().find(nodes[row.deleted].file), std::string::npos);
        EXPECT_EQ(OnDeleteNode(node.get(), nullptr), 0);
        node.reset();
        // The document saves the tray without it.
        nodes.erase(nodes.begin() + std::ptrdiff_t(row.deleted));
        ASSERT_TRUE(trayfixtures::WriteTray(tray, nodes));

        std::vector<const CModel*> prepared;
        for (const auto& m : TheApp().Models())
            prepared.push_back(m.get());
        Figures followed;
        if (row.kept) {
            ASSERT_EQ(prepared.size(), 2u);
            EXPECT_EQ(GetStatus(), kJobPreparedForEstimate);
            followed = Read(TheEstimateStore().Snapshot().result.timeS);
            EXPECT_LT(followed.model, whole.model);
            // The next estimates take the tray as it stands.
            EXPECT_EQ(EstimateMaterials(tray.c_str()), 0) << GetError();
            std::vector<const CModel*> after;
            for (const auto& m : TheApp().Models())
                after.push_back(m.get());
            EXPECT_EQ(after, prepared);
            ExpectSame(Read(TheEstimateStore().Snapshot().result.timeS), followed);
            const int again = Estimate(tray.c_str(), model, &support, 3, nullptr, nullptr);
            after.clear();
            for (const auto& m : TheApp().Models())
                after.push_back(m.get());
            EXPECT_EQ(after, prepared);
            ExpectSame(Read(again), followed);
        } else {
            EXPECT_TRUE(prepared.empty());
            EXPECT_FALSE(TheEstimateStore().Snapshot().valid);
            EXPECT_EQ(EstimateMaterials(tray.c_str()), 0) << GetError();
            followed = Read(TheEstimateStore().Snapshot().result.timeS);
        }
        // A fresh preparation and estimate of the smaller tray.
        TheApp().FreeTrayResources();
        TheEstimateStore().Clear();
        const int fresh = Estimate(tray.c_str(), model, &support, 3, nullptr, nullptr);
        ASSERT_GT(fresh, 0) << GetError();
        ExpectSame(followed, Read(fresh));
    }
}

// Deleting while the engine holds no tray changes nothing; deleting the
// tray's root (no model itself) takes every model below it, and the engine
// then holds no tray and no figures.
TEST_F(DeleteNode, OtherNodesAndStatesLeaveTheEngineAsItWas) {
    Apply(false);
    const std::string tray = m_Dir.Path("tray.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, Nodes()));
    VxScene* scene = GetScene(static_cast<void*>(nullptr));
    ASSERT_EQ(scene->OpenModelFile(tray.c_str()), QxErrorNone);
    std::unique_ptr<VxNode> first{scene->GetFirstTopNode().GetFirstChild()};
    // Nothing prepared: nothing happens.
    EXPECT_EQ(OnDeleteNode(first.get(), nullptr), 0);
    EXPECT_TRUE(TheApp().Models().empty());
    EXPECT_EQ(OnDeleteNode(nullptr, nullptr), 0);
    // Prepared: the tray's root is no model; deleting it (as a whole) takes
    // every model, and the engine holds nothing more.
    float model[3] = {}, support = 0;
    ASSERT_GT(Estimate(tray.c_str(), model, &support, 3, nullptr, nullptr), 0) << GetError();
    ASSERT_EQ(scene->OpenModelFile(tray.c_str()), QxErrorNone);
    EXPECT_EQ(OnDeleteNode(&scene->GetFirstTopNode(), nullptr), 0);
    EXPECT_TRUE(TheApp().Models().empty());
    EXPECT_FALSE(TheEstimateStore().Snapshot().valid);
}

} // namespace

} // namespace delete_node_test
