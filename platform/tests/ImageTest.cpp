// Bitmap files read into RGB pixels (every uncompressed form, both row
// orders, refusals of damaged files) and JPEG files read back by djpeg.
#include "platform/Image.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace image_test {

namespace {

namespace fs = std::filesystem;
using platform::image::RgbImage;

// Writes the low n bytes of v, lowest first, as bitmap fields are stored: 0x7C00 with n = 2
// becomes 00 7C. The vector must already reach at + n, because nothing grows here.
void Put(std::vector<uint8_t>& b, std::size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}

// A bitmap file laid out by hand from the format: file header, 40-byte info
// header, optional colour masks and table, then rows padded to 4 bytes.
// `pixel(x, y)` gives the raw pixel value of row y counted from the top.
template <class Pixel>
std::vector<uint8_t> Bitmap(int w, int h, int bits, bool topDown, Pixel pixel,
                            std::vector<uint32_t> table = {}, bool masks = false) {
    const uint32_t maskBytes = masks ? 12 : 0;
    const uint32_t offset = 14 + 40 + maskBytes + uint32_t(table.size()) * 4;
    // Rounds a row up to whole groups of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 * 4 = 16 bytes, the last one padding.
    const uint32_t stride = (uint32_t(w) * uint32_t(bits) + 31) / 32 * 4;
    // The zero fill covers padding and the header fields not set below, and lets pixels under 8
    // bits be merged in with OR.
    std::vector<uint8_t> b(offset + stride * uint32_t(h), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put(b, 2, uint32_t(b.size()), 4);
    Put(b, 10, offset, 4);
    Put(b, 14, 40, 4);
    Put(b, 18, uint32_t(w), 4);
    // A negative height marks a file whose first row is the top one.
    Put(b, 22, uint32_t(topDown ? -h : h), 4);
    Put(b, 26, 1, 2);
    Put(b, 28, uint32_t(bits), 2);
    // Compression 3 announces colour masks after the info header; 0 is plain pixels.
    Put(b, 30, masks ? 3 : 0, 4);
    Put(b, 46, uint32_t(table.size()), 4);
    if (masks) {
        // Red, green, blue in that order. The 16-bit masks describe the same 5-5-5 layout that a
        // file without masks has, so one pixel function serves both forms.
        Put(b, 54, bits == 16 ? 0x7C00 : 0xFF0000, 4);
        Put(b, 58, bits == 16 ? 0x03E0 : 0xFF00, 4);
        Put(b, 62, bits == 16 ? 0x001F : 0xFF, 4);
    }
    for (std::size_t i = 0; i < table.size(); ++i)
        Put(b, 54 + maskBytes + 4 * i, table[i], 4); // 0x00RRGGBB as B, G, R, 0
    for (int y = 0; y < h; ++y) {
        // Bottom-up files store the last row first: with h = 3, row 0 lands in file row 2.
        const int fileRow = topDown ? y : h - 1 - y;
        const std::size_t row = offset + stride * uint32_t(fileRow);
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y);
            if (bits < 8) {
                const std::size_t bit = std::size_t(x) * std::size_t(bits);
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 is shifted by 4 and
                // x = 1 by 0. The value must fit in its bits, or it would spill into the
                // neighbour.
                b[row + bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
            } else {
                Put(b, row + std::size_t(x) * std::size_t(bits / 8), v, bits / 8);
            }
        }
    }
    return b;
}

// Rows are packed without padding, so (4, 1) in a picture 5 wide starts at byte (5 + 4) * 3 = 27.
// The point must lie inside the image.
std::array<int, 3> At(const RgbImage& image, int x, int y) {
    const uint8_t* p = &image.rgb[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3];
    return {p[0], p[1], p[2]};
}

TEST(Image, EveryUncompressedBitmapFormReadsTopRowFirst) {
    // A 5 x 3 picture: red left column, a blue dot at (3, 2) (bottom row),
    // white elsewhere, in each form.
    auto colour = [](int x, int y) -> uint32_t {
        return x == 0 ? 0xFF0000 : (x == 3 && y == 2) ? 0x0000FF : 0xFFFFFF;
    };
    // The order matters: index below returns positions in this table, 0 for white, 1 for red and 2
    // for blue.
    const std::vector<uint32_t> table = {0xFFFFFF, 0xFF0000, 0x0000FF};
    auto index = [&](int x, int y) -> uint32_t {
        const uint32_t c = colour(x, y);
        return c == 0xFF0000 ? 1 : c == 0x0000FF ? 2 : 0;
    };
    auto bgr555 = [&](int x, int y) -> uint32_t {
        const uint32_t c = colour(x, y);
        // Keeps the top 5 bits of each channel, so 255 becomes 31. The checks expect 255 back, so
        // the reader must stretch 31 to the full range and not merely shift it to 248.
        return ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31);
    };
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"24 bottom-up", Bitmap(5, 3, 24, false, colour)},
        {"24 top-down", Bitmap(5, 3, 24, true, colour)},
        {"32", Bitmap(5, 3, 32, false, colour)},
        {"32 masks", Bitmap(5, 3, 32, true, colour, {}, true)},
        {"16", Bitmap(5, 3, 16, false, bgr555)},
        {"16 masks", Bitmap(5, 3, 16, false, bgr555, {}, true)},
        {"8 table", Bitmap(5, 3, 8, false, index, table)},
        {"4 table", Bitmap(5, 3, 4, true, index, table)},
        {"1 table", Bitmap(5, 3, 1, false, [&](int x, int) { return x == 0 ? 1u : 0u; },
                           {0xFFFFFF, 0xFF0000})},
    };
    for (const auto& r : rows) {
        RgbImage image;
        std::string error;
        ASSERT_TRUE(platform::image::ReadBmp(r.bytes, image, error)) << r.what << ": " << error;
        EXPECT_EQ(image.width, 5) << r.what;
        EXPECT_EQ(image.height, 3) << r.what;
        EXPECT_EQ(At(image, 0, 0), (std::array<int, 3>{255, 0, 0})) << r.what;
        EXPECT_EQ(At(image, 0, 2), (std::array<int, 3>{255, 0, 0})) << r.what;
        EXPECT_EQ(At(image, 4, 1), (std::array<int, 3>{255, 255, 255})) << r.what;
        // One bit selects between two colours, here white and red, so this form has no blue dot.
        if (std::string(r.what) != "1 table") {
            EXPECT_EQ(At(image, 3, 2), (std::array<int, 3>{0, 0, 255})) << r.what;
        }
    }
}

TEST(Image, DamagedBitmapsAreRefusedWithAReason) {
    auto white = [](int, int) { return 0xFFFFFFu; };
    const std::vector<uint8_t> good = Bitmap(4, 4, 24, false, white);
    // Copies the good file and overwrites one field, so that a refusal can be traced to that field
    // alone.
    auto with = [&](std::size_t at, uint32_t v, int n) {
        auto b = good;
        Put(b, at, v, n);
        return b;
    };
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The 4 pixels of a row fill 12 bytes without padding, so cutting the last byte loses pixel
    // data. Height 0x80000000 has no positive counterpart in 32 bits. The last row declares 0
    // colours, which for 8 bits means a full table of 256 entries, 1024 bytes in a file of 62.
    const Row rows[] = {
        {"empty", {}},
        {"not BM", with(0, 'X', 1)},
        {"cut pixels", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"cut header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"width 0", with(18, 0, 4)},
        {"huge", with(18, 0x7FFFFFFF, 4)},
        {"height at its most negative", with(22, 0x80000000u, 4)},
        {"run-length", with(30, 1, 4)},
        {"2 bits", with(28, 2, 2)},
        {"two planes", with(26, 2, 2)},
        {"offset past the end", with(10, 0xFFFFFFF0u, 4)},
        {"header longer than the file", with(14, 0x10000, 4)},
        {"colour table past the end", Bitmap(2, 2, 8, false, white, {})},
    };
    for (const auto& r : rows) {
        RgbImage image;
        std::string error;
        EXPECT_FALSE(platform::image::ReadBmp(r.bytes, image, error)) << r.what;
        EXPECT_FALSE(error.empty()) << r.what;
    }
    // A huge 1-bit picture in few bytes is refused before anything unfolds.
    auto tall = Bitmap(8, 1, 1, false, [](int, int) { return 0u; }, {0, 0xFFFFFF});
    // 65536 x 65536 pixels would need 512 MB of 1-bit rows and 12 GB as RGB, while the file holds
    // 4 bytes of them. The product is 2^32, which wraps to 0 in 32-bit arithmetic.
    Put(tall, 18, 1 << 16, 4);
    Put(tall, 22, 1 << 16, 4);
    RgbImage image;
    std::string error;
    EXPECT_FALSE(platform::image::ReadBmp(tall, image, error));
}

#ifdef DJPEG_PROGRAM
// djpeg's binary PPM: "P6", width, height, 255, then RGB bytes.
bool ReadPpm(const std::string& path, RgbImage& image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> image.width >> image.height >> max;
    // Exactly one whitespace byte ends the header. Skipping more could swallow a first pixel byte
    // that happens to look like a space.
    in.get();
    if (magic != "P6" || max != 255)
        return false;
    image.rgb.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
    // A file with fewer pixel bytes than its header promises makes the read fail, and so the
    // function.
    return bool(
        in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size())));
}

TEST(Image, AJpegWrittenReadsBackWithItsSizeAndColours) {
    char dir[] = "/tmp/imagetestXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Blocks of 16 pixels (whole JPEG blocks) keep the colours close.
    RgbImage picture;
    picture.width = 48;
    picture.height = 32;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // Three coloured blocks fill the upper half, for x from 0, 16 and 32; the lower half
            // is an even grey of 60.
            const int block = x / 16;
            const uint8_t rgb[3][3] = {{200, 30, 30}, {30, 180, 40}, {240, 240, 240}};
            for (int c = 0; c < 3; ++c)
                picture.rgb.push_back(y < 16 ? rgb[block][c] : uint8_t(60));
        }
    const std::string jpg = std::string(dir) + "/tray.jpg";
    std::string error;
    ASSERT_TRUE(platform::image::WriteJpegFile(jpg, picture, 75, error)) << error;
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    const std::string ppm = std::string(dir) + "/back.ppm";
    const std::string command = std::string(DJPEG_PROGRAM) + " -pnm -outfile " + ppm + " " + jpg;
    // A separate decoder reads the file back, so the writer is not judged by code of its own.
    ASSERT_EQ(std::system(command.c_str()), 0);
    RgbImage back;
    ASSERT_TRUE(ReadPpm(ppm, back));
    EXPECT_EQ(back.width, 48);
    EXPECT_EQ(back.height, 32);
    const std::array<int, 3> want[] = {{200, 30, 30}, {30, 180, 40}, {240, 240, 240}};
    for (int block = 0; block < 3; ++block) {
        // Samples the middle of each block, x = 8, 24 and 40, away from the edges where colours
        // blend. JPEG is lossy, hence the tolerance of 12.
        const auto got = At(back, block * 16 + 8, 8);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], want[block][c], 12) << block << " " << c;
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(At(back, 20, 24)[c], 60, 12);

    // Refused: no pixels, and a folder that is not there.
    EXPECT_FALSE(platform::image::WriteJpegFile(jpg, RgbImage(), 75, error));
    // The writer does not create missing folders; it reports failure.
    EXPECT_FALSE(
        platform::image::WriteJpegFile(std::string(dir) + "/none/x.jpg", picture, 75, error));
    fs::remove_all(dir);
}
#endif

} // namespace

} // namespace image_test
