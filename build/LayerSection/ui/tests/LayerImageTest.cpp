/*
 * Checks RenderPlanes on tiny layers drawn as text: Plane packs rows of characters into one-bit
 * planes, a PlaneImageSource points at them, and single pixels of the rendered picture are
 * compared with colours unpacked by Rgb. The tests cover colour mixing, the further materials, row
 * order and scaling. The source holds bare pointers, so the vectors must outlive the rendering.
 */
#include "LayerSectionUi/LayerImage.h"
#include "LayerSectionUi/LayerColors.h"

#include <gtest/gtest.h>

namespace layer_image_test {

namespace {

// Each row takes four bytes, leftmost pixel in the highest bit, so a row may hold at most 32
// characters. A '#' at x = 5 sets 0x04 in byte 0.
std::vector<uint8_t> Plane(const std::vector<std::string>& rows) {
    std::vector<uint8_t> p(rows.size() * 4, 0);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#')
                p[y * 4 + x / 8] |= uint8_t(0x80 >> (x % 8));
    return p;
}

// Red sits in the lowest byte, so 0xFF0000 is pure blue.
QColor Rgb(uint32_t colorRef) {
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

TEST(LayerImageTest, EachPlaneInItsColourOverlapsOredOnBlack) {
    const auto p0 = Plane({"##..", "...."});
    const auto p1 = Plane({".#..", "#..."});
    const auto p2 = Plane({"..#.", "...."});
    const PlaneImageSource src{{p0.data(), p1.data(), p2.data()}, 4, 2, 4};
    const QImage image = RenderPlanes(src, ScreenPlaneColors(0, false, 0), 1, 1, true);
    ASSERT_EQ(image.size(), QSize(4, 2));
    EXPECT_EQ(QColor(image.pixel(0, 0)), Rgb(0xFF0000)); // blue
    // Planes 0 and 1 both cover this pixel: the OR gives 0xFF4987, which is red 0x87, green 0x49,
    // blue 0xFF.
    EXPECT_EQ(QColor(image.pixel(1, 0)), Rgb(0xFF0000 | 0x184987));
    EXPECT_EQ(QColor(image.pixel(2, 0)), Rgb(0x87C7F9));
    EXPECT_EQ(QColor(image.pixel(3, 0)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(0, 1)), Rgb(0x184987));
}

TEST(LayerImageTest, ExtraMaterialsAreGreenAndRed) {
    const auto none = Plane({"...."});
    const auto p3 = Plane({"#..."});
    const auto p4 = Plane({".#.."});
    // The three empty planes only fill the first places, so that p3 and p4 take the colours at
    // indexes 3 and 4.
    const PlaneImageSource src{
        {none.data(), none.data(), none.data(), p3.data(), p4.data()}, 4, 1, 4};
    const QImage image = RenderPlanes(src, ScreenPlaneColors(2, false, 0), 1, 1, true);
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(image.pixel(1, 0)), QColor(255, 0, 0));
}

TEST(LayerImageTest, RowOrderFollowsTheView) {
    const auto p0 = Plane({"#...", "...."});
    const PlaneImageSource src{{p0.data()}, 4, 2, 4};
    const QImage tray = RenderPlanes(src, {0xFF0000}, 1, 1, true);
    const QImage model = RenderPlanes(src, {0xFF0000}, 1, 1, false);
    EXPECT_EQ(QColor(tray.pixel(0, 0)), Rgb(0xFF0000));
    EXPECT_EQ(QColor(model.pixel(0, 1)), Rgb(0xFF0000));
    EXPECT_EQ(QColor(model.pixel(0, 0)), QColor(Qt::black));
}

TEST(LayerImageTest, ShrinkingKeepsThinLinesAndNeverEnlarges) {
    // A one-pixel line in column 5 of 8 and row 3 of 4.
    const auto p0 = Plane({".....#..", ".....#..", ".....#..", "########"});
    const PlaneImageSource src{{p0.data()}, 8, 4, 4};
    // Two columns merge into one: column 5 lands in 5 / 2 = 2 and row 3 in 3 / 2 = 1. Taking just
    // every even column or row would lose both lines.
    const QImage half = RenderPlanes(src, {0xFF0000}, 2, 1, true);
    ASSERT_EQ(half.size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(QColor(half.pixel(2, y)), Rgb(0xFF0000)) << y;
    EXPECT_EQ(QColor(half.pixel(0, 0)), QColor(Qt::black));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(QColor(half.pixel(x, 1)), Rgb(0xFF0000)) << x;
    // A zoom below 1 leaves the size at 8 x 4.
    EXPECT_EQ(RenderPlanes(src, {0xFF0000}, 0.5, 1, true).size(), QSize(8, 4));
    // Rows twice as tall as wide: the picture doubles in height.
    EXPECT_EQ(RenderPlanes(src, {0xFF0000}, 1, 2, true).size(), QSize(8, 8));
}

} // namespace

} // namespace layer_image_test
