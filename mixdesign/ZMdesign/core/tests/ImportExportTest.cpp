// Bitmap import from files written in the test, and the STL export checked
// against a brute-force count of exposed faces and against admesh.
#include "ToolRunner.h"

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

namespace import_export_test {

using zmd_test::ToolTest;

// A bitmap drawn from a text picture: each character a palette index.
struct Bmp {
    // Bytes() packs 8 bits as one byte per pixel and any other value as one bit per pixel, so 1
    // and 8 are the values that give a consistent file.
    int bits = 8;
    std::vector<std::array<uint8_t, 3>> palette; // r, g, b
    std::vector<std::string> rows;               // top first
    bool topDown = false;
    int colorsUsed = -1; // -1: the palette's size
    // Changes only the header field. The rows stay packed by bits, so a case can declare a depth
    // that its pixels do not have.
    int bitCount = -1;   // -1: bits

    // Builds the file in memory: a 14-byte file header, a 40-byte info header, the palette, then
    // the rows. Pixels and palette are made first because the header holds their sizes. Needs at
    // least one row, and all rows as long as the first.
    std::string Bytes() const {
        const int w = int(rows[0].size()), h = int(rows.size());
        // Bitmap rows are padded to a multiple of 4 bytes. Three 8-bit pixels give (24 + 31) / 32
        // = 1 word, so 4 bytes; five give 2 words, so 8 bytes.
        const int rowBytes = ((w * bits + 31) / 32) * 4;
        std::string pixels;
        for (int i = 0; i < h; ++i) {
            // Rows are stored bottom first unless topDown is set: with two rows, the first one
            // written is rows[1].
            const std::string& row = rows[topDown ? i : h - 1 - i];
            std::string out(std::size_t(rowBytes), '\0');
            for (int x = 0; x < w; ++x) {
                const int v = row[x] - '0';
                // With one bit per pixel the leftmost pixel is the highest bit, so "0101" becomes
                // 0x40 | 0x10 = 0x50. Bits for 0 and the padding stay as the zero fill left them.
                if (bits == 8)
                    out[x] = char(v);
                else if (v)
                    out[x / 8] = char(out[x / 8] | (0x80 >> (x % 8)));
            }
            pixels += out;
        }
        // Palette entries are stored blue, green, red and a zero byte, the reverse of the order in
        // palette.
        std::string pal;
        for (const auto& c : palette)
            pal += std::string{char(c[2]), char(c[1]), char(c[0]), '\0'};
        // Where the pixels start. It follows the palette bytes really written, not colorsUsed: two
        // colours give 54 + 8 = 62 even when the header declares another count.
        const uint32_t offset = 14 + 40 + uint32_t(pal.size());
        std::string out = "BM";
        // Writes the low byte first, as the format wants, whatever the byte order of the machine.
        // The order of the calls below is the header layout, and DamagedFilesAreRefused patches
        // fields by their offsets in it.
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out += char(v >> (8 * i));
        };
        auto u16 = [&](uint16_t v) { out += {char(v), char(v >> 8)}; };
        u32(offset + uint32_t(pixels.size()));
        u32(0);
        u32(offset);
        u32(40);
        u32(uint32_t(w));
        // A negative height is how the format marks rows stored top first; the cast keeps the
        // two's complement bits, so -2 is written as 0xFFFFFFFE.
        u32(uint32_t(topDown ? -h : h));
        u16(1);
        u16(uint16_t(bitCount < 0 ? bits : bitCount));
        u32(0);
        u32(uint32_t(pixels.size()));
        u32(2835);
        u32(2835);
        u32(uint32_t(colorsUsed < 0 ? int(palette.size()) : colorsUsed));
        u32(0);
        return out + pal + pixels;
    }
};

class BitmapImport : public ToolTest {
protected:
    // Binary mode keeps 0x0A bytes in the pixels from being changed on platforms that translate
    // line ends. The stream is a temporary, so the file is flushed and closed before the path is
    // returned to the caller.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

struct BitmapCase {
    const char* name;
    Bmp bmp;
    std::vector<std::string> expected; // 4 x 2 slice, or {} for a refusal
    // Compared only when expected is empty; it is the text after the file name in the refusal.
    const char* message;
};

const std::array<uint8_t, 3> kBlack{0, 0, 0}, kWhite{255, 255, 255}, kGrey{128, 128, 128},
    kGreen{0, 200, 0}, kRed{200, 0, 0}, kBlue{0, 0, 200}, kPurple{200, 0, 200};

// The expected slots show the mapping. One-bit files give white 0 and black 1. In 8-bit greys the
// darkest is 0, the lightest 1 and those between follow from 2 upwards: levels 90, 10, 250, 40
// become 3, 0, 1, 2. Coloured palettes give green 0, grey 1, red 2, blue 3, wherever the entries
// stand in the palette.
TEST_F(BitmapImport, PalettesGiveTheirSlots) {
    const std::vector<BitmapCase> cases = {
        {"WhiteThenBlack", {1, {kWhite, kBlack}, {"0101", "1100"}}, {"0101", "1100"}, ""},
        {"BlackThenWhite", {1, {kBlack, kWhite}, {"0101", "1100"}}, {"1010", "0011"}, ""},
        {"GreyLevels", {8, {kBlack, kGrey, kWhite}, {"0122", "2100"}}, {"0211", "1200"}, ""},
        {"FourGreys",
         {8, {{90, 90, 90}, {10, 10, 10}, {250, 250, 250}, {40, 40, 40}}, {"0123", "3210"}},
         {"3012", "2103"},
         ""},
        {"TopDownRows", {8, {kBlack, kWhite}, {"0001", "1111"}, true}, {"0001", "1111"}, ""},
        {"GreenGreyRedBlue",
         {8, {kBlue, kGreen, kGrey, kRed}, {"0123", "3210"}},
         {"3012", "2103"},
         ""},
        // Without a count of used colours the pixels say which are used.
        {"UsedByPixels",
         {8, std::vector<std::array<uint8_t, 3>>(256, kGrey), {"0000", "0000"}, false, 0},
         {"0000", "0000"},
         ""},
        {"GreenGreyBlueHasNoRed",
         {8, {kGreen, kGrey, kBlue}, {"0120", "0000"}},
         {},
         "Supported color palettes: 4 shades of gray, or red, green, blue, gray"},
        {"PurpleIsNoClass",
         {8, {kGreen, kPurple}, {"0101", "0000"}},
         {},
         "Supported color palettes: 4 shades of gray, or red, green, blue, gray"},
        {"FivePixelValues",
         {8, std::vector<std::array<uint8_t, 3>>(256, kGrey), {"0123", "4000"}, false, 0},
         {},
         "Too many colors"},
        {"FourBitsAPixel",
         {8, {kBlack, kWhite}, {"0101", "0000"}, false, -1, 4},
         {},
         "Only B/W and 256-color bitmaps are supported"},
        // A pixel naming an entry past the palette.
        {"PixelPastThePalette",
         {8, {kBlack, kWhite}, {"0105", "0000"}, false, 0},
         {},
         "Read bitmap error"},
    };
    for (const BitmapCase& c : cases) {
        // Each case has its own unit, still all 0 before the import. The refusal branch relies on
        // that when it expects zeros afterwards.
        const std::string unit =
            NewUnit(std::string(c.name) + ".zmu", {"--models", "3", "--size", "4", "2", "1"});
        const std::string file = Write(std::string(c.name) + ".bmp", c.bmp.Bytes());
        const auto r = Zmd({"import-bmp", unit, "--slices", "0", file});
        if (c.expected.empty()) {
            EXPECT_EQ(r.code, 2) << c.name;
            // The whole output is compared, so a second message or a missing file name fails too.
            EXPECT_EQ(r.output, "zmd_tool: " + file + ": " + c.message + "\n") << c.name;
            EXPECT_EQ(Dump(unit, 0), (std::vector<std::string>{"0000", "0000"})) << c.name;
        } else {
            EXPECT_EQ(r.code, 0) << c.name << ": " << r.output;
            EXPECT_EQ(Dump(unit, 0), c.expected) << c.name;
        }
    }
}

// Cut or damaged headers are refused with a reason and change nothing.
TEST_F(BitmapImport, DamagedFilesAreRefused) {
    // 70 bytes in all: 54 of headers, 8 of palette, 8 of pixels. Rows of 4 pixels have no padding,
    // so cutting 3 bytes loses real pixels, and cutting at 58 leaves one palette entry of two.
    const Bmp good{8, {kBlack, kWhite}, {"0101", "1100"}};
    const std::string bytes = good.Bytes();
    // Returns a copy with four bytes replaced, low byte first. The offsets used below are 10 for
    // the pixel offset, 14 for the info header size, 18 for the width, 22 for the height, 30 for
    // the compression and 46 for the used colours.
    auto patched = [&](std::size_t at, uint32_t value) {
        std::string b = bytes;
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(value >> (8 * i));
        return b;
    };
    const std::vector<std::pair<const char*, std::string>> files = {
        {"empty", ""},
        {"not a bitmap", "PK" + bytes.substr(2)},
        {"cut in the pixels", bytes.substr(0, bytes.size() - 3)},
        {"cut in the palette", bytes.substr(0, 58)},
        {"pixels offset past the end", patched(10, 0x7FFFFFF0)},
        {"huge width", patched(18, 0x7FFFFFFF)},
        {"huge height", patched(22, 0x80000000)},
        {"more colours than 8 bits", patched(46, 100000)},
        {"compressed", patched(30, 1)},
        {"info header too short", patched(14, 12)},
    };
    const std::string unit = NewUnit("u.zmu", {"--models", "2", "--size", "4", "2", "1"});
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // One unit serves all the files, so this copy must be taken before the first import.
    const std::string made = bytesOf(unit);
    // Unchanged to the byte after each refusal; the slice read back once at the end.
    for (const auto& [what, content] : files) {
        const std::string file = Write("bad.bmp", content);
        // With --proceed a size mismatch cannot end the run as an unanswered question with code 3;
        // the huge sizes have to be refused as damage.
        const auto r = Zmd({"--proceed", "import-bmp", unit, "--slices", "0", file});
        EXPECT_EQ(r.code, 2) << what << ": " << r.output;
        EXPECT_EQ(r.Lines().size(), 1u) << what;
        // Compared inside EXPECT_TRUE so that a failure prints the case's name and not two binary
        // files.
        EXPECT_TRUE(bytesOf(unit) == made) << what << ": the unit was written";
    }
    EXPECT_EQ(Dump(unit, 0), (std::vector<std::string>{"0000", "0000"}));
    const auto missing = Zmd({"import-bmp", unit, "--slices", "0", Path("none.bmp")});
    EXPECT_EQ(missing.output, "zmd_tool: " + Path("none.bmp") + ": Open bitmap error\n");
}

// Three files for five slices: the slices get files 1, 2, 3, 1, 2 in name order.
TEST_F(BitmapImport, FilesRepeatOverTheSlicesInNameOrder) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "3", "1", "5"});
    const std::string c = Write("c.bmp", Bmp{8, {kBlack, kWhite}, {"011"}}.Bytes());
    const std::string a = Write("a.bmp", Bmp{8, {kBlack, kWhite}, {"100"}}.Bytes());
    const std::string b = Write("b.bmp", Bmp{8, {kBlack, kWhite}, {"010"}}.Bytes());
    // The arguments are deliberately out of name order: taken as given, slice 0 would get "011"
    // from c.bmp instead of "100" from a.bmp.
    Ok({"import-bmp", unit, "--slices", "0-4", c, a, b});
    const std::vector<std::string> expected = {"100", "010", "011", "100", "010"};
    // Every slice as the file holds it; the first also through "dump".
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(zmd_test::CellRows(unit, s), std::vector<std::string>{expected[s]}) << s;
    EXPECT_EQ(Dump(unit, 0), std::vector<std::string>{expected[0]});
}

// A bitmap of another size asks; with OK its corner is taken, the rest 0.
TEST_F(BitmapImport, OtherSizesAskFirst) {
    const std::string unit = Path("u.zmu");
    // Filled with slot 2, so a cell that was left alone (2) can be told from one the import set to
    // 0.
    Ok({"--primary", "2", "new", unit, "--models", "2", "--size", "3", "3", "1"});
    const std::string file = Write("big.bmp", Bmp{8, {kBlack, kWhite}, {"1111", "0101"}}.Bytes());
    const auto r = Zmd({"import-bmp", unit, "--slices", "0", file});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.output, "zmd_tool: Bitmap size does not match unit dimensions. Continue anyway?\n");
    EXPECT_EQ(Dump(unit, 0), (std::vector<std::string>{"222", "222", "222"}));
    Ok({"--proceed", "import-bmp", unit, "--slices", "0", file});
    // The bitmap is 4 x 2 and the slice 3 x 3: the fourth column is dropped and the third row,
    // which the bitmap lacks, becomes 0 instead of keeping its 2.
    EXPECT_EQ(Dump(unit, 0), (std::vector<std::string>{"111", "010", "000"}));
}

class StlExport : public ToolTest {
protected:
    // Binary mode keeps the "\r\n" line ends, which OneCellIsABox checks.
    std::string Text(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

// Callers count "facet normal" because "facet" alone would also be found in "endfacet".
long CountOf(const std::string& text, const std::string& word) {
    long n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// One cell at 600 x 300 x 907.14 dpi: 6 faces, 12 facets, corners 0.4 x 0.8 x 0.3.
TEST_F(StlExport, OneCellIsABox) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "1", "--size", "1", "1", "1", "--dpi", "600", "300", "907.14"});
    Ok({"export-stl", unit, Path("one.stl"), "--mask", "1"});
    const std::string text = Text(Path("one.stl"));
    EXPECT_EQ(CountOf(text, "facet normal"), 12);
    EXPECT_EQ(text.substr(0, 7), "solid\r\n");
    EXPECT_EQ(text.substr(text.size() - 10), "endsolid\r\n");
    // Equal counts mean that no line ends in a bare "\n".
    EXPECT_EQ(CountOf(text, "\n"), CountOf(text, "\r\n"));
    // One of the two triangles at z = 0. Its vertex order agrees with the normal by the right-hand
    // rule: (0, 0.8) x (0.4, 0.8) is negative, so it faces down, out of the box.
    EXPECT_NE(text.find("facet normal 0.0 0.0 -1.0\r\n  outer loop\r\n    vertex 0.0 0.0 0.0\r\n"
                        "    vertex 0.0 0.8 0.0\r\n    vertex 0.4 0.8 0.0\r\n  endloop\r\n"
                        "endfacet\r\n"),
              std::string::npos);
    // The cell is 25.4 / 600 = 0.0423 mm wide and is written as 0.4, so coordinates are in tenths
    // of a millimetre with one decimal. Likewise 0.0847 gives 0.8 and 0.028 gives 0.3.
    EXPECT_NE(text.find("vertex 0.4 0.8 0.3"), std::string::npos);
    // A mask without the cell's slot writes no facet.
    Ok({"export-stl", unit, Path("none.stl"), "--mask", "2"});
    EXPECT_EQ(Text(Path("none.stl")), "solid\r\nendsolid\r\n");
}

// Facets are two per cell face whose neighbour is outside the unit or not
// in the mask, counted here by brute force over the cells.
TEST_F(StlExport, FacetsAreTheExposedFacesOfTheMaskedCells) {
    const std::string unit = Path("u.zmu");
    const int X = 5, Y = 4, Z = 3;
    const auto cells = zmd_test::PatternCells(X, Y, Z);
    zmd_test::WriteUnit(unit, X, Y, Z, cells, 2);
    // Bit k of the mask selects slot k: 1 is slot 0 alone, 3 is slots 0 and 1, 6 is slots 1 and 2,
    // 31 is slots 0 to 4.
    for (unsigned mask : {1u, 3u, 6u, 31u}) {
        // The bounds test must come first, since the face count asks for neighbours at -1 and at
        // X, Y or Z, which have no index in cells. Such neighbours count as empty, so faces on the
        // unit's border are exposed.
        auto in = [&](int x, int y, int z) {
            if (x < 0 || y < 0 || z < 0 || x >= X || y >= Y || z >= Z)
                return false;
            return ((mask >> cells[x + X * (y + Y * z)]) & 1) != 0;
        };
        long faces = 0;
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x)
                    if (in(x, y, z))
                        faces += !in(x - 1, y, z) + !in(x + 1, y, z) + !in(x, y - 1, z) +
                                 !in(x, y + 1, z) + !in(x, y, z - 1) + !in(x, y, z + 1);
        const std::string out = Path("m" + std::to_string(mask) + ".stl");
        Ok({"export-stl", unit, out, "--mask", std::to_string(mask)});
        EXPECT_EQ(CountOf(Text(out), "facet normal"), 2 * faces) << "mask " << mask;
    }
    // Replication 2 writes 8 copies.
    Ok({"export-stl", unit, Path("r.stl"), "--mask", "31", "--replicate", "2"});
    // Mask 31 takes all the cells, so one copy is a full block: 2 * (20 + 12 + 15) = 94 faces, 188
    // facets, 1504 for 8 copies. Each copy keeps its whole surface; one joined 10 x 8 x 6 block
    // would have only 752.
    EXPECT_EQ(CountOf(Text(Path("r.stl")), "facet normal"), 8 * 2 * 2 * (X * Y + Y * Z + X * Z));
}

// admesh reads the exported surface as one closed part of the cells' volume.
TEST_F(StlExport, AdmeshMeasuresTheCellVolume) {
    if (!std::filesystem::exists("/usr/bin/admesh"))
        GTEST_SKIP() << "admesh is not installed";
    const std::string unit = Path("u.zmu");
    // A 6 x 6 x 4 block with a 2 x 2 x 4 hole of another slot through it.
    std::vector<uint8_t> cells(6 * 6 * 4, 0);
    for (int z = 0; z < 4; ++z)
        for (int y = 2; y < 4; ++y)
            for (int x = 2; x < 4; ++x)
                cells[x + 6 * (y + 6 * z)] = 1;
    zmd_test::WriteUnit(unit, 6, 6, 4, cells, 2, 254, 254, 254);
    Ok({"export-stl", unit, Path("b.stl"), "--mask", "1"});
    const auto r = zmd_test::RunProgram("/usr/bin/admesh", {Path("b.stl")});
    // Cells of 1.0 mm: 144 - 16 = 128 cells.
    const std::size_t at = r.output.find("Volume   :");
    // Has to stop the test here: the substr below would start at a meaningless place if the label
    // was not found.
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NEAR(std::stod(r.output.substr(at + 11)), 128.0, 1e-3);
    // The hole goes right through, so its walls join the outer surface and the count stays at one
    // part.
    EXPECT_NE(r.output.find("Number of parts       :     1 "), std::string::npos) << r.output;
}

TEST_F(StlExport, AnExistingFileIsReplacedOnlyWhenAllowed) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "1", "1", "1"});
    std::ofstream(Path("x.stl")) << "keep";
    const auto r = Zmd({"export-stl", unit, Path("x.stl")});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.output, "zmd_tool: Override existing file?\n");
    EXPECT_EQ(Text(Path("x.stl")), "keep");
    Ok({"--proceed", "export-stl", unit, Path("x.stl")});
    // No --mask is given, and the default still takes in the cell's slot: 6 faces, 12 facets.
    EXPECT_EQ(CountOf(Text(Path("x.stl")), "facet normal"), 12);
    EXPECT_EQ(Zmd({"export-stl", unit, Path("y.stl"), "--replicate", "4"}).code, 2);
}

} // namespace import_export_test

namespace import_export_test {

using zmd_test::ToolTest;

class StlImport : public ToolTest {};

// Reads one slot's count from the comma-separated totals by dropping the fields before it; stod
// stops at the next comma. For "12,5,0" and slot 1 the rest is "5,0", giving 5. The slot must be
// one that totals lists.
double CellsOf(const zmd_test::ToolResult& r, int slot) {
    std::string totals = r.Value("totals");
    for (int k = 0; k < slot; ++k)
        totals = totals.substr(totals.find(',') + 1);
    return std::stod(totals);
}

// Gives -1 when the output has no volume line, which the caller's check for a positive volume
// catches.
double AdmeshVolume(const std::string& model) {
    const auto r = zmd_test::RunProgram("/usr/bin/admesh", {model});
    const std::size_t at = r.output.find("Volume   :");
    return at == std::string::npos ? -1 : std::stod(r.output.substr(at + 11));
}

// A closed part of a Debian package: its cells, at 0.1 and 0.05 mm, hold
// the volume admesh measures, closer at the finer size.
TEST_F(StlImport, CellVolumeMatchesAdmesh) {
    const std::string model = "/usr/share/openscad/testdata/stl/adns2610_dev_circuit_inv.stl";
    if (!std::filesystem::exists(model) || !std::filesystem::exists("/usr/bin/admesh"))
        GTEST_SKIP() << "openscad-testing-data or admesh is not installed";
    const double volume = AdmeshVolume(model);
    ASSERT_GT(volume, 0);
    // The part is 15 x 28 x 3.2 mm: 150 cells across at 254 dpi are 0.1 mm.
    const auto coarse = Ok({"--draw-with", "1", "import-stl", model, Path("c.zmu"), "--models", "2",
                            "--x", "150", "--dpi", "254", "254", "254"});
    // Only --x was given, so the other two sizes follow the model's proportions: 28 / 0.1 = 280
    // and 3.2 / 0.1 = 32.
    EXPECT_EQ(coarse.Value("size"), "150,280,32");
    // A cell of 0.1 mm holds 0.001 cubic mm, which turns the count into the volume admesh reports.
    const double coarseError = std::abs(CellsOf(coarse, 1) * 1e-3 - volume) / volume;
    EXPECT_LT(coarseError, 0.02);
    // Twice the cells along each axis, so each stands for 0.05 mm of the model and 0.125e-3 cubic
    // mm. Without --draw-with the part goes into the stored drawing material, read below as slot
    // 1.
    const auto fine = Ok({"import-stl", model, Path("f.zmu"), "--models", "2", "--x", "300", "--y",
                          "560", "--z", "64", "--dpi", "254", "254", "254"});
    const double fineError = std::abs(CellsOf(fine, 1) * 0.125e-3 - volume) / volume;
    EXPECT_LT(fineError, coarseError);
    // Cells outside the part keep the primary material.
    EXPECT_EQ(CellsOf(fine, 0) + CellsOf(fine, 1), 300.0 * 560 * 64);
}

// A square pyramid: the widest layer, the model's bottom, is the unit's last slice.
TEST_F(StlImport, TheModelsBottomIsTheLastSlice) {
    const std::string model = Path("pyramid.stl");
    {
        // The inner block closes the stream, so the model is complete on disk before the tool
        // reads it.
        std::ofstream out(model);
        const double base[4][3] = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}};
        const double apex[3] = {4, 4, 8};
        // Normals are written as zero, so only the order of the vertices tells the outside.
        auto facet = [&](const double* a, const double* b, const double* c) {
            out << "facet normal 0 0 0\n outer loop\n";
            for (const double* v : {a, b, c})
                out << "  vertex " << v[0] << " " << v[1] << " " << v[2] << "\n";
            out << " endloop\nendfacet\n";
        };
        out << "solid p\n";
        // The base is wound 0, 2, 1 and 0, 3, 2 to face down, while the sides run along the base
        // ring to the apex and face outwards. Turning one round would make the surface
        // inconsistent.
        facet(base[0], base[2], base[1]);
        facet(base[0], base[3], base[2]);
        for (int i = 0; i < 4; ++i)
            facet(base[i], base[(i + 1) % 4], apex);
        out << "endsolid p\n";
    }
    const auto r = Ok({"--draw-with", "2", "import-stl", model, Path("p.zmu"), "--models", "2",
                       "--x", "8", "--dpi", "25.4", "25.4", "25.4"});
    EXPECT_EQ(r.Value("size"), "8,8,8");
    const auto info = Ok({"info", Path("p.zmu"), "--per-slice"});
    std::vector<int> counts;
    for (int s = 0; s < 8; ++s) {
        // Two fields are dropped and the third is read, the count of slot 2, which --draw-with 2
        // chose for the part: "5,0,59" gives 59.
        const std::string line = info.Value("slice " + std::to_string(s));
        const auto parts = line.substr(line.find(',') + 1);
        counts.push_back(std::stoi(parts.substr(parts.find(',') + 1)));
    }
    for (int s = 0; s + 1 < 8; ++s)
        EXPECT_LE(counts[s], counts[s + 1]) << s;
    // At height z the pyramid is 8 - z wide, so its lowest millimetre covers between 49 and 64
    // cells and its top one at most 1. The limits leave room for how border cells are decided.
    EXPECT_GT(counts[7], 40);
    EXPECT_LT(counts[0], 10);
}

TEST_F(StlImport, UnreadableModelsAreRefused) {
    // The text ends inside a vertex with two coordinates of three.
    std::ofstream(Path("bad.stl")) << "solid x\nfacet normal 0 0 0\n outer loop\n  vertex 1 2\n";
    const auto r = Zmd({"import-stl", Path("bad.stl"), Path("u.zmu"), "--models", "2", "--x", "4"});
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_EQ(r.Lines().size(), 1u);
    // A refused model must not leave a unit behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(Path("u.zmu")));
    EXPECT_EQ(
        Zmd({"import-stl", Path("none.stl"), Path("u.zmu"), "--models", "2", "--x", "4"}).code, 2);
}

} // namespace import_export_test
