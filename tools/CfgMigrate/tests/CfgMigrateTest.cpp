// CfgMigrate as the packages' maintainer scripts run it: on station folders
// built here, a private session bus and a real queue server, checking every
// file of the trees before and after.
#include "ChildProcess.h"
#include "SessionBus.h"
#include "StationIni.h"

#include "platform/Profile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <pwd.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace cfg_migrate_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Result {
    int code = -1;
    std::vector<std::string> lines;
};

// Runs `program` with `args` and collects what it prints, its answers and
// its reasons alike.
Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                  std::chrono::seconds limit = 60s, bool withStderr = true) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv, withStderr);
    Result result;
    result.lines = child.ReadAll(limit);
    result.code = child.Wait(limit);
    return result;
}

Result RunTool(const std::vector<std::string>& args) {
    return RunProgram(CFGMIGRATE_PROGRAM, args);
}

// The answers alone: the bus library may warn on stderr while "stop" talks
// to the servers.
Result RunToolAnswers(const std::vector<std::string>& args) {
    return RunProgram(CFGMIGRATE_PROGRAM, args, 60s, false);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file and link under `root` (links not followed) with its contents
// (a link with its target), by path relative to the root.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            files[rel] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            files[rel] = ReadFile(it->path());
    }
    return files;
}

// A temporary folder removed at the end of the test.
class TempFolder {
public:
    TempFolder() {
        char dir[] = "/tmp/cfgmigrateXXXXXX";
        m_Path = mkdtemp(dir);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(m_Path, ec);
    }
    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Path;
};

// ---------------------------------------------------------------------------
// backup

// A station of an older version: data folder, ini folder, material-mix
// database (named in the ini) and, as the older installer left them, the
// files under its old toolkit root.
class CfgMigrateBackup : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp.Path();
        data = root / "data";
        ini = root / "ini";
        db = root / "db";
        WriteFile(data / "Config/varno.ini",
                  "[Machine Settings]\r\nChosen Machine Type=-1\r\nMachine Type=2063\r\n");
        WriteFile(data / "Config/Varno Varno500 Mixora3.default",
                  "[Machine Settings]\r\nVersion=58.2\r\n");
        WriteFile(data / "Config/Materials/resin.cfg", "resin");
        WriteFile(data / "Config/sub/Backup/older.cfg", "an older backup inside");
        WriteFile(data / "Config/sub/keep.cfg", "kept");
        WriteFile(data / "Config/Backup/from-last-time.cfg", "last upgrade");
        WriteFile(data / "Log/job1.txt", "job one");
        WriteFile(data / "Log/OLD.TXT", "old log");
        WriteFile(data / "Log/VarnoJQ.log", "not a text log");
        WriteFile(data / "state.cfg", "queue");
        WriteFile(ini / "VxStudio.ini", "[Env]\r\nQR_ROOT=" + (root / "old/QRender").string() +
                                            "\r\n[Zmdesign\\Database]\r\nPath=" + db.string() +
                                            "\r\n[General]\r\nVersion=8.0\r\n");
        WriteFile(db / "Materials/Resin A/unit.zmu", "unit A");
        WriteFile(db / "Materials/Mix/B/unit.zmu", "unit B");
        WriteFile(root / "old/QRender/Bin/sentinel.dat", "must stay");
        WriteFile(root / "old/Other/sentinel.txt", "must stay too");
    }

    // The files that changed or appeared since `before`, each checked to lie
    // in one of the three backup folders.
    std::vector<std::string>
    ChangesOutsideBackups(const std::map<std::string, std::string>& before) {
        std::vector<std::string> outside;
        const auto after = Snapshot(root);
        for (const auto& [path, contents] : before) {
            const auto it = after.find(path);
            if (it == after.end() || it->second != contents)
                if (!InBackup(path))
                    outside.push_back(path);
        }
        for (const auto& [path, contents] : after)
            if (!before.count(path) && !InBackup(path))
                outside.push_back(path);
        return outside;
    }
    static bool InBackup(const std::string& path) {
        for (const char* folder :
             {"data/Config/Backup/", "data/Log/Backup/", "db/Backup_ZMDesign/"})
            if (path.rfind(folder, 0) == 0)
                return true;
        return false;
    }
    Result Backup(const std::string& version, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"backup",      "--from-version", version,     "--data",
                                      data.string(), "--ini",          ini.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }

    TempFolder temp;
    fs::path root, data, ini, db;
};

TEST_F(CfgMigrateBackup, BackupCopiesTheStationAndWritesNothingElse) {
    const auto before = Snapshot(root);
    const Result r = Backup("9.1.0.3");
    ASSERT_EQ(r.code, 0) << Joined(r.lines);
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{"Backup materials.", "Backup config files.", "backed up"}));
    EXPECT_EQ(ChangesOutsideBackups(before), std::vector<std::string>{});

    // What the backups hold, file by file: no folder named "Backup" is copied
    // at any level, links and temporary files are not left there.
    const auto config = Snapshot(data / "Config/Backup");
    std::map<std::string, std::string> expected{
        {"from-last-time.cfg", "last upgrade"},
        {"varno.ini", ReadFile(data / "Config/varno.ini")},
        {"Varno Varno500 Mixora3.default",
         ReadFile(data / "Config/Varno Varno500 Mixora3.default")},
        {"Materials/resin.cfg", "resin"},
        {"sub/keep.cfg", "kept"},
        {"VxStudio.ini", config.count("VxStudio.ini") ? config.at("VxStudio.ini") : ""}};
    EXPECT_EQ(config, expected);
    // The ini is the station's own with the version it came from.
    const std::string backupIni = (data / "Config/Backup/VxStudio.ini").string();
    EXPECT_EQ(platform::profile::GetString(backupIni, "General", "Version"), "9.1.0.3");
    EXPECT_EQ(platform::profile::GetString(backupIni, "Env", "QR_ROOT"),
              (root / "old/QRender").string());
    EXPECT_EQ(platform::profile::GetString(backupIni, "Zmdesign\\Database", "Path"), db.string());

    EXPECT_EQ(Snapshot(data / "Log/Backup"), (std::map<std::string, std::string>{
                                                 {"job1.txt", "job one"}, {"OLD.TXT", "old log"}}));
    EXPECT_EQ(Snapshot(db / "Backup_ZMDesign"), Snapshot(db / "Materials"));
}

TEST_F(CfgMigrateBackup, SecondBackupKeepsTheFirstMaterialsCopyAndAddsNewFolders) {
    ASSERT_EQ(Backup("8.5").code, 0);
    const auto firstMaterials = Snapshot(db / "Backup_ZMDesign");
    WriteFile(db / "Materials/Resin A/unit.zmu", "unit A, changed");
    WriteFile(db / "Materials/Resin A/added.zmu", "added to an old folder");
    WriteFile(db / "Materials/New/unit.zmu", "a new unit");
    WriteFile(data / "Config/varno.ini", "[Machine Settings]\r\nMachine Type=2021\r\n");

    // The database named on the command line this time.
    const Result r = Backup("9.0", {"--db", db.string()});
    ASSERT_EQ(r.code, 0) << Joined(r.lines);
    auto expected = firstMaterials;
    expected["New/unit.zmu"] = "a new unit";
    EXPECT_EQ(Snapshot(db / "Backup_ZMDesign"), expected);
    // The configuration backup is the station as it is now.
    EXPECT_EQ(ReadFile(data / "Config/Backup/varno.ini"),
              "[Machine Settings]\r\nMachine Type=2021\r\n");
    EXPECT_EQ(platform::profile::GetString((data / "Config/Backup/VxStudio.ini").string(),
                                           "General", "Version"),
              "9.0");
}

// Links planted in the station never carry a backup elsewhere, and a link in
// the sources is not copied.
TEST_F(CfgMigrateBackup, BackupNeverWritesThroughLinks) {
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    WriteFile(outside / "target", "outside file");
    struct Case {
        const char* name;
        fs::path link; // made a link to `outside` (a folder) or its file
        bool toFile;   // the link names the outside file
        int code;      // the backup's exit code
    };
    const Case cases[] = {
        {"config backup folder", data / "Config/Backup", false, 4},
        {"materials backup folder", db / "Backup_ZMDesign", false, 4},
        {"folder inside a backup", db / "Backup_ZMDesign/Mix", false, 4},
        {"log backup file", data / "Log/Backup/job1.txt", true, 0},
        {"source file", data / "Config/secret.cfg", true, 0},
        {"source folder", db / "Materials/Linked", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data / "Config/Backup");
        fs::remove_all(data / "Log/Backup");
        fs::remove_all(db / "Backup_ZMDesign");
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.toFile ? outside / "target" : outside, c.link);
        const auto before = Snapshot(outside);
        const Result r = Backup("9.0");
        EXPECT_EQ(r.code, c.code) << Joined(r.lines);
        if (c.code != 0) {
            EXPECT_EQ(r.lines.back(), "backup failed: " + c.link.string() + ": not a folder");
        }
        EXPECT_EQ(Snapshot(outside), before);
        EXPECT_EQ(ReadFile(outside / "target"), "outside file");
        fs::remove(c.link);
    }
    // The links in the sources were left out of the backups.
    EXPECT_FALSE(fs::exists(data / "Config/Backup/secret.cfg"));
    EXPECT_FALSE(fs::exists(db / "Backup_ZMDesign/Linked"));
}

// Starts that are not commands print the usage and change nothing; a version
// that would add lines to the backup's ini is refused.
TEST_F(CfgMigrateBackup, OtherStartsChangeNothing) {
    setenv("VARNO_DATA_DIR", data.c_str(), 1);
    setenv("VARNO_INI_DIR", ini.c_str(), 1);
    const auto before = Snapshot(root);
    const std::vector<std::vector<std::string>> starts{
        {},
        {"/UpgradeParams", "2063"},
        {"/M", "8.5", "9.2"},
        {"install"},
        {"backup"},
        {"backup", "--from-version"},
        {"backup", "--from-version", "9.0", "--data"},
        {"stop", "--timeout", "soon"},
        {"stop", "--bogus"},
        {"migrate", "--mean", "3"},
        {"migrate", "--timeout", "0"},
        {"check-printer", "--config", root.string()},
        {"check-printer", "--config", root.string(), "--machine-type", "x", "--version", "58.2"},
        {"check-materials", "--lowest", "8.5"},
        {"check-materials", "--installed", "9.0", "--reinstall"},
        {"install-materials"},
        {"install-materials", "--from"},
        {"install-materials", "--from", ""},
        {"install-materials", "--db", root.string()},
    };
    for (const auto& args : starts) {
        const Result r = RunTool(args);
        SCOPED_TRACE(Joined(args));
        EXPECT_EQ(r.code, 2);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.front().rfind("usage: CfgMigrate stop", 0), 0u) << r.lines.front();
    }
    const Result r = Backup("9.0\r\n[Env]\r\nQR_ROOT=/");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(Joined(r.lines), "CfgMigrate: the version holds control characters\n");
    EXPECT_EQ(Snapshot(root), before);
    unsetenv("VARNO_DATA_DIR");
    unsetenv("VARNO_INI_DIR");
}

// ---------------------------------------------------------------------------
// check-printer and check-materials

// The model names of the machine types, and the models each major printer
// software version runs on, as the printers' documentation lists them.
const std::map<int, std::string> kModels{
    {6, "VESK 500V"},
    {8, "VESK 350V"},
    {9, "Dovina30"},
    {10, "Mixora500"},
    {11, "Mixora350"},
    {14, "Mixora260"},
    {15, "Dovina24"},
    {18, "Varno30Pro"},
    {20, "Varno30 Tutorel"},
    {24, "Varno30 MolarixV2"},
    {211, "Varno30 TutorelV3P2"},
    {2000, "Varno30 Standard"},
    {2002, "Varno30 Pro"},
    {2005, "Varno30 Molarix"},
    {2010, "Varno30 Apexo"},
    {2020, "Varno260 Mixora1S"},
    {2021, "Varno260 Mixora1"},
    {2024, "Varno24 Standard"},
    {2025, "Varno260 Mixora2S"},
    {2026, "Varno260 Mixora2"},
    {2030, "Varno350 Mixora1S"},
    {2031, "Varno350 Mixora1"},
    {2035, "Varno350 Mixora2S"},
    {2036, "Varno350 Mixora2"},
    {2040, "Varno500 Mixora1S"},
    {2041, "Varno500 Mixora1"},
    {2045, "Varno500 Mixora2S"},
    {2046, "Varno500 Mixora2"},
    {2062, "Varno500 Mixora3S"},
    {2063, "Varno500 Mixora3"},
    {2067, "Varno500 Cuspida"},
    {2068, "Varno500 Cuspida Max"},
    {2072, "Varno350 Mixora3S"},
    {2073, "Varno350 Mixora3"},
    {2077, "Varno350 Cuspida"},
    {2078, "Varno350 Cuspida Max"},
    {2082, "Varno260 Mixora3S"},
    {2083, "Varno260 Mixora3"},
    {2087, "Varno260 Cuspida"},
    {2088, "Varno260 Cuspida Max"},
    {2100, "Varno1000 Mixora2"},
    {2410, "VESK 260V"},
    {2415, "VESK 260VS"},
    {2417, "Vesk 260VS Cuspida"},
    {2419, "Vesk 260VSSUP"},
    {7, "Kestra"},
    {2064, "Kestra"},
    {-1, "Kestra"},
};
const std::vector<std::string> kVarno30{"Dovina30",          "Varno30 Tutorel",    "Varno30Pro",
                                        "Varno30 Standard",  "Varno30 Molarix",    "Varno30 Pro",
                                        "Varno30 MolarixV2", "Varno30 TutorelV3P2"};
std::vector<std::string> Plus(std::vector<std::string> list, const std::string& name) {
    list.push_back(name);
    return list;
}
const std::map<int, std::vector<std::string>> kModelLists{
    {24, {"Dovina24", "Varno24 Standard"}},
    {25, {"Dovina24", "Varno24 Standard"}},
    {27, {"VESK 260V", "VESK 260VS", "Vesk 260VS Cuspida", "Vesk 260VSSUP"}},
    {28, {"Mixora260"}},
    {29,
     {"Varno260 Mixora3", "Varno260 Mixora3S", "Varno260 Mixora1", "Varno260 Mixora1S",
      "Varno260 Mixora2", "Varno260 Mixora2S", "Varno260 Cuspida Max", "Varno260 Cuspida"}},
    {30, kVarno30},
    {33, Plus(kVarno30, "Varno30 Apexo")},
    {36, {"VESK 350V"}},
    {37, {"Mixora350"}},
    {38,
     {"Varno350 Mixora3", "Varno350 Mixora2", "Varno350 Mixora1", "Varno350 Mixora3S",
      "Varno350 Mixora2S", "Varno350 Mixora1S", "Varno350 Cuspida Max", "Varno350 Cuspida"}},
    {50, {"VESK 500V"}},
    {57, {"Mixora500"}},
    {58,
     {"Varno500 Mixora3", "Varno500 Mixora2", "Varno500 Mixora1", "Varno500 Mixora3S",
      "Varno500 Mixora2S", "Varno500 Mixora1S", "Varno500 Cuspida Max", "Varno500 Cuspida"}},
    {100, {"Varno1000 Mixora2"}},
};

const std::vector<std::string> kInvalidLines{
    "Invalid version.",
    "Check Help > About in printer application and re-enter the version number."};
const std::vector<std::string> kOtherPrinterLines{
    "The printer software version you entered is not compatible with this upgrade.",
    "Click OK to re-enter the version number", "or",
    "Click Cancel and contact Varno Customer Support to assistance. "};
const std::vector<std::string> kIncompatibleLines{
    "This version of Varno Studio is incompatible with the current printer's software.",
    "To upgrade the printer to use this version of Varno Studio,contact your Varno service "
    "provider."};

class CfgMigratePrinterCheck : public ::testing::Test {
protected:
    // An unpacked configuration with a model file for every model but
    // "Varno500 Mixora3S"; each accepts printer software 1.0 and above, but
    // "Varno500 Mixora3" needs 58.5 and "Varno260 Mixora2" says nothing.
    void SetUp() override {
        for (const auto& [type, name] : kModels) {
            if (name == "Varno500 Mixora3S" || name == "Kestra")
                continue;
            std::string version = "1.0";
            if (name == "Varno500 Mixora3")
                version = "58.5";
            WriteFile(temp.Path() / "config" / ("Varno " + name + ".default"),
                      name == "Varno260 Mixora2"
                          ? "[Machine Settings]\r\nMachine Type=2026\r\n"
                          : "[Machine Settings]\r\nMachine Type=1\r\nVersion=" + version + "\r\n");
        }
    }
    Result Check(int type, const std::string& version) {
        return RunTool({"check-printer", "--config", temp.Path().string(), "--machine-type",
                        std::to_string(type), "--version", version});
    }
    TempFolder temp;
};

// Every row of both tables: each machine type passes on every major version
// whose models include its model as a whole name, and is refused on one that
// does not (every name of the version table is some machine type's model).
TEST_F(CfgMigratePrinterCheck, EveryModelAgainstTheVersionsItRunsAndOneItDoesNot) {
    int matched = 0;
    for (const auto& [type, name] : kModels) {
        if (name == "Varno500 Mixora3S" || name == "Varno500 Mixora3" || name == "Varno260 Mixora2")
            continue; // their configurations are checked below
        if (name == "Kestra") {
            // A machine type the tables give no model is not judged by them.
            SCOPED_TRACE(std::to_string(type));
            EXPECT_EQ(Check(type, "58.2").code, 8);
            continue;
        }
        bool refusedOnce = false;
        for (const auto& [major, list] : kModelLists) {
            const bool runs = std::find(list.begin(), list.end(), name) != list.end();
            if (!runs && refusedOnce)
                continue;
            refusedOnce = refusedOnce || !runs;
            matched += runs;
            SCOPED_TRACE(std::to_string(type) + " on " + std::to_string(major));
            const Result r = Check(type, std::to_string(major) + ".7");
            std::vector<std::string> expected{"model=" + name};
            if (runs) {
                expected.push_back("version=" + std::to_string(major) + ".7..1");
                expected.push_back("required=1.0");
            } else {
                expected.insert(expected.end(), kOtherPrinterLines.begin(),
                                kOtherPrinterLines.end());
            }
            EXPECT_EQ(r.code, runs ? 0 : 3);
            EXPECT_EQ(r.lines, expected);
        }
    }
    // Every name of every list met its machine type, less the three models
    // whose configurations differ (one list entry each; "Varno260 Mixora2"
    // is in one list, "Varno500 Mixora3" and "Varno500 Mixora3S" in one).
    std::size_t names = 0;
    for (const auto& [major, list] : kModelLists)
        names += list.size();
    EXPECT_EQ(std::size_t(matched), names - 3);
}

TEST_F(CfgMigratePrinterCheck, InputRulesAndRequiredVersion) {
    struct Case {
        int type;
        std::string version;
        int code;
        std::string versionLine; // "version=" line expected, empty for none
    };
    const Case cases[] = {
        {2063, "", 2, ""},
        {2063, ".5", 2, ""},          // empty major version: major 0, no model runs it
        {2063, "1234.5", 2, ""},      // four digits
        {2063, "5a.5", 2, ""},        // not digits
        {2063, "58", 2, ""},          // no part 2
        {2063, "58.", 2, ""},         // empty part 2
        {2063, "58.5x", 2, ""},       // part 2 not digits
        {2063, "58.5.0.1.2", 2, ""},  // a fifth part
        {2063, "99.5", 8, ""},        // no model of the tables runs it: not judged
        {12, "99.0", 8, ""},          // a machine type the tables give no model
        {12, "58.5", 8, ""},          // ... whatever its software
        {12, ".5", 8, ""},            // ... even one the operator could not have typed
        {15, "14.2", 8, ""},          // a major version no model of the tables runs
        {2063, "58.5", 0, "58.5..1"}, // parts 3 and 4 as they stand, 4 empty: 1
        {2063, "58.2.0", 4, "58.2.0.1"},
        {2063, "58.4.99.99", 4, "58.4.99.99"},
        {2063, "58.10", 0, "58.10..1"}, // 10 is above 5
        {2063, "058.5.x.y", 0, "058.5.x.y"},
        {2063, "58.5.0.0", 0, "58.5.0.0"},
        {2021, "29.0", 0, "29.0..1"},
        {2021, "28.0", 3, ""},
        {2062, "58.5", 5, "58.5..1"}, // no model file
        {2026, "29.1", 5, "29.1..1"}, // a model file without a version
        {2410, "27.3", 0, "27.3..1"}, // "VESK 260V" beside "VESK 260VS"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.version);
        const Result r = Check(c.type, c.version);
        EXPECT_EQ(r.code, c.code) << Joined(r.lines);
        const std::string joined = Joined(r.lines);
        if (c.versionLine.empty())
            EXPECT_EQ(joined.find("version="), std::string::npos);
        else
            EXPECT_NE(joined.find("\nversion=" + c.versionLine + "\n"), std::string::npos)
                << joined;
        switch (c.code) {
        case 2:
            EXPECT_EQ(r.lines, kInvalidLines);
            break;
        case 3:
            EXPECT_EQ(std::vector<std::string>(r.lines.begin() + 1, r.lines.end()),
                      kOtherPrinterLines);
            break;
        case 4:
            EXPECT_EQ(r.lines[2], "required=58.5");
            EXPECT_EQ(std::vector<std::string>(r.lines.begin() + 3, r.lines.end()),
                      kIncompatibleLines);
            break;
        case 8:
            EXPECT_EQ(r.lines.back(), "no table names machine type " + std::to_string(c.type) +
                                          " with printer software " + c.version);
            break;
        case 5:
            EXPECT_EQ(r.lines.back().rfind("no configuration for the model: " +
                                               (temp.Path() / "config/Varno ").string(),
                                           0),
                      0u)
                << r.lines.back();
            break;
        }
    }
    // No version at all is refused like a wrong one.
    const Result r =
        RunTool({"check-printer", "--config", temp.Path().string(), "--machine-type", "2063"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.lines, kInvalidLines);
}

// Versions compare part by part as whole numbers; an empty one, or one that
// reads as 0, is 1.108.
TEST(CfgMigrateMaterials, VersionRanges) {
    struct Case {
        const char* installed;
        const char* lowest;
        const char* highest;
        int code;
    };
    const Case cases[] = {
        {"9.3.0.1", "8.5", "9.2", 4},
        {"9.0", "8.5", "9.2", 0},
        {"8.10", "8.5", "8.9", 4},
        {"8.10", "8.5", "8.10", 0},
        {"8.5.0.2", "8.5", "8.5.0.2", 0},
        {"8.5.0.3", "8.5", "8.5.0.2", 4},
        {"8.4.99", "8.5", "9.2", 4},
        {"8.05", "8.5", "8.5", 0},
        {"", "8.5", "9.2", 4},
        {"", "1.108", "1.108", 0},
        {"0", "1.108", "1.108", 0},
        {"0.0.0", "1.107", "1.108", 0},
        {"1.2", "", "", 0},
        {"1.2", "8.5", "", 0},
        {"123456789012345678901.1", "1", "123456789012345678901.1", 0},
        {"123456789012345678902", "1", "123456789012345678901.9", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " in " + c.lowest + ".." + c.highest);
        const Result r = RunTool({"check-materials", "--installed", c.installed, "--lowest",
                                  c.lowest, "--highest", c.highest});
        EXPECT_EQ(r.code, c.code);
        if (c.code == 4)
            EXPECT_EQ(r.lines, (std::vector<std::string>{
                                   "This module is not compatible with Varno Studio vers. " +
                                       std::string(c.installed) + ".",
                                   "Installation will be canceled."}));
        else
            EXPECT_TRUE(r.lines.empty()) << Joined(r.lines);
    }
}

// The same materials package installed again is said with the package's
// name, before its range is checked.
TEST(CfgMigrateMaterials, InstalledAgainIsSaidBeforeTheRange) {
    const std::vector<std::string> again{"varno-materials 9.1.4 is already installed.",
                                         "Click OK to re-install the module."};
    const std::vector<std::string> refused{"This module is not compatible with Varno Studio "
                                           "vers. 9.3.0.1.",
                                           "Installation will be canceled."};
    struct Case {
        const char* installed;
        bool reinstall;
        int code;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"9.0", true, 0, again},
        {"9.0", false, 0, {}},
        {"9.3.0.1", true, 4, {again[0], again[1], refused[0], refused[1]}},
        {"9.3.0.1", false, 4, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + (c.reinstall ? " again" : ""));
        std::vector<std::string> args{
            "check-materials", "--installed", c.installed, "--lowest", "8.5", "--highest", "9.2"};
        if (c.reinstall) {
            args.push_back("--reinstall");
            args.push_back("varno-materials 9.1.4");
        }
        const Result r = RunTool(args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.lines, c.lines);
    }
}

// A station's material-mix database (named in its ini, as a station written
// on the older system names it) and a materials package's folder.
class CfgMigrateInstallMaterials : public ::testing::Test {
protected:
    void SetUp() override {
        data = temp.Path() / "data";
        ini = temp.Path() / "ini";
        db = temp.Path() / "db";
        package = temp.Path() / "package/Materials";
        fs::create_directories(data);
        WriteFile(ini / "VxStudio.ini", "[Zmdesign\\Database]\r\nPath=" + db.string() + "\r\n");
        WriteFile(package / "Rigid Black_+_Rigid White/Stripes.zmu", "stripes of the package");
        WriteFile(package / "Rigid Black_+_Rigid White/Night.zmu", "night of the package");
        WriteFile(package / "Station 500/Clear_+_Rigid White/Glass.zmu", "glass of the package");
        WriteFile(db / "Materials/Rigid Black_+_Rigid White/Stripes.zmu", "stripes, older");
        WriteFile(db / "Materials/Rigid Black_+_Rigid White/Mine.zmu", "the user's own");
        WriteFile(db / "Backup_ZMDesign/Rigid Black_+_Rigid White/Stripes.zmu", "backed up");
    }
    Result Install() {
        return RunTool({"install-materials", "--from", package.string(), "--data", data.string(),
                        "--ini", ini.string()});
    }
    TempFolder temp;
    fs::path data, ini, db, package;
};

// The package's units replace those of the same name, every other unit
// stays; installing again gives the same database.
TEST_F(CfgMigrateInstallMaterials, PackageUnitsReplaceTheirNamesakesOthersStay) {
    const auto packaged = Snapshot(package);
    auto expected = Snapshot(db);
    for (const auto& [file, text] : packaged)
        expected["Materials/" + file] = text;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first" : "again");
        const Result r = Install();
        EXPECT_EQ(r.code, 0) << Joined(r.lines);
        EXPECT_EQ(r.lines, (std::vector<std::string>{"Installing materials.",
                                                     "materials installed into " + db.string() +
                                                         "/Materials"}));
        EXPECT_EQ(Snapshot(db), expected);
        EXPECT_EQ(Snapshot(package), packaged);
        // The station's ini and data folder are read, not written.
        EXPECT_EQ(Snapshot(data), (std::map<std::string, std::string>{}));
    }
}

// Without a database path in the ini, the data folder's "ZMDesign" is the
// database.
TEST_F(CfgMigrateInstallMaterials, DefaultDatabaseIsTheDataFoldersZMDesign) {
    fs::remove(ini / "VxStudio.ini");
    const Result r = Install();
    EXPECT_EQ(r.code, 0) << Joined(r.lines);
    EXPECT_EQ(ReadFile(data / "ZMDesign/Materials/Station 500/Clear_+_Rigid White/Glass.zmu"),
              "glass of the package");
}

// Links planted in the database never carry the package's files elsewhere;
// a link in the package is not copied; a package without its folder
// installs nothing.
TEST_F(CfgMigrateInstallMaterials, NeverWritesThroughLinks) {
    const fs::path outside = temp.Path() / "outside";
    WriteFile(outside / "Stripes.zmu", "outside file");
    fs::create_symlink(outside / "Stripes.zmu", package / "Linked.zmu");
    struct Case {
        const char* name;
        fs::path link; // a link to `outside` (a folder) or its file
        bool toFile;
        int code;
        std::string failed; // the folder the failure names
    };
    const Case cases[] = {
        {"the materials folder", db / "Materials", false, 4, (db / "Materials").string()},
        {"a mix folder", db / "Materials/Station 500", false, 4,
         (db / "Materials/Station 500").string()},
        {"a unit of the package's name", db / "Materials/Rigid Black_+_Rigid White/Night.zmu", true,
         0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(db);
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.toFile ? outside / "Stripes.zmu" : outside, c.link);
        const auto before = Snapshot(outside);
        const Result r = Install();
        EXPECT_EQ(r.code, c.code) << Joined(r.lines);
        if (c.code != 0)
            EXPECT_NE(std::find(r.lines.begin(), r.lines.end(),
                                "materials not installed: " + c.failed + ": not a folder"),
                      r.lines.end())
                << Joined(r.lines);
        else
            EXPECT_EQ(ReadFile(c.link), "night of the package");
        EXPECT_EQ(Snapshot(outside), before);
        EXPECT_FALSE(fs::exists(db / "Materials/Linked.zmu"));
    }
    fs::remove_all(package);
    const Result r = Install();
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.lines.back(),
              "materials not installed: " + package.string() + ": no materials folder");
}

// Every entry under `root` (links not followed): files with their contents,
// links with their targets, folders as such, so that a folder made and left
// shows too.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> entries = Snapshot(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
        if (!it->is_symlink() && it->is_directory())
            entries[fs::relative(it->path(), root).string() + "/"] = "folder";
    return entries;
}

// An installation is whole or nothing: a place in the database that stops
// it (a pair folder that is a link, a folder where a unit goes), wherever it
// lies among the package's folders, is found before any unit is written;
// the database stays as it was, what the link points to is untouched, and
// the refusal names the place and the package's unit it stopped at.
TEST_F(CfgMigrateInstallMaterials, StopsBeforeAnythingIsWrittenAndNamesTheUnit) {
    // Six pairs; the folders sort before and after the one that stops it.
    const std::vector<std::string> pairs = {"A_+_B", "C_+_D", "E_+_F", "G_+_H", "I_+_J", "K_+_L"};
    for (const std::string& pair : pairs) {
        WriteFile(package / pair / "One.zmu", "one of " + pair);
        WriteFile(package / pair / "Two.zmu", "two of " + pair);
    }
    WriteFile(db / "Materials/C_+_D/One.zmu", "the station's one of C_+_D");
    const fs::path outside = temp.Path() / "outside";
    WriteFile(outside / "Kept.zmu", "outside");
    struct Case {
        const char* name;
        std::function<void()> plant;
        fs::path place;
        std::string reason, unit;
    };
    const Case cases[] = {
        {"a pair folder that is a link",
         [&] { fs::create_directory_symlink(outside, db / "Materials/I_+_J"); },
         db / "Materials/I_+_J", "not a folder", "I_+_J/One.zmu"},
        {"a pair folder that is a file", [&] { WriteFile(db / "Materials/K_+_L", "a file"); },
         db / "Materials/K_+_L", "not a folder", "K_+_L/One.zmu"},
        {"a folder where a unit goes",
         [&] { fs::create_directories(db / "Materials/G_+_H/Two.zmu"); },
         db / "Materials/G_+_H/Two.zmu", "not a file", "G_+_H/Two.zmu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        const auto before = Tree(db);
        const auto outsideBefore = Tree(outside);
        const Result r = Install();
        EXPECT_EQ(r.code, 4) << Joined(r.lines);
        EXPECT_EQ(r.lines,
                  (std::vector<std::string>{
                      "Installing materials.",
                      "materials not installed: " + c.place.string() + ": " + c.reason,
                      "the package's unit " + c.unit +
                          " stopped the installation; the station's materials are as they were"}));
        EXPECT_EQ(Tree(db), before);
        EXPECT_EQ(Tree(outside), outsideBefore);
        // Once the place is mended, the whole package goes in.
        fs::remove_all(c.place);
    }
    const Result r = Install();
    EXPECT_EQ(r.code, 0) << Joined(r.lines);
    for (const std::string& pair : pairs) {
        EXPECT_EQ(ReadFile(db / "Materials" / pair / "One.zmu"), "one of " + pair);
        EXPECT_EQ(ReadFile(db / "Materials" / pair / "Two.zmu"), "two of " + pair);
    }
    EXPECT_EQ(ReadFile(db / "Materials/Rigid Black_+_Rigid White/Mine.zmu"), "the user's own");
    // Nothing of the installation's own is left beside the units.
    for (const auto& [entry, text] : Tree(db))
        EXPECT_EQ(entry.find("/."), std::string::npos) << entry;
}

// A unit that cannot be written once others are written beside their places
// (here a name too long for the file beside it that the copy goes through):
// every unit written is removed, every unit replaced is kept, every folder
// made is gone again.
TEST_F(CfgMigrateInstallMaterials, AUnitThatCannotBeWrittenUndoesTheOthers) {
    const std::string longName = std::string(246, 'u') + ".zmu";
    WriteFile(package / "Z_+_Z" / longName, "a unit of a long name");
    WriteFile(package / "A_+_B/New.zmu", "new in a new folder");
    const auto before = Tree(db);
    const Result r = Install();
    EXPECT_EQ(r.code, 4) << Joined(r.lines);
    const fs::path place = db / "Materials/Z_+_Z" / longName;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "Installing materials.",
                           "materials not installed: " + place.string() + ": File name too long",
                           "the package's unit Z_+_Z/" + longName +
                               " stopped the installation; the station's materials are as they "
                               "were"}));
    EXPECT_EQ(Tree(db), before);
    EXPECT_EQ(ReadFile(db / "Materials/Rigid Black_+_Rigid White/Stripes.zmu"), "stripes, older");
}

// ---------------------------------------------------------------------------
// migrate

// An installation: CfgMigrate in its program folder "bin", with a migration
// program beside it that records what it was started with.
class CfgMigrateMigrate : public ::testing::Test {
protected:
    void SetUp() override {
        install = temp.Path() / "inst";
        bin = install / "bin";
        data = temp.Path() / "data";
        ini = temp.Path() / "ini";
        fs::create_directories(bin);
        fs::create_directories(ini);
        fs::copy_file(CFGMIGRATE_PROGRAM, bin / "CfgMigrate");
        record = temp.Path() / "migration-record";
        WriteProgram(bin / "cfgmigrate", "");
    }
    void WriteProgram(const fs::path& path, const std::string& tail) {
        WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$VARNO_DATA_DIR\" "
                        "\"$VARNO_INI_DIR\" > '" +
                            record.string() + "'\n" + tail);
        fs::permissions(path, fs::perms::owner_all);
    }
    Result Migrate(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"migrate", "--data", data.string(), "--ini", ini.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProgram((bin / "CfgMigrate").string(), args);
    }
    std::string Recorded(int mean, int type) {
        return "1\n" + install.string() + "," + std::to_string(mean) + "," + std::to_string(type) +
               "\n" + data.string() + "\n" + ini.string() + "\n";
    }

    TempFolder temp;
    fs::path install, bin, data, ini, record;
};

TEST_F(CfgMigrateMigrate, MachineTypeFromTheBackupAndTheKindOfStation) {
    struct Case {
        const char* machineIni; // the backup's "varno.ini", nullptr: none
        int type;
    };
    const Case cases[] = {
        {"[Machine Settings]\r\nChosen Machine Type=2021\r\nMachine Type=14\r\n", 2021},
        {"[Machine Settings]\r\nChosen Machine Type=-1\r\nMachine Type=14\r\n", 14},
        {"[Machine Settings]\r\nMachine Type=2063\r\n", 2063},
        {"[Machine Settings]\r\nChosen Machine Type=0\r\nMachine Type=14\r\n", 0},
        {"[Other]\r\nMachine Type=14\r\n", 2},
        {nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machineIni ? c.machineIni : "none");
        fs::remove_all(data);
        if (c.machineIni)
            WriteFile(data / "Config/Backup/varno.ini", c.machineIni);
        fs::remove(record);
        const Result r = Migrate();
        EXPECT_EQ(r.code, 0) << Joined(r.lines);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.front(), "machine type " + std::to_string(c.type));
        EXPECT_EQ(r.lines.back(), "migrated");
        // A workstation: no queue server beside the program.
        EXPECT_EQ(ReadFile(record), Recorded(1, c.type));
    }
    // A printer PC has the queue server beside it; the caller's word counts.
    WriteFile(bin / "VarnoJQ", "");
    EXPECT_EQ(Migrate().code, 0);
    EXPECT_EQ(ReadFile(record), Recorded(2, 2));
    EXPECT_EQ(Migrate({"--mean", "1"}).code, 0);
    EXPECT_EQ(ReadFile(record), Recorded(1, 2));
}

TEST_F(CfgMigrateMigrate, ProgramsThatFailOverrunOrAreMissing) {
    // A path with blanks and quotes reaches the program as it is: no shell.
    const fs::path odd = temp.Path() / "my tools" / "mig'rate $(x)";
    WriteProgram(odd, "");
    Result r = Migrate({"--program", odd.string()});
    EXPECT_EQ(r.code, 0) << Joined(r.lines);
    EXPECT_EQ(ReadFile(record), Recorded(1, 2));

    WriteProgram(bin / "cfgmigrate", "exit 3\n");
    r = Migrate();
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.lines.back(), "the migration program failed (exit code 3)");

    WriteProgram(bin / "cfgmigrate", "exec sleep 60\n");
    const auto start = std::chrono::steady_clock::now();
    r = Migrate({"--timeout", "1"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.lines.back(), "the migration program ran past 1 s");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

    // Without its migration program the installation is not migrated: a
    // failure of its own, told on the error output.
    fs::remove(bin / "cfgmigrate");
    fs::remove(record);
    const fs::path errors = temp.Path() / "errors";
    r = RunProgram("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>'" + errors.string() + "'",
                               (bin / "CfgMigrate").string(), "migrate", "--data", data.string(),
                               "--ini", ini.string()});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.lines, std::vector<std::string>{"machine type 2"});
    EXPECT_EQ(ReadFile(errors),
              "CfgMigrate: no migration program " + (bin / "cfgmigrate").string() + "\n");
    EXPECT_FALSE(fs::exists(record));
}

// ---------------------------------------------------------------------------
// stop

// The stop command looks for the servers among all processes of the machine,
// where other programs may run theirs: its tests run in a process space of
// their own (a PID namespace with its own /proc), started from here.
const char* const kInNamespace = "CFGMIGRATE_TEST_IN_NAMESPACE";

std::vector<std::string> NamespaceCommand() {
    std::vector<std::string> cmd{"/usr/bin/unshare"};
    if (geteuid() != 0) {
        cmd.push_back("--user");
        cmd.push_back("--map-root-user");
    }
    for (const char* a : {"--pid", "--fork", "--mount-proc"})
        cmd.push_back(a);
    return cmd;
}

TEST(CfgMigrateStop, InAProcessSpaceOfItsOwn) {
    auto probe = NamespaceCommand();
    probe.push_back("/bin/true");
    if (!fs::exists("/usr/bin/unshare") ||
        RunProgram(probe[0], {probe.begin() + 1, probe.end()}).code != 0)
        GTEST_SKIP() << "no PID namespace can be made here";
    auto cmd = NamespaceCommand();
    cmd.push_back(fs::read_symlink("/proc/self/exe").string());
    cmd.push_back("--gtest_filter=CfgMigrateStopInside.*");
    setenv(kInNamespace, "1", 1);
    const Result r = RunProgram(cmd[0], {cmd.begin() + 1, cmd.end()}, 300s);
    unsetenv(kInNamespace);
    EXPECT_EQ(r.code, 0) << Joined(r.lines);
    EXPECT_NE(Joined(r.lines).find("[  PASSED  ] 5 tests."), std::string::npos) << Joined(r.lines);
}

class CfgMigrateStopInside : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kInNamespace))
            GTEST_SKIP() << "run by CfgMigrateStop.InAProcessSpaceOfItsOwn";
        ASSERT_TRUE(bus.Up());
    }
    // A program that only waits, under the name of one of the system's.
    std::unique_ptr<ChildProcess> StartAs(const std::string& name) {
        const fs::path copy = temp.Path() / name;
        fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
        return std::make_unique<ChildProcess>(std::vector<std::string>{copy.string(), "600"});
    }
    TempFolder temp;
    SessionBus bus;
};

// The queue server is asked to exit over the bus and its process is gone;
// backed up, the station is read by the server again.
TEST_F(CfgMigrateStopInside, StopsTheQueueServer) {
    const fs::path station = temp.Path() / "station";
    fs::create_directories(station / "Config");
    KeepServerAfterJobs(station.string());
    WriteFile(station / "Config/varno.ini", "[Machine Settings]\r\nMachine Type=2063\r\n");
    const std::vector<std::string> daemonArgs{
        VARNOJQ_PROGRAM, "--foreground",   "--data",      station.string(),
        "--ini",         station.string(), "--link-port", "0"};
    auto daemon = std::make_unique<ChildProcess>(daemonArgs);
    std::string line;
    while (line != "ready")
        ASSERT_TRUE(daemon->ReadLine(line, 120s)) << "the server did not start";

    const Result r = RunToolAnswers({"stop", "--session", "--timeout", "60"});
    EXPECT_EQ(r.code, 0) << Joined(r.lines);
    EXPECT_EQ(r.lines, std::vector<std::string>{"stopped"});
    EXPECT_GE(daemon->Wait(5s), 0) << "the server still runs";

    const Result backup = RunTool(
        {"backup", "--from-version", "9.0", "--data", station.string(), "--ini", station.string()});
    EXPECT_EQ(backup.code, 0) << Joined(backup.lines);
    daemon = std::make_unique<ChildProcess>(daemonArgs);
    line.clear();
    while (line != "ready")
        ASSERT_TRUE(daemon->ReadLine(line, 120s)) << "the server did not start again";
    EXPECT_EQ(RunToolAnswers({"stop", "--session"}).lines, std::vector<std::string>{"stopped"});
}

// The tray application of a station's user is waited for, its user and
// program named: given up on when the time is up, gone on from once it is
// closed, not waited for when forced.
TEST_F(CfgMigrateStopInside, WaitsForTheUsersTrayApplication) {
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    const std::string user = me->pw_name;
    auto studio = StartAs("VxStudio");
    // The process is there once /proc names it; the tool's own answer is
    // what is waited on.
    Result r;
    for (int i = 0; i < 100 && r.code != 4; ++i)
        r = RunToolAnswers({"stop", "--session", "--timeout", "1"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"waiting for " + user + " to close VxStudio",
                                                 user + " has not closed VxStudio"}));

    ChildProcess stop({CFGMIGRATE_PROGRAM, "stop", "--session", "--timeout", "120"});
    std::string line;
    ASSERT_TRUE(stop.ReadLine(line, 60s));
    EXPECT_EQ(line, "waiting for " + user + " to close VxStudio");
    studio.reset(); // the user closes it
    EXPECT_EQ(stop.ReadAll(60s), std::vector<std::string>{"stopped"});
    EXPECT_EQ(stop.Wait(10s), 0);

    studio = StartAs("VxStudio");
    for (int i = 0; i < 100 && r.code != 0; ++i)
        r = RunToolAnswers({"stop", "--session", "--timeout", "1", "--force"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.lines, std::vector<std::string>{"stopped"});
}

// A server the bus does not reach is ended by its signal, its user and
// program named; one that ignores the signal is named as still running.
TEST_F(CfgMigrateStopInside, NamesAServerThatStaysUp) {
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    const std::string user = me->pw_name;
    // A client program that is not on the bus and ends on the signal.
    auto client = StartAs("LocalJQ");
    // The process is there once /proc names it: until then the tool finds
    // nothing to stop.
    const std::vector<std::string> ended{"ending LocalJQ of " + user, "stopped"};
    Result r;
    for (int i = 0; i < 100 && r.lines != ended; ++i)
        r = RunToolAnswers({"stop", "--session", "--timeout", "2"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.lines, ended);
    EXPECT_GE(client->Wait(5s), 0) << "the client still runs";
    // One that keeps running whatever it is told.
    const fs::path shell = temp.Path() / "LocalJQ";
    fs::copy_file("/bin/sh", shell, fs::copy_options::overwrite_existing);
    ChildProcess stubborn({shell.string(), "-c", "trap '' TERM; while :; do sleep 0.1; done"});
    r = {};
    for (int i = 0; i < 100 && r.code != 4; ++i)
        r = RunToolAnswers({"stop", "--session", "--timeout", "1"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{"ending LocalJQ of " + user, "still running LocalJQ"}));
}

// An installation into another root stops that root's programs only: the
// machine's own tray application is not waited for and its servers are
// neither asked nor signalled.
TEST_F(CfgMigrateStopInside, AnotherRootStopsOnlyItsOwnPrograms) {
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    const std::string user = me->pw_name;
    auto machineStudio = StartAs("VxStudio");
    auto machineServer = StartAs("VarnoJQ");
    const fs::path root = temp.Path() / "root";
    fs::create_directories(root / "usr/bin");
    fs::copy_file("/bin/sleep", root / "usr/bin/LocalJQ");
    ChildProcess rootClient({(root / "usr/bin/LocalJQ").string(), "600"});
    const std::vector<std::string> ended{"ending LocalJQ of " + user, "stopped"};
    Result r;
    for (int i = 0; i < 100 && r.lines != ended; ++i)
        r = RunToolAnswers({"stop", "--session", "--timeout", "4", "--root", root.string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.lines, ended);
    EXPECT_GE(rootClient.Wait(5s), 0) << "the root's client still runs";
    // (The tool has waited for what it ended: a program it signalled is gone.)
    EXPECT_EQ(machineStudio->Wait(50ms), -1) << "the machine's tray application was ended";
    EXPECT_EQ(machineServer->Wait(50ms), -1) << "the machine's server was ended";
    // Without a root the same call stops the machine's.
    EXPECT_EQ(RunToolAnswers({"stop", "--session", "--timeout", "1"}).code, 4);
}

// A bus that would start the server on demand: stopping starts nothing.
TEST_F(CfgMigrateStopInside, StartsNoServerThroughTheBus) {
    const fs::path services = temp.Path() / "services";
    const fs::path marker = temp.Path() / "started";
    WriteFile(services / "org.varno.VarnoJQ.service",
              "[D-BUS Service]\nName=org.varno.VarnoJQ\nExec=" + (temp.Path() / "start").string() +
                  "\n");
    WriteFile(temp.Path() / "start", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(temp.Path() / "start", fs::perms::owner_all);
    const fs::path config = temp.Path() / "bus.conf";
    WriteFile(config, "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                      "<servicedir>" +
                          services.string() +
                          "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
                          "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>");
    ChildProcess bus({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                      "--print-address=1"});
    std::string address;
    ASSERT_TRUE(bus.ReadLine(address, 10s));
    const std::string before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    const Result r = RunToolAnswers({"stop", "--session", "--timeout", "5"});
    setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
    EXPECT_EQ(r.lines, std::vector<std::string>{"stopped"});
    EXPECT_FALSE(fs::exists(marker)) << "the bus started the server";
}

} // namespace cfg_migrate_test
