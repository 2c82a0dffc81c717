// The main window with a unit open, its picture in out/screenshots (again on
// a real X server under Xvfb): the cells show their slots' colours.
#include "FrameTestSupport.h"
#include "ZMdesign/ZMdesignDoc.h"
#include "ZMdesignUi/PropertiesPane.h"
#include "ZMdesignUi/SliceCanvas.h"

#include <QDir>
#include <QTest>
#include <QTreeWidget>

namespace screenshot_test {

using Screenshot = zmd_ui_test::FrameTest;

// Grabs the main window as an image and checks chosen pixels against the material colours in the
// open document's settings. The first two tests build a unit on disk, open it in a frame inside
// the test process, wait until the window is exposed and then map widget coordinates into the
// grabbed picture. The last one runs the program separately and only checks that it leaves a
// readable image. All three write PNGs to one output folder, under different names.
TEST_F(Screenshot, MainWindowShowsTheUnitInItsColours) {
    const std::string unit = MakeUnit("u.zmu", 12, 8, 3);
    Ok({"draw", unit, "--slice", "0", "--tool", "Solid Ellipse", "2,1", "9,6"});
    Ok({"draw", unit, "--slice", "0", "--tool", "Line", "--material", "2", "0,7", "11,7"});
    zmd::CMainFrame& frame = StartWith(unit);
    frame.RunCommand(zmd::kCmdShowNeighbors);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QApplication::processEvents();
    // RGB32 makes every pixel opaque, so the exact comparison with ToRgb below isn't upset by
    // alpha.
    const QImage shot = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder =
        QString::fromStdString(std::string(VARNO_SOURCE_DIR) + "/out/screenshots");
    // Saving an image doesn't create missing folders; mkpath makes the whole chain and also
    // succeeds when it already exists.
    QDir().mkpath(folder);
    const QString name =
        folder + "/" + qEnvironmentVariable("VARNO_SCREENSHOT_PREFIX") + "zmdesign_main.png";
    ASSERT_TRUE(shot.save(name, "PNG")) << name.toStdString();

    // Each visible cell of the view in the window's picture.
    const zmd::CSliceView* view = frame.View();
    // Cell rectangles are relative to the viewport but the picture covers the whole frame, so each
    // point is shifted by this origin, then scaled to device pixels.
    const QPoint origin = view->viewport()->mapTo(&frame, QPoint(0, 0));
    const qreal ratio = shot.devicePixelRatio();
    const auto dump = Dump(unit, 0);
    const auto& colours = frame.Document().Settings().View.MaterialColors;
    const zmd::MosaicLayout& l = view->Layout();
    int checked = 0;
    for (int j = 0; j < l.Rows(); ++j)
        for (int i = 0; i < l.Columns(); ++i) {
            const QRect r = l.CellRect(i, j);
            // A cell cut by the viewport's edge is skipped, since its centre may lie under another
            // widget.
            if (!view->viewport()->rect().contains(r))
                continue;
            const QPoint p = (r.center() + origin) * ratio;
            // Neighbour copies repeat the slice, so indices wrap: in this 12 x 8 slice, cell (14,
            // 9) reads row 1, column 2 of the dump.
            const int slot = dump[std::size_t(j % l.H)][std::size_t(i % l.W)] - '0';
            EXPECT_EQ(shot.pixel(p), zmd::ToRgb(colours[std::size_t(slot)].colour))
                << i << "," << j;
            ++checked;
        }
    // One copy has 12 * 8 = 96 cells, so passing needs visible neighbour cells too, and a loop
    // that skipped everything fails.
    EXPECT_GT(checked, 96);
}

// The properties pane beside the unit: each colour item's swatch in the
// window's picture is its slot's colour.
TEST_F(Screenshot, PropertiesPaneShowsTheSlotColours) {
    const std::string unit = MakeUnit("u.zmu", 12, 8, 3);
    zmd::CMainFrame& frame = StartWith(unit, 2);
    frame.resize(1100, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    zmd::CPropertiesPane* pane = frame.Properties();
    QTreeWidget* grid = pane->Grid();
    grid->setCurrentItem(pane->Item(zmd::kPropZoom), 1);
    QApplication::processEvents();
    const QImage shot = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder =
        QString::fromStdString(std::string(VARNO_SOURCE_DIR) + "/out/screenshots");
    QDir().mkpath(folder);
    ASSERT_TRUE(shot.save(folder + "/" + qEnvironmentVariable("VARNO_SCREENSHOT_PREFIX") +
                              "zmdesign_properties.png",
                          "PNG"));
    const auto& colours = frame.Document().Settings().View.MaterialColors;
    const qreal ratio = shot.devicePixelRatio();
    for (int slot = 0; slot < 4; ++slot) {
        QTreeWidgetItem* item = pane->Item(zmd::kPropColor + slot);
        grid->scrollToItem(item);
        QApplication::processEvents();
        // Scrolling can move the rows, so each slot needs a fresh picture, and its rectangle is
        // read only after the scroll.
        const QImage now = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect cell = grid->visualRect(grid->indexFromItem(item, 1));
        // The swatch starts the value column; its middle is the colour.
        const QPoint p = grid->viewport()->mapTo(
            &frame, QPoint(cell.left() + 3 + grid->iconSize().width() / 2, cell.center().y()));
        EXPECT_EQ(now.pixel(p * ratio), zmd::ToRgb(colours[std::size_t(slot)].colour)) << slot;
    }
}

// The program itself leaves its picture.
TEST_F(Screenshot, ProgramSavesItsWindowsPicture) {
    const std::string unit = MakeUnit("u.zmu", 12, 8, 3);
    const QString folder =
        QString::fromStdString(std::string(VARNO_SOURCE_DIR) + "/out/screenshots");
    QDir().mkpath(folder);
    const std::string png =
        (folder + "/" + qEnvironmentVariable("VARNO_SCREENSHOT_PREFIX") + "zmdesign_program.png")
            .toStdString();
    // A picture left by an earlier run would otherwise satisfy the checks below; removing a file
    // that doesn't exist is no error.
    std::filesystem::remove(png);
    const auto r = zmd_test::RunProgram(ZMDESIGN_PROGRAM,
                                        {unit, "--ini", Path("ini"), "--data", Path("data"),
                                         "--command", "32712", "--screenshot", png, "--quit"});
    ASSERT_EQ(r.code, 0) << r.output;
    QImage image(QString::fromStdString(png));
    // QImage reports a missing or undecodable file as a null image, so this covers both.
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 200);
}

} // namespace screenshot_test
