/*
 * Tests the functions that choose between the light bridge and a registered toolkit bridge, the
 * document and packing functions, and the node wrapper a scene holds. The switch, the registration
 * and the open model are process-wide, so the order of steps inside a test matters. A model opened
 * through one scene object is seen through another, which lets the tests build a tray with
 * QxScene_ and read it back through the bridge.
 */
#include "BridgeFixture.h"

#include "LinkBase/Document.h"
#include "QxBridge/VxSceneNoUseGeom.h"
#include "platform/Prompt.h"

#include <climits>
#include <filesystem>
#include <memory>
#include <vector>

namespace binder_test {

namespace {

using bridgetest::BridgeTest;

// A toolkit bridge that records its calls.
struct FakeToolkit {
    // Counts across the five entries together and is not set back, so the expected total holds for
    // one run of the test in a process.
    static inline int calls = 0;
    static inline VxSceneNoUseGeom scene;
    static VxScene* SceneOf(CDocument*) { return ++calls, &scene; }
    static VxScene* SceneEx(void*) { return ++calls, &scene; }
    static VxMatrix* Matrix() { return ++calls, new VxMatrix_NoUseGeom(); }
    static VxNode* Node(void* h) { return ++calls, new VxNode_NoUseGeom(static_cast<QxNode_*>(h)); }
    static int Layout(VxScene*, const VxBox* box) { return ++calls, box->maxX > 0 ? 1 : 0; }
};

TEST_F(BridgeTest, SwitchPicksTheBridgeAndAMissingOneFails) {
    EXPECT_FALSE(bUseSceneGeometry());
    std::unique_ptr<VxMatrix> m(GetVxMatrix());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->IsIdent());
    VxBox tray(0, 0, 0, 300, 290, 200);
    // The light bridge does no layout and answers 0, although it is given a scene and a tray that
    // is not empty.
    EXPECT_EQ(VxPlacementAutoLayout1(GetScene(static_cast<void*>(nullptr)), tray), 0);
    EXPECT_EQ(GetScene(static_cast<CDocument*>(nullptr)), nullptr);

    UseSceneGeometry(1);
    EXPECT_TRUE(bUseSceneGeometry());
    CDocument doc;
    // With the switch on and nothing registered there is no fallback to the light bridge: the
    // pointers come back null and the layout gives 0.
    EXPECT_EQ(GetVxMatrix(), nullptr) << "no toolkit bridge: no matrix";
    EXPECT_EQ(GetNode(nullptr), nullptr);
    EXPECT_EQ(GetScene(&doc), nullptr);
    EXPECT_EQ(GetScene(static_cast<void*>(nullptr)), nullptr);
    EXPECT_EQ(VxPlacementAutoLayout1(nullptr, tray), 0);
    EXPECT_EQ(OpenDocumentFile("/x.vtf", nullptr), nullptr);

    const BridgeQuintrelExports exports{&FakeToolkit::SceneOf, &FakeToolkit::SceneEx,
                                        &FakeToolkit::Matrix, &FakeToolkit::Node,
                                        &FakeToolkit::Layout};
    RegisterBridgeQuintrel(&exports);
    std::unique_ptr<VxMatrix> tm(GetVxMatrix());
    std::unique_ptr<VxNode> tn(GetNode(nullptr));
    EXPECT_EQ(GetScene(&doc), &FakeToolkit::scene);
    EXPECT_EQ(GetScene(static_cast<void*>(nullptr)), &FakeToolkit::scene);
    // The tray's maxX is above 0, so the fake answers 1, which tells its answer from the 0 above.
    EXPECT_EQ(VxPlacementAutoLayout1(nullptr, tray), 1);
    // One call each for the matrix, the node, the two forms of GetScene and the layout makes 5, so
    // none of them was answered by the light bridge.
    EXPECT_EQ(FakeToolkit::calls, 5);
    // SceneOf would return its scene for a null document too, so the null is turned away before
    // the toolkit is asked.
    EXPECT_EQ(GetScene(static_cast<CDocument*>(nullptr)), nullptr);
}

TEST_F(BridgeTest, DocumentsForTheJobQueueServer) {
    QxScene_ scene;
    ASSERT_EQ(scene.OpenNewModelFile(""), QxErrorNone);
    scene.GetFirstTopNode()->InsertFile(Stl("a.stl", 0, 0, 0, 1, 1, 1).c_str(), nullptr, nullptr,
                                        QxNode_::kAfterLast);
    scene.SetUserData("Tray", "Building Time", "3600");
    const std::string tray = m_Dir / "tray.vtf";
    ASSERT_EQ(scene.SaveModelFile(tray.c_str(), 0), QxErrorNone);

    CDocument* doc = OpenDocumentFile(tray.c_str(), nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetPathName(), tray);
    // With a null second argument the path serves as the title.
    EXPECT_EQ(doc->GetTitle(), tray);
    VxScene* light = GetScene(doc);
    ASSERT_NE(light, nullptr);
    std::string value;
    // Written as "Tray" and "Building Time", the value is found again without regard to case.
    EXPECT_EQ(light->GetUserData("tray", "building time", value), QxErrorNone);
    EXPECT_EQ(value, "3600");
    EXPECT_EQ(light->GetModelFileName(), tray);
    EXPECT_EQ(OpenDocumentFile((m_Dir / "missing.vtf").c_str(), "t"), nullptr)
        << "a tray that cannot be read gives no document";

    // PackModel takes only the target path and packs the model that is open, so the tray is opened
    // again after the failed open above.
    ASSERT_EQ(light->OpenModelFile(tray.c_str()), QxErrorNone);
    const std::string pack = m_Dir / "job.vzf";
    ASSERT_EQ(PackModel(pack.c_str()), 1);
    char trayPath[PATH_MAX] = {};
    ASSERT_EQ(UnPackModel(pack.c_str(), (m_Dir / "unpacked").c_str(), trayPath), 1);
    EXPECT_EQ(std::string(trayPath), m_Dir / "unpacked/tray.vtf");

    std::vector<std::string> shown;
    platform::prompt::SetMessageHandler([&](const std::string& text) { shown.push_back(text); });
    EXPECT_EQ(UnPackModel((m_Dir / "gone.vzf").c_str(), nullptr, trayPath), 0);
    // The handler holds a reference to shown, so it is taken out before an assertion can leave the
    // test and end the life of that vector.
    platform::prompt::SetMessageHandler({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Can not find file: " + (m_Dir / "gone.vzf") + " to unpack");

    // The caller's buffer holds a whole path: a tray path past the 260
    // characters of a Windows path is handed out, one longer than any path
    // here is refused and nothing is written past the buffer.
    std::string beyondAnyPath = m_Dir.Path();
    // Each round adds 251 characters. A single name of 250 stays below the usual limit of 255 for
    // one name, so it is the length of the whole path that is refused.
    while (beyondAnyPath.size() < PATH_MAX)
        beyondAnyPath += "/" + std::string(250, 'f');
    // The first folder adds 200 + 1 + 60 characters to the temporary one and "/tray.vtf" adds 9,
    // so the result has more than 270.
    const struct {
        const char* name;
        std::string folder;
        int result;
    } rows[] = {
        {"beyond_a_windows_path", m_Dir / (std::string(200, 'd') + "/" + std::string(60, 'e')), 1},
        {"beyond_any_path", beyondAnyPath, 0},
    };
    for (const auto& row : rows) {
        // The 16 bytes behind PATH_MAX show a write past the end, and the fill of 'u' shows
        // whether a refused call wrote at all.
        std::vector<char> buffer(PATH_MAX + 16, 'u');
        ASSERT_EQ(UnPackModel(pack.c_str(), row.folder.c_str(), buffer.data()), row.result)
            << row.name;
        if (row.result) {
            EXPECT_EQ(std::string(buffer.data()), row.folder + "/tray.vtf") << row.name;
            EXPECT_GT(std::string(buffer.data()).size(), 260u) << row.name;
        } else {
            EXPECT_EQ(buffer[0], 'u') << row.name;
        }
        EXPECT_EQ(std::string(buffer.begin() + PATH_MAX, buffer.end()), std::string(16, 'u'))
            << row.name;
    }
}

TEST_F(BridgeTest, SceneHeldWrappersFollowTheDocument) {
    VxScene* scene = GetScene(static_cast<void*>(nullptr));
    ASSERT_EQ(scene->OpenNewModelFile(""), QxErrorNone);
    // A temporary scene object is enough to reach the root, since the model does not belong to the
    // object that opened it.
    QxNode_* root = QxScene_().GetFirstTopNode();
    QxNode_* a = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    QxNode_* b = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    // This reference is to the scene's shared wrapper, so the calls to GetNextSelectedNode below
    // change the node it shows.
    VxNode& top = scene->GetFirstTopNode();
    EXPECT_EQ(top.GetInfo(), root);
    EXPECT_EQ(scene->GetActiveNode(), &top) << "one member wrapper";
    VxNode_NoUseGeom aWrapper(a);
    EXPECT_EQ(scene->GetNextSelectedNode(&aWrapper)->GetInfo(), b) << "a wrapper passed";
    EXPECT_EQ(scene->GetNextSelectedNode(reinterpret_cast<VxNode*>(a))->GetInfo(), b)
        << "a handle passed";
    // After b there is no further node. The end is told by a null node, so a loop over the results
    // has to test IsNullNode and not the pointer.
    EXPECT_TRUE(scene->GetNextSelectedNode(reinterpret_cast<VxNode*>(b))->IsNullNode());
    EXPECT_EQ(scene->GetSceneInfo() != nullptr, true);
    CDocument doc;
    doc.SetPathName((m_Dir / "missing.vtf").c_str());
    // A failed open does not bring back the tray opened before: the first top node is null
    // afterwards.
    EXPECT_EQ(scene->SetDocument(&doc), QxErrorFailed);
    EXPECT_TRUE(scene->GetFirstTopNode().IsNullNode());
}

} // namespace

} // namespace binder_test
