// The options' settings read, ruled and written, against the keys worked
// out by hand.
#include "QxTestSupport.h"

#include "VxOptions/VxOptions.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxProfile.h"

#include <gtest/gtest.h>

namespace vx_options_test {

// Each row stores raw keys and checks what Load makes of them, covering both the decoding and the
// policy.
TEST(VxOptionsDisplay, ReadsTheStoredModes) {
    struct Case {
        const char* what;
        int drag520, percentMode, boxes, use;
        int moving, still, reduction;
    };
    // The second and last rows store the same keys and differ only in use. With 1, mode 3 gives
    // moving 1 and still 1, and reduction is forced on. With 0, reduction drops back to 0 and
    // still goes from 1 to 2 and then to 0, while moving stays 1.
    const Case cases[] = {
        {"521 reads as moving view 0", 521, 0, 0, 1, 0, 2, 0},
        {"mode 3, even drags: both 1, reduction forced on", 520, 3, 0, 1, 1, 1, 1},
        {"boxes at rest", 520, 0, 1, 1, 2, 0, 0},
        {"not allowed: still 1 becomes 2", 521, 1, 0, 0, 0, 2, 0},
        {"not allowed: moving 1 makes still 0", 520, 3, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qxtest::TempDir dir;
        VxSetProfileInt("View", "DragDrawMode520", c.drag520);
        VxSetProfileInt("View", "DrawPercentMode", c.percentMode);
        VxSetProfileInt("VxOptions", "DrawBoundingBoxes", c.boxes);
        VxSetProfileInt("VxOptions", "UsePolygonReduction", c.use);
        VxDisplayOptions d;
        d.Load();
        EXPECT_EQ(d.moving, c.moving);
        EXPECT_EQ(d.still, c.still);
        EXPECT_EQ(d.reduction, c.reduction);
    }
}

// Calls Apply on values set by hand, with no stored keys involved.
TEST(VxOptionsDisplay, TheConsistencyRule) {
    struct Case {
        const char* what;
        int reduction, moving, still;
        int wantMoving, wantStill;
        bool adaptive, entire, percent;
    };
    // In the second row still turns from 1 to 2 first, which is why the entire-objects control
    // stays enabled although moving drops to 0.
    const Case cases[] = {
        {"still box: moving falls to box", 1, 2, 0, 0, 0, false, false, true},
        {"reduction off moves the checks", 0, 1, 1, 0, 2, false, true, false},
        {"all on", 1, 1, 1, 1, 1, true, true, true},
        {"still entire without reduction", 0, 2, 2, 2, 2, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VxDisplayOptions d;
        // Affects only entries 0 and 9 of the array, which no row checks.
        d.reductionAllowed = true;
        d.reduction = c.reduction, d.moving = c.moving, d.still = c.still;
        bool enabled[10];
        d.Apply(enabled);
        EXPECT_EQ(d.moving, c.wantMoving);
        EXPECT_EQ(d.still, c.wantStill);
        EXPECT_EQ(enabled[2], c.adaptive); // 11012
        EXPECT_EQ(enabled[3], c.entire);   // 11013
        EXPECT_EQ(enabled[5], c.percent);  // 11015
        EXPECT_EQ(enabled[7], c.percent);  // 11017
    }
}

TEST(VxOptionsDisplay, WritesTheKeys) {
    qxtest::TempDir dir;
    // Both start odd, so the even values expected below show that Save clears the bit.
    VxSetProfileInt("View", "DragDrawMode520", 521);
    VxSetProfileInt("View", "DragDrawMode530", 531);
    VxDisplayOptions d;
    d.Load();
    // Still 1 alone gives percent mode 1, and 40 being below 100 turns UseTessellation on.
    d.moving = 2, d.still = 1, d.reduction = 1, d.percent = 40;
    EXPECT_FALSE(d.Save());
    EXPECT_EQ(VxGetProfileInt("View", "DragDrawMode520", 0), 520);
    EXPECT_EQ(VxGetProfileInt("View", "DragDrawMode530", 0), 530);
    EXPECT_EQ(VxGetProfileInt("View", "DrawPercentMode", -1), 1);
    EXPECT_EQ(VxGetProfileInt("VxOptions", "DrawBoundingBoxes", -1), 0);
    EXPECT_EQ(CVxProfile("${QR_ROOT}/SysDef/QrDraw.dat").GetInt("OpenGL", "UseTessellation", -1),
              1);
    // Default gives moving 0 and still 2, so the next Save turns 520 back into 521.
    d.Default();
    EXPECT_FLOAT_EQ(d.percent, 10);
    EXPECT_EQ(d.moving, 0);
    EXPECT_FALSE(d.Save());                                        // the entire objects at rest
    EXPECT_EQ(VxGetProfileInt("View", "DragDrawMode520", 0), 521); // moving view 0
    d.still = 0;
    EXPECT_TRUE(d.Save()); // boxes at rest: command 40210 checked
    EXPECT_EQ(VxGetProfileInt("VxOptions", "DrawBoundingBoxes", -1), 1);
}

// The first checks expect the fallback values, so they hold only while no keys from other tests
// are visible.
TEST(VxOptionsSettings, DefaultsWritesAndTheLoadingMessage) {
    qxtest::TempDir dir;
    VxSettingOptions s;
    s.Load();
    EXPECT_EQ(s.autoPlacement, 1);
    EXPECT_FLOAT_EQ(s.distance, 1.5f);
    EXPECT_EQ(s.searchOrder, 1);
    s.layOn = 2, s.largeFiles = 1, s.distance = 2.25f, s.searchOrder = 0;
    // The mode does change from 0 to 1 and is stored; only the closed tray keeps the answer false.
    EXPECT_FALSE(s.Save(false)); // no tray open: no message
    EXPECT_EQ(eVxGetAutoLayOnMode(), 2);
    EXPECT_EQ(eVxGetLoadSearchOrderMode(), 0);
    std::string machine;
    VarnoIniFileName(machine);
    EXPECT_EQ(CVxProfile(machine.c_str()).GetString("ResinParams", "APDistance", ""), "2.25");
    // Differs from the 1 just stored, and with a tray open that makes Save answer true.
    s.largeFiles = 0;
    EXPECT_TRUE(s.Save(true));
    s.Default();
    EXPECT_EQ(s.layOn, 1);
    EXPECT_FLOAT_EQ(s.distance, 2.25f); // the distance stays
}

} // namespace vx_options_test
