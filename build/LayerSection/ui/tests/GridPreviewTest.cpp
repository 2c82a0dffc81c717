/*
 * Checks how the preview turns bit planes into colours, and how the helper runs the dialog
 * modally. A callback fills the planes, and the dialog composes its picture from them in
 * Calculate. The modal test works from inside the dialog's own event loop.
 */
#include "LayerSectionUi/GridPreview.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace grid_preview_test {

namespace {

// A pattern of set bits in C every 8th pixel, A cleared where C is set.
void Stripes(int bytes, uint8_t* a, uint8_t*, uint8_t* c) {
    // The highest bit is the leftmost pixel of a byte, so C holds pixels 0, 8, 16 and so on, and A
    // the seven between.
    for (int i = 0; i < bytes; ++i) {
        c[i] = 0x80;
        a[i] = 0x7F;
    }
}

TEST(GridPreviewTest, PlaneAIsBlueAndPlaneCInTheGridColour) {
    CGridPreview dialog;
    dialog.resize(64, 16);
    dialog.Calculate(&Stripes);
    const QImage& shown = dialog.Picture();
    ASSERT_EQ(shown.size(), QSize(64, 16));
    EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(135, 73, 24));
    EXPECT_EQ(QColor(shown.pixel(1, 0)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shown.pixel(8, 5)), QColor(135, 73, 24));
    // Without a calculation every pixel of A is set.
    dialog.Calculate({});
    EXPECT_EQ(QColor(dialog.Picture().pixel(0, 0)), QColor(0, 0, 255));
}

TEST(GridPreviewTest, ParentIsDisabledWhileItIsOpen) {
    QWidget parent;
    parent.setGeometry(100, 100, 300, 200);
    parent.show();
    bool parentEnabledMeanwhile = true;
    QSize size;
    // Queued before the call because ShowGridPreview returns only once the dialog is closed;
    // without this close the test would wait forever.
    QTimer::singleShot(0, [&] {
        parentEnabledMeanwhile = parent.isEnabled();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<CGridPreview*>(w); d && d->isVisible()) {
                size = d->size();
                d->close();
            }
    });
    int calls = 0;
    ShowGridPreview(&parent, [&calls](int bytes, uint8_t*, uint8_t*, uint8_t*) {
        ++calls;
        // One bit per pixel: 256 / 8 = 32 bytes a row, times 256 rows, gives 8192.
        EXPECT_EQ(bytes, 256 / 8 * 256);
    });
    EXPECT_FALSE(parentEnabledMeanwhile);
    EXPECT_EQ(size, QSize(256, 256));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(parent.isEnabled());
}

} // namespace

} // namespace grid_preview_test
