// The slice view: cell geometry worked by hand, the colours it paints, the
// status texts, transparency, and strokes drawn with the mouse landing in
// the unit as zmd_tool's draw puts them.
#include "FrameTestSupport.h"
#include "ZMdesign/ZMdesignDoc.h"
#include "ZMdesignUi/SliceCanvas.h"

#include <QTest>

namespace slice_view_test {

using zmd::MosaicLayout;

TEST(CellShape, GridLinesFromFourAndTheLongerSideKeepsTheSize) {
    struct Case {
        int cellSize;
        bool keep;
        float mx, my;
        int cw, ch, g;
    };
    const float m600 = 25400.0f / 600, m300 = 25400.0f / 300;
    const std::vector<Case> cases = {
        {3, false, m600, m300, 3, 3, 0},   {4, false, m600, m300, 4, 4, 1},
        {10, true, m600, m300, 5, 10, 1},  {10, true, m300, m600, 10, 5, 1},
        {10, true, m300, m300, 10, 10, 1}, {9, true, 100, 300, 3, 9, 1},
        {1, true, 10, 1000, 1, 1, 0},
    };
    for (const Case& c : cases) {
        const zmd::CellShape s = zmd::ComputeCellShape(c.cellSize, c.keep, c.mx, c.my);
        EXPECT_EQ(s.cw, c.cw) << c.cellSize;
        EXPECT_EQ(s.ch, c.ch) << c.cellSize;
        EXPECT_EQ(s.g, c.g) << c.cellSize;
    }
}

// A 3 x 2 slice, 10-pixel cells, 1-pixel lines, 3-pixel borders.
MosaicLayout Small(int n, int clientW, int clientH, int sx = 0, int sy = 0) {
    MosaicLayout l;
    l.W = 3;
    l.H = 2;
    l.cw = l.ch = 10;
    l.g = 1;
    l.B = 3;
    l.N = n;
    l.clientW = clientW;
    l.clientH = clientH;
    l.sx = sx;
    l.sy = sy;
    return l;
}

TEST(MosaicLayout, CellRectanglesWorkedByHand) {
    // One copy: 32 x 21 pixels centred in 100 x 100: left 34, top 39.
    const MosaicLayout one = Small(0, 100, 100);
    EXPECT_EQ(one.GridArea(), QRect(34, 39, 32, 21));
    EXPECT_EQ(one.CellRect(0, 0), QRect(34, 39, 10, 10));
    EXPECT_EQ(one.CellRect(2, 1), QRect(56, 50, 10, 10));
    // Two copies a side: pitch 35 x 24, mosaic 67 x 45; copy 1 starts a
    // border after copy 0's last cell.
    const MosaicLayout two = Small(1, 100, 100);
    EXPECT_EQ(two.GridArea(), QRect(16, 27, 67, 45));
    EXPECT_EQ(two.CellRect(3, 0), QRect(51, 27, 10, 10));
    EXPECT_EQ(two.CellRect(5, 3), QRect(73, 27 + 24 + 11, 10, 10));
    // Narrower than the mosaic: from the client's left edge, scrolled by
    // whole cells.
    const MosaicLayout scrolled = Small(1, 40, 100, 2);
    EXPECT_EQ(scrolled.GridArea().left(), 0);
    EXPECT_EQ(scrolled.CellRect(2, 0).left(), 0);
    EXPECT_EQ(scrolled.CellRect(3, 0).left(), 13);
    EXPECT_EQ(scrolled.GridArea().right() + 1, 40);
}

TEST(MosaicLayout, PointsToCellsLinesAndBorders) {
    const MosaicLayout l = Small(1, 100, 100);
    struct Case {
        int x, y;
        bool onCell;
        int i, j; // -1: no cell
    };
    const std::vector<Case> cases = {
        {16, 27, true, 0, 0},    {25, 36, true, 0, 0},    {26, 30, true, -1, -1}, // grid line
        {26, 30, false, 0, 0},   {27, 30, true, 1, 0},    {48, 30, true, -1, -1}, // border
        {50, 30, false, 2, 0},   {51, 30, true, 3, 0},    {82, 71, true, 5, 3},
        {15, 30, false, -1, -1}, {83, 30, false, -1, -1}, // outside the area
    };
    for (const Case& c : cases) {
        int i = -1, j = -1;
        const bool hit = l.PointToCell(c.x, c.y, true, c.onCell, i, j);
        EXPECT_EQ(hit, c.i >= 0) << c.x << "," << c.y;
        if (hit && c.i >= 0) {
            EXPECT_EQ(i, c.i) << c.x << "," << c.y;
            EXPECT_EQ(j, c.j) << c.x << "," << c.y;
        }
    }
    // Every cell's rectangle maps back to that cell.
    for (int j = 0; j < l.Rows(); ++j)
        for (int i = 0; i < l.Columns(); ++i) {
            const QRect r = l.CellRect(i, j);
            int a = -1, b = -1;
            ASSERT_TRUE(l.PointToCell(r.right(), r.bottom(), true, true, a, b));
            EXPECT_EQ(a, i);
            EXPECT_EQ(b, j);
        }
}

TEST(MosaicLayout, ScrollingNeverPassesTheLastWholeColumn) {
    // 30 columns of 11 pixels in 100 pixels: nine whole cells fit.
    MosaicLayout l = Small(0, 100, 100);
    l.W = 30;
    EXPECT_EQ(l.LastFirstColumn(), 30 - 9);
    // Narrower than the window: nothing to scroll.
    EXPECT_EQ(Small(1, 100, 100).LastFirstColumn(), 0);
}

using zmd_ui_test::FrameTest;
using SliceView = FrameTest;

// The colour painted inside each cell is its slot's colour; lines and
// borders take theirs.
TEST_F(SliceView, PaintsEachCellInItsSlotsColour) {
    const std::string unit = MakeUnit("u.zmu", 6, 4, 2);
    Ok({"draw", unit, "--slice", "0", "--tool", "Line", "0,0", "5,3"});
    Ok({"draw", unit, "--slice", "0", "--tool", "Point", "--material", "3", "5,0"});
    zmd::CMainFrame& frame = StartWith(unit);
    ASSERT_EQ(frame.RunCommand(zmd::kCmdShowNeighbors), zmd::CommandResult::kDone);
    const zmd::CSliceView* view = frame.View();
    const QImage image = view->Render();
    const MosaicLayout& l = view->Layout();
    ASSERT_EQ(l.N, 2);
    const auto dump = Dump(unit, 0);
    const auto& colours = frame.Document().Settings().View.MaterialColors;
    for (int j = 0; j < l.Rows(); ++j)
        for (int i = 0; i < l.Columns(); ++i) {
            const QRect r = l.CellRect(i, j);
            if (!image.rect().contains(r))
                continue;
            const int slot = dump[std::size_t(j % l.H)][std::size_t(i % l.W)] - '0';
            EXPECT_EQ(image.pixel(r.center()), zmd::ToRgb(colours[std::size_t(slot)].colour))
                << i << "," << j;
        }
    const QRect a = l.CellRect(0, 0);
    EXPECT_EQ(image.pixel(a.right() + 1, a.center().y()),
              zmd::ToRgb(frame.Document().Settings().View.GridColor));
    const QRect last = l.CellRect(l.W - 1, 0);
    EXPECT_EQ(image.pixel(last.right() + 2, last.center().y()),
              zmd::ToRgb(frame.Document().Settings().View.BorderColor));
    EXPECT_EQ(image.pixel(0, 0), zmd::kViewBackground);
}

// Seen through slot 0 the slice below shows with the factor; the last
// slice is painted plain.
TEST_F(SliceView, TransparencyBlendsTheSlicesBelow) {
    const std::string unit = MakeUnit("u.zmu", 4, 4, 3);
    Ok({"draw", unit, "--slice", "1", "--tool", "Solid Rectangle", "--material", "2", "0,0",
        "1,1"});
    zmd::CMainFrame& frame = StartWith(unit);
    frame.RunCommand(zmd::kCmdTransparent);
    const auto& v = frame.Document().Settings().View;
    ASSERT_EQ(v.TransparentMaterial, 0);
    const float f = v.TransparencyFactor / 100.0f;
    const zmd::CSliceView* view = frame.View();
    auto blend = [&](zmd::ColorRef top, zmd::ColorRef below) {
        // Layers 3: slice 2 is the deepest, slice 1 over it, slice 0 on top.
        int out[3];
        for (int ch = 0; ch < 3; ++ch) {
            const float t = float((top >> (8 * ch)) & 0xFF), b = float((below >> (8 * ch)) & 0xFF);
            out[ch] = int(std::floor(t * (1 - f) + b * f + 0.5f));
        }
        return qRgb(out[0], out[1], out[2]);
    };
    const zmd::ColorRef c0 = v.MaterialColors[0].colour, c2 = v.MaterialColors[2].colour;
    // Below cell (0,0): slice 1 holds slot 2 (opaque), so the accumulator is its colour.
    const QImage image = view->Render();
    EXPECT_EQ(image.pixel(view->Layout().CellRect(0, 0).center()), blend(c0, c2));
    // Below cell (3,3): slot 0 over slot 0 over slot 0: the colour stays.
    EXPECT_EQ(image.pixel(view->Layout().CellRect(3, 3).center()), zmd::ToRgb(c0));
    // The last slice: plain colours.
    frame.Document().SetCurrentSlice(2);
    frame.View()->OnUpdate();
    EXPECT_FALSE(view->IsTransparent());
}

TEST_F(SliceView, StatusTextsInSliceAndUnitCoordinates) {
    const std::string unit = MakeUnit("u.zmu", 5, 4, 3);
    zmd::CMainFrame& frame = StartWith(unit);
    frame.RunCommand(zmd::kCmdViewFront);
    frame.Document().SetCurrentSlice(1);
    frame.View()->OnUpdate();
    frame.RunCommand(zmd::kCmdShowNeighbors);
    zmd::CSliceView* view = frame.View();
    const MosaicLayout& l = view->Layout();
    // Front: slice columns are X, rows Z, slice 1 the plane y = 4 - 1 - 1.
    ASSERT_EQ(l.W, 5);
    ASSERT_EQ(l.H, 3);
    const QPoint p = l.CellRect(l.W + 2, 1).center();
    EXPECT_EQ(view->StatusText(p), "x: 2 y: 1");
    QTest::mouseDClick(frame.StatusPane(1), Qt::LeftButton);
    EXPECT_TRUE(view->UnitCoordinates());
    EXPECT_EQ(view->StatusText(p), "X: 2 Y: 2 Z: 1");
    EXPECT_EQ(view->StatusText(QPoint(0, 0)), "");
    // The text goes to pane 1 as the mouse moves.
    QTest::mouseMove(view->viewport(), p);
    EXPECT_EQ(frame.StatusPane(1)->text(), "X: 2 Y: 2 Z: 1");
    QTest::mouseDClick(frame.StatusPane(2), Qt::LeftButton);
    EXPECT_FALSE(view->UnitCoordinates());
}

void Drag(zmd::CSliceView* view, const std::vector<std::pair<int, int>>& cells) {
    const MosaicLayout& l = view->Layout();
    QWidget* vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, l.CellRect(cells[0].first, cells[0].second).center());
    for (const auto& [i, j] : cells) {
        QMouseEvent move(QEvent::MouseMove, QPointF(l.CellRect(i, j).center()),
                         vp->mapToGlobal(QPointF(l.CellRect(i, j).center())), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {},
                        l.CellRect(cells.back().first, cells.back().second).center());
}

// Strokes drawn with the mouse on the mosaic land in the unit as zmd_tool's
// draw puts them, on copies too, and repeat on the selected slices.
TEST_F(SliceView, MouseStrokesLandAsZmdToolDrawsThem) {
    struct Case {
        int toolCommand;
        const char* tool;
        std::vector<std::pair<int, int>> cells;
        bool multislice;
    };
    const std::vector<Case> cases = {
        {32723, "Line", {{1, 1}, {4, 2}, {9, 6}}, false},
        {32727, "Solid Ellipse", {{2, 2}, {8, 7}}, false},
        {32722, "Point", {{0, 0}, {1, 1}, {13, 9}, {14, 9}}, false},
        {32724, "Rectangle", {{11, 1}, {6, 5}}, true},
    };
    for (const Case& c : cases) {
        const std::string unit = MakeUnit("u.zmu", 10, 8, 3);
        const std::string expected = Path("expected.zmu");
        std::filesystem::copy_file(unit, expected,
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> args = {"draw", expected, "--slice", "1", "--tool", c.tool};
        if (c.multislice)
            args.insert(args.end(), {"--slices", "0,2"});
        for (const auto& [i, j] : c.cells)
            args.push_back(std::to_string(i) + "," + std::to_string(j));
        Ok(args);

        zmd::CMainFrame& frame = StartWith(unit);
        frame.RunCommand(zmd::kCmdShowNeighbors);
        frame.RunCommand(c.toolCommand);
        if (!c.multislice)
            frame.RunCommand(zmd::kCmdMultislice);
        frame.Document().SetCurrentSlice(1);
        frame.View()->OnUpdate();
        if (c.multislice)
            frame.RunCommand(zmd::kCmdSelectAll);
        Drag(frame.View(), c.cells);
        EXPECT_TRUE(frame.Document().IsModified());
        EXPECT_TRUE(frame.isWindowModified());
        const std::string saved = Path("saved.zmu");
        ASSERT_TRUE(frame.SaveDocumentTo(saved));
        EXPECT_EQ(zmd_test::ReadCells(saved), zmd_test::ReadCells(expected)) << c.tool;
        // The thumbnail shows the drawn slice.
        const QImage thumb = frame.SliceList()->Thumbnail(1);
        EXPECT_EQ(thumb.size(), frame.SliceList()->ThumbnailSize());
        m_pFrame.reset();
    }
}

// A pure random unit asks before a stroke ends it; Cancel keeps the unit.
TEST_F(SliceView, StrokeOnARandomUnitAsksFirst) {
    const std::string unit = MakeUnit("u.zmu", 6, 6, 2);
    Ok({"--seed", "3", "randomize", unit, "--pixels", "50,20,10", "--entire"});
    zmd::CMainFrame& frame = StartWith(unit);
    const auto before = zmd_test::ReadCells(unit);
    QString text;
    zmd_ui_test::AnswerMessage(QMessageBox::Cancel, &text);
    Drag(frame.View(), {{0, 0}, {5, 5}});
    EXPECT_EQ(text, "Material will cease to be pure random.\nProceed anyway?");
    EXPECT_FALSE(frame.Document().IsModified());
    ASSERT_TRUE(frame.SaveDocumentTo(Path("kept.zmu")));
    EXPECT_EQ(zmd_test::ReadCells(Path("kept.zmu")), before);
    zmd_ui_test::AnswerMessage(QMessageBox::Ok);
    Drag(frame.View(), {{0, 0}, {5, 5}});
    EXPECT_TRUE(frame.Document().IsModified());
    EXPECT_EQ(frame.Document().Settings().Random, 0);
}

} // namespace slice_view_test
