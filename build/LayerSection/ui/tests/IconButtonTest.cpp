/*
 * Checks where the button puts its 32 x 32 icon and that nothing but face and icon is painted. The
 * buttons are never shown: they are rendered into an image and single pixels or whole images are
 * compared.
 */
#include "LayerSectionUi/IconButton.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace icon_button_test {

namespace {

QIcon SolidIcon(QColor c) {
    QPixmap p(32, 32);
    p.fill(c);
    return QIcon(p);
}

// A new QImage holds undefined pixels, so it is filled first; otherwise two equal buttons could
// compare as different.
QImage Render(QWidget& w) {
    QImage out(w.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    w.render(&painter);
    return out;
}

TEST(IconButtonTest, IconCornerIsCentredByIntegerHalves) {
    struct Row {
        // Half of the space left around 32 pixels, rounded down: 46 x 40 gives 14 / 2 = 7 and 8 /
        // 2 = 4, and 33 x 35 gives 1 / 2 = 0 and 3 / 2 = 1.
        QSize size;
        QPoint corner;
    } rows[] = {{{46, 40}, {7, 4}}, {{32, 32}, {0, 0}}, {{33, 35}, {0, 1}}, {{100, 50}, {34, 9}}};
    for (const Row& r : rows)
        EXPECT_EQ(CIconButton::IconOrigin(r.size), r.corner)
            << r.size.width() << "x" << r.size.height();
}

TEST(IconButtonTest, IconIsDrawnAtItsCornerPressedOrNot) {
    CIconButton button;
    button.resize(46, 40);
    button.setIcon(SolidIcon(Qt::red));
    for (bool down : {false, true}) {
        button.setDown(down);
        const QImage shown = Render(button);
        // The icon covers 7 to 38 across and 4 to 35 down. Both corners and the pixels just
        // outside them are probed, so a shift by one pixel when pressed would fail.
        EXPECT_EQ(QColor(shown.pixel(7, 4)), QColor(Qt::red)) << down;
        EXPECT_EQ(QColor(shown.pixel(38, 35)), QColor(Qt::red)) << down;
        EXPECT_NE(QColor(shown.pixel(6, 4)), QColor(Qt::red)) << down;
        EXPECT_NE(QColor(shown.pixel(39, 36)), QColor(Qt::red)) << down;
    }
}

TEST(IconButtonTest, ButtonWithoutIconDrawsOnlyItsFace) {
    CIconButton plain;
    plain.resize(46, 40);
    CIconButton withText;
    withText.resize(46, 40);
    withText.setText("!!!"); // the face alone: a text is not drawn either
    EXPECT_EQ(Render(plain), Render(withText));
    CIconButton red;
    red.resize(46, 40);
    red.setIcon(SolidIcon(Qt::red));
    EXPECT_NE(Render(plain), Render(red));
}

} // namespace

} // namespace icon_button_test
