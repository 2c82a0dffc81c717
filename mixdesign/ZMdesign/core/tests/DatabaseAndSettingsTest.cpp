// Units saved into and listed from a copy of the fixture mix database, read
// back by zmu_tool; the profile store of the designer's settings.
#include "ToolRunner.h"
#include "ZMdesign/DesignerDatabase.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace database_and_settings_test {

using zmd_test::ToolTest;

class MixDatabase : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        m_Root = Path("db");
        std::filesystem::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign", m_Root,
                              std::filesystem::copy_options::recursive);
    }
    std::string m_Root;
};

TEST_F(MixDatabase, SavedUnitsGoToTheFolderOfTheirMaterials) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "3", "2", "1", "--materials",
        "Rigid White,Rigid Black"});
    Ok({"draw", unit, "--slice", "0", "--tool", "Point", "1,1"});
    const auto r = Ok({"save", unit, "Mine", "--root", m_Root});
    const std::string saved = r.Value("saved");
    EXPECT_EQ(std::filesystem::path(saved).filename(), "Mine.zmu");
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(std::filesystem::path(saved).parent_path(),
              std::filesystem::path(m_Root + "/Materials/Rigid Black_+_Rigid White"));
    const auto list = Ok({"list", "--materials", "Rigid White,Rigid Black", "--root", m_Root});
    EXPECT_NE(list.output.find("Mine\n"), std::string::npos) << list.output;
    const auto read = zmd_test::RunProgram(ZMU_TOOL, {"read", saved});
    EXPECT_EQ(read.code, 0) << read.output;
    EXPECT_EQ(read.Value("Model1"), "Rigid White");
    EXPECT_EQ(read.Value("Size"), "3,2,1");
    EXPECT_EQ(read.Value("cells 0"), "5");
    EXPECT_EQ(read.Value("cells 1"), "1");
}

// The save dialog's refusals: nothing is written anywhere.
TEST_F(MixDatabase, NamesTheSaveDialogRefuses) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "2", "2", "1", "--materials",
        "Rigid White,Rigid Black"});
    const std::vector<std::pair<std::string, std::string>> names = {
        {"", "Please enter name"},
        // Smudge of the folder is Rigid Black, Rigid White.
        {"Smudge", "The file with such name exists for the same pair of basic materials in "
                   "reverse order. Please choose a different name"},
        {"../../escape", ""},
        {"a/b", ""},
        {"a\\b", ""},
        {"tab\there", ""},
        {"..", ""},
    };
    for (const auto& [name, message] : names) {
        const auto r = Zmd({"save", unit, name, "--root", m_Root});
        EXPECT_EQ(r.code, 3) << name << ": " << r.output;
        if (!message.empty())
            EXPECT_EQ(r.output, "zmd_tool: " + message + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(m_Root + "/escape.zmu"));
    EXPECT_FALSE(std::filesystem::exists(Path("escape.zmu")));
    // Two equal materials have no reverse order: the name is taken.
    const std::string same = Path("s.zmu");
    Ok({"new", same, "--models", "2", "--size", "2", "2", "1", "--materials",
        "Rigid White,Rigid White"});
    Ok({"save", same, "Stripes", "--root", m_Root});
}

// Both orders of a pair share one folder. Saving a unit again under its
// name asks "Override existing file?" (--proceed answers OK); a unit of the
// reverse order never takes that name, with or without --proceed.
TEST_F(MixDatabase, SavingTwiceKeepsTheOtherOrdersUnit) {
    const std::string whiteBlack = Path("wb.zmu"), blackWhite = Path("bw.zmu");
    Ok({"new", whiteBlack, "--models", "2", "--size", "3", "2", "1", "--materials",
        "Rigid White,Rigid Black"});
    Ok({"new", blackWhite, "--models", "2", "--size", "2", "2", "1", "--materials",
        "Rigid Black,Rigid White"});
    const std::string saved = Ok({"save", whiteBlack, "Twice", "--root", m_Root}).Value("saved");
    auto Read = [&] { return zmd_test::RunProgram(ZMU_TOOL, {"read", saved}); };
    const std::string first = Read().output;
    Ok({"draw", whiteBlack, "--slice", "0", "--tool", "Point", "1,1"});
    struct Attempt {
        std::string unit;
        bool proceed;
        int code;
        std::string output;         // empty: saved
        std::string model1, cells1; // cells1 empty: none drawn
    };
    const std::string reverse =
        "zmd_tool: The file with such name exists for the same pair of "
        "basic materials in reverse order. Please choose a different name\n";
    const std::vector<Attempt> attempts = {
        {blackWhite, false, 3, reverse, "Rigid White", ""},
        {blackWhite, true, 3, reverse, "Rigid White", ""},
        {whiteBlack, false, 3, "zmd_tool: Override existing file?\n", "Rigid White", ""},
        {whiteBlack, true, 0, "", "Rigid White", "1"},
        {blackWhite, true, 3, reverse, "Rigid White", "1"},
    };
    for (const Attempt& a : attempts) {
        std::vector<std::string> args = {"save", a.unit, "Twice", "--root", m_Root};
        if (a.proceed)
            args.insert(args.begin(), "--proceed");
        const auto r = Zmd(args);
        const std::string label = a.unit + (a.proceed ? " --proceed" : "");
        EXPECT_EQ(r.code, a.code) << label << ": " << r.output;
        if (a.output.empty())
            EXPECT_EQ(r.Value("saved"), saved) << label;
        else
            EXPECT_EQ(r.output, a.output) << label;
        const auto read = Read();
        EXPECT_EQ(read.Value("Model1"), a.model1) << label;
        EXPECT_EQ(read.Value("Size"), "3,2,1") << label;
        EXPECT_EQ(read.Value("cells 1"), a.cells1) << label;
        if (a.code != 0 && a.cells1.empty())
            EXPECT_EQ(read.output, first) << label;
    }
    EXPECT_EQ(Ok({"list", "--materials", "Rigid Black,Rigid White", "--root", m_Root}).output,
              "Smudge\n");
    const auto list = Ok({"list", "--materials", "Rigid White,Rigid Black", "--root", m_Root});
    EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'), 3) << list.output;
    EXPECT_NE(list.output.find("Twice\n"), std::string::npos) << list.output;
}

// A unit that names no material, or misses one, has no folder in the
// database: saving it is refused and no folder of empty names is made.
TEST_F(MixDatabase, UnitsWithoutTheirMaterialsAreNotSaved) {
    auto folders = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_Root + "/Materials"))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = folders();
    const std::vector<std::vector<std::string>> units = {
        {"--models", "3"},
        {"--models", "2"},
        {"--models", "1"},
        {"--models", "2", "--materials", ",Rigid White"},
        {"--models", "3", "--materials", "Rigid White,,Rigid Black"},
    };
    for (const auto& options : units) {
        const std::string unit = Path("u.zmu");
        std::vector<std::string> args = {"new", unit, "--size", "2", "2", "1"};
        args.insert(args.end(), options.begin(), options.end());
        Ok(args);
        const auto r = Zmd({"save", unit, "Nameless", "--root", m_Root});
        EXPECT_EQ(r.code, 3) << r.output;
        EXPECT_EQ(r.output, "zmd_tool: Choose the unit's model materials before saving it to the "
                            "material database\n");
        EXPECT_EQ(folders(), before);
    }
}

// With no machine known the material list is empty: an opened unit keeps
// its materials and saves into its own folder again.
TEST_F(MixDatabase, OpenedUnitsKeepTheirMaterials) {
    const std::string frost = m_Root + "/Materials/Generic_+_Rigid White/Frost.zmu";
    const std::string copy = Path("frost.zmu");
    std::filesystem::copy_file(frost, copy);
    const auto r = Ok({"save", copy, "Frost2", "--root", m_Root});
    EXPECT_EQ(std::filesystem::path(r.Value("saved")).parent_path(),
              std::filesystem::path(frost).parent_path());
    EXPECT_EQ(Ok({"info", copy}).Value("materials"), "Rigid White,Generic");
}

// A unit file cut in its text part is refused by every command with the
// reason, and no command writes anything: neither the cut file, nor a unit
// saved into the database, nor the database's list shows a unit of it.
TEST_F(MixDatabase, UnitsCutInTheirHeaderAreRefusedAndLeftAsTheyWere) {
    struct Cut {
        const char* name;
        const char* source; // in the fixture's materials folder
        const char* at;     // the copy ends `offset` bytes from the start of this text
        int offset;
        const char* reason;
    };
    const Cut cuts[] = {
        {"RandomBeforeItsUnit", "Generic_+_Generic Soft/Neutral.zmu", "[Unit]", 0,
         "the unit's header is cut or missing: it has no [Unit] section"},
        {"RandomInItsShares", "Generic_+_Generic Soft/Neutral.zmu", "[Distribution]", -9,
         "the unit's header is cut or missing: it has no [Unit] section"},
        {"RandomInItsLastLine", "Generic_+_Rigid White/Frost.zmu", "Thickness=", 12,
         "the unit's header is cut: its last line has no line end"},
        {"CellsInTheSizeLine", "Rigid Black_+_Rigid White/Stripes.zmu", "DPI=", -4,
         "the unit's header is cut: its [Unit] section has no whole \"Size\" line"},
        {"CellsBeforeTheirSlices", "Rigid Black_+_Rigid White/Stripes.zmu", "[Slices]", 0,
         "the unit has no slices: its file ends before its cells"},
    };
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_Root))
            names.insert(e.path().string());
        return names;
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        std::ifstream in(m_Root + "/Materials/" + c.source, std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), {});
        const std::size_t at = whole.find(c.at);
        ASSERT_NE(at, std::string::npos);
        // The file of the same name in the database is cut, with a copy outside.
        const std::string cut = whole.substr(0, std::size_t(std::ptrdiff_t(at) + c.offset));
        const std::string inside = m_Root + "/Materials/" + c.source;
        const std::string unit = Path("cut.zmu");
        for (const std::string& path : {inside, unit})
            std::ofstream(path, std::ios::binary | std::ios::trunc) << cut;
        const std::set<std::string> before = files();
        const std::vector<std::vector<std::string>> commands = {
            {"info", unit},
            {"dump", unit, "--slice", "0"},
            {"--proceed", "erase", unit, "--slices", "0"},
            {"save", unit, "Copy", "--root", m_Root},
            {"info", inside},
        };
        for (const auto& command : commands) {
            const auto r = Zmd(command);
            const std::string path = command[0] == "--proceed" ? unit : command[1];
            EXPECT_EQ(r.code, 2) << command[0] << ": " << r.output;
            EXPECT_EQ(r.output, "zmd_tool: " + path + ": " + c.reason + "\n") << command[0];
        }
        const std::string name = std::filesystem::path(c.source).stem().string();
        const std::string set = std::filesystem::path(c.source).parent_path().string();
        std::string materials =
            set.substr(0, set.find("_+_")) + "," + set.substr(set.find("_+_") + 3);
        const auto list = Ok({"list", "--materials", materials, "--root", m_Root});
        EXPECT_EQ(list.output.find(name + "\n"), std::string::npos) << list.output;
        EXPECT_EQ(files(), before);
        for (const std::string& path : {inside, unit}) {
            std::ifstream f(path, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), {}), cut) << path;
        }
        std::ofstream(inside, std::ios::binary | std::ios::trunc) << whole;
    }
}

// A unit whose pitch or layers no printer has is refused by every command
// as a cut one is, and nothing is written: the designer never takes such
// values to write them back.
TEST_F(MixDatabase, UnitsOfAnImpossibleResolutionAreRefusedAndLeftAsTheyWere) {
    struct Bad {
        const char* name;
        const char* source; // in the fixture's materials folder
        const char* line;   // replaced ...
        const char* by;     // ... by this
        const char* reason;
    };
    const char* const stripes = "Rigid Black_+_Rigid White/Stripes.zmu";
    const char* const frost = "Generic_+_Rigid White/Frost.zmu";
    const Bad bads[] = {
        {"DpiZero", stripes, "DPI=100.00,200.00", "DPI=0,200.00",
         "the unit's DPI 0,200 is out of range: each must be a number from 1 to 25400"},
        {"DpiNegative", frost, "DPI=100.00,200.00", "DPI=100.00,-1",
         "the unit's DPI 100,-1 is out of range: each must be a number from 1 to 25400"},
        {"DpiNotANumber", stripes, "DPI=100.00,200.00", "DPI=nan,200", "is out of range"},
        {"DpiHuge", stripes, "DPI=100.00,200.00", "DPI=1000000000,200",
         "is out of range: each must be a number from 1 to 25400"},
        {"ThicknessZero", stripes, "Thickness=63.50", "Thickness=0",
         "the unit's layer thickness 0 is out of range: it must be a number from 1 to 25400 "
         "micrometres"},
        {"ThicknessNegative", frost, "Thickness=63.50", "Thickness=-63.5",
         "the unit's layer thickness -63.5 is out of range"},
        {"ThicknessInfinite", stripes, "Thickness=63.50", "Thickness=inf",
         "the unit's layer thickness inf is out of range"},
        {"ThicknessHuge", stripes, "Thickness=63.50", "Thickness=1000000000",
         "is out of range: it must be a number from 1 to 25400 micrometres"},
    };
    for (const Bad& c : bads) {
        SCOPED_TRACE(c.name);
        std::ifstream in(m_Root + "/Materials/" + c.source, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const std::size_t at = bytes.find(c.line);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, std::string(c.line).size(), c.by);
        const std::string unit = Path("bad.zmu");
        std::ofstream(unit, std::ios::binary | std::ios::trunc) << bytes;
        const std::vector<std::vector<std::string>> commands = {
            {"info", unit},
            {"dump", unit, "--slice", "0"},
            {"--proceed", "erase", unit, "--slices", "0"},
            {"save", unit, "Copy", "--root", m_Root},
        };
        for (const auto& command : commands) {
            const auto r = Zmd(command);
            EXPECT_EQ(r.code, 2) << command[0] << ": " << r.output;
            EXPECT_EQ(r.output.rfind("zmd_tool: " + unit + ": the unit's ", 0), 0u) << r.output;
            EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
        }
        const auto read = zmd_test::RunProgram(ZMU_TOOL, {"read", unit});
        EXPECT_EQ(read.code, 2) << read.output;
        EXPECT_NE(read.output.find(c.reason), std::string::npos) << read.output;
        std::ifstream f(unit, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), {}), bytes);
        EXPECT_FALSE(std::filesystem::exists(
            m_Root + "/Materials/" + std::filesystem::path(c.source).parent_path().string() +
            "/Copy.zmu"));
    }
    // New units are made only with a resolution they can be opened with again.
    struct Made {
        std::vector<std::string> dpi;
        int code;
    };
    const Made made[] = {
        {{"1", "25400", "400"}, 0}, {{"0", "200", "400"}, 2},       {{"100", "200", "25401"}, 2},
        {{"100", "nan", "400"}, 2}, {{"100", "200", "1000000"}, 2}, {{"0.5", "200", "400"}, 2},
    };
    for (const Made& m : made) {
        const std::string unit = Path("made.zmu");
        std::filesystem::remove(unit);
        const auto r = Zmd({"new", unit, "--models", "1", "--size", "2", "2", "1", "--dpi",
                            m.dpi[0], m.dpi[1], m.dpi[2]});
        EXPECT_EQ(r.code, m.code) << r.output;
        EXPECT_EQ(std::filesystem::exists(unit), m.code == 0);
        if (m.code != 0)
            EXPECT_NE(r.output.find("must be a number from 1 to 25400"), std::string::npos)
                << r.output;
        else
            EXPECT_EQ(Ok({"info", unit}).Value("dpi"), "1.00,25400.00,400.00");
    }
}

// A pipe named like a unit is refused at once by every command that opens a
// unit (reading it would wait for a writer that never comes).
TEST_F(MixDatabase, APipeNamedLikeAUnitIsRefusedAtOnce) {
    const std::string pipe = Path("Pipe.zmu");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> commands = {
        {"info", pipe},
        {"dump", pipe, "--slice", "0"},
        {"save", pipe, "Copy", "--root", m_Root},
    };
    for (const auto& command : commands) {
        std::vector<std::string> args = {"60",        ZMD_TOOL, "--ini",
                                         Path("ini"), "--data", Path("data")};
        args.insert(args.end(), command.begin(), command.end());
        const auto r = zmd_test::RunProgram("/usr/bin/timeout", args);
        EXPECT_EQ(r.code, 2) << command[0] << ": " << r.output;
        EXPECT_EQ(r.output, "zmd_tool: " + pipe + ": not a regular file\n") << command[0];
    }
    const auto read = zmd_test::RunProgram("/usr/bin/timeout", {"60", ZMU_TOOL, "read", pipe});
    EXPECT_EQ(read.code, 2) << read.output;
    EXPECT_EQ(read.output, "zmu_tool: " + pipe + ": not a regular file\n");
}

// A unit of a material set new to the database whose folder cannot be made
// is not saved, and the refusal says which folder and why.
TEST_F(MixDatabase, ASetFolderThatCannotBeMadeIsNamedWithItsReason) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "2", "2", "1", "--materials", "Alpha,Beta"});
    const std::string folder = m_Root + "/Materials/Alpha_+_Beta";
    // A file of the folder's name stands in its way.
    std::ofstream(folder) << "not a folder";
    auto r = Zmd({"save", unit, "Mine", "--root", m_Root});
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_EQ(r.output, "zmd_tool: The folder for these materials cannot be made in the material "
                        "database: " +
                            folder + ": not a folder\n");
    std::filesystem::remove(folder);
    // A database the user may not write to (permissions bind all but root).
    if (geteuid() != 0) {
        std::filesystem::permissions(m_Root + "/Materials", std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        r = Zmd({"save", unit, "Mine", "--root", m_Root});
        std::filesystem::permissions(m_Root + "/Materials", std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        EXPECT_EQ(r.code, 3) << r.output;
        EXPECT_EQ(r.output, "zmd_tool: The folder for these materials cannot be made in the "
                            "material database: " +
                                folder + ": Permission denied\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Once it can be made, the unit is saved there.
    EXPECT_EQ(Ok({"save", unit, "Mine", "--root", m_Root}).Value("saved"), folder + "/Mine.zmu");
}

// An encoded unit is written encoded again.
TEST_F(MixDatabase, EncodedUnitsStayEncoded) {
    const std::string glass = Path("glass.zmu");
    std::filesystem::copy_file(m_Root + "/Materials/Pellix Clear_+_Rigid White/Glass.zmu", glass);
    Ok({"--proceed", "erase", glass, "--slices", "0"});
    const auto read = zmd_test::RunProgram(ZMU_TOOL, {"read", glass});
    EXPECT_EQ(read.Value("encoded"), "1") << read.output;
}

// A read-only unit is kept as it is, whatever a save is told: no question
// is asked whose OK could not be honoured; a unit keeps its permission bits;
// a unit reached by a symbolic link is saved through the link, the link
// staying a link. The saves of the database and the plain rewrite of a unit
// in place alike.
TEST_F(MixDatabase, ReadOnlyAndLinkedUnitsAreSavedAsTheyStand) {
    namespace fs = std::filesystem;
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "3", "2", "1", "--materials",
        "Rigid White,Rigid Black"});
    const std::string folder = m_Root + "/Materials/Rigid Black_+_Rigid White";
    const std::string elsewhere = Path("elsewhere.zmu");
    auto bytes = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    struct Row {
        const char* name;
        std::string target;           // the file the save reaches
        std::string link;             // the name given, a link to the target; empty: none
        int bits;                     // the target's bits before the save
        std::vector<std::string> run; // the command (the unit's name is added)
        int code;
        std::string refusal; // empty: saved
    };
    const std::string inDb = folder + "/Kept.zmu";
    const std::vector<Row> rows = {
        {"a read-only unit of the database",
         inDb,
         "",
         0444,
         {"--proceed", "save", unit, "Kept", "--root", m_Root},
         3,
         "zmd_tool: " + inDb + " is read-only: it is not replaced. Please choose a different name"},
        {"a read-only unit rewritten in place",
         Path("plain.zmu"),
         "",
         0444,
         {"draw", Path("plain.zmu"), "--slice", "0", "--tool", "Point", "1,1"},
         2,
         "zmd_tool: " + Path("plain.zmu") + ": " + Path("plain.zmu") +
             " is read-only: it is not replaced"},
        {"a unit of the owner alone",
         inDb,
         "",
         0600,
         {"--proceed", "save", unit, "Kept", "--root", m_Root},
         0,
         ""},
        {"a unit of the database reached by a link",
         elsewhere,
         folder + "/Linked.zmu",
         0640,
         {"--proceed", "save", unit, "Linked", "--root", m_Root},
         0,
         ""},
        {"a unit rewritten in place through a link",
         elsewhere,
         Path("link.zmu"),
         0644,
         {"draw", Path("link.zmu"), "--slice", "0", "--tool", "Point", "2,1"},
         0,
         ""},
    };
    Ok({"draw", unit, "--slice", "0", "--tool", "Point", "0,0"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(row.target);
        fs::copy_file(unit, row.target);
        if (!row.link.empty()) {
            fs::remove(row.link);
            fs::create_symlink(row.target, row.link);
        }
        // The unit as it stands, without the drawing the saves bring.
        Ok({"--proceed", "erase", row.target, "--slices", "0"});
        fs::permissions(row.target, fs::perms(row.bits));
        const std::string before = bytes(row.target);
        const auto r = Zmd(row.run);
        EXPECT_EQ(r.code, row.code) << r.output;
        if (!row.refusal.empty()) {
            EXPECT_EQ(r.output, row.refusal + "\n");
            EXPECT_EQ(bytes(row.target), before);
        } else {
            EXPECT_NE(bytes(row.target), before) << "saved: " << r.output;
        }
        EXPECT_EQ(mode(row.target), row.bits);
        if (!row.link.empty()) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(row.link)));
            EXPECT_EQ(fs::read_symlink(row.link), row.target);
        }
        fs::permissions(row.target, fs::perms::owner_read | fs::perms::owner_write);
    }
}

class ProfileStore : public ToolTest {
protected:
    std::string Ini() {
        std::ifstream f(Path("ini/ZMdesign.ini"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(ProfileStore, AnEmptyProfileGivesTheDefaults) {
    const auto r = Ok({"settings", "--models", "2"});
    EXPECT_EQ(r.output, "[Configuration]\n"
                        "Model1=\n"
                        "Model2=\n"
                        "\n"
                        "[Configuration\\Unit]\n"
                        "Pixel Dim=50, 50, 30\n"
                        "DPI=100.000000, 200.000000, 400.000000\n"
                        "Save Configuration=0\n"
                        "\n"
                        "[Configuration\\View]\n"
                        "View Direction=Top\n"
                        "Keep Aspect=1\n"
                        "Cell Size=10\n"
                        "Grid Width=1\n"
                        "Border Width=3\n"
                        "Mosaic Dim=0\n"
                        "\n"
                        "[Configuration\\View\\Colors]\n"
                        "Model1=4235328\n"
                        "Model2=0\n"
                        "Support=4243648\n"
                        "Air=14704736\n"
                        "Grid=8388608\n"
                        "Border=128\n"
                        "\n"
                        "[Configuration\\View\\Transparency]\n"
                        "Enable=0\n"
                        "Layers Num=3\n"
                        "Transparent Material=Model1\n"
                        "Transparency Factor=60\n"
                        "\n"
                        "[Configuration\\Draw]\n"
                        "Tool=Point\n"
                        "Primary Material=Model1\n"
                        "Draw With=Model2\n"
                        "Measurement Units=0\n"
                        "Pen Width=1\n"
                        "Multislice=1\n");
    EXPECT_FALSE(std::filesystem::exists(Path("ini/ZMdesign.ini")));
}

// Closing a unit stores its settings; the next new unit starts from them.
TEST_F(ProfileStore, ClosedUnitSettingsComeBack) {
    const std::string unit = Path("u.zmu");
    Ok({"--view", "Left", "--primary", "2", "new", unit, "--models", "3", "--size", "7", "8", "9",
        "--dpi", "600", "300", "907.14", "--materials", "A,B,C"});
    Ok({"--view", "Front", "close", unit});
    const std::string ini = Ini();
    EXPECT_NE(ini.find("Pixel Dim=7, 8, 9\n"), std::string::npos) << ini;
    // The unit file keeps the layer thickness (28.00 microns), not the resolution.
    EXPECT_NE(ini.find("DPI=600.000000, 300.000000, 907.14"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Model3=C\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("View Direction=Front\n"), std::string::npos) << ini;
    const auto settings = Ok({"settings", "--models", "3"});
    EXPECT_NE(settings.output.find("Pixel Dim=7, 8, 9\n"), std::string::npos);
    EXPECT_NE(settings.output.find("Model3=10502208\nSupport=4243648\nAir=14704736\n"),
              std::string::npos)
        << settings.output;
    const std::string next = Path("n.zmu");
    const auto r = Ok({"new", next, "--models", "3"});
    EXPECT_EQ(r.Value("size"), "7,8,9");
    const auto info = Ok({"info", next});
    EXPECT_EQ(info.Value("dpi"), "600.00,300.00,907.14");
    EXPECT_EQ(info.Value("materials"), "A,B,C");
}

// A stored text that names nothing leaves the field as it was.
TEST_F(ProfileStore, UnknownNamesLeaveTheFields) {
    std::ofstream(Path("ini/ZMdesign.ini"))
        << "[Configuration\\View]\r\nView Direction=Diagonal\r\nCell Size=14\r\n"
           "[Configuration\\Draw]\r\nTool=Brush\r\nDraw With=Model3\r\nPen Width=5\r\n"
           "[Configuration\\Unit]\r\nPixel Dim=1, 2\r\n";
    const auto r = Ok({"settings", "--models", "2"});
    EXPECT_NE(r.output.find("View Direction=Top\n"), std::string::npos);
    EXPECT_NE(r.output.find("Cell Size=14\n"), std::string::npos);
    EXPECT_NE(r.output.find("Tool=Point\n"), std::string::npos);
    EXPECT_NE(r.output.find("Draw With=Model2\n"), std::string::npos);
    EXPECT_NE(r.output.find("Pen Width=5\n"), std::string::npos);
    EXPECT_NE(r.output.find("Pixel Dim=50, 50, 30\n"), std::string::npos);
}

TEST_F(ProfileStore, BadCommandLinesSayWhy) {
    // A bad value is one line; an option the tool does not know is its
    // line followed by the usage.
    struct Row {
        std::vector<std::string> args;
        bool usage;
    };
    for (const Row& row :
         std::vector<Row>{{{"--view", "Back", "settings"}, false},
                          {{"new", Path("u.zmu"), "--models", "4"}, false},
                          {{"new", Path("u.zmu")}, false},
                          {{"info", Path("missing.zmu")}, false},
                          {{"erase", Path("missing.zmu"), "--slices", "1-"}, false},
                          {{"settings", "--bogus"}, true}}) {
        const auto r = Zmd(row.args);
        EXPECT_EQ(r.code, 2) << r.output;
        const auto lines = r.Lines();
        if (row.usage) {
            ASSERT_GT(lines.size(), 1u) << r.output;
            EXPECT_EQ(lines[1].rfind("usage: zmd_tool", 0), 0u) << r.output;
        } else {
            EXPECT_EQ(lines.size(), 1u) << r.output;
        }
        EXPECT_EQ(r.output.rfind("zmd_tool: ", 0), 0u) << r.output;
    }
}

} // namespace database_and_settings_test

namespace database_and_settings_test {

class DesignerLog : public zmd_test::ToolTest {};

// The log lies in the data folder's "Log"; each start keeps the previous
// run's log as "Oldzmlog.txt" beside it.
TEST_F(DesignerLog, EachStartKeepsThePreviousLog) {
    Ok({"settings"});
    const std::string log = Path("data/Log/zmlog.txt");
    auto text = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string first = text(log);
    EXPECT_EQ(first,
              "\r\nInit Instance succeeded\r\nZMManager created\r\nTotal Basic Materials: 0");
    std::ofstream(log, std::ios::app) << "\r\nmarker";
    Ok({"settings"});
    EXPECT_EQ(text(Path("data/Log/Oldzmlog.txt")), first + "\r\nmarker");
    EXPECT_EQ(text(log), first);
}

// The parts of the database list entries the open dialog shows.
TEST(MixEntry, PartsOfADatabaseEntry) {
    struct Case {
        const char* entry;
        int models;
        bool ok;
        const char* name;
        uint32_t colour;
        bool visible;
        std::vector<std::string> materials;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"Soft_1\n8421504\n1\nA\nB\nsoft one\n2",
         2,
         true,
         "Soft_1",
         0x808080,
         true,
         {"A", "B"},
         "soft one"},
        {"Tri\n0\n0\nA\nB\nC\n\n3", 3, true, "Tri", 0, false, {"A", "B", "C"}, ""},
        {"One\n255\n1\nA\nmono\n1", 1, true, "One", 255, true, {"A"}, "mono"},
        {"Bad\n0\n0\nA\nB\ntext\n9", 2, false, "", 0, false, {}, ""},
        {"Short\n0\n0\n2", 2, false, "", 0, false, {}, ""},
        {"\n0\n0\nA\nB\nt\n2", 2, false, "", 0, false, {}, ""},
        {"", 2, false, "", 0, false, {}, ""},
    };
    for (const Case& c : cases) {
        zmd::MixEntry e;
        ASSERT_EQ(zmd::ParseMixEntry(c.entry, c.models, e), c.ok) << c.entry;
        if (!c.ok)
            continue;
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.colour, c.colour);
        EXPECT_EQ(e.visible, c.visible);
        EXPECT_EQ(e.materials, c.materials);
        EXPECT_EQ(e.text, c.text);
    }
}

} // namespace database_and_settings_test
