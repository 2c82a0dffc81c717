// Which printers a station connects to: the allowed machines list, the printer software's
// version against the model's defaults file, and what a refusal does to the connection.
#include "LayerSectionApp.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"

#include "ErrorTexts.h"
#include "LayerSection/PrinterLink.h"
#include "MeshFixtures.h"
#include "link/PrinterSimProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace machine_check_test {

namespace {

// A station in `dir`: "VxStudio.ini" with `allowed` as its list (none: no such key), and a
// defaults file per listed printer type with its [Machine Settings] "Version" (empty: no key).
struct Station {
    // None and an empty string differ: without the key the station uses the default list, which
    // holds type 12 and lacks type 5, while an empty list refuses even type 12 with 485.
    std::optional<std::string> allowed;
    // The keys also decide which types the defaultsFile callback of StationSupport knows: a type
    // missing here is a model without a defaults file.
    std::map<int, std::string> defaultsVersion;
};

// Writes the station's files into `dir` and returns the settings that lead to them. `dir` must
// last as long as the result is used, since the files are found by path, and so must `forgotten`,
// which is held as a pointer. `station` may go earlier, as its map is copied.
MachineSupport StationSupport(const fixtures::TempDir& dir, const Station& station,
                              int* forgotten) {
    MachineSupport support;
    support.studioIni = dir.Path("VxStudio.ini");
    fixtures::WriteFile(support.studioIni,
                        station.allowed
                            ? "[JobManager]\nAllowed Machines List=" + *station.allowed + "\n"
                            : std::string("[Other]\nKey=1\n"));
    for (const auto& [type, version] : station.defaultsVersion) {
        // With no version given the key is left out altogether, which asks nothing of the
        // software: type 12 with "" is accepted at 1.108.
        const std::string body = "[Machine Settings]\nMachine Type=" + std::to_string(type) + "\n" +
                                 (version.empty() ? "" : "Version=" + version + "\n");
        fixtures::WriteFile(dir.Path("Varno " + std::to_string(type) + ".default"), body);
    }
    const std::string root = dir.Root();
    const std::map<int, std::string> known = station.defaultsVersion;
    // Sets `path` for an unknown type as well, so the return value must be looked at: with
    // defaults for type 5 alone, asking for 7 names a file that was not written and returns false.
    support.defaultsFile = [root, known](int type, std::string& path) {
        path = root + "/Varno " + std::to_string(type) + ".default";
        return known.count(type) != 0;
    };
    support.forgetAddress = [forgotten] { ++*forgotten; };
    return support;
}

TEST(MachineCheck, TheStationAcceptsTheMachinesItListsWithSoftwareRecentEnough) {
    const struct Row {
        const char* name;
        Station station;
        int printerType;
        float version;
        bool offline;
        int message; // 0: accepted
    } rows[] = {
        {"the default list holds type 12, no version asked",
         {{}, {{12, ""}}},
         12,
         1.108f,
         false,
         0},
        {"the default list lacks type 5", {{}, {{5, ""}}}, 5, 9.0f, false, 485},
        {"a type not listed is refused off-line too", {{}, {{5, ""}}}, 5, 9.0f, true, 485},
        {"a station's own list", {"5, 7", {{5, "2.3"}}}, 5, 2.31f, false, 0},
        {"exactly the version asked", {"5, 7", {{5, "2.31"}}}, 5, 2.31f, false, 0},
        {"software older than the defaults file asks", {"5,7", {{5, "2.4"}}}, 5, 2.31f, false, 486},
        {"off-line, the software is not asked", {"5,7", {{5, "2.4"}}}, 5, 2.31f, true, 0},
        {"a model without a defaults file", {"5,7", {}}, 7, 2.31f, false, 486},
        {"off-line without a defaults file", {"5,7", {}}, 7, 2.31f, true, 0},
        {"tokens read as numbers", {" x, 12abc ,3", {{12, ""}}}, 12, 1.0f, false, 0},
        {"an empty list allows nothing", {"", {{12, ""}}}, 12, 1.0f, false, 485},
        // The list's text ends at 399 characters.
        {"a list of 399 characters",
         {std::string(394, '0') + ",1,12", {{12, ""}}},
         12,
         1.0f,
         false,
         0},
        {"a list of 400 characters",
         {std::string(395, '0') + ",1,12", {{12, ""}}},
         12,
         1.0f,
         false,
         485},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder and an app for each row keep one row's files and settings from reaching the
        // next. The folder is declared before the app and so is removed after it, with the app's
        // log inside.
        fixtures::TempDir dir;
        int forgotten = 0;
        CLayerSectionApp app;
        EngineSettings settings;
        settings.log.folder = dir.Root();
        settings.machineSupport = StationSupport(dir, row.station, &forgotten);
        app.ApplySettings(settings);
        app.SetOffline(row.offline);
        std::vector<std::string> notices;
        app.SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });
        Machine_Var machine;
        machine.PrinterType = row.printerType;
        machine.version = row.version;
        EXPECT_EQ(app.CheckMachineSupported(machine), row.message == 0);
        if (row.message == 0) {
            EXPECT_TRUE(notices.empty());
        } else {
            // Must end the test on a mismatch, because the next line reads the first notice.
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0], EngineMessage(row.message));
        }
        EXPECT_EQ(forgotten, 0); // the check alone keeps the address

        // Messages suppressed, or nobody to show them: the answer stands.
        app.SetNoShowMessages(1);
        EXPECT_EQ(app.CheckMachineSupported(machine), row.message == 0);
        app.SetNoShowMessages(0);
        app.SetNoticeHandler({});
        EXPECT_EQ(app.CheckMachineSupported(machine), row.message == 0);
        // Still one notice after three refusals: neither the suppressed check nor the one without
        // a handler added to it.
        EXPECT_EQ(notices.size(), row.message == 0 ? 0u : 1u);
    }
}

// ApplySettings is not called, so there is no list and no defaults file to refuse by, and even
// type 99 with version 0 passes.
TEST(MachineCheck, SettingsWithoutAStationAcceptEveryPrinter) {
    CLayerSectionApp app;
    Machine_Var machine;
    machine.PrinterType = 99;
    machine.version = 0;
    EXPECT_TRUE(app.CheckMachineSupported(machine));
}

// Runs the check as part of ConnectPrinter, against a simulator that tells its own type and
// software. The station asks for 2.0 of type 12: 2.3.1 connects, 1.9 is refused with 486, and type
// 5 falls to the default list with 485.
TEST(MachineCheck, ARefusedPrinterIsDroppedAndTheStationForgetsItsAddress) {
    const struct Row {
        const char* name;
        std::vector<std::string> simArgs;
        bool connected;
        const char* message; // the build log's line of a refusal
    } rows[] = {
        {"a listed machine with recent software",
         {"--machine-type", "12", "--software", "2.3.1"},
         true,
         nullptr},
        {"a machine the station does not list", {"--machine-type", "5"}, false, EngineMessage(485)},
        {"software older than the station's configuration",
         {"--machine-type", "12", "--software", "1.9"},
         false,
         EngineMessage(486)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::TempDir dir;
        PrinterSimProcess sim(row.simArgs);
        ASSERT_GT(sim.Port(), 0);
        int forgotten = 0;
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings settings;
        settings.log.folder = dir.Root();
        settings.machineSupport = StationSupport(dir, {{}, {{12, "2.0"}}}, &forgotten);
        app.ApplySettings(settings);
        PrinterLinkSettings linkSettings;
        linkSettings.backupFolder = dir.Path("backup");
        CPrinterLink link(linkSettings);
        EXPECT_EQ(app.ConnectPrinter(link, "127.0.0.1", sim.Port()), row.connected);
        EXPECT_EQ(link.IsConnected(), row.connected);
        // Exactly one call for a refusal: the address is forgotten by the connecting, not by the
        // check, which left this count at 0 in the test above.
        EXPECT_EQ(forgotten, row.connected ? 0 : 1);
        if (row.connected) {
            // The configuration backup was asked for: the printer sends it.
            EXPECT_TRUE(link.WaitForReply('S', 5000));
            EXPECT_TRUE(std::filesystem::exists(dir.Path("backup/EMBEDED_CFG.zip")));
        }
        // The path is taken while the log is open, and the log is closed before it is read so that
        // the file is complete.
        const std::string logPath = app.Log().Log().Path();
        app.Log().Log().Close();
        std::ifstream in(logPath, std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        // Messages are suppressed here, but the reason of a refusal must still reach the build
        // log.
        if (row.message)
            EXPECT_NE(log.find(row.message), std::string::npos) << log;
    }
}

// The tray itself is good, so that the refusal is what ends the job: Build returns 0 and the error
// is 1010, with no layer sent.
TEST(MachineCheck, AJobForARefusedPrinterFailsToConnectAndSendsNothing) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    trayfixtures::Node a("block.stl");
    trayfixtures::Translate(a, 12, 9, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a}));
    PrinterSimProcess sim({"--machine-type", "5"});
    ASSERT_GT(sim.Port(), 0);
    int forgotten = 0;
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.5f);
    const float box[6] = {0, 50, 0, 40, 0, 100};
    std::copy(box, box + 6, settings.trayBox);
    settings.threads = 2;
    settings.log.folder = dir.Root();
    // Type 5 has a defaults file that asks for no version, which leaves the default list as the
    // reason for the refusal.
    settings.machineSupport = StationSupport(dir, {{}, {{5, ""}}}, &forgotten);
    app.ApplySettings(settings);
    CTrayBuild build(app);
    TrayBuildOptions options;
    options.address = "127.0.0.1";
    options.port = sim.Port();
    EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), 0);
    EXPECT_EQ(app.GetStatus(), kJobError);
    EXPECT_EQ(app.GetErrorCode(), 1010);
    EXPECT_EQ(build.LayersSent(), 0);
    EXPECT_EQ(forgotten, 1);
}

} // namespace

} // namespace machine_check_test
