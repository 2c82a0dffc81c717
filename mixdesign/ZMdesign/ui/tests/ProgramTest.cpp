// ZMdesign run as a user runs it from a shell: the command list, commands by
// id on a unit made by zmd_tool, the plain save and the settings kept at the
// end, compared with what zmd_tool makes of the same unit.
#include "ToolRunner.h"
#include "platform/Profile.h"

#include <fstream>
#include <set>

namespace program_test {

class Program : public zmd_test::ToolTest {
protected:
    zmd_test::ToolResult Run(std::vector<std::string> args) const {
        args.insert(args.end(), {"--ini", Path("ini"), "--data", Path("data")});
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return zmd_test::RunProgram(ZMDESIGN_PROGRAM, args);
    }
    std::string Drawn(const std::string& name) {
        const std::string unit = Path(name);
        Ok({"new", unit, "--models", "2", "--size", "12", "8", "4", "--materials",
            "Rigid White,Rigid Black"});
        Ok({"draw", unit, "--slice", "1", "--tool", "Solid Rectangle", "1,1", "6,3"});
        return unit;
    }
};

TEST_F(Program, ListsEveryCommandOnceWithItsMenuText) {
    const auto r = Run({"--list-commands"});
    ASSERT_EQ(r.code, 0) << r.output;
    const auto lines = r.Lines();
    std::set<std::string> ids;
    for (const std::string& line : lines) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_TRUE(ids.insert(line.substr(0, tab)).second) << "twice: " << line;
    }
    for (const char* expected :
         {"32742\tImport S&TL\\tCtrl+T", "57601\t&Open...\\tCtrl+O", "57600\t&New",
          "32761\tSelect &All", "32815\tI&nsert Slices...", "57664\t&About ZMdesign...",
          "218\t&Aqua Style", "126\tCustomize...", "32817\t1", "32820\tEdit CMT &File",
          "32821\tEn&coded"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
}

// Commands without a dialog change the unit as zmd_tool's same operation does.
TEST_F(Program, CommandsChangeTheUnitAsTheCoreDoes) {
    struct Case {
        std::vector<std::string> commands;
        std::vector<std::string> tool;
    };
    const std::vector<Case> cases = {
        {{"32764"}, {"rotate", "", "cw"}},
        {{"32765"}, {"rotate", "", "ccw", "--metric"}},
        {{"32812"}, {"insert", "", "--at", "0"}},
        {{"32712", "32812"}, {"insert", "", "--at", "0", "--view", "Front"}},
    };
    for (const Case& c : cases) {
        const std::string source = Drawn("source.zmu");
        const std::string expected = Path("expected.zmu");
        std::filesystem::copy_file(source, expected,
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> tool = c.tool;
        tool[1] = expected;
        Ok(tool);
        std::vector<std::string> args = {source};
        for (const std::string& id : c.commands)
            args.insert(args.end(), {"--command", id});
        const std::string saved = Path("saved.zmu");
        args.insert(args.end(), {"--save-as", saved, "--quit"});
        const auto r = Run(args);
        ASSERT_EQ(r.code, 0) << r.output;
        ::ZMUnitRecord a, b;
        EXPECT_EQ(zmd_test::ReadCells(saved, &a), zmd_test::ReadCells(expected, &b)) << c.tool[0];
        EXPECT_EQ(a.sizeX, b.sizeX);
        EXPECT_EQ(a.sizeY, b.sizeY);
        EXPECT_EQ(a.sizeZ, b.sizeZ);
    }
}

TEST_F(Program, ExitCodesOfScriptedRuns) {
    const std::string unit = Drawn("u.zmu");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* output;
    };
    const std::vector<Case> cases = {
        {{unit, "--command", "32772", "--quit"}, 2, "command 32772 needs a dialog"},
        {{unit, "--command", "57604", "--quit"}, 2, "needs a dialog"},
        {{unit, "--command", "57601", "--quit"}, 2, "needs a dialog"},
        {{unit, "--command", "32741", "--quit"}, 2, "command 32741 needs a dialog"},
        {{unit, "--command", "32742", "--quit"}, 2, "command 32742 needs a dialog"},
        // Nothing is selected in a fresh slice list.
        {{unit, "--command", "32762", "--quit"}, 1, "command 32762 is not enabled"},
        {{unit, "--command", "4711", "--quit"}, 1, "no such command"},
        {{unit, "--bogus"}, 1, "usage: ZMdesign"},
        {{Path("missing.zmu"), "--quit"}, 1, ""},
        {{unit, "--command", "32715", "--command", "32716", "--quit"}, 0, ""},
    };
    for (const Case& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
    }
}

// A unit file cut in its text part is not opened: the run ends with the
// reason and exit 1, and neither the cut file nor the file to save to is
// written.
TEST_F(Program, AUnitCutInItsHeaderIsRefused) {
    const std::string whole = Drawn("u.zmu");
    std::string bytes;
    ASSERT_TRUE(platform::profile::ReadFile(whole, bytes));
    struct Case {
        const char* name;
        std::size_t length;
        const char* reason;
    };
    const Case cases[] = {
        {"InItsMaterials", bytes.find("Model2="), "it has no [Unit] section"},
        {"InItsSizeLine", bytes.find("Size=") + 8, "has no whole \"Size\" line"},
        {"BeforeItsSlices", bytes.find("[Slices]"), "the unit has no slices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string unit = Path("cut.zmu");
        const std::string cut = bytes.substr(0, c.length);
        std::ofstream(unit, std::ios::binary | std::ios::trunc) << cut;
        const std::string saved = Path("saved.zmu");
        const auto r = Run({unit, "--save-as", saved, "--quit"});
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find("ZMdesign: Failed to open " + unit + ": "), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(saved));
        std::string now;
        ASSERT_TRUE(platform::profile::ReadFile(unit, now));
        EXPECT_EQ(now, cut);
    }
}

// A unit whose pitch or layers no printer has is not opened, as a cut one
// is not: the run ends with the reason and exit 1, nothing is written.
TEST_F(Program, AUnitOfAnImpossibleResolutionIsRefused) {
    const std::string whole = Drawn("u.zmu");
    std::string bytes;
    ASSERT_TRUE(platform::profile::ReadFile(whole, bytes));
    struct Case {
        const char* line;
        const char* by;
        const char* reason;
    };
    const Case cases[] = {
        {"DPI=100.00,200.00", "DPI=0.00,200.00", "the unit's DPI 0,200 is out of range"},
        {"DPI=100.00,200.00", "DPI=nan,200.00", "is out of range"},
        {"Thickness=63.50", "Thickness=-5", "the unit's layer thickness -5 is out of range"},
        {"Thickness=63.50", "Thickness=inf", "the unit's layer thickness inf is out of range"},
        {"Thickness=63.50", "Thickness=1000000000", "is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        std::string bad = bytes;
        const std::size_t at = bad.find(c.line);
        ASSERT_NE(at, std::string::npos);
        bad.replace(at, std::string(c.line).size(), c.by);
        const std::string unit = Path("bad.zmu");
        std::ofstream(unit, std::ios::binary | std::ios::trunc) << bad;
        const std::string saved = Path("saved.zmu");
        const auto r = Run({unit, "--command", "57603", "--save-as", saved, "--quit"});
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find("ZMdesign: Failed to open " + unit + ": "), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(saved));
        std::string now;
        ASSERT_TRUE(platform::profile::ReadFile(unit, now));
        EXPECT_EQ(now, bad);
    }
}

// Each unit opened holds only what its own file says: a random unit without
// a support share, opened after one with a share (from the recent files, as
// a user does), shows and saves no support, and a plain save without an edit
// writes it as a run that opened it alone does.
TEST_F(Program, AnOpenedUnitTakesNothingFromTheUnitBefore) {
    const std::string materials =
        std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign/Materials";
    const std::string frost = Path("Frost.zmu");
    const std::string neutral = Path("Neutral.zmu");
    const std::string alone = Path("Alone.zmu");
    std::filesystem::copy_file(materials + "/Generic_+_Rigid White/Frost.zmu", frost);
    std::filesystem::copy_file(materials + "/Generic_+_Generic Soft/Neutral.zmu", neutral);
    std::filesystem::copy_file(neutral, alone);
    // Neutral is the latest recent file, so the second once Frost is opened.
    std::ofstream(Path("ini") + "/ZMdesign.ini", std::ios::binary)
        << "[Recent File List]\r\nFile1=" << neutral << "\r\n";
    auto r = Run({frost, "--command", "57617", "--command", "57603", "--quit"});
    ASSERT_EQ(r.code, 0) << r.output;
    // The oracle: the same unit saved by a run that opened nothing before it.
    std::filesystem::remove(Path("ini") + "/ZMdesign.ini");
    r = Run({alone, "--command", "57603", "--quit"});
    ASSERT_EQ(r.code, 0) << r.output;
    std::string saved, expected;
    ASSERT_TRUE(platform::profile::ReadFile(neutral, saved));
    ASSERT_TRUE(platform::profile::ReadFile(alone, expected));
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(saved.find("Random Support Share"), std::string::npos) << saved;
    ::ZMUnitRecord unit;
    zmd_test::ReadCells(neutral, &unit);
    EXPECT_EQ(unit.randomSupportShare, 0.0f);
    EXPECT_FLOAT_EQ(unit.randomShares[0], 0.5f);
    EXPECT_FLOAT_EQ(unit.randomShares[1], 0.5f);
    EXPECT_EQ(unit.text, "Neutral");
    EXPECT_EQ(unit.color, 0x7f7f7fu);
    // Two model materials: value 2 is support, value 3 air; all 64 cells model.
    EXPECT_EQ(unit.distribution, (std::array<int32_t, 5>{32, 32, 0, 0, 0}));
    // Frost itself is as it was.
    std::string frostNow, frostBefore;
    ASSERT_TRUE(platform::profile::ReadFile(frost, frostNow));
    ASSERT_TRUE(
        platform::profile::ReadFile(materials + "/Generic_+_Rigid White/Frost.zmu", frostBefore));
    EXPECT_EQ(frostNow, frostBefore);
}

// --quit closes the document: its settings become the stored ones.
TEST_F(Program, QuitStoresTheUnitsSettings) {
    const std::string unit = Drawn("u.zmu");
    const auto r = Run({unit, "--command", "32713", "--command", "32725", "--command", "32728",
                        "--command", "217", "--quit"});
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string ini = Path("ini") + "/ZMdesign.ini";
    EXPECT_EQ(platform::profile::GetString(ini, "Configuration\\View", "View Direction"), "Left");
    EXPECT_EQ(platform::profile::GetString(ini, "Configuration\\Draw", "Tool"), "Solid Rectangle");
    EXPECT_EQ(platform::profile::GetString(ini, "Configuration\\Draw", "Multislice"), "0");
    EXPECT_EQ(platform::profile::GetString(ini, "Workspace", "ApplicationLook"), "217");
    EXPECT_EQ(platform::profile::GetString(ini, "Recent File List", "File1"),
              std::filesystem::path(unit).lexically_normal().string());
}

// The encoded flag travels to the file: zmu_tool sees an encoded unit.
TEST_F(Program, EncodedCommandWritesAnEncodedUnit) {
    const std::string unit = Drawn("u.zmu");
    const std::string saved = Path("enc.zmu");
    ASSERT_EQ(Run({unit, "--command", "32821", "--save-as", saved, "--quit"}).code, 0);
    std::string text;
    ASSERT_TRUE(platform::profile::ReadFile(saved, text));
    std::string plain;
    ASSERT_TRUE(platform::profile::ReadFile(unit, plain));
    EXPECT_NE(text, plain);
    EXPECT_EQ(zmd_test::ReadCells(saved), zmd_test::ReadCells(unit));
}

// The toolbar's pictures are the program's own: started in a folder that
// holds a picture file of the old name, the program leaves it as it was and
// writes nothing there.
TEST_F(Program, NothingIsReadOrWrittenInTheWorkingFolder) {
    const std::string unit = Drawn("u.zmu");
    const std::filesystem::path folder = Path("work");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "UserImages.bmp") << "not a picture";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string png = Path("shot.png");
    const auto r = zmd_test::RunProgram(
        "/bin/sh", {"-c",
                    "cd \"$1\" && exec \"$0\" \"$2\" --ini \"$3\" --data \"$4\" "
                    "--screenshot \"$5\" --quit",
                    ZMDESIGN_PROGRAM, folder.string(), unit, Path("ini"), Path("data"), png});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(png));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"UserImages.bmp"});
    std::string text;
    ASSERT_TRUE(platform::profile::ReadFile((folder / "UserImages.bmp").string(), text));
    EXPECT_EQ(text, "not a picture");
}

// A job queue server whose calls fail: its bus error is shown once, in its
// own words, and the designer goes on as with no server (no machine name
// signs the saved unit).
TEST_F(Program, AFailingMachineQueryIsShownOnceAndTheDesignerGoesOn) {
    const std::string unit = Drawn("u.zmu");
    const std::string saved = Path("saved.zmu");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The designer starts once the stand-in has said "ready" with its
    // process id, by which it is ended afterwards.
    const std::string script =
        zmd_test::Quote(ZMD_FAKE_ROSTER) +
        " --fail 'the printer is being serviced' | { read word pid && \"$0\" \"$1\" --ini \"$2\""
        " --data \"$3\" --save-as \"$4\" --quit; status=$?; kill \"$pid\"; exit $status; }";
    const auto r = zmd_test::RunProgram(
        "/usr/bin/dbus-run-session",
        {"--", "/bin/sh", "-c", script, ZMDESIGN_PROGRAM, unit, Path("ini"), Path("data"), saved});
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string expected =
        "ZMdesign: org.freedesktop.DBus.Error.Failed: the printer is being serviced\n";
    const std::size_t at = r.output.find(expected);
    EXPECT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(expected, at + 1), std::string::npos) << "twice: " << r.output;
    EXPECT_EQ(r.output.find("COleException"), std::string::npos) << r.output;
    EXPECT_EQ(zmd_test::ReadCells(saved), zmd_test::ReadCells(unit));
    std::string text;
    ASSERT_TRUE(platform::profile::ReadFile(saved, text));
    EXPECT_EQ(text.find("[Signature]"), std::string::npos);
    // The log keeps the reason too.
    std::string log;
    ASSERT_TRUE(platform::profile::ReadFile(Path("data") + "/Log/zmlog.txt", log));
    EXPECT_NE(log.find("the printer is being serviced"), std::string::npos) << log;
    EXPECT_NE(log.find("Total Basic Materials: 0"), std::string::npos) << log;
}

} // namespace program_test
