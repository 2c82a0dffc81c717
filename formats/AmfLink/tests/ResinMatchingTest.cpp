// The two matching rules through the bridge: the first resin for AMF parts
// without a material, the nearest colour for VRML parts, with ties, the
// maximum distance and an empty resin list.
#include "AmfLinkTestSupport.h"

#include <gtest/gtest.h>

namespace resin_matching_test {

using amflinktest::Import;
using amflinktest::MakeResins;
using amflinktest::ResinRow;
using amflinktest::TempDir;
using amflinktest::WriteText;

// Scene() writes the same file on each call, so a scene has to be imported before the next one is
// built.
class ResinMatchingTest : public ::testing::Test {
protected:
    // A scene of one Box per colour (0 to 255 per channel; negative: no
    // Material).
    std::string Scene(const std::vector<std::array<double, 3>>& colours) {
        // Part order is the order of the colours, because one Shape is written per entry inside a
        // single Group; the tests index parts on that basis.
        std::string text = "#VRML V2.0 utf8\nGroup { children [\n";
        for (const auto& c : colours) {
            text += "Shape { ";
            // Only the first channel is tested, so {-1, 0, 0} gives a Shape without an Appearance.
            // Otherwise channels are divided by 255 and printed with six decimals: 250 becomes
            // 0.980392, which scales back to about 249.99996. Limits in the rows should therefore
            // stay clear of an exact distance.
            if (c[0] >= 0)
                text += "appearance Appearance { material Material { diffuseColor " +
                        std::to_string(c[0] / 255) + " " + std::to_string(c[1] / 255) + " " +
                        std::to_string(c[2] / 255) + " } } ";
            text += "geometry Box { } }\n";
        }
        const std::string path = m_Dir / "in/colours.wrl";
        WriteText(path, text + "] }\n");
        return path;
    }

    TempDir m_Dir;
};

TEST_F(ResinMatchingTest, NearestColourRule) {
    const std::vector<ResinRow> whiteRed = {{"White", 255, 255, 255}, {"Red", 255, 0, 0}};
    const struct {
        const char* name;
        std::vector<ResinRow> resins;
        std::vector<std::array<double, 3>> parts;
        // The limit decides the flag, not the choice: at limit 10 the part 15 away from Red still
        // gets Red, but notMatched is set.
        double maxDistance;
        // One expected name per part, in scene order. In the two-part row black is 255 from Red
        // and about 441.7 from White, so it takes Red too, and its distance above 100 sets the
        // flag for the whole import.
        std::vector<std::string> materials;
        bool notMatched;
    } rows[] = {
        // Red is 15 away, white about 346.5.
        {"near red, limit 20", whiteRed, {{250, 10, 10}}, 20, {"Red"}, false},
        {"near red, limit 10", whiteRed, {{250, 10, 10}}, 10, {"Red"}, true},
        {"one far part sets the flag",
         whiteRed,
         {{255, 0, 0}, {0, 0, 0}},
         100,
         {"Red", "Red"},
         true},
        {"equal resins: the earlier",
         {{"First", 9, 9, 9}, {"Second", 9, 9, 9}},
         {{0, 0, 0}},
         100000,
         {"First"},
         false},
        {"no Material: white", whiteRed, {{-1, 0, 0}}, 0, {"White"}, false},
        {"no resin: kept, flagged", {}, {{1, 2, 3}}, 100000, {"NoMaterial"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto resins = MakeResins(row.resins);
        const auto result = Import(Scene(row.parts), "wrl", m_Dir / "out", resins, row.maxDistance);
        // A failed import ends the test here, before the parts are indexed.
        ASSERT_TRUE(result.ok) << result.error;
        std::vector<std::string> materials;
        for (std::size_t i = 0; i < row.parts.size(); ++i)
            materials.push_back(result.Part(0, i).GetMaterial());
        EXPECT_EQ(materials, row.materials);
        EXPECT_EQ(result.notMatched, row.notMatched);
        // The part must carry the resin's own colour: in the near-red rows a copied model colour
        // would give about 250 instead of 255.
        if (row.materials[0] == "Red") {
            EXPECT_EQ(result.Part(0, 0).GetMaterialColorVal(0), 255.0);
        }
    }
}

// The first resin goes to AMF parts without a material; the flag is set
// only when there was such a part, else it keeps the caller's value.
TEST_F(ResinMatchingTest, FirstResinRule) {
    // The mesh element stays open here; amf() closes it after the volumes, which share these
    // vertices.
    const std::string tetra =
        "<mesh><vertices>"
        "<vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates></vertex>"
        "<vertex><coordinates><x>1</x><y>0</y><z>0</z></coordinates></vertex>"
        "<vertex><coordinates><x>0</x><y>1</y><z>0</z></coordinates></vertex></vertices>";
    const std::string tri = "<triangle><v1>0</v1><v2>1</v2><v3>2</v3></triangle>";
    // Material 1 has a name and material 2 has none, so a volume can refer to either or to no
    // material at all.
    auto amf = [&](const std::string& volumes) {
        const std::string path = m_Dir / "in/first.amf";
        WriteText(path, "<amf><object id=\"0\">" + tetra + volumes +
                            "</mesh></object><material id=\"1\"><metadata "
                            "type=\"name\">Named</metadata></material><material id=\"2\"/></amf>");
        return path;
    };
    const auto resins = MakeResins({{"A", 1, 2, 3}, {"B", 4, 5, 6}});
    // The three volumes become parts 0 to 2. Part 2 refers to the nameless material, so it counts
    // as having one and keeps an empty name instead of taking resin A.
    const std::string three = "<volume>" + tri + "</volume><volume materialid=\"1\">" + tri +
                              "</volume><volume materialid=\"2\">" + tri + "</volume>";
    auto result = Import(amf(three), "amf", m_Dir / "out", resins);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.Part(0, 0).GetMaterial(), "A");
    EXPECT_EQ(result.Part(0, 0).GetMaterialColorVal(1), 2.0);
    EXPECT_EQ(result.Part(0, 1).GetMaterial(), "Named");
    EXPECT_EQ(result.Part(0, 2).GetMaterial(), "");
    EXPECT_TRUE(result.notMatched);

    const std::string named = "<volume materialid=\"1\">" + tri + "</volume>";
    // Both starting values are needed, since a single one could not tell an untouched flag from
    // one set to that value.
    for (const bool callerFlag : {false, true}) {
        // The bridge is called directly so that the test can choose the flag's value beforehand.
        CFormat3dBridge bridge(amf(named), "amf", m_Dir / "out2");
        AssemblyArray assemblies;
        bool flag = callerFlag;
        float scale = 1;
        ASSERT_TRUE(bridge.OnExternalFileLoading(&resins, &assemblies, 0, flag, scale));
        EXPECT_EQ(flag, callerFlag);
    }
}

} // namespace resin_matching_test
