// The status bar's lock panes against a folder of keyboard lights laid out
// as the kernel lays them out, and the toolbar's own pictures.
#include "FrameTestSupport.h"
#include "ZMdesignUi/ToolbarImages.h"

#include <QAction>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <fstream>

namespace status_and_toolbar_test {

using zmd_ui_test::FrameTest;
using StatusAndToolbar = FrameTest;

TEST_F(StatusAndToolbar, LockPanesShowTheKeyboardsLights) {
    const std::filesystem::path lights = Path("leds");
    auto light = [&](const std::string& name, int brightness) {
        std::filesystem::create_directories(lights / name);
        std::ofstream(lights / name / "brightness") << brightness << "\n";
    };
    // Two keyboards: a light counts when either has it on.
    light("input3::capslock", 1);
    light("input3::numlock", 0);
    light("input3::scrolllock", 0);
    light("input7::scrolllock", 1);
    light("input3::kana", 1);
    light("phy0-led", 1);
    zmd::CMainFrame& frame = Start();
    frame.NewDocument();
    frame.SetLockLightFolder(lights.string());
    frame.UpdateLockPanes();
    EXPECT_EQ(frame.LockPane(0)->text(), "CAP");
    EXPECT_EQ(frame.LockPane(1)->text(), "");
    EXPECT_EQ(frame.LockPane(2)->text(), "SCRL");
    // They follow the lights by themselves.
    light("input3::numlock", 1);
    light("input3::capslock", 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.LockPane(1)->text() == "NUM"; }, 5000));
    EXPECT_EQ(frame.LockPane(0)->text(), "");
    // After the coordinate panes, in this order.
    const int x[5] = {frame.StatusPane(1)->x(), frame.StatusPane(2)->x(), frame.LockPane(0)->x(),
                      frame.LockPane(1)->x(), frame.LockPane(2)->x()};
    for (int k = 0; k + 1 < 5; ++k)
        EXPECT_LT(x[k], x[k + 1]) << k;
    // No lights at all: every pane is empty.
    frame.SetLockLightFolder(Path("none"));
    frame.UpdateLockPanes();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(frame.LockPane(k)->text(), "") << k;
}

// Every button of the toolbar but "Customize..." has a picture of its own.
TEST_F(StatusAndToolbar, ToolbarButtonsHaveTheirOwnPictures) {
    zmd::CMainFrame& frame = Start();
    frame.NewDocument();
    std::vector<QImage> pictures;
    for (QAction* action : frame.Toolbar()->actions()) {
        const int id = action->data().toInt();
        if (id == zmd::kCmdCustomize)
            continue;
        ASSERT_FALSE(action->icon().isNull()) << action->text().toStdString();
        const QImage picture = action->icon().pixmap(16, 16).toImage();
        EXPECT_EQ(picture.size(), QSize(16, 16));
        for (const QImage& other : pictures)
            EXPECT_NE(picture, other) << action->text().toStdString();
        pictures.push_back(picture);
    }
    EXPECT_EQ(pictures.size(), 18u);
    EXPECT_TRUE(zmd::CommandIcon(zmd::kCmdAbout).isNull());
}

} // namespace status_and_toolbar_test
