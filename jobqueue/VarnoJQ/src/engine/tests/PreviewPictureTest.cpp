// The picture a previewed layer is sent to the server's windows as.
#include "LayerSectionEngine.h"

#include "LayerSection/SlicePacket.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace preview_picture_test {

namespace {

// A layer of `width` x `rows` with the given pixels set in the given planes.
struct Layer {
    Layer(int width, int rows) {
        layer.widthPx = width;
        layer.rows = rows;
        // All five planes get zeroed storage here, but the layer is not pointed at any of it until
        // a pixel is set.
        for (auto& p : bytes)
            p.assign(layer.RowBytes() * std::size_t(rows), 0);
    }
    void Set(int plane, int x, int y) {
        // Only a plane that receives a pixel is attached, so the planes a case does not mention
        // stay as SliceLayer starts them. The pointer leads into this object's own buffers, so a
        // copied Layer would still point at the original's.
        layer.planes[std::size_t(plane)] = bytes[std::size_t(plane)].data();
        // Rows lie RowBytes() apart and the leftmost pixel is the high bit: x = 11 goes to byte 1
        // of its row with mask 0x80 >> 3 = 0x10.
        bytes[std::size_t(plane)][std::size_t(y) * layer.RowBytes() + std::size_t(x / 8)] |=
            uint8_t(0x80 >> (x % 8));
    }
    SliceLayer layer;
    std::vector<uint8_t> bytes[5];
};

// The picture as text, one line a row: '.' empty, else the value.
std::string Text(const PreviewPicture& p) {
    std::string text;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t v = p.pixels[std::size_t(y * p.width + x)];
            text += v ? char('0' + v) : '.';
        }
        text += '\n';
    }
    return text;
}

TEST(PreviewPicture, PlanesAreDrawnInOrderAndShrunkToTheLimit) {
    struct Case {
        const char* name;
        int width, rows, maxSide;
        std::vector<std::pair<int, std::pair<int, int>>> set; // plane, (x, y)
        std::string picture;
    };
    // Plane 0 is drawn as 1, and planes 2, 3 and 4 as their own numbers. In the shrunk case 12 x 6
    // with a limit of 4 gives blocks of 3 x 3, so (2, 2) falls in cell (0, 0) and (11, 5) in cell
    // (3, 1).
    const Case cases[] = {
        {"one pixel a pixel, past a row's padding",
         33,
         2,
         512,
         {{0, {0, 0}}, {2, {32, 1}}},
         "1................................\n"
         "................................2\n"},
        {"model over support, further materials over the model",
         4,
         1,
         512,
         {{2, {0, 0}}, {2, {1, 0}}, {0, {1, 0}}, {0, {2, 0}}, {3, {2, 0}}, {4, {3, 0}}},
         "2134\n"},
        {"shrunk: a pixel is set when any pixel it covers is",
         12,
         6,
         4,
         {{0, {2, 2}}, {2, {11, 5}}, {2, {9, 0}}},
         "1..2\n"
         "...2\n"},
        {"the longer side sets the scale", 3, 9, 3, {{0, {0, 8}}}, ".\n.\n1\n"},
    };
    for (const Case& c : cases) {
        Layer layer(c.width, c.rows);
        for (const auto& [plane, at] : c.set)
            layer.Set(plane, at.first, at.second);
        const PreviewPicture p = MakePreviewPicture(layer.layer, 4, 20, c.maxSide);
        EXPECT_EQ(p.layer, 4) << c.name;
        EXPECT_EQ(p.layers, 20) << c.name;
        EXPECT_LE(p.width, c.maxSide) << c.name;
        EXPECT_LE(p.height, c.maxSide) << c.name;
        // Stops the test on a mismatch, because Text() indexes the pixels by width and height.
        ASSERT_EQ(p.pixels.size(), std::size_t(p.width * p.height)) << c.name;
        EXPECT_EQ(Text(p), c.picture) << c.name;
    }
}

// A layer left at its defaults must come back as a 0 x 0 picture with no pixels.
TEST(PreviewPicture, AnEmptyLayerGivesNoPicture) {
    SliceLayer none;
    const PreviewPicture p = MakePreviewPicture(none, 0, 1);
    EXPECT_EQ(p.width, 0);
    EXPECT_EQ(p.height, 0);
    EXPECT_TRUE(p.pixels.empty());
}

} // namespace

} // namespace preview_picture_test
