// The SLC reader as the toolkit loads it, in the job server's build mode:
// the file is left to the slicer, the model is only marked.
#include "QxTestSupport.h"

#include "qxscene/QxScene.h"

#include "SolidSlicer/SolidSlicer.h"

#include <gtest/gtest.h>

namespace qdbslc_test {

TEST(QdbslcBuildMode, AMissingFileIsMarkedAndLeftToTheSlicer) {
    qxtest::TempDir dir;
    SetBuildMode(1);
    QxScene scene;
    const std::string path = dir / "missing.slc";
    ASSERT_EQ(scene.OpenModelFile(path.c_str()), QxErrorNone) << scene.GetLastError();
    const QxNode* model = scene.GetFirstTopNode()->GetFirstChild();
    ASSERT_NE(model, nullptr);
    std::string mark;
    EXPECT_EQ(model->GetPropertyUserData("SLC", mark), QxErrorNone);
    EXPECT_EQ(mark, "1");
    EXPECT_EQ(model->GetModelMesh(), nullptr) << "nothing read";
    SetBuildMode(0);
    EXPECT_NE(scene.OpenModelFile(path.c_str()), QxErrorNone) << "read, and missing";
}

} // namespace qdbslc_test
