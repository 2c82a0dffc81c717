// Bitmap-series jobs: images, descriptors in both formats, the grey-level
// table, renumbering, validation of both package forms and broken jobs.
#include "series/BitmapJob.h"
#include "series/SeriesImage.h"

#include "SeriesFixtures.h"

#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace bitmap_job_test {

using namespace series_test;

namespace {

// Gives each test a scratch folder of its own and, through ShortJob, a complete small image series
// with its descriptor. Tests that need other settings rewrite the descriptor afterwards and keep
// the images. The whole folder is deleted after every test, so nothing a test renames or breaks
// reaches the next one.
class SeriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal. The folder name is only usable after that call.
        char tmpl[] = "/tmp/varno_series_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // A short-format job of `layers` layers, one model material (Layer%04d in
    // "img/Model_xxxx.bmp") and a given support series, 1-bit 24x12 images.
    fs::path ShortJob(int layers, bool support = true, int bits = 1) {
        // Pixels depend on material and layer number through LayerPixel, so a test comparing them
        // notices an image loaded for the wrong layer or material. At 24 pixels and 1 bit, a row
        // holds 3 bytes and is padded to 4.
        for (int n = 0; n < layers; ++n) {
            WriteBytes(m_Dir / "img" / ("Model_" + Four(n) + ".bmp"),
                       MakeBmp(24, 12, bits, [n](int x, int y) { return LayerPixel(0, n, x, y); }));
            if (support)
                WriteBytes(
                    m_Dir / "img" / ("sup" + Four(n) + ".bmp"),
                    MakeBmp(24, 12, bits, [n](int x, int y) { return LayerPixel(1, n, x, y); }));
        }
        const fs::path desc = m_Dir / "job.txt";
        // The text is deliberately awkward: CRLF line ends, a decimal comma, backslashes, and
        // masks whose letter case differs from the files (model_ against Model_, SUP against sup).
        // Because of the comma the thickness reads as 0, so tests that need a valid job write
        // their own descriptor over this one.
        WriteText(
            desc,
            "[Build]\r\nNumber of Slices=" + std::to_string(layers) +
                "\r\nLayer thickness=0,032\r\n[Materials]\r\nMaterial1=img\\model_xxxx.bmp\r\n" +
                (support ? "Support=img\\SUP xxxx.bmp\r\n" : ""));
        // The support mask above has a blank; fix the file names to match it.
        if (support)
            for (int n = 0; n < layers; ++n)
                fs::rename(m_Dir / "img" / ("sup" + Four(n) + ".bmp"),
                           m_Dir / "img" / ("sup " + Four(n) + ".bmp"));
        return desc;
    }
    // Zero-pads to at least four digits, as the xxxx counter in a mask expects: 7 gives "0007".
    // Sixteen bytes hold any int with its sign and terminator.
    static std::string Four(int n) {
        char b[16];
        std::snprintf(b, sizeof b, "%04d", n);
        return b;
    }
    fs::path m_Dir;
};

// Writes the same picture with both row orders and both depths, then expects identical pixels,
// with y = 0 as the top row each time. The width of 13 forces padding: 13 bits need 2 bytes and
// are stored as 4, 13 bytes are stored as 16.
TEST(SeriesImageTest, RowsComeTopDownWhateverTheFileOrder) {
    for (int bits : {1, 8})
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (topDown ? " top-down" : " bottom-up"));
            const auto bytes = MakeBmp(
                13, 5, bits,
                [&](int x, int y) {
                    // Neither pattern is symmetric from top to bottom, so a flipped image fails.
                    // In the 1-bit case row 0 is set at x = 0, 3, 6 and so on, while row 4 starts
                    // at x = 1, since 1 + 8 = 9 divides by 3.
                    return bits == 8 ? (x * 7 + y * 31) % 256 : (x + 2 * y) % 3 == 0;
                },
                topDown);
            SeriesImage image;
            std::string error;
            ASSERT_TRUE(ParseSeriesImage(bytes.data(), bytes.size(), image, error)) << error;
            EXPECT_EQ(image.width, 13);
            EXPECT_EQ(image.height, 5);
            EXPECT_EQ(image.rowBytes, bits == 8 ? 16 : 4);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 13; ++x)
                    EXPECT_EQ(image.Pixel(x, y),
                              bits == 8 ? (x * 7 + y * 31) % 256 : int((x + 2 * y) % 3 == 0));
        }
}

// Starts from one good image and damages a single property per row, so each refusal can be traced
// to that property. A refusal must also leave a message.
TEST(SeriesImageTest, BrokenFilesAreRefused) {
    const auto good = MakeBmp(16, 4, 1, [](int, int) { return 1; });
    // Returns a patched copy and leaves the good image untouched. The patch overwrites bytes
    // without growing the file, so it must fit inside it.
    auto with = [&](std::size_t at, std::vector<uint8_t> patch) {
        auto b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + long(at));
        return b;
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Patches follow the little-endian BMP header: pixel offset at 10, info header size at 14,
    // width at 18, height at 22, bit depth at 28, compression at 30. The huge height is
    // 0x40000000; times 4 bytes a row that is 2^32, which wraps to 0 in 32-bit arithmetic. The
    // most negative height, 0x80000000, has no positive counterpart in 32 bits, so a plain
    // negation for top-down files would overflow.
    const std::vector<Row> rows = {
        {"empty", {}},
        {"not a bmp", with(0, {'P', 'K'})},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 54)},
        {"short pixels", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"24 bits", with(28, {24, 0})},
        {"rle compressed", with(30, {1, 0, 0, 0})},
        {"zero width", with(18, {0, 0, 0, 0})},
        {"negative width", with(18, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"huge height", with(22, {0, 0, 0, 0x40})},
        {"most negative height", with(22, {0, 0, 0, 0x80})},
        {"offset beyond file", with(10, {0xFF, 0xFF, 0, 0})},
        {"offset inside header", with(10, {20, 0, 0, 0})},
        {"info size beyond file", with(14, {0xFF, 0xFF, 0, 0})},
    };
    for (const Row& row : rows) {
        // Both are fresh for each row, so a message left by an earlier row cannot satisfy the
        // check for a non-empty error.
        SeriesImage image;
        std::string error;
        EXPECT_FALSE(ParseSeriesImage(row.bytes.data(), row.bytes.size(), image, error))
            << row.name;
        EXPECT_FALSE(error.empty()) << row.name;
    }
}

TEST_F(SeriesTest, ShortFormatDescriptor) {
    const fs::path desc = ShortJob(3);
    CBitmapJob job(SeriesPrinter{3});
    ASSERT_TRUE(job.ReadDescriptor(desc.string()));
    EXPECT_EQ(job.m_nBuildMode, 3);
    EXPECT_EQ(job.m_nMaterialCount, 4); // printer's three + support
    EXPECT_EQ(job.m_nBitmapCount, 3);
    EXPECT_FLOAT_EQ(job.m_fLayerThickness, 0.0f); // a decimal comma ends the number at "0"
    // The descriptor names no resolution, so 600 by 300 are the values a short-format job gets by
    // itself.
    EXPECT_FLOAT_EQ(job.m_fResX, 600);
    EXPECT_FLOAT_EQ(job.m_fResY, 300);
    // The support mask comes right after the printer's model materials, at index 3 for a
    // three-material printer, even though the descriptor fills only Material1. It is kept as
    // written, backslash and case included.
    EXPECT_EQ(job.m_sMasks[3], "img\\SUP xxxx.bmp");
    EXPECT_FALSE(job.m_bGenerateSupport);
    EXPECT_FALSE(job.m_bFromZip);
    // Only the counter letters are replaced. The mask's own spelling stays, so the result is
    // "model_" although the file on disk is "Model_"; finding the file despite that is left to
    // loading.
    EXPECT_EQ(job.ImageName(0, 7), "img\\model_0007.bmp");
}

// A host that names no printer has jobs read for the station's: the model
// materials of its machine record's printer type.
TEST_F(SeriesTest, WithoutAPrinterSetTheStationsPrinterTypeCounts) {
    Machine_Var* machine = GetMashineVar();
    ASSERT_NE(machine, nullptr);
    // The machine record is shared by the whole process, so its type is saved here and put back
    // before any check that could leave the test early.
    const int savedType = machine->PrinterType;
    const int type = 16; // the three-material printer
    ResetData();         // no printer model's figures kept from before
    // The skip below returns from the test, so it has to come before the machine record is
    // changed.
    const int materials = GetNumofMaterialsSupported(type);
    if (materials < 2)
        GTEST_SKIP() << "the station's printer models give type 16 one material";
    const fs::path desc = ShortJob(2);
    machine->PrinterType = type;
    // Drops the printer set earlier; otherwise GetSeriesPrinter would not turn to the station's
    // type that was just written.
    ForgetSeriesPrinter();
    const SeriesPrinter printer = GetSeriesPrinter();
    CBitmapJob job(printer);
    const bool read = job.ReadDescriptor(desc.string());
    // Shared state is restored before the assertions, because a failing ASSERT returns at once.
    // The read result is kept in a variable for that reason. The series printer is then set to one
    // model material for whatever runs next.
    machine->PrinterType = savedType;
    SetSeriesPrinter(SeriesPrinter{1});
    EXPECT_EQ(printer.modelMaterials, materials);
    ASSERT_TRUE(read);
    EXPECT_EQ(job.m_nMaterialCount, materials + 1);
    EXPECT_EQ(job.m_sMasks[std::size_t(materials)], "img\\SUP xxxx.bmp");
}

TEST_F(SeriesTest, DescriptorCases) {
    // IsImportBitmapsFile takes no printer argument, so the shared one is set to match the
    // SeriesPrinter{1} handed to the jobs below.
    SetSeriesPrinter(SeriesPrinter{1});
    // One descriptor and what both the quick check and the full read should make of it. For
    // refused rows only the refusal is compared; their mode, materials and generate values are not
    // looked at.
    struct Row {
        const char* name;
        std::string text;
        int accepted;  // IsImportBitmapsFile
        int mode;      // build mode when accepted
        int materials; // material count after reading (printer of 1 model material)
        bool generate;
    };
    // Without a format version, a thickness or a material mask alone is enough to be accepted, the
    // mode is 3, and a missing Support entry means generated support. In the full format, three
    // declared materials pass in mode 3 but not in mode 1, and the count after reading is then 2:
    // the printer's one model material plus support. The last row must stay last, since its file
    // is read again after the loop.
    const std::vector<Row> rows = {
        {"no version, support empty", "[Materials]\nMaterial1=a_xxxx.bmp\n", 1, 3, 2, true},
        {"nothing set", "[Build]\nNumber of Slices=0\n", 0, 0, 2, true},
        {"not an ini file", "\x01\x02 hello", 0, 0, 2, true},
        {"short with thickness only", "[Build]\nLayer thickness=0.03\n", 1, 3, 2, true},
        {"full, no materials", "[Build]\nFormat version=2\nZ Resolution=0.03\n", 0, 0, 0, false},
        {"full, 3 materials mode 1",
         "[Build]\nFormat version=2\nNumber of Materials=3\nBuild Mode=1\nZ Resolution=0.03\n", 0,
         1, 0, false},
        {"full, 3 materials mode 3",
         "[Build]\nFormat version=2\nNumber of Materials=3\nBuild Mode=3\nZ Resolution=0.03\n"
         "[Materials]\nMaterial1=m_xxxx.bmp\n",
         1, 3, 2, false},
        {"full, X resolution 0",
         "[Build]\nFormat version=2\nNumber of Materials=1\nX Resolution=0\nZ Resolution=0.03\n", 0,
         0, 0, false},
        {"full, no Z resolution", "[Build]\nFormat version=2\nNumber of Materials=1\n", 0, 0, 0,
         false},
        {"full, too many materials",
         "[Build]\nFormat version=2\nNumber of Materials=40\nBuild Mode=3\nZ Resolution=0.03\n", 0,
         0, 0, false},
        {"full, generated support",
         "[Build]\nFormat version=0\nNumber of Materials=2\nGenerate Support=1\nZ Resolution=0.03\n"
         " Yend  = 77\n",
         1, 0, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path desc = m_Dir / "d.txt";
        WriteText(desc, row.text);
        // A value no row expects, so an accepted descriptor whose mode was never written fails the
        // comparison.
        uint8_t mode = 99;
        EXPECT_EQ(IsImportBitmapsFile(desc.c_str(), &mode), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(mode, row.mode);
        }
        CBitmapJob job(SeriesPrinter{1});
        job.ReadDescriptor(desc.string());
        if (row.accepted) {
            EXPECT_EQ(job.m_nMaterialCount, row.materials);
            EXPECT_EQ(bool(job.m_bGenerateSupport), row.generate);
        }
    }
    // Reads the file left by the last row, where " Yend  = 77" has blanks around both key and
    // value.
    CBitmapJob yend(SeriesPrinter{1});
    ASSERT_TRUE(yend.ReadDescriptor((m_Dir / "d.txt").string()));
    EXPECT_EQ(yend.m_nYend, 77); // asked for as "Yend " with a trailing blank
    EXPECT_EQ(IsImportBitmapsFile((m_Dir / "missing.txt").c_str(), nullptr), 0);
    EXPECT_EQ(IsImportBitmapsFile(nullptr, nullptr), 0);
}

TEST_F(SeriesTest, PackagePathForms) {
    // Only a lower-case ".zip" ending is turned into the ".txt" beside the package; other paths
    // come back unchanged.
    EXPECT_EQ(SeriesDescriptorPath("/a/job.zip"), "/a/job.txt");
    EXPECT_EQ(SeriesDescriptorPath("/a/job.ZIP"), "/a/job.ZIP");
    EXPECT_EQ(SeriesDescriptorPath("/a/job.txt"), "/a/job.txt");
    // Mask order matters here: the five-letter counter stands in Material1, which settles the
    // digit count for the whole job. No job.zip is created, so reading the descriptor does not
    // need the archive to exist.
    WriteText(m_Dir / "job.txt", "[Materials]\nMaterial1=a_xxxxx.bmp\nMaterial2=b_xxxx.bmp\n");
    CBitmapJob job(SeriesPrinter{2});
    ASSERT_TRUE(job.ReadDescriptor((m_Dir / "job.zip").string()));
    EXPECT_TRUE(job.m_bFromZip);
    EXPECT_EQ(job.m_sZipPath, (m_Dir / "job.zip").string());
    // Five digits decided by the first mask hold for every mask.
    EXPECT_EQ(job.ImageName(0, 12), "a_00012.bmp");
    EXPECT_EQ(job.ImageName(1, 12), "b_xxxx.bmp"); // no five-letter counter to fill
    CBitmapJob upper(SeriesPrinter{2});
    upper.ReadDescriptor((m_Dir / "job.ZIP").string());
    EXPECT_FALSE(upper.m_bFromZip);
}

// One to three numbers are steps that add up, and 255 closes the row: "40, 60, 100" becomes 40, 40
// + 60 = 100, 100 + 100 = 200, then 255. Four numbers are taken as they stand, so "1,2,3,4" is not
// summed. Unreadable text gives zeros, and a missing entry repeats the one before it, which is how
// entry 12 reaches up to 255.
TEST_F(SeriesTest, GreyLevelTable) {
    WriteText(m_Dir / "d.txt",
              "[Build]\nFormat version=0\nNumber of Materials=1\nZ Resolution=0.03\n"
              "[LUT]\nEntry2=junk\nEntry7=40\nEntry9=40,60\nEntry10=40, 60, 100\n"
              "Entry11=1,2,3,4\nEntry12=300\n");
    CBitmapJob job;
    ASSERT_TRUE(job.ReadDescriptor((m_Dir / "d.txt").string()));
    using E = std::array<uint8_t, 4>;
    EXPECT_EQ(job.m_Lut[0], (E{0, 0, 0, 0}));
    EXPECT_EQ(job.m_Lut[1], (E{0, 0, 0, 0})); // nothing before it but entry 0
    EXPECT_EQ(job.m_Lut[2], (E{0, 0, 0, 0}));
    EXPECT_EQ(job.m_Lut[7], (E{40, 255, 0, 0}));
    EXPECT_EQ(job.m_Lut[8], (E{40, 255, 0, 0})); // missing: the previous entry
    EXPECT_EQ(job.m_Lut[9], (E{40, 100, 255, 0}));
    EXPECT_EQ(job.m_Lut[10], (E{40, 100, 200, 255}));
    EXPECT_EQ(job.m_Lut[11], (E{1, 2, 3, 4}));
    EXPECT_EQ(job.m_Lut[12], (E{44, 255, 0, 0})); // low 8 bits of 300
    EXPECT_EQ(job.m_Lut[255], (E{44, 255, 0, 0}));
}

// Renaming happens only when ReadDescriptor gets true as its second argument. The new number is
// RenameAdd + number x RenameMult, and the new name takes its form from the material mask in lower
// case.
TEST_F(SeriesTest, RenumberingOnlyWhenTheBuildAsks) {
    for (int n : {1, 3, 8})
        WriteBytes(m_Dir / "s" / ("Layer" + std::to_string(n) + ".bmp"), {1, 2, 3});
    // Matches the rename mask *.BMP but carries no number, so it must be left alone.
    WriteBytes(m_Dir / "s" / "notes.bmp", {9});
    const std::string text = "[Build]\nFormat version=0\nNumber of Materials=1\nZ Resolution=0.03\n"
                             "[Materials]\nMaterial1=S\\Layerxxxx.bmp\n"
                             "[Prep]\nRenameMask=*.BMP\nRenameAdd=10\nRenameMult=2\n";
    WriteText(m_Dir / "d.txt", text);
    // Queries read only.
    EXPECT_EQ(IsImportBitmapsFile((m_Dir / "d.txt").c_str(), nullptr), 1);
    // The layer files hold three bytes each and are no images. Validation still passes because
    // format version 0 looks at no image.
    EXPECT_EQ(ValidateImportBitmapsFile((m_Dir / "d.txt").c_str()), 1);
    EXPECT_TRUE(fs::exists(m_Dir / "s" / "Layer3.bmp"));

    CBitmapJob job;
    ASSERT_TRUE(job.ReadDescriptor((m_Dir / "d.txt").string(), true));
    // 1 -> 10 + 2 = 12; 3 -> 10 + 6 = 16; 8 -> 26; "notes" is no layer.
    EXPECT_TRUE(fs::exists(m_Dir / "s" / "layer0012.bmp"));
    EXPECT_TRUE(fs::exists(m_Dir / "s" / "layer0016.bmp"));
    EXPECT_TRUE(fs::exists(m_Dir / "s" / "layer0026.bmp"));
    EXPECT_TRUE(fs::exists(m_Dir / "s" / "notes.bmp"));
    EXPECT_FALSE(fs::exists(m_Dir / "s" / "Layer3.bmp"));
    {
        // The block closes the stream before the descriptor is read again. The key must remain
        // with its mask emptied: that marks the renaming as done.
        std::ifstream in(m_Dir / "d.txt");
        std::string all((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(all.find("RenameMask="), std::string::npos);
        EXPECT_EQ(all.find("*.BMP"), std::string::npos);
    }
    // A second read renames nothing.
    CBitmapJob again;
    // If the mask were still set, layer 12 would be renumbered to 10 + 24 = 34, and the file
    // checked below would be gone.
    ASSERT_TRUE(again.ReadDescriptor((m_Dir / "d.txt").string(), true));
    EXPECT_TRUE(fs::exists(m_Dir / "s" / "layer0012.bmp"));
}

TEST_F(SeriesTest, RenumberingNeverReplacesAFile) {
    WriteBytes(m_Dir / "layer1.bmp", {1});
    WriteBytes(m_Dir / "layer0002.bmp", {2}); // 1 x 2 lands here
    // A taken target name is not an error: the call still returns true, and the source file keeps
    // its old name.
    EXPECT_TRUE(RenameBitmapSeries(m_Dir.string(), "layer1.bmp", "layer", 0, 2.0));
    EXPECT_TRUE(fs::exists(m_Dir / "layer1.bmp"));
    EXPECT_EQ(fs::file_size(m_Dir / "layer0002.bmp"), 1u);
}

TEST_F(SeriesTest, ValidPlainSeriesLoadsEveryLayer) {
    const fs::path desc = ShortJob(4);
    CBitmapJob job(SeriesPrinter{1});
    // Replaces ShortJob's text with a decimal point in the thickness, which the comma form would
    // leave at 0. Upper-case MODEL_ and forward slashes must still find the files on disk.
    WriteText(desc, "[Build]\nNumber of Slices=4\nLayer thickness=0.032\n[Materials]\n"
                    "Material1=img\\MODEL_xxxx.bmp\nSupport=img/sup xxxx.bmp\n");
    ASSERT_TRUE(job.ReadDescriptor(desc.string()));
    ASSERT_TRUE(job.Validate(desc.string())) << job.Error();
    EXPECT_EQ(ValidateImportBitmapsFile(desc.c_str()), 1);
    // With one model material, index 1 is the support. Layers count from 0, so a series of four
    // ends at 3 and asking for 4 fails.
    for (int n = 0; n < 4; ++n)
        for (int m : {0, 1}) {
            SeriesImage image;
            ASSERT_TRUE(job.LoadLayerImage(m, n, image)) << job.Error();
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 24; ++x)
                    ASSERT_EQ(image.Pixel(x, y), LayerPixel(m, n, x, y)) << m << " " << n;
        }
    SeriesImage image;
    EXPECT_FALSE(job.LoadLayerImage(0, 4, image)); // beyond the series
}

// Each row damages one image of an otherwise valid series, in the first layer or a later one, so
// validation has to look beyond the first images.
TEST_F(SeriesTest, BrokenPlainSeriesFailValidation) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& img)> breakIt;
    };
    const std::vector<Row> rows = {
        {"missing later layer", [](const fs::path& img) { fs::remove(img / "Model_0002.bmp"); }},
        {"later layer of another size",
         [](const fs::path& img) {
             WriteBytes(img / "Model_0001.bmp", MakeBmp(40, 12, 1, [](int, int) { return 0; }));
         }},
        {"short first image",
         [](const fs::path& img) {
             auto b = MakeBmp(24, 12, 1, [](int, int) { return 1; });
             b.resize(b.size() - 3);
             WriteBytes(img / "Model_0000.bmp", b);
         }},
        {"first images of two sizes",
         [](const fs::path& img) {
             // 25 pixels at 1 bit fill 4 bytes a row, the same as 24 pixels after padding. Row
             // size and pixel data length therefore agree, and only the width tells the images
             // apart.
             WriteBytes(img / "sup 0000.bmp", MakeBmp(25, 12, 1, [](int, int) { return 1; }));
         }},
        {"24-bit first image",
         [](const fs::path& img) {
             auto b = MakeBmp(24, 12, 8, [](int, int) { return 1; });
             b[28] = 24;
             WriteBytes(img / "Model_0000.bmp", b);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's damage before the series is built again. The damage must come
        // after ShortJob, which would otherwise write the good image back over it.
        fs::remove_all(m_Dir / "img");
        const fs::path desc = ShortJob(3);
        WriteText(desc, "[Build]\nNumber of Slices=3\nLayer thickness=0.032\n[Materials]\n"
                        "Material1=img/model_xxxx.bmp\nSupport=img/sup xxxx.bmp\n");
        row.breakIt(m_Dir / "img");
        EXPECT_EQ(ValidateImportBitmapsFile(desc.c_str()), 0);
    }
}

TEST_F(SeriesTest, LaterImageOfAnotherShapeIsRefusedWhenLoaded) {
    const fs::path desc = ShortJob(2, false);
    // Support is generated here, so two materials need only one mask and no support images exist.
    WriteText(
        desc,
        "[Build]\nFormat version=0\nNumber of Materials=2\nGenerate Support=1\n"
        "Number of Bitmaps=2\nZ Resolution=0.03\n[Materials]\nMaterial1=img/model_xxxx.bmp\n");
    // A layer of another depth: only the load-time check can see it here.
    WriteBytes(m_Dir / "img" / "Model_0001.bmp", MakeBmp(24, 12, 8, [](int, int) { return 3; }));
    CBitmapJob job;
    ASSERT_TRUE(job.ReadDescriptor(desc.string()));
    ASSERT_TRUE(job.Validate(desc.string())); // version 0 looks at no image
    SeriesImage image;
    // Layer 0 is 1-bit and loads. Layer 1 has the same 24 by 12 size but 8 bits, so it is the
    // depth that gets it refused, and the error must say so.
    ASSERT_TRUE(job.LoadLayerImage(0, 0, image)) << job.Error();
    EXPECT_FALSE(job.LoadLayerImage(0, 1, image));
    EXPECT_NE(job.Error().find("bits per pixel"), std::string::npos);
}

// Being recognised and being valid are separate answers: in both formats a descriptor that gives
// no number of layers is accepted as a bitmap job but fails validation.
TEST_F(SeriesTest, ShortFormatWithoutLayersIsReadButNotValid) {
    WriteText(m_Dir / "d.txt", "[Materials]\nMaterial1=a_xxxx.bmp\n");
    EXPECT_EQ(IsImportBitmapsFile((m_Dir / "d.txt").c_str(), nullptr), 1);
    EXPECT_EQ(ValidateImportBitmapsFile((m_Dir / "d.txt").c_str()), 0);
    WriteText(m_Dir / "d.txt",
              "[Build]\nFormat version=2\nNumber of Materials=1\nZ Resolution=0.03\n");
    EXPECT_EQ(IsImportBitmapsFile((m_Dir / "d.txt").c_str(), nullptr), 1);
    EXPECT_EQ(ValidateImportBitmapsFile((m_Dir / "d.txt").c_str()), 0);
}

// Runs the series through a package: images in pkg.zip, descriptor in pkg.txt beside it. The last
// two rows hold a complete series plus one entry whose path leads outside the package's own
// folder, and that alone must refuse the whole package.
TEST_F(SeriesTest, ZipSeries) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& img)> breakIt;
        std::vector<std::pair<std::string, std::string>> extra;
        bool valid;
    };
    const std::vector<Row> rows = {
        {"whole", {}, {}, true},
        {"missing later layer",
         [](const fs::path& img) { fs::remove(img / "Model_0002.bmp"); },
         {},
         false},
        {"later layer of another size",
         [](const fs::path& img) {
             WriteBytes(img / "sup 0001.bmp", MakeBmp(48, 12, 1, [](int, int) { return 0; }));
         },
         {},
         false},
        {"entry climbing out", {}, {{"../escape.bmp", "x"}}, false},
        {"absolute entry", {}, {{"/tmp/abs.bmp", "x"}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_Dir / "img");
        ShortJob(3);
        // Rows without damage hold an empty std::function, and calling one throws.
        if (row.breakIt)
            row.breakIt(m_Dir / "img");
        const fs::path zip = m_Dir / "pkg.zip";
        fs::remove(zip);
        ASSERT_TRUE(ZipFolder(m_Dir / "img", zip, row.extra));
        // The masks have no "img" part because the folder's contents sit at the top of the
        // archive.
        WriteText(m_Dir / "pkg.txt",
                  "[Build]\nNumber of Slices=3\nLayer thickness=0.032\n"
                  "[Materials]\nMaterial1=MODEL_xxxx.bmp\nSupport=sup xxxx.bmp\n");
        EXPECT_EQ(ValidateImportBitmapsFile(zip.c_str()), row.valid ? 1 : 0);
        if (!row.valid)
            continue;
        CBitmapJob job;
        ASSERT_TRUE(job.ReadDescriptor(zip.string()));
        for (int n = 0; n < 3; ++n) {
            SeriesImage image;
            ASSERT_TRUE(job.LoadLayerImage(1, n, image)) << job.Error();
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 24; ++x)
                    ASSERT_EQ(image.Pixel(x, y), LayerPixel(1, n, x, y));
        }
    }
}

} // namespace

namespace {

// The material mask leads to a neighbouring folder through "..". The job still reads successfully,
// but the renaming it asks for, 5 + 1 = 6, must not touch files outside the folder that holds the
// descriptor.
TEST_F(SeriesTest, RenumberingStaysInTheJobsFolder) {
    const fs::path job = m_Dir / "job";
    const fs::path other = m_Dir / "other";
    WriteBytes(other / "layer5.bmp", {1});
    WriteText(job / "d.txt", "[Build]\nFormat version=0\nNumber of Materials=1\nZ Resolution=0.03\n"
                             "[Materials]\nMaterial1=../other/layerxxxx.bmp\n"
                             "[Prep]\nRenameMask=*.bmp\nRenameAdd=1\n");
    CBitmapJob reader;
    ASSERT_TRUE(reader.ReadDescriptor((job / "d.txt").string(), true));
    EXPECT_TRUE(fs::exists(other / "layer5.bmp"));
    EXPECT_FALSE(fs::exists(other / "layer0006.bmp"));
}

} // namespace

} // namespace bitmap_job_test
