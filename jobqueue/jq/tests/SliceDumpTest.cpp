// The printer's slice dumps: conversion of whole dumps, and clear refusals of
// damaged ones.
#include "jq/SliceDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace slice_dump_test {

namespace {

// Builds a dump header with the row length and the row count as 16-bit values, high byte first: 5
// becomes 00 05, and -4 becomes FF FC, which the reader must take as negative.
std::string Header(int rowBytes, int rows) {
    std::string h(jq::kSliceDumpHeaderBytes, '\x11'); // the unread fields are anything
    h[0] = char(rowBytes >> 8);
    h[1] = char(rowBytes);
    h[2] = char(rows >> 8);
    h[3] = char(rows);
    return h;
}

struct Read {
    bool opened = false;
    std::string error;
    std::vector<jq::SliceDumpSlice> slices;
    int slicesRead = 0;
};

// Runs one dump through the reader to its end. The error is taken after the last Next, because a
// cut slice comes to light only there; Next answers false at a clean end too.
Read ReadAll(const std::string& bytes) {
    std::istringstream in(bytes);
    jq::CSliceDumpReader reader;
    Read r;
    r.opened = reader.Open(in);
    jq::SliceDumpSlice s;
    while (r.opened && reader.Next(s))
        r.slices.push_back(s);
    r.error = reader.Error();
    r.slicesRead = reader.SlicesRead();
    return r;
}

struct RefusalRow {
    const char* name;
    std::string bytes;
    const char* error; // a part of the error text
};

TEST(SliceDump, InputsThatAreNoDumpAreRefusedWithAReason) {
    // The "no whole slice" row brings 11 bytes where 4 x 3 needs 12. The giant slice promises
    // 32767 x 32767 bytes, over a billion, and brings 64.
    const std::vector<RefusalRow> rows = {
        {"empty", "", "too short for its header"},
        {"header cut", Header(4, 2).substr(0, 31), "too short for its header"},
        {"row length 0", Header(0, 2) + std::string(8, '\0'), "names no slice size"},
        {"negative row length", Header(-4, 2) + std::string(8, '\0'), "names no slice size"},
        {"one row", Header(4, 1) + std::string(8, '\0'), "names no slice size"},
        {"no whole slice", Header(4, 3) + std::string(11, '\0'), "no whole slice"},
        // A header that promises a giant slice allocates nothing.
        {"giant slice", Header(32767, 32767) + std::string(64, '\2'), "no whole slice"},
    };
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Read r = ReadAll(row.bytes);
        EXPECT_FALSE(r.opened);
        EXPECT_NE(r.error.find(row.error), std::string::npos) << r.error;
        EXPECT_TRUE(r.slices.empty());
    }
}

TEST(SliceDump, SlicesAreConvertedAndEmptyOnesPassedOver) {
    // Rows of 5 bytes, 4 rows a slice: five slices.
    std::string bytes = Header(5, 4);
    bytes += std::string(20, char(255)); // 1: empty
    // 2: bit 1 decides: 2, 3, 254 and 0x42 give 8; 1, 0, 4 give 0; 255 empty.
    bytes += std::string("\x02\x03\xFE\x42\x01", 5) + std::string("\x00\x04\xFF\x02\x00", 5) +
             std::string(10, char(2));                             // rows 3 and 4 are not written
    // Not empty in the dump, but bit 1 of the value 1 is clear, so all pixels become 0 and the
    // slice is passed over like the empty ones.
    bytes += std::string(20, char(1));                             // 3: all 0 once converted
    bytes += std::string(20, char(255));                           // 4: empty
    bytes += std::string(15, char(255)) + std::string(5, char(2)); // 5: only a late row set
    const Read r = ReadAll(bytes);
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_EQ(r.error, "");
    // Counts all five slices of the dump, the three passed over included; number is likewise the
    // position in the dump from 1, so the two slices given are 2 and 5.
    EXPECT_EQ(r.slicesRead, 5);
    ASSERT_EQ(r.slices.size(), 2u);
    const jq::SliceDumpSlice& a = r.slices[0];
    EXPECT_EQ(a.number, 2);
    // The 5 bytes of a row are padded to 32 pixels, so the second row starts at pixel 32 and the
    // two rows kept need 64.
    EXPECT_EQ(a.width, 32);
    EXPECT_EQ(a.height, 2);
    ASSERT_EQ(a.pixels.size(), 64u);
    const std::vector<uint8_t> row0 = {8, 8, 8, 8, 0};
    const std::vector<uint8_t> row1 = {0, 0, 0, 8, 0};
    EXPECT_EQ(std::vector<uint8_t>(a.pixels.begin(), a.pixels.begin() + 5), row0);
    EXPECT_EQ(std::vector<uint8_t>(a.pixels.begin() + 32, a.pixels.begin() + 37), row1);
    // The padding of a row stays 0.
    for (int x = 5; x < 32; ++x)
        EXPECT_EQ(a.pixels[std::size_t(x)], 0) << x;
    // Slice 5 is written although its set pixels lie beyond the rows shown.
    const jq::SliceDumpSlice& b = r.slices[1];
    EXPECT_EQ(b.number, 5);
    EXPECT_TRUE(std::all_of(b.pixels.begin(), b.pixels.end(), [](uint8_t v) { return v == 0; }));
}

TEST(SliceDump, ADumpOfEmptySlicesGivesNoSlice) {
    const Read r = ReadAll(Header(3, 2) + std::string(6 * 4, char(255)));
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.slicesRead, 4);
    EXPECT_TRUE(r.slices.empty());
    EXPECT_EQ(r.error, "");
}

TEST(SliceDump, ACutSliceIsReportedAfterTheWholeOnes) {
    // A slice is 8 bytes, so the cuts end in its first row, in its second row and one byte before
    // its end. The whole slice in front lets Open succeed.
    for (int cut : {1, 5, 7}) {
        SCOPED_TRACE(cut);
        const Read r = ReadAll(Header(4, 2) + std::string(8, char(2)) + std::string(cut, char(2)));
        ASSERT_TRUE(r.opened);
        ASSERT_EQ(r.slices.size(), 1u);
        EXPECT_EQ(r.error, "The slice file is cut short in slice 2.");
    }
}

// The bitmap as the format lays it down, checked field by field.
TEST(SliceDump, TheBitmapCarriesTheHeadersThePaletteAndThePixels) {
    jq::SliceDumpSlice s;
    s.width = 32;
    s.height = 2;
    s.pixels.assign(64, 0);
    s.pixels[1] = 8;
    const std::vector<uint8_t> bmp = jq::SliceBitmapBytes(s);
    auto u32 = [&](std::size_t at) {
        return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8 | uint32_t(bmp[at + 2]) << 16 |
               uint32_t(bmp[at + 3]) << 24;
    };
    auto u16 = [&](std::size_t at) { return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8; };
    // 1078 is the file header of 14 bytes, the info header of 40 and 256 palette entries of 4; the
    // pixels add 32 x 2.
    ASSERT_EQ(bmp.size(), 1078u + 64u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(u32(2), 1078u + 64u);
    EXPECT_EQ(u32(10), 1078u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 32u);
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(u16(26), 1u);
    EXPECT_EQ(u16(28), 8u);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), 64u);
    // Palette entries as blue, green, red, 0.
    struct Entry {
        int index;
        uint8_t b, g, r;
    };
    // The samples between 0 and 255 follow one rule: green is 31 * (index - 1) modulo 256 and red
    // is 255 minus green. Entry 8 gives 217 and 38; entry 10 gives 279, which wraps to 23, and
    // 232. Entries 0 and 255 are black.
    for (const Entry& e :
         {Entry{0, 0, 0, 0}, Entry{1, 0, 0, 255}, Entry{8, 0, 217, 38}, Entry{10, 0, 23, 232},
          Entry{254, 0, (31 * 253) % 256, 255 - (31 * 253) % 256}, Entry{255, 0, 0, 0}}) {
        const std::size_t at = 54 + std::size_t(e.index) * 4;
        EXPECT_EQ(bmp[at], e.b) << e.index;
        EXPECT_EQ(bmp[at + 1], e.g) << e.index;
        EXPECT_EQ(bmp[at + 2], e.r) << e.index;
        EXPECT_EQ(bmp[at + 3], 0) << e.index;
    }
    EXPECT_EQ(bmp[1078 + 1], 8);
    // Red is in the high byte here, the reverse of the palette's order: 0x26 is 38, 0xD9 is 217
    // and blue is 0.
    EXPECT_EQ(jq::SliceBitmapColour(8), 0x26D900u);
}

} // namespace

} // namespace slice_dump_test
