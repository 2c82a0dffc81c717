// What the package scripts run around an upgrade besides stop and backup:
// the printer asked for its software version (the printer simulator plays
// it), the check against the station's own machine type, and the migration
// program bringing the installation's default configuration into a station.
#include "ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace station_upgrade_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Result {
    int code = -1;
    std::vector<std::string> lines;
};

Result RunTool(const std::vector<std::string>& argv) {
    ChildProcess child(argv, /*withStderr=*/true);
    Result r;
    r.lines = child.ReadAll(60s);
    r.code = child.Wait(60s);
    return r;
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

class StationUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/stationupgradeXXXXXX";
        root = mkdtemp(dir);
    }
    void TearDown() override { fs::remove_all(root); }
    // A printer simulator reporting `software`; its port.
    int StartPrinter(const std::string& software) {
        printer = std::make_unique<ChildProcess>(std::vector<std::string>{
            PRINTER_SIM_PROGRAM, "--port", "0", "--software", software, "--machine-type", "10"});
        std::string line;
        EXPECT_TRUE(printer->ReadLine(line, 30s));
        return line.rfind("port ", 0) == 0 ? std::stoi(line.substr(5)) : 0;
    }
    fs::path root;
    std::unique_ptr<ChildProcess> printer;
};

// The station's printer (its machine ini's address) answers with its
// software text; a station without a printer, or one that is not reached,
// has none to ask (7).
TEST_F(StationUpgrade, ThePrinterIsAskedForItsSoftware) {
    struct Case {
        const char* software;
    };
    for (const char* software : {"57.0", "58.2.0.1", "2.3.1", ""}) {
        SCOPED_TRACE(software);
        const int port = StartPrinter(software);
        ASSERT_GT(port, 0);
        WriteFile(root / "Config/varno.ini",
                  "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" + std::to_string(port) + "\r\n");
        const Result r = RunTool({CFGMIGRATE_PROGRAM, "printer-version", "--data", root.string()});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.lines, (std::vector<std::string>{"machine type=10",
                                                     std::string("software=") + software}));
        printer.reset();
    }
    for (const char* address : {"UNKNOWN", "unknown", ""}) {
        WriteFile(root / "Config/varno.ini",
                  std::string("[Port]\r\nIP_ADDRESS=") + address + "\r\nIP_PORT=5001\r\n");
        const Result r = RunTool({CFGMIGRATE_PROGRAM, "printer-version", "--data", root.string()});
        EXPECT_EQ(r.code, 7);
        EXPECT_EQ(r.lines, std::vector<std::string>{"no printer"});
    }
    // A port nobody listens on: the one the simulator had, now closed.
    const int port = StartPrinter("1.0");
    printer.reset();
    const Result r = RunTool({CFGMIGRATE_PROGRAM, "printer-version", "--printer",
                              "127.0.0.1:" + std::to_string(port), "--timeout", "5"});
    EXPECT_EQ(r.code, 7);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].rfind("printer 127.0.0.1:" + std::to_string(port) + " not reached: ", 0),
              0u)
        << r.lines[0];
}

// The check takes the station's own machine type when it is not given.
TEST_F(StationUpgrade, TheCheckTakesTheStationsMachineType) {
    WriteFile(root / "config/Varno Mixora500.default", "[Machine Settings]\r\nVersion=57.1\r\n");
    WriteFile(root / "config/Varno Varno500 Mixora3.default",
              "[Machine Settings]\r\nVersion=58.2\r\n");
    struct Case {
        const char* machineIni;
        const char* version;
        int code;
    };
    const Case cases[] = {
        {"[Machine Settings]\r\nMachine Type=10\r\n", "57.0", 4},
        {"[Machine Settings]\r\nMachine Type=10\r\n", "57.2", 0},
        {"[Machine Settings]\r\nChosen Machine Type=2063\r\nMachine Type=10\r\n", "57.2", 3},
        {"[Machine Settings]\r\nChosen Machine Type=2063\r\nMachine Type=10\r\n", "58.3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machineIni);
        WriteFile(root / "station/Config/varno.ini", c.machineIni);
        const Result r = RunTool({CFGMIGRATE_PROGRAM, "check-printer", "--config", root.string(),
                                  "--data", (root / "station").string(), "--version", c.version});
        EXPECT_EQ(r.code, c.code);
    }
    // Both or neither of the machine type and the station: the usage.
    EXPECT_EQ(RunTool({CFGMIGRATE_PROGRAM, "check-printer", "--config", root.string(), "--version",
                       "57.2"})
                  .code,
              2);
    EXPECT_EQ(RunTool({CFGMIGRATE_PROGRAM, "check-printer", "--config", root.string(), "--data",
                       root.string(), "--machine-type", "10", "--version", "57.2"})
                  .code,
              2);
}

// The migration program adds what the station lacks and keeps every value
// it has; started by CfgMigrate migrate with the installation's folder.
TEST_F(StationUpgrade, MigrationAddsNewKeysAndFilesAndKeepsTheStations) {
    const fs::path install = root / "usr";
    const fs::path bin = install / "bin";
    fs::create_directories(bin);
    fs::copy_file(CFGMIGRATE_PROGRAM, bin / "CfgMigrate");
    fs::copy_file(CONFIG_MIGRATION_PROGRAM, bin / "cfgmigrate");
    const fs::path defaults = install / "share/varno/Config";
    WriteFile(defaults / "Varno Mixora500.default",
              "[Machine Settings]\r\nMachine Type=10\r\nVersion=57.1\r\n[New Section]\r\nA=1\r\n");
    WriteFile(defaults / "Varno Mixora350.default",
              "[Machine Settings]\r\nMachine Type=11\r\nVersion=37.1\r\n");
    WriteFile(defaults / "notes.txt", "new notes");
    WriteFile(defaults / "Backup/never.ini", "[X]\r\nY=1\r\n");
    const fs::path data = root / "data";
    WriteFile(data / "Config/Varno Mixora500.default",
              "[Machine Settings]\r\nMachine Type=10\r\nHEAD_DPI=300.5\r\n");
    WriteFile(data / "Config/notes.txt", "the station's notes");
    WriteFile(data / "Config/Backup/varno.ini", "[Machine Settings]\r\nMachine Type=10\r\n");
    const Result r = RunTool({(bin / "CfgMigrate").string(), "migrate", "--data", data.string(),
                              "--ini", data.string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{"machine type 10",
                                        "running " + (bin / "cfgmigrate").string() + " " +
                                            install.string() + ",1,10",
                                        "added Varno Mixora350.default",
                                        "updated Varno Mixora500.default (2 keys)", "migrated"}))
        << r.lines.size();
    EXPECT_EQ(ReadFile(data / "Config/Varno Mixora350.default"),
              ReadFile(defaults / "Varno Mixora350.default"));
    const std::string merged = ReadFile(data / "Config/Varno Mixora500.default");
    EXPECT_NE(merged.find("HEAD_DPI=300.5"), std::string::npos) << merged;
    EXPECT_NE(merged.find("Version=57.1"), std::string::npos) << merged;
    EXPECT_NE(merged.find("[New Section]"), std::string::npos) << merged;
    EXPECT_EQ(ReadFile(data / "Config/notes.txt"), "the station's notes");
    EXPECT_FALSE(fs::exists(data / "Config/Backup/never.ini"));
    // A second run finds nothing to do.
    const Result again = RunTool({(bin / "CfgMigrate").string(), "migrate", "--data", data.string(),
                                  "--ini", data.string()});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.lines.size(), 3u);
    // As the build engine starts it when the printer reports another
    // machine type: the installation it belongs to, the station of its
    // environment.
    fs::remove(data / "Config/Varno Mixora350.default");
    setenv("VARNO_DATA_DIR", data.c_str(), 1);
    const Result engine = RunTool({(bin / "cfgmigrate").string(), "/UpgradeParams", "11"});
    unsetenv("VARNO_DATA_DIR");
    EXPECT_EQ(engine.code, 0);
    EXPECT_EQ(engine.lines, std::vector<std::string>{"added Varno Mixora350.default"});
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {",1,2"}, {"/UpgradeParams"}, {"a", "b", "c"}})
        EXPECT_EQ(RunTool([&] {
                      std::vector<std::string> argv{(bin / "cfgmigrate").string()};
                      argv.insert(argv.end(), bad.begin(), bad.end());
                      return argv;
                  }())
                      .code,
                  2);
    // Without the default configuration the migration fails.
    fs::remove_all(defaults);
    EXPECT_EQ(RunTool({(bin / "CfgMigrate").string(), "migrate", "--data", data.string(), "--ini",
                       data.string()})
                  .code,
              4);
}

} // namespace station_upgrade_test
