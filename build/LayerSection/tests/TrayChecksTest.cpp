// The checks of a tray document before a build: anything to build, the
// marks of "Build Inside tray only", the models' materials, and the mesh
// check of one model node.
#include "LayerSection/TrayChecks.h"
#include "LayerSection/JobPreview.h"
#include "LayerSection/JobProperties.h"
#include "LayerSection/LayerSection.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayChecks.h"
#include "TrayFixtures.h"

#include "QxBridge/QxBridge.h"
#include "QxBridge/VxNode_NoUseGeom.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "_QxScene/QxScene_.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tray_checks_test {

namespace {

using trayfixtures::Node;

// The job preview as the checks reach it: the nodes it was asked to hide.
std::vector<std::string>& HiddenInPreview() {
    static std::vector<std::string> ids;
    return ids;
}
const JobPreviewProvider kPreview{nullptr, nullptr,
                                  [](const char* id) { HiddenInPreview().push_back(id); }};

std::string Value(const QxNode_* node, const char* key) {
    std::string v;
    node->GetPropertyUserData(key, v);
    return v;
}

class TrayChecks : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        HiddenInPreview().clear();
        RegisterJobPreview(&kPreview);
    }
    void TearDown() override { RegisterJobPreview(nullptr); }

    // The tray in the light scene, as a document's scene.
    VxScene* Open(const std::vector<Node>& nodes) {
        const std::string path = m_Dir.Path("tray.vtf");
        EXPECT_TRUE(trayfixtures::WriteTray(path, nodes));
        CDocument* document = OpenDocumentFile(path.c_str(), nullptr);
        EXPECT_NE(document, nullptr);
        return document ? GetScene(document) : nullptr;
    }

    static QxNode_* Root(VxScene* scene) {
        return static_cast<QxScene_*>(scene->GetSceneInfo())->GetFirstTopNode();
    }

    static QxNode_* Child(VxScene* scene, int k) {
        QxNode_* n = Root(scene)->GetFirstChild();
        while (n && k-- > 0)
            n = n->GetNextNode();
        return n;
    }

    fixtures::TempDir m_Dir;
};

Node At(float x, const char* material = "") {
    Node n{"block.stl"};
    n.material = material;
    trayfixtures::Translate(n, x, 10, 0);
    return n;
}

// Anything to build: a table of trays.
TEST_F(TrayChecks, ATrayIsBuildableWhenSomeModelIsToBeBuilt) {
    Node excluded = At(40);
    excluded.excluded = true;
    Node missing{"gone.stl"};
    Node tray{"inner.vtf"};
    struct Row {
        const char* name;
        std::vector<Node> nodes;
        int result;
    } rows[] = {
        {"one model", {At(10)}, 0},
        {"one model and one excluded", {At(10), excluded}, 0},
        {"only excluded", {excluded}, -1},
        {"no model", {}, -1},
        {"a missing model file", {missing}, -1},
        {"a tray document", {tray}, -1},
    };
    fixtures::WriteFile(m_Dir.Path("inner.vtf"), "not a model");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VxScene* scene = Open(row.nodes);
        ASSERT_NE(scene, nullptr);
        HiddenInPreview().clear();
        EXPECT_EQ(CheckTray(*scene, {}), row.result);
        // The excluded model, visible in the tray, is hidden in the job
        // preview, once for each scan that passes it by.
        for (const std::string& id : HiddenInPreview())
            EXPECT_EQ(id, JobPreviewNodeKey(Child(scene, int(row.nodes.size()) - 1)));
        EXPECT_EQ(HiddenInPreview().empty(), row.nodes.empty() || !row.nodes.back().excluded);
        std::string path;
        scene->GetUserData("Tray", "OrigPath", path);
        EXPECT_EQ(path.empty(), row.result != 0);
    }
}

// "Build Inside tray only": a model marked outside is left out of the build
// and hidden, an assembly as a whole when one of its parts is; nothing left
// inside gives -1.
TEST_F(TrayChecks, OnlyTheModelsInsideTheTrayAreBuiltWhenTheTraySaysSo) {
    for (const bool insideOnly : {false, true}) {
        SCOPED_TRACE(insideOnly ? "inside only" : "all");
        VxScene* scene = Open({At(10), At(40), At(70), At(100)});
        ASSERT_NE(scene, nullptr);
        if (insideOnly)
            scene->SetUserData("Build Inside tray only", "Build Inside tray only", "1");
        // The third and fourth models become the parts of an assembly.
        QxNode_* assembly = Root(scene)->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
        assembly->SetPropertyUserData("VxAssembly", "1");
        Child(scene, 3)->SetParentNode(assembly, QxNode_::kAfterLast);
        Child(scene, 2)->SetParentNode(assembly, nullptr);
        QxNode_* inside = Child(scene, 0);
        QxNode_* outside = Child(scene, 1);
        outside->SetPropertyUserData("Outside Build Tray", "1");
        assembly->GetFirstChild()->SetPropertyUserData("Outside Build Tray", "1");
        HiddenInPreview().clear();
        EXPECT_EQ(CheckTray(*scene, {}), 0);
        // Each model left out is hidden in the job preview (once: the scene
        // hides it as well).
        std::vector<std::string> leftOut;
        if (insideOnly)
            leftOut = {JobPreviewNodeKey(outside), JobPreviewNodeKey(assembly)};
        EXPECT_EQ(HiddenInPreview(), leftOut);
        for (QxNode_* n : {outside, assembly}) {
            EXPECT_EQ(Value(n, "Exclude from Build"), insideOnly ? "1" : "");
            EXPECT_EQ(n->GetVisibleFlag(), insideOnly ? 0 : 1);
        }
        EXPECT_EQ(Value(inside, "Exclude from Build"), "");
        EXPECT_EQ(inside->GetVisibleFlag(), 1);
        // The inside model marked outside too: nothing is left to build.
        inside->SetPropertyUserData("Outside Build Tray", "1");
        EXPECT_EQ(CheckTray(*scene, {}), insideOnly ? -1 : 0);
    }
}

// After a build of the models inside the tray: those leave the tray, the
// ones left out (a model, an assembly of two) come back shown and unmarked.
TEST_F(TrayChecks, AfterAnInsideOnlyBuildTheBuiltModelsLeaveAndTheOthersReturn) {
    // The document the tray application holds.
    const std::string path = m_Dir.Path("tray.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(path, {At(10), At(40), At(70), At(100), At(130)}));
    CDocument* document = OpenDocumentFile(path.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    VxScene* scene = GetScene(document);
    ASSERT_NE(scene, nullptr);
    scene->SetUserData("Build Inside tray only", "Build Inside tray only", "1");
    QxNode_* assembly = Root(scene)->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    assembly->SetPropertyUserData("VxAssembly", "1");
    Child(scene, 3)->SetParentNode(assembly, QxNode_::kAfterLast);
    Child(scene, 2)->SetParentNode(assembly, nullptr);
    QxNode_* outside = Child(scene, 1);
    outside->SetPropertyUserData("Outside Build Tray", "1");
    assembly->GetFirstChild()->SetPropertyUserData("Outside Build Tray", "1");
    ASSERT_EQ(CheckTray(*scene, {}), 0);
    ASSERT_EQ(assembly->GetVisibleFlag(), 0);
    // The application saves the checked tray; the engine reads the document's
    // tray again.
    ASSERT_EQ(scene->SaveModelFile(path.c_str()), QxErrorNone);

    EXPECT_EQ(RemoveInsideNodes(document), 1);
    // Left: the model outside and the assembly with both its parts, all
    // shown and none left out any more.
    std::vector<QxNode_*> top;
    for (QxNode_* n = Root(scene)->GetFirstChild(); n; n = n->GetNextNode())
        top.push_back(n);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(Value(top[0], "Outside Build Tray"), "1");
    EXPECT_EQ(Value(top[1], "VxAssembly"), "1");
    int parts = 0;
    for (QxNode_* part = top[1]->GetFirstChild(); part; part = part->GetNextNode(), ++parts) {
        EXPECT_EQ(part->GetVisibleFlag(), 1);
        EXPECT_EQ(Value(part, "Exclude from Build"), "");
    }
    EXPECT_EQ(parts, 2);
    for (QxNode_* n : top) {
        EXPECT_EQ(n->GetVisibleFlag(), 1);
        EXPECT_EQ(Value(n, "Exclude from Build"), "");
    }
    EXPECT_EQ(RemoveInsideNodes(nullptr), 0);
}

// The models' materials against the loaded ones (exactly as named) and the
// mixes they make (any case; "generic" never is one).
TEST_F(TrayChecks, EveryModelMaterialIsLoadedOrAMixOfTheLoadedOnes) {
    TrayMaterialRules rules;
    rules.check = true;
    rules.trayMaterials = {"VeroWhite", "VeroCyan"};
    rules.composites = {"Stripes", "Generic"};
    struct Row {
        const char* material;
        int result;
    } rows[] = {{"VeroWhite", 0}, {"VeroCyan", 0}, {"", 0},          {"verowhite", -3},
                {"stripes", 0},   {"generic", -3}, {"VeroBlack", -3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.material);
        VxScene* scene = Open({At(10, "VeroWhite"), At(40, row.material)});
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(CheckTray(*scene, rules), row.result);
        EXPECT_EQ(Value(Child(scene, 0), "OrigPath"), m_Dir.Path("block.stl"));
        TrayMaterialRules unchecked = rules;
        unchecked.check = false;
        EXPECT_EQ(CheckTray(*scene, unchecked), 0);
    }
}

// What the queue server tells of a job's models: each model of the tray
// with its file's name, its box (the block 12 x 8 x 5 mm and the arch 20 x
// 10 x 10 mm, where they were placed) and its own settings over the tray's.
TEST_F(TrayChecks, TheJobsModelsComeWithTheirFilesBoxesAndOwnSettings) {
    fixtures::WriteFile(m_Dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    Node block = At(10);
    block.marks = {{"Build Style", "2"}};
    Node arch("arch.stl");
    trayfixtures::StandUp(arch, 30, 15, 0);
    arch.marks = {{"Grid Style", "3"}};
    Node left = At(60);
    left.excluded = true;
    const std::string path = m_Dir.Path("job.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(path, {block, arch, left}));
    const MainFrame_Var stationBefore = *GetMainFrmVar();

    int count = -1;
    const std::unique_ptr<ModelProp[]> models(
        GetJobProperties(OpenDocumentFile(path.c_str(), nullptr), &count));
    ASSERT_EQ(count, 2) << "the model left out of the build is not listed";
    ASSERT_TRUE(models);
    struct Expected {
        const char* file;
        float box[6]; // the model's own: min X, Y, Z, max X, Y, Z
    } const expected[] = {{"block.stl", {10, 10, 0, 22, 18, 5}},
                          {"arch.stl", {30, 5, 0, 50, 15, 10}}};
    for (int i = 0; i < 2; ++i) {
        const ModelProp& m = models[std::size_t(i)];
        SCOPED_TRACE(expected[i].file);
        ASSERT_NE(m.sFileName, nullptr);
        EXPECT_STREQ(m.sFileName, expected[i].file);
        // The build box: the model's box grown on every side in X and Y by
        // its support's thickening, from the tray floor (below any offset)
        // to at least its top.
        const float* g = expected[i].box;
        const float grown = g[0] - m.fMinX;
        EXPECT_GE(grown, 0.0f);
        EXPECT_LT(grown, 3.0f);
        EXPECT_NEAR(m.fMinY, g[1] - grown, 1e-3);
        EXPECT_NEAR(m.fMaxX, g[3] + grown, 1e-3);
        EXPECT_NEAR(m.fMaxY, g[4] + grown, 1e-3);
        EXPECT_LE(m.fMinZ, g[2] + 1e-3f);
        EXPECT_GE(m.fMaxZ, g[5] - 1e-3f);
    }
    EXPECT_EQ(models[0].Var.Style, 2);
    EXPECT_EQ(models[1].Var.Grid_style, 3);
    EXPECT_EQ(std::memcmp(GetMainFrmVar(), &stationBefore, sizeof stationBefore), 0)
        << "asking about a job leaves the station's record alone";

    // Nothing to list: a tray of models all left out, no document.
    ASSERT_TRUE(trayfixtures::WriteTray(path, {left}));
    count = -1;
    EXPECT_EQ(GetJobProperties(OpenDocumentFile(path.c_str(), nullptr), &count), nullptr);
    EXPECT_EQ(count, 0);
    count = -1;
    EXPECT_EQ(GetJobProperties(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(TrayChecks, TheExportsCheckTheDocumentsTray) {
    VxScene* scene = Open({At(10)});
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(CheckJob_JQCom(scene), 0);
    CDocument* document = OpenDocumentFile(m_Dir.Path("tray.vtf").c_str(), nullptr);
    EXPECT_EQ(CheckJob(document), 0);
    EXPECT_EQ(CheckJob(nullptr), -2);
    EXPECT_EQ(ValidateNode(nullptr, nullptr), 1);
    EXPECT_EQ(IsValidateNode(nullptr, nullptr, nullptr), 0);
}

// The mesh check of one node, against counts worked by hand: a box whose
// one facet is taken out leaves that facet's three edges open; a box turned
// inside out has all its twelve triangles against the floor's normal.
TEST_F(TrayChecks, TheMeshCheckOfOneNodeMarksItsFaults) {
    const fixtures::Mesh whole = trayfixtures::Block();
    fixtures::Mesh open = whole;
    open.triangles.erase(open.triangles.begin() + 5);
    fixtures::Mesh inverted = whole;
    for (auto& t : inverted.triangles)
        std::swap(t[1], t[2]);
    fixtures::WriteFile(m_Dir.Path("open.stl"), fixtures::BinaryStl(open));
    fixtures::WriteFile(m_Dir.Path("inverted.stl"), fixtures::BinaryStl(inverted));
    fixtures::WriteFile(m_Dir.Path("big.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 300, 10, 5)));
    fixtures::WriteFile(m_Dir.Path("corrupt.stl"), std::string(200, '\x7f'));
    CLayerSectionApp app;
    EngineSettings settings;
    settings.record = trayfixtures::Record();
    settings.log.folder = m_Dir.Root();
    app.ApplySettings(settings);
    app.SetNoShowMessages(1);
    struct Row {
        const char* file;
        int result;
        const char* openEdges;
        const char* oppositeNormals;
    } rows[] = {
        {"block.stl", 0, "", ""},      {"open.stl", 8, "3", ""},
        {"inverted.stl", 4, "", "12"}, {"big.stl", 0, "", ""}, // larger than the tray
        {"gone.stl", 0, "", ""},       {"corrupt.stl", -1, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Node n{row.file};
        trayfixtures::Translate(n, 20, 20, 0);
        VxScene* scene = Open({n});
        ASSERT_NE(scene, nullptr);
        QxNode_* light = Child(scene, 0);
        VxNode_NoUseGeom node(light);
        EXPECT_EQ(ValidateModelNode(app, node, m_Dir.Root()), row.result);
        EXPECT_EQ(Value(light, "Open Edges"), row.openEdges);
        EXPECT_EQ(Value(light, "Opp Normals"), row.oppositeNormals);
        unsigned edges = 7, normals = 0;
        EXPECT_EQ(IsValidateNode(&node, &edges, &normals), 0);
        EXPECT_EQ(edges, *row.openEdges ? 3u : 7u) << "a missing key keeps the caller's value";
        if (row.result == -1)
            EXPECT_EQ(app.GetStatus(), kJobError);
        // Not a model node: the tray's root.
        VxNode_NoUseGeom root(Root(scene));
        EXPECT_EQ(ValidateModelNode(app, root, m_Dir.Root()), 1);
    }
    // A model file moved beside the tray is found there.
    Node away{"/nonexistent/folder/block.stl"};
    VxScene* scene = Open({away});
    ASSERT_NE(scene, nullptr);
    VxNode_NoUseGeom node(Child(scene, 0));
    unsigned edges = 0, normals = 0;
    EXPECT_EQ(ValidateModelNode(app, node, m_Dir.Root()), 0);
    EXPECT_EQ(IsValidateNode(&node, &edges, &normals), 1);
    fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(open));
    EXPECT_EQ(ValidateModelNode(app, node, m_Dir.Root()), 8);
    EXPECT_EQ(IsValidateNode(&node, &edges, &normals), 0);
    EXPECT_EQ(edges, 3u);
}

// Machines that lower the fine grid's Y resolution build a tray at 300 dpi
// in Y instead of interleaving when a model builds in style 2 (its node's
// "Build Style", else the record's) or is a part of an assembly.
TEST_F(TrayChecks, SomeModelsKeepATrayFromBeingInterleaved) {
    struct Row {
        const char* name;
        bool decrease;
        int recordStyle;
        std::vector<std::string> styles; // "Build Style" of each block ("" none)
        bool assembly;                   // the last block a part of an assembly
        bool halfY;
    } rows[] = {
        {"styles 0", true, 0, {"", "0"}, false, true},
        {"a block of style 2", true, 0, {"0", "2"}, false, false},
        {"the record's style 2", true, 2, {"", ""}, false, false},
        {"blocks of their own style", true, 2, {"0", "0"}, false, true},
        {"a part of an assembly", true, 0, {"", ""}, true, false},
        {"a machine that keeps the fine grid", false, 2, {"2"}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = m_Dir.Path(std::string(row.name) + ".vtf");
        auto root = std::make_unique<QxNode_>();
        root->SetPropertyFileName(path.c_str());
        QxNode_* assembly = nullptr;
        if (row.assembly) {
            assembly = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
            assembly->SetPropertyUserData("VxAssembly", "1");
        }
        for (std::size_t i = 0; i < row.styles.size(); ++i) {
            QxMatrix m;
            m.m_fCells[12] = 10 + 30 * float(i);
            m.m_fCells[13] = 10;
            QxNode_* parent = assembly && i + 1 == row.styles.size() ? assembly : root.get();
            QxNode_* n = parent->InsertFile(m_Dir.Path("block.stl").c_str(), &m, nullptr,
                                            QxNode_::kAfterLast);
            ASSERT_NE(n, nullptr);
            if (!row.styles[i].empty())
                n->SetPropertyUserData("Build Style", row.styles[i].c_str());
        }
        ASSERT_EQ(QWriteVTF(nullptr).WriteFile(path.c_str(), 0, root.get()), 0);
        EngineSettings settings;
        settings.record = trayfixtures::Record(0.5f);
        settings.record.BuildResY = 600;
        settings.record.ResolutionY = 25.4f / 600;
        settings.record.Style = row.recordStyle;
        settings.compose.halfY = true;
        settings.decreaseYRes = row.decrease;
        settings.log.folder = m_Dir.Root();
        CLayerSectionApp app;
        app.ApplySettings(settings);
        ASSERT_EQ(app.PrepareTray(path, false), 1) << app.GetErrorText();
        EXPECT_EQ(app.HalfY(), row.halfY);
        EXPECT_EQ(float(app.Settings().record.BuildResY), row.halfY ? 600.0f : 300.0f);
    }
}

} // namespace

} // namespace tray_checks_test
