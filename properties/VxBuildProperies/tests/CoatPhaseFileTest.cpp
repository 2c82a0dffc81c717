/*
 * Checks how coating texts become the coating fields of a MainFrame_Var. Most cases go straight to
 * ReadCoatPhaseText as strings, so they need no files; the last test covers which paths
 * ReadCoatPhaseFile accepts. Each refused text or path must also give a reason.
 */
#include "CoatPhaseFile.h"

#include <gtest/gtest.h>
#include <string>

namespace coat_phase_file_test {

namespace {

struct CoatRow {
    const char* name;
    const char* text;
    bool ok;
    int coatings;
    int splitRange, rangeNum; // of material 0
    // Two groups of X, Y and Z, the second one for Matte. Values given without Glossy or Matte
    // fill both groups, as in the first row. In the row with ranges, 0.2 at index 3 is Matte's X
    // of the second range.
    float thick[6];           // coatPhaseThick[0]
};

TEST(CoatPhaseFileTest, LinesFollowTheFileRules) {
    const CoatRow rows[] = {
        {"one range for all widths",
         "Material_0 = A\n X = 0.1\n Y = 0.2\n Z = 0.3\n",
         true,
         1,
         SR_False,
         1,
         {0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f}},
        {"ranges by width",
         "Material_0 = A\nWall width < 0.5\nGlossy\n X = 0.1\n0.5 < Wall width\nMatte\n X = 0.2\n",
         true,
         1,
         SR_True,
         2,
         {0, 0, 0, 0.2f, 0, 0}},
        {"first material numbered 1", "Material_1 = A\n X = 0.1\n", false, 0, 0, 0, {}},
        {"range after the single range",
         "Material_0 = A\n X = 0.1\n0.1 < Wall width < 0.3\n",
         false,
         0,
         SR_False,
         1,
         {}},
        {"lines before the first material are ignored",
         "junk\n X = 9\nMaterial_0 = A\n",
         true,
         1,
         SR_Undefined,
         0,
         {}},
        {"crlf and short lines",
         "Material_0 = A\r\n\r\nab\r\n X = 0.4\r\n",
         true,
         1,
         SR_False,
         1,
         {0.4f, 0, 0, 0.4f, 0, 0}},
        {"material 10 refused",
         "Material_0 = A\nMaterial_1 = B\nMaterial_2 = C\nMaterial_3 = D\nMaterial_4 = E\n"
         "Material_5 = F\nMaterial_6 = G\nMaterial_7 = H\nMaterial_8 = I\nMaterial_9 = J\n"
         "Material_10 = K\n",
         false,
         0,
         0,
         0,
         {}},
    };
    for (const CoatRow& r : rows) {
        MainFrame_Var f;
        std::string reason;
        EXPECT_EQ(ReadCoatPhaseText(r.text, f, &reason), r.ok) << r.name << ": " << reason;
        // The range fields are compared for refused texts too, so these rows fix what was already
        // read when the text was refused. The unary plus hands the macro a plain value instead of
        // a reference to the field.
        EXPECT_EQ(+f.shell_section[0].split_range, r.splitRange) << r.name;
        EXPECT_EQ(+f.shell_section[0].range_num, r.rangeNum) << r.name;
        if (!r.ok) {
            EXPECT_FALSE(reason.empty()) << r.name;
            continue;
        }
        EXPECT_EQ(+f.iCoating, r.coatings) << r.name;
        EXPECT_EQ(+f.shell_section_num, r.coatings) << r.name;
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(+f.coatPhaseThick[0][i], r.thick[i]) << r.name << " " << i;
    }
}

TEST(CoatPhaseFileTest, RangesAndNamesStayInsideTheirFields) {
    // The name of 300 letters is cut to 99. The loop writes the ranges 0 to 1 up to 10 to 11,
    // eleven in all and the most a material may have; a twelfth is refused and the count stays at
    // eleven.
    std::string text = "Material_0 = " + std::string(300, 'n') + "\n";
    for (int i = 0; i < 11; ++i)
        text += std::to_string(i) + " < Wall width < " + std::to_string(i + 1) + "\n";
    MainFrame_Var f;
    ASSERT_TRUE(ReadCoatPhaseText(text, f));
    EXPECT_EQ(std::string(f.coatMaterials[0]), std::string(99, 'n'));
    EXPECT_EQ(+f.shell_section[0].range_num, kMaxWallRanges);
    std::string reason;
    EXPECT_FALSE(ReadCoatPhaseText(text + "11 < Wall width < 12\n", f, &reason));
    EXPECT_NE(reason.find("more than 11"), std::string::npos);
    EXPECT_EQ(+f.shell_section[0].range_num, kMaxWallRanges);
}

TEST(CoatPhaseFileTest, OnlyMaterialMixFilesHaveCoatingFiles) {
    MainFrame_Var f;
    std::string reason;
    EXPECT_FALSE(ReadCoatPhaseFile("/tmp/varno.ini", f, {}, &reason));
    EXPECT_NE(reason.find("not a material-mix"), std::string::npos);
    // A .cmt path is accepted as a material mix, and the reason names the .zmx file of the same
    // base name that could not be read.
    EXPECT_FALSE(ReadCoatPhaseFile("/tmp/no-such-mix.cmt", f, {}, &reason));
    EXPECT_NE(reason.find("no-such-mix.zmx"), std::string::npos);
}

} // namespace

} // namespace coat_phase_file_test
