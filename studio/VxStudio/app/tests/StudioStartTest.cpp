// The tray application's start as the station decides it: the
// multi-material mode from the printer and the station's settings, the
// workstation's answer to connecting, the display's colour depth. VxStudio
// started on a private session bus and driven through its automation
// object.
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace studio_start_test {

using namespace std::chrono_literals;
using namespace studio_test;

// The program on a station of printer `machineType` whose studio settings
// ("VxStudio.ini") are `studioIni`.
class StartProgram : public TempProgram {
public:
    StartProgram(const char* stem, int machineType, const std::string& studioIni)
        : TempProgram(stem, "start") {
        WriteStation(Data(), StationIni(1, machineType));
        std::ofstream(m_Dir + "/VxStudio.ini") << studioIni;
    }

    int State(int id) { return Driver("CommandState", {id}).Value().toInt(); }
    int Setting(const char* section, const char* key, int fallback) {
        return platform::profile::GetInt(m_Dir + "/VxStudio.ini", section, key, fallback);
    }
    // The modal window open now: its id (0 none) and text.
    int Pending(std::string* text = nullptr) {
        const Answer p = Driver("PendingDialog");
        if (p.Value(3).toStringList().isEmpty())
            return 0;
        if (text)
            *text = p.Value(2).toString().toStdString();
        return p.Value(0).toInt();
    }
    // Answers the window open now with `button` (its first when it has no
    // such button); false when none is open.
    bool AnswerWith(const QString& button) {
        const QStringList buttons = Driver("PendingDialog").Value(3).toStringList();
        if (buttons.isEmpty())
            return false;
        Driver("AnswerDialog", {buttons.contains(button) ? button : buttons.front()});
        WaitFor([&] { return Pending() == 0; }, 10s);
        return true;
    }
    // Opens `tray`, every window answered `button`; the windows' ids.
    std::vector<int> Open(const std::string& tray, const QString& button) {
        std::vector<int> shown;
        const Answer opened = DriveWhile(
            "OpenDocumentFile", {QString::fromStdString(tray)},
            [&] {
                if (const int id = Pending()) {
                    shown.push_back(id);
                    AnswerWith(button);
                }
            },
            300s);
        EXPECT_TRUE(opened.Value().toBool()) << opened.error.toStdString();
        return shown;
    }
};

// The object properties' entity fields as the toolkit reads them; 0 when
// the file or the key is missing.
int EntityFieldsVisible(const std::string& data) {
    return platform::profile::GetInt(data + "/Toolkit/Sysdef/Custom/VarnoStudio.cst",
                                     "Entity:Fields", "Visible", 0);
}

// Whether the ribbon's panels show the command `id`.
bool RibbonShows(StartProgram& studio, int id) {
    const QStringList buttons =
        studio.Driver("RibbonButtons", {QString("panels")}).Value().toStringList();
    for (const QString& b : buttons)
        if (b.section(' ', 0, 0).toInt() == id)
            return true;
    return false;
}

constexpr int kMultiMaterialCommand = 40261, kGroupToAssembly = 40210, kSelectAll = 57642,
              kColorLegend = 40257, kModelDiffers = 108, kNextRun = 3, kLockOrientation = 40306;

// The multi-material mode is the station's at every start, whatever an
// earlier run left in the settings: on for a printer that mixes its
// materials or a station set up for several ("Multi Material Mode"), off
// otherwise. The mode decides the object properties' entity fields, the
// ribbon (the colour legend of the materials in multi-material mode), the
// question at the open of a tray of another material (asked only with one
// material at a time), how models are counted (an assembly as one) and
// whether a part of an assembly is locked on its own (outside that mode).
// The Multi Material command switches the setting for the run it is used
// in; the next start takes the station's mode again.
TEST(StudioStartTest, TheMultiMaterialModeIsTheStations) {
    const struct {
        const char* name;
        int machineType;
        const char* studioIni;
        bool multi;
    } rows[] = {
        {"one-material printer, an earlier run's mode left on", 12,
         "[Quintrel]\r\nMultiMaterial=1\r\n", false},
        {"one-material printer, several materials set up", 12,
         "[Config]\r\nMulti Material Mode=1\r\n[Quintrel]\r\nMultiMaterial=0\r\n", true},
        {"printer that mixes its materials, the mode left off", 10,
         "[Quintrel]\r\nMultiMaterial=0\r\n", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartProgram studio("vxstartmode", row.machineType, row.studioIni);
        ASSERT_TRUE(studio.BusUp());
        const std::string dir = studio.Dir();
        trayfiles::BoxStl(dir + "/a.stl", 10, 8, 4);
        trayfiles::BoxStl(dir + "/b.stl", 6, 6, 4);
        ASSERT_TRUE(studio.Start());
        ASSERT_TRUE(
            WaitFor([&] { return studio.Driver("MainWindowShown").Value().toBool(); }, 60s));
        EXPECT_EQ((studio.State(kMultiMaterialCommand) & 2) != 0, row.multi);
        EXPECT_EQ(studio.Setting("Quintrel", "MultiMaterial", -1), row.multi ? 1 : 0);
        EXPECT_EQ(EntityFieldsVisible(studio.Data()), row.multi ? 1 : -1);
        EXPECT_EQ(RibbonShows(studio, kColorLegend), row.multi);

        // A tray of another model material: asked about only while one
        // material is built at a time.
        const std::string tray = dir + "/other.vrntf";
        trayfiles::TrayFile(
            tray, "a.stl",
            {{"Resin Type", "Color", "VeroCyan"}, {"Resin Type", "Support", "FullCure705"}});
        const std::vector<int> shown = studio.Open(tray, "Yes");
        EXPECT_EQ(std::count(shown.begin(), shown.end(), kModelDiffers), row.multi ? 0 : 1)
            << ::testing::PrintToString(shown);

        // Two models grouped to an assembly: one model in multi-material
        // mode, two otherwise.
        ASSERT_EQ(studio
                      .DriveWhile(
                          "InsertFiles", {QStringList{QString::fromStdString(dir + "/b.stl")}, 1},
                          [&] { studio.AnswerWith("Yes"); }, 120s)
                      .Value()
                      .toInt(),
                  1);
        ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 2"; }, 30s))
            << studio.Pane(2).toStdString();
        studio.Ribbon("ExecuteCommand", {kSelectAll, 0});
        ASSERT_TRUE(WaitFor([&] { return (studio.State(kGroupToAssembly) & 1) == 1; }, 30s));
        const QStringList loose = studio.Driver("SceneTreeItems").Value().toStringList();
        studio.Ribbon("ExecuteCommand", {kGroupToAssembly, 0});
        const QString count = row.multi ? "Models: 1" : "Models: 2";
        EXPECT_TRUE(WaitFor(
            [&] {
                studio.AnswerWith("OK");
                return studio.Driver("SceneTreeItems").Value().toStringList() != loose &&
                       studio.Pane(2) == count;
            },
            30s))
            << studio.Pane(2).toStdString();

        // A part of the assembly chosen in the model tree outside
        // multi-material mode: its orientation is locked on its own (in that
        // mode parts turn with their assembly).
        if (!row.multi) {
            QList<int> parts;
            int assemblyDepth = -1;
            const QStringList tree = studio.Driver("SceneTreeItems").Value().toStringList();
            for (int i = 0; i < tree.size(); ++i) {
                const int depth = tree[i].section('\t', 0, 0).toInt();
                if (tree[i].section('\t', 2, 2) == "VxItemAssembly")
                    assemblyDepth = depth;
                else if (assemblyDepth >= 0 && depth > assemblyDepth)
                    parts << i;
                else
                    assemblyDepth = -1;
            }
            ASSERT_EQ(parts.size(), 2) << tree.join("\n").toStdString();
            EXPECT_TRUE(studio.Driver("SelectTreeRows", {QVariant::fromValue(parts.mid(0, 1))})
                            .Value()
                            .toBool());
            EXPECT_TRUE(WaitFor([&] { return studio.State(kLockOrientation) == 1; }, 30s))
                << studio.State(kLockOrientation);
        }

        // The command switches the setting for this run (told that the
        // configuration waits for the next start); the next start is the
        // station's again.
        studio.Ribbon("ExecuteCommand", {kMultiMaterialCommand, 0});
        EXPECT_TRUE(WaitFor([&] { return studio.Pending() == kNextRun; }, 30s));
        EXPECT_TRUE(studio.AnswerWith("OK"));
        EXPECT_EQ((studio.State(kMultiMaterialCommand) & 2) != 0, !row.multi);
        EXPECT_EQ(studio.Setting("Quintrel", "MultiMaterial", -1), row.multi ? 0 : 1);
        EXPECT_EQ(studio.Quit(), 0);
        ASSERT_TRUE(studio.Start());
        ASSERT_TRUE(
            WaitFor([&] { return studio.Driver("MainWindowShown").Value().toBool(); }, 60s));
        EXPECT_EQ((studio.State(kMultiMaterialCommand) & 2) != 0, row.multi);
        EXPECT_EQ(EntityFieldsVisible(studio.Data()), row.multi ? 1 : -1);
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// Whether the stand-in server prints a call of `method` within `wait`.
bool SeesCall(ChildProcess& server, const std::string& method, std::chrono::milliseconds wait) {
    std::string line;
    while (server.ReadLine(line, wait))
        if (line == method || line.rfind(method + "\t", 0) == 0)
            return true;
    return false;
}

// A workstation whose job queue client has no link to its printer asks
// whether to connect as long as the user says Yes (the client asked to
// connect each time); No ends the start, the program exits 1.
TEST(StudioStartTest, AWorkstationsNoToConnectingEndsTheStart) {
    StartProgram studio("vxstartconnect", 12, "");
    ASSERT_TRUE(studio.BusUp());
    // The client never gets its link.
    ChildProcess client({FAKE_JOBROSTER, "--local", "--connected", "0"});
    std::string line;
    ASSERT_TRUE(client.ReadLine(line, 30s) && line == "ready");
    ASSERT_TRUE(studio.Start());
    const std::string question = "You should be conected to Zuz Erevevu to work with Varno "
                                 "Studio\r\n Do you want to connect ?";
    for (const char* answer : {"Yes", "Yes", "No"}) {
        SCOPED_TRACE(answer);
        EXPECT_TRUE(SeesCall(client, "Connect", 60s));
        std::string text;
        ASSERT_TRUE(WaitFor([&] { return studio.Pending(&text) == 61459; }, 60s));
        EXPECT_EQ(text, question);
        EXPECT_TRUE(studio.AnswerWith(answer));
    }
    EXPECT_EQ(studio.Exit(60s), 1);
    client.Signal(SIGTERM);
    client.Wait(10s);
}

// The colour depth of the X display the tests run on, as the X server
// tells it (its root window's); 0 off an X server.
int XDisplayDepth() {
    if (!OnXServer())
        return 0;
    FILE* info = popen("xdpyinfo 2>/dev/null", "r");
    if (!info)
        return 0;
    std::string text;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, info))
        text.append(buffer, n);
    pclose(info);
    std::smatch m;
    return std::regex_search(text, m, std::regex(R"(depth of root window:\s+(\d+) planes)"))
               ? std::stoi(m[1])
               : 0;
}

// A display of fewer colour bits than an ordinary one (24 on X) is warned
// of (141) at the start, which then goes on; an ordinary display, or none,
// is not.
TEST(StudioStartTest, AShallowDisplayIsWarnedOfAndTheStartGoesOn) {
    const int depth = XDisplayDepth();
    if (OnXServer())
        ASSERT_GT(depth, 0) << "xdpyinfo tells the display's depth";
    const bool warned = OnXServer() && depth < 24;
    StartProgram studio("vxstartdisplay", 12, "");
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    std::string text;
    int seen = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            seen = studio.Pending(&text);
            return seen != 0 || studio.Driver("MainWindowShown").Value().toBool();
        },
        60s));
    EXPECT_EQ(seen == 141, warned) << depth;
    if (seen == 141) {
        EXPECT_EQ(text, "Varno Studio requires a 32 bit color quality display setting");
        if (OnXServer())
            studio.Driver("GrabDialog",
                          {QString(), QString::fromStdString(ScreenshotDir() +
                                                             "/VxStudio-shallow-display.png")});
        EXPECT_TRUE(studio.AnswerWith("OK"));
    }
    EXPECT_TRUE(WaitFor([&] { return studio.Driver("MainWindowShown").Value().toBool(); }, 60s));
    EXPECT_EQ(studio.Pending(), 0);
    EXPECT_EQ(studio.Quit(), 0);
}

} // namespace studio_start_test
