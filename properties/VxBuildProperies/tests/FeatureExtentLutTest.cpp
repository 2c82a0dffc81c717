/*
 * Feeds ini text held in memory to ReadFeatureExtentLut and checks its return value, the two rows
 * it fills and the lines it logs. The first test runs a table of small [HQ] sections, with a fresh
 * document and record for each one, so no case sees what another left behind. The other two build
 * long sections in a loop to pass the limit on points and the limit on section size. The rows
 * belong to a packed record, so results are read back through Elem and never by a direct float
 * reference.
 */
#include "FeatureExtentLut.h"

#include "VxBuildProperies/MainFrame_Var.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace feature_extent_lut_test {

namespace {

// An entry of a row of the packed record: its floats are not aligned, so they
// are copied out rather than read through a float reference.
float Elem(const float* row, std::size_t i) {
    float v;
    std::memcpy(&v, reinterpret_cast<const char*>(row) + i * sizeof(float), sizeof(v));
    return v;
}

struct LutRow {
    const char* name;
    std::string section; // the lines of [HQ]
    bool isX;
    int result;
    std::vector<float> extents, offsets; // expected rows; empty: untouched
    const char* logPart;                 // a piece of the last log line, or ""
};

TEST(FeatureExtentLutTest, ReadsCheckesAndRefusesTables) {
    // The results fall into groups: a positive number counts the points stored, 0 means no line
    // matched the table and axis asked for, -2 a line that cannot be parsed and -3 points that
    // fail as a curve. In "too steep" the offset grows by 0.15 while the extent grows by 0.1; the
    // accepted first case grows by 0.15 over 0.4. "falling" shows that points are taken in file
    // order and not sorted, since 0.5 followed by 0.2 is refused.
    const LutRow rows[] = {
        {"two X points",
         "Feature Extent Offset X 0.1 = 0.05\nFeature Extent Offset X 0.5 = 0.2\n",
         true,
         2,
         {0.1f, 0.5f},
         {0.05f, 0.2f},
         "2 lines read from section [HQ] of file varno.ini"},
        {"Y asked, only X given",
         "Feature Extent Offset X 0.1 = 0.05\n",
         false,
         0,
         {},
         {},
         "Lut Missing in section [HQ]"},
        {"too steep",
         "Feature Extent Offset X 0.1 = 0.05\nFeature Extent Offset X 0.2 = 0.2\n",
         true,
         -3,
         {},
         {},
         "not monotonous or too steep: (0.100000, 0.050000) (0.200000, 0.200000)"},
        {"falling",
         "Feature Extent Offset X 0.5 = 0.05\nFeature Extent Offset X 0.2 = 0.1\n",
         true,
         -3,
         {},
         {},
         "not monotonous"},
        {"axis Z", "Feature Extent Offset Z 0.1 = 0.05\n", true, -2, {}, {}, "Wrong parameter: Z"},
        {"long axis word",
         "Feature Extent Offset XYZWXYZWXYZWXYZWXYZW 0.1 = 0.05\n",
         true,
         -2,
         {},
         {},
         "Wrong parameter"},
        {"too few numbers",
         "Feature Extent Offset X 0.1 = none\n",
         true,
         -2,
         {},
         {},
         "Too few parameters"},
        {"single point", "Feature Extent Offset y 0.3 = 0.3\n", false, 1, {0.3f}, {0.3f}, ""},
        {"other table ignored", "Feature Extent Outline Gap X 0.1 = 0.05\n", true, 0, {}, {}, ""},
    };
    for (const LutRow& r : rows) {
        platform::profile::Document doc("[HQ]\n" + r.section);
        MainFrame_Var f;
        // Index 0 tells whether the row was written at all. Index 3 lies past the longest table
        // here, two points, so it turns to 0 only if the whole row is cleared before filling.
        f.iOffsetLutX[0][0] = 9; // earlier values
        f.iOffsetLutX[0][3] = 9;
        // Only the final line survives. If nothing is logged the string stays empty, and a row
        // whose logPart is "" still passes, because an empty piece is found in any string.
        std::string lastLog;
        const int result = ReadFeatureExtentLut(doc, "HQ", f.iOffsetLutX[0], "Offset",
                                                "/data/Config/varno.ini", f.iOffsetLutX[1], r.isX,
                                                [&](const std::string& line) { lastLog = line; });
        EXPECT_EQ(result, r.result) << r.name;
        // No expected extents covers both 0 and the negative results: a call that stores nothing
        // must leave the earlier values alone.
        if (r.extents.empty()) {
            EXPECT_EQ(Elem(f.iOffsetLutX[0], 0), 9) << r.name << ": rows untouched";
        } else {
            for (std::size_t i = 0; i < r.extents.size(); ++i) {
                EXPECT_EQ(Elem(f.iOffsetLutX[0], i), r.extents[i]) << r.name;
                EXPECT_EQ(Elem(f.iOffsetLutX[1], i), r.offsets[i]) << r.name;
            }
            EXPECT_EQ(Elem(f.iOffsetLutX[0], 3), 0) << r.name << ": rows cleared first";
        }
        EXPECT_NE(lastLog.find(r.logPart), std::string::npos) << r.name << ": " << lastLog;
    }
}

TEST(FeatureExtentLutTest, MoreThanFiftyPointsKeepTheFirstFifty) {
    std::string text = "[HQ]\n";
    // Extents run 1, 2, 3 and offsets 0.5, 1, 1.5, a steady slope of one half, so the only thing
    // wrong with the table is its 80 points.
    for (int i = 0; i < 80; ++i)
        text += "Feature Extent Offset X " + std::to_string(i + 1) + " = " +
                std::to_string(0.5 * (i + 1)) + "\n";
    platform::profile::Document doc(text);
    MainFrame_Var f;
    std::vector<std::string> logs;
    EXPECT_EQ(ReadFeatureExtentLut(doc, "HQ", f.iOffsetLutX[0], "Offset", "m.ini", f.iOffsetLutX[1],
                                   true, [&](const std::string& line) { logs.push_back(line); }),
              kLutPoints);
    // The last slot, index 49, holds the fiftieth extent, which is 50; points 51 to 80 are dropped
    // rather than failing the call.
    EXPECT_EQ(Elem(f.iOffsetLutX[0], 49), 50);
    EXPECT_NE(logs.front().find("more than 50"), std::string::npos);
}

TEST(FeatureExtentLutTest, ASectionThatFillsTheBufferIsMissing) {
    std::string text = "[HQ]\nFeature Extent Offset X 0.1 = 0.05\n";
    // Each padding line takes 40 to 42 characters, about 41,900 in all. The one good point stands
    // before them, yet the result is 0, so an overlong section is not read in part.
    for (int i = 0; i < 1000; ++i)
        text += "Padding" + std::to_string(i) + "=" + std::string(30, 'p') + "\n";
    platform::profile::Document doc(text);
    MainFrame_Var f;
    EXPECT_EQ(ReadFeatureExtentLut(doc, "HQ", f.iOffsetLutX[0], "Offset", "m.ini", f.iOffsetLutX[1],
                                   true, [](const std::string&) {}),
              0);
}

} // namespace

} // namespace feature_extent_lut_test
