// Our unit reader and writer against an outside one written in Python from
// the file's description (tests/zmu_oracle.py), both ways: the two writers
// give the same bytes, and each reader reads the other's file alike.
#include "TestSupport.h"
#include "UnitDescription.h"

namespace oracle_test {

using namespace test;

namespace {

struct OracleCase {
    const char* name;
    const char* spec;                                         // the unit for the oracle, as JSON
    std::function<ZMUnitRecord(std::vector<uint8_t>&)> build; // ... and for us
    bool encode;
    // An empty string means unsigned; the test decides by looking at the first character.
    const char* sign;
    // GoogleTest finds this friend through the argument's type and prints the case name instead of
    // raw bytes.
    friend void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }
};

// Must describe the same unit as kSlicedSpec, field for field, or the byte comparison fails:
// 0xc0ffee is 12648430 there, and a thickness of 32 microns becomes 25400 / 32 = 793.75 dpi in Z.
ZMUnitRecord Sliced(std::vector<uint8_t>& cells) {
    ZMUnitRecord u = PatternUnit({"Rigid White", "Rigid Black", "Pellix Clear"}, 37, 6, 4, cells);
    u.text = "Three, with \"quotes\"";
    u.color = 0xc0ffee;
    u.coatingNames[0] = "Gloss";
    u.coatingValues[0] = 2.5f;
    u.dpiX = 300;
    u.dpiY = 450;
    u.dpiZ = 25400.0f / 32.0f;
    return u;
}

const char* kSlicedSpec =
    R"({"materials": ["Rigid White", "Rigid Black", "Pellix Clear"], "size": [37, 6, 4],)"
    R"( "pattern": "xyz", "text": "Three, with \"quotes\"", "color": 12648430,)"
    R"( "coatings": [["Gloss", 2.5]], "dpi": [300, 450], "thickness": 32})";

class Oracle : public FreshFolders, public ::testing::WithParamInterface<OracleCase> {};

} // namespace

TEST_P(Oracle, WritersAgreeByteForByteAndReadersAlike) {
    const OracleCase& c = GetParam();
    const fs::path ours = m_Root / "ours" / "Mix One.zmu";
    const fs::path theirs = m_Root / "theirs" / "Mix One.zmu";
    std::vector<uint8_t> cells;
    const ZMUnitRecord unit = c.build(cells);
    WriteUnit(ours, unit, cells, c.encode, c.sign);
    fs::create_directories(theirs.parent_path());
    // The signing texts contain spaces, so they are quoted to stay one argument. Neither they nor
    // the specs may contain a single quote.
    std::string flags = std::string(c.encode ? " --encode" : "") +
                        (*c.sign ? std::string(" --sign '") + c.sign + "'" : "");
    RunOracle("write '" + std::string(c.spec) + "' '" + theirs.string() + "'" + flags);
    EXPECT_EQ(ReadAll(ours), ReadAll(theirs));

    // Both files are read even if the bytes above differ, because EXPECT_EQ lets the test go on;
    // the two descriptions can then show where they part.
    for (const fs::path& file : {ours, theirs}) {
        ZMUnitRecord read;
        std::vector<uint8_t> readCells;
        ZMUnitReadInfo info;
        ZMUnitReadOptions options;
        options.signingText = c.sign;
        ASSERT_TRUE(ReadUnitFile(file.string(), read, &readCells, options, &info)) << info.error;
        // Only the bare file name goes into our description, which keeps the temporary folder out
        // of the compared text.
        const std::string mine =
            zm::DescribeUnit(file.filename().string(), read, &readCells, info, *c.sign != 0);
        const std::string other =
            RunOracle("dump '" + file.string() + "'" +
                      (*c.sign ? std::string(" --sign '") + c.sign + "'" : ""));
        EXPECT_EQ(mine, other) << file;
        // A random unit is given by shares, and its builder leaves the cell vector empty, so there
        // is nothing to compare.
        if (!unit.random) {
            EXPECT_EQ(readCells, cells);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Units, Oracle,
    ::testing::Values(
        OracleCase{
            "Random",
            R"({"materials": ["Rigid White", "Rigid Black"], "random": true,)"
            R"( "shares": [0.3, 0.6], "support": 0.1, "size": [20, 10, 5]})",
            [](std::vector<uint8_t>&) {
                ZMUnitRecord u = RandomUnit({"Rigid White", "Rigid Black"}, {0.3f, 0.6f}, 0.1f);
                u.sizeX = 20;
                u.sizeY = 10;
                u.sizeZ = 5;
                return u;
            },
            false, ""},
        OracleCase{"Sliced", kSlicedSpec, Sliced, false, ""},
        OracleCase{"Encoded", kSlicedSpec, Sliced, true, ""},
        OracleCase{"Signed", kSlicedSpec, Sliced, false, "Printer Model 500"},
        OracleCase{"EncodedAndSigned", kSlicedSpec, Sliced, true, "A Much Longer Station Name"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace oracle_test
