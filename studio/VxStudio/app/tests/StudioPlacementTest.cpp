// The tray application's placement on the sample station (a copy of
// testdata/config, printer "Alpha"), with its queue daemon and the printer
// simulator: what the automatic placement puts down, the estimate, the
// engine's check and the printer take; the orientation of copies of one file.
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace studio_placement_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace studio_test;

constexpr int kAutomaticPlacement = 40252, kEstimate = 40275, kBuild = 40100, kSelectAll = 57642,
              kOrientate = 40290;

// The program on the sample station as shipped, its printer at `port` of the
// loopback (the machine ini's address the only change).
class SampleStation : public TempProgram {
public:
    explicit SampleStation(int port) : TempProgram("vxplacement", "placement") {
        m_Poll = 20ms;
        std::error_code ec;
        fs::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/config", Data(),
                 fs::copy_options::recursive, ec);
        const std::string ini = Data() + "/Config/varno.ini";
        std::string text = FileText(ini), out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("IP_ADDRESS=", 0) == 0)
                line = "IP_ADDRESS=127.0.0.1\r";
            else if (line.rfind("IP_PORT=", 0) == 0)
                line = "IP_PORT=" + std::to_string(port) + "\r";
            out += line + "\n";
        }
        std::ofstream(ini, std::ios::binary) << out;
        KeepServerAfterJobs(m_Dir);
    }

    // Answers the window open now, if any (Yes, OK or the file dialog's
    // Save; No to the question whether to save a changed tray): its id, 0
    // when none is open.
    int AnswerPending() {
        const Answer p = Driver("PendingDialog");
        const QStringList buttons = p.Value(3).toStringList();
        if (buttons.isEmpty())
            return 0;
        const int id = p.Value(0).toInt();
        m_Shown.push_back({id, p.Value(2).toString().toStdString()});
        Driver("AnswerDialog", {YesButton(buttons)});
        WaitFor([&] { return PendingButtons().isEmpty(); }, 10s, m_Poll);
        return id;
    }
    // A driver call, every window it opens answered.
    Answer Drive(const char* method, const QList<QVariant>& args) {
        return DriveWhile(
            method, args, [&] { AnswerPending(); }, 600s);
    }
    // A ribbon command, then a wait until `done`, windows answered.
    bool Command(int id, const std::function<bool()>& done, std::chrono::milliseconds limit = 300s,
                 int how = 0) {
        if (!Ribbon("ExecuteCommand", {id, how}).error.isEmpty())
            return false;
        return WaitFor(
            [&] {
                AnswerPending();
                return done();
            },
            limit, m_Poll);
    }
    // The windows shown since the last look: id and text.
    std::vector<std::pair<int, std::string>> Shown() { return std::exchange(m_Shown, {}); }

private:
    std::vector<std::pair<int, std::string>> m_Shown;
};

std::string Describe(const std::vector<std::pair<int, std::string>>& shown) {
    std::string out;
    for (const auto& [id, text] : shown)
        out += std::to_string(id) + " " + text + "\n";
    return out;
}

// A tray of one model of `file` whose left edge lies at `x` mm.
void OneModelTray(const std::string& path, const std::string& file, int x) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream f(path, std::ios::binary);
    f << header << "\r\n"
      << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n"
      << "Extb V01.01 Id 2 Parent 1 Size 12\r\nFile " << file
      << "\r\nName \r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\n"
         "Transform\r\n1 0 0 "
      << x << "\r\n0 1 0 10\r\n0 0 1 0\r\n0 0 0 1\r\nVisible TRUE\r\n"
      << "END  V01.00 Id 3 Parent 0 Size 0\r\n";
}

// A model file opened from disk, placed automatically and estimated with the
// printer answering and with it stopped: the placed tray passes the
// program's estimate and the shell tool's estimate of the saved tray; built
// on a printer that holds the station's materials, the printer receives
// every slice of the job. A tray with a model off the tray is refused once,
// by the message's number.
TEST(StudioPlacementTest, APlacedTrayIsBuilt) {
    const struct {
        const char* name;
        bool answering;
        std::vector<std::string> options; // the printer's
        bool build;
    } rows[] = {
        {"printer of the station's materials",
         true,
         {"--materials", "VeroClear", "--support", "Tintora390"},
         true},
        // (It holds other materials: a job would wait for them.)
        {"printer as it starts", true, {}, false},
        {"printer stopped", false, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<ChildProcess> printer;
        int port = 1; // nobody listens there
        if (row.answering) {
            std::vector<std::string> args{PRINTER_SIM_PROGRAM, "--port", "0"};
            args.insert(args.end(), row.options.begin(), row.options.end());
            printer = std::make_unique<ChildProcess>(args);
            std::string line;
            ASSERT_TRUE(printer->ReadLine(line, 10s));
            ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
            port = std::stoi(line.substr(5));
        }
        SampleStation station(port);
        ASSERT_TRUE(station.BusUp());
        ASSERT_TRUE(station.StartServer());
        ASSERT_TRUE(station.Start());

        const std::string bar = station.Dir() + "/bar.stl";
        trayfiles::BoxStl(bar, 30, 6, 4);
        ASSERT_TRUE(
            station.Drive("OpenDocumentFile", {QString::fromStdString(bar)}).Value().toBool());
        ASSERT_TRUE(WaitFor([&] { return station.Pane(2) == "Models: 1"; }, 60s));
        station.Shown();
        ASSERT_TRUE(station.Command(kAutomaticPlacement, [&] {
            return station.Pane(0) == "Placeement succeeded";
        })) << station.Pane(0).toStdString();
        ASSERT_TRUE(
            station.Command(kEstimate, [&] { return station.Pane(0).startsWith("Build time "); }))
            << station.Pane(0).toStdString() << "\n"
            << Describe(station.Shown());
        EXPECT_EQ(Describe(station.Shown()), "");

        // The shell's tool estimates the saved tray as placed.
        const std::string saved = station.Data() + "/Trays/Placed.vrntf";
        ASSERT_TRUE(
            station.Drive("SaveDocumentAs", {QString::fromStdString(saved)}).Value().toBool());
        ChildProcess tool({TRAY_TOOL_PROGRAM, "estimate", saved, "--data", station.Data(), "--ini",
                           station.Dir(), "--session"},
                          true);
        std::string told;
        int seconds = 0;
        for (const std::string& l : tool.ReadAll(300s)) {
            told += l + "\n";
            if (l.rfind("time_s=", 0) == 0)
                seconds = std::atoi(l.c_str() + 7);
        }
        EXPECT_EQ(tool.Wait(30s), 0) << told;
        EXPECT_GT(seconds, 0) << told;

        if (row.build) {
            // Built: the job goes to the queue and the printer receives
            // every slice its header announced.
            ASSERT_TRUE(station.Command(
                kBuild, [&] { return station.Pane(0).startsWith("Job "); }, 600s, 1))
                << station.Pane(0).toStdString() << "\n"
                << Describe(station.Shown());
            std::string line;
            int header = -1, received = -2;
            while (printer->ReadLine(line, 300s))
                if (std::sscanf(line.c_str(), "slices: header %d, received %d", &header,
                                &received) == 2)
                    break;
            EXPECT_GT(header, 0) << line;
            EXPECT_EQ(header, received) << line;
        }

        // A model reaching off the tray's left edge: the estimate refuses
        // the tray in one message that says its number.
        const std::string outside = station.Dir() + "/outside.vrntf";
        OneModelTray(outside, bar, -3);
        ASSERT_TRUE(
            station.Drive("OpenDocumentFile", {QString::fromStdString(outside)}).Value().toBool());
        ASSERT_TRUE(WaitFor([&] { return station.Pane(2) == "Models: 1"; }, 60s));
        station.Shown();
        ASSERT_TRUE(station.Ribbon("ExecuteCommand", {kEstimate, 0}).error.isEmpty());
        ASSERT_TRUE(WaitFor([&] { return station.AnswerPending() != 0; }, 300s));
        // The engine is done with it once the command is enabled again.
        ASSERT_TRUE(WaitFor(
            [&] {
                station.AnswerPending();
                return (station.Driver("CommandState", {kEstimate}).Value().toInt() & 1) == 1;
            },
            120s));
        // A second telling of it would follow at once.
        WaitFor([&] { return station.AnswerPending() != 0; }, 3s);
        const auto shown = station.Shown();
        ASSERT_EQ(shown.size(), 1u) << Describe(shown);
        EXPECT_EQ(shown[0].first, 113);
        EXPECT_EQ(shown[0].second, "Some models are outside tray limits. Please reposition!");
        EXPECT_EQ(station.Quit(), 0);
    }
}

} // namespace studio_placement_test
