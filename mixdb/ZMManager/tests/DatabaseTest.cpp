// The database and the server's list, folder and composition methods on the
// fixture database of testdata/mixdb (written by the outside unit writer).
#include "TestSupport.h"
#include "ZMManager/IZMManager.h"
#include "platform/Profile.h"

#include <algorithm>
#include <map>
#include <set>

namespace database_test {

using namespace test;

namespace {

// In ascending order these are Pellix Clear, Rigid Black, Rigid White. Set folders join their
// names in that order, which is why the tests below write RB before RW in folder names.
const std::string RW = "Rigid White", RB = "Rigid Black", PC = "Pellix Clear";

// Gives each test its own copy of the fixture database, so tests may add, cut or overwrite units
// without touching the source tree.
class MixFixture : public FreshFolders {
protected:
    void SetUp() override {
        // The base comes first because m_Root, on which the paths below are built, belongs to it.
        FreshFolders::SetUp();
        m_Db = m_Root / "db" / "ZMDesign";
        fs::create_directories(m_Db);
        fs::copy(fs::path(VARNO_SOURCE_DIR) / "testdata/mixdb/ZMDesign", m_Db,
                 fs::copy_options::recursive);
        // Without this setting the server would turn to its default root in the data folder
        // instead of the copy.
        Setting("Path", m_Db.string());
        m_pZM = MakeZMManager();
    }
    // A failed ASSERT_TRUE leaves just this helper, not the calling test, which runs on with the
    // old setting but is reported as failed.
    void Setting(const std::string& key, const std::string& value) {
        ASSERT_TRUE(platform::profile::WriteString((m_Root / "ini" / "VxStudio.ini").string(),
                                                   "Zmdesign\\Database", key, value));
    }
    fs::path Materials() const { return m_Db / "Materials"; }
    // The closing slash is part of what the folder methods return, so comparisons need it here
    // too.
    std::string Folder(const std::string& set) const { return (Materials() / set).string() + "/"; }

    fs::path m_Db;
    std::unique_ptr<IZMManager> m_pZM;
};

// The colour is written as a signed decimal number: Coal with 0x050505 becomes
// "Coal\n328965\n1\nCoal". No line end follows the text.
std::string Entry(const std::string& name, uint32_t color, bool visible, const std::string& text) {
    return name + "\n" + std::to_string(int32_t(color)) + "\n" + (visible ? "1" : "0") + "\n" +
           text;
}

// Puts the mix's own materials between the visibility flag and the text, and their count last.
// Shadow gives "Shadow\n1052688\n0\nRigid White\nRigid Black\nHidden one\n2". The order of the
// materials matters, since it is the mix's order and not always the requested one.
std::string Extended(const std::string& name, uint32_t color, bool visible,
                     const std::vector<std::string>& materials, const std::string& text) {
    std::string s =
        name + "\n" + std::to_string(int32_t(color)) + "\n" + (visible ? "1" : "0") + "\n";
    for (const std::string& m : materials)
        s += m + "\n";
    return s + text + "\n" + std::to_string(materials.size());
}

// The lists of the two-material methods, worked out by hand from the rules:
// substitute folders are those of {X, "Generic", "Generic Hard"} for rigid X
// (and "Generic Soft" for flexible ones), entries are ranked 3 for each
// material in place and 1 for a generic class of the requested family, and
// a name listed twice keeps its better-ranked entry only.
struct ListCase {
    // Also becomes the last part of the test's name, so it has to be unique in the suite and made
    // of letters and digits.
    const char* name;
    std::string a, b;
    int method; // 2 GetZentileMaterials, 3 ...Ex, 6 ...App (7: substitutes)
    std::vector<std::string> expected;
    // GoogleTest finds this by argument lookup and prints the case name on a failure; otherwise it
    // would dump the bytes of the struct.
    friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
};

class MixLists : public MixFixture, public ::testing::WithParamInterface<ListCase> {};

} // namespace

TEST_P(MixLists, GiveTheStringsOfTheirMode) {
    const ListCase& c = GetParam();
    std::vector<std::string> list;
    // A case with a method number outside the switch keeps this value and fails at the ASSERT_EQ
    // below.
    ZMResult r = kZMFalse;
    switch (c.method) {
    case 2:
        r = m_pZM->GetZentileMaterials(c.a, c.b, list);
        break;
    case 3:
        r = m_pZM->GetZentileMaterialsEx(c.a, c.b, list);
        break;
    case 6:
        r = m_pZM->GetZentileMaterialsApp(c.a, c.b, list, 0);
        break;
    case 7:
        r = m_pZM->GetZentileMaterialsApp(c.a, c.b, list, 1);
        break;
    }
    ASSERT_EQ(r, kZMOk);
    // Compares order as well as content, so the expected lists have to be written in ascending
    // order of name.
    EXPECT_EQ(list, c.expected);
}

// Smudge holds its materials as {RB, RW}. A request for {RW, RB} therefore lists it with
// substitutes but not without them. Stripes lies both in the pair's folder and in a generic one;
// the pair's entry ranks 3 + 3 = 6 against at most 3 + 1 = 4, so the extended form shows {RW, RB}.
// Unknown names and names with path steps are no error: the call gives kZMOk and an empty list.
INSTANTIATE_TEST_SUITE_P(
    Fixture, MixLists,
    ::testing::Values(
        ListCase{
            "NamesWithSubstitutes", RW, RB, 2, {"Coal", "Frost", "Shadow", "Smudge", "Stripes"}},
        ListCase{"TheOtherOrderGivesTheSameNames",
                 RB,
                 RW,
                 2,
                 {"Coal", "Frost", "Shadow", "Smudge", "Stripes"}},
        ListCase{"DescribedWithSubstitutes",
                 RW,
                 RB,
                 3,
                 {Entry("Coal", 0x050505, true, "Coal"), Entry("Frost", 0xf0f0f0, true, "Frost"),
                  Entry("Shadow", 0x101010, false, "Hidden one"),
                  Entry("Smudge", 0x404040, true, "Random speckle"),
                  Entry("Stripes", 0x202020, true, "Black and white stripes")}},
        ListCase{"ExtendedWithoutSubstitutesTakesTheRequestedOrderOnly",
                 RW,
                 RB,
                 6,
                 {Extended("Shadow", 0x101010, false, {RW, RB}, "Hidden one"),
                  Extended("Stripes", 0x202020, true, {RW, RB}, "Black and white stripes")}},
        ListCase{"ExtendedWithSubstitutesShowsEachMixsOwnMaterials",
                 RW,
                 RB,
                 7,
                 {Extended("Coal", 0x050505, true, {"Generic Hard", RB}, "Coal"),
                  Extended("Frost", 0xf0f0f0, true, {RW, "Generic"}, "Frost"),
                  Extended("Shadow", 0x101010, false, {RW, RB}, "Hidden one"),
                  Extended("Smudge", 0x404040, true, {RB, RW}, "Random speckle"),
                  Extended("Stripes", 0x202020, true, {RW, RB}, "Black and white stripes")}},
        ListCase{"FlexibleMaterialsTakeGenericSoft",
                 RW,
                 PC,
                 2,
                 {"Frost", "Glass", "Neutral", "Stripes"}},
        ListCase{"AnySoftScansFlexibleAndGenericFolders",
                 "Any Soft",
                 RW,
                 2,
                 {"Frost", "Glass", "Stripes"}},
        ListCase{
            "AnyHardScansRigidFolders", "Any Hard", RB, 2, {"Coal", "Shadow", "Smudge", "Stripes"}},
        ListCase{"UnknownMaterialsGiveAnEmptyList", "Nothing", "Else", 2, {}},
        ListCase{"NamesThatLeaveTheDatabaseFindNothing", "../..", "Materials", 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MixFixture, ThreeMaterialsListTheTripleAndItsPairsOnce) {
    std::vector<std::string> list;
    ASSERT_EQ(m_pZM->GetZentileMaterials3({RW, RB, PC}, list), kZMOk);
    // A multiset ignores order but still counts repeats. The pair RW, RB gives five names and RW,
    // PC gives four; Frost and Stripes are in both, so 5 + 4 - 2 = 7, and Tricolor makes eight.
    std::multiset<std::string> got(list.begin(), list.end());
    EXPECT_EQ(got, (std::multiset<std::string>{"Coal", "Frost", "Glass", "Neutral", "Shadow",
                                               "Smudge", "Stripes", "Tricolor"}));
    // Tricolor's own order is {PC, RB, RW}, the reverse of the request, yet it is listed without
    // substitutes. The pair method would leave out a mix whose order differs.
    ASSERT_EQ(m_pZM->GetZentileMaterialsAppEx({RW, RB, PC}, list, 0), kZMOk);
    EXPECT_NE(std::find(list.begin(), list.end(),
                        Extended("Tricolor", 0x00ff00, true, {PC, RB, RW}, "Three materials")),
              list.end());
    // An empty set is refused here, while GetZentileMaterialFolderEx takes it to mean the
    // Materials folder itself.
    EXPECT_EQ(m_pZM->GetZentileMaterialsEx3({}, list), kZMInvalidArg);
}

TEST_F(MixFixture, ListsAreCachedForTheirLifetimeAcrossModes) {
    std::vector<std::string> list;
    ASSERT_EQ(m_pZM->GetZentileMaterialsEx(RW, RB, list), kZMOk); // mode 5
    std::vector<uint8_t> cells;
    // Puts a sixth mix into the pair's folder after the list of five has been cached. From here on
    // a size of 5 means a cached answer and 6 a fresh scan.
    WriteUnit(Materials() / (RB + "_+_" + RW) / "Zebra.zmu", PatternUnit({RW, RB}, 2, 2, 1, cells),
              cells);
    // Mode 7 shares the cached list of mode 5 (the extended form is only formatting).
    ASSERT_EQ(m_pZM->GetZentileMaterialsApp(RW, RB, list, 1), kZMOk);
    EXPECT_EQ(list.size(), 5u);
    // Another object of the process shares the cache too; a list of another
    // mode is collected afresh.
    auto other = MakeZMManager();
    ASSERT_EQ(other->GetZentileMaterialsEx(RW, RB, list), kZMOk);
    EXPECT_EQ(list.size(), 5u);
    ASSERT_EQ(other->GetZentileMaterials(RW, RB, list), kZMOk);
    EXPECT_EQ(list.size(), 6u);
    // With a lifetime of zero the cached list of five no longer counts, so the same call that gave
    // 5 above now scans the folders and finds Zebra.
    Setting("Query Expiration (sec)", "0");
    ASSERT_EQ(m_pZM->GetZentileMaterialsApp(RW, RB, list, 1), kZMOk);
    EXPECT_EQ(list.size(), 6u);
}

TEST_F(MixFixture, TheMachinesOwnFolderIsUsedWhenItExists) {
    std::vector<std::string> list;
    ASSERT_EQ(m_pZM->sMhneName("Station 500"), kZMOk);
    ASSERT_EQ(m_pZM->GetZentileMaterials(RW, RB, list), kZMOk);
    // The machine's folder replaces the common one and is not merged with it: none of the five
    // common mixes appears.
    EXPECT_EQ(list, std::vector<std::string>{"Night"});
    std::string folder;
    // Empty names ask for the base folder, and that too moves to the machine's own.
    ASSERT_EQ(m_pZM->GetZentileMaterialFolder("", "", "", 0, folder), kZMOk);
    EXPECT_EQ(folder, Folder("Station 500"));
    // A machine without a folder of its own uses the common one.
    ASSERT_EQ(m_pZM->sMhneName("Station 900"), kZMOk);
    ASSERT_EQ(m_pZM->GetZentileMaterials(RW, RB, list), kZMOk);
    EXPECT_EQ(list.size(), 5u);
    // A name that would leave the database is refused and the last one kept.
    EXPECT_EQ(m_pZM->sMhneName("../Station 500"), kZMInvalidArg);
    // The name is read through a free function, not through m_pZM. It is Station 900 and not
    // Station 500 because the refused call changed nothing.
    EXPECT_EQ(zm::MachineName(), "Station 900");
}

TEST_F(MixFixture, FoldersOfSetsAndMixes) {
    struct Row {
        const char* name;
        std::vector<std::string> set; // two names for the pair method, else the set method
        std::string mix;
        int32_t create;
        ZMResult result;
        std::string folder;
    } rows[] = {
        {"MaterialsFolder", {"", ""}, "", 0, kZMOk, Materials().string() + "/"},
        {"EmptySet", {}, "", 0, kZMOk, Materials().string() + "/"},
        {"PairFolder", {RW, RB}, "", 0, kZMOk, Folder(RB + "_+_" + RW)},
        {"MissingPairFolder", {"New", "Pair"}, "", 0, kZMFalse, ""},
        {"CreatedPairFolder", {"New", "Pair"}, "", 1, kZMOk, Folder("New_+_Pair")},
        {"UnsafePairIsNotCreated", {"..", "x"}, "", 1, kZMFalse, ""},
        {"SlashIsNotCreated", {"a/b", "x"}, "", 1, kZMFalse, ""},
        {"MixInItsPair", {RB, RW}, "Smudge", 0, kZMOk, Folder(RB + "_+_" + RW)},
        {"MixInASubstituteFolder", {RW, RB}, "Coal", 0, kZMOk, Folder("Generic Hard_+_" + RB)},
        {"UnknownMix", {RW, RB}, "Nothing", 0, kZMFalse, ""},
        {"MixNameWithAPath", {RW, RB}, "../Stripes", 0, kZMFalse, ""},
        {"TripleFolder", {RW, RB, PC}, "", 0, kZMOk, Folder(PC + "_+_" + RB + "_+_" + RW)},
        {"MixOfATripleInAPair", {RW, RB, PC}, "Glass", 0, kZMOk, Folder(PC + "_+_" + RW)},
        {"MixOfTheTriple",
         {PC, RW, RB},
         "Tricolor",
         0,
         kZMOk,
         Folder(PC + "_+_" + RB + "_+_" + RW)},
    };
    // The rows share one database and run in the order written. MissingPairFolder has to come
    // before CreatedPairFolder, which makes the very folder that the earlier row expects to be
    // absent.
    for (const Row& row : rows) {
        // A marker value, which shows that a failed call leaves the output string alone.
        std::string folder = "untouched";
        // Rows with two names go through the pair method; those with none or three go through the
        // set method.
        const ZMResult r =
            row.set.size() == 2
                ? m_pZM->GetZentileMaterialFolder(row.set[0], row.set[1], row.mix, row.create,
                                                  folder)
                : m_pZM->GetZentileMaterialFolderEx(row.set, row.mix, row.create, folder);
        EXPECT_EQ(r, row.result) << row.name;
        EXPECT_EQ(folder, row.result == kZMOk ? row.folder : "untouched") << row.name;
    }
    // The refused rows must leave nothing on disk. Read as path steps from Materials, ".." and "x"
    // would lead to m_Db/x, hence the second check.
    EXPECT_FALSE(fs::exists(m_Db / "Materials" / "x"));
    EXPECT_FALSE(fs::exists(m_Db / "x"));
}

// Shares come back as text with six decimals, in the order the materials were asked for. For
// Stripes, 4 of 8 cells give "0.500000" and 2 of 8 give "0.250000"; asking for the materials the
// other way round swaps these two and leaves the rest in place.
TEST_F(MixFixture, CompositionsGoToTheRequestedMaterials) {
    struct Row {
        std::string a, b, mix;
        std::vector<std::string> expected;
    } rows[] = {
        // Stripes: 4 cells of Rigid White, 2 of Rigid Black, one support, one air.
        {RW, RB, "Stripes", {"0.500000", "0.250000", "0.125000", "0.125000", "0.000000"}},
        {RB, RW, "Stripes", {"0.250000", "0.500000", "0.125000", "0.125000", "0.000000"}},
        // Smudge: Rigid Black 0.25 and Rigid White the rest, by shares.
        {RW, RB, "Smudge", {"0.750000", "0.250000", "0.000000", "0.000000", "0.000000"}},
        {RB, RW, "Smudge", {"0.250000", "0.750000", "0.000000", "0.000000", "0.000000"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> list;
        ASSERT_EQ(m_pZM->GetZentileMaterialComposition(row.a, row.b, row.mix, list), kZMOk);
        EXPECT_EQ(list, row.expected) << row.a << " " << row.mix;
    }
    // A filled list shows that an unknown mix leaves the caller's data as it was.
    std::vector<std::string> list{"kept"};
    EXPECT_EQ(m_pZM->GetZentileMaterialComposition(RW, RB, "Nothing", list), kZMFalse);
    EXPECT_EQ(list, std::vector<std::string>{"kept"});

    // Tricolor: 3 Rigid White, 2 Rigid Black, 1 Pellix Clear of 8 cells,
    // reported in the order asked for.
    ASSERT_EQ(m_pZM->GetZentileMaterialCompositionEx({PC, RW, RB}, "Tricolor", list), kZMOk);
    EXPECT_EQ(list, (std::vector<std::string>{"0.125000", "0.375000", "0.250000", "0.000000",
                                              "0.000000"}));
    // Frost, random: the support share takes the place after the materials.
    ASSERT_EQ(m_pZM->GetZentileMaterialCompositionEx({"Generic", RW}, "Frost", list), kZMOk);
    EXPECT_EQ(list, (std::vector<std::string>{"0.400000", "0.500000", "0.100000", "0.100000",
                                              "0.100000"}));
    EXPECT_EQ(m_pZM->GetZentileMaterialCompositionEx({}, "Frost", list), kZMInvalidArg);
}

// Puts wrong counts into the text part of a unit and checks that the shares still come from the
// cells, and that asking for them does not write to the file.
TEST_F(MixFixture, AStaleDistributionIsCountedButTheUnitIsNeverRewritten) {
    const fs::path stripes = Materials() / (RB + "_+_" + RW) / "Stripes.zmu";
    std::string bytes = ReadAll(stripes);
    const std::string right = "Model1=4\r\nModel2=2\r\n";
    // Without this check a missing text would pass npos to replace, which throws
    // std::out_of_range.
    ASSERT_NE(bytes.find(right), std::string::npos);
    // The new text is as long as the old, so nothing behind it in the file moves.
    bytes.replace(bytes.find(right), right.size(), "Model1=9\r\nModel2=0\r\n");
    WriteAll(stripes, bytes);
    std::vector<std::string> list;
    // The second pass asks again after the first has had its chance to change the file, and
    // expects the same share and the same bytes.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(m_pZM->GetZentileMaterialComposition(RW, RB, "Stripes", list), kZMOk);
        // 4 of 8 cells, as counted. The false header gives the first material 9 and the second 0,
        // which could not yield one half.
        EXPECT_EQ(list[0], "0.500000");
        EXPECT_EQ(ReadAll(stripes), bytes);
    }
    // An encoded unit stays encoded.
    const fs::path glass = Materials() / (PC + "_+_" + RW) / "Glass.zmu";
    const std::string coded = ReadAll(glass);
    // Reading the composition has to decode Glass, so this is where a decoded form could find its
    // way back to disk.
    ASSERT_EQ(m_pZM->GetZentileMaterialComposition(RW, PC, "Glass", list), kZMOk);
    EXPECT_EQ(ReadAll(glass), coded);
}

// Units whose files were cut in their text part are neither listed nor
// read: a named mix is then found only where a whole unit of its name lies
// (Stripes also lies among the substitutes), and the cut file stays as it was.
TEST_F(MixFixture, UnitsCutInTheirHeaderAreNeitherListedNorRead) {
    const fs::path folder = Materials() / (RB + "_+_" + RW);
    struct Cut {
        const char* name;
        const char* before; // the file ends `back` bytes before this text
        std::size_t back;
        std::string foundIn; // the folder the name is found in; empty: none
    };
    // Stripes has cells, Smudge is random; Shadow stays whole.
    const Cut cuts[] = {{"Stripes", "DPI=", 3, Folder("Generic_+_" + RW)},
                        {"Smudge", "[Unit]", 0, ""}};
    // The exact bytes left after each cut, compared at the end to show that no call repaired,
    // completed or removed the file.
    std::map<std::string, std::string> kept;
    for (const Cut& c : cuts) {
        const fs::path file = folder / (std::string(c.name) + ".zmu");
        const std::string bytes = ReadAll(file);
        ASSERT_NE(bytes.find(c.before), std::string::npos) << c.name;
        // The two cuts differ in kind. Smudge ends exactly where "[Unit]" would begin, so the
        // lines before it are whole; Stripes ends three bytes before "DPI=", which is more than
        // the "\r\n" of the preceding line takes.
        kept[c.name] = bytes.substr(0, bytes.find(c.before) - c.back);
        WriteAll(file, kept[c.name]);
    }
    std::vector<std::string> list;
    // Substitutes are off, so the whole Stripes in the generic folder cannot stand in for the cut
    // one and Shadow alone remains.
    ASSERT_EQ(m_pZM->GetZentileMaterialsApp(RW, RB, list, 0), kZMOk);
    EXPECT_EQ(list, (std::vector<std::string>{
                        Extended("Shadow", 0x101010, false, {RW, RB}, "Hidden one")}));
    for (const Cut& c : cuts) {
        // Folder, composition and coating calls must agree: all three find Stripes among the
        // substitutes, and none finds Smudge, which has no whole unit elsewhere.
        const ZMResult expected = c.foundIn.empty() ? kZMFalse : kZMOk;
        std::string found;
        EXPECT_EQ(m_pZM->GetZentileMaterialFolder(RW, RB, c.name, 0, found), expected) << c.name;
        if (!c.foundIn.empty())
            EXPECT_EQ(found, c.foundIn);
        EXPECT_EQ(m_pZM->GetZentileMaterialComposition(RW, RB, c.name, list), expected) << c.name;
        EXPECT_EQ(m_pZM->GetZentileMaterialCoating(RW, RB, c.name, list), expected) << c.name;
        EXPECT_EQ(ReadAll(folder / (std::string(c.name) + ".zmu")), kept[c.name]) << c.name;
    }
}

TEST_F(MixFixture, CoatingsOfAnEncodedMix) {
    std::vector<std::string> list;
    ASSERT_EQ(m_pZM->GetZentileMaterialCoating(RW, PC, "Glass", list), kZMOk);
    EXPECT_EQ(list, (std::vector<std::string>{"Gloss=1.5", "Satin=0.5"}));
    // A mix without coatings is a success with an empty list, unlike an unknown mix, which gives
    // kZMFalse. The list still holds the two coatings of Glass before this call, so the check also
    // shows that it is cleared.
    ASSERT_EQ(m_pZM->GetZentileMaterialCoating(RW, RB, "Stripes", list), kZMOk);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(m_pZM->GetZentileMaterialCoating(RW, RB, "Nothing", list), kZMFalse);
}

TEST_F(MixFixture, JobMaterialsAndTheMixesThatUseThem) {
    std::vector<std::string> basics{PC, RW, RB};
    ASSERT_EQ(m_pZM->SetJobParametersEx(basics, 0.04f, 0.08f, 0.03f), kZMOk);
    EXPECT_EQ(basics, (std::vector<std::string>{RW, RB, PC})); // sorted descending in place
    // The 99 would still be there if the method added to the vector instead of replacing its
    // content.
    std::vector<uint16_t> comp{99};
    ASSERT_EQ(m_pZM->GetMatComp("Tricolor", comp), kZMOk);
    EXPECT_EQ(comp, (std::vector<uint16_t>{0, 1, 2}));
    ASSERT_EQ(m_pZM->GetMatComp("Glass", comp), kZMOk);
    // Glass uses PC and RW, which are 0 and 1 in the order first given. Counted in the sorted
    // order {RW, RB, PC} they would be 0 and 2, so this tells the two orders apart.
    EXPECT_EQ(comp, (std::vector<uint16_t>{0, 1}));
    ASSERT_EQ(m_pZM->GetMatComp("Coal", comp), kZMOk);
    // Of Coal's two materials only Rigid Black is in the job; Generic Hard is passed over.
    EXPECT_EQ(comp, (std::vector<uint16_t>{2}));
    // Set again because the earlier calls replaced the marker; the failed call must leave it.
    comp = {99};
    EXPECT_EQ(m_pZM->GetMatComp("Nothing", comp), kZMFalse);
    EXPECT_EQ(comp, std::vector<uint16_t>{99});

    std::vector<std::string> one{RW};
    EXPECT_EQ(m_pZM->SetJobParametersEx(one, 1, 1, 1), kZMInvalidArg);
    EXPECT_EQ(one, std::vector<std::string>{RW});

    // Neither ascending nor descending, so a mere reversal, which would give {"A", "C", "B"}, does
    // not pass for sorting.
    std::vector<std::string> bca{"B", "C", "A"};
    ASSERT_EQ(m_pZM->SetJobParametersEx(bca, 1, 1, 1), kZMOk);
    EXPECT_EQ(bca, (std::vector<std::string>{"C", "B", "A"}));

    ASSERT_EQ(m_pZM->SetJobParameters(RW, PC, 0.04f, 0.08f, 0.03f), kZMOk);
    // A known mix that uses none of the job's materials by name gives kZMOk and an empty vector,
    // whereas an unknown name gives kZMFalse.
    ASSERT_EQ(m_pZM->GetMatComp("Neutral", comp), kZMOk); // generic materials only
    EXPECT_TRUE(comp.empty());
}

TEST_F(MixFixture, PropertiesOfAUnitFile) {
    std::vector<std::string> props;
    ASSERT_EQ(m_pZM->ReadZMProps((Materials() / (RB + "_+_" + RW) / "Stripes.zmu").string(), props),
              kZMOk);
    // The order is name, materials, text, colour as a decimal number, here 2105376. The number of
    // materials varies, so text and colour are best found from the end of the list.
    EXPECT_EQ(props, (std::vector<std::string>{"Stripes", RW, RB, "Black and white stripes",
                                               std::to_string(0x202020)}));
    // A file that does not exist is no error: the name is taken from the path, the text is empty
    // and the colour is the grey 0x808080. With no materials the list has three entries instead of
    // five.
    ASSERT_EQ(m_pZM->ReadZMProps((m_Root / "Missing.zmu").string(), props), kZMOk);
    EXPECT_EQ(props, (std::vector<std::string>{"Missing", "", std::to_string(0x808080)}));
}

// Uses the plain FreshFolders fixture because MixFixture sets Path, and the default root applies
// when no path is configured.
TEST_F(FreshFolders, TheDefaultRootIsMadeInTheDataFolder) {
    auto zm = MakeZMManager();
    std::string folder;
    // The default folder is made even though bCreate is 0; that flag matters for the folders of
    // material sets.
    ASSERT_EQ(zm->GetZentileMaterialFolder("", "", "", 0, folder), kZMOk);
    EXPECT_EQ(folder, (m_Root / "data" / "ZMDesign" / "Materials").string() + "/");
    EXPECT_TRUE(fs::is_directory(folder));
    // A configured root that does not exist is not made: lists fail.
    ASSERT_TRUE(platform::profile::WriteString((m_Root / "ini" / "VxStudio.ini").string(),
                                               "Zmdesign\\Database", "Path",
                                               (m_Root / "none" / "db").string()));
    std::vector<std::string> list{"kept"};
    // The server made before the setting changed already follows the new path. A missing root
    // gives kZMFalse and keeps the caller's list, unlike unknown materials in an existing
    // database, which give kZMOk and an empty one.
    EXPECT_EQ(zm->GetZentileMaterials("A", "B", list), kZMFalse);
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
    EXPECT_FALSE(fs::exists(m_Root / "none"));
}

} // namespace database_test
