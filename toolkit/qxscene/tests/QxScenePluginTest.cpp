// A reader plug-in built by the tests, found in the qdb folder by its name
// and used wherever a model file of its extension is read: insertion, a
// model opened as a tray, a tray naming such a model.
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include "QxTestSupport.h"
#include "ReaderPlugins.h"

#include <gtest/gtest.h>

namespace qx_scene_plugin_test {

namespace {

class QxScenePlugin : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QX_QDB_DIR", QX_TEST_QDB_DIR, 1);
        qxscene::ResetPluginReaders();
    }
    void TearDown() override {
        unsetenv("QX_QDB_DIR");
        qxscene::ResetPluginReaders();
    }
    qxtest::TempDir dir;
};

TEST_F(QxScenePlugin, AModelOfThePluginsExtensionIsReadByThePlugin) {
    // One tetrahedron: volume 1/6.
    std::ofstream(dir / "t.tri") << "0 0 0\n0 1 0\n1 0 0\n0 0 0\n1 0 0\n0 0 1\n"
                                    "0 0 0\n0 0 1\n0 1 0\n1 0 0\n0 1 0\n0 0 1\n";
    EXPECT_EQ(QxScene::GetFileType((dir / "t.tri").c_str()), QxScene::kFileModel);
    QxScene scene;
    qxtest::Recorder sink(&scene);
    QxNode* model =
        scene.GetFirstTopNode()->InsertFile((dir / "t.tri").c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(model, nullptr) << scene.GetLastError();
    EXPECT_TRUE(model->IsModel());
    ASSERT_NE(model->GetModelMesh(), nullptr);
    EXPECT_EQ(model->GetModelMesh()->GetTriangleCount(), 4);
    EXPECT_NEAR(model->GetModelMesh()->Volume(), 1.0 / 6, 1e-7);
    // The mesh arrived with its model: one add, one undo step.
    EXPECT_EQ(sink.Log(), (std::vector<std::string>{"17 1", "18 2", "19 1"}));
    EXPECT_EQ(scene.Undo().GetCount(), 1);

    ASSERT_EQ(scene.SaveModelFile((dir / "t.vtf").c_str(), 0), QxErrorNone);
    QxScene again;
    ASSERT_EQ(again.OpenModelFile((dir / "t.vtf").c_str()), QxErrorNone);
    ASSERT_NE(again.FindNode(2), nullptr);
    ASSERT_NE(again.FindNode(2)->GetModelMesh(), nullptr);

    QxScene direct;
    EXPECT_EQ(direct.OpenModelFile((dir / "t.tri").c_str()), QxErrorNone);

    std::ofstream(dir / "bad.tri") << "0 0 0\n1 1\n";
    EXPECT_EQ(
        direct.GetFirstTopNode()->InsertFile((dir / "bad.tri").c_str(), nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_FALSE(direct.GetLastError().empty());
}

TEST_F(QxScenePlugin, AModelWrittenToThePluginsExtensionIsWrittenByThePlugin) {
    qxtest::WriteBinaryStl(dir / "cube.stl", qxtest::BoxSoup(0, 0, 0, 3, 4, 5));
    QxScene scene;
    QxNode* model =
        scene.GetFirstTopNode()->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->WriteToFile((dir / "cube.tri").c_str()), QxErrorNone);
    QxNode* back =
        scene.GetFirstTopNode()->InsertFile((dir / "cube.tri").c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetModelMesh()->GetTriangleCount(), 12);
    EXPECT_DOUBLE_EQ(back->GetModelMesh()->Volume(), 60);
    // The plug-in refuses a group (no mesh of its own): the failure is told.
    EXPECT_NE(scene.GetFirstTopNode()->WriteToFile((dir / "all.tri").c_str()), QxErrorNone);
    EXPECT_NE(scene.GetLastError().find("all.tri"), std::string::npos);
}

TEST_F(QxScenePlugin, WithoutThePluginTheExtensionIsNoModel) {
    setenv("QX_QDB_DIR", (dir / "empty").c_str(), 1);
    qxscene::ResetPluginReaders();
    EXPECT_EQ(QxScene::GetFileType((dir / "t.tri").c_str()), 0);
    EXPECT_EQ(QxScene::GetFileType((dir / "t.STL").c_str()), QxScene::kFileModel);
}

} // namespace

} // namespace qx_scene_plugin_test
