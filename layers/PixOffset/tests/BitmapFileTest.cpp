/*
 * Exercises the bitmap writer and reader through real files in a temporary directory. Files
 * written by StoreBitmap() are checked byte by byte at fixed header offsets, read back with
 * ReadBitmap(), or patched in one place and offered to the reader again, which must then refuse
 * them.
 */
#include "PixOffset/BitmapFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace bitmap_file_test {

namespace {

// Gives each test a directory of its own, deleted with its contents afterwards, so no test sees
// the files of another.
class BitmapFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp() replaces the X characters in place.
        char dir[] = "/tmp/bmptestXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
    }
    void TearDown() override { std::system(("rm -rf " + m_Dir).c_str()); }
    std::string Path(const char* name) const { return m_Dir + "/" + name; }

    static std::vector<unsigned char> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Copies the bytes because header fields such as the one at offset 2 are not 4-byte aligned.
    // The value comes out in the byte order of the host, so the expected numbers assume a
    // little-endian machine.
    static uint32_t U32(const std::vector<unsigned char>& b, int at) {
        uint32_t v;
        std::memcpy(&v, &b[at], 4);
        return v;
    }
    static void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    std::string m_Dir;
};

// Rows are padded to 4 bytes: 33 one-bit pixels need 5 bytes, stored as 8, so two rows take 16.
// Pixels start after 54 header bytes and a palette of 4 bytes an entry: 54 + 2 * 4 = 62 for one
// bit, 54 + 256 * 4 = 1078 for eight. The file size is the sum, such as 62 + 16 = 78.
TEST_F(BitmapFileTest, HeaderSizesFollowTheRowPadding) {
    struct Row {
        const char* name;
        int width, height;
        bool eightBit;
        uint32_t imageSize, fileSize, pixelOffset;
    } rows[] = {
        {"one_bit_33x2", 33, 2, false, 16, 78, 62},
        {"one_bit_32x1", 32, 1, false, 4, 66, 62},
        {"eight_bit_5x1", 5, 1, true, 8, 1086, 1078},
        {"eight_bit_4x3", 4, 3, true, 12, 1090, 1078},
    };
    for (const Row& row : rows) {
        std::vector<unsigned char> pixels(row.imageSize, 0xA5);
        const std::string path = Path(row.name);
        ASSERT_TRUE(
            StoreBitmap(path.c_str(), row.width, row.height, pixels.data(), row.eightBit, nullptr))
            << row.name;
        const auto b = Bytes(path);
        // Stops the test on a wrong size, since the checks below index into the bytes.
        ASSERT_EQ(b.size(), row.fileSize) << row.name;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(U32(b, 2), row.fileSize) << row.name;
        EXPECT_EQ(U32(b, 10), row.pixelOffset) << row.name;
        EXPECT_EQ(U32(b, 34), row.imageSize) << row.name;
        EXPECT_EQ(U32(b, 46), row.eightBit ? 256u : 2u) << row.name;
        // The palette begins at offset 54. Entry 200 of the grey ramp holds 200 (0xC8) in its
        // three colour bytes, and entry 1 of the one-bit palette sits at 58.
        if (row.eightBit)
            EXPECT_EQ(U32(b, 54 + 4 * 200), 0x00C8C8C8u) << "grey ramp";
        else
            EXPECT_EQ(U32(b, 58), 0x00FFFFFFu) << "white for set bits";
    }
}

TEST_F(BitmapFileTest, ReadGivesBackTheHeaderAndPixels) {
    // 37 is odd, so the 16 values differ modulo 256 and a swapped or shifted row would show. The
    // padding bytes are compared too.
    std::vector<unsigned char> pixels(16);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 37);
    const std::string path = Path("layer.bmp");
    ASSERT_TRUE(StoreBitmap(path.c_str(), 33, 2, pixels.data(), false, nullptr));

    // A null pointer asks the reader to allocate; the caller then owns the array and frees it with
    // delete[], here through unique_ptr.
    unsigned char* owned = nullptr;
    BitmapInfoHeader header{};
    ASSERT_TRUE(ReadBitmap(path.c_str(), &owned, &header));
    std::unique_ptr<unsigned char[]> hold(owned);
    EXPECT_EQ(header.width, 33);
    EXPECT_EQ(header.height, 2);
    EXPECT_EQ(header.bitCount, 1);
    EXPECT_EQ(std::vector<unsigned char>(owned, owned + 16), pixels);

    std::vector<unsigned char> mine(16, 0);
    unsigned char* target = mine.data();
    // With a non-null pointer the capacity must be passed as well. The header argument may be
    // null.
    ASSERT_TRUE(ReadBitmap(path.c_str(), &target, nullptr, mine.size()));
    EXPECT_EQ(target, mine.data()) << "a caller's buffer is used, not replaced";
    EXPECT_EQ(mine, pixels);

    // An image size of 0 means "as the rows say": the pixels are still read.
    auto bytes = Bytes(path);
    // Bytes 34 to 37 are the image size field. The reader must work out 2 rows of 8 bytes and
    // report 16 in the header it returns.
    std::fill(bytes.begin() + 34, bytes.begin() + 38, 0);
    const std::string unsized = Path("unsized.bmp");
    Write(unsized, bytes);
    unsigned char* read = nullptr;
    BitmapInfoHeader info{};
    ASSERT_TRUE(ReadBitmap(unsized.c_str(), &read, &info));
    ASSERT_NE(read, nullptr);
    std::unique_ptr<unsigned char[]> holdRead(read);
    EXPECT_EQ(info.sizeImage, 16u);
    EXPECT_EQ(std::vector<unsigned char>(read, read + 16), pixels);
}

// Every refusal must also leave the caller's pointer null, so there is nothing to free after a
// failure.
TEST_F(BitmapFileTest, RefusesBrokenFilesWithoutAllocating) {
    std::vector<unsigned char> pixels(16, 0xFF);
    const std::string good = Path("good.bmp");
    ASSERT_TRUE(StoreBitmap(good.c_str(), 33, 2, pixels.data(), false, nullptr));
    const auto bytes = Bytes(good);

    auto truncated = bytes;
    // Keeps the headers and palette whole but leaves only 8 of the 16 pixel bytes.
    truncated.resize(70);
    auto notBmp = bytes;
    notBmp[0] = 'X';
    auto lyingSize = bytes;
    // Little-endian 0x7FFFFFFF, the largest signed 32-bit value, far beyond the 78 bytes of the
    // file.
    lyingSize[34] = 0xFF, lyingSize[35] = 0xFF, lyingSize[36] = 0xFF, lyingSize[37] = 0x7F;
    auto badOffset = bytes;
    // Moves the start of the pixels from 62 to 65535, past the end of the file.
    badOffset[10] = 0xFF, badOffset[11] = 0xFF;
    const std::vector<unsigned char> tiny = {'B', 'M', 0};
    // Header fields that do not describe the pixels the file holds.
    auto with = [&](int at, std::vector<unsigned char> field) {
        // Starts from the good bytes each time, so a row fails for its own field alone.
        auto b = bytes;
        std::copy(field.begin(), field.end(), b.begin() + at);
        return b;
    };
    // The patched fields are width at 18, height at 22, planes at 26, bit depth at 28, compression
    // at 30 and image size at 34. The size cases just exceed the stored 16 bytes: three rows need
    // 24, and a width of 65 needs 12 bytes a row, also 24, while 64 would still fit in 8.
    struct Row {
        const char* name;
        std::vector<unsigned char> bytes;
    } rows[] = {{"truncated", truncated},
                {"not_bmp", notBmp},
                {"lying_size", lyingSize},
                {"bad_offset", badOffset},
                {"tiny", tiny},
                {"width_zero", with(18, {0, 0, 0, 0})},
                {"width_negative", with(18, {0xFF, 0xFF, 0xFF, 0xFF})},
                {"height_zero", with(22, {0, 0, 0, 0})},
                {"taller_than_the_image_size", with(22, {3, 0, 0, 0})},
                {"wider_than_the_image_size", with(18, {65, 0, 0, 0})},
                {"deeper_than_the_image_size", with(28, {8, 0})},
                {"bit_depth_zero", with(28, {0, 0})},
                {"bit_depth_seven", with(28, {7, 0})},
                {"two_planes", with(26, {2, 0})},
                {"compressed", with(30, {1, 0, 0, 0})},
                {"image_size_zero_and_rows_beyond_the_file", [&] {
                     // With no stored size to compare, only the file length can expose the third
                     // row: 62 + 24 = 86 bytes against 78.
                     auto b = with(34, {0, 0, 0, 0});
                     b[22] = 3; // three rows of 8 bytes, two in the file
                     return b;
                 }()}};
    for (const Row& row : rows) {
        const std::string path = Path(row.name);
        Write(path, row.bytes);
        unsigned char* owned = nullptr;
        EXPECT_FALSE(ReadBitmap(path.c_str(), &owned, nullptr)) << row.name;
        EXPECT_EQ(owned, nullptr) << row.name;
    }
    unsigned char small[4];
    unsigned char* target = small;
    EXPECT_FALSE(ReadBitmap(good.c_str(), &target, nullptr, sizeof(small)))
        << "a caller's buffer too small for the image";
    // 64 bytes would be enough for the image, but without a stated capacity the reader must refuse
    // and write nothing. The fill differs from the 0xFF pixels, so a stray write would show.
    std::vector<unsigned char> untold(64, 0x5A);
    target = untold.data();
    EXPECT_FALSE(ReadBitmap(good.c_str(), &target, nullptr))
        << "a caller's buffer whose size is not told";
    EXPECT_EQ(untold, std::vector<unsigned char>(64, 0x5A));
    unsigned char* none = nullptr;
    EXPECT_FALSE(ReadBitmap(Path("missing.bmp").c_str(), &none, nullptr));
    // The writer must report failure for a directory that does not exist and, below, for a width
    // of zero.
    EXPECT_FALSE(StoreBitmap(Path("no/such/dir.bmp").c_str(), 8, 1, pixels.data(), false, nullptr));
    EXPECT_FALSE(StoreBitmap(Path("zero.bmp").c_str(), 0, 1, pixels.data(), false, nullptr));
}

} // namespace

} // namespace bitmap_file_test
