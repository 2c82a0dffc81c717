// The containers' window as it draws: a container the printer reported no
// capacity for is drawn (and kept) as one of 1000, the ones beyond the
// window's width are left as they are.
#include "VxJobViews/ResinStatus.h"
#include "VxJobViewsUi/JQFrame.h"

#include <gtest/gtest.h>

#include <QImage>

namespace resin_status_wnd_test {

TEST(ResinStatusWndTest, ADrawnContainerWithoutCapacityTakesAThousand) {
    CResinStatusCtrl ctrl;
    // Capacities in kilograms as the pane gives them; levels in grams back.
    const struct {
        const char* name;
        float capacity;
        float amount;
    } rows[] = {{"Empty record", 0, 0}, {"Full", 2, 1.5f}, {"Far", 0, 0}};
    for (const auto& row : rows) {
        ctrl.AddMaterial(row.name, 0.5f, 1);
        ctrl.SetLevel(int(&row - rows), row.capacity, row.amount);
    }
    CResinStatusWnd wnd(ctrl, false);
    // Too narrow for any container: none is drawn, none changes.
    wnd.resize(10, wnd.sizeHint().height());
    wnd.grab();
    float before = -1, unused = 0;
    ASSERT_TRUE(ctrl.GetLevel(0, before, unused));
    EXPECT_EQ(before, 0);
    // Wide enough for the first two containers only: the third is not
    // drawn.
    const int firstWidth = ctrl.CellWidth(0);
    wnd.resize(2 * firstWidth + firstWidth / 2, wnd.sizeHint().height());
    wnd.grab();
    ASSERT_EQ(ctrl.VisibleCells(), 2);
    const float want[] = {1000 * 1000.0f, 2000, 0}; // grams
    for (int i = 0; i < 3; ++i) {
        float capacity = -1, amount = -1;
        ASSERT_TRUE(ctrl.GetLevel(i, capacity, amount));
        EXPECT_EQ(capacity, want[i]) << rows[i].name;
        EXPECT_EQ(amount, rows[i].amount * 1000) << rows[i].name;
    }
    // Drawn again, the kept capacity is no longer 0 and stays.
    wnd.grab();
    float capacity = 0, amount = 0;
    ctrl.GetLevel(0, capacity, amount);
    EXPECT_EQ(capacity, 1000 * 1000.0f);
}

} // namespace resin_status_wnd_test
