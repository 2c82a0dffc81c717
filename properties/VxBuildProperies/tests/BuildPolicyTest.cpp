// The build policy: how a job's materials print on the loaded ones. Expected
// results are worked by hand from the policy's rules (material families of
// the machine ini, the tray's policy bits).
#include "ConfigFixture.h"

#include "BuildPolicy.h"

#include "VxBuildProperies/SceneExports.h"

#include "QxBridge/VxSceneNoUseGeom.h"

namespace build_policy_test {

namespace {

using Names = std::vector<std::string>;

// Adds two material families to the fixture's machine ini. The append has to follow CopyFixture,
// which overwrites files that exist, and the leading line break puts the section header on a line
// of its own.
class BuildPolicyTest : public ConfigFixture {
protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        CopyFixture();
        std::ofstream(m_Data / "Config/varno.ini", std::ios::app)
            << "\n[ResinFamilies]\nVero=verowhite, veroclear, verocyan\n"
               "Tango=tangoblack,tangoplus\n";
    }
};

// Only the character behind the word decides: "vero" fails in "verowhite" because a "w" follows,
// while "white" matches there although letters come before it. A failed occurrence does not end
// the search, as "verox vero" shows.
TEST(FamilyMatchTest, AWordMatchesWhereNoLetterOrDigitFollowsIt) {
    struct Row {
        const char* word;
        const char* text;
        bool match;
    } rows[] = {
        {"veroclear", "vero=verowhite, veroclear, verocyan", true},
        {"verocyan", "vero=verowhite, veroclear, verocyan", true}, // ends the line
        {"vero", "verowhite", false},
        {"vero", "verox vero", true}, // the second occurrence
        {"vero", "vero1 vero2", false},
        {"white", "verowhite,x", true}, // nothing is asked of what comes before
        {"tango", "vero=verowhite", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FamilyMatch(r.word, r.text), r.match) << r.word << " in " << r.text;
}

// The result is the whole family line in lower case, key included. A material in no family comes
// back as its own name in lower case with found set to false, which also shows that an earlier
// true is overwritten.
TEST_F(BuildPolicyTest, TheFamilyOfAMaterialIsItsFirstLine) {
    bool found = false;
    EXPECT_EQ(MaterialFamily("VeroCyan", found), "vero=verowhite, veroclear, verocyan");
    EXPECT_TRUE(found);
    EXPECT_EQ(MaterialFamily("TangoPlus", found), "tango=tangoblack,tangoplus");
    EXPECT_TRUE(found);
    EXPECT_EQ(MaterialFamily("FullCure", found), "fullcure");
    EXPECT_FALSE(found);
}

// Each row gives the loaded and wanted materials, the DJ flag and the policy bits, then the result
// and what the call leaves in its arguments. With DJ on, the rows show bit 2 leading to result 2
// with high speed set, and bit 4 to result 4 without it; 0 means the job is refused. In the
// multi-material rows the loaded list is put into the job's order with the unused material last,
// or left alone when a material is missing.
TEST_F(BuildPolicyTest, DecisionsOnTheLoadedMaterials) {
    struct Row {
        const char* name;
        // The spelling in loadedAfter matters: a material change writes the name in upper case,
        // while a walk through the family to its end writes it as the job spells it. In "family
        // walk stopped", TangoBlack is outside the Vero family, so only the first entry changes.
        Names loaded, job;
        int dj, policy;
        int result;
        Names loadedAfter;
        int djAfter;
        char highSpeed, mix;
    } rows[] = {
        {"single loaded", {"VeroClear"}, {"veroclear"}, 0, 0, 1, {"VeroClear"}, 0, 0, 0},
        {"single loaded, DJ high speed",
         {"VeroClear"},
         {"VeroClear"},
         1,
         2,
         2,
         {"VeroClear"},
         1,
         1,
         0},
        {"single loaded, DJ high quality",
         {"VeroClear"},
         {"VeroClear"},
         1,
         4,
         4,
         {"VeroClear"},
         1,
         0,
         0},
        {"mixing in the family",
         {"VeroWhite", "VeroCyan"},
         {"VeroClear"},
         0,
         1,
         1,
         {"VeroWhite", "VeroCyan"},
         0,
         0,
         1},
        {"material change without DJ",
         {"TangoBlack"},
         {"VeroClear"},
         0,
         1,
         1,
         {"VEROCLEAR"},
         0,
         0,
         0},
        {"material change for DJ", {"TangoBlack"}, {"VeroClear"}, 1, 2, 2, {"VEROCLEAR"}, 1, 1, 0},
        {"family walked to the end",
         {"VeroWhite", "VeroCyan"},
         {"VeroClear"},
         1,
         3,
         2,
         {"VeroClear", "VeroClear"},
         1,
         1,
         0},
        {"family walk stopped",
         {"VeroWhite", "TangoBlack"},
         {"VeroClear"},
         1,
         5,
         4,
         {"VEROCLEAR", "TangoBlack"},
         1,
         0,
         0},
        {"nothing loaded", {}, {"VeroClear"}, 1, 2, 0, {}, 1, 0, 0},
        {"multi all loaded",
         {"VeroCyan", "VeroClear", "Tango"},
         {"VeroClear", "VeroCyan"},
         0,
         0,
         1,
         {"VeroClear", "VeroCyan", "Tango"},
         0,
         0,
         0},
        {"multi one missing",
         {"VeroClear", "VeroCyan"},
         {"VeroClear", "VeroWhite"},
         0,
         0,
         0,
         {"VeroClear", "VeroCyan"},
         0,
         0,
         0},
    };
    for (const Row& r : rows) {
        // ApplyPolicy rewrites its lists and the DJ flag, so it works on copies and the row keeps
        // its starting values for comparison.
        Names loaded = r.loaded, job = r.job;
        int dj = r.dj;
        // Both start at 0, so a row that expects 0 also holds when the call leaves them unwritten.
        char highSpeed = 0, mix = 0;
        EXPECT_EQ(ApplyPolicy(loaded, job, &dj, &highSpeed, &mix, r.policy), r.result) << r.name;
        EXPECT_EQ(loaded, r.loadedAfter) << r.name;
        EXPECT_EQ(dj, r.djAfter) << r.name;
        EXPECT_EQ(highSpeed, r.highSpeed) << r.name;
        EXPECT_EQ(mix, r.mix) << r.name;
    }
}

TEST_F(BuildPolicyTest, EveryDecisionEndsWhateverTheInput) {
    // A decision that changed the list for ever would never come back here.
    const Names materials[] = {{}, {"VeroClear"}, {"TangoBlack"}, {"VeroWhite", "TangoPlus"}, {""}};
    // Five loaded lists, five jobs, eight policies and three DJ values make 600 calls, among them
    // empty lists, an empty name and a DJ flag of -1. The two output flags are passed as null
    // throughout.
    for (const Names& loadedStart : materials)
        for (const Names& job : materials)
            for (int policy = 0; policy < 8; ++policy)
                for (int djStart : {-1, 0, 1}) {
                    Names loaded = loadedStart, jobCopy = job;
                    int dj = djStart;
                    const int result = ApplyPolicy(loaded, jobCopy, &dj, nullptr, nullptr, policy);
                    EXPECT_TRUE(result == 0 || result == 1 || result == 2 || result == 4);
                }
}

// Policy -1 leaves the policy to the scene's user data. "Allow DJ HS" with DJ on gives 2, the
// result bit 2 gives in the table above, and the empty job is filled with the scene's material.
TEST_F(BuildPolicyTest, AnEmptyJobTakesTheTraysMaterialsAndPolicy) {
    VxSceneNoUseGeom scene;
    ASSERT_EQ(scene.OpenNewModelFile(""), QxErrorNone);
    scene.SetUserData("Resin Type", "Color", "VeroClear");
    scene.SetUserData("Build Policy", "Allow DJ HS", "1");
    SetScene(&scene);
    Names loaded{"VeroClear"}, job;
    int dj = 1;
    EXPECT_EQ(ApplyPolicy(loaded, job, &dj, nullptr, nullptr, -1), 2);
    EXPECT_EQ(job, Names{"VeroClear"});
    // The scene is a local object, so it is withdrawn before it is destroyed.
    SetScene(nullptr);
}

} // namespace

} // namespace build_policy_test
