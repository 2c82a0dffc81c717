// The unit file reader and writer on units built in the tests.
#include "TestSupport.h"
#include "UnitDescription.h"
#include "platform/Encoded.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace unit_file_test {

using namespace test;
using zm::DescribeUnit;
using namespace std::string_literals;

namespace {

// Checks the unit file code from both ends: tests either write a record with the writer and read
// it back, or put hand-made text into a file and read that. What comes out is a record, optionally
// the cells, and an info object holding the error text and the encoded and signature findings. Two
// parameterised suites run tables of accepted and refused texts through the same read, while the
// remaining tests cover section limits, cut files, encoding, signatures, rewriting and reuse of
// one record. Files go under the fixture's fresh root folder, so tests share nothing on disk. In a
// cell, values from 0 name the materials, followed by support and then air.
class UnitFile : public FreshFolders {
protected:
    // Reads a unit from bytes written to a file named `name`.
    bool ReadBytes(const std::string& bytes, ZMUnitRecord& u, std::vector<uint8_t>* cells,
                   ZMUnitReadInfo& info, const std::string& name = "Unit.zmu",
                   ZMUnitReadOptions options = {}) {
        // The file stays under the root until teardown, and a second call with the same name
        // overwrites it, so a test can read many variants in a loop.
        const fs::path p = m_Root / name;
        WriteAll(p, bytes);
        return ReadUnitFile(p.string(), u, cells, options, &info);
    }
};

// The fixed part of a plain unit of two materials, 4 x 2 x 2 cells.
std::string Header(const std::string& sizeLine = "Size=4,2,2") {
    // Stops before the slices, so a caller must append them to get a whole sliced unit. With the
    // default size each slice needs 4 x 2 = 8 cell bytes, which is why callers pass Slices(2, 8).
    // A thickness of 63.50 micrometres means 25400 / 63.5 = 400 layers per inch.
    return "ZMUnit\r\n[Materials]\r\nModel1=Alpha\r\nModel2=Beta\r\n[Description]\r\n"
           "Text=\"two\"\r\nColor=ff00\r\n[Properties]\r\n[Distribution]\r\n[Unit]\r\n" +
           sizeLine + "\r\nDPI=100.00,200.00\r\nThickness=63.50\r\n";
}

// A header of a 4 x 2 x 2 unit with these DPI and Thickness values.
std::string Resolution(const std::string& dpi, const std::string& thickness) {
    // The values are passed as text, not numbers, so that cases can put "nan", "inf" or "1e9" into
    // the file exactly as the reader will meet them.
    return "ZMUnit\r\n[Materials]\r\nModel1=Alpha\r\nModel2=Beta\r\n[Unit]\r\nSize=4,2,2\r\n"
           "DPI=" +
           dpi + "\r\nThickness=" + thickness + "\r\n";
}

// The pitch and layer lines that close every whole header, after a Size line.
const std::string kPitch = "DPI=100,200\nThickness=63.5\n";

// Gives `count` slices of `bytes` cells each, all cells holding 1, the second material. Count and
// length are independent of the header's Size, which lets a case claim one size and supply
// another.
std::string Slices(int count, int bytes) {
    std::string s = "[Slices]\r\n";
    // Slice titles count from 0. The cell bytes are raw, so their number comes from the size and
    // the line end after them is only a separator.
    for (int z = 0; z < count; ++z)
        s += "Slice " + std::to_string(z) + "\r\n" + std::string(std::size_t(bytes), '\1') + "\r\n";
    return s;
}

} // namespace

TEST_F(UnitFile, WrittenUnitReadsBackTheSameRecordAndCells) {
    // 7 x 5 x 3 = 105 cells holding the values 0 to 4: three materials, support and air. The odd,
    // unequal sizes would expose swapped axes.
    std::vector<uint8_t> cells;
    ZMUnitRecord u = PatternUnit({"Alpha", "Beta", "Gamma"}, 7, 5, 3, cells);
    u.text = "Three colours";
    u.color = 0x123abc;
    u.visible = false;
    // The gap in the middle is deliberate: it shows what happens to the names after an empty one.
    u.coatingNames = {"Gloss", "", "Matte"};
    u.coatingValues = {1.5f, 0, 0.25f};
    u.dpiX = 300;
    u.dpiY = 600;
    const fs::path p = m_Root / "Tri.zmu";
    WriteUnit(p, u, cells);

    const std::string bytes = ReadAll(p);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(bytes.rfind("ZMUnit\r\n[Materials]\r\nModel1=Alpha\r\n", 0), 0u);
    EXPECT_NE(bytes.find("Color=123abc\r\nHidden=1\r\n"), std::string::npos);
    // Coating values are written with one decimal, so 0.25 becomes 0.2 and does not survive the
    // round trip. That is why the values are not compared after reading back.
    EXPECT_NE(bytes.find("[Properties]\r\nCoating=Gloss, 1.5\r\nCoating=Matte, 0.2\r\n"),
              std::string::npos);
    // The record holds layers per inch, the file holds micrometres per layer: the initial 400
    // gives 25400 / 400 = 63.50, and the read turns it back into 400.
    EXPECT_NE(bytes.find("Thickness=63.50\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("DPI=300.00,600.00\r\n"), std::string::npos);

    ZMUnitRecord back;
    std::vector<uint8_t> read;
    ZMUnitReadInfo info;
    ASSERT_TRUE(ReadUnitFile(p.string(), back, &read, {}, &info)) << info.error;
    EXPECT_EQ(read, cells);
    EXPECT_EQ(back.materialCount, 3);
    EXPECT_EQ(back.materials, u.materials);
    EXPECT_EQ(back.text, u.text);
    EXPECT_EQ(back.color, u.color);
    EXPECT_FALSE(back.visible);
    EXPECT_EQ(back.coatingNames[0], "Gloss");
    EXPECT_EQ(back.coatingNames[1], "Matte"); // empty names are not written, so they close up
    EXPECT_EQ(back.distribution, u.distribution);
    EXPECT_EQ(back.dpiZ, 400.0f);
    EXPECT_FALSE(info.encoded);
    EXPECT_FALSE(info.signedFile);
}

TEST_F(UnitFile, RandomUnitCompletesItsLastShareAndDrawsOnlyItsValues) {
    // Only the first of two shares is given, so the second must become 1 - 0.25 = 0.75. A random
    // unit has no slices: its header ends with the pitch lines and the reader draws the cells.
    const std::string bytes = "ZMUnit\n[Materials]\nModel1=Alpha\nModel2=Beta\n[Properties]\n"
                              "Random Model1 Share=0.250\n[Unit]\nSize=40,40,10\n" +
                              kPitch;
    ZMUnitRecord u;
    std::vector<uint8_t> cells;
    ZMUnitReadInfo info;
    ASSERT_TRUE(ReadBytes(bytes, u, &cells, info)) << info.error;
    EXPECT_TRUE(u.random);
    EXPECT_FLOAT_EQ(u.randomShares[1], 0.75f);
    // 40 x 40 x 10 cells, enough for the statistical bounds below to be narrow.
    ASSERT_EQ(cells.size(), 16000u);
    const auto counts = CountCells(cells.data(), cells.size());
    // With two materials the allowed values are 0 and 1, then 2 for support and 3 for air.
    EXPECT_EQ(*std::max_element(cells.begin(), cells.end()) <= 3, true);
    // Binomial bounds, five standard deviations: 16000 draws at 1/4.
    EXPECT_NEAR(counts[0], 4000, 5 * std::sqrt(16000 * 0.25 * 0.75));
    // One standard deviation is the square root of 16000 x 0.25 x 0.75 = 3000, about 55, so each
    // count may stray by about 274. A right generator practically never fails this.
    EXPECT_NEAR(counts[1], 12000, 5 * std::sqrt(16000 * 0.25 * 0.75));

    // The same generator seed draws the same cells.
    platform::random::Random15 a(77), b(77);
    // Each read gets its own generator, both seeded with 77. Sharing one would let the second read
    // continue the sequence and draw other cells.
    ZMUnitReadOptions oa, ob;
    oa.random = &a;
    ob.random = &b;
    std::vector<uint8_t> ca, cb;
    ASSERT_TRUE(ReadBytes(bytes, u, &ca, info, "Unit.zmu", oa));
    ASSERT_TRUE(ReadBytes(bytes, u, &cb, info, "Unit.zmu", ob));
    EXPECT_EQ(ca, cb);
    // The first read had no generator passed in, so its cells come from a different sequence. Two
    // independent draws of 16000 cells agreeing by chance is out of the question.
    EXPECT_NE(ca, cells);
}

// Cases of what the reader takes from lines of a plain unit.
struct ReadCase {
    // Becomes the test's name, so within the suite it must be unique and made of letters and
    // digits only, as GoogleTest demands.
    const char* name;
    std::string bytes;
    // Runs only after a successful read, so a check may rely on the record and cells being filled.
    std::function<void(const ZMUnitRecord&, const std::vector<uint8_t>&)> check;
    // GoogleTest finds this by argument lookup and prints the name in place of a dump of the
    // object's bytes.
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class UnitFileReads : public UnitFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(UnitFileReads, TakesWhatTheLinesSay) {
    ZMUnitRecord u;
    std::vector<uint8_t> cells;
    ZMUnitReadInfo info;
    // Has to be an ASSERT: after a failed read the check would look at an unfilled record.
    ASSERT_TRUE(ReadBytes(GetParam().bytes, u, &cells, info)) << info.error;
    GetParam().check(u, cells);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnitFileReads,
    ::testing::Values(
        ReadCase{"SharesOutOfOrderSkipTheEarlyOne",
                 "ZMUnit\n[Materials]\nModel1=A\nModel2=B\nModel3=C\n[Properties]\n"
                 "Random Model2 Share=0.5\nRandom Model1 Share=0.2\nRandom Model2 Share=0.3\n"
                 "[Unit]\nSize=2,2,2\n" +
                     kPitch,
                 [](const ZMUnitRecord& u, const std::vector<uint8_t>&) {
                     // A share counts only when the one before it is already there. Model2's 0.5
                     // comes first and is skipped, then 0.2 and 0.3 are taken in turn.
                     EXPECT_FLOAT_EQ(u.randomShares[0], 0.2f);
                     EXPECT_FLOAT_EQ(u.randomShares[1], 0.3f);
                     // The last material was given no share and gets the rest, 1 - 0.2 - 0.3 =
                     // 0.5. The tolerance covers rounding in the float subtraction.
                     EXPECT_NEAR(u.randomShares[2], 0.5f, 1e-6);
                 }},
        ReadCase{"SectionsAfterTheSlicesAreIgnored",
                 Header() + Slices(2, 8) + "[Description]\r\nText=\"late\"\r\n",
                 [](const ZMUnitRecord& u, const std::vector<uint8_t>& cells) {
                     EXPECT_EQ(u.text, "two");
                     // The late section does not disturb the cells either: 4 x 2 x 2 = 16 of them,
                     // all 1.
                     EXPECT_EQ(cells, std::vector<uint8_t>(16, 1));
                 }},
        ReadCase{"AHeaderWithATrailingBlankIsNoHeader",
                 "ZMUnit\n[Materials]\nModel1=A\n[Description] \nText=\"x\"\n[Unit]\nSize=1,1,1\n" +
                     kPitch + "[Slices]\nSlice 0\n\x01\n",
                 [](const ZMUnitRecord& u, const std::vector<uint8_t>&) {
                     EXPECT_EQ(u.text, ""); // the Text line still counts as Materials
                     EXPECT_EQ(u.materialCount, 1);
                 }},
        ReadCase{
            "HiddenZeroStaysVisible",
            "ZMUnit\r[Description]\rHidden=0\r[Unit]\rSize=1,1,1\rDPI=100,200\rThickness=63.5\r"
            "[Slices]\rSlice 0\r\x02\r",
            [](const ZMUnitRecord& u, const std::vector<uint8_t>& cells) {
                // This file ends its lines with CR alone, so the case also shows that a bare CR is
                // a line end.
                EXPECT_TRUE(u.visible);
                // The file has no [Materials] section, yet the cell byte 2 comes back as it
                // stands.
                EXPECT_EQ(cells, std::vector<uint8_t>{2});
            }},
        ReadCase{
            "HiddenTwoHides",
            "ZMUnit\n[Description]\nHidden=2\n[Unit]\nSize=1,1,1\n" + kPitch +
                "[Slices]\nSlice 0\n\x00\n"s,
            [](const ZMUnitRecord& u, const std::vector<uint8_t>&) { EXPECT_FALSE(u.visible); }},
        ReadCase{"ShortTextValuesGiveAnEmptyText",
                 "ZMUnit\n[Description]\nText=\"\n[Unit]\nSize=1,1,1\n" + kPitch +
                     "[Slices]\nSlice 0\n\x00"s,
                 [](const ZMUnitRecord& u, const std::vector<uint8_t>& cells) {
                     // The value is a single quote mark, too short to hold an opening and a
                     // closing one, and must give an empty text.
                     EXPECT_EQ(u.text, "");
                     // The file ends right after its only cell, a zero byte. The s suffix on the
                     // literal keeps that byte, where a plain C string would stop before it.
                     EXPECT_EQ(cells.size(), 1u); // last line end may be missing
                 }},
        ReadCase{"SharesBeyondAnyDrawTakeEveryOrNoCell",
                 "ZMUnit\n[Materials]\nModel1=A\nModel2=B\n[Properties]\n"
                 "Random Model1 Share=-1e30\nRandom Model2 Share=1e38\n[Unit]\nSize=4,4,4\n" +
                     kPitch,
                 [](const ZMUnitRecord& u, const std::vector<uint8_t>& cells) {
                     EXPECT_TRUE(u.random);
                     // The hugely negative share leaves the first material without a cell, and the
                     // second takes all 4 x 4 x 4 = 64.
                     EXPECT_EQ(cells, std::vector<uint8_t>(64, 1));
                 }},
        ReadCase{"SharesThatAreNoNumbersDrawAir",
                 "ZMUnit\n[Materials]\nModel1=A\n[Properties]\n"
                 "Random Model1 Share=nan\n[Unit]\nSize=2,2,1\n" +
                     kPitch,
                 [](const ZMUnitRecord&, const std::vector<uint8_t>& cells) {
                     // Any comparison with nan is false, so such a share can win no draw. With one
                     // material, 0 is the material, 1 support and 2 air, and all 2 x 2 x 1 = 4
                     // cells are air.
                     EXPECT_EQ(cells, std::vector<uint8_t>(4, 2));
                 }},
        ReadCase{
            "MaterialNumbersOutsideOneToEightAreSkipped",
            "ZMUnit\n[Materials]\nModel0=Z\nModel9=N\n Model2 = Two = more \n"
            "[Properties]\nCoating=, 3\nCoating=A,1\nCoating=B, 2\nCoating=C, 3\n"
            "Coating=D, 4\n[Unit]\nSize=1,1,1\nDPI=1,2\nThickness=25.4\n[Slices]\nSlice\n\x00\n"s,
            [](const ZMUnitRecord& u, const std::vector<uint8_t>&) {
                // The count follows the highest number taken, here Model2, although no Model1 line
                // exists. Model0 and Model9 leave it unchanged.
                EXPECT_EQ(u.materialCount, 2);
                // Blanks around key and value are dropped, and the value ends at a second equals
                // sign.
                EXPECT_EQ(u.materials[1], "Two");
                // The line with an empty name takes no slot, so A, B and C fill the three slots
                // and D finds none left.
                EXPECT_EQ(u.coatingNames[0], "A");
                EXPECT_EQ(u.coatingNames[2], "C");
                EXPECT_FLOAT_EQ(u.coatingValues[2], 3.0f);
                // A layer of 25.4 micrometres gives 25400 / 25.4 = 1000 layers per inch.
                EXPECT_FLOAT_EQ(u.dpiZ, 1000.0f);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// Files the reader refuses, each with a reason and without allocating what
// the file claims.
struct BadCase {
    const char* name;
    std::string bytes;
    // Decides whether the read is asked for cells. Faults of the header must be found without
    // them, while a short or absent slice is looked for by a read with cells.
    bool withCells;
    const char* reason; // a part of the error text
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class UnitFileRefuses : public UnitFile, public ::testing::WithParamInterface<BadCase> {};

TEST_P(UnitFileRefuses, WithAReason) {
    ZMUnitRecord u;
    std::vector<uint8_t> cells;
    ZMUnitReadInfo info;
    // Passing a null pointer in place of the cells asks for the header alone.
    EXPECT_FALSE(ReadBytes(GetParam().bytes, u, GetParam().withCells ? &cells : nullptr, info));
    EXPECT_NE(info.error.find(GetParam().reason), std::string::npos) << info.error;
    // A refused read must hand back no cells, not even the complete first slice of the ShortSlice
    // case.
    EXPECT_TRUE(cells.empty());
}

// The size cases guard against trusting the file before allocating. 65536 cubed is 2 to the 48th
// and overflows 32 bits, and 1000 cubed claims a billion bytes that the short file cannot hold. A
// random unit has no slices to measure the claim against, so it needs a limit of its own. The
// resolution cases sit on both sides of the range 1 to 25400 and include nan and the infinities.
INSTANTIATE_TEST_SUITE_P(
    Malformed, UnitFileRefuses,
    ::testing::Values(
        BadCase{"NotAUnit", "ZMUnit2\r\n[Materials]\r\n", true, "not a unit"},
        BadCase{"Empty", "", false, "not a unit"},
        BadCase{"ZeroSize", Header("Size=0,2,2") + Slices(2, 0), false, "out of range"},
        BadCase{"NegativeSize", Header("Size=-4,2,2") + Slices(2, 8), false, "out of range"},
        BadCase{"SizeOverflows", Header("Size=65536,65536,65536") + Slices(1, 8), false,
                "out of range"},
        BadCase{"SizeBeyondTheFile", Header("Size=1000,1000,1000") + Slices(1, 8), true,
                "exceed the file"},
        BadCase{"ShortSlice", Header() + Slices(1, 8) + "Slice 1\r\n\x01\x01", true,
                "slice 1 of 2"},
        BadCase{"NoSlices", Header(), true, "no slices"},
        BadCase{"HugeRandomUnit",
                "ZMUnit\n[Materials]\nModel1=A\n[Properties]\nRandom Model1 Share=1\n"
                "[Unit]\nSize=1000,1000,1000\n" +
                    kPitch,
                true, "too large"},
        BadCase{"EncodedGarbage", "CMT-Encodedxyz", false, "not a unit"},
        // Resolutions no printer has: refused as the sizes are, whether the
        // cells are asked for or not.
        BadCase{"DpiZero", Resolution("0,200", "63.5") + Slices(2, 8), false,
                "the unit's DPI 0,200 is out of range"},
        BadCase{"DpiNegative", Resolution("100,-200", "63.5") + Slices(2, 8), true,
                "the unit's DPI 100,-200 is out of range"},
        BadCase{"DpiNotANumber", Resolution("nan,200", "63.5") + Slices(2, 8), false,
                "is out of range: each must be a number from 1 to 25400"},
        BadCase{"DpiInfinite", Resolution("100,inf", "63.5") + Slices(2, 8), false,
                "is out of range"},
        BadCase{"DpiHuge", Resolution("1000000000,200", "63.5") + Slices(2, 8), true,
                "is out of range"},
        BadCase{"DpiBelowOne", Resolution("0.5,200", "63.5") + Slices(2, 8), false,
                "is out of range"},
        BadCase{"ThicknessZero", Resolution("100,200", "0") + Slices(2, 8), false,
                "the unit's layer thickness 0 is out of range: it must be a number from 1 to "
                "25400 micrometres"},
        BadCase{"ThicknessNegative", Resolution("100,200", "-63.5") + Slices(2, 8), true,
                "layer thickness -63.5 is out of range"},
        BadCase{"ThicknessInfinite", Resolution("100,200", "inf") + Slices(2, 8), false,
                "layer thickness inf is out of range"},
        BadCase{"ThicknessNotANumber", Resolution("100,200", "nan") + Slices(2, 8), false,
                "is out of range"},
        BadCase{"ThicknessHuge", Resolution("100,200", "1e9") + Slices(2, 8), false,
                "is out of range"},
        BadCase{"RandomUnitDpiZero",
                "ZMUnit\n[Materials]\nModel1=A\n[Properties]\nRandom Model1 Share=1\n"
                "[Unit]\nSize=2,2,2\nDPI=0,0\nThickness=63.5\n",
                true, "the unit's DPI 0,0 is out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnitFile, ListingReadsStopAtTheirSection) {
    // Sizes past the section limit are never taken, nor checked.
    const std::string bytes = Header("Size=0,0,0") + Slices(1, 0);
    ZMUnitRecord u;
    ZMUnitReadInfo info;
    ZMUnitReadOptions options;
    options.lastSection = kZMSectionMaterials;
    // Dirties the record first, so that leftovers would be seen.
    u.text = "an earlier unit's";
    ASSERT_TRUE(ReadBytes(bytes, u, nullptr, info, "Unit.zmu", options)) << info.error;
    EXPECT_EQ(u.materialCount, 2);
    EXPECT_EQ(u.text, ""); // past the limit: the initial value, never an earlier unit's
    // 50 is the record's initial size, not a value from the file.
    EXPECT_EQ(u.sizeX, 50);
    options.lastSection = kZMSectionDescription;
    ASSERT_TRUE(ReadBytes(bytes, u, nullptr, info, "Unit.zmu", options)) << info.error;
    EXPECT_EQ(u.text, "two");
    // Color is read as hexadecimal, without a prefix.
    EXPECT_EQ(u.color, 0xff00u);
}

// A unit file cut anywhere in its text part, as a full disk or a broken
// copy leaves it, is refused by every read, the listings' included, and
// never read as a unit of the reader's own sizes or of fewer shares. The
// header is whole once the line of "[Slices]" is there (the cells are the
// cell read's own check), or, for a random unit, once its last line ends.
TEST_F(UnitFile, EveryCutOfTheHeaderIsRefusedByEveryRead) {
    std::vector<uint8_t> cells;
    const ZMUnitRecord sliced = PatternUnit({"Alpha", "Beta"}, 20, 20, 6, cells);
    // The shares add up to 0.25 + 0.5 + 0.125 = 0.875, which leaves 0.125 for air.
    ZMUnitRecord random = RandomUnit({"Alpha", "Beta"}, {0.25f, 0.5f}, 0.125f);
    random.text = "Speckle";
    struct Case {
        const char* name;
        fs::path file;
        std::size_t whole; // the shortest prefix whose header is whole
    };
    WriteUnit(m_Root / "Sliced.zmu", sliced, cells);
    WriteUnit(m_Root / "Random.zmu", random);
    const std::string slicedBytes = ReadAll(m_Root / "Sliced.zmu");
    const std::string randomBytes = ReadAll(m_Root / "Random.zmu");
    // The length given for the random file below counts on this ending: one byte less drops the LF
    // and keeps the CR.
    ASSERT_EQ(randomBytes.substr(randomBytes.size() - 2), "\r\n");
    // The sliced header is whole with the 8 characters of "[Slices]", even before that line ends,
    // because no value can be lost there.
    const Case cases[] = {
        {"Sliced", m_Root / "Sliced.zmu", slicedBytes.find("[Slices]") + 8},
        // Only the LF of the last CR LF may go: a CR ends a line too.
        {"Random", m_Root / "Random.zmu", randomBytes.size() - 1},
    };
    // The first two are the limits used for listings, the last one reads everything.
    const int limits[] = {kZMSectionMaterials, kZMSectionDescription, kZMSectionSlices};
    for (const Case& c : cases) {
        const std::string bytes = ReadAll(c.file);
        // Tries each length from the empty file up to one byte short of whole, under all three
        // limits.
        for (std::size_t length = 0; length < c.whole; ++length) {
            const std::string cut = bytes.substr(0, length);
            for (int limit : limits) {
                ZMUnitRecord u;
                std::vector<uint8_t> read;
                ZMUnitReadInfo info;
                ZMUnitReadOptions options;
                options.lastSection = limit;
                // Cells are asked for only when the read goes as far as the slices.
                const bool withCells = limit == kZMSectionSlices;
                // An ASSERT stops at the first wrong length, where an EXPECT could print thousands
                // of failures.
                ASSERT_FALSE(
                    ReadBytes(cut, u, withCells ? &read : nullptr, info, "Cut.zmu", options))
                    << c.name << " cut to " << length << " bytes, sections to " << limit;
                EXPECT_FALSE(info.error.empty());
                EXPECT_TRUE(read.empty());
            }
        }
        // The whole header: every read without cells takes it.
        for (int limit : limits) {
            ZMUnitRecord u;
            ZMUnitReadInfo info;
            ZMUnitReadOptions options;
            options.lastSection = limit;
            // No cells are asked for, since the sliced prefix ends before its first one.
            EXPECT_TRUE(ReadBytes(bytes.substr(0, c.whole), u, nullptr, info, "Cut.zmu", options))
                << c.name << ": " << info.error;
        }
    }
    // The reasons say where the header stops.
    struct Reason {
        std::string bytes;
        const char* text;
    };
    const std::size_t unitAt = slicedBytes.find("[Unit]");
    const std::size_t dpiAt = slicedBytes.find("DPI=");
    const std::size_t thicknessAt = randomBytes.find("Thickness=");
    // Each cut lands inside a particular line. Taking 4 bytes off before "DPI=" leaves
    // "Size=20,20", and 9 bytes into the DPI line leaves "DPI=100.0". The last cut leaves
    // "Thickness=63", a valid number but not the 63.50 that was written, which is why a missing
    // line end alone must refuse the file.
    const Reason reasons[] = {
        {slicedBytes.substr(0, unitAt), "cut or missing: it has no [Unit] section"},
        {slicedBytes.substr(0, dpiAt - 4), "no whole \"Size\" line"},
        {slicedBytes.substr(0, dpiAt + 9), "no whole \"DPI\" line"},
        {slicedBytes.substr(0, slicedBytes.find("[Slices]")), "no slices"},
        {randomBytes.substr(0, thicknessAt + 12), "its last line has no line end"},
    };
    for (const Reason& r : reasons) {
        ZMUnitRecord u;
        ZMUnitReadInfo info;
        EXPECT_FALSE(ReadBytes(r.bytes, u, nullptr, info));
        EXPECT_NE(info.error.find(r.text), std::string::npos) << info.error;
        // The error must also begin with "the unit", whatever the reason.
        EXPECT_EQ(info.error.rfind("the unit", 0), 0u) << info.error;
    }
}

TEST_F(UnitFile, EncodedUnitReadsLikeItsPlainFormAndLeavesNoTemporaryFile) {
    std::vector<uint8_t> cells;
    const ZMUnitRecord u = PatternUnit({"Alpha", "Beta"}, 9, 4, 2, cells);
    WriteUnit(m_Root / "Plain.zmu", u, cells);
    WriteUnit(m_Root / "Coded.zmu", u, cells, true);
    const std::string coded = ReadAll(m_Root / "Coded.zmu");
    EXPECT_EQ(coded.substr(0, 11), "CMT-Encoded");
    // Encoding keeps the length of the text and puts the 11 characters of the mark before it.
    EXPECT_EQ(coded.size(), ReadAll(m_Root / "Plain.zmu").size() + 11);

    ZMUnitRecord a, b;
    std::vector<uint8_t> ca, cb;
    ZMUnitReadInfo ia, ib;
    ASSERT_TRUE(ReadUnitFile((m_Root / "Plain.zmu").string(), a, &ca, {}, &ia));
    ASSERT_TRUE(ReadUnitFile((m_Root / "Coded.zmu").string(), b, &cb, {}, &ib)) << ib.error;
    EXPECT_FALSE(ia.encoded);
    EXPECT_TRUE(ib.encoded);
    // Both descriptions get the same name and an empty read info, because the real infos differ in
    // the encoded flag. What remains to compare is the record and the cells.
    EXPECT_EQ(DescribeUnit("x", a, &ca, ZMUnitReadInfo{}, false),
              DescribeUnit("x", b, &cb, ZMUnitReadInfo{}, false));
    // TMPDIR points here during the test, so a temporary file left behind by the encoding or
    // decoding would show up.
    EXPECT_TRUE(fs::is_empty(TempFolder()));
    // Only the unit files: no plain copy or temporary beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Root), fs::directory_iterator()), 5);
}

TEST_F(UnitFile, SignatureMatchesTheFileNameUnderTheSigningKey) {
    std::vector<uint8_t> cells;
    const ZMUnitRecord u = PatternUnit({"Alpha"}, 3, 3, 1, cells);
    const fs::path p = m_Root / "Signed Mix.zmu";
    WriteUnit(p, u, cells, false, "Station Model X1000");
    const std::string bytes = ReadAll(p);
    ASSERT_EQ(bytes.rfind("ZMUnit\r\n[Signature]\r\nSignature=", 0), 0u);
    // "Signed Mix.zmu": 14 bytes, one whole block and 6 bytes copied unchanged.
    const std::size_t at = bytes.find("Signature=") + 10;
    // The first 8 bytes, "Signed M", take 16 hex digits and are skipped. The 6 bytes after them
    // appear in clear.
    EXPECT_EQ(bytes.substr(at + 16, 12), "69782e7a6d75"); // "ix.zmu" as hex
    struct Row {
        // Only the last 16 characters of the signing text count: both "Station Model X1000" and
        // "Nation Model X1000" end in "tion Model X1000". The file name is compared without regard
        // to case. "Signed Max.zmu" differs only after the first block, so the tail must be
        // checked too.
        std::string signing;
        std::string renamed;
        bool matches;
    } rows[] = {{"Station Model X1000", "", true},
                {"Nation Model X1000", "", true}, // same last 16 characters
                {"Station Model X2000", "", false},
                {"Station Model X1000", "SIGNED MIX.ZMU", true},
                {"Station Model X1000", "Signed Max.zmu", false}};
    for (const Row& row : rows) {
        fs::path file = p;
        if (!row.renamed.empty()) {
            file = m_Root / row.renamed;
            // Copies the bytes under the new name, so the signature inside still belongs to the
            // old one.
            fs::copy_file(p, file, fs::copy_options::overwrite_existing);
        }
        ZMUnitRecord back;
        ZMUnitReadInfo info;
        ZMUnitReadOptions options;
        options.signingText = row.signing;
        // A signature that does not match is reported in the info and does not make the read fail.
        ASSERT_TRUE(ReadUnitFile(file.string(), back, nullptr, options, &info));
        EXPECT_TRUE(info.signedFile);
        EXPECT_EQ(info.signatureMatches, row.matches) << row.signing << " " << row.renamed;
    }
}

TEST_F(UnitFile, OverlongOrBrokenSignaturesNeverMatchAndNeverStopTheRead) {
    // 4000 digits are 2000 bytes, far more than the file name, "zz" is not hexadecimal, and "a" is
    // half a byte.
    for (const std::string& hex : {std::string(4000, 'a'), std::string("zz"), std::string("a")}) {
        const std::string bytes = "ZMUnit\n[Signature]\nSignature=" + hex +
                                  "\n[Unit]\nSize=1,1,1\n" + kPitch + "[Slices]\nSlice 0\n\x00\n";
        ZMUnitRecord u;
        ZMUnitReadInfo info;
        ZMUnitReadOptions options;
        options.signingText = "Key";
        ASSERT_TRUE(ReadBytes(bytes, u, nullptr, info, "Unit.zmu", options)) << info.error;
        // Having a Signature line is enough to count as signed, however broken its value is.
        EXPECT_TRUE(info.signedFile);
        EXPECT_FALSE(info.signatureMatches);
    }
}

TEST_F(UnitFile, RewriteReplacesTheWholeFileAndNeverCreatesOne) {
    std::vector<uint8_t> cells;
    ZMUnitRecord u = PatternUnit({"Alpha", "Beta"}, 4, 4, 2, cells);
    // Makes the first version much longer than the second, so that writing over it without cutting
    // the file would leave old bytes at the end.
    u.text = std::string(200, 't');
    const fs::path p = m_Root / "Mix.zmu";
    WriteUnit(p, u, cells, true, "Machine");
    u.text = "short";
    // This call takes neither an encode flag nor a signing text, so the encoded, signed file
    // becomes a plain, unsigned one.
    ASSERT_TRUE(WriteUnitFileAt(p.string(), u, cells.data(), cells.size()));
    std::string expected;
    ASSERT_TRUE(FormatUnit(u, cells.data(), cells.size(), "Mix.zmu", "", expected));
    EXPECT_EQ(ReadAll(p), expected); // no stale tail of the longer encoded file
    EXPECT_FALSE(WriteUnitFileAt((m_Root / "None.zmu").string(), u, cells.data(), cells.size()));
    EXPECT_FALSE(fs::exists(m_Root / "None.zmu"));
    // Cells that do not fit the size are not written.
    EXPECT_FALSE(WriteUnitFile(p.string(), u, cells.data(), cells.size() - 1, false, ""));
    // A refused write must leave the existing file untouched, so the size has to be checked before
    // the file is opened for writing.
    EXPECT_EQ(ReadAll(p), expected);
}

// A unit of an impossible resolution is refused by the listings' reads too
// (it would be listed, then refused when used), and never written.
TEST_F(UnitFile, ImpossibleResolutionsAreRefusedByEveryReadAndNeverWritten) {
    const std::string bytes = Resolution("100,200", "0") + Slices(2, 8);
    // Both limits lie before [Unit]. Unlike the sizes, the resolution is checked even when the
    // caller wants only the earlier sections.
    for (int limit : {int(kZMSectionMaterials), int(kZMSectionDescription)}) {
        ZMUnitRecord u;
        ZMUnitReadInfo info;
        ZMUnitReadOptions options;
        options.lastSection = limit;
        EXPECT_FALSE(ReadBytes(bytes, u, nullptr, info, "Unit.zmu", options)) << limit;
        EXPECT_NE(info.error.find("out of range"), std::string::npos) << info.error;
    }
    std::vector<uint8_t> cells;
    const ZMUnitRecord good = PatternUnit({"Alpha", "Beta"}, 3, 2, 1, cells);
    struct Row {
        const char* name;
        float dpiX, dpiY, dpiZ;
        bool written;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Both ends of the range belong to it. On the layer axis they mirror each other: 25400 layers
    // per inch is a thickness of 1 micrometre, and 1 layer per inch is 25400 micrometres.
    const Row rows[] = {
        {"Defaults", 100, 200, 400, true},        {"Lowest", 1, 1, 1, true},
        {"Highest", 25400, 25400, 25400, true},   {"ZeroLayers", 100, 200, 0, false},
        {"NegativeX", -100, 200, 400, false},     {"NanY", 100, std::nanf(""), 400, false},
        {"InfiniteLayers", 100, 200, inf, false}, {"HugeX", 1e9f, 200, 400, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZMUnitRecord u = good;
        u.dpiX = row.dpiX;
        u.dpiY = row.dpiY;
        u.dpiZ = row.dpiZ;
        const fs::path p = m_Root / (std::string(row.name) + ".zmu");
        std::string error;
        EXPECT_EQ(WriteUnitFile(p.string(), u, cells.data(), cells.size(), false, "", &error),
                  row.written)
            << error;
        // A refused unit must not leave an empty or partial file behind.
        EXPECT_EQ(fs::exists(p), row.written);
        if (!row.written) {
            EXPECT_NE(error.find("out of range"), std::string::npos) << error;
            continue;
        }
        ZMUnitRecord back;
        ZMUnitReadInfo info;
        ASSERT_TRUE(ReadUnitFile(p.string(), back, nullptr, {}, &info)) << info.error;
        // The tolerance is relative, since the layer pitch passes through a thickness rounded to
        // two decimals. For example 300 would be written as 84.67 and read back as about 299.99.
        EXPECT_NEAR(back.dpiZ, row.dpiZ, row.dpiZ * 1e-3);
    }
}

// Every read starts from a record reset whole: a unit that leaves a key out
// gets the initial value, never the value of the unit read before into the
// same record (the designer reads each unit it opens into one record, and a
// save would write the earlier unit's support share, coatings or text into
// this one).
TEST_F(UnitFile, EveryReadStartsFromTheInitialRecord) {
    // Fills the fields that the second file leaves out with values unlike the initial ones, and
    // has one material more, so that anything carried over can be noticed.
    ZMUnitRecord first = RandomUnit({"Alpha", "Beta", "Gamma"}, {0.25f, 0.25f, 0.25f}, 0.125f);
    first.text = "Frosty";
    first.color = 0x123456;
    first.visible = false;
    first.coatingNames = {"Gloss", "Satin", "Matte"};
    first.coatingValues = {1.5f, 2.5f, 3.5f};
    first.distribution = {1, 2, 3, 4, 5};
    first.sizeX = 9;
    first.dpiX = 600;
    WriteUnit(m_Root / "First.zmu", first);
    // Only what every unit must hold: its size, pitch and layers, and a
    // random unit of two materials with their shares.
    const std::string plain = "ZMUnit\r\n[Materials]\r\nModel1=A\r\nModel2=B\r\n[Properties]\r\n"
                              "Random Model1 Share=0.500\r\nRandom Model2 Share=0.500\r\n"
                              "[Unit]\r\nSize=4,4,4\r\nDPI=300,300\r\nThickness=25.4\r\n";
    WriteAll(m_Root / "Plain.zmu", plain);

    // Starts from an initial record and sets only what the second file states, so the other fields
    // hold what a reset must give.
    ZMUnitRecord expected;
    expected.materials[0] = "A";
    expected.materials[1] = "B";
    expected.materialCount = 2;
    expected.random = true;
    expected.randomShares[0] = expected.randomShares[1] = 0.5f;
    expected.sizeX = expected.sizeY = expected.sizeZ = 4;
    expected.dpiX = expected.dpiY = 300;
    expected.dpiZ = 1000;

    ZMUnitRecord u;
    ZMUnitReadInfo info;
    ASSERT_TRUE(ReadUnitFile((m_Root / "First.zmu").string(), u, nullptr, {}, &info)) << info.error;
    // Makes sure the first read really filled the record. Without that the comparison after the
    // second read would prove nothing.
    ASSERT_FLOAT_EQ(u.randomSupportShare, 0.125f);
    ASSERT_TRUE(ReadUnitFile((m_Root / "Plain.zmu").string(), u, nullptr, {}, &info)) << info.error;
    // The writer gives a record's whole image: equal images, equal records.
    std::string read, wanted;
    // A random unit has no cells to write, so null and 0 are accepted here. The name and the empty
    // signing text are the same in both calls, so only the records can make a difference.
    ASSERT_TRUE(FormatUnit(u, nullptr, 0, "x", "", read));
    ASSERT_TRUE(FormatUnit(expected, nullptr, 0, "x", "", wanted));
    EXPECT_EQ(read, wanted);
    EXPECT_EQ(u.randomSupportShare, 0.0f);
    EXPECT_EQ(u.coatingNames, expected.coatingNames);
    // Compared directly because the image cannot show it: a coating without a name is not written,
    // so a value left over in its slot would go unnoticed.
    EXPECT_EQ(u.coatingValues, expected.coatingValues);
    EXPECT_EQ(u.materials, expected.materials);
    EXPECT_EQ(u.text, "");
    EXPECT_EQ(u.color, 0x808080u);
    EXPECT_TRUE(u.visible);
    EXPECT_EQ(u.distribution, expected.distribution);
}

} // namespace unit_file_test
