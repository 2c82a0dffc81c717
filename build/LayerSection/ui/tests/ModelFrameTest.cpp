#include "LayerSectionUi/ModelFrame.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace model_frame_test {

namespace {

ModelLayerView Rect(int l, int t, int r, int b) {
    ModelLayerView m;
    m.left = l;
    m.top = t;
    m.right = r;
    m.bottom = b;
    return m;
}

TEST(ChooseModelTest, NoneOutsideNearestCornersInsideAnOverlap) {
    ModelPick k;
    k.w = 100; // rows run from the top of the tray: row r lies at 100 - r
    // Model 0 covers picture x 0..50, y 50..100; model 1 x 40..90, y 40..90.
    const std::vector<ModelLayerView> models = {Rect(0, 0, 50, 50), Rect(40, 10, 90, 60)};
    EXPECT_EQ(ChooseModel(models, 95, 5, k), -1);
    EXPECT_EQ(ChooseModel(models, 10, 90, k), 0);
    EXPECT_EQ(ChooseModel(models, 80, 45, k), 1);
    // In the overlap, (45, 60): corners of 0 at 0/50 x 50/100 give
    // 100 + 2025 + 25 + 1600 = 3750; of 1 at 40/90 x 40/90 give
    // 400 + 25 + 2025 + 900 = 3350.
    EXPECT_EQ(ChooseModel(models, 45, 60, k), 1);
    // Right and bottom edges are outside.
    EXPECT_EQ(ChooseModel({Rect(0, 0, 50, 50)}, 50, 60, k), -1);
    // Equal distances: the earlier model.
    EXPECT_EQ(ChooseModel({Rect(0, 0, 50, 50), Rect(0, 0, 50, 50)}, 25, 75, k), 0);
}

TEST(ChooseModelTest, PixelMapMovesTheRectanglesByTheTrayCorner) {
    ModelPick k;
    k.w = 100;
    k.pixelMap = true;
    k.trayLeft = 20;
    k.trayBottom = 60; // rows moved up by 100 - 60 = 40
    const std::vector<ModelLayerView> models = {Rect(20, 10, 40, 60)};
    // Without the move it would lie at x 20..40, y 40..90.
    EXPECT_EQ(ChooseModel(models, 5, 10, k), 0);
    EXPECT_EQ(ChooseModel(models, 25, 45, k), -1);
}

TEST(ModelFrameTest, DrawsTheLayerWithItsFirstRowAtTheBottomAndSavesIt) {
    std::vector<uint8_t> first(4 * 2, 0), grid(4 * 2, 0), support(4 * 2, 0);
    first[0] = 0x80;   // pixel (0, 0)
    support[4] = 0x40; // pixel (1, 1)
    ModelLayerView m = Rect(0, 0, 32, 2);
    m.name = "bracket";
    m.planes[0] = first.data();
    m.planes[1] = grid.data();
    m.planes[2] = support.data();
    m.planeCount = 3;
    m.bufferWidth = 32;
    m.bufferHeight = 2;
    CModelFrame frame(m);
    EXPECT_EQ(frame.windowTitle(), "bracket");
    frame.SetSliceText("Slice 4");
    EXPECT_EQ(frame.PaneText(0), "32 x 2 - Slice 4");
    const QImage& shown = frame.Picture();
    ASSERT_EQ(shown.size(), QSize(32, 2));
    EXPECT_EQ(QColor(shown.pixel(0, 1)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shown.pixel(1, 0)), QColor(249, 199, 135));
    frame.ShowPointer(QPoint(3, 1), "Sending slice 4");
    EXPECT_EQ(frame.PaneText(1), "X: 3");
    EXPECT_EQ(frame.PaneText(2), "Y: 1");
    EXPECT_EQ(frame.PaneText(0), "32 x 2 - Sending slice 4");
    QTemporaryDir dir;
    const std::string path = frame.SaveModelBitmap(dir.path().toStdString() + "/bracket.bmp");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::file_size(path), 32u * 2 / 2 + 118);
}

// The frame grows to show a model's whole layer and shrinks with it, and the
// pointer's position on the layer follows the mouse with the monitor's status.
TEST(ModelFrameTest, SizesItselfToTheLayerAndFollowsThePointer) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{400, 300}, {160, 120}, {480, 200}};
    std::vector<uint8_t> planes[3];
    for (auto& p : planes)
        p.assign(std::size_t(480 / 8) * 300, 0xFF);
    auto model = [&](Size s) {
        ModelLayerView m = Rect(0, 0, s.w, s.h);
        m.name = "housing";
        for (int i = 0; i < 3; ++i)
            m.planes[i] = planes[i].data();
        m.planeCount = 3;
        m.bufferWidth = 480;
        m.bufferHeight = 300;
        return m;
    };
    CModelFrame frame(model(sizes[0]));
    frame.show();
    QScrollArea* scroll = frame.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    int previousWidth = 0;
    for (const Size& s : sizes) {
        frame.SetModel(model(s));
        frame.SetSliceText("Slice 9");
        ASSERT_EQ(frame.Picture().size(), QSize(s.w, s.h));
        // The whole picture in sight: nothing to scroll.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return scroll->viewport()->width() >= s.w && scroll->viewport()->height() >= s.h &&
                   scroll->horizontalScrollBar()->maximum() == 0 &&
                   scroll->verticalScrollBar()->maximum() == 0;
        })) << s.w
            << " x " << s.h << ": frame " << frame.width() << " x " << frame.height();
        if (previousWidth > 0) {
            EXPECT_EQ(frame.width() < previousWidth, s.w < sizes[&s - sizes - 1].w) << s.w;
        }
        previousWidth = frame.width();
    }
    QTest::mouseMove(frame.Canvas(), QPoint(37, 21));
    EXPECT_EQ(frame.PaneText(1), "X: 37");
    EXPECT_EQ(frame.PaneText(2), "Y: 21");
    EXPECT_EQ(frame.PaneText(0), "480 x 200 - Slice 9");
}

} // namespace

} // namespace model_frame_test
