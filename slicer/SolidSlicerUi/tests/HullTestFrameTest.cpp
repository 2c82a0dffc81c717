/*
 * Checks the hull dialog in two ways: directly, on a hand-made rectangle, for title, clicks and
 * pixel colours, and end to end, by slicing a small box and letting the slicer open the dialog.
 * The end-to-end case writes its own STL file, prepares the model with Init and then calls
 * TestConvexHull. Because that call blocks in a modal loop, a timer queued beforehand reads the
 * title and closes the window.
 */
#include "SolidSlicerUi/HullTestFrame.h"

#include "SolidSlicer/SolidSlicer.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>

namespace hull_test_frame_test {

namespace {

// A binary STL of the box (0, 0, 0) - (x, y, z), written here so that the test
// links the slicer only through its library.
std::string BoxStl(float x, float y, float z) {
    const float c[8][3] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0},
                           {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
    // Counter-clockwise seen from outside.
    const int t[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    // Binary STL layout: an 80-byte header, a 4-byte triangle count, then 50 bytes per triangle,
    // here 84 + 12 * 50 = 684 bytes.
    std::string bytes(80, ' ');
    const uint32_t n = 12;
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    for (const auto& tri : t) {
        // A zero normal leaves the facing to the vertex order.
        const float normal[3] = {0, 0, 0};
        bytes.append(reinterpret_cast<const char*>(normal), 12);
        for (int v : tri)
            bytes.append(reinterpret_cast<const char*>(c[v]), 12);
        // The two-byte attribute field that ends each triangle record.
        bytes.append(2, '\0');
    }
    return bytes;
}

// A 40 x 20 rectangle footprint.
const float kRect[] = {0, 0, 40, 0, 40, 0, 40, 20, 40, 20, 0, 20, 0, 20, 0, 0};

TEST(HullTestFrameTest, TitleGivesEdgesVerticesAndAngleInDegrees) {
    const HullWindowData data{kRect, 4, 8, std::numbers::pi / 2};
    CHullTestFrame frame(data);
    EXPECT_EQ(frame.windowTitle(), "Convex Hull - N points - 4 from 8, OBB 90.000000");
    EXPECT_EQ(frame.size(), QSize(600, 600));
}

TEST(HullTestFrameTest, LeftClickStepsTheCurrentEdgeAndWraps) {
    const HullWindowData data{kRect, 4, 8, 0};
    CHullTestFrame frame(data);
    frame.show();
    // Starting at edge 0 with four edges, the fourth click wraps from 3 to 0.
    const int expected[] = {1, 2, 3, 0, 1};
    for (int e : expected) {
        // The click position does not matter, since the handler looks only at the button.
        QTest::mouseClick(&frame, Qt::LeftButton, {}, QPoint(300, 300));
        EXPECT_EQ(frame.CurrentEdge(), e);
    }
    QTest::mouseClick(&frame, Qt::RightButton, {}, QPoint(300, 300));
    EXPECT_EQ(frame.CurrentEdge(), 1);
}

TEST(HullTestFrameTest, CurrentEdgeIsDrawnRedTheOthersBlack) {
    const HullWindowData data{kRect, 4, 8, 0};
    CHullTestFrame frame(data);
    QImage shown(frame.size(), QImage::Format_RGB32);
    QPainter painter(&shown);
    // Renders into the image without showing the window, so the pixels can be read back directly.
    frame.render(&painter);
    painter.end();
    // Midpoints of edge 0 (bottom, current) and edge 2 (top).
    const QPoint bottom = frame.ToWindow(20, 0).toPoint();
    // With 14 pixels per mm the top edge runs at y = 600 - 20 - 20 * 14 = 300 and the bottom one
    // at 580; the point between them, at y = 440, must stay background.
    const QPoint top = frame.ToWindow(20, 20).toPoint();
    EXPECT_EQ(QColor(shown.pixel(bottom)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(top)), QColor(Qt::black));
    EXPECT_EQ(QColor(shown.pixel(frame.ToWindow(20, 10).toPoint())), QColor(Qt::white));
}

TEST(HullTestFrameTest, SlicerOpensTheRegisteredWindowForItsModel) {
    RegisterHullWindow();
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/box.stl";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Init reads it.
    std::ofstream(path, std::ios::binary) << BoxStl(30, 10, 5);
    std::array<float, 16> m{};
    // Identity transform: the box keeps its place and size.
    m[0] = m[5] = m[10] = m[15] = 1;
    SliceProperties p;
    p.PixelSizeX = p.PixelSizeY = 25.4 / 300;
    p.LayerThickness = 0.03;
    p.ScaleX = p.ScaleY = p.ScaleZ = 1;
    p.SliceMode = 3;
    p.ModelId = 1;
    p.SubSampleX = p.SubSampleY = 1;
    CSolidSlicer slicer;
    ASSERT_NE(slicer.Init(path.c_str(), "", m.data(), &p, 200, false, true), 0);
    QString title;
    // The window runs its own loop: look at it, then close it.
    QTimer::singleShot(0, [&title] {
        // The dialog lives on the stack of ShowHullWindow, so the test can find it only among the
        // application's top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* frame = dynamic_cast<CHullTestFrame*>(w); frame && frame->isVisible()) {
                title = frame->windowTitle();
                // Closing ends the modal loop, which lets TestConvexHull return.
                frame->close();
            }
    });
    slicer.TestConvexHull();
    // If no window opened, the title is still empty and this fails. Only the edge count is pinned;
    // the vertex count and angle may vary.
    EXPECT_TRUE(title.startsWith("Convex Hull - N points - 4 from ")) << title.toStdString();
}

} // namespace

} // namespace hull_test_frame_test
