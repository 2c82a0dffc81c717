/*
 * Checks the 16-colour bitmap built from one-bit material planes, the file written from it, the
 * names used for saving and the colours shared with the screen. Small planes are drawn as text,
 * and the expected bytes are put together by hand from a header, a palette and pixel rows.
 * LayerBitmapBytes is compared with these first; the file test can then rely on it. Input that
 * cannot be used yields an empty result instead of a partial bitmap.
 */
#include "LayerSectionUi/LayerBitmapFile.h"
#include "LayerSectionUi/LayerColors.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace layer_bitmap_file_test {

namespace {

// A plane of 32 x rows pixels from a picture of '#' (set) and '.' (clear).
std::vector<uint8_t> Plane(const std::vector<std::string>& rows) {
    // 32 pixels at one bit each are 4 bytes a row; a picture row may be shorter but not longer
    // than 32 characters.
    std::vector<uint8_t> p(rows.size() * 4, 0);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#')
                p[y * 4 + x / 8] |= uint8_t(0x80 >> (x % 8));
    return p;
}

// The header and palette of a 32 x 2 file, worked out by hand: 32 x 2 / 2 =
// 32 bytes of pixels, 32 + 118 = 150 bytes in all.
std::vector<uint8_t> Header32x2(bool extra, uint8_t gridB, uint8_t gridG, uint8_t gridR) {
    // Numbers are stored with the low byte first. The pixels start at 118: 14 bytes of file
    // header, 40 of info header and 16 palette entries of 4 bytes.
    std::vector<uint8_t> h = {
        'B', 'M', 150, 0, 0,  0, 0, 0, 0, 0, 118, 0, 0, 0, // file header
        40,  0,   0,   0, 32, 0, 0, 0, 2, 0, 0,   0, 1, 0,
        4,   0, // size, width, height, planes, bits
        0,   0,   0,   0, 32, 0, 0, 0, 0, 0, 0,   0, 0, 0,
        0,   0,                        // compression, image size, ppm
        16,  0,   0,   0, 0,  0, 0, 0, // colours used, important
    };
    // Each entry is blue, green, red, zero. Entry 1 is yellow for a plain layer and blue with
    // extra materials; the entries not listed stay black.
    const uint8_t palette[16][4] = {
        {0, 0, 0, 0},
        {uint8_t(extra ? 255 : 0), uint8_t(extra ? 0 : 255), uint8_t(extra ? 0 : 255), 0},
        {gridB, gridG, gridR, 0},
        {135, 199, 249, 0},
        {255, 255, 255, 0},
        {0, 255, 0, 0},
        {0, 0, 255, 0},
    };
    for (const auto& e : palette)
        h.insert(h.end(), std::begin(e), std::end(e));
    return h;
}

TEST(LayerBitmapFileTest, OneMaterialLayerMatchesTheHandWorkedBytes) {
    //                  pixel 0         8         16        24
    const auto p0 = Plane({"##..............................", "........................#......."});
    const auto p1 = Plane({"#.#.............................", "................................"});
    const auto p2 = Plane({"...##...........................", "...............................#"});
    LayerPlanes lp;
    lp.planes[0] = p0.data();
    lp.planes[1] = p1.data();
    lp.planes[2] = p2.data();
    lp.count = 3;
    lp.width = 32;
    lp.height = 2;
    std::vector<uint8_t> expected = Header32x2(false, 24, 73, 135);
    // Row 0: pixel 0 in planes 0 and 1 (white 4), pixel 1 plane 0 (1), pixel 2
    // plane 1 (2), pixels 3 and 4 plane 2 (3), the rest 0.
    const uint8_t row0[16] = {0x41, 0x23, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Row 1: pixel 24 plane 0 (1), pixel 31 plane 2 (3).
    const uint8_t row1[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0x03};
    // The first plane row comes first in the pixel data. With a positive height a bitmap is stored
    // from the bottom up, so viewers show this row lowest.
    expected.insert(expected.end(), std::begin(row0), std::end(row0));
    expected.insert(expected.end(), std::begin(row1), std::end(row1));
    EXPECT_EQ(LayerBitmapBytes(lp, 0), expected);
}

TEST(LayerBitmapFileTest, ExtraMaterialsTakeTheirValuesAndTheGridItsMaterialsColour) {
    const auto p0 = Plane({"#.#.............................", "................................"});
    const auto p1 = Plane({"................................", "................................"});
    const auto p2 = Plane({"#...............................", "................................"});
    const auto p3 = Plane({".#..#...........................", "................................"});
    const auto p4 = Plane({"....##..........................", "................................"});
    LayerPlanes lp;
    // Planes 0 to 2 take the values 1 to 3 and planes 3 and 4 take 5 and 6, because 4 is kept for
    // the overlap of neighbouring planes.
    const uint8_t* all[5] = {p0.data(), p1.data(), p2.data(), p3.data(), p4.data()};
    std::copy(std::begin(all), std::end(all), lp.planes);
    lp.count = 5;
    lp.width = 32;
    lp.height = 2;
    // Only palette entry 2 depends on the grid material: 0 and 3 both give blue, 4 green and 5
    // red.
    struct Row {
        int gridMaterial;
        uint8_t b, g, r;
    } rows[] = {{0, 255, 0, 0}, {3, 255, 0, 0}, {4, 0, 255, 0}, {5, 0, 0, 255}};
    for (const Row& r : rows) {
        std::vector<uint8_t> expected = Header32x2(true, r.b, r.g, r.r);
        // Pixel 0: planes 0 and 2, not consecutive: the later plane wins (3).
        // Pixel 1: plane 3 (5). Pixel 2: plane 0 (1). Pixel 4: planes 3 and 4
        // (4). Pixel 5: plane 4 (6).
        const uint8_t row0[16] = {0x35, 0x10, 0x46, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        expected.insert(expected.end(), std::begin(row0), std::end(row0));
        // The second row is empty in every plane: 32 pixels at half a byte are 16 zero bytes.
        expected.insert(expected.end(), 16, 0);
        EXPECT_EQ(LayerBitmapBytes(lp, r.gridMaterial), expected) << r.gridMaterial;
    }
}

TEST(LayerBitmapFileTest, UnusablePlanesGiveNoFile) {
    // Two rows of 4 bytes, just enough for 32 x 2. Each case below spoils one property of that
    // layer, and the oversized one has to be refused before any pixel is read, as the buffer holds
    // only 8 bytes.
    const auto p = Plane({"#", "#"});
    struct Row {
        const char* name;
        int count, width, height;
        bool missingPlane;
    } rows[] = {{"TwoPlanes", 2, 32, 2, false},   {"SixPlanes", 6, 32, 2, false},
                {"WidthNot32", 3, 30, 2, false},  {"NegativeHeight", 3, 32, -1, false},
                {"MissingPlane", 3, 32, 2, true}, {"TooLarge", 3, 1 << 30, 1 << 20, false}};
    for (const Row& r : rows) {
        LayerPlanes lp;
        lp.planes[0] = lp.planes[1] = lp.planes[2] = lp.planes[3] = lp.planes[4] = p.data();
        if (r.missingPlane)
            lp.planes[1] = nullptr;
        lp.count = r.count;
        lp.width = r.width;
        lp.height = r.height;
        EXPECT_TRUE(LayerBitmapBytes(lp, 0).empty()) << r.name;
    }
}

TEST(LayerBitmapFileTest, WrittenFileHoldsTheBytesAndReplacesAnOldOne) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/tray12.bmp";
    // The old file is longer than the 150 bytes of the new one, so a write that did not truncate
    // would leave a tail and fail the comparison.
    std::ofstream(path) << std::string(1000, 'x');
    const auto p = Plane({"#...............................", "................................"});
    LayerPlanes lp;
    lp.planes[0] = lp.planes[1] = lp.planes[2] = p.data();
    // count is left at its default here, which has to cover the three planes set above.
    lp.width = 32;
    lp.height = 2;
    ASSERT_TRUE(WriteLayerBitmap(path, lp, 0));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, LayerBitmapBytes(lp, 0));
    EXPECT_EQ(bytes[118], 0x40); // all three planes on pixel 0: an overlap
    // A missing folder is reported as a failure, not created.
    EXPECT_FALSE(WriteLayerBitmap(dir.path().toStdString() + "/no/such/folder.bmp", lp, 0));
}

TEST(LayerBitmapFileTest, ViewerFileIsOneUnguessableFilePerProcess) {
    QTemporaryDir dir;
    // Has to be set before the first call: the path stays the same for the rest of the process, so
    // an earlier call would have settled it in another folder.
    qputenv("TMPDIR", dir.path().toUtf8());
    const std::string first = ViewerTempBitmapPath();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.rfind(dir.path().toStdString() + "/varnoTemp", 0), 0u);
    // The name must carry something between the prefix and the extension, so the plain fixed name
    // is not accepted.
    EXPECT_NE(first, dir.path().toStdString() + "/varnoTemp.bmp");
    EXPECT_EQ(first.substr(first.size() - 4), ".bmp");
    EXPECT_EQ(ViewerTempBitmapPath(), first);
}

TEST(LayerBitmapFileTest, SaveNamesFollowTheChosenPath) {
    // The extension test is case-sensitive and looks at the final letters without needing the dot,
    // so .BMP gets a second extension and traybmp none. The base is cut at the first dot after the
    // last slash or backslash: tray.final.bmp becomes tray, while the dot in the folder a.b stays.
    struct Row {
        const char* chosen;
        const char* withExtension;
        const char* base;
    } rows[] = {
        {"/out/tray.final.bmp", "/out/tray.final.bmp", "/out/tray"},
        {"/out/tray.BMP", "/out/tray.BMP.bmp", "/out/tray"},
        {"/out/traybmp", "/out/traybmp", "/out/traybmp"},
        {"/out/tray", "/out/tray.bmp", "/out/tray"},
        {"/home/a.b/tray.bmp", "/home/a.b/tray.bmp", "/home/a.b/tray"},
        {"D:\\out\\tray.final.bmp", "D:\\out\\tray.final.bmp", "D:\\out\\tray"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(WithBmpExtension(r.chosen), r.withExtension) << r.chosen;
        EXPECT_EQ(SaveBasePath(r.chosen), r.base) << r.chosen;
    }
    // The slice number is appended as it is, without padding or separator.
    EXPECT_EQ(SliceBitmapPath("/out/tray", 12), "/out/tray12.bmp");
}

TEST(LayerColorsTest, GridMaterialOnCarpetLayersAndColours) {
    // With a first argument of 2, layers 0 and 1 take the second argument and layer 2 the third.
    // With 1, even layer 0 takes the third.
    EXPECT_EQ(GridMaterial(2, 5, 4, 0), 5);
    EXPECT_EQ(GridMaterial(2, 5, 4, 1), 5);
    EXPECT_EQ(GridMaterial(2, 5, 4, 2), 4);
    EXPECT_EQ(GridMaterial(1, 5, 4, 0), 4);
    // Colours are stored as 0xBBGGRR: 0x184987 is red 135, green 73, blue 24, the same grid colour
    // as in the bitmap palette.
    EXPECT_EQ(ScreenPlaneColors(0, true, 4), (std::vector<uint32_t>{0xFF0000, 0x184987, 0x87C7F9}));
    // One extra material adds a fourth colour, and the grid in second place now takes the green of
    // material 4. With the flag off, as below, the grid keeps its own colour.
    EXPECT_EQ(ScreenPlaneColors(1, true, 4),
              (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x87C7F9, 0x00FF00}));
    EXPECT_EQ(ScreenPlaneColors(2, false, 4),
              (std::vector<uint32_t>{0xFF0000, 0x184987, 0x87C7F9, 0x00FF00, 0x0000FF}));
}

} // namespace

} // namespace layer_bitmap_file_test
