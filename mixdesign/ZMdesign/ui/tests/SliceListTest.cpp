// The "Browser" pane: thumbnail sizes from the slice aspect, small slices
// replicated before scaling, selection runs, a click choosing the current
// slice and "Select All" leaving it alone.
#include "FrameTestSupport.h"
#include "ZMdesign/ZMdesignDoc.h"
#include "ZMdesignUi/SliceCanvas.h"

#include <QTest>

namespace slice_list_test {

TEST(ThumbnailSize, FromTheAspect) {
    struct Case {
        double aspect;
        int w, h;
    };
    for (const Case& c : std::vector<Case>{{2.0, 128, 64},
                                           {0.5, 64, 128},
                                           {1.0, 128, 128},
                                           {4.0, 128, 32},
                                           {1000.0, 128, 1},
                                           {0.001, 1, 128},
                                           {3.0, 128, 43}}) {
        EXPECT_EQ(zmd::ThumbnailSize(c.aspect), QSize(c.w, c.h)) << c.aspect;
    }
}

using zmd_ui_test::FrameTest;
using SliceList = FrameTest;

TEST_F(SliceList, ThumbnailsFollowTheUnitsAspect) {
    struct Case {
        int x, y;
        int keepAspect; // the stored "Keep Aspect"
        QSize size;
    };
    // Cells are 254 x 127 microns (100 x 200 dpi): with printing proportions
    // a 20 x 10 slice is four times as wide as high.
    const std::vector<Case> cases = {{100, 50, 0, {128, 64}},
                                     {50, 100, 0, {64, 128}},
                                     {20, 10, 1, {128, 32}},
                                     {10, 20, 1, {128, 128}}};
    for (const Case& c : cases) {
        const std::string unit = MakeUnit("u.zmu", c.x, c.y, 2);
        zmd::CMainFrame& frame = StartWith(unit);
        frame.Document().Settings().View.KeepAspect = c.keepAspect;
        frame.RunCommand(zmd::kCmdViewTop);
        EXPECT_EQ(frame.SliceList()->ThumbnailSize(), c.size) << c.x << "x" << c.y;
        EXPECT_EQ(frame.SliceList()->List()->count(), 2);
        EXPECT_EQ(frame.SliceList()->Thumbnail(1).size(), c.size);
        m_pFrame.reset();
    }
}

// A 4 x 4 slice with one cell of slot 1: each cell becomes 32 x 32 pixels
// before the (here size-keeping) scaling, so the cell's square keeps its colour.
TEST_F(SliceList, SmallSlicesAreReplicatedCellByCell) {
    const std::string unit = MakeUnit("u.zmu", 4, 4, 1);
    Ok({"draw", unit, "--slice", "0", "--tool", "Point", "2,1"});
    zmd::CMainFrame& frame = StartWith(unit);
    frame.Document().Settings().View.KeepAspect = 0;
    frame.RunCommand(zmd::kCmdViewTop);
    const QImage thumb = frame.SliceList()->Thumbnail(0);
    ASSERT_EQ(thumb.size(), QSize(128, 128));
    const auto& colours = frame.Document().Settings().View.MaterialColors;
    EXPECT_EQ(thumb.pixel(2 * 32 + 16, 1 * 32 + 16), zmd::ToRgb(colours[1].colour));
    EXPECT_EQ(thumb.pixel(16, 16), zmd::ToRgb(colours[0].colour));
    EXPECT_EQ(thumb.pixel(3 * 32 + 16, 3 * 32 + 16), zmd::ToRgb(colours[0].colour));
}

TEST_F(SliceList, SelectionRunsAndTheCurrentSlice) {
    const std::string unit = MakeUnit("u.zmu", 6, 4, 8);
    zmd::CMainFrame& frame = StartWith(unit);
    zmd::CSliceListPane* pane = frame.SliceList();
    QListWidget* list = pane->List();
    struct Case {
        std::vector<int> selected;
        bool run;
        int first, count;
    };
    for (const Case& c : std::vector<Case>{{{3, 4, 5}, true, 3, 3},
                                           {{3, 5}, false, 0, 0},
                                           {{7}, true, 7, 1},
                                           {{}, false, 0, 0},
                                           {{0, 1, 2, 3, 4, 5, 6, 7}, true, 0, 8}}) {
        list->clearSelection();
        for (int s : c.selected)
            list->item(s)->setSelected(true);
        int first = -1, count = -1;
        EXPECT_EQ(pane->GetSelectedRange(first, count), c.run);
        if (c.run) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(count, c.count);
        }
        EXPECT_EQ(pane->GetSelectedSlices(), c.selected);
        // Remove needs a selection short of every slice.
        EXPECT_EQ(frame.IsCommandEnabled(zmd::kCmdRemove),
                  !c.selected.empty() && c.selected.size() < 8u);
    }
    // A plain click makes the clicked slice current.
    list->clearSelection();
    const QRect r = list->visualItemRect(list->item(5));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(frame.Document().CurrentSlice(), 5);
    // "Select All" keeps it.
    EXPECT_EQ(frame.RunCommand(zmd::kCmdSelectAll), zmd::CommandResult::kDone);
    EXPECT_EQ(pane->GetSelectedSlices().size(), 8u);
    EXPECT_EQ(frame.Document().CurrentSlice(), 5);
}

// Slices erased, removed, copied and pasted through the list's selection.
TEST_F(SliceList, EditingCommandsWorkOnTheSelection) {
    const std::string unit = MakeUnit("u.zmu", 5, 3, 4);
    Ok({"draw", unit, "--slice", "1", "--tool", "Solid Rectangle", "0,0", "4,2"});
    Ok({"draw", unit, "--slice", "2", "--tool", "Point", "1,1"});
    zmd::CMainFrame& frame = StartWith(unit);
    QListWidget* list = frame.SliceList()->List();
    EXPECT_FALSE(frame.IsCommandEnabled(zmd::kCmdErase));
    EXPECT_FALSE(frame.IsCommandEnabled(zmd::kCmdPaste));
    list->item(1)->setSelected(true);
    ASSERT_EQ(frame.RunCommand(zmd::kCmdCopy), zmd::CommandResult::kDone);
    EXPECT_TRUE(frame.IsCommandEnabled(zmd::kCmdPaste));
    frame.Document().SetCurrentSlice(3);
    ASSERT_EQ(frame.RunCommand(zmd::kCmdPaste), zmd::CommandResult::kDone);
    list->clearSelection();
    list->item(2)->setSelected(true);
    ASSERT_EQ(frame.RunCommand(zmd::kCmdErase), zmd::CommandResult::kDone);
    ASSERT_TRUE(frame.SaveDocumentTo(Path("out.zmu")));
    // The same through zmd_tool.
    const std::string block = Path("block.bin");
    Ok({"copy", unit, "--slices", "1", block});
    Ok({"paste", unit, block, "--at", "3"});
    Ok({"erase", unit, "--slices", "2"});
    EXPECT_EQ(zmd_test::ReadCells(Path("out.zmu")), zmd_test::ReadCells(unit));
    // A block of another slice size is not offered for pasting.
    const std::string other = MakeUnit("other.zmu", 4, 3, 2);
    ASSERT_TRUE(frame.OpenDocument(other));
    EXPECT_FALSE(frame.IsCommandEnabled(zmd::kCmdPaste));
}

} // namespace slice_list_test
