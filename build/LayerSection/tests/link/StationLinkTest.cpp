// The printer status exports against the printer simulator: the record and
// tanks the printer reports, handed out again within 4 s without asking it,
// the link opened only by a call and dropped by CloseConection.
#include "StationLink.h"
#include "EngineProperties.h"
#include "JobControl.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "link/PrinterSimProcess.h"

#include "LayerSection/LayerSection.h"
#include "LayerSection/PrinterStatus.h"
#include "SolidSlicer/ProcessState.h"
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace station_link_test {

void UsePrinter(int port) {
    JobPrinterSettings printer;
    printer.address = "127.0.0.1";
    printer.port = port;
    printer.link.acknowledgeMs = 5000;
    TheJobControl().SetPrinter(printer);
}

TEST(StationLink, StatusAndTanksComeFromThePrinterAndAFreshRecordIsReused) {
    TheApp().ApplySettings(EngineSettings{}); // no machine check of an earlier job
    TheStationLink().Forget();
    CloseConection();
    auto sim = std::make_unique<PrinterSimProcess>(
        std::vector<std::string>{"--tanks", "2800,2400,300", "--status-value", "4242"});
    ASSERT_GT(sim->Port(), 0);
    UsePrinter(sim->Port());

    CMachineStatus status{};
    ASSERT_EQ(GetMachineStatus(&status), 1);
    EXPECT_EQ(+status.statusValues[0], 4242);
    EXPECT_EQ(+status.modelTankState, kTankPresent);
    EXPECT_EQ(+status.modelWeight, 2800u);
    EXPECT_EQ(+status.supportWeight, 2400u);
    EXPECT_EQ(+status.wasteWeight, 300u);
    EXPECT_EQ(isConnect(), 1);

    // One-material station: model, support and the waste container's room.
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    int full[5] = {}, current[5] = {}, used[5] = {}, count = 5;
    GetLiquidsValues(full, current, used, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(full[0], int(machine.fCartridgeFullWeight));
    EXPECT_EQ(full[1], int(machine.fCartridgeFullWeight));
    EXPECT_EQ(current[0], 2800);
    EXPECT_EQ(current[1], 2400);
    EXPECT_EQ(full[2], int(machine.fWasteFullWeight));
    EXPECT_EQ(current[2], std::max(0, int(machine.fWasteFullWeight) - 300));
    EXPECT_EQ(used[0] + used[1] + used[2], 0); // no job
    // The first model channel's tank; nothing left to use without a job.
    int remaining = -1, inTank = -1;
    GetLiquid2Values(&remaining, &inTank, 0);
    EXPECT_EQ(inTank, 2800);
    EXPECT_EQ(remaining, 0);
    int small = 2;
    GetLiquidsValues(full, current, used, &small);
    EXPECT_EQ(small, 0); // too few entries for the three tanks

    // The printer is gone: the record of a moment ago is handed out again,
    // unasked; a new connection fails with the engine's error.
    sim.reset();
    CMachineStatus again{};
    ASSERT_EQ(GetMachineStatus(&again), 1);
    EXPECT_EQ(+again.modelWeight, 2800u);
    EXPECT_EQ(+again.statusValues[0], 4242);
    CloseConection();
    EXPECT_EQ(isConnect(), 0);
    EXPECT_EQ(GetErrorCode(), 1010);
    // Its tanks are still there, but what they hold is no longer known:
    // none of what it weighed a moment ago is told as their contents.
    count = 5;
    GetLiquidsValues(full, current, used, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(full[0], int(machine.fCartridgeFullWeight));
    EXPECT_EQ(full[1], int(machine.fCartridgeFullWeight));
    EXPECT_EQ(full[2], int(machine.fWasteFullWeight));
    EXPECT_EQ(current[0], 0);
    EXPECT_EQ(current[1], 0);
    EXPECT_EQ(current[2], 0);

    // Another printer: connected on the next call; its tanks are told once
    // it has weighed them.
    PrinterSimProcess other({"--tanks", "1000,900,50"});
    ASSERT_GT(other.Port(), 0);
    UsePrinter(other.Port());
    EXPECT_EQ(isConnect(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        CMachineStatus now{};
        count = 5;
        if (GetMachineStatus(&now) == 1 && now.modelWeight == 1000u) {
            GetLiquidsValues(full, current, used, &count);
            if (current[0] == 1000)
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "model " << current[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(count, 3);
    EXPECT_EQ(current[1], 900);
    EXPECT_EQ(current[2], std::max(0, int(machine.fWasteFullWeight) - 50));
    CloseConection();
    TheJobControl().SetPrinter(std::nullopt);
    // The failed connection's report is not left to the tests that follow.
    TheApp().SetError(0, "");
    TheApp().PostJobStatus(kJobNone, false);
}

// A printer the station does not support is refused as the engine's idle
// link connects to it; the station then forgets the printer's address, and
// the properties library asks the engine for the printer's parameters on the
// connecting thread. That query ends (with the engine's record) instead of
// waiting for the link its own thread holds.
TEST(StationLink, ARefusedPrinterEndsTheQueryThatConnectedIt) {
    // A station whose "VxStudio.ini" allows machine type 6 alone.
    const fixtures::TempDir dir;
    const char* saved = std::getenv("VARNO_INI_DIR");
    const std::string before = saved ? saved : "";
    setenv("VARNO_INI_DIR", dir.Root().c_str(), 1);
    fixtures::WriteFile(dir.Path("VxStudio.ini"), "[JobManager]\r\nAllowed Machines List=6\r\n");
    const std::string address = GetGlobalProp() ? GetGlobalProp()->sAddress : "";
    // The station's own settings, with what a refusal does to the station.
    TheApp().ApplySettings(LoadEngineSettings(EngineSettings{}));
    SetNoShowMessages(1);
    TheStationLink().Forget();
    CloseConection();
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    UsePrinter(sim.Port());

    // The operator names the printer: the properties library asks the
    // engine for its parameters, the engine connects and refuses it.
    auto ended = std::make_shared<std::promise<std::pair<int, int>>>();
    std::thread([ended] {
        SetMachineAddr("127.0.0.1", 0);
        Machine_Var machine;
        const int read = bReadEmbededParams(0, &machine);
        ended->set_value({isConnect(), read});
    }).detach();
    auto result = ended->get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the query waits for itself";
    EXPECT_EQ(result.get(), std::make_pair(0, 0));
    ASSERT_NE(GetGlobalProp(), nullptr);
    EXPECT_STREQ(GetGlobalProp()->sAddress, "UNKNOWN") << "the refused printer is forgotten";

    CloseConection();
    TheJobControl().SetPrinter(std::nullopt);
    if (saved)
        setenv("VARNO_INI_DIR", before.c_str(), 1);
    else
        unsetenv("VARNO_INI_DIR");
    SetMachineAddr(address.c_str(), 0);
    TheApp().ApplySettings(EngineSettings{});
    SetNoShowMessages(0);
    TheApp().SetError(0, "");
    TheApp().PostJobStatus(kJobNone, false);
}

// The station meets a printer of another model as the engine's idle link
// connects, and the engine switches the station to the printer's model:
// - while the station is being switched to a two-material model, whose
//   change asks the printer for its parameters at its end;
// - when the station asks the printer, and the printer's model is a
//   two-material one, whose change asks the printer within that connection.
// Every switch ends, and the station and the engine are left with the
// printer's model and that model's own parameters: neither the records from
// before a switch nor the engine's are put back over them.
TEST(StationLink, AStationMeetingAPrinterOfAnotherModelFollowsIt) {
    const struct {
        const char* name;
        const char* station; // the model the station is configured for
        int printerType;
        bool changeToBeta; // else the station asks the printer
        float condense;    // CONDENCE_PARAM of the printer's model
    } rows[] = {
        {"a switch to a two-material model meets a one-material printer", "Beta", 12, true, 1.2f},
        {"the printer asked for is of a two-material model", "Alpha", 14, false, 1.7f},
    };
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> data = keep("VARNO_DATA_DIR"), ini = keep("VARNO_INI_DIR");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fixtures::TempDir dir;
        std::filesystem::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/config", dir.Root(),
                              std::filesystem::copy_options::recursive);
        const std::string config = dir.Root() + "/Config/";
        std::string beta = fixtures::ReadFile(config + "Varno Alpha.default");
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"Machine Type=12", "Machine Type=14"},
              {"Platform Type=3", "Platform Type=5"},
              {"CONDENCE_PARAM=1.2", "CONDENCE_PARAM=1.7"}}) {
            ASSERT_NE(beta.find(from), std::string::npos) << from;
            beta.replace(beta.find(from), from.size(), to);
        }
        fixtures::WriteFile(config + "Varno Beta.default", beta);
        fixtures::WriteFile(config + "varno.ini",
                            fixtures::ReadFile(config + "Varno " + row.station + ".default"));
        const std::string names = config + "Names.ini";
        ASSERT_TRUE(platform::profile::WriteString(names, "Machine Types", "Last Type", "14"));
        ASSERT_TRUE(platform::profile::WriteString(names, "Machine Types", "Type14", "Beta"));
        ASSERT_TRUE(platform::profile::WriteString(names, "Beta", "Number of Materials", "2"));
        ASSERT_TRUE(platform::profile::WriteString(names, "Beta", "Machine Type", "2"));
        std::filesystem::create_directories(dir.Path("ini"));
        setenv("VARNO_DATA_DIR", dir.Root().c_str(), 1);
        setenv("VARNO_INI_DIR", dir.Path("ini").c_str(), 1);
        const int stationType = row.printerType == 12 ? 14 : 12;
        ASSERT_EQ(GetMashineVer(), stationType);

        // The engine works for the station as it is.
        TheApp().ApplySettings(LoadEngineSettings(EngineSettings{}));
        SetNoShowMessages(1);
        TheStationLink().Forget();
        CloseConection();
        PrinterSimProcess sim(
            {"--machine-type", std::to_string(row.printerType), "--protocol", "4"});
        ASSERT_GT(sim.Port(), 0);
        UsePrinter(sim.Port());

        auto ended = std::make_shared<std::promise<void>>();
        std::thread([ended, change = row.changeToBeta] {
            if (change)
                OnChangeMachineType("Beta", "", false);
            else
                GetMachineVar(true, 0, nullptr);
            ended->set_value();
        }).detach();
        ASSERT_EQ(ended->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "the machine change waits for itself";
        EXPECT_EQ(GetMashineVer(), row.printerType);
        EXPECT_EQ(
            platform::profile::GetInt(config + "varno.ini", "Machine Settings", "Machine Type", 0),
            row.printerType);
        Machine_Var machine;
        GetMainFrameVar(nullptr, &machine);
        EXPECT_FLOAT_EQ(machine.CONDENCE_PARAM, row.condense)
            << "the printer's model's own parameters";
        ASSERT_TRUE(TheApp().Settings().machine);
        EXPECT_EQ(TheApp().Settings().machine->PrinterType, row.printerType);
        EXPECT_FLOAT_EQ(TheApp().Settings().machine->CONDENCE_PARAM, row.condense)
            << "the engine builds with them";

        CloseConection();
        TheJobControl().SetPrinter(std::nullopt);
        TheApp().ApplySettings(EngineSettings{});
        SetNoShowMessages(0);
        TheApp().SetError(0, "");
        TheApp().PostJobStatus(kJobNone, false);
    }
    for (const auto& [name, value] : {std::pair{"VARNO_DATA_DIR", data}, {"VARNO_INI_DIR", ini}}) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
}

// The printer's parameters asked for through the properties library, as the
// station does when its printer is named: a printer that keeps its data back
// leaves the query unanswered (0) and is told the operator once when the
// caller asks for messages; not when it asks for none, nor while the
// engine's messages are off.
TEST(StationLink, APrinterKeepingItsDataBackIsToldWhenTheCallerAsks) {
    TheApp().ApplySettings(EngineSettings{});
    TheStationLink().Forget();
    CloseConection();
    PrinterSimProcess sim({"--refuse", "O"});
    ASSERT_GT(sim.Port(), 0);
    UsePrinter(sim.Port());
    std::vector<std::string> notices;
    TheApp().SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });
    const struct {
        const char* name;
        int showMessage;
        bool messagesOff;
        std::size_t told;
    } rows[] = {
        {"asked with messages", 1, false, 1},
        {"asked without", 0, false, 0},
        {"the engine's messages off", 1, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        notices.clear();
        SetNoShowMessages(row.messagesOff ? 1 : 0);
        Machine_Var* machine = nullptr;
        EXPECT_EQ(GetMachineVar(true, row.showMessage, &machine), 0);
        ASSERT_EQ(notices.size(), row.told);
        if (row.told)
            EXPECT_EQ(notices[0], "Can't receive data from machine. Previous or default settings "
                                  "will be used.");
        EXPECT_TRUE(sim.WaitForLine("refused 'O'"));
    }
    TheApp().SetNoticeHandler(nullptr);
    SetNoShowMessages(0);
    CloseConection();
    TheJobControl().SetPrinter(std::nullopt);
}

// The engine's debug mode is the slicer's check mode too.
TEST(StationLink, DebugModeReachesTheSlicersCheckMode) {
    const int before = GetDebugMode();
    EXPECT_EQ(TogleDebugMode(), !before);
    EXPECT_EQ(GetCheckMode(), !before);
    EXPECT_EQ(TogleDebugMode(), before);
    EXPECT_EQ(GetCheckMode(), before);
}

// A one-material station names its current material; a short buffer gets
// as much of it as fits.
TEST(StationLink, CurrentResinsOfAOneMaterialStation) {
    char current[201] = {};
    GetCurrentResin(current, int(sizeof current));
    char all[512] = {};
    GetCurrentResins(all, int(sizeof all));
    EXPECT_STREQ(all, current);
    char two[3] = {'x', 'x', 'x'};
    GetCurrentResins(two, 3);
    EXPECT_EQ(std::string(two), std::string(current).substr(0, 2));
}

} // namespace station_link_test
