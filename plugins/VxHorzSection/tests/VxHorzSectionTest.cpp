// The section's planes over a box worked out by hand, and what they keep of
// a tray: nothing cut at 100, the cut offsets at every axis.
#include "QxTestSupport.h"

#include "VxHorzSection/VxHorzSection.h"

#include "qxscene/QxScene.h"

#include <gtest/gtest.h>

namespace vx_horz_section_test {

QxBBox MakeBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    QxBBox b;
    b.minX = x0, b.minY = y0, b.minZ = z0, b.maxX = x1, b.maxY = y1, b.maxZ = z1;
    return b;
}

const QxScene::ClipPlane* Find(const QxScene& scene, const char* name) {
    for (const auto& c : scene.GetClipPlanes())
        if (c.name == name)
            return &c;
    return nullptr;
}

TEST(VxHorzSection, PlanesSitWhereTheSlidersSay) {
    QxScene scene;
    // The range of a box 0..100 x 0..50 x 0..10 as the sheet is opened.
    const QxBBox range = VxSectionRange(MakeBox(0, 0, 0, 100, 50, 10));
    CHorizontalSection s(&scene, range);
    EXPECT_EQ(s.position[0], 100);
    EXPECT_FALSE(s.clipping);
    struct Case {
        int axis, position;
        float keptBelow, cutAbove; // a point on the axis kept, one cut away
    };
    const Case cases[] = {
        // At 100 the plane is 0.01 beyond the maximum: nothing is cut.
        {0, 100, 100.009f, 100.011f},
        {0, 50, 49.99f, 50.01f},
        {1, 0, -0.011f, -0.009f},
        {2, 25, 2.49f, 2.51f}, // -0.01 + 10.02 / 4 = 2.495
    };
    s.clipping = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis * 1000 + c.position);
        s.position[c.axis] = c.position;
        s.SetPlane(c.axis, true);
        double kept[3] = {1, 1, 1}, cut[3] = {1, 1, 1};
        kept[c.axis] = c.keptBelow, cut[c.axis] = c.cutAbove;
        EXPECT_FALSE(scene.IsClippedAway(kept[0], kept[1], kept[2]));
        EXPECT_TRUE(scene.IsClippedAway(cut[0], cut[1], cut[2]));
        s.position[c.axis] = 100;
        s.SetPlane(c.axis, true);
    }
}

TEST(VxHorzSection, DraggingIsInteractiveReleasingFinalUncheckingDisables) {
    QxScene scene;
    const QxBBox range = VxSectionRange(MakeBox(0, 0, 0, 10, 10, 10));
    CHorizontalSection s(&scene, range);
    s.clipping = true;
    s.position[2] = 40;
    s.SetPlane(2, false);
    ASSERT_NE(Find(scene, "top"), nullptr);
    EXPECT_EQ(Find(scene, "top")->interactive, 1);
    s.SetPlane(2, true);
    EXPECT_EQ(Find(scene, "top")->interactive, 0);
    s.SetAll();
    EXPECT_EQ(scene.GetClipPlanes().size(), 3u);
    // A second sheet opens on the planes as they are.
    CHorizontalSection again(&scene, range);
    EXPECT_TRUE(again.clipping);
    EXPECT_EQ(again.position[2], 40);
    EXPECT_EQ(again.position[0], 100);
    // Clipping off disables the planes where they are: nothing is cut, and
    // a sheet opened afterwards starts at 40, clipping off.
    s.clipping = false;
    s.SetAll();
    ASSERT_EQ(scene.GetClipPlanes().size(), 3u);
    for (const auto& c : scene.GetClipPlanes())
        EXPECT_FALSE(c.enabled) << c.name;
    EXPECT_FALSE(scene.IsClippedAway(5, 5, 9));
    CHorizontalSection reopened(&scene, range);
    EXPECT_FALSE(reopened.clipping);
    EXPECT_EQ(reopened.position[2], 40);
    EXPECT_EQ(reopened.position[1], 100);
    // On again: the cut is back at 40 %.
    reopened.clipping = true;
    reopened.SetAll();
    EXPECT_TRUE(scene.IsClippedAway(5, 5, 9));
    EXPECT_FALSE(scene.IsClippedAway(5, 5, 3.9));
}

TEST(VxHorzSection, TheEntryPointsBoxIsTheTraysBox) {
    qxtest::TempDir dir;
    QxScene scene;
    qxtest::WriteBinaryStl(dir / "b.stl", qxtest::BoxSoup(1, 2, 3, 4, 5, 6));
    ASSERT_EQ(scene.OpenModelFile((dir / "b.stl").c_str()), QxErrorNone);
    QxBBox box;
    ASSERT_TRUE(VxSectionEntryBox(&scene, box));
    EXPECT_FLOAT_EQ(box.minX, 1);
    EXPECT_FLOAT_EQ(box.maxZ, 6);
}

} // namespace vx_horz_section_test
