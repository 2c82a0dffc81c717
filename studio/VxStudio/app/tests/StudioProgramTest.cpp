// The tray application as its users and automation reach it: the program
// VxStudio started on a private session bus and driven through its
// automation object (/RibonAutomate: org.varno.IRibonAutomate and
// org.varno.IStudioDriver), with the real job queue server and the printer
// simulator for the build.
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/TrayData.h"
#include "VxBuildProperiesUi/PasswordDialog.h"
#include "platform/Notify.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace studio_program_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace studio_test;

constexpr const char* kNoServerText =
    "No job queue server answers: trays can be prepared, Build is disabled until the server "
    "is found.";

// Waits for `done` while the test's own events are handled; false when the
// time ran out. Most `done`s ask the program over the bus, which costs the
// instrumented program more than the test: 20 ms between asks keeps the
// program's own work first.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return studio_test::WaitFor(done, limit, 20ms);
}

class StudioProgram : public Program {
public:
    // A station of printer `machineType` (one model material by default)
    // whose printer listens on `printerPort`.
    explicit StudioProgram(const std::string& dir, int printerPort = 1, int machineType = 12)
        : Program(dir, "studio") {
        m_Poll = 20ms;
        WriteStation(Data(), StationIni(printerPort, machineType));
        KeepServerAfterJobs(m_Dir);
    }

    // A driver call that may open modal windows: each window is answered
    // by `answer` (the button's name for its string id; empty fails the
    // test) until the call returns.
    Answer Drive(const char* method, const QList<QVariant>& args,
                 const std::function<QString(int id, const QString& text)>& answer,
                 std::vector<int>* shown = nullptr) {
        return DriveWhile(
            method, args, [&] { AnswerPending(answer, shown); }, 600s);
    }

    // Answers the modal window open now, if any; its id, 0 when none.
    int AnswerPending(const std::function<QString(int id, const QString& text)>& answer,
                      std::vector<int>* shown = nullptr) {
        const Answer p = Call(kDriver, "PendingDialog");
        const QStringList buttons = p.Value(3).toStringList();
        if (buttons.isEmpty())
            return 0;
        const int id = p.Value(0).toInt();
        if (shown)
            shown->push_back(id);
        QString button = answer(id, p.Value(2).toString());
        // A question's Yes is the OK of a box that asks with OK and Cancel,
        // or the Save of the file dialog (its proposed name kept).
        if (button == "Yes" && !buttons.contains(button))
            button = YesButton(buttons);
        // And its No the Cancel (a caller may have chosen the answer from the
        // box shown a moment before this one).
        if (button == "No" && !buttons.contains(button))
            button = "Cancel";
        EXPECT_TRUE(buttons.contains(button))
            << "window " << id << " " << p.Value(2).toString().toStdString() << " answered "
            << button.toStdString() << " of " << buttons.join(",").toStdString();
        const Answer pressed =
            Call(kDriver, "AnswerDialog", {button.isEmpty() ? buttons.front() : button});
        EXPECT_TRUE(pressed.Value().toBool())
            << button.toStdString() << " " << pressed.error.toStdString();
        // The window closes once the program's loop has pressed the button.
        WaitFor([&] { return Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty(); },
                10s);
        return id;
    }

    // The station's notice that its printer changed, as another program
    // sends it.
    void PrinterChanged(int machineType) {
        QDBusMessage signal =
            QDBusMessage::createSignal(platform::notify::kPath, platform::notify::kInterface,
                                       platform::notify::kPrinterChanged);
        signal << qint32(machineType) << qint32(0);
        m_Bus->send(signal);
    }
    // Exit through the ribbon, a changed tray not saved; the exit code.
    int Quit() {
        Ribbon("ExecuteCommand", {57665, 0});
        int code = -1;
        WaitFor(
            [&] {
                if (AnswerPending([](int, const QString&) { return QString("No"); }) == 0)
                    code = Exit(50ms);
                return code >= 0;
            },
            30s);
        return code;
    }
    int State(int id) {
        return Ribbon("GetElementState", {QVariant::fromValue<short>(-1), id}).Value().toInt();
    }
};

// Replaces a station file while the program runs as the station's own
// programs do: under the folder's lock, through a file renamed over the old
// one. The program writes the defaults it misses back into the machine ini
// it reads (under that lock); a plain rewrite could be read half written, or
// be overwritten by the program's write-back of what it read just before.
bool ReplaceStationFile(const std::string& path, const std::string& text) {
    return platform::profile::EditFile(path, [&](std::string& content) {
        content = text;
        return true;
    });
}

// The station set up for several materials ([Config] "Multi Material
// Mode"): its one-material printer's trays are prepared in multi-material
// mode, with the object materials, assemblies and the models' menu of that
// mode. Written before the program starts.
void SeveralMaterials(const Program& studio) {
    ASSERT_TRUE(platform::profile::WriteString(studio.Dir() + "/VxStudio.ini", "Config",
                                               "Multi Material Mode", "1"));
}

// Yes to every window but a report, which fails the test (a window without
// a string id but with a text); the save dialog in which Build has the user
// name a tray without a file (no string id, no text) is answered Save.
QString YesButNoReport(int id, const QString& text) {
    return id == 0 && !text.isEmpty() ? QString() : QString("Yes");
}

QVariant S(int v) {
    return QVariant::fromValue<short>(short(v));
}

// A ribbon element's state bits as the update rules leave them.
struct StateRow {
    const char* name;
    int id;
    int state;
};

void ExpectStates(StudioProgram& studio, std::initializer_list<StateRow> rows) {
    for (const StateRow& row : rows)
        EXPECT_EQ(studio.State(row.id), row.state) << row.name;
}

// --- the automation interface as a table ---

struct AutomationRow {
    const char* name;
    const char* method;
    QList<QVariant> args;
    QVariant expected; // first value; invalid: not compared
    const char* error; // the error's name, null for none
};

// Each row's call answered as the row says.
template <typename Rows> void ExpectAnswers(StudioProgram& studio, const Rows& rows) {
    for (const AutomationRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Answer a = studio.Ribbon(row.method, row.args);
        EXPECT_EQ(a.error.toStdString(), row.error ? row.error : "");
        if (row.expected.isValid() && a.error.isEmpty()) {
            EXPECT_EQ(a.Value().toString().toStdString(), row.expected.toString().toStdString());
        }
    }
}

TEST(StudioProgramTest, AutomationMethodsAsATable) {
    StudioProgram studio(TempDir("vxstudioauto"));
    // A single-material station: the ribbon shows the estimates.
    std::ofstream(studio.Dir() + "/VxStudio.ini") << "[Quintrel]\r\nMultiMaterial=0\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    // No job queue server: the program started all the same, says why Build
    // is off, and the tray is empty.
    EXPECT_EQ(studio.Pane(0).toStdString(), kNoServerText);

    const AutomationRow rows[] = {
        {"tray category first", "GetActiveCategory", {}, S(1), nullptr},
        {"category 0", "SetActiveCategory", {S(0)}, {}, "org.varno.Error.InvalidArg"},
        {"category past the last", "SetActiveCategory", {S(9)}, {}, "org.varno.Error.InvalidArg"},
        {"model settings wait for a model",
         "SetActiveCategory",
         {S(2)},
         {},
         "org.varno.Error.Aborted"},
        {"a category only the toolbar uses",
         "SetActiveCategory",
         {S(4)},
         {},
         "org.varno.Error.Aborted"},
        {"job view in the tray category",
         "GetJobViewText",
         {S(102)},
         {},
         "org.varno.Error.NotImplemented"},
        {"Build off without server and models", "GetElementState", {S(-1), 40100}, 0x04, nullptr},
        {"New on", "GetElementState", {S(-1), 57600}, 0x05, nullptr},
        {"no such element", "GetElementState", {S(1), 99999}, -1, nullptr},
        {"no element in the job category", "GetElementState", {S(3), 40100}, -1, nullptr},
        {"an application menu button", "GetElementState", {S(-1), 57604}, 0x05, nullptr},
        {"states are the program's",
         "SetElementState",
         {S(1), 40100, 1},
         {},
         "org.varno.Error.NotImplemented"},
        {"button text", "GetElementText", {S(1), 40100}, QString("Build"), nullptr},
        {"combo text is the selection",
         "GetElementText",
         {S(1), 40101},
         QString("FullCure720"),
         nullptr},
        {"no support combo with one support", "GetElementText", {S(1), 40104}, QString(), nullptr},
        {"missing element text", "GetElementText", {S(1), 99999}, QString(), nullptr},
        {"combo count is the item count", "GetComboItemCount", {S(1), 40101}, S(1), nullptr},
        {"count of no combo", "GetComboItemCount", {S(1), 40100}, {}, "org.varno.Error.InvalidArg"},
        {"count of nothing", "GetComboItemCount", {S(1), 99999}, S(0), nullptr},
        {"first item", "GetComboItemText", {S(1), 40101, S(1)}, QString("FullCure720"), nullptr},
        {"item 0", "GetComboItemText", {S(1), 40101, S(0)}, QString(), nullptr},
        {"item past the last", "GetComboItemText", {S(1), 40101, S(2)}, QString(), nullptr},
        {"negative index: the selected item",
         "GetComboItemText",
         {S(1), 40101, S(-1)},
         QString("FullCure720"),
         nullptr},
        {"item of no combo",
         "GetComboItemText",
         {S(1), 40100, S(1)},
         {},
         "org.varno.Error.NotSupported"},
        {"item of nothing",
         "GetComboItemText",
         {S(1), 99999, S(1)},
         {},
         "org.varno.Error.InvalidArg"},
        {"select a missing item",
         "SetElementText",
         {S(1), 40101, QString("NoSuch")},
         {},
         "org.varno.Error.InvalidArg"},
        {"text of nothing",
         "SetElementText",
         {S(1), 99999, QString("x")},
         {},
         "org.varno.Error.InvalidArg"},
        {"labels", "GetElementLabels", {S(1), 40252}, QString("Placement"), nullptr},
        {"tool tip", "GetElementToolTip", {S(1), 40100}, QString("Build"), nullptr},
        {"estimate label without an estimate",
         "GetElementLabels",
         {S(1), 40003},
         QString("Building Time:"),
         nullptr},
        {"no estimate yet", "GetElementText", {S(1), 40003}, QString("$"), nullptr},
        {"estimate panel without an estimate",
         "GetPanelName",
         {S(1), S(9)},
         QString("Estimations are not available"),
         nullptr},
        {"model count pane", "GetStatusPaneText", {S(2)}, QString("Models: 0"), nullptr},
        {"first panel", "GetPanelName", {S(1), S(1)}, QString("Model"), nullptr},
        {"tray material panel", "GetPanelName", {S(1), S(8)}, QString("Tray Material"), nullptr},
        {"job manager's queue", "GetPanelName", {S(3), S(2)}, QString("Queue"), nullptr},
        {"panel 0", "GetPanelName", {S(1), S(0)}, {}, "org.varno.Error.InvalidArg"},
        {"panel of no category", "GetPanelName", {S(9), S(1)}, {}, "org.varno.Error.InvalidArg"},
        {"machine type", "GetMachineType", {}, {}, nullptr},
        {"access code for its own user",
         "GetJobManagerCode",
         {S(0)},
         QString::asprintf("%03d", GetJQPassword(false)),
         nullptr},
    };
    ExpectAnswers(studio, rows);
    // The empty tray's enabling rules.
    ExpectStates(studio, {{"placement", 40252, 0x04},
                          {"validation", 40251, 0x04},
                          {"estimate", 40275, 0x04},
                          {"single view (one view: checked)", 40223, 0x06},
                          {"zoom tray", 30021, 0x04},
                          {"delete without selection", 40472, 0x04},
                          {"save", 57603, 0x05},
                          {"insert", 30061, 0x05},
                          {"build properties of the tray", 40201, 0x05},
                          {"first material", 40101, 0x05},
                          {"no second material on a one-material printer", 40102, -1},
                          {"no support choice with one support", 40104, -1}});
    // The assembly map (a menu's command) follows the estimate's rule.
    for (int id : {40275, 40277})
        EXPECT_EQ(studio.Call(kDriver, "CommandState", {id}).Value().toInt(), 0) << id;
    const Answer labels = studio.Ribbon("GetElementLabels", {S(1), 40252});
    EXPECT_EQ(labels.Value(1).toString().toStdString(), "Placement");

    // The job manager's category: the job views answer from its window's
    // containers (without a printer: empty, 2 kg each).
    EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(3)}).error.isEmpty());
    EXPECT_EQ(studio.Ribbon("GetActiveCategory").Value().toInt(), 3);
    EXPECT_EQ(studio.Ribbon("GetJobViewText", {S(102)}).Value().toString(), QString("Waste"));
    EXPECT_DOUBLE_EQ(studio.Ribbon("GetJobViewValue", {S(103)}).Value().toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(studio.Ribbon("GetJobViewValue2", {S(103)}).Value().toDouble(), 2000.0);
    EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(1)}).error.isEmpty());
    EXPECT_EQ(studio.Ribbon("GetActiveCategory").Value().toInt(), 1);

    // A build mode chosen on the ribbon (those the tray's material is built
    // in): the tray takes its job type and the mode's button is the checked
    // one.
    std::vector<int> modes;
    for (int id = 1110; id <= 1117; ++id)
        if (studio.State(id) != -1 && (studio.State(id) & 0x01))
            modes.push_back(id);
    ASSERT_FALSE(modes.empty());
    for (int chosen : modes) {
        SCOPED_TRACE(chosen);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {chosen, 0}).error.isEmpty());
        EXPECT_TRUE(WaitFor([&] { return studio.State(chosen) & 0x02; }, 30s));
        for (int other : modes)
            if (other != chosen && !(chosen == 1113 && other == 1112))
                EXPECT_EQ(studio.State(other) & 0x02, 0) << other;
    }

    // The ribbon built again (Debug, Ribbon, Rebuild) from the job manager's
    // category: the tray's category with its material.
    EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(3)}).error.isEmpty());
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40447, 0}).error.isEmpty());
    EXPECT_TRUE(
        WaitFor([&] { return studio.Ribbon("GetActiveCategory").Value().toInt() == 1; }, 30s));
    EXPECT_EQ(studio.Ribbon("GetElementText", {S(1), 40101}).Value().toString().toStdString(),
              "FullCure720");
    EXPECT_EQ(studio.Ribbon("GetPanelName", {S(1), S(1)}).Value().toString().toStdString(),
              "Model");

    // A command that opens a modal window returns at once; the window is
    // read and answered through the driver: the about sheet, and help that
    // cannot start (no help beside the program).
    // The about sheet names the system as /etc/os-release does.
    std::string osName;
    for (const auto& [file, key, sep, out] :
         {std::tuple{"/etc/os-release", "PRETTY_NAME", '=', &osName}}) {
        std::ifstream f(file);
        for (std::string line; std::getline(f, line);)
            if (line.rfind(std::string(key) + sep, 0) == 0) {
                *out = line.substr(line.find(sep) + 1);
                out->erase(0, out->find_first_not_of(" \t\""));
                out->erase(out->find_last_not_of(" \t\"") + 1);
            }
    }
    for (const auto& [command, window] : {std::pair{57664, 57664}, std::pair{57667, 61703}}) {
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {command, 0}).error.isEmpty());
        std::vector<int> shown;
        QString text;
        ASSERT_TRUE(WaitFor(
            [&] {
                return studio.AnswerPending(
                           [&](int, const QString& t) {
                               text = t;
                               return QString("OK");
                           },
                           &shown) != 0;
            },
            30s));
        EXPECT_EQ(shown, std::vector<int>{window}) << command;
        if (command == 57664) {
            EXPECT_TRUE(text.contains(QString::fromStdString(osName))) << text.toStdString();
            EXPECT_TRUE(text.contains("Available Physical Memory: ")) << text.toStdString();
            EXPECT_TRUE(text.contains("Printer: VESK 415")) << text.toStdString();
        }
    }
    EXPECT_EQ(studio.Call(kDriver, "PendingDialog").Value().toInt(), 0);

    // A command sent while a modal window is open runs after it closes,
    // never inside it.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57664, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] { return studio.Call(kDriver, "PendingDialog").Value().toInt() == 57664; }, 30s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57667, 0}).error.isEmpty());
    std::vector<int> order;
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending([](int, const QString&) { return QString("OK"); }, &order);
            return order.size() >= 2;
        },
        30s));
    EXPECT_EQ(order, (std::vector<int>{57664, 61703}));

    // The tray changed its job type: its save question is answered No.
    EXPECT_EQ(studio.Quit(), 0);
}

// --- files: the command line, open, save, a broken tray ---

TEST(StudioProgramTest, FilesThroughTheCommandLineAndTheDriver) {
    StudioProgram studio(TempDir("vxstudiofiles"));
    ASSERT_TRUE(studio.BusUp());
    const std::string stl = studio.Dir() + "/block.stl";
    trayfiles::BoxStl(stl, 30, 20, 12);
    // A wrong command line: the usage, exit 1; registering ends at once. A
    // job number is read whole: "12x" or one past an int edits no job.
    const std::pair<std::vector<std::string>, int> lines[] = {
        {{"--no-such-switch"}, 1},
        {{"-RegServer"}, 0},
        {{"-UnregServer"}, 0},
        {{"-edit", stl, "-jobID", "12x"}, 1},
        {{"-edit", stl, "-jobID", "99999999999"}, 1},
        {{"-edit", stl, "-jobID", ""}, 1},
    };
    for (const auto& [words, code] : lines) {
        std::vector<std::string> args{VXSTUDIO_PROGRAM};
        args.insert(args.end(), words.begin(), words.end());
        ChildProcess run(args);
        EXPECT_EQ(run.Wait(30s), code) << words.back();
    }
    EXPECT_FALSE(studio.Owned());
    // A model file on the command line becomes a tray holding it, named
    // beside it and written there only when the user saves it (the window
    // answers while the engine turns and places it).
    ASSERT_TRUE(studio.Start({stl}));
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 60s))
        << studio.Pane(2).toStdString();
    // The toolkit's model types for this run (no professional mode: STL is
    // neither opened nor saved as a document, trays are plain text), and
    // the entity fields of a multi-material station shown.
    const std::string types = studio.Data() + "/Toolkit/Sysdef/QrModel.dat";
    for (const auto& [section, key, value] :
         {std::tuple{"VRNTF", "Binary", 0}, std::tuple{"VRNTF", "Compress", 0},
          std::tuple{"VTF", "Binary", 0}, std::tuple{"STL", "Open", 0},
          std::tuple{"STL", "Save", 0}, std::tuple{"VRNDF", "Open", 0},
          std::tuple{"VCF", "Insert", 0}, std::tuple{"VRNCF", "Save", 0},
          std::tuple{"VGF", "Insert", 0}})
        EXPECT_EQ(platform::profile::GetInt(types, section, key, -7), value) << section << key;
    // The entity fields of the object properties are for multi-material
    // mode, which a station of one material is not in.
    EXPECT_EQ(platform::profile::GetInt(studio.Data() + "/Toolkit/Sysdef/Custom/VarnoStudio.cst",
                                        "Entity:Fields", "Visible", 0),
              -1);
    EXPECT_FALSE(fs::exists(studio.Dir() + "/block.vrntf"));

    const auto ok = [](int, const QString&) { return QString("OK"); };
    const std::string saved = studio.Dir() + "/saved.vrntf";
    EXPECT_TRUE(
        studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}, ok).Value().toBool());
    EXPECT_TRUE(fs::exists(saved));

    // A tray file that is no tray: reported, no half-read tray is kept and
    // the tray open before stays.
    const std::string broken = studio.Dir() + "/broken.vrntf";
    std::ofstream(broken) << "QXS\nthis is not a tray\n\x01\x02";
    std::vector<int> shown;
    EXPECT_FALSE(studio.Drive("OpenDocumentFile", {QString::fromStdString(broken)}, ok, &shown)
                     .Value()
                     .toBool());
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");

    // The saved tray opens with its model.
    EXPECT_TRUE(
        studio.Drive("OpenDocumentFile", {QString::fromStdString(saved)}, ok).Value().toBool());
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57665, 0}).error.isEmpty());
    EXPECT_EQ(studio.Exit(30s), 0);

    // -slc: a new tray with the model inserted and placed (the window
    // answers while the engine places).
    ASSERT_TRUE(studio.Start({"-slc", stl}));
    EXPECT_TRUE(
        WaitFor([&] { return studio.Pane(0).toStdString() == "Placeement succeeded"; }, 60s))
        << studio.Pane(0).toStdString();
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");
    EXPECT_EQ(studio.Quit(), 0);

    // Started for a caller of its automation object (as the session bus
    // starts it): it serves the object with its window hidden and no tray,
    // and its exit command ends it.
    ASSERT_TRUE(studio.Start({"-Automation"}));
    EXPECT_FALSE(studio.Call(kDriver, "MainWindowShown").Value().toBool());
    EXPECT_EQ(studio.Call(kDriver, "ShownWorkWindows").Value().toInt(), 0);
    EXPECT_EQ(studio.Ribbon("GetActiveCategory").Value().toInt(), 1);
    EXPECT_EQ(studio.Quit(), 0);
}

// A tray whose tray node is the printer's tray box, in the tray scene's
// text form: a box 300 x 290 x 1 marked "Tray", and a block on it.
void TrayWithTrayNode(const std::string& path, const std::string& model) {
    trayfiles::TrayFile(path, model);
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string end = "END  V01.00 Id 3 Parent 0 Size 0\r\n";
    ASSERT_NE(text.find(end), std::string::npos);
    text.replace(text.find(end), end.size(),
                 "Box  V01.00 Id 3 Parent 1 Size 11\r\nName tray\r\nCenter 0 0 0\r\n"
                 "X Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\nTransform\r\n"
                 "300 0 0 0\r\n0 290 0 0\r\n0 0 1 -1\r\n0 0 0 1\r\nVisible TRUE\r\n"
                 "Attr V01.00 Id 4 Parent 3 Size 2\r\nName VxType\r\nValue Tray\r\n"
                 "END  V01.00 Id 5 Parent 0 Size 0\r\n");
    std::ofstream(path, std::ios::binary) << text;
}

// The tray colour the station keeps ([VxPlacementValidation] "TrayColor",
// the colours dialog writes it) is the tray node's once a tray opens: the
// tray saved again carries it.
TEST(StudioProgramTest, AnOpenedTrayTakesTheStationsTrayColour) {
    StudioProgram studio(TempDir("vxstudiotraycolour"));
    ASSERT_TRUE(studio.BusUp());
    trayfiles::BoxStl(studio.Dir() + "/block.stl", 30, 20, 12);
    const std::string tray = studio.Dir() + "/coloured.vrntf";
    TrayWithTrayNode(tray, "block.stl");
    platform::profile::WriteString(studio.Dir() + "/VxStudio.ini", "VxPlacementValidation",
                                   "TrayColor",
                                   "16744576"); // 0xFF8080: red 128, green 128, blue 255
    ASSERT_TRUE(studio.Start());
    const auto ok = [](int, const QString&) { return QString("OK"); };
    ASSERT_TRUE(
        studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}, ok).Value().toBool());
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");
    const std::string saved = studio.Dir() + "/saved.vrntf";
    ASSERT_TRUE(
        studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}, ok).Value().toBool());
    std::ifstream in(saved, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Name Color\r\nValue &128:128:255\r\n"), std::string::npos) << text;
    EXPECT_EQ(studio.Quit(), 0);
}

// --- Exit Zuz Erevevu: both programs close, this one starts again ---

TEST(StudioProgramTest, ExitJobManagerClosesBothAndRestarts) {
    StudioProgram studio(TempDir("vxstudioexitjq"));
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40441, 0}).error.isEmpty());
    EXPECT_EQ(studio.Exit(30s), 0);
    EXPECT_EQ(studio.ServerExit(30s), 0);
    ASSERT_TRUE(WaitFor([&] { return studio.Owned(); }, 60s));
    // The new instance starts without a server: Build waits for one (said
    // once its start-up is through). It may start while the old server is
    // still ending: a call that reached it then waits out the bus's reply
    // time (25 s) before the new instance knows there is none.
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(0).toStdString() == kNoServerText; }, 60s))
        << studio.Pane(0).toStdString();
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57665, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return !studio.Owned(); }, 30s));
}

// --- edit commands follow the selection ---

// Inserts one file, every question left unanswered; the models inserted.
int InsertQuietly(StudioProgram& studio, const std::string& path) {
    return studio
        .Drive("InsertFiles", {QStringList{QString::fromStdString(path)}, 1},
               [](int, const QString&) { return QString(); })
        .Value()
        .toInt();
}

// A selected model shows the model-settings category with its size; a
// typed size scales it (one axis, or all three with uniform scaling), text
// that is no size changes nothing; nothing selected hides the category.
// A part much smaller than the station's InsertMinSize (an inch part read
// as millimetres) is offered inches when inserted: Yes opens the units
// dialog, whose OK makes the model 25.4 times larger, shown in inches.
TEST(StudioProgramTest, SelectedModelSizeInTheModelCategory) {
    StudioProgram studio(TempDir("vxstudiosize"));
    ASSERT_TRUE(studio.BusUp());
    SeveralMaterials(studio);
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/a.stl"), 1);
    // The inserted model is selected: its category is there.
    EXPECT_TRUE(
        WaitFor([&] { return studio.Ribbon("SetActiveCategory", {S(2)}).error.isEmpty(); }, 30s));
    const auto size = [&](int id) {
        return studio.Ribbon("GetElementText", {S(2), id}).Value().toString().toDouble();
    };
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57642, 0}).error.isEmpty());
    ASSERT_TRUE(
        WaitFor([&] { return studio.Ribbon("GetActiveCategory").Value().toInt() == 2; }, 30s));
    EXPECT_EQ(studio.Ribbon("GetPanelName", {S(2), S(5)}).Value().toString().toStdString(),
              "Dimensions (mm)");
    double x = size(40006), y = size(40007), z = size(40008);
    ASSERT_GT(x, 0.0);
    ASSERT_GT(y, 0.0);
    ASSERT_GT(z, 0.0);
    // Uniform scaling from the start: halving Y halves all three.
    EXPECT_EQ(studio.State(40009), 0x07) << "Uniform Scale checked";
    EXPECT_TRUE(studio.Ribbon("SetElementText", {S(2), 40007, QString::number(y / 2, 'f', 2)})
                    .error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return std::fabs(size(40007) - y / 2) < 0.011; }, 30s))
        << size(40007);
    EXPECT_NEAR(size(40006), x / 2, 0.011);
    EXPECT_NEAR(size(40008), z / 2, 0.011);
    x /= 2;
    y /= 2;
    z /= 2;
    // Uniform scaling off: X alone, doubled back.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40009, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return studio.State(40009) == 0x05; }, 30s)) << studio.State(40009);
    EXPECT_TRUE(studio.Ribbon("SetElementText", {S(2), 40006, QString::number(2 * x, 'f', 2)})
                    .error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return std::fabs(size(40006) - 2 * x) < 0.011; }, 30s))
        << size(40006);
    EXPECT_NEAR(size(40007), y, 0.011);
    EXPECT_NEAR(size(40008), z, 0.011);
    x *= 2;
    // No size: the model stays and the edit shows its size again.
    for (const char* typed : {"abc", "0", "-3"}) {
        SCOPED_TRACE(typed);
        EXPECT_TRUE(studio.Ribbon("SetElementText", {S(2), 40008, QString(typed)}).error.isEmpty());
        ASSERT_TRUE(WaitFor([&] { return std::fabs(size(40008) - z) < 0.011; }, 30s))
            << size(40008);
        EXPECT_NEAR(size(40006), x, 0.011);
    }
    // The object-material combo holds the tray's material.
    EXPECT_GE(studio.Ribbon("GetComboItemCount", {S(2), 40012}).Value().toInt(), 1);
    EXPECT_EQ(
        studio.Ribbon("GetComboItemText", {S(2), 40012, S(1)}).Value().toString().toStdString(),
        "FullCure720");
    // Deleting the model leaves nothing selected: back to the tray category.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40472, 0}).error.isEmpty());
    ASSERT_TRUE(
        WaitFor([&] { return studio.Ribbon("GetActiveCategory").Value().toInt() == 1; }, 30s));
    EXPECT_EQ(studio.Ribbon("SetActiveCategory", {S(2)}).error.toStdString(),
              "org.varno.Error.Aborted");

    // The units check: the question, then the units dialog (no string id)
    // opened on inches, each answered as a user does.
    platform::profile::WriteString(studio.Dir() + "/VxStudio.ini", "VxOptions", "InsertMinSize",
                                   "12");
    const float inch[3] = {1.0f, 0.75f, 0.5f};
    trayfiles::BoxStl(studio.Dir() + "/inch.stl", inch[0], inch[1], inch[2]);
    std::vector<int> shown;
    std::vector<QString> texts;
    const Answer inserted = studio.Drive(
        "InsertFiles", {QStringList{QString::fromStdString(studio.Dir() + "/inch.stl")}, 1},
        [&](int id, const QString& text) {
            texts.push_back(text);
            return QString(id == 1100 ? "Yes" : "OK");
        },
        &shown);
    ASSERT_EQ(inserted.Value().toInt(), 1) << inserted.error.toStdString();
    ASSERT_EQ(shown, (std::vector<int>{1100, 0}));
    EXPECT_EQ(texts[0].toStdString(),
              "This part is very small. It is possible that this is an Inch part\nand you are "
              "working in Millimeter.\n\nDo you want to convert the part to Inch ?");
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57642, 0}).error.isEmpty());
    ASSERT_TRUE(
        WaitFor([&] { return studio.Ribbon("GetActiveCategory").Value().toInt() == 2; }, 30s));
    EXPECT_EQ(studio.Ribbon("GetPanelName", {S(2), S(5)}).Value().toString().toStdString(),
              "Dimensions (Inch)");
    // Inches on the screen: the file's own numbers, so 25.4 times them in
    // millimetres on the tray.
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(size(40006 + axis), inch[axis], 0.011) << axis;

    // While an insertion is under way the view draws nothing new: with its
    // units question open the view still shows the tray as it was; once the
    // insertion is over the large part shows.
    platform::profile::WriteString(studio.Dir() + "/VxStudio.ini", "VxOptions", "InsertMaxSize",
                                   "100");
    trayfiles::BoxStl(studio.Dir() + "/large.stl", 400, 300, 150);
    const auto middle = [&](const std::string& name) {
        const std::string shot = studio.Dir() + "/insert-" + name + ".png";
        if (!studio.Call(kDriver, "GrabWindow", {QString::fromStdString(shot)}).Value().toBool())
            return QImage();
        const QImage whole(QString::fromStdString(shot));
        return whole.copy(whole.width() / 4, whole.height() / 3, whole.width() / 2,
                          whole.height() / 3);
    };
    const auto differing = [](const QImage& x, const QImage& y) {
        int count = 0;
        for (int row = 0; row < std::min(x.height(), y.height()); ++row)
            for (int col = 0; col < std::min(x.width(), y.width()); ++col)
                count += x.pixel(col, row) != y.pixel(col, row);
        return count;
    };
    const QImage before = middle("before");
    ASSERT_FALSE(before.isNull());
    QImage asked;
    shown.clear();
    const Answer large = studio.Drive(
        "InsertFiles", {QStringList{QString::fromStdString(studio.Dir() + "/large.stl")}, 1},
        [&](int id, const QString&) {
            if (asked.isNull())
                asked = middle("asked");
            return QString(id == 1105 ? "OK" : "No");
        },
        &shown);
    ASSERT_EQ(large.Value().toInt(), 1) << large.error.toStdString();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_GE(shown[0], 1103);
    EXPECT_LE(shown[0], 1105);
    ASSERT_FALSE(asked.isNull());
    EXPECT_EQ(differing(asked, before), 0);
    EXPECT_TRUE(WaitFor([&] { return differing(middle("after"), before) > 1000; }, 30s));
    EXPECT_EQ(studio.Quit(), 0);
}

// In multi-material mode the select buttons of the tray and the model
// categories are one menu each (element, group, plane), showing the choice
// that switches the scene's select mode. However the plane pick starts and
// ends, both show it while it runs and the other select mode once it is
// over; outside the pick the buttons keep what the user last chose there.
TEST(StudioProgramTest, SelectButtonsFollowThePlanePick) {
    StudioProgram studio(TempDir("vxstudioselect"));
    ASSERT_TRUE(studio.BusUp());
    SeveralMaterials(studio);
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/a.stl"), 1);
    const auto shown = [&](int category) {
        return studio.Ribbon("GetElementText", {S(category), 30082}).Value().toString();
    };
    const auto both = [&](const char* text) {
        return WaitFor([&] { return shown(1) == text && shown(2) == text; }, 30s);
    };
    struct Row {
        const char* name;
        int command;
        const char* shown;
    } rows[] = {
        {"plane pick on", 40240, "Select &Plane"},
        {"plane pick off, groups selected", 40240, "Select Element"},
        {"elements outside the pick", 30082, "Select Element"},
        {"plane pick again", 40240, "Select &Plane"},
        {"elements end the pick", 30082, "Select Group"},
        {"plane pick once more", 40240, "Select &Plane"},
        {"groups end the pick", 30081, "Select Element"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {row.command, 0}).error.isEmpty());
        EXPECT_TRUE(both(row.shown)) << shown(1).toStdString() << " / " << shown(2).toStdString();
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// The pixels of the saved picture in pure red.
// The pixels of a saved picture that `match`.
int PixelsWhere(const std::string& path, const std::function<bool(QRgb)>& match) {
    const QImage image = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += match(image.pixel(x, y));
    return count;
}

int RedPixels(const std::string& path) {
    return PixelsWhere(path,
                       [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 40 && qBlue(c) < 40; });
}

TEST(StudioProgramTest, EditCommandsFollowTheSelection) {
    StudioProgram studio(TempDir("vxstudioselect"));
    ASSERT_TRUE(studio.BusUp());
    // The placement check paints models outside the tray red.
    std::ofstream(studio.Dir() + "/VxStudio.ini") << "[VxPlacementValidation]\r\nColor1=255\r\n";
    SeveralMaterials(studio);
    ASSERT_TRUE(studio.Start());
    // Nothing selected: no mini tool bar, nothing to delete or lock.
    const auto miniToolBar = [&](QStringList& items) {
        const Answer a = studio.Call(kDriver, "WindowItems", {QString("Mini Toolbar")});
        items = a.Value(1).toStringList();
        return a.Value().toInt();
    };
    QStringList mini;
    EXPECT_FALSE(studio.Call(kDriver, "ClickModel").Value().toBool()) << "nothing selected";
    EXPECT_EQ(miniToolBar(mini), 0);
    ExpectStates(studio, {{"delete without selection", 40472, 0x04},
                          {"lock without selection", 40306, 0x04}});
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    trayfiles::BoxStl(studio.Dir() + "/b.stl", 12, 6, 4);
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(studio.Dir() + "/a.stl"),
                                      QString::fromStdString(studio.Dir() + "/b.stl")},
                          1},
                         [](int, const QString&) { return QString(); })
                  .Value()
                  .toInt(),
              2);
    // The inserted models are selected.
    ExpectStates(studio, {{"delete the inserted models", 40472, 0x05},
                          {"lock the inserted models", 40306, 0x05}});
    // A click on a selected model brings up the mini tool bar with the
    // model's commands (a printer of several materials: eight).
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57642, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return studio.State(40472) == 0x05; }, 30s));
    EXPECT_TRUE(studio.Call(kDriver, "ClickModel").Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return miniToolBar(mini) == 1; }, 30s));
    EXPECT_EQ(mini.size(), 8) << mini.join("|").toStdString();
    EXPECT_EQ(mini.mid(0, 2), (QStringList{"Matte", "Glossy"}));
    if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
        const std::string shot =
            std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-minitoolbar.png";
        fs::create_directories(fs::path(shot).parent_path());
        EXPECT_TRUE(studio
                        .Call(kDriver, "GrabDialog",
                              {QString("Mini Toolbar"), QString::fromStdString(shot)})
                        .Value()
                        .toBool());
    }
    // Coat with given from the ribbon while the tool bar is up: the tool bar
    // does not cover the coating window, and comes back once it closes.
    ASSERT_TRUE(WaitFor([&] { return (studio.State(40013) & 0x01) != 0; }, 30s))
        << studio.State(40013);
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40013, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !studio.PendingButtons().isEmpty(); }, 30s));
    EXPECT_EQ(miniToolBar(mini), 0) << "the tool bar over the coating window";
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("Cancel")}).Value().toBool());
    EXPECT_TRUE(WaitFor([&] { return miniToolBar(mini) == 1; }, 30s));
    EXPECT_EQ(mini.size(), 8) << mini.join("|").toStdString();
    // Each command, then the states and the model count it leaves.
    struct Step {
        const char* name;
        int command;
        std::vector<StateRow> states;
        const char* models;
    };
    const Step steps[] = {
        // One insertion of two files, turned and placed: one step to undo.
        {"undo the insertion", 57643, {{"redo", 57644, 0x05}}, "Models: 0"},
        {"redo the insertion", 57644, {{"undo", 57643, 0x05}}, "Models: 2"},
        {"select all", 57642, {{"delete", 40472, 0x05}, {"lock", 40306, 0x05}}, "Models: 2"},
        {"glossy", 40283, {{"glossy", 40283, 0x07}, {"not matte", 40284, 0x05}}, "Models: 2"},
        {"matte", 40284, {{"matte", 40284, 0x07}, {"not glossy", 40283, 0x05}}, "Models: 2"},
        {"lock", 40306, {{"locked", 40306, 0x07}}, "Models: 2"},
        {"unlock", 40306, {{"unlocked", 40306, 0x05}}, "Models: 2"},
        {"delete", 40472, {{"nothing left to delete", 40472, 0x04}}, "Models: 0"},
        {"undo", 57643, {{"redo", 57644, 0x05}}, "Models: 2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {step.command, 0}).error.isEmpty());
        EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == step.models; }, 30s))
            << studio.Pane(2).toStdString();
        for (const StateRow& row : step.states)
            EXPECT_TRUE(WaitFor([&] { return studio.State(row.id) == row.state; }, 30s))
                << row.name << " " << studio.State(row.id);
    }

    // A model longer than the tray stays outside it: the placement check
    // marks it in the tray and the view shows it in the check's colour.
    trayfiles::BoxStl(studio.Dir() + "/long.stl", 1200, 10, 5);
    const auto ok = [](int, const QString&) { return QString("OK"); };
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(studio.Dir() + "/long.stl")}, 1}, ok)
                  .Value()
                  .toInt(),
              1);
    const std::string before = studio.Dir() + "/before.png", after = studio.Dir() + "/after.png";
    ASSERT_TRUE(
        studio.Call(kDriver, "GrabWindow", {QString::fromStdString(before)}).Value().toBool());
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40251, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(ok);
            return studio.Pane(0) == "Validation Failed";
        },
        120s))
        << studio.Pane(0).toStdString();
    ASSERT_TRUE(
        studio.Call(kDriver, "GrabWindow", {QString::fromStdString(after)}).Value().toBool());
    EXPECT_EQ(RedPixels(before), 0);
    EXPECT_GT(RedPixels(after), 100);
    const std::string marked = studio.Dir() + "/marked.vrntf";
    ASSERT_TRUE(
        studio.Drive("SaveDocumentAs", {QString::fromStdString(marked)}, ok).Value().toBool());
    std::ifstream in(marked, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("Outside Build Tray"), std::string::npos);
    EXPECT_NE(text.find("Validate Status"), std::string::npos);
    // New views (here those of another layout) start without the tool bar
    // that offered the commands of a model the old views showed.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57642, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return studio.State(40472) == 0x05; }, 30s));
    ASSERT_TRUE(WaitFor([&] { return studio.Call(kDriver, "ClickModel").Value().toBool(); }, 30s));
    ASSERT_TRUE(WaitFor([&] { return miniToolBar(mini) == 1; }, 30s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40226, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return studio.State(40223) == 0x05; }, 30s)) << studio.State(40223);
    EXPECT_TRUE(WaitFor([&] { return miniToolBar(mini) == 0; }, 30s));
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the work area follows the models ---

// The height the print pass after the one reaching `h` mm ends at, as the
// station below prints: rows of the head's 300 dpi grid; passes of 96
// nozzles, their boundaries shifted by half the 200 scattered nozzles and by
// the interlace of 4 rows; the grid's last row counted in.
double NextPassHeight(double h) {
    const double rowsPerMm = 300 / 25.4;
    const int rows = int(h * rowsPerMm);
    const int w = 96, half = 100, interlace = 4;
    const int next = w * ((interlace + half + rows) / w + 1) - half;
    return next / rowsPerMm + 1;
}

// A driver call's list of numbers.
QList<double> DriverList(StudioProgram& studio, const char* method) {
    return qdbus_cast<QList<double>>(studio.Call(kDriver, method).Value());
}

// The active view shows the work area whole: its corners span 90 % of the
// view's tighter direction, centred.
void ExpectWorkAreaFramed(StudioProgram& studio) {
    const QList<double> e = DriverList(studio, "ViewExtent");
    ASSERT_EQ(e.size(), 6);
    const double width = e[0], height = e[1];
    EXPECT_NEAR(std::max((e[4] - e[2]) / width, (e[5] - e[3]) / height), 0.9, 0.01);
    EXPECT_NEAR((e[2] + e[4]) / 2, width / 2, 1);
    EXPECT_NEAR((e[3] + e[5]) / 2, height / 2, 1);
}

// With the station's auto zoom on, the work area the tray's views zoom to
// fits the models: 10 mm around them (3 behind and above), and from below
// the floor down as far as the next print pass reaches above their top; a
// tray without models has the default work area (the whole tray), also when
// asked through the ribbon's Zoom Work Area.
TEST(StudioProgramTest, TheWorkAreaReachesTheNextPrintPass) {
    StudioProgram studio(TempDir("vxstudioarea"));
    ASSERT_TRUE(studio.BusUp());
    const std::string machineIni = studio.Data() + "/Config/varno.ini";
    for (const auto& [key, value] :
         {std::pair{"NUMBER_OF_NOZZLES", "96"}, {"HEAD_PPN", "1"}, {"YInterlace", "4"}})
        platform::profile::WriteString(machineIni, "Machine Settings", key, value);
    platform::profile::WriteString(studio.Dir() + "/VxStudio.ini", "VxOptions", "EnableAutoZoom",
                                   "1");
    SeveralMaterials(studio);
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/low.stl", 10, 8, 2);
    ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/low.stl"), 1);
    // The insertion ends with the views' Zoom Work Area: the inserted model
    // selected, its commands over the middle of the view at the top of the
    // models' menu, and the view showing the work area whole (its corners
    // spanning 90 % of the tighter direction, centred).
    QList<double> area;
    ASSERT_TRUE(WaitFor(
        [&] {
            area = DriverList(studio, "GetWorkArea");
            return area.size() == 6;
        },
        30s));
    ExpectWorkAreaFramed(studio);
    QStringList mini;
    ASSERT_TRUE(WaitFor(
        [&] {
            mini = studio.Call(kDriver, "WindowItems", {QString("Mini Toolbar")})
                       .Value(1)
                       .toStringList();
            return !mini.isEmpty();
        },
        30s));
    for (const char* item : {"Glossy", "Matte", "&Delete", "&Lock"})
        EXPECT_TRUE(mini.contains(item)) << item << " of " << mini.join("|").toStdString();
    // A multi-material station's models' menu hides and shows models; the
    // object properties are for stations set up with samples only.
    for (const char* item : {"Hide", "Hide Others", "Show All", "Show Group"})
        EXPECT_TRUE(mini.contains(item)) << item << " of " << mini.join("|").toStdString();
    EXPECT_TRUE(mini.filter(QRegularExpression("^P&?roperties")).isEmpty())
        << mini.join("|").toStdString();
    const double sizeX = area[3] - area[0], sizeY = area[4] - area[1];
    // The 10 x 8 mm box, turned or not.
    const bool asIs = std::abs(sizeX - 30) < 1e-3 && std::abs(sizeY - 21) < 1e-3;
    const bool turned = std::abs(sizeX - 28) < 1e-3 && std::abs(sizeY - 23) < 1e-3;
    EXPECT_TRUE(asIs || turned) << sizeX << " x " << sizeY;
    // The model lies on the tray floor: its top 3 mm below the area's.
    const double top = area[5] - 3;
    EXPECT_NEAR(top, 2, 0.05);
    EXPECT_NEAR(area[2], top - (NextPassHeight(top) + 2), 1e-3);

    // A standard view (Top) looks at the work area too.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {30450, 0}).error.isEmpty());
    ExpectWorkAreaFramed(studio);

    // A later change of the model (its width set to 25 mm in the model
    // category) has the views fit the work area to it and frame it again.
    EXPECT_TRUE(studio.Ribbon("SetElementText", {S(2), 40006, QString("25.00")}).error.isEmpty());
    EXPECT_TRUE(WaitFor(
        [&] {
            area = DriverList(studio, "GetWorkArea");
            return area.size() == 6 && std::abs(area[3] - area[0] - 45) < 1e-2;
        },
        30s))
        << (area.size() == 6 ? area[3] - area[0] : -1);
    ExpectWorkAreaFramed(studio);

    for (int command : {57642, 40472}) // select all, delete
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {command, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 0"; }, 30s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {30022, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor(
        [&] {
            return qdbus_cast<QList<double>>(studio.Call(kDriver, "GetWorkArea").Value()).isEmpty();
        },
        30s));
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the task pane keeps its groups' states between runs ---

TEST(StudioProgramTest, TaskPaneKeepsItsGroupsBetweenRuns) {
    StudioProgram studio(TempDir("vxstudiopane"));
    ASSERT_TRUE(studio.BusUp());
    const std::string ini = studio.Dir() + "/VxStudio.ini";
    auto text = [&ini] {
        std::ifstream f(ini);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    // A first run leaves the open group in the settings.
    ASSERT_TRUE(studio.Start());
    EXPECT_EQ(studio.Quit(), 0);
    EXPECT_NE(text().find("[VxTasksPane]\r\nModel Tree=0"), std::string::npos) << text();
    // A group the user left collapsed stays so, and the other settings stay.
    std::ofstream(ini) << "[JobManager]\r\nRestart Quiet Time=600\r\n"
                          "[VxTasksPane]\r\nModel Tree=1\r\n";
    ASSERT_TRUE(studio.Start());
    EXPECT_EQ(studio.Quit(), 0);
    EXPECT_NE(text().find("Model Tree=1"), std::string::npos) << text();
    EXPECT_NE(text().find("Restart Quiet Time=600"), std::string::npos) << text();
}

// --- what each run starts with ---

// The text of a model's row in the model tree (its template names its icon).
std::string ModelTreeTemplate(StudioProgram& studio) {
    for (const QString& row : studio.Call(kDriver, "SceneTreeItems").Value().toStringList())
        if (row.section('\t', 0, 0) == "1")
            return row.section('\t', 2, 2).toStdString();
    return {};
}

// Every run starts with the model tree's icons by material and whole groups
// selected (the Element button offering the elements), whatever colour mode
// and selection the last run ended with: its trays open coloured by
// material. The ribbon's tips show the commands' descriptions as [Config]
// "Show ToolTip Description" says at start. A model material chosen stores
// the current material's placement distance in the station's settings
// ([ResinParams] "APDistance", two decimals).
TEST(StudioProgramTest, EachRunStartsWithMaterialIconsGroupsAndTheTipSetting) {
    // A printer of several model materials with two loaded: the first
    // slot's combo offers the second.
    StudioProgram studio(TempDir("vxstudiostartup"), 1, 16);
    const std::string machineIni = studio.Data() + "/Config/varno.ini";
    std::ofstream(machineIni, std::ios::app)
        << "Resin2=VeroClear\r\n[ResinParams]\r\nAPDistance=2.3456\r\n";
    ASSERT_TRUE(studio.BusUp());
    const std::string ini = studio.Dir() + "/VxStudio.ini";
    // The last run ended colouring by surface with elements selected, its
    // tips without descriptions.
    std::ofstream(ini) << "[VxOptions]\r\nUseMaterialIcons=1\r\n[Config]\r\nSelectMode=0\r\n"
                          "Show ToolTip Description=0\r\n";
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    // The application button's tip: its name, and its description below.
    const std::string name = "Varno Studio Commands Menu";
    const std::string description = "Click here to see everything you can do with your tray, "
                                    "including sending to build or saving.";
    struct Run {
        const char* name;
        bool descriptions;
    };
    std::string materialIcon;
    for (const Run& run :
         {Run{"tips without descriptions", false}, Run{"the default tips", true}}) {
        SCOPED_TRACE(run.name);
        ASSERT_TRUE(studio.Start());
        EXPECT_EQ(platform::profile::GetInt(ini, "VxOptions", "UseMaterialIcons", 0), 2);
        EXPECT_EQ(platform::profile::GetInt(ini, "Config", "SelectMode", -1), 1);
        // Groups are selected whole: the Element button offers the elements.
        EXPECT_EQ(studio.Ribbon("GetElementText", {S(1), 30082}).Value().toString().toStdString(),
                  "Select Element");
        EXPECT_EQ(studio.Call(kDriver, "CommandState", {30081}).Value().toInt() & 0x02, 0x02);
        EXPECT_EQ(studio.Call(kDriver, "ElementTip", {40464}).Value().toString().toStdString(),
                  run.descriptions ? name + "\n" + description : name);
        ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/a.stl"), 1);
        const std::string icon = ModelTreeTemplate(studio);
        EXPECT_FALSE(icon.empty());
        if (materialIcon.empty())
            materialIcon = icon;
        EXPECT_EQ(icon, materialIcon) << "by material";
        // By Surface: the tree's icons by colour, kept in the settings.
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40308, 0}).error.isEmpty());
        EXPECT_TRUE(WaitFor([&] { return ModelTreeTemplate(studio) != materialIcon; }, 30s))
            << ModelTreeTemplate(studio);
        EXPECT_EQ(platform::profile::GetInt(ini, "VxOptions", "UseMaterialIcons", 0), 1);
        // A tray made now (the one before it not kept) starts coloured by
        // material again, and the setting follows; By Surface once more, so
        // the run ends with it.
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57600, 0}).error.isEmpty());
        ASSERT_TRUE(WaitFor(
            [&] {
                studio.AnswerPending([](int, const QString&) { return QString("No"); });
                return studio.Pane(2) == "Models: 0";
            },
            60s))
            << studio.Pane(2).toStdString();
        ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/a.stl"), 1);
        EXPECT_TRUE(WaitFor([&] { return ModelTreeTemplate(studio) == materialIcon; }, 30s))
            << ModelTreeTemplate(studio);
        EXPECT_EQ(platform::profile::GetInt(ini, "VxOptions", "UseMaterialIcons", 0), 2);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40308, 0}).error.isEmpty());
        EXPECT_TRUE(WaitFor([&] { return ModelTreeTemplate(studio) != materialIcon; }, 30s));
        // Select Element: the run ends selecting elements.
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {30082, 0}).error.isEmpty());
        EXPECT_TRUE(WaitFor(
            [&] { return platform::profile::GetInt(ini, "Config", "SelectMode", -1) == 0; }, 30s));
        // The first model material chosen: the current material's placement
        // distance stored with two decimals.
        ASSERT_TRUE(
            platform::profile::WriteString(machineIni, "ResinParams", "APDistance", "2.3456"));
        EXPECT_TRUE(
            studio.Ribbon("SetElementText", {S(1), 40101, QString("VeroClear")}).error.isEmpty());
        EXPECT_TRUE(WaitFor(
            [&] {
                return platform::profile::GetString(machineIni, "ResinParams", "APDistance") ==
                       "2.35";
            },
            30s))
            << platform::profile::GetString(machineIni, "ResinParams", "APDistance");
        EXPECT_EQ(studio.Quit(), 0);
        if (!run.descriptions)
            ASSERT_TRUE(
                platform::profile::WriteString(ini, "Config", "Show ToolTip Description", "1"));
    }
}

// --- foreign models through the import ---

// The volumes of an AMF file, counted in its text (each becomes a model).
int AmfVolumes(const std::string& path) {
    std::ifstream f(path);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    int n = 0;
    for (std::size_t at = text.find("<volume"); at != std::string::npos;
         at = text.find("<volume", at + 1))
        ++n;
    return n;
}

TEST(StudioProgramTest, ForeignModelsThroughTheImport) {
    const std::string amf = "/usr/share/openscad/testdata/amf";
    if (!fs::exists(amf + "/tetra_multicolor.amf"))
        GTEST_SKIP() << "openscad's AMF files are not installed";
    StudioProgram studio(TempDir("vxstudioimport"));
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    const auto ok = [](int, const QString&) { return QString("OK"); };
    const int volumes = AmfVolumes(amf + "/tetra_multicolor.amf");
    ASSERT_GT(volumes, 0);
    std::vector<int> shown;
    EXPECT_EQ(studio
                  .Drive("ImportFile",
                         {QString("AMF"), QString::fromStdString(amf + "/tetra_multicolor.amf")},
                         ok, &shown)
                  .Value()
                  .toInt(),
              volumes);
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: " + std::to_string(volumes));
    // A broken file: the import's message, once, and the tray unchanged.
    shown.clear();
    EXPECT_EQ(studio
                  .Drive("ImportFile",
                         {QString("AMF"), QString::fromStdString(amf + "/amf_broken.amf")}, ok,
                         &shown)
                  .Value()
                  .toInt(),
              0);
    EXPECT_EQ(shown, std::vector<int>{184});
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: " + std::to_string(volumes));
    EXPECT_EQ(studio.Quit(), 0);
}

#ifdef DENTAL_KIT
// A dental case through the stand-in kit: its parts become models, and the
// tray is not saved or packed while it holds the case.
TEST(StudioProgramTest, DentalCaseTrayIsNotSaved) {
    StudioProgram studio(TempDir("vxstudiodental"));
    ASSERT_TRUE(studio.BusUp());
    const std::string key = studio.Dir() + "/key";
    std::ofstream(key) << "KEY";
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(studio.Dir() + "/VxStudio.ini")
        << "[JobManager]\r\nRestart Quiet Time=600\r\n[Formats]\r\nDentalKit=" << DENTAL_KIT
        << "\r\nDentalKey=" << key << "\r\n";
    std::string tetra = "solid t\n";
    for (const char* face : {"0 0 0|0 10 0|10 0 0", "0 0 0|10 0 0|0 0 10", "0 0 0|0 0 10|0 10 0",
                             "10 0 0|0 10 0|0 0 10"}) {
        tetra += "facet normal 0 0 0\nouter loop\n";
        for (const QString& v : QString(face).split('|'))
            tetra += "vertex " + v.toStdString() + "\n";
        tetra += "endloop\nendfacet\n";
    }
    tetra += "endsolid t\n";
    const std::string dentalCase = studio.Dir() + "/Case.SXD";
    ChildProcess make({"/usr/bin/python3",
                       std::string(VARNO_SOURCE_DIR) + "/examples/import_model/make_case.py",
                       dentalCase, "crown=" + tetra, "bridge=" + tetra});
    ASSERT_EQ(make.Wait(30s), 0);
    ASSERT_TRUE(studio.Start());
    EXPECT_EQ(studio
                  .Drive("ImportFile", {QString("DXD"), QString::fromStdString(dentalCase)},
                         [](int, const QString&) { return QString(); })
                  .Value()
                  .toInt(),
              2);
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 2");
    ExpectStates(studio, {{"no Save of a dental case", 57603, 0x04},
                          {"no Save As", 57604, 0x04},
                          {"no packed job", 30045, 0x04},
                          {"placement", 40252, 0x05}});
    EXPECT_EQ(studio.Quit(), 0);
}
#endif

// --- another printer: the program says so and starts again ---

TEST(StudioProgramTest, AnotherMachineTypeRestartsTheProgram) {
    StudioProgram studio(TempDir("vxstudiorestart"));
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    // New materials of the same printer: nothing to ask; the job manager's
    // containers follow the station's new model material.
    EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(3)}).error.isEmpty());
    EXPECT_EQ(studio.Ribbon("GetJobViewText", {S(104)}).Value().toString().toStdString(),
              "FullCure720");
    platform::profile::WriteString(studio.Data() + "/Config/varno.ini", "Resin Type", "Color",
                                   "FullCure830");
    studio.PrinterChanged(12);
    EXPECT_TRUE(WaitFor(
        [&] {
            return studio.Ribbon("GetJobViewText", {S(104)}).Value().toString() == "FullCure830";
        },
        30s));
    EXPECT_EQ(studio.Ribbon("GetJobViewText", {S(103)}).Value().toString().toStdString(),
              "FullCure705");
    EXPECT_EQ(studio.Ribbon("GetMachineType").Value().toString().toStdString(), "VESK 415");
    EXPECT_EQ(studio.Call(kDriver, "PendingDialog").Value().toInt(), 0);

    // The station became another machine type.
    ASSERT_TRUE(ReplaceStationFile(studio.Data() + "/Config/varno.ini",
                                   "[Machine Settings]\r\nMachine Type=2\r\n"
                                   "[Resin Type]\r\nColor=FullCure720\r\nSupport=FullCure705\r\n"));
    studio.PrinterChanged(2);
    std::vector<int> shown;
    int code = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending([](int, const QString&) { return QString("OK"); }, &shown);
            code = studio.Exit(50ms);
            return code >= 0;
        },
        60s));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shown, std::vector<int>{61474});
    // Started again with its own command line: the name is owned anew.
    ASSERT_TRUE(WaitFor([&] { return studio.Owned(); }, 60s));
    EXPECT_NE(studio.Ribbon("GetMachineType").Value().toString().toStdString(), "VESK 415");
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57665, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return !studio.Owned(); }, 30s));
}

// --- the printer's parameters: the build-mode group follows the material ---

TEST(StudioProgramTest, BuildModeGroupFollowsTheMaterialsModes) {
    StudioProgram studio(TempDir("vxstudiomodes"));
    std::ofstream(studio.Dir() + "/VxStudio.ini") << "[Quintrel]\r\nMultiMaterial=0\r\n";
    const std::string ini = studio.Data() + "/Config/varno.ini";
    const auto materialModes = [&](int modes) {
        ASSERT_TRUE(ReplaceStationFile(
            ini, "[Machine Settings]\r\nMachine Type=12\r\nEnabledModes=" + std::to_string(modes) +
                     "\r\n[Resin Type]\r\nColor=FullCure720\r\nSupport=FullCure705\r\n"));
    };
    const auto modeButtons = [&] {
        int shown = 0;
        for (int id = 1110; id <= 1117; ++id)
            shown += studio.State(id) != -1 ? 1 : 0;
        return shown;
    };
    // The printer builds its material in high speed only: a tray offers no
    // mode.
    materialModes(2);
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(WaitFor([&] { return modeButtons() == 0; }, 30s)) << modeButtons();
    // The printer now builds it in both: the group comes back with the
    // printer's notice.
    materialModes(3);
    studio.PrinterChanged(12);
    EXPECT_TRUE(WaitFor([&] { return modeButtons() > 1; }, 30s)) << modeButtons();
    EXPECT_EQ(studio.Quit(), 0);
}

// The printer's notice while the job manager is shown: the tray behind it
// takes the printer's parameters all the same, and shows them when its
// category comes back.
TEST(StudioProgramTest, HiddenTrayFollowsThePrinterNotice) {
    StudioProgram studio(TempDir("vxstudiohiddenmodes"));
    std::ofstream(studio.Dir() + "/VxStudio.ini") << "[Quintrel]\r\nMultiMaterial=0\r\n";
    const std::string ini = studio.Data() + "/Config/varno.ini";
    const auto materialModes = [&](int modes) {
        ASSERT_TRUE(ReplaceStationFile(
            ini, "[Machine Settings]\r\nMachine Type=12\r\nEnabledModes=" + std::to_string(modes) +
                     "\r\n[Resin Type]\r\nColor=FullCure720\r\nSupport=FullCure705\r\n"));
    };
    const auto modeButtons = [&] {
        int shown = 0;
        for (int id = 1110; id <= 1117; ++id)
            shown += studio.State(id) != -1 ? 1 : 0;
        return shown;
    };
    materialModes(3);
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    ASSERT_TRUE(WaitFor([&] { return modeButtons() > 1; }, 30s)) << modeButtons();
    const struct {
        const char* name;
        int modes;
        bool group; // the mode group offered back in the tray's category
    } rows[] = {{"one mode only", 2, false}, {"both modes again", 3, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(3)}).error.isEmpty());
        materialModes(row.modes);
        studio.PrinterChanged(12);
        // The notice is handled while the job manager shows: the group
        // follows without the tray's category coming first.
        EXPECT_TRUE(WaitFor([&] { return (modeButtons() > 1) == row.group; }, 30s))
            << modeButtons();
        EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(1)}).error.isEmpty());
        EXPECT_EQ(modeButtons() > 1, row.group) << modeButtons();
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// The job manager's window lives while its category is shown: another
// category closes it (it no longer asks the job queue server nor writes
// into the trays' status bar), and coming back makes a new one.
TEST(StudioProgramTest, JobManagerGoesWithItsCategory) {
    StudioProgram studio(TempDir("vxstudiojobgoes"));
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    const auto jobTexts = [&] { return studio.Driver("JobManagerTexts").Value().toStringList(); };
    EXPECT_TRUE(jobTexts().isEmpty()) << "no job manager before its category";
    const struct {
        const char* name;
        int category; // the automation object's index
        int mode;     // the work mode checked then
        bool jobManager;
    } rows[] = {{"job manager", 3, 40406, true},           {"trays", 1, 40405, false},
                {"job manager again", 3, 40406, true},     {"report history", 0, 40407, false},
                {"job manager once more", 3, 40406, true}, {"trays at last", 1, 40405, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.category == 0)
            EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {row.mode, 0}).error.isEmpty());
        else
            EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(row.category)}).error.isEmpty());
        EXPECT_TRUE(WaitFor(
            [&] { return studio.Driver("CommandState", {row.mode}).Value().toInt() == 3; }, 10s));
        EXPECT_TRUE(WaitFor([&] { return jobTexts().isEmpty() != row.jobManager; }, 30s))
            << jobTexts().join('|').toStdString();
        // The job manager's containers answer from the new window.
        if (row.jobManager)
            EXPECT_TRUE(WaitFor(
                [&] {
                    return studio.Ribbon("GetJobViewText", {S(104)}).Value().toString() ==
                           "FullCure720";
                },
                30s));
        EXPECT_EQ(studio.Driver("ShownWorkWindows").Value().toInt(), row.category == 0 ? 0 : 1);
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// The trays' category shown without a tray (the last one closed) makes a
// new one: the category is never an empty area whose commands all wait.
TEST(StudioProgramTest, TrayCategoryWithoutATrayMakesANewOne) {
    StudioProgram studio(TempDir("vxstudionotray"));
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    const auto titles = [&] { return studio.Driver("TrayWindowTitles").Value().toStringList(); };
    const auto buttons = [&] {
        return studio.Driver("TrayWindowButtons").Value().toStringList().join('|').toStdString();
    };
    ASSERT_TRUE(WaitFor([&] { return titles().size() == 1; }, 30s));
    // A tray's window has no buttons of its own: it stays filling the area.
    EXPECT_EQ(buttons(), "");
    // The tray closed through the framework's Close (nothing to save).
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57602, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return titles().isEmpty(); }, 30s))
        << titles().join('|').toStdString();
    const struct {
        const char* name;
        int category; // the automation object's index
        int trays;    // the tray windows then
    } rows[] = {{"the job manager makes none", 3, 0}, {"the trays' category makes one", 1, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(row.category)}).error.isEmpty());
        EXPECT_TRUE(WaitFor([&] { return int(titles().size()) == row.trays; }, 30s))
            << titles().join('|').toStdString();
    }
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 0");
    EXPECT_EQ(studio.Driver("ShownWorkWindows").Value().toInt(), 1);
    EXPECT_EQ(buttons(), "");
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the whole road: a tray from model files to a printed job ---

TEST(StudioProgramTest, TrayFromModelsToThePrinter) {
    const std::string dir = TempDir("vxstudioroad");
    ChildProcess printer({PRINTER_SIM_PROGRAM, "--port", "0", "--out", dir + "/printed"});
    std::string line;
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    StudioProgram studio(dir, std::stoi(line.substr(5)));
    // A single-material station: the ribbon shows the estimates.
    std::ofstream(studio.Dir() + "/VxStudio.ini") << "[Quintrel]\r\nMultiMaterial=0\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    EXPECT_EQ(studio.State(40100), 0x04) << "Build needs models";
    // Its object properties show no entity fields.
    EXPECT_EQ(platform::profile::GetInt(studio.Data() + "/Toolkit/Sysdef/Custom/VarnoStudio.cst",
                                        "Entity:Fields", "Visible", 0),
              -1);

    trayfiles::BoxStl(dir + "/plate.stl", 10, 8, 0.3f);
    trayfiles::BoxStl(dir + "/bar.stl", 20, 4, 0.6f);
    const auto refuse = [](int, const QString&) { return QString(); };
    const Answer inserted = studio.Drive("InsertFiles",
                                         {QStringList{QString::fromStdString(dir + "/plate.stl"),
                                                      QString::fromStdString(dir + "/bar.stl")},
                                          2},
                                         refuse);
    ASSERT_TRUE(inserted.error.isEmpty()) << inserted.error.toStdString();
    EXPECT_EQ(inserted.Value().toInt(), 4);
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 4");
    EXPECT_EQ(studio.State(40100), 0x05) << "Build with models and a server";
    ExpectStates(studio, {{"placement", 40252, 0x05},
                          {"validation", 40251, 0x05},
                          {"estimate", 40275, 0x05},
                          {"single view, checked", 40223, 0x07},
                          {"zoom tray", 30021, 0x05},
                          {"delete the inserted models, selected", 40472, 0x05},
                          {"save", 57603, 0x05}});
    // Four views, then one again.
    for (const auto& [command, singleState] : {std::pair{40226, 0x05}, std::pair{40223, 0x07}}) {
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {command, 0}).error.isEmpty());
        const int want = singleState; // a lambda cannot capture a structured binding
        EXPECT_TRUE(WaitFor([&] { return studio.State(40223) == want; }, 30s)) << command;
    }
    // A tray window of four views maximised shows one view; one view chosen
    // in a window made smaller (cascaded) takes the whole area again.
    const auto trayRects = [&] {
        return qdbus_cast<QList<int>>(studio.Call(kDriver, "TrayWindowRects").Value());
    };
    const QList<int> whole = trayRects();
    ASSERT_EQ(whole.size(), 4);
    for (const bool maximize : {true, false}) {
        SCOPED_TRACE(maximize ? "maximised" : "one view chosen");
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40226, 0}).error.isEmpty());
        EXPECT_TRUE(WaitFor([&] { return studio.State(40223) == 0x05; }, 30s));
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57648, 0}).error.isEmpty());
        EXPECT_TRUE(WaitFor([&] { return trayRects() != whole; }, 30s));
        EXPECT_EQ(studio.State(40223), 0x05);
        if (maximize)
            EXPECT_TRUE(studio.Call(kDriver, "MaximizeTrayWindow").Value().toBool());
        else
            EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40223, 0}).error.isEmpty());
        EXPECT_TRUE(
            WaitFor([&] { return studio.State(40223) == 0x07 && trayRects() == whole; }, 30s))
            << studio.State(40223);
    }

    // A file that is not there: reported, the tray unchanged.
    std::vector<int> shown;
    const Answer missing = studio.Drive(
        "InsertFiles", {QStringList{QString::fromStdString(dir + "/none.stl")}, 1},
        [](int, const QString&) { return QString("OK"); }, &shown);
    EXPECT_EQ(missing.Value().toInt(), 0);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 4");

    // Automatic placement through the ribbon.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40252, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(refuse);
            return studio.Pane(0) == "Placeement succeeded";
        },
        120s))
        << studio.Pane(0).toStdString();

    // The placed tray passes the validation, and the estimate is shown.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40251, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(refuse);
            return studio.Pane(0) == "Validation succeeded";
        },
        120s))
        << studio.Pane(0).toStdString();
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40275, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(refuse);
            return studio.Pane(0).startsWith("Build time ");
        },
        120s))
        << studio.Pane(0).toStdString();
    const QStringList estimate = studio.Pane(0).split(' ', Qt::SkipEmptyParts);
    // "Build time H:MM  Model G g  Support G g": some time and model material.
    ASSERT_EQ(estimate.size(), 9) << studio.Pane(0).toStdString();
    EXPECT_NE(estimate[2], "0:00");
    EXPECT_GT(estimate[4].toDouble(), 0.0);
    // The shell's tool estimates the tray the user saves the same (with the
    // same server: the printer's figures of the tray's job type).
    EXPECT_TRUE(studio
                    .Drive("SaveDocumentAs",
                           {QString::fromStdString(studio.Data() + "/Trays/Tray1.vrntf")}, refuse)
                    .Value()
                    .toBool());
    ChildProcess tool({TRAY_TOOL_PROGRAM, "estimate", studio.Data() + "/Trays/Tray1.vrntf",
                       "--data", studio.Data(), "--ini", dir, "--session"});
    std::map<std::string, double> figures;
    for (const std::string& l : tool.ReadAll(60s))
        if (const auto eq = l.find('='); eq != std::string::npos)
            figures[l.substr(0, eq)] = std::atof(l.c_str() + eq + 1);
    EXPECT_EQ(tool.Wait(10s), 0);
    const int minutes = (int(figures["time_s"]) + 59) / 60;
    EXPECT_EQ(estimate[2].toStdString(), std::to_string(minutes / 60) + ":" +
                                             (minutes % 60 < 10 ? "0" : "") +
                                             std::to_string(minutes % 60));
    EXPECT_NEAR(estimate[4].toDouble(), figures["model_g"], 0.051);
    EXPECT_NEAR(estimate[7].toDouble(), figures["support_g"], 0.051);
    // The ribbon's estimate panel shows the figures kept in the tray: the
    // building time in hours and minutes, the materials in whole grams
    // (never below 1).
    const int seconds = int(figures["time_s"]);
    const QString hhmm = QString::asprintf("%02d:%02d", seconds / 3600, seconds % 3600 / 60);
    EXPECT_TRUE(WaitFor(
        [&] {
            return studio.Ribbon("GetElementText", {S(1), 40003}).Value().toString() == hhmm;
        },
        30s))
        << studio.Ribbon("GetElementText", {S(1), 40003}).Value().toString().toStdString();
    EXPECT_NEAR(studio.Ribbon("GetElementText", {S(1), 40000}).Value().toString().toDouble(),
                std::max(1.0, std::floor(figures["model_g"] + 0.05)), 1.0);
    EXPECT_NEAR(studio.Ribbon("GetElementText", {S(1), 40002}).Value().toString().toDouble(),
                std::max(1.0, std::floor(figures["support_g"] + 0.05)), 1.0);
    EXPECT_EQ(studio.Ribbon("GetPanelName", {S(1), S(9)}).Value().toString().toStdString(),
              "Estimated Consumptions");
    EXPECT_EQ(studio.State(40003), 0x05);

    // The engine works on its own thread: commands sent while it runs wait
    // for it and run one after another, each on the tray the one before
    // left (the placed tray places the same, so the estimate is the same);
    // meanwhile the window answers, with the engine's commands disabled.
    const QString shownEstimate = studio.Pane(0);
    for (int command : {40252, 40251, 40275})
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {command, 0}).error.isEmpty()) << command;
    bool left = false, disabledSeen = false;
    EXPECT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(refuse);
            disabledSeen = disabledSeen || studio.State(40251) == 0x04;
            const QString pane = studio.Pane(0);
            left = left || !pane.startsWith("Build time ");
            return left && pane.startsWith("Build time ");
        },
        120s))
        << studio.Pane(0).toStdString();
    EXPECT_TRUE(disabledSeen) << "validation disabled while the engine works";
    EXPECT_EQ(studio.Pane(0).toStdString(), shownEstimate.toStdString());
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 4");

    // The window's picture: on an X server (the OpenGL view) the one the
    // tree keeps.
    const std::string shot =
        qgetenv("QT_QPA_PLATFORM") == "xcb"
            ? std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-main.png"
            : dir + "/main.png";
    fs::create_directories(fs::path(shot).parent_path());
    EXPECT_TRUE(
        studio.Call(kDriver, "GrabWindow", {QString::fromStdString(shot)}).Value().toBool());
    EXPECT_FALSE(QImage(QString::fromStdString(shot)).isNull());

    // Build: every question answered Yes, the job goes to the queue and the
    // printer builds it.
    shown.clear();
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 1}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(YesButNoReport, &shown);
            return studio.Pane(0).startsWith("Job ");
        },
        300s))
        << studio.Pane(0).toStdString() << " after windows " << ::testing::PrintToString(shown);
    const QString sent = studio.Pane(0);
    EXPECT_TRUE(sent.endsWith(" sent")) << sent.toStdString();
    std::vector<std::string> printed;
    while (printer.ReadLine(line, 120s)) {
        printed.push_back(line);
        if (line.rfind("job end", 0) == 0)
            break;
    }
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back().rfind("job end", 0), 0u) << printed.back();
    bool named = false;
    for (const std::string& l : printed)
        named = named || l.rfind("job 'Tray1'", 0) == 0;
    EXPECT_TRUE(named) << "the job's name is the tray's";

    // The tray window closed (nothing left to save), then the program.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57602, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending([](int, const QString&) { return QString("No"); });
            return studio.Pane(2).isEmpty();
        },
        30s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57665, 0}).error.isEmpty());
    EXPECT_EQ(studio.Exit(30s), 0);
}

// --- a queued job taken back, changed and returned ---

TEST(StudioProgramTest, EditedJobGoesBackToTheQueue) {
    const std::string dir = TempDir("vxstudioedit");
    // Port 1 answers nobody: the job waits in the queue.
    StudioProgram studio(dir, 1);
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(dir + "/plate.stl", 10, 8, 0.3f);
    trayfiles::BoxStl(dir + "/tall.stl", 6, 6, 1.5f);
    const auto yes = YesButNoReport;
    ASSERT_EQ(
        studio
            .Drive("InsertFiles", {QStringList{QString::fromStdString(dir + "/plate.stl")}, 1}, yes)
            .Value()
            .toInt(),
        1);
    studio.Ribbon("ExecuteCommand", {40100, 0});
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(yes);
            return studio.Pane(0).startsWith("Job ");
        },
        120s));
    const QString sent = studio.Pane(0); // "Job N sent"
    const int job = sent.section(' ', 1, 1).toInt();
    ASSERT_GT(job, 0) << sent.toStdString();
    EXPECT_EQ(studio.Quit(), 0);

    // The job queue programs start the program on the job's tray.
    ASSERT_TRUE(studio.Start(
        {"-edit", studio.Data() + "/Trays/Tray1.vrntf", "-jobID", std::to_string(job)}));
    EXPECT_EQ(studio.Ribbon("GetElementText", {S(1), 40100}).Value().toString().toStdString(),
              "Return to JQ");
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");
    ExpectStates(studio, {{"no Save while editing", 57603, 0x04},
                          {"no Save As while editing", 57604, 0x04},
                          {"Build returns the job", 40100, 0x05}});
    ASSERT_EQ(
        studio
            .Drive("InsertFiles", {QStringList{QString::fromStdString(dir + "/tall.stl")}, 1}, yes)
            .Value()
            .toInt(),
        1);
    std::vector<int> shown;
    studio.Ribbon("ExecuteCommand", {40100, 0});
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(yes, &shown);
            return studio.Pane(0).startsWith("Job ");
        },
        120s))
        << studio.Pane(0).toStdString();
    EXPECT_EQ(studio.Pane(0).toStdString(), "Job " + std::to_string(job) + " returned");
    // No overwrite question for the queue's own tray.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 110), 0);
    EXPECT_EQ(studio.Ribbon("GetElementText", {S(1), 40100}).Value().toString().toStdString(),
              "Build");

    // In the job manager: the notification settings, then Edit of the
    // job's row, which takes the job from the server and opens its tray
    // for editing in the tray category.
    EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(3)}).error.isEmpty());
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40449, 0}).error.isEmpty());
    QString dialog;
    ASSERT_TRUE(WaitFor(
        [&] {
            dialog = studio.Call(kDriver, "PendingDialog").Value(1).toString();
            return !dialog.isEmpty();
        },
        30s));
    EXPECT_EQ(dialog.toStdString(), "Notifications");
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("Cancel")}).Value().toBool());
    // A click on the job's row brings its toolbar: the ribbon's elements of
    // the head job's commands on the printer's own server.
    // (The server tries the printer now and then: while it does, the job
    // cannot be edited, so the click is repeated until it can.)
    QStringList buttons;
    ASSERT_TRUE(WaitFor(
        [&] {
            buttons = studio.Call(kDriver, "ClickJob", {job, false}).Value().toStringList();
            return !buttons.isEmpty() && (studio.State(40419) & 0x01) == 0x01;
        },
        60s));
    // The job manager's own elements give their texts (Delete reads
    // "Delete", not the command's name) and pictures; the export and the
    // scheduler, elements of no shown category, carry the commands' names.
    for (int id : {40416, 40415, 40414, 40417, 40419})
        EXPECT_TRUE(buttons.contains(
            QString("%1 %2 picture")
                .arg(id)
                .arg(studio.Ribbon("GetElementText", {S(3), id}).Value().toString())))
            << id;
    EXPECT_EQ(buttons.join('|').toStdString(),
              "40416 Resume picture|40415 Stop picture|40414 Restart picture|40417 Delete "
              "picture|40419 Edit picture|30045 Export Packed Job|40455 Schedule");
    EXPECT_EQ(studio.State(40419) & 0x01, 0x01);
    // The queued jobs' trays among the recent files: a tray taken for
    // editing is the queue's, never one of them.
    const std::string userData = dir + "/QrUserData.ini";
    auto queuedRecent = [&] {
        std::vector<std::string> files;
        for (const std::string& key : platform::profile::GetKeys(userData, "Recent File List")) {
            const std::string file =
                platform::profile::GetString(userData, "Recent File List", key, "", 4096);
            if (file.rfind(studio.Data() + "/Jobs/", 0) == 0)
                files.push_back(file);
        }
        return files;
    };
    // Its Edit (turned off again while the server tries the printer: the
    // row is clicked again until Edit can be pressed).
    EXPECT_TRUE(WaitFor(
        [&] {
            if (studio.Call(kDriver, "PressJobToolbar", {40419}).Value().toBool())
                return true;
            studio.Call(kDriver, "ClickJob", {job, false});
            return false;
        },
        60s));
    ASSERT_TRUE(WaitFor(
        [&] {
            return studio.Ribbon("GetActiveCategory").Value().toInt() == 1 &&
                   studio.Ribbon("GetElementText", {S(1), 40100}).Value().toString() ==
                       "Return to JQ";
        },
        60s));
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 2");
    EXPECT_EQ(queuedRecent(), std::vector<std::string>{});
    // Build gives it back again.
    studio.Ribbon("ExecuteCommand", {40100, 0});
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(yes);
            return studio.Ribbon("GetElementText", {S(1), 40100}).Value().toString() == "Build";
        },
        120s));
    EXPECT_EQ(studio.Pane(0).toStdString(), "Job " + std::to_string(job) + " returned");

    // Edited once more from the job manager and its tray closed as it
    // was: the job goes back, and the next tray is an ordinary one (Build
    // reads "Build", Save and Save As are on).
    EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(3)}).error.isEmpty());
    EXPECT_TRUE(WaitFor(
        [&] {
            studio.Call(kDriver, "ClickJob", {job, false});
            return studio.Call(kDriver, "PressJobToolbar", {40419}).Value().toBool();
        },
        60s));
    ASSERT_TRUE(WaitFor(
        [&] {
            return studio.Ribbon("GetElementText", {S(1), 40100}).Value().toString() ==
                   "Return to JQ";
        },
        60s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57602, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(yes);
            return studio.Call(kDriver, "TrayWindowTitles").Value().toStringList().isEmpty();
        },
        60s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57600, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 0"; }, 60s));
    EXPECT_EQ(studio.Ribbon("GetElementText", {S(1), 40100}).Value().toString().toStdString(),
              "Build");
    for (int id : {57603, 57604})
        EXPECT_EQ(studio.Call(kDriver, "CommandState", {id}).Value().toInt() & 0x01, 0x01) << id;
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the properties dialogs of the dialog library ---

// What a properties command leaves where the user finds it again: the saved
// tray or the machine ini.
struct PropertiesRow {
    const char* name;
    int command;
    bool selectFirst;     // the command works on the selected models
    const char* file;     // "tray" (saved after the command) or "ini"
    const char* expected; // text found there after OK; null: none to look for
};

const PropertiesRow kPropertiesRows[] = {
    {"build properties", 40201, false, "tray", "Allow DJ HQ"},
    // (The model's own key: the tray keeps its material's as well.)
    {"advanced properties", 40288, true, "tray", "Size 2\r\nName Do Hollow"},
    {"transform", 30408, true, "tray", nullptr},
    {"default properties", 40426, false, "ini", "Grid Style="},
    {"model accuracy", 40459, false, "ini", "Shrink Compensation (%)="},
    {"coating", 40013, true, "tray", "Do Coating"},
};

// A running program with one model inserted; the dialog library found
// where the build put it, or (`libraryDir`) looked for in that folder.
void StartWithModel(StudioProgram& studio, const char* libraryDir = nullptr) {
    if (libraryDir)
        setenv("VARNO_VXPROPERIES_DIR", libraryDir, 1);
    const bool started = studio.Start();
    unsetenv("VARNO_VXPROPERIES_DIR");
    ASSERT_TRUE(started);
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(studio.Dir() + "/a.stl")}, 1},
                         [](int, const QString&) { return QString(); })
                  .Value()
                  .toInt(),
              1);
}

// Runs the row's command; the text of the place its result goes (`written`:
// once the program has written it there).
std::string RunPropertiesCommand(StudioProgram& studio, const PropertiesRow& row,
                                 const std::function<void()>& whileOpen, bool written = true) {
    if (row.selectFirst) {
        studio.Ribbon("ExecuteCommand", {57642, 0});
        EXPECT_TRUE(WaitFor([&] { return studio.State(row.command) & 0x01; }, 30s));
    }
    EXPECT_EQ(studio.State(row.command) & 0x01, 0x01) << "enabled";
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {row.command, 0}).error.isEmpty());
    whileOpen();
    const std::string saved = studio.Dir() + "/" + std::to_string(row.command) + ".vrntf";
    if (std::string(row.file) == "ini") {
        // The program writes the file after the dialog has closed.
        std::string text;
        WaitFor(
            [&] {
                text = FileText(studio.Data() + "/Config/varno.ini");
                return !written || !row.expected || text.find(row.expected) != std::string::npos;
            },
            10s);
        return text;
    }
    EXPECT_TRUE(studio
                    .Drive("SaveDocumentAs", {QString::fromStdString(saved)},
                           [](int, const QString&) { return QString("OK"); })
                    .Value()
                    .toBool());
    return FileText(saved);
}

TEST(StudioProgramTest, PropertiesCommandsOpenTheLibrarysDialogs) {
    StudioProgram studio(TempDir("vxstudioprops"));
    ASSERT_TRUE(studio.BusUp());
    SeveralMaterials(studio);
    // The default properties are the printer's, from its server.
    ASSERT_TRUE(studio.StartServer());
    StartWithModel(studio);
    for (const PropertiesRow& row : kPropertiesRows) {
        SCOPED_TRACE(row.name);
        const std::string text = RunPropertiesCommand(studio, row, [&] {
            // The dialog is the modal window of the program, with OK and
            // Cancel; OK keeps what it shows.
            Answer pending;
            ASSERT_TRUE(WaitFor(
                [&] {
                    pending = studio.Call(kDriver, "PendingDialog");
                    return !pending.Value(3).toStringList().isEmpty();
                },
                30s));
            EXPECT_FALSE(pending.Value(1).toString().isEmpty()) << "a title";
            EXPECT_TRUE(pending.Value(3).toStringList().contains("Cancel"));
            EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("OK")}).Value().toBool());
            EXPECT_TRUE(WaitFor(
                [&] {
                    return studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty();
                },
                10s));
        });
        if (row.expected)
            EXPECT_NE(text.find(row.expected), std::string::npos) << text;
    }
    // A support whose material file turns the advanced properties off: the
    // command is off for the same model (the file lies in the support
    // folder of the printer model's configuration folder).
    studio.Ribbon("ExecuteCommand", {57642, 0});
    ASSERT_TRUE(WaitFor([&] { return (studio.State(40288) & 0x01) == 0x01; }, 30s))
        << studio.State(40288);
    int folders = 0;
    for (const auto& entry : fs::directory_iterator(studio.Data() + "/Config"))
        if (entry.is_directory()) {
            fs::create_directories(entry.path() / "Support");
            std::ofstream(entry.path() / "Support/FullCure705.vmt")
                << "[Update Info]\r\nDisableAdvancedIcon=1\r\n";
            ++folders;
        }
    EXPECT_GT(folders, 0);
    EXPECT_TRUE(WaitFor([&] { return (studio.State(40288) & 0x01) == 0; }, 30s))
        << studio.State(40288);
    EXPECT_EQ(studio.Quit(), 0);
}

// A model whose material the printer builds hollow (its records on the
// printer's server say so; the station's own do not) cannot be coated: Coat
// with stays off while the model is selected, as a model marked hollow.
TEST(StudioProgramTest, AMaterialThePrinterBuildsHollowIsNotCoated) {
    StudioProgram studio(TempDir("vxstudiohollow"));
    ASSERT_TRUE(studio.BusUp());
    const std::string printer = studio.Dir() + "/printer";
    fs::create_directories(printer + "/Config");
    fs::copy_file(studio.Data() + "/Config/varno.ini", printer + "/Config/varno.ini");
    std::ofstream(printer + "/Config/FullCure720.vmt") << "[Hollow]\r\nDo Hollow=1\r\n";
    ChildProcess server({VARNOJQ_PROGRAM, "--foreground", "--data", printer, "--ini", studio.Dir(),
                         "--link-port", "0"});
    std::string line;
    while (line != "ready" && server.ReadLine(line, 30s)) {
    }
    ASSERT_EQ(line, "ready");
    SeveralMaterials(studio);
    StartWithModel(studio);
    studio.Ribbon("ExecuteCommand", {57642, 0});
    // (Transform follows the selection of a model.)
    ASSERT_TRUE(WaitFor([&] { return studio.State(30408) & 0x01; }, 30s));
    EXPECT_EQ(studio.State(40013) & 0x01, 0) << "Coat with off for a hollow material";
    EXPECT_EQ(studio.Quit(), 0);
}

TEST(StudioProgramTest, PropertiesCommandsDoNothingWithoutTheLibrary) {
    StudioProgram studio(TempDir("vxstudionoprops"));
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    // A folder without the library: every command runs and shows nothing.
    StartWithModel(studio, studio.Dir().c_str());
    for (const PropertiesRow& row : kPropertiesRows) {
        SCOPED_TRACE(row.name);
        const std::string text = RunPropertiesCommand(
            studio, row,
            [&] {
                // The command has run once a later call is answered: it opened
                // no window.
                EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");
                EXPECT_TRUE(
                    studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty());
            },
            false);
        if (row.expected)
            EXPECT_EQ(text.find(row.expected), std::string::npos) << text;
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the job type of a printer with several model materials ---

TEST(StudioProgramTest, BuildAsksForTheJobTypeOnSeveralMaterials) {
    // The user's answer to the job type dialog: Cancel ends the build with
    // the estimated family's type (1); OK takes the type the dialog shows
    // checked, the tray's last estimated one (0, high quality), not the
    // family's.
    const struct {
        const char* button;
        const char* jobType;
    } rows[] = {{"Cancel", "1"}, {"OK", "0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        StudioProgram studio(TempDir("vxstudiojobtype"), 1, 16);
        ASSERT_TRUE(studio.BusUp());
        ASSERT_TRUE(studio.StartServer());
        StartWithModel(studio);
        ASSERT_TRUE(WaitFor([&] { return studio.State(40100) == 0x05; }, 30s));
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
        // The build asks whether to go on without the automatic placement
        // (Yes) before it estimates the job types; the job type dialog (no
        // string id, OK and Cancel) is answered; the build's own questions
        // that follow are answered No (or Cancel).
        bool asked = false;
        ASSERT_TRUE(WaitFor(
            [&] {
                const Answer p = studio.Call(kDriver, "PendingDialog");
                const QStringList buttons = p.Value(3).toStringList();
                if (buttons.isEmpty())
                    return asked;
                if (!asked && p.Value(0).toInt() == 0 && buttons.contains("Cancel")) {
                    asked = true;
                    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString(row.button)})
                                    .Value()
                                    .toBool());
                } else {
                    const QString no = buttons.contains("No") ? "No" : "Cancel";
                    studio.AnswerPending([&](int id, const QString&) {
                        return !asked && id == 104 ? QString("Yes") : no;
                    });
                }
                return false;
            },
            300s));
        // The build leaves the tray with the chosen type after the last box,
        // as the user's save writes it.
        const std::string want = std::string("Name Job Type\r\nValue ") + row.jobType + "\r\n";
        const std::string path = studio.Data() + "/Trays/Tray1.vrntf";
        std::string tray;
        EXPECT_TRUE(WaitFor(
            [&] {
                // The build's last questions answered as before, then the
                // save.
                const QStringList buttons = studio.PendingButtons();
                if (!buttons.isEmpty()) {
                    const QString no = buttons.contains("No") ? "No" : "Cancel";
                    studio.AnswerPending([&](int, const QString&) { return no; });
                    return false;
                }
                studio.Drive(
                    "SaveDocumentAs", {QString::fromStdString(path)},
                    [](int id, const QString&) { return QString(id == 104 ? "No" : "Cancel"); });
                tray = FileText(path);
                return tray.find(want) != std::string::npos;
            },
            30s))
            << tray;
        EXPECT_FALSE(studio.Pane(0).startsWith("Job ")) << "nothing sent";
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// --- the station's job queue client program as the job queue ---

// Whether the stand-in server prints a call of `method` within `wait`.
bool SeesCall(ChildProcess& server, const std::string& method, std::chrono::milliseconds wait) {
    std::string line;
    while (server.ReadLine(line, wait))
        if (line == method || line.rfind(method + "\t", 0) == 0)
            return true;
    return false;
}

// Whether a stand-in program says it is ready on the bus.
bool IsReady(ChildProcess& process) {
    std::string line;
    return process.ReadLine(line, 30s) && line == "ready";
}

// Build on the ribbon, every question answered Yes: the stand-in `server`
// takes the job (its number 7).
void BuildReachesTheServer(StudioProgram& studio, ChildProcess& server) {
    EXPECT_EQ(studio.State(40100), 0x05) << "Build with a job queue";
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending([](int, const QString&) { return QString("Yes"); });
            return studio.Pane(0).startsWith("Job ");
        },
        300s))
        << studio.Pane(0).toStdString();
    EXPECT_EQ(studio.Pane(0).toStdString(), "Job 7 sent");
    EXPECT_TRUE(SeesCall(server, "AddJob", 10s));
}

TEST(StudioProgramTest, BuildGoesToTheClientProgramWhenChosen) {
    // The client program (the stand-in on the bus) takes the job when the
    // station says so, or when the printer's server is not on the bus, and
    // brings up its window with the queue. A job it refuses is told with the
    // program's own reason (a general one when it gives none), and the tray,
    // saved, closes all the same: the program's window shows the job.
    struct Row {
        const char* name;
        bool useLocal;
        const char* addJob; // the program's answer
        const char* error;  // its Error, null: none
        const char* told;   // the text shown for a refusal, null: none
    };
    const Row rows[] = {
        {"UseLocal set", true, "7", nullptr, nullptr},
        {"only the client program answers", false, "7", nullptr, nullptr},
        {"refused with its reason", true, "-1", "The printer is in restricted mode",
         "The printer is in restricted mode"},
        {"refused without a reason", true, "-1", nullptr,
         "the job queue client program refused the job"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StudioProgram studio(TempDir("vxstudiolocal"));
        ASSERT_TRUE(studio.BusUp());
        if (row.useLocal)
            std::ofstream(studio.Dir() + "/VxStudio.ini") << "[JobManager]\r\nUseLocal=1\r\n";
        std::vector<std::string> args{FAKE_JOBROSTER, "--local", "--add-job", row.addJob};
        if (row.error)
            args.insert(args.end(), {"--error", row.error});
        ChildProcess local(args);
        ASSERT_TRUE(IsReady(local));
        StartWithModel(studio);
        if (!row.told) {
            BuildReachesTheServer(studio, local);
            EXPECT_TRUE(SeesCall(local, "ShowJobRoster", 10s));
        } else {
            EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
            QString told;
            ASSERT_TRUE(WaitFor(
                [&] {
                    const Answer p = studio.Call(kDriver, "PendingDialog");
                    if (!p.Value(3).toStringList().isEmpty() &&
                        p.Value(2).toString() == QString(row.told)) {
                        told = p.Value(2).toString();
                        return true;
                    }
                    studio.AnswerPending([](int, const QString&) { return QString("Yes"); });
                    return false;
                },
                300s))
                << studio.Pane(0).toStdString();
            studio.AnswerPending([](int, const QString&) { return QString("OK"); });
            EXPECT_TRUE(SeesCall(local, "ShowJobRoster", 10s));
            // The tray was saved where the user named it, and closed.
            const std::string tray = studio.Data() + "/Trays/Tray1.vrntf";
            EXPECT_TRUE(fs::exists(tray));
            EXPECT_TRUE(WaitFor([&] { return studio.Pane(2).isEmpty(); }, 30s))
                << studio.Pane(2).toStdString();
            EXPECT_FALSE(studio.Pane(0).startsWith("Job ")) << studio.Pane(0).toStdString();
            // No package of the refused job is left in the job folder.
            std::size_t packages = 0;
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(studio.Data(), ec))
                packages += e.path().extension() == ".vrnzf";
            EXPECT_EQ(packages, 0u);
        }
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// --- a tray that cannot be printed as it is ---

// A tray of two models of `model` (relative to the tray's folder), both
// moved by (10, 10): they overlap.
// A tray of models, each file at (x, 10) mm.
void ModelsTray(const std::string& path,
                std::initializer_list<std::pair<std::string, int>> models) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream f(path, std::ios::binary);
    f << header << "\r\n"
      << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n";
    int id = 2;
    for (const auto& [model, x] : models)
        f << "Extb V01.01 Id " << id++ << " Parent 1 Size 12\r\nFile " << model
          << "\r\nName \r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\n"
             "Transform\r\n1 0 0 "
          << x << "\r\n0 1 0 10\r\n0 0 1 0\r\n0 0 0 1\r\nVisible TRUE\r\n";
    f << "END  V01.00 Id " << id << " Parent 0 Size 0\r\n";
}

void OverlappingTray(const std::string& path, const std::string& model) {
    ModelsTray(path, {{model, 10}, {model, 10}});
}

// The program started once the job queue `queue` is ready, on a tray of two
// overlapping 20 x 20 x 5 mm models (its path in `tray`), other windows
// answered Yes.
void StartOnOverlappingTray(StudioProgram& studio, ChildProcess& queue, std::vector<int>& others,
                            std::string& tray) {
    std::string line;
    ASSERT_TRUE(queue.ReadLine(line, 30s));
    ASSERT_EQ(line, "ready");
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/small.stl", 20, 20, 5);
    tray = studio.Dir() + "/overlap.vrntf";
    OverlappingTray(tray, "small.stl");
    ASSERT_TRUE(studio
                    .Drive(
                        "OpenDocumentFile", {QString::fromStdString(tray)},
                        [](int, const QString&) { return QString("Yes"); }, &others)
                    .Value()
                    .toBool());
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 2"; }, 30s));
}

// Waits for the modal window `id` (answering the others with Yes or OK);
// its title, text and buttons, empty when it never came.
Answer AwaitWindow(StudioProgram& studio, int id, std::vector<int>& others) {
    Answer window;
    WaitFor(
        [&] {
            const Answer p = studio.Call(kDriver, "PendingDialog");
            const QStringList buttons = p.Value(3).toStringList();
            if (buttons.isEmpty())
                return false;
            if (p.Value().toInt() == id) {
                window = p;
                return true;
            }
            // The window read, not one that came after it.
            others.push_back(p.Value().toInt());
            studio.Call(kDriver, "AnswerDialog", {YesButton(buttons)});
            WaitFor([&] { return studio.Call(kDriver, "PendingDialog").Value() != p.Value(); },
                    10s);
            return false;
        },
        120s);
    return window;
}

// The build's window answered with `button`: the build ends, nothing sent.
void BuildEndsWith(StudioProgram& studio, const char* button) {
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString(button)}).Value().toBool());
    EXPECT_TRUE(WaitFor(
        [&] {
            return studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty() &&
                   studio.State(40100) == 0x05;
        },
        60s));
    EXPECT_FALSE(studio.Pane(0).startsWith("Job ")) << "nothing sent";
}

TEST(StudioProgramTest, OverlappingOrHeavyTraysAreNotBuilt) {
    StudioProgram studio(TempDir("vxstudiocheck"));
    ASSERT_TRUE(studio.BusUp());
    // The printer takes 1000 g on its tray.
    ASSERT_TRUE(platform::profile::WriteString(studio.Data() + "/Config/varno.ini",
                                               "Machine Settings", "Max Tray Weight", "1000"));
    // A job queue for Build; it would take any job as number 7.
    ChildProcess queue({FAKE_JOBROSTER, "--local", "--add-job", "7"});
    std::vector<int> others;
    std::string tray;
    SeveralMaterials(studio);
    ASSERT_NO_FATAL_FAILURE(StartOnOverlappingTray(studio, queue, others, tray));
    const auto yes = [](int, const QString&) { return QString("Yes"); };

    // The placement check's notice of the overlap: its own window, OK only.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40251, 0}).error.isEmpty());
    const QString notice = "Overlapping models cannot be printed.\nSelect Automatic Placement,\nor "
                           "separate the models manually,\nand resend this job.";
    Answer window = AwaitWindow(studio, 219, others);
    EXPECT_EQ(window.Value(1).toString().toStdString(), "Warning");
    EXPECT_EQ(window.Value(2).toString().toStdString(), notice.toStdString());
    EXPECT_EQ(window.Value(3).toStringList(), (QStringList{"OK", "Show Assembly Map"}));
    if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
        const std::string shot =
            std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-collision.png";
        fs::create_directories(fs::path(shot).parent_path());
        EXPECT_TRUE(studio.Call(kDriver, "GrabDialog", {QString(), QString::fromStdString(shot)})
                        .Value()
                        .toBool());
    }
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("OK")}).Value().toBool());
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(0) == "Validation Failed"; }, 30s))
        << studio.Pane(0).toStdString();

    // Build asks whether to go on all the same; No ends it, nothing sent.
    EXPECT_EQ(studio.State(40100), 0x05);
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
    window = AwaitWindow(studio, 220, others);
    EXPECT_EQ(window.Value(1).toString().toStdString(), "Warning");
    EXPECT_EQ(window.Value(2).toString().toStdString(),
              (notice + "\nDo you want to proceed anyway?").toStdString());
    EXPECT_EQ(window.Value(3).toStringList(), (QStringList{"Show Assembly Map", "Yes", "No"}));
    BuildEndsWith(studio, "No");

    // A finish given to both models: the palette shows their material (its
    // first, which the models had none of and now take).
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57642, 0}).error.isEmpty());
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40283, 0}).error.isEmpty());
    const QString first =
        studio.Ribbon("GetComboItemText", {S(-1), 40012, S(1)}).Value().toString();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_TRUE(WaitFor(
        [&] {
            return studio.Ribbon("GetComboItemText", {S(-1), 40012, S(-1)}).Value().toString() ==
                   first;
        },
        30s))
        << studio.Ribbon("GetComboItemText", {S(-1), 40012, S(-1)})
               .Value()
               .toString()
               .toStdString();

    // Every job type's estimate kept in the tray, nobody asked which; the
    // tray carries the station's build parameters it was estimated with.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40275, 0}).error.isEmpty());
    std::vector<int> estimateWindows;
    EXPECT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending([](int, const QString&) { return QString("OK"); },
                                 &estimateWindows);
            return studio.Pane(0).startsWith("Build time ");
        },
        120s))
        << studio.Pane(0).toStdString();
    EXPECT_TRUE(estimateWindows.empty()) << ::testing::PrintToString(estimateWindows);
    // As the user's save writes it.
    EXPECT_TRUE(studio
                    .Drive("SaveDocumentAs", {QString::fromStdString(tray)},
                           [](int, const QString&) { return QString("OK"); })
                    .Value()
                    .toBool());
    const std::string saved = FileText(tray);
    // Each type's figures name a second material, on this printer of one
    // no more than the tenth a figure is rounded up to, and no third.
    for (const char* section : {"Estimations HS", "Estimations HQ_DJ", "Estimations HS_DJ",
                                "Estimations HQ", "Estimations"}) {
        const std::string category = std::string("Category ") + section + "\r\nName ";
        EXPECT_NE(saved.find(category), std::string::npos) << section;
        const std::string second = category + "Second Model Consumtion\r\nValue ";
        const std::size_t at = saved.find(second);
        ASSERT_NE(at, std::string::npos) << section;
        EXPECT_LE(std::atof(saved.c_str() + at + second.size()), 0.1) << section;
        EXPECT_EQ(saved.find(category + "Third Model Consumtion\r\n"), std::string::npos)
            << section;
    }
    EXPECT_NE(saved.find("Category Tray\r\nName Machine Version\r\nValue 12\r\n"),
              std::string::npos);
    EXPECT_NE(saved.find("Category Carpet\r\nName Send Carpet\r\n"), std::string::npos);
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 2") << "under the printer's limit";

    // A model of more than 1 kg: too heavy for the printer; the estimate
    // says so with the limit, and the model count's pane gives the weight in
    // red.
    trayfiles::BoxStl(studio.Dir() + "/heavy.stl", 120, 100, 80);
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(studio.Dir() + "/heavy.stl")}, 1}, yes,
                         &others)
                  .Value()
                  .toInt(),
              1);
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 3"; }, 30s));
    const std::string before = studio.Dir() + "/before.png", after = studio.Dir() + "/after.png";
    ASSERT_TRUE(
        studio.Call(kDriver, "GrabWindow", {QString::fromStdString(before)}).Value().toBool());
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40275, 0}).error.isEmpty());
    window = AwaitWindow(studio, 163, others);
    EXPECT_EQ(window.Value(2).toString().toStdString(),
              "Tray Weight exceeds the limit allowed for printing\r\nRemove model(s) to reduce the "
              "total tray weight to under 1 kg");
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("OK")}).Value().toBool());
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(2).startsWith("Tray Weight:  "); }, 30s))
        << studio.Pane(2).toStdString();
    const QString weight = studio.Pane(2);
    EXPECT_TRUE(weight.endsWith(" kg")) << weight.toStdString();
    EXPECT_GT(weight.split(' ', Qt::SkipEmptyParts).value(2).toDouble(), 1.0)
        << weight.toStdString();
    const std::string shot =
        qgetenv("QT_QPA_PLATFORM") == "xcb"
            ? std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-weight.png"
            : after;
    ASSERT_TRUE(
        studio.Call(kDriver, "GrabWindow", {QString::fromStdString(shot)}).Value().toBool());
    EXPECT_GT(RedPixels(shot), RedPixels(before) + 20) << "the weight in red";

    // Build weighs the tray too: the same message, and nothing is sent.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
    window = AwaitWindow(studio, 163, others);
    EXPECT_NE(window.Value(2).toString().indexOf("under 1 kg"), -1);
    BuildEndsWith(studio, "OK");

    // The placement check weighs nothing: it ends the state (the insertion
    // placed the models apart).
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40251, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending([](int, const QString&) { return QString("OK"); }, &others);
            return studio.Pane(2) == "Models: 3";
        },
        60s))
        << studio.Pane(2).toStdString();
    EXPECT_EQ(studio.Pane(0).toStdString(), "Validation succeeded");

    // A tray whose only model cannot lie on the tray: nothing could be
    // checked, and the check says the models are outside.
    trayfiles::BoxStl(studio.Dir() + "/long.stl", 1200, 10, 5);
    const std::string longTray = studio.Dir() + "/long.vrntf";
    trayfiles::TrayFile(longTray, "long.stl");
    ASSERT_TRUE(studio
                    .Drive(
                        "OpenDocumentFile", {QString::fromStdString(longTray)},
                        [](int, const QString&) { return QString("No"); }, &others)
                    .Value()
                    .toBool());
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40251, 0}).error.isEmpty());
    window = AwaitWindow(studio, 61468, others);
    EXPECT_EQ(window.Value(2).toString().toStdString(),
              "All models are outside tray limits!\nPlease reposition.");
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("OK")}).Value().toBool());
    EXPECT_EQ(studio.Quit(), 0) << "windows answered: " << ::testing::PrintToString(others);
}

// --- what the views show while Build asks ---

// Before Build asks whether the models inside the tray go alone, the view
// shows the work area (without auto zoom the default one: every model),
// whatever the user looked at before (here the small model alone).
TEST(StudioProgramTest, BuildShowsTheModelsOutsideTheTrayBeforeAsking) {
    StudioProgram studio(TempDir("vxstudiooutside"));
    ASSERT_TRUE(studio.BusUp());
    std::ofstream(studio.Dir() + "/VxStudio.ini") << "[JobManager]\r\nUseLocal=1\r\n";
    ChildProcess local({FAKE_JOBROSTER, "--local", "--add-job", "7"});
    ASSERT_TRUE(IsReady(local));
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/long.stl", 700, 10, 5);
    trayfiles::BoxStl(studio.Dir() + "/small.stl", 10, 10, 5);
    ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/long.stl"), 1);
    ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/small.stl"), 1);
    // Every model's corners within the view.
    const auto allShown = [&] {
        const QList<double> e = DriverList(studio, "ViewExtent");
        return e.size() == 6 && e[2] > -0.5 && e[3] > -0.5 && e[4] < e[0] + 0.5 &&
               e[5] < e[1] + 0.5;
    };
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {30023, 0}).error.isEmpty()); // Zoom Object
    EXPECT_TRUE(WaitFor([&] { return !allShown(); }, 30s)) << "the small model framed";
    ASSERT_TRUE(WaitFor([&] { return studio.State(40100) == 0x05; }, 30s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
    bool asked = false, shown = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending([&](int id, const QString&) {
                if (id != 61455)
                    return QString("Yes");
                asked = true;
                shown = allShown();
                return QString("No");
            });
            return asked;
        },
        300s));
    EXPECT_TRUE(shown);
    EXPECT_EQ(studio.Quit(), 0);
}

// Models left outside the tray by a build stay on a follow-up tray named
// after the built one ("-1"), which is not written until the user saves it:
// closing it asks to save it. So on printers of one, two and three model
// materials: the latter estimate the job of the models inside the tray in
// every job type it could print in and let the user choose one (the build
// policy's window), once the user has said that those models go alone.
TEST(StudioProgramTest, ModelsLeftOutsideStayOnARenamedFollowUpTray) {
    const struct {
        const char* name;
        int machineType;
        bool choosesJobType;
    } rows[] = {{"a printer of one model material", 12, false},
                {"a printer of two model materials", 14, true},
                {"a printer of three model materials", 16, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StudioProgram studio(TempDir("vxstudiofollow"), 1, row.machineType);
        ASSERT_TRUE(studio.BusUp());
        std::ofstream(studio.Dir() + "/VxStudio.ini") << "[JobManager]\r\nUseLocal=1\r\n";
        ChildProcess local({FAKE_JOBROSTER, "--local", "--add-job", "7"});
        ASSERT_TRUE(IsReady(local));
        ASSERT_TRUE(studio.Start());
        trayfiles::BoxStl(studio.Dir() + "/long.stl", 700, 10, 5);
        trayfiles::BoxStl(studio.Dir() + "/small.stl", 10, 10, 5);
        ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/long.stl"), 1);
        ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/small.stl"), 1);
        const std::string tray = studio.Dir() + "/split.vrntf";
        const std::string followUp = studio.Dir() + "/split-1.vrntf";
        ASSERT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(tray)}, YesButNoReport)
                        .Value()
                        .toBool());
        ASSERT_TRUE(WaitFor([&] { return studio.State(40100) == 0x05; }, 30s));
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
        // Every window in its order: its string id, or the title of one
        // without (the build policy's).
        std::vector<std::string> windows;
        std::vector<int> shown;
        ASSERT_TRUE(WaitFor(
            [&] {
                studio.AnswerPending(
                    [&](int id, const QString& text) {
                        windows.push_back(
                            id != 0
                                ? std::to_string(id)
                                : studio.Driver("PendingDialog").Value(1).toString().toStdString());
                        return YesButNoReport(id, text);
                    },
                    &shown);
                return studio.Pane(0).startsWith("Job ");
            },
            600s))
            << studio.Pane(0).toStdString() << " after " << ::testing::PrintToString(windows);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), 61455), 1)
            << ::testing::PrintToString(windows);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), 110), 1) << "the built tray had its file";
        const auto outside = std::find(windows.begin(), windows.end(), "61455");
        const auto policy = std::find(windows.begin(), windows.end(), "Build Policy");
        if (row.choosesJobType)
            EXPECT_TRUE(outside < policy && policy != windows.end())
                << "the job type chosen after the question about the models outside: "
                << ::testing::PrintToString(windows);
        else
            EXPECT_EQ(policy, windows.end()) << ::testing::PrintToString(windows);
        // The model left outside stays open on the renamed tray, not
        // written.
        EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 30s))
            << studio.Pane(2).toStdString();
        EXPECT_FALSE(fs::exists(followUp));
        // The built tray's file holds both models; Save writes the
        // follow-up tray under its new name, the model left outside alone.
        EXPECT_NE(FileText(tray).find("small.stl"), std::string::npos);
        shown.clear();
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57603, 0}).error.isEmpty());
        ASSERT_TRUE(WaitFor(
            [&] {
                studio.AnswerPending([](int, const QString&) { return QString("No"); }, &shown);
                return fs::exists(followUp);
            },
            30s));
        EXPECT_TRUE(shown.empty()) << "no name asked: " << ::testing::PrintToString(shown);
        EXPECT_TRUE(
            WaitFor([&] { return FileText(followUp).find("long.stl") != std::string::npos; }, 10s));
        EXPECT_EQ(FileText(followUp).find("small.stl"), std::string::npos);
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// A tray saved with its plate hidden opens with the plate shown.
TEST(StudioProgramTest, ATraySavedWithItsPlateHiddenOpensWithItShown) {
    StudioProgram studio(TempDir("vxstudioplate"));
    ASSERT_TRUE(studio.BusUp());
    trayfiles::BoxStl(studio.Dir() + "/block.stl", 30, 20, 12);
    const std::string tray = studio.Dir() + "/hidden.vrntf";
    TrayWithTrayNode(tray, "block.stl");
    // The plate (the file's last node) saved hidden.
    std::string text = FileText(tray);
    const std::size_t shown = text.rfind("Visible TRUE");
    ASSERT_NE(shown, std::string::npos);
    text.replace(shown, 12, "Visible FALSE");
    std::ofstream(tray, std::ios::binary) << text;
    ASSERT_TRUE(studio.Start());
    ASSERT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}, YesButNoReport)
                    .Value()
                    .toBool());
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");
    const auto plate = [&] { return studio.Driver("CommandState", {40442}).Value().toInt(); };
    EXPECT_TRUE(WaitFor([&] { return plate() == 0x03; }, 30s)) << "the plate shown: " << plate();
    EXPECT_EQ(studio.Quit(), 0);
}

// Email (40439) mails every selected model in one package through the
// desktop's mail composer (a stand-in xdg-email here, which keeps the
// package it is given). A package the composer took stays for it to read; one
// it did not take is removed.
TEST(StudioProgramTest, EmailMailsEverySelectedModel) {
    struct Row {
        const char* name;
        int composerExit;
        bool packageKept;
    };
    const Row rows[] = {{"the composer takes it", 0, true}, {"the composer fails", 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StudioProgram studio(TempDir("vxstudiomail"));
        ASSERT_TRUE(studio.BusUp());
        const std::string bin = studio.Dir() + "/bin", tmp = studio.Dir() + "/tmp";
        const std::string mailed = studio.Dir() + "/mailed.vrndf";
        fs::create_directories(bin);
        fs::create_directories(tmp);
        std::ofstream(bin + "/xdg-email")
            << "#!/bin/sh\nwhile [ $# -gt 0 ]; do\n  if [ \"$1\" = --attach ]; then cp \"$2\" '"
            << mailed << "'; fi\n  shift\ndone\nexit " << row.composerExit << "\n";
        fs::permissions(bin + "/xdg-email", fs::perms::owner_all);
        // The program finds the stand-in first, makes its package in its own
        // temporary folder, and has a desktop to mail from.
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        const char* oldTmp = std::getenv("TMPDIR");
        const std::string keptTmp = oldTmp ? oldTmp : "";
        const bool desktop = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        setenv("PATH", (bin + ":" + path).c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        if (!desktop)
            setenv("WAYLAND_DISPLAY", "varno-test-none", 1);
        const bool started = studio.Start();
        setenv("PATH", path.c_str(), 1);
        if (oldTmp)
            setenv("TMPDIR", keptTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        if (!desktop)
            unsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(started);
        trayfiles::BoxStl(studio.Dir() + "/first.stl", 10, 8, 2);
        trayfiles::BoxStl(studio.Dir() + "/second.stl", 12, 6, 3);
        ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/first.stl"), 1);
        ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/second.stl"), 1);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57642, 0}).error.isEmpty());
        ASSERT_TRUE(WaitFor(
            [&] { return (studio.Driver("CommandState", {40439}).Value().toInt() & 1) == 1; },
            30s));
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40439, 0}).error.isEmpty());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(mailed); }, 30s));
        // Answered once the command has ended.
        studio.Driver("CommandState", {40439});
        const std::string package = FileText(mailed);
        EXPECT_NE(package.find("first.stl"), std::string::npos) << "the first model mailed";
        EXPECT_NE(package.find("second.stl"), std::string::npos) << "the second model mailed";
        std::size_t left = 0;
        for (const auto& e : fs::directory_iterator(tmp))
            left += e.path().extension() == ".vrndf";
        EXPECT_EQ(left, row.packageKept ? 1u : 0u);
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// Four Views (40226) brings the tray window out of its maximised state, so
// that its four views show, and fits the work area to the models.
TEST(StudioProgramTest, FourViewsRestoresTheTrayWindow) {
    StudioProgram studio(TempDir("vxstudiofour"));
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/block.stl", 10, 8, 2);
    ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/block.stl"), 1);
    const auto trayRects = [&] {
        return qdbus_cast<QList<int>>(studio.Call(kDriver, "TrayWindowRects").Value());
    };
    const QList<int> whole = trayRects();
    ASSERT_EQ(whole.size(), 4);
    // Cascaded (its own size), then maximised again.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57648, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return trayRects() != whole; }, 30s));
    const QList<int> own = trayRects();
    EXPECT_TRUE(studio.Call(kDriver, "MaximizeTrayWindow").Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return trayRects() == whole; }, 30s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40226, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return trayRects() == own && studio.State(40223) == 0x05; }, 30s))
        << "the window's own size, four views: " << studio.State(40223);
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the printer's server restarting while a tray is open ---

TEST(StudioProgramTest, TimerFollowsARestartingServer) {
    // The main window asks the printer's server now and then whether it
    // restarts; the restarting server leaves the bus, and the program waits
    // for its successor without freezing, then builds to it.
    StudioProgram studio(TempDir("vxstudiorestart"));
    ASSERT_TRUE(studio.BusUp());
    const std::string flag = studio.Dir() + "/restart";
    ChildProcess first({FAKE_JOBROSTER, "--restart-when", flag});
    std::string line;
    ASSERT_TRUE(first.ReadLine(line, 30s));
    ASSERT_EQ(line, "ready");
    StartWithModel(studio);
    // The window's own checks while the tray is open and nothing else runs.
    EXPECT_TRUE(SeesCall(first, "SafeReboot", 30s));
    std::ofstream(flag) << "1";
    ASSERT_EQ(first.Wait(30s), 0) << "the server restarts at the next check";
    // The program waits for the new owner (up to 10 s) on its event loop:
    // its automation answers at once meanwhile.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(studio.Ribbon("GetStatusPaneText", {S(0)}).error.isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the window waits on the bus";
    ChildProcess second({FAKE_JOBROSTER, "--add-job", "7"});
    ASSERT_TRUE(second.ReadLine(line, 30s));
    ASSERT_EQ(line, "ready");
    EXPECT_TRUE(SeesCall(second, "SafeReboot", 30s)) << "the checks go on with the successor";
    BuildReachesTheServer(studio, second);
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the OpenGL view against the software one ---

// The main window with one model, drawn by the view's OpenGL or software
// renderer: in the tray window's one view, in its layout of four views, and
// in those four once the model is deleted. None when the program did not
// come up. Each picture is taken once the window shows the step's end: its
// model tree, rebuilt a moment after the scene's change, has the step's rows
// (the status pane counts the models at once: on a busy computer a picture
// taken then still showed the deleted model's row in one program and not in
// the other), and two pictures in a row agree (a picture taken while the
// window still served late events of its layout, its ribbon or the X server
// differs from the next).
std::vector<QImage> DrawTray(const char* renderer) {
    StudioProgram studio(TempDir("vxstudioshot"));
    if (!studio.BusUp())
        return {};
    setenv("VARNO_VIEW_RENDERER", renderer, 1);
    const bool started = studio.Start();
    unsetenv("VARNO_VIEW_RENDERER");
    if (!started)
        return {};
    trayfiles::BoxStl(studio.Dir() + "/block.stl", 30, 20, 12);
    const Answer inserted = studio.Drive(
        "InsertFiles", {QStringList{QString::fromStdString(studio.Dir() + "/block.stl")}, 1},
        [](int, const QString&) { return QString(); });
    EXPECT_EQ(inserted.Value().toInt(), 1);
    const auto treeRows = [&] {
        return studio.Call(kDriver, "SceneTreeItems").Value().toStringList().size();
    };
    std::vector<QImage> pictures;
    const auto grab = [&](const std::string& name) {
        const std::string shot = std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-" +
                                 name + "-" + renderer + ".png";
        fs::create_directories(fs::path(shot).parent_path());
        QImage last, now;
        EXPECT_TRUE(WaitFor(
            [&] {
                if (!studio.Call(kDriver, "GrabWindow", {QString::fromStdString(shot)})
                         .Value()
                         .toBool())
                    return false;
                last = std::move(now);
                now = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
                return !last.isNull() && now == last;
            },
            60s))
            << name << ": the window's picture keeps changing";
        pictures.push_back(now);
    };
    // The tray and the model.
    EXPECT_TRUE(WaitFor([&] { return treeRows() == 2; }, 30s));
    grab("main");
    // Four views: the single view's command no longer checked.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40226, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return studio.State(40223) == 0x05; }, 30s));
    grab("fourviews");
    // The model (selected since its insertion) deleted in that layout.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40472, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 0" && treeRows() == 1; }, 30s));
    grab("fourviews-deleted");
    EXPECT_EQ(studio.Quit(), 0);
    return pictures;
}

// How far two pictures of the same size are apart: the mean of each
// pixel's largest channel difference, the share of pixels where it is
// large, and the pixels of `a` that differ as much from each pixel around
// the same place in `b` (a difference an edge on a neighbouring pixel does
// not explain: something drawn in one picture and not in the other). With
// `marks` (of the pictures' size) those pixels are painted `colour` there.
struct PictureGap {
    double mean = 0, farShare = 0;
    long unexplained = 0;
};
PictureGap GapBetween(const QImage& a, const QImage& b, QImage* marks = nullptr, QRgb colour = 0) {
    const auto gap = [](QRgb p, QRgb q) {
        return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                         std::abs(qBlue(p) - qBlue(q))});
    };
    long long sum = 0, far = 0;
    PictureGap out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int d = gap(a.pixel(x, y), b.pixel(x, y));
            sum += d;
            far += d > 48;
            bool near = d <= 48;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = b.valid(x + dx, y + dy) &&
                           gap(a.pixel(x, y), b.pixel(x + dx, y + dy)) <= 48;
            out.unexplained += !near;
            if (!near && marks)
                marks->setPixel(x, y, colour);
        }
    const double pixels = double(a.width()) * a.height();
    out.mean = double(sum) / pixels;
    out.farShare = double(far) / pixels;
    return out;
}

// A picture's pale copy, on which differences are marked.
QImage PaleCopy(const QImage& picture) {
    QImage pale(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int grey = 170 + qGray(picture.pixel(x, y)) / 3;
            pale.setPixel(x, y, qRgb(grey, grey, grey));
        }
    return pale;
}

// The OpenGL views of a layout share each mesh's buffers: every view of the
// layout draws the model as the software views do, and the model deleted is
// gone from all of them.
TEST(StudioProgramTest, OpenGLPictureAgreesWithTheSoftwareOne) {
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        GTEST_SKIP() << "OpenGL needs an X server";
    const std::vector<QImage> gl = DrawTray("auto");
    const std::vector<QImage> software = DrawTray("software");
    const char* const kNames[] = {"one view", "four views", "four views, model deleted"};
    const char* const kShots[] = {"main", "fourviews", "fourviews-deleted"};
    ASSERT_EQ(gl.size(), std::size(kNames));
    ASSERT_EQ(software.size(), std::size(kNames));
    for (std::size_t i = 0; i < gl.size(); ++i) {
        SCOPED_TRACE(kNames[i]);
        ASSERT_FALSE(gl[i].isNull());
        ASSERT_EQ(gl[i].size(), software[i].size());
        // Edges may fall on neighbouring pixels; the pictures agree where
        // it matters: few pixels differ much, and little on average.
        // The pixels no edge explains are left to look at: red those of
        // the OpenGL picture, blue the software one's.
        QImage marks = PaleCopy(gl[i]);
        const PictureGap gap = GapBetween(gl[i], software[i], &marks, qRgb(255, 0, 0));
        const PictureGap back = GapBetween(software[i], gl[i], &marks, qRgb(0, 0, 255));
        marks.save(QString(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-" + kShots[i] +
                   "-gaps.png");
        EXPECT_LT(gap.mean, 3.0);
        EXPECT_LT(gap.farShare, 0.01);
        // Nothing drawn in one and not the other: a model shown in a view
        // of one picture alone covers a thousand pixels or more (the block
        // seen from the side, in a quarter of the window).
        EXPECT_LT(gap.unexplained, 200);
        EXPECT_LT(back.unexplained, 200);
    }
    // The deletion shows in the four views, far beyond the renderers'
    // differences.
    const PictureGap deleted = GapBetween(gl[1], gl[2]);
    const PictureGap renderers = GapBetween(gl[2], software[2]);
    EXPECT_GT(deleted.farShare, 4 * renderers.farShare + 0.001)
        << deleted.farShare << " " << renderers.farShare;
}

// --- the ribbon over the bus: categories, looks, job views ---

// The value of `key` in an ini file of the program's folder, "" when none.
std::string IniValue(const std::string& file, const std::string& key) {
    std::ifstream f(file);
    for (std::string line; std::getline(f, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

// The pixels of the program's window on the background running from
// 10, 200, 30 at the views' top to 40, 50, 60 at their bottom: on the straight
// line between the two (red says how far along, to a unit's rounding).
int ChosenBackgroundPixels(StudioProgram& studio, const std::string& name) {
    const std::string shot = studio.Dir() + "/background-" + name + ".png";
    if (!studio.Call(kDriver, "GrabWindow", {QString::fromStdString(shot)}).Value().toBool())
        return -1;
    return PixelsWhere(shot, [](QRgb c) {
        const int along = qRed(c) - 10; // of 30
        return along >= 0 && along <= 30 && std::abs(qGreen(c) - (200 - 5 * along)) <= 3 &&
               std::abs(qBlue(c) - (30 + along)) <= 1;
    });
}

TEST(StudioProgramTest, RibbonCategoriesLooksAndJobViewsOverTheBus) {
    StudioProgram studio(TempDir("vxstudioribbon"));
    // The station's model material with a description in its material
    // file, which the material lists show over its item.
    const std::string description = "Rigid opaque white, for fine details";
    std::ofstream(studio.Data() + "/Config/FullCure720.vmt")
        << "[Update Info]\r\nDescription=" << description << "\r\nColor=240,240,235\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());

    // Categories: 1 the tray's, 2 the model settings (a context category,
    // hidden without a selected model), 3 the job manager's.
    const AutomationRow rows[] = {
        {"tray first", "GetActiveCategory", {}, S(1), nullptr},
        {"category 0", "SetActiveCategory", {S(0)}, {}, "org.varno.Error.InvalidArg"},
        {"hidden context category", "SetActiveCategory", {S(2)}, {}, "org.varno.Error.Aborted"},
        {"past the last", "SetActiveCategory", {S(99)}, {}, "org.varno.Error.InvalidArg"},
        {"tray panel", "GetPanelName", {S(1), S(1)}, QString("Model"), nullptr},
        {"tray's second panel", "GetPanelName", {S(1), S(2)}, QString("Tray"), nullptr},
        {"model panel", "GetPanelName", {S(2), S(1)}, QString("Edit"), nullptr},
        {"job manager panel", "GetPanelName", {S(3), S(1)}, QString("3D Printer"), nullptr},
        {"job manager queue", "GetPanelName", {S(3), S(2)}, QString("Queue"), nullptr},
        {"job view in the tray category",
         "GetJobViewText",
         {S(102)},
         {},
         "org.varno.Error.NotImplemented"},
        {"insert", "GetElementText", {S(1), 30061}, QString("Insert"), nullptr},
        {"connect in the job manager",
         "GetElementText",
         {S(3), 40443},
         QString("Connect"),
         nullptr},
        {"no connect in the tray", "GetElementState", {S(1), 40443}, -1, nullptr},
        {"selected material",
         "GetComboItemText",
         {S(1), 40101, S(-1)},
         QString("FullCure720"),
         nullptr},
    };
    ExpectAnswers(studio, rows);
    // The material combo's items: the plain count, each item by its
    // 1-based index.
    const int items = studio.Ribbon("GetComboItemCount", {S(1), 40101}).Value().toInt();
    EXPECT_GE(items, 1);
    for (int i = 1; i <= items; ++i)
        EXPECT_FALSE(
            studio.Ribbon("GetComboItemText", {S(1), 40101, S(i)}).Value().toString().isEmpty())
            << i;
    EXPECT_TRUE(studio.Ribbon("GetComboItemText", {S(1), 40101, S(items + 1)})
                    .Value()
                    .toString()
                    .isEmpty());
    // Each item's tip in the list: the material's description, else its
    // name; the loaded materials' line names the station's material.
    for (int i = 1; i <= items; ++i) {
        const QString name =
            studio.Ribbon("GetComboItemText", {S(1), 40101, S(i)}).Value().toString();
        EXPECT_EQ(studio.Call(kDriver, "ComboItemTip", {40101, i - 1}).Value().toString(),
                  name == "FullCure720" ? QString::fromStdString(description) : name)
            << i;
    }
    EXPECT_EQ(studio.Call(kDriver, "LoadedMaterialsLine").Value().toString(),
              "Currently Loaded: FullCure720");

    // The job manager's category is the one in which the job views
    // answer: its window's containers by name, amount and capacity in
    // grams. The server has no printer: once its answer is in, each
    // container has the station's capacity (it names none: the machine's
    // 3.5 kg a cartridge and 9.5 kg of waste) and nothing in it, as no
    // printer tells what the tanks hold: the waste, the support, the
    // station's model material; a fourth item has no container and leaves
    // the request's figures.
    int jobs = 0;
    for (int c = 1; c <= 9 && jobs == 0; ++c)
        if (studio.Ribbon("SetActiveCategory", {S(c)}).error.isEmpty() &&
            studio.Ribbon("GetJobViewText", {S(102)}).error.isEmpty())
            jobs = c;
    EXPECT_EQ(jobs, 3);
    EXPECT_EQ(studio.Ribbon("GetActiveCategory").Value().toInt(), jobs);
    const struct {
        int item;
        const char* name;
        double amount, capacity;
    } views[] = {{102, "Waste", 0, 9500},
                 {103, "FullCure705", 0, 3500},
                 {104, "FullCure720", 0, 3500},
                 {105, "", 0, 1}};
    EXPECT_TRUE(WaitFor(
        [&] {
            return studio.Ribbon("GetJobViewValue2", {S(102)}).Value().toDouble() == 9500 &&
                   studio.Ribbon("GetJobViewValue2", {S(104)}).Value().toDouble() == 3500;
        },
        60s));
    for (const auto& v : views) {
        EXPECT_EQ(studio.Ribbon("GetJobViewText", {S(v.item)}).Value().toString().toStdString(),
                  v.name)
            << v.item;
        EXPECT_DOUBLE_EQ(studio.Ribbon("GetJobViewValue", {S(v.item)}).Value().toDouble(), v.amount)
            << v.item;
        EXPECT_DOUBLE_EQ(studio.Ribbon("GetJobViewValue2", {S(v.item)}).Value().toDouble(),
                         v.capacity)
            << v.item;
    }
    // Rebuild builds the ribbon anew with the tray category shown: the
    // job views are off again.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40447, 0}).error.isEmpty());
    EXPECT_TRUE(
        WaitFor([&] { return studio.Ribbon("GetActiveCategory").Value().toInt() == 1; }, 30s));
    EXPECT_EQ(studio.Ribbon("GetJobViewText", {S(102)}).error.toStdString(),
              "org.varno.Error.NotImplemented");
    EXPECT_EQ(studio.Ribbon("GetPanelName", {S(3), S(1)}).Value().toString(), "3D Printer");
    EXPECT_EQ(studio.Ribbon("GetComboItemText", {S(1), 40101, S(-1)}).Value().toString(),
              "FullCure720");

    // The quick access toolbar's buttons show their elements' pictures (the
    // VRML import the application menu's), About the ribbon bar's own.
    // "Clear" takes the categories' pictures, from the panels and from
    // their copies in the toolbar, not the application menu's nor About's;
    // "Reset" brings them back.
    const auto pictured = [&](const char* row) {
        std::map<int, bool> out;
        for (const QString& line :
             studio.Call(kDriver, "RibbonButtons", {QString(row)}).Value().toStringList())
            out[line.section(' ', 0, 0).toInt()] = line.endsWith(" picture");
        return out;
    };
    const std::map<int, bool> pictures = {
        {30061, true}, {173, true}, {40252, true}, {40275, true}, {40100, true}};
    const std::map<int, bool> cleared = {
        {30061, false}, {173, true}, {40252, false}, {40275, false}, {40100, false}};
    EXPECT_EQ(pictured("quick"), pictures);
    EXPECT_TRUE(pictured("tabs")[57664]);
    EXPECT_TRUE(pictured("panels")[30061]);
    EXPECT_TRUE(pictured("panels")[30021]);
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40445, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return pictured("quick") == cleared; }, 30s));
    EXPECT_FALSE(pictured("panels")[30061]);
    EXPECT_FALSE(pictured("panels")[30021]) << "a command button's";
    EXPECT_TRUE(pictured("tabs")[57664]);
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40446, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return pictured("quick") == pictures; }, 30s));
    EXPECT_TRUE(pictured("panels")[30061]);
    EXPECT_TRUE(pictured("panels")[30021]);

    // A look is no element of the ribbon: its command reaches the frame,
    // which writes the visual style and keeps the look for the next run.
    const std::string ini = studio.Dir() + "/VxStudio.ini";
    const std::string user = studio.Dir() + "/QrUserData.ini";
    for (const auto& row : {std::pair{40422, "8"}, std::pair{40423, "7"}, std::pair{40421, "6"},
                            std::pair{40420, "5"}}) {
        const int look = row.first;
        const char* style = row.second;
        EXPECT_EQ(studio.Ribbon("GetElementState", {S(-1), look}).Value().toInt(), -1);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {look, 0}).error.isEmpty());
        const std::string want = style;
        EXPECT_TRUE(WaitFor(
            [&] {
                return IniValue(ini, "VisualStyle") == want &&
                       IniValue(user, "ApplicationLook") == std::to_string(look);
            },
            30s))
            << look;
        if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
            const std::string shot = std::string(VARNO_SOURCE_DIR) +
                                     "/out/screenshots/VxStudio-ribbon-" + std::to_string(look) +
                                     ".png";
            fs::create_directories(fs::path(shot).parent_path());
            EXPECT_TRUE(studio.Call(kDriver, "GrabWindow", {QString::fromStdString(shot)})
                            .Value()
                            .toBool());
            EXPECT_FALSE(QImage(QString::fromStdString(shot)).isNull());
        }
    }
    // A tray opened from its file heads the application menu's recent
    // files, kept for the next run.
    const auto ok = [](int, const QString&) { return QString("OK"); };
    const std::string saved = studio.Dir() + "/recent.vrntf";
    EXPECT_TRUE(
        studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}, ok).Value().toBool());
    EXPECT_TRUE(
        studio.Drive("OpenDocumentFile", {QString::fromStdString(saved)}, ok).Value().toBool());
    EXPECT_TRUE(WaitFor([&] { return IniValue(user, "File1") == saved; }, 30s));

    // "Simple" leaves the written style as it was.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40451, 0}).error.isEmpty());
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 0");
    EXPECT_EQ(IniValue(ini, "VisualStyle"), "5");

    // "Define Colors": Cancel keeps nothing; OK keeps the tray's colour and
    // the views' two background colours, also for the look in use (style 5:
    // "Style6"); the selection's colour unchanged, no restart is asked for.
    for (const std::string button : {"Cancel", "OK"}) {
        SCOPED_TRACE(button);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40299, 0}).error.isEmpty());
        Answer pending;
        ASSERT_TRUE(WaitFor(
            [&] {
                pending = studio.Call(kDriver, "PendingDialog");
                return pending.Value().toInt() == 229;
            },
            30s));
        EXPECT_EQ(pending.Value(1).toString().toStdString(), "Define Colors");
        EXPECT_EQ(pending.Value(3).toStringList(), (QStringList{"OK", "Cancel"}));
        if (button == "OK" && qgetenv("QT_QPA_PLATFORM") == "xcb") {
            const std::string shot =
                std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-colors.png";
            EXPECT_TRUE(
                studio.Call(kDriver, "GrabDialog", {QString(), QString::fromStdString(shot)})
                    .Value()
                    .toBool());
            EXPECT_FALSE(QImage(QString::fromStdString(shot)).isNull());
        }
        EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString::fromStdString(button)})
                        .Value()
                        .toBool());
        EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 0"; }, 30s));
        if (button == "Cancel") {
            EXPECT_EQ(IniValue(ini, "TrayColor"), "");
            EXPECT_EQ(IniValue(user, "BackgroundColor"), "");
            // The next dialog opens with these background colours kept (as
            // its colour choice leaves them).
            platform::profile::WriteString(user, "Config", "BackgroundColor", "10,200,30;40,50,60");
            EXPECT_EQ(ChosenBackgroundPixels(studio, "cancelled"), 0);
        }
    }
    // After OK the views draw on the two background colours.
    EXPECT_GT(ChosenBackgroundPixels(studio, "after OK"), 10000);
    EXPECT_TRUE(WaitFor([&] { return !IniValue(ini, "TrayColor").empty(); }, 30s));
    EXPECT_NE(IniValue(user, "BackgroundColor"), "");
    EXPECT_EQ(IniValue(ini, "Style6"), IniValue(user, "BackgroundColor"));
    EXPECT_EQ(studio.Call(kDriver, "PendingDialog").Value().toInt(), 0) << "no restart asked";

    // The colour legend: a row per material in the colour mode by material
    // (the tray's first); asked for again, the open one comes to the front.
    const auto legend = [&](QStringList& items) {
        const Answer a = studio.Call(kDriver, "WindowItems", {QString("Material Selection Guide")});
        items = a.Value(1).toStringList();
        return a.Value().toInt();
    };
    QStringList legendRows;
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40257, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return legend(legendRows) == 1; }, 30s));
    ASSERT_FALSE(legendRows.isEmpty());
    EXPECT_TRUE(legendRows.front().startsWith("FullCure720")) << legendRows.front().toStdString();
    EXPECT_TRUE(studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty())
        << "not modal";
    if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
        const std::string shot =
            std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-legend.png";
        EXPECT_TRUE(studio
                        .Call(kDriver, "GrabDialog",
                              {QString("Material Selection Guide"), QString::fromStdString(shot)})
                        .Value()
                        .toBool());
    }
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40257, 0}).error.isEmpty());
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 0");
    EXPECT_EQ(legend(legendRows), 1) << "one legend";
    EXPECT_EQ(studio.Quit(), 0);

    // The next run starts with the plain look, its menu marking the look
    // kept, its views on the background kept and selected models tinted
    // with the selection colour of the toolkit's drawing settings (a change
    // of it takes effect at a start): a block inserted is selected, green.
    fs::create_directories(studio.Data() + "/Toolkit/SysDef");
    std::ofstream(studio.Data() + "/Toolkit/SysDef/QrDraw.dat")
        << "[Config]\r\nSelectColor=0,255,0\r\n";
    ASSERT_TRUE(studio.Start());
    EXPECT_EQ(studio.Ribbon("GetActiveCategory").Value().toInt(), 1);
    EXPECT_EQ(IniValue(user, "ApplicationLook"), "40420");
    EXPECT_GT(ChosenBackgroundPixels(studio, "at start"), 10000);
    trayfiles::BoxStl(studio.Dir() + "/block.stl", 40, 30, 20);
    ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/block.stl"), 1);
    const std::string selected = studio.Dir() + "/selected.png";
    // Half the model colour (180, 180, 200), half green, shaded.
    const auto greenish = [](QRgb c) {
        return qGreen(c) > 2 * qRed(c) && qGreen(c) + 4 > 2 * qBlue(c) && qGreen(c) > 60;
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            return studio.Call(kDriver, "GrabWindow", {QString::fromStdString(selected)})
                       .Value()
                       .toBool() &&
                   PixelsWhere(selected, greenish) > 100;
        },
        30s))
        << PixelsWhere(selected, greenish);
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the material alerts ---

// The desktop alert the program shows now, as the driver reads it.
struct ShownAlert {
    int id = 0;
    std::string caption, text, second;
};

ShownAlert ReadAlert(StudioProgram& studio) {
    const Answer a = studio.Call(kDriver, "DesktopAlert");
    EXPECT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    return {a.Value(0).toInt(), a.Value(1).toString().toStdString(),
            a.Value(2).toString().toStdString(), a.Value(3).toString().toStdString()};
}

// The first alert that comes up; id 0 when none came.
ShownAlert AwaitAlert(StudioProgram& studio) {
    ShownAlert shown;
    WaitFor(
        [&] {
            shown = ReadAlert(studio);
            return shown.id != 0;
        },
        30s);
    return shown;
}

TEST(StudioProgramTest, MaterialChoiceShowsADesktopAlertThatClosesByItself) {
    // A printer of several model materials with two loaded: the tray starts
    // as a job of two materials.
    StudioProgram studio(TempDir("vxstudioalert"), 1, 16);
    std::ofstream(studio.Data() + "/Config/varno.ini", std::ios::app) << "Resin2=VeroClear\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    EXPECT_EQ(ReadAlert(studio).id, 0) << "no alert before a choice";
    EXPECT_EQ(studio.Ribbon("GetComboItemText", {S(1), 40102, S(-1)}).Value().toString(),
              "VeroClear");
    const QString paneBefore = studio.Pane(0);
    // A look whose palette has another window colour: the alert keeps its
    // own ground.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40421, 0}).error.isEmpty());

    // The second material chosen equal to the first: one material, the
    // job switches to a single-material one and says so.
    EXPECT_TRUE(
        studio.Ribbon("SetElementText", {S(1), 40102, QString("FullCure720")}).error.isEmpty());
    const ShownAlert shown = AwaitAlert(studio);
    ASSERT_NE(shown.id, 0);
    const auto seen = std::chrono::steady_clock::now();
    EXPECT_EQ(shown.id, 237);
    EXPECT_EQ(shown.caption, "Warning");
    EXPECT_EQ(shown.text, "Identical materials were selected.");
    EXPECT_EQ(shown.second, "Switching to \u2018Single Material\u2019 mode.");
    // It is no modal window and leaves the message pane alone.
    EXPECT_TRUE(studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty());
    EXPECT_EQ(studio.Pane(0), paneBefore);

    // Its picture: a light yellow ground (255, 236, 139) under the texts.
    const std::string shot =
        qgetenv("QT_QPA_PLATFORM") == "xcb"
            ? std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-alert.png"
            : studio.Dir() + "/alert.png";
    fs::create_directories(fs::path(shot).parent_path());
    ASSERT_TRUE(
        studio.Call(kDriver, "GrabDesktopAlert", {QString::fromStdString(shot)}).Value().toBool());
    const QImage picture =
        QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    long yellow = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            yellow += picture.pixel(x, y) == qRgb(255, 236, 139);
    EXPECT_GT(yellow * 2, long(picture.width()) * picture.height()) << "most of the alert";
    EXPECT_EQ(picture.pixel(picture.width() / 2, picture.height() - 3), qRgb(255, 236, 139));

    // It goes by itself after its five seconds, no button pressed.
    ASSERT_TRUE(WaitFor([&] { return ReadAlert(studio).id == 0; }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - seen, 3s);
    EXPECT_FALSE(studio.Call(kDriver, "GrabDesktopAlert", {QString::fromStdString(shot + ".gone")})
                     .Value()
                     .toBool());
    // A switch back to two materials by the mode button says nothing.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {1245, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return studio.State(1245) & 0x02; }, 30s));
    EXPECT_EQ(ReadAlert(studio).id, 0);
    // Undo takes back the mode switch, then the choice: each was one step,
    // and the combos show the tray's materials again; redo the choice.
    const auto text = [&](int id) {
        return studio.Ribbon("GetElementText", {S(1), id}).Value().toString().toStdString();
    };
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57643, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return studio.State(1245) == 0x05; }, 30s)) << studio.State(1245);
    EXPECT_EQ(text(40102), "FullCure720");
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57643, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return text(40102) == "VeroClear"; }, 30s)) << text(40102);
    EXPECT_EQ(text(40101), "FullCure720");
    EXPECT_EQ(studio.State(57643) & 0x01, 0) << "nothing more to undo";
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57644, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return text(40102) == "FullCure720"; }, 30s)) << text(40102);
    EXPECT_EQ(studio.Quit(), 0);
}

// A new tray whose loaded materials the printer builds only in its mixes
// has nothing to build with: alert 3008 comes up, and inserting and
// importing wait for a material the printer builds alone.
TEST(StudioProgramTest, MaterialsOnlyForMixesHoldInserting) {
    StudioProgram studio(TempDir("vxstudiomixonly"), 1, 10);
    std::ofstream(studio.Data() + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n[Improve support]\r\nDo Pedestal=0\r\n"
           "[Machine Settings]\r\nMachine Type=10\r\n[Resin Type]\r\nColor=Mix Base\r\n"
           "Support=FullCure705\r\n";
    std::ofstream(studio.Data() + "/Config/Mix Base.vmt") << "[ResinParams]\r\nEnabledModes=3\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    // The alert may have closed by itself before a slow start-up lets us
    // look: the record of shown alerts keeps it.
    QStringList shown;
    EXPECT_TRUE(WaitFor(
        [&] {
            shown = studio.Call(kDriver, "ShownAlerts").Value().toStringList();
            return !shown.isEmpty();
        },
        30s));
    EXPECT_EQ(shown, QStringList{"3008 These materials can not be used together!"});
    // (The tray category's insert and VRML import.)
    for (const int id : {30061, 173})
        EXPECT_EQ(studio.State(id), 0x04) << id << " disabled";
    // The same material again changes nothing.
    EXPECT_TRUE(
        studio.Ribbon("SetElementText", {S(1), 40101, QString("Mix Base")}).error.isEmpty());
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 0");
    EXPECT_EQ(studio.State(30061) & 0x01, 0);
    EXPECT_EQ(studio.Quit(), 0);
}

// --- a three-material station ---

// A tray material the printer builds only in its mixes is not offered for
// a model alone: the object-material menu leads with the tray's other
// materials, and no group of mixes lists it among its items.
TEST(StudioProgramTest, AMaterialForMixesOnlyIsNotOfferedAlone) {
    StudioProgram studio(TempDir("vxstudiomixbase"), 1, 16);
    const std::string db = studio.Dir() + "/ZMDesign";
    fs::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign", db,
             fs::copy_options::recursive);
    std::ofstream(studio.Dir() + "/VxStudio.ini")
        << "[Zmdesign\\Database]\r\nPath=" << db << "\r\n";
    std::ofstream(studio.Data() + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n[Improve support]\r\nDo Pedestal=0\r\n"
           "[Machine Settings]\r\nMachine Type=16\r\n[Resin Type]\r\nColor=Rigid Black\r\n"
           "Resin2=Rigid White\r\nResin3=Pellix Clear\r\nSupport=FullCure705\r\n";
    // The clear base builds single-material jobs only, never a mixed one.
    std::ofstream(studio.Data() + "/Config/Pellix Clear.vmt")
        << "[ResinParams]\r\nEnabledModes=3\r\n[Update Info]\r\nColor=200,220,255\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/a.stl"), 1);
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57642, 0}).error.isEmpty());
    ASSERT_TRUE(
        WaitFor([&] { return studio.Ribbon("GetActiveCategory").Value().toInt() == 2; }, 30s));
    const auto items = [&](const char* group) {
        const Answer a =
            studio.Call(kDriver, "MaterialMenuItem", {40012, QString(group), QString(), false});
        EXPECT_TRUE(a.error.isEmpty()) << a.error.toStdString();
        return a.Value(1).toStringList();
    };
    const QStringList top = items("");
    EXPECT_FALSE(top.contains("Pellix Clear")) << top.join(", ").toStdString();
    EXPECT_GE(top.size(), 2);
    EXPECT_EQ(top.mid(0, 2), (QStringList{"Rigid Black", "Rigid White"}))
        << top.join(", ").toStdString();
    for (const QString& group : top.mid(2)) {
        const QStringList inside = items(group.toStdString().c_str());
        EXPECT_FALSE(inside.contains("Pellix Clear"))
            << group.toStdString() << ": " << inside.join(", ").toStdString();
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// A printer of three model materials loaded with the mix database's three
// bases. Once the user has chosen the third one in the ribbon (which
// brings the mixes of the tray's materials with their colours and
// descriptions), the object-material combo of a selected model drops down
// as a menu of the tray's materials and a sub-menu of mixes per pair of
// them and one of all three; a material with a colour and a description is
// described beside its item at either level, one without a description
// and a group's entry are not. A mix clicked there becomes the model's
// material.
TEST(StudioProgramTest, ThreeMaterialTrayDescribesItsMixesInTheMaterialMenu) {
    StudioProgram studio(TempDir("vxstudiothree"), 1, 16);
    const std::string db = studio.Dir() + "/ZMDesign";
    fs::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign", db,
             fs::copy_options::recursive);
    std::ofstream(studio.Dir() + "/VxStudio.ini")
        << "[Zmdesign\\Database]\r\nPath=" << db << "\r\n";
    std::ofstream(studio.Data() + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n[Improve support]\r\nDo Pedestal=0\r\n"
           "[Machine Settings]\r\nMachine Type=16\r\n[Resin Type]\r\nColor=Rigid Black\r\n"
           "Resin2=Rigid White\r\nResin3=Pellix Clear\r\nSupport=FullCure705\r\n";
    // Two bases with a description in their material files, one without.
    std::ofstream(studio.Data() + "/Config/Rigid Black.vmt")
        << "[Update Info]\r\nDescription=Rigid opaque black\r\nColor=20,20,20\r\n";
    std::ofstream(studio.Data() + "/Config/Rigid White.vmt")
        << "[Update Info]\r\nDescription=Rigid opaque white\r\nColor=240,240,240\r\n";
    std::ofstream(studio.Data() + "/Config/Pellix Clear.vmt")
        << "[Update Info]\r\nColor=200,220,255\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    // The third material chosen: another one, then the clear one again.
    for (const char* m : {"Rigid White", "Pellix Clear"}) {
        EXPECT_TRUE(studio.Ribbon("SetElementText", {S(1), 40103, QString(m)}).error.isEmpty());
        EXPECT_TRUE(WaitFor(
            [&] {
                return studio.Ribbon("GetComboItemText", {S(1), 40103, S(-1)}).Value().toString() ==
                       m;
            },
            30s))
            << m;
    }
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/a.stl"), 1);
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57642, 0}).error.isEmpty());
    ASSERT_TRUE(
        WaitFor([&] { return studio.Ribbon("GetActiveCategory").Value().toInt() == 2; }, 30s));
    EXPECT_EQ(studio.State(40012), 0x05) << "enabled, shown";
    const auto item = [&](const char* group, const char* name, bool choose, QStringList* items) {
        const Answer a = studio.Call(kDriver, "MaterialMenuItem",
                                     {40012, QString(group), QString(name), choose});
        EXPECT_TRUE(a.error.isEmpty()) << a.error.toStdString();
        if (items)
            *items = a.Value(1).toStringList();
        return a.Value().toString().toStdString();
    };
    const char* const pair = "Rigid White+Pellix Clear";
    const char* const all = "Rigid Black+Rigid White+Pellix Clear";
    QStringList top;
    item("", "", false, &top);
    EXPECT_EQ(top, (QStringList{"Rigid Black", "Rigid White", "Pellix Clear",
                                "Rigid Black+Rigid White", pair, "Pellix Clear+Rigid Black", all}));
    const struct {
        const char* group;
        const char* item;
        const char* tip;
    } rows[] = {
        {"", "Rigid Black", "Rigid opaque black"},
        {"", "Pellix Clear", ""},            // a colour, no description
        {"", "Rigid Black+Rigid White", ""}, // a group's entry
        {"Rigid Black+Rigid White", "Rigid White", "Rigid opaque white"},
        {pair, "Glass", "Frosted glass"}, // a mix: the database's text
        {all, "Tricolor", "Three materials"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(item(row.group, row.item, false, nullptr), row.tip)
            << row.group << " " << row.item;
    QStringList three;
    item(all, "", false, &three);
    EXPECT_EQ(three, QStringList{"Tricolor"});

    // The mix of all three clicked: the model is made of it, as the saved
    // tray says.
    EXPECT_EQ(item(all, "Tricolor", true, nullptr), "Three materials");
    EXPECT_TRUE(WaitFor(
        [&] {
            return studio.Ribbon("GetComboItemText", {S(2), 40012, S(-1)}).Value().toString() ==
                   "Tricolor";
        },
        30s));
    const auto ok = [](int, const QString&) { return QString("OK"); };
    const std::string saved = studio.Dir() + "/three.vrntf";
    EXPECT_TRUE(
        studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}, ok).Value().toBool());
    const std::string text = FileText(saved);
    EXPECT_NE(text.find("Name VxMaterial\r\nValue Tricolor\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Name VxMaterial\r\nValue Rigid Black"), std::string::npos);
    // One undo step takes it back to the tray's first material (the saved
    // tray read until the queued undo has run).
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57643, 0}).error.isEmpty());
    std::string undone;
    const bool back = WaitFor(
        [&] {
            studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}, ok);
            undone = FileText(saved);
            return undone.find("Name VxMaterial\r\nValue Rigid Black\r\n") != std::string::npos;
        },
        30s);
    const std::size_t at = undone.find("Name VxMaterial\r\n");
    EXPECT_TRUE(back) << (at == std::string::npos ? std::string("no material")
                                                  : undone.substr(at, 60))
                      << " models: " << studio.Pane(2).toStdString();
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the assembly map of overlapping models ---

// The support material's and the support grid's pixels of a layer picture
// (the first slices of a tray: the carpet under the models).
int SupportPixels(const std::string& path) {
    return PixelsWhere(
        path, [](QRgb c) { return c == qRgb(0xF9, 0xC7, 0x87) || c == qRgb(0x87, 0x49, 0x18); });
}

// "Show Assembly Map" of the collision windows: the window closes, the
// engine prepares the tray for showing only and the build monitor opens as
// "Assembly Map" on the tray's first slice while the main window waits;
// its player plays the slices until stopped; closing the monitor, also
// while it plays, gives the main window back. The build's question
// shows the same map and sends nothing. Then a model whose file cannot be
// read: the placement check stops at it, selects it and says so (160).
TEST(StudioProgramTest, PlacementChecksShowTheAssemblyMapAndTheUnreadableModel) {
    StudioProgram studio(TempDir("vxstudiomap"));
    ASSERT_TRUE(studio.BusUp());
    // A job queue, so that Build is enabled and asks about the overlap.
    ChildProcess queue({FAKE_JOBROSTER, "--local", "--add-job", "7"});
    std::vector<int> others;
    std::string tray;
    ASSERT_NO_FATAL_FAILURE(StartOnOverlappingTray(studio, queue, others, tray));
    const auto yes = [](int, const QString&) { return QString("Yes"); };
    const auto mapShown = [&] {
        return WaitFor(
            [&] {
                return studio.Call(kDriver, "WindowItems", {QString("Assembly Map")})
                               .Value()
                               .toInt() == 1 &&
                       !studio.Call(kDriver, "MainWindowEnabled").Value().toBool();
            },
            60s);
    };
    const auto mapClosed = [&] {
        EXPECT_TRUE(
            studio.Call(kDriver, "CloseWindow", {QString("Assembly Map")}).Value().toBool());
        return WaitFor(
            [&] {
                return studio.Call(kDriver, "WindowItems", {QString("Assembly Map")})
                               .Value()
                               .toInt() == 0 &&
                       studio.Call(kDriver, "MainWindowEnabled").Value().toBool();
            },
            30s);
    };

    // The placement check's notice.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40251, 0}).error.isEmpty());
    Answer window = AwaitWindow(studio, 219, others);
    EXPECT_TRUE(window.Value(3).toStringList().contains("Show Assembly Map"))
        << window.Value(3).toStringList().join(",").toStdString();
    EXPECT_TRUE(
        studio.Call(kDriver, "AnswerDialog", {QString("Show Assembly Map")}).Value().toBool());
    ASSERT_TRUE(mapShown());
    EXPECT_TRUE(studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty());
    // The user brings the waiting main window forward: the map takes the
    // keyboard focus (TwoDFocus), not the window that takes no input.
    ASSERT_TRUE(studio.Call(kDriver, "ActivateMainWindow").Value().toBool());
    EXPECT_TRUE(WaitFor(
        [&] {
            return studio.Call(kDriver, "ActiveWindowTitle").Value().toString() == "Assembly Map";
        },
        10s))
        << studio.Call(kDriver, "ActiveWindowTitle").Value().toString().toStdString();
    // The first slice: the carpet under both models (about 60 x 60 pixels
    // at the window's scale; the colour legend holds 2 x 100). The picture
    // the monitor shows is drawn alike on every platform.
    const std::string shot =
        std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-assembly-map.png";
    fs::create_directories(fs::path(shot).parent_path());
    ASSERT_TRUE(
        studio.Call(kDriver, "GrabDialog", {QString("Assembly Map"), QString::fromStdString(shot)})
            .Value()
            .toBool());
    const int carpet = SupportPixels(shot);
    EXPECT_GT(carpet, 1500) << "the tray's first slice";

    // The player: the map shows the slices one after another until its
    // stop button stops them; played again, it goes on from there, and
    // closing the map while it plays gives the main window back.
    const QString map("Assembly Map"), play("Play from the chosen slice"),
        stop("Show the chosen slice");
    const auto shownSlice = [&] {
        // The status line: "W X D - Slice N, Height ...".
        for (const QString& text :
             studio.Call(kDriver, "WindowTexts", {map}).Value().toStringList()) {
            const std::string line = text.toStdString();
            const std::size_t at = line.find(" - Slice ");
            if (at != std::string::npos)
                return std::atoi(line.c_str() + at + 9);
        }
        return -1;
    };
    EXPECT_EQ(shownSlice(), 0);
    ASSERT_TRUE(studio.Call(kDriver, "PressWindowButton", {map, play}).Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return shownSlice() >= 3; }, 30s)) << shownSlice();
    EXPECT_FALSE(studio.Call(kDriver, "MainWindowEnabled").Value().toBool());
    ASSERT_TRUE(studio.Call(kDriver, "PressWindowButton", {map, stop}).Value().toBool());
    const int stopped = shownSlice();
    ASSERT_TRUE(studio.Call(kDriver, "PressWindowButton", {map, play}).Value().toBool());
    int lowest = stopped;
    ASSERT_TRUE(WaitFor(
        [&] {
            const int s = shownSlice();
            lowest = std::min(lowest, s);
            return s >= stopped + 3;
        },
        30s))
        << "stopped at " << stopped << ", now " << shownSlice();
    EXPECT_EQ(lowest, stopped) << "played on from the slice it stopped at";
    ASSERT_TRUE(mapClosed());
    // The main window's commands go on.
    EXPECT_EQ(studio.State(40251) & 0x01, 0x01);

    // The build's question: the map instead of an answer sends nothing.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
    window = AwaitWindow(studio, 220, others);
    EXPECT_TRUE(window.Value(3).toStringList().contains("Show Assembly Map"));
    EXPECT_TRUE(
        studio.Call(kDriver, "AnswerDialog", {QString("Show Assembly Map")}).Value().toBool());
    ASSERT_TRUE(mapShown());
    EXPECT_FALSE(studio.Pane(0).startsWith("Job ")) << "nothing sent";
    const std::string again = studio.Dir() + "/again.png";
    ASSERT_TRUE(
        studio.Call(kDriver, "GrabDialog", {QString("Assembly Map"), QString::fromStdString(again)})
            .Value()
            .toBool());
    EXPECT_EQ(SupportPixels(again), carpet);
    ASSERT_TRUE(mapClosed());

    // A model file cut short after its triangle count: the check names it.
    {
        std::ofstream bad(studio.Dir() + "/cut.stl", std::ios::binary);
        bad << std::string(80, ' ') << std::string("\xE8\x03\0\0", 4) << std::string(100, '\x01');
    }
    const std::string cutTray = studio.Dir() + "/cut.vrntf";
    ModelsTray(cutTray, {{"small.stl", 10}, {"cut.stl", 60}});
    // The open says so at once, naming the file.
    QString told;
    const auto no = [&](int, const QString& text) {
        if (!text.contains("cannot be read"))
            return QString("No");
        told = text;
        return QString("OK");
    };
    ASSERT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(cutTray)}, no, &others)
                    .Value()
                    .toBool());
    EXPECT_TRUE(told.contains(QString::fromStdString(studio.Dir() + "/cut.stl")))
        << told.toStdString();
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 2"; }, 30s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40251, 0}).error.isEmpty());
    window = AwaitWindow(studio, 160, others);
    EXPECT_EQ(window.Value(2).toString().toStdString(),
              "The selected node contains bad geometry data");
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("OK")}).Value().toBool());
    // The selected model is the unreadable one: deleted, the tray keeps the
    // other.
    ASSERT_TRUE(WaitFor([&] { return studio.State(40472) == 0x05; }, 30s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40472, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(yes, &others);
            return studio.Pane(2) == "Models: 1";
        },
        30s));
    const std::string kept = studio.Dir() + "/kept.vrntf";
    ASSERT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(kept)}, yes, &others)
                    .Value()
                    .toBool());
    const std::string text = FileText(kept);
    EXPECT_NE(text.find("small.stl"), std::string::npos);
    EXPECT_EQ(text.find("cut.stl"), std::string::npos);
    EXPECT_EQ(studio.Quit(), 0) << "windows answered: " << ::testing::PrintToString(others);
}

// --- the assembly map command ---

// The service code window of the assembly map, awaited: `code` typed and
// OK pressed (the window's answer comes before any later call's).
void EnterServiceCode(StudioProgram& studio, std::vector<int>& others, const std::string& code) {
    const Answer window = AwaitWindow(studio, 0, others);
    EXPECT_EQ(window.Value(1).toString().toStdString(), "Enter Password");
    EXPECT_TRUE(
        studio.Call(kDriver, "TypeInDialog", {QString::fromStdString(code)}).Value().toBool());
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("OK")}).Value().toBool());
}

// Whether no modal window is open.
bool NoPendingWindow(StudioProgram& studio) {
    return studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty();
}

// The middle of what the slice view of a monitor's picture shows of the
// models: the pixels in the planes' colours below the first long black run
// (the slice, on black, lies below the control bar and its legend); (-1, -1)
// when it shows none.
QPoint ModelOnTheSlice(const QImage& picture) {
    int top = -1;
    for (int y = 0; y < picture.height() && top < 0; ++y) {
        int run = 0;
        for (int x = 0; x < picture.width() && top < 0; ++x) {
            run = picture.pixel(x, y) == qRgb(0, 0, 0) ? run + 1 : 0;
            if (run > 100)
                top = y;
        }
    }
    if (top < 0)
        return {-1, -1};
    const std::set<QRgb> planes = {qRgb(255, 255, 0), qRgb(0, 0, 255), qRgb(135, 73, 24),
                                   qRgb(249, 199, 135)};
    QRect found;
    for (int y = top; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (planes.count(picture.pixel(x, y)))
                found |= QRect(x, y, 1, 1);
    return found.isEmpty() ? QPoint(-1, -1) : found.center();
}

TEST(StudioProgramTest, AssemblyMapCommandAsksTheServiceCodeAndChecksTheTray) {
    StudioProgram studio(TempDir("vxstudioassembly"));
    ASSERT_TRUE(studio.BusUp());
    // A job queue: the printer's parameters come from its server.
    ChildProcess queue({FAKE_JOBROSTER, "--local", "--add-job", "7"});
    std::vector<int> others;
    std::string tray;
    ASSERT_NO_FATAL_FAILURE(StartOnOverlappingTray(studio, queue, others, tray));
    const QString map("Assembly Map");
    const auto maps = [&] { return studio.Call(kDriver, "WindowItems", {map}).Value().toInt(); };
    const auto enabled = [&] { return studio.Call(kDriver, "MainWindowEnabled").Value().toBool(); };
    const auto command = [&](int id) {
        return studio.Call(kDriver, "CommandState", {id}).Value().toInt();
    };
    ASSERT_TRUE(WaitFor([&] { return studio.State(40275) == 0x05; }, 30s));
    EXPECT_EQ(command(40275), 0x01);
    EXPECT_EQ(command(40277), 0x01);
    const std::string code = CPasswordDialog::ExpectedCode(1, GetJQPassword(true));

    // A wrong code leaves the window open; cancelled, nothing happens.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40277, 0}).error.isEmpty());
    EnterServiceCode(studio, others, code + "9");
    EXPECT_EQ(studio.Call(kDriver, "PendingDialog").Value(1).toString().toStdString(),
              "Enter Password");
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("Cancel")}).Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return NoPendingWindow(studio); }, 10s));
    EXPECT_EQ(maps(), 0);
    EXPECT_TRUE(enabled());

    // The day's code: the map of the tray's shadow, the main window waiting
    // until it is closed.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40277, 0}).error.isEmpty());
    EnterServiceCode(studio, others, code);
    ASSERT_TRUE(WaitFor([&] { return maps() == 1 && !enabled(); }, 60s));

    // A double click on a model of the slice opens the model's own preview,
    // which goes when the map closes.
    const std::string shot = studio.Dir() + "/map.png";
    QPoint model(-1, -1);
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!studio.Call(kDriver, "GrabDialog", {map, QString::fromStdString(shot)})
                     .Value()
                     .toBool())
                return false;
            model = ModelOnTheSlice(QImage(QString::fromStdString(shot)));
            return model.x() >= 0;
        },
        30s));
    EXPECT_TRUE(
        studio.Call(kDriver, "DoubleClickWindow", {map, model.x(), model.y()}).Value().toBool());
    QString preview;
    EXPECT_TRUE(WaitFor(
        [&] {
            preview = studio.Call(kDriver, "ActiveWindowTitle").Value().toString();
            return !preview.isEmpty() && preview != map;
        },
        30s))
        << "at " << model.x() << ", " << model.y();
    EXPECT_EQ(studio.Call(kDriver, "WindowItems", {preview}).Value().toInt(), 1);
    EXPECT_TRUE(studio.Call(kDriver, "CloseWindow", {map}).Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return maps() == 0 && enabled(); }, 30s));
    EXPECT_TRUE(WaitFor(
        [&] { return studio.Call(kDriver, "WindowItems", {preview}).Value().toInt() == 0; }, 30s));

    // A model off the tray: the user is told and no map opens.
    const std::string outside = studio.Dir() + "/outside.vrntf";
    ModelsTray(outside, {{"small.stl", 10}, {"small.stl", 900}});
    ASSERT_TRUE(studio
                    .Drive(
                        "OpenDocumentFile", {QString::fromStdString(outside)},
                        [](int, const QString&) { return QString("No"); }, &others)
                    .Value()
                    .toBool());
    ASSERT_TRUE(
        WaitFor([&] { return studio.Pane(2) == "Models: 2" && command(40277) == 0x01; }, 30s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40277, 0}).error.isEmpty());
    EnterServiceCode(studio, others, code);
    const Answer told = AwaitWindow(studio, 113, others);
    EXPECT_EQ(told.Value(2).toString().toStdString(),
              "Some models are outside tray limits. Please reposition!");
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("OK")}).Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return enabled(); }, 30s));
    EXPECT_EQ(maps(), 0);
    EXPECT_EQ(studio.Quit(), 0) << "windows answered: " << ::testing::PrintToString(others);
}

// --- the assembly map on a printer that mixes its materials ---

// A model of a tray: its file (relative to the tray's folder), where it
// lies ((x, 10) mm) and its own material (none when empty).
struct TrayModel {
    std::string file;
    int x;
    std::string material;
};

// A tray of `models` with the scene's properties `props`.
void MaterialsTray(const std::string& path, const std::vector<trayfiles::SceneProp>& props,
                   const std::vector<TrayModel>& models) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream f(path, std::ios::binary);
    f << header << "\r\n"
      << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n";
    int id = 2;
    for (const trayfiles::SceneProp& p : props)
        f << "Att2 V01.00 Id " << id++ << " Parent 1 Size 3\r\nCategory " << p.section
          << "\r\nName " << p.key << "\r\nValue " << p.value << "\r\n";
    for (const TrayModel& m : models) {
        const int model = id++;
        f << "Extb V01.01 Id " << model << " Parent 1 Size 12\r\nFile " << m.file
          << "\r\nName \r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\n"
             "Transform\r\n1 0 0 "
          << m.x << "\r\n0 1 0 10\r\n0 0 1 0\r\n0 0 0 1\r\nVisible TRUE\r\n";
        if (!m.material.empty())
            f << "Attr V01.00 Id " << id++ << " Parent " << model
              << " Size 2\r\nName VxMaterial\r\nValue " << m.material << "\r\n";
    }
    f << "END  V01.00 Id " << id << " Parent 0 Size 0\r\n";
}

} // namespace studio_program_test

namespace studio_commands_test {
void CommentedPackage(const std::string& path, const std::string& comment);
} // namespace studio_commands_test

namespace studio_program_test {

// A package of a fourth material for a tray of three: the message says the
// materials do not match and offers help on what can be done; its Help
// opens that help (here missing beside the program: said so, 61703), and
// nothing is inserted.
TEST(StudioProgramTest, AMismatchedPackageOffersItsHelp) {
    StudioProgram studio(TempDir("vxstudiomismatch"));
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/small.stl", 20, 20, 5);
    const std::string tray = studio.Dir() + "/three.vrntf";
    MaterialsTray(tray, {{"Resin Type", "Color", "FullCure720"}},
                  {{"small.stl", 10, "FullCure720"},
                   {"small.stl", 50, "VeroClear"},
                   {"small.stl", 90, "VeroBlue"}});
    const auto no = [](int, const QString&) { return QString("No"); };
    ASSERT_TRUE(
        studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}, no).Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 3"; }, 30s))
        << studio.Pane(2).toStdString();
    const std::string package = studio.Dir() + "/white.vrndf";
    studio_commands_test::CommentedPackage(package, "Packed Assembly File\nVeroWhite\n,\n,\n,");
    std::vector<int> shown;
    QString text;
    const Answer inserted = studio.Drive(
        "InsertFiles", {QStringList{QString::fromStdString(package)}, 1},
        [&](int id, const QString& t) {
            if (id == 61467)
                text = t;
            return QString(id == 61467 ? "Help" : "OK");
        },
        &shown);
    EXPECT_EQ(inserted.Value().toInt(), 0);
    EXPECT_EQ(shown, (std::vector<int>{61467, 61703}));
    EXPECT_TRUE(text.startsWith("You cannot import this object")) << text.toStdString();
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 3");
    EXPECT_EQ(studio.Quit(), 0);
}

// On a printer that mixes its materials the assembly map first estimates
// the tray in every job type it could print in (the figures kept in the
// tray, nobody asked): a tray of two materials in job type 5 shows its map
// in type 3. A tray whose material the printer builds only in its mixes
// is estimated all the same, nobody asked and no alert raised (the map
// asks nothing): every job type's figures kept, the map shown, and the
// tray's job type follows the ribbon's switch, 1 for single material, 3
// for multi-material. A one-material tray then takes the
// ribbon's materials into its slots, and while the engine shows its map
// the tray takes the job type of the ribbon's switch (multi-material: 3).
TEST(StudioProgramTest, AssemblyMapOnAMixingPrinterEstimatesEveryJobTypeFirst) {
    StudioProgram studio(TempDir("vxstudiomixmap"), 1, 10);
    std::ofstream(studio.Data() + "/Config/varno.ini", std::ios::app) << "Resin2=VeroClear\r\n";
    // Built in job type 2 only: a mixed job.
    std::ofstream(studio.Data() + "/Config/Mix Only.vmt") << "[ResinParams]\r\nEnabledModes=4\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/small.stl", 20, 20, 5);
    const std::string code = CPasswordDialog::ExpectedCode(1, GetJQPassword(true));
    const QString map("Assembly Map");
    const auto maps = [&] { return studio.Call(kDriver, "WindowItems", {map}).Value().toInt(); };
    const auto enabled = [&] { return studio.Call(kDriver, "MainWindowEnabled").Value().toBool(); };
    const auto no = [](int, const QString&) { return QString("No"); };
    const auto ok = [](int, const QString&) { return QString("OK"); };
    const std::vector<trayfiles::SceneProp> mixOnly = {{"Resin Type", "Color", "Mix Only"},
                                                       {"Job Properties", "Job Type", "5"}};
    const struct {
        const char* name;
        int modeSwitch; // pressed before the tray opens; 0 none
        std::vector<trayfiles::SceneProp> props;
        std::vector<TrayModel> models;
        bool map;
        std::vector<std::string> saved; // what the tray holds afterwards
    } rows[] = {
        {"two materials in job type 5",
         0,
         {{"Resin Type", "Color", "FullCure720"},
          {"Resin Type", "Resin2", "VeroClear"},
          {"Job Properties", "Job Type", "5"}},
         {{"small.stl", 10, "FullCure720"}, {"small.stl", 50, "VeroClear"}},
         true,
         {"Name Job Type\r\nValue 3\r\n", "Category Estimations HS_DJ\r\n"}},
        {"only for mixes, single material",
         1244,
         mixOnly,
         {{"small.stl", 10, ""}, {"small.stl", 50, ""}},
         true,
         {"Category Estimations HS\r\n", "Category Estimations HQ\r\n",
          "Name Job Type\r\nValue 1\r\n"}},
        {"only for mixes, multi-material",
         1245,
         mixOnly,
         {{"small.stl", 10, ""}, {"small.stl", 50, ""}},
         true,
         {"Category Estimations HS\r\n", "Category Estimations HQ\r\n",
          "Name Job Type\r\nValue 3\r\n"}},
        {"one material",
         0,
         {{"Resin Type", "Color", "FullCure720"}},
         {{"small.stl", 10, ""}, {"small.stl", 50, ""}},
         true,
         {"Category Estimations HS\r\n", "Name Resin2\r\nValue FullCure720\r\n",
          "Name Job Type\r\nValue 3\r\n"}},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> others;
        if (row.modeSwitch) {
            EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {row.modeSwitch, 0}).error.isEmpty());
            EXPECT_TRUE(WaitFor([&] { return studio.State(row.modeSwitch) & 0x02; }, 30s));
        }
        // No alert of an earlier step is left to be taken for this one's.
        ASSERT_TRUE(WaitFor([&] { return ReadAlert(studio).id == 0; }, 30s));
        const std::string tray = studio.Dir() + "/mix" + std::to_string(++n) + ".vrntf";
        MaterialsTray(tray, row.props, row.models);
        ASSERT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}, no, &others)
                        .Value()
                        .toBool());
        ASSERT_TRUE(WaitFor(
            [&] { return studio.Pane(2) == "Models: 2" && studio.State(40275) == 0x05; }, 30s));
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40277, 0}).error.isEmpty());
        EnterServiceCode(studio, others, code);
        if (row.map) {
            ASSERT_TRUE(WaitFor([&] { return maps() == 1 && !enabled(); }, 120s));
            EXPECT_TRUE(studio.Call(kDriver, "CloseWindow", {map}).Value().toBool());
            ASSERT_TRUE(WaitFor([&] { return maps() == 0 && enabled(); }, 30s));
        } else {
            EXPECT_TRUE(WaitFor([&] { return ReadAlert(studio).id == 3005; }, 60s))
                << ReadAlert(studio).id;
            EXPECT_TRUE(WaitFor([&] { return enabled() && NoPendingWindow(studio); }, 30s));
            EXPECT_EQ(maps(), 0);
        }
        const std::string saved = studio.Dir() + "/saved" + std::to_string(n) + ".vrntf";
        ASSERT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}, ok, &others)
                        .Value()
                        .toBool());
        const std::string text = FileText(saved);
        for (const std::string& want : row.saved)
            EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
        EXPECT_EQ(maps(), 0) << "windows answered: " << ::testing::PrintToString(others);
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// The printer the client program was given does not answer: each read of
// its machine record tells the user (box 141), so the exit answers those
// boxes with OK (a changed tray not saved); the exit code.
int QuitAnsweringTheRecordWarnings(StudioProgram& studio) {
    studio.Ribbon("ExecuteCommand", {57665, 0});
    int code = -1;
    WaitFor(
        [&] {
            const auto answer = [](int id, const QString&) {
                return QString(id == 141 ? "OK" : "No");
            };
            if (studio.AnswerPending(answer) == 0)
                code = studio.Exit(50ms);
            return code >= 0;
        },
        60s);
    return code;
}

// A workstation whose job queue client program has no printer: the tray
// application takes its no-printer mode at start-up; trays are prepared,
// Build stays off and the status bar says why, until Set Printer... finds a
// printer chosen.
TEST(StudioProgramTest, AClientProgramWithoutAPrinterKeepsBuildOffUntilOneIsChosen) {
    StudioProgram studio(TempDir("vxstudiodemo"));
    ASSERT_TRUE(studio.BusUp());
    ChildProcess client({LOCALJQ_PROGRAM, "--foreground", "--data", studio.Dir() + "/client",
                         "--ini", studio.Dir() + "/clientini", "--server", "Unknown"});
    std::string line;
    ASSERT_TRUE(client.ReadLine(line, 20s));
    ASSERT_EQ(line, "ready");
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(0).startsWith("No printer is chosen"); }, 30s))
        << studio.Pane(0).toStdString();
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(studio.Dir() + "/a.stl")}, 1},
                         [](int, const QString&) { return QString(); })
                  .Value()
                  .toInt(),
              1);
    // Placement and estimates run; Build does not. Connect is the client
    // program's command, offered with it.
    EXPECT_EQ(studio.State(40100) & 0x01, 0);
    EXPECT_EQ(studio.Call(kDriver, "CommandState", {40279}).Value().toInt(), 0x01);
    // A printer is chosen in the client's window (here: over its bus);
    // Set Printer... reads the client's mode again: Build is on.
    ChildProcess choose({"/usr/bin/gdbus", "call", "--session", "-d", "org.varno.LocalJQ", "-o",
                         "/LoclJQn", "-m", "org.varno.ILoclJQnWindow.SetPrinter", "127.0.0.1:1"});
    ASSERT_TRUE(choose.ReadLine(line, 60s));
    EXPECT_EQ(line, "(0,)");
    // That printer does not answer: the user is told that its record could
    // not be read, here and at each later read.
    const auto ok = [](int id, const QString&) { return QString(id == 141 ? "OK" : ""); };
    EXPECT_TRUE(WaitFor([&] { return studio.AnswerPending(ok) == 141; }, 60s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40443, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(ok);
            return (studio.State(40100) & 0x01) == 0x01;
        },
        30s));
    EXPECT_EQ(QuitAnsweringTheRecordWarnings(studio), 0);
    client.Signal(SIGTERM);
    EXPECT_EQ(client.Wait(10s), 0);
}

// The client program could not read the printer's machine record: the
// trays go on with the last or default settings, and the user learns it
// from the client's window, or from the tray application when that window
// program is not running.
TEST(StudioProgramTest, TheClientsMachineRecordWarningReachesTheUser) {
    struct NoticeStudio : StudioProgram {
        using StudioProgram::StudioProgram;
        bool OwnName(const char* name) { return m_Bus->registerService(name); }
    };
    const struct {
        const char* name;
        bool windowProgram;
        int shown; // the box shown, 0 for none
    } rows[] = {{"no window program", false, 141}, {"the client's window shows it", true, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NoticeStudio studio(TempDir("vxstudionotice"));
        ASSERT_TRUE(studio.BusUp());
        ChildProcess client({LOCALJQ_PROGRAM, "--foreground", "--data", studio.Dir() + "/client",
                             "--ini", studio.Dir() + "/clientini", "--server", "Unknown"});
        std::string line;
        ASSERT_TRUE(client.ReadLine(line, 20s));
        ASSERT_EQ(line, "ready");
        if (row.windowProgram)
            ASSERT_TRUE(studio.OwnName("org.varno.LocalJQUi"));
        ASSERT_TRUE(studio.Start());
        // A printer is chosen that does not answer: the client reads its
        // record in vain.
        ChildProcess choose({"/usr/bin/gdbus", "call", "--session", "-d", "org.varno.LocalJQ", "-o",
                             "/LoclJQn", "-m", "org.varno.ILoclJQnWindow.SetPrinter",
                             "127.0.0.1:1"});
        ASSERT_TRUE(choose.ReadLine(line, 60s));
        EXPECT_EQ(line, "(0,)");
        if (row.shown) {
            Answer box;
            EXPECT_TRUE(WaitFor(
                [&] {
                    box = studio.Call(kDriver, "PendingDialog");
                    return !box.Value(3).toStringList().isEmpty();
                },
                60s));
            EXPECT_EQ(box.Value(0).toInt(), row.shown);
            EXPECT_EQ(box.Value(2).toString().toStdString(),
                      "Can't receive data from machine. Previous or default settings will be "
                      "used.");
            studio.AnswerPending([](int, const QString&) { return QString("OK"); });
            EXPECT_EQ(QuitAnsweringTheRecordWarnings(studio), 0);
        } else {
            // The client's signal went out before its answer: a call made
            // after the answer finds it handled.
            EXPECT_TRUE(studio.Ribbon("GetMachineType").error.isEmpty());
            EXPECT_TRUE(studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty());
            EXPECT_EQ(studio.Quit(), 0);
        }
        client.Signal(SIGTERM);
        EXPECT_EQ(client.Wait(10s), 0);
    }
}

// A tray opened while the station's client program has no link to its
// printer (the link went after the start-up connected) asks the client for
// a printer at once and reads its no-printer mode again; with the printer
// PC's own server there is nothing to connect.
TEST(StudioProgramTest, ATrayOpenedWithoutThePrintersLinkAsksForAPrinter) {
    const struct {
        const char* name;
        bool local;
        bool connects;
    } rows[] = {{"client program, link gone", true, true}, {"printer's server", false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StudioProgram studio(TempDir("vxstudiotrayconnect"));
        ASSERT_TRUE(studio.BusUp());
        std::vector<std::string> fake{FAKE_JOBROSTER, "--connected", "1"};
        if (row.local)
            fake.push_back("--local");
        ChildProcess server(fake);
        ASSERT_TRUE(IsReady(server));
        ASSERT_TRUE(studio.Start());
        // The server's client keeps calling: its lines are read for a time,
        // whatever the pauses between them (a slow machine pauses longer).
        bool connected = false;
        std::string line;
        const auto end = std::chrono::steady_clock::now() + (row.connects ? 60s : 3s);
        while (!connected && std::chrono::steady_clock::now() < end)
            if (server.ReadLine(line, 500ms))
                connected = line == "Connect";
        EXPECT_EQ(connected, row.connects);
        if (row.connects)
            EXPECT_TRUE(SeesCall(server, "IsDemoMode", 30s));
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// The tray's job type is the one the engine estimates in, with the printer's
// figures of that type from the server: a tray of job type 0 (high quality)
// and one of type 1 (high speed) estimate as the shell's tool estimates
// each saved tray with the same server, the two types differently, and a
// mode chosen on the ribbon becomes the tray's type and its estimate's.
TEST(StudioProgramTest, TheTraysJobTypeIsTheOneEstimated) {
    StudioProgram studio(TempDir("vxstudiojobtype"));
    std::ofstream(studio.Dir() + "/VxStudio.ini") << "[Quintrel]\r\nMultiMaterial=0\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/block.stl", 40, 30, 12);
    const auto no = [](int, const QString&) { return QString("No"); };
    const auto ok = [](int, const QString&) { return QString("OK"); };
    const struct {
        const char* name;
        const char* jobType; // the tray's own
        int modeButton;      // pressed once the tray is open; 0 none
        int estimatedIn;     // the job type the tray keeps and is estimated in
    } rows[] = {
        {"high quality tray", "0", 0, 0},
        {"high speed tray", "1", 0, 1},
        {"high speed tray, high quality chosen", "1", 1110, 0},
    };
    std::map<int, std::set<int>> timesOfType;
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> others;
        const std::string tray = studio.Dir() + "/type" + std::to_string(++n) + ".vrntf";
        MaterialsTray(
            tray,
            {{"Resin Type", "Color", "FullCure720"}, {"Job Properties", "Job Type", row.jobType}},
            {{"block.stl", 30, ""}});
        ASSERT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}, no, &others)
                        .Value()
                        .toBool());
        ASSERT_TRUE(WaitFor(
            [&] { return studio.Pane(2) == "Models: 1" && studio.State(40275) == 0x05; }, 30s));
        if (row.modeButton) {
            EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {row.modeButton, 0}).error.isEmpty());
            EXPECT_TRUE(WaitFor([&] { return studio.State(row.modeButton) & 0x02; }, 30s));
        }
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40275, 0}).error.isEmpty());
        EXPECT_TRUE(WaitFor(
            [&] {
                studio.AnswerPending(ok, &others);
                return studio.Pane(0).startsWith("Build time ");
            },
            300s))
            << studio.Pane(0).toStdString();
        const std::string saved = studio.Dir() + "/typesaved" + std::to_string(n) + ".vrntf";
        ASSERT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}, ok, &others)
                        .Value()
                        .toBool());
        const std::string text = FileText(saved);
        EXPECT_NE(text.find("Name Job Type\r\nValue " + std::to_string(row.estimatedIn) + "\r\n"),
                  std::string::npos);
        const std::string key = "Category Estimations\r\nName Building Time\r\nValue ";
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << text;
        const int time = std::atoi(text.c_str() + at + key.size());
        ChildProcess tool({TRAY_TOOL_PROGRAM, "estimate", saved, "--data", studio.Data(), "--ini",
                           studio.Dir(), "--session"});
        int toolTime = -1;
        for (const std::string& l : tool.ReadAll(120s))
            if (l.rfind("time_s=", 0) == 0)
                toolTime = std::atoi(l.c_str() + 7);
        EXPECT_EQ(tool.Wait(30s), 0);
        EXPECT_EQ(time, toolTime);
        timesOfType[row.estimatedIn].insert(time);
    }
    // One time a type, and the two types' times apart: the tray's type, not
    // the station's, was estimated.
    ASSERT_EQ(timesOfType[0].size(), 1u);
    ASSERT_EQ(timesOfType[1].size(), 1u);
    EXPECT_NE(*timesOfType[0].begin(), *timesOfType[1].begin());
    EXPECT_EQ(studio.Quit(), 0);
}

// A loopback port nobody listens on yet (a printer switched on later).
int UnusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// A job sent with Build that fails on the printer (the link drops after two
// layers) is told to the user in the tray application: the job views, which
// saw it waiting for the printer, raise a desktop alert with the server's
// text of the failure.
TEST(StudioProgramTest, AJobThatFailsOnThePrinterRaisesAnAlert) {
    const std::string dir = TempDir("vxstudiofailed");
    const int port = UnusedPort();
    ASSERT_GT(port, 0);
    StudioProgram studio(dir, port);
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app) << "[View]\r\nDesktopAlert=1\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(dir + "/tall.stl", 6, 6, 1.5f);
    const auto yes = YesButNoReport;
    ASSERT_EQ(
        studio
            .Drive("InsertFiles", {QStringList{QString::fromStdString(dir + "/tall.stl")}, 1}, yes)
            .Value()
            .toInt(),
        1);
    studio.Ribbon("ExecuteCommand", {40100, 0});
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(yes);
            return studio.Pane(0).startsWith("Job ");
        },
        120s));
    const int job = studio.Pane(0).section(' ', 1, 1).toInt();
    ASSERT_GT(job, 0) << studio.Pane(0).toStdString();
    // The job views show the job, waiting for the printer.
    EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {S(3)}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            return !studio.Call(kDriver, "ClickJob", {job, false}).Value().toStringList().isEmpty();
        },
        60s));
    ChildProcess printer(
        {PRINTER_SIM_PROGRAM, "--port", std::to_string(port), "--drop-after", "2"});
    std::string line;
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    QString told;
    EXPECT_TRUE(WaitFor(
        [&] {
            told = studio.Call(kDriver, "WindowTexts", {QString("Zuz Erevevu")})
                       .Value()
                       .toStringList()
                       .join("\n");
            return told.contains(" stopped by error ");
        },
        120s))
        << told.toStdString();
    // "Job TITLE stopped by error TEXT": the server's text follows.
    const QString after = told.section(" stopped by error ", 1).trimmed();
    EXPECT_FALSE(after.isEmpty()) << told.toStdString();
    EXPECT_EQ(studio.Quit(), 0);
}

// The tray check of Build stops at a model whose material is none of the
// tray's: it is the model selected when the message (103) says so, so a
// Delete takes that one and the tray keeps the other.
TEST(StudioProgramTest, BuildSelectsTheModelWhoseMaterialTheJobCannotTake) {
    StudioProgram studio(TempDir("vxstudiomaterialnode"));
    ASSERT_TRUE(studio.BusUp());
    SeveralMaterials(studio);
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/keep.stl", 20, 20, 5);
    trayfiles::BoxStl(studio.Dir() + "/odd.stl", 20, 20, 5);
    const std::string tray = studio.Dir() + "/odd.vrntf";
    MaterialsTray(tray, {{"Resin Type", "Color", "FullCure720"}},
                  {{"keep.stl", 10, "FullCure720"}, {"odd.stl", 60, "VeroClear"}});
    std::vector<int> others;
    const auto no = [](int, const QString&) { return QString("No"); };
    const auto yes = [](int, const QString&) { return QString("Yes"); };
    ASSERT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}, no, &others)
                    .Value()
                    .toBool());
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 2"; }, 30s));
    // Nothing is selected before the build (Delete is off).
    EXPECT_NE(studio.State(40472), 0x05);
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
    const Answer window = AwaitWindow(studio, 103, others);
    EXPECT_EQ(window.Value(2).toString().toStdString(), "Too many different resins!");
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("OK")}).Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return studio.State(40472) == 0x05; }, 30s));
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40472, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(yes, &others);
            return studio.Pane(2) == "Models: 1";
        },
        30s));
    const std::string kept = studio.Dir() + "/oddkept.vrntf";
    ASSERT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(kept)}, yes, &others)
                    .Value()
                    .toBool());
    const std::string text = FileText(kept);
    EXPECT_NE(text.find("keep.stl"), std::string::npos);
    EXPECT_EQ(text.find("odd.stl"), std::string::npos);
    EXPECT_EQ(studio.Quit(), 0) << "windows answered: " << ::testing::PrintToString(others);
}

// The printer holds another material than the tray's: Build compares them
// as the job's start would, says why the printer cannot print the tray and
// sends nothing (no "Job N sent", nothing queued).
TEST(StudioProgramTest, BuildRefusesATrayThePrintersMaterialsCannotPrint) {
    const std::string dir = TempDir("vxstudiomismatch");
    ChildProcess printer({PRINTER_SIM_PROGRAM, "--port", "0", "--materials", "VeroCyan"});
    std::string line;
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    StudioProgram studio(dir, std::stoi(line.substr(5)));
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[Quintrel]\r\nMultiMaterial=0\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(dir + "/plate.stl", 10, 8, 0.3f);
    const auto yes = YesButNoReport;
    ASSERT_EQ(
        studio
            .Drive("InsertFiles", {QStringList{QString::fromStdString(dir + "/plate.stl")}, 1}, yes)
            .Value()
            .toInt(),
        1);
    std::vector<int> shown;
    studio.Ribbon("ExecuteCommand", {40100, 0});
    Answer window;
    ASSERT_TRUE(WaitFor(
        [&] {
            const Answer p = studio.Call(kDriver, "PendingDialog");
            if (p.Value().toInt() == 410) {
                window = p;
                return true;
            }
            studio.AnswerPending(yes, &shown);
            return false;
        },
        120s))
        << ::testing::PrintToString(shown);
    EXPECT_EQ(window.Value(2).toString().toStdString(), "Change Resin and press restart");
    EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {QString("OK")}).Value().toBool());
    EXPECT_TRUE(WaitFor([&] { return NoPendingWindow(studio); }, 30s));
    EXPECT_FALSE(studio.Pane(0).startsWith("Job ")) << studio.Pane(0).toStdString();
    const std::string log = FileText(studio.Data() + "/Log/VarnoJQ.log");
    EXPECT_EQ(log.find("Added Job"), std::string::npos) << log;
    EXPECT_EQ(studio.Quit(), 0);
}

// A support change on a three-material tray (the default properties taken
// with OK, while the grid style follows the support): the tray's model
// materials become those its models use, the last one repeated to the
// printer's slots, as the saved tray says.
TEST(StudioProgramTest, SupportChangeWritesTheJobsMaterials) {
    StudioProgram studio(TempDir("vxstudiosupportmix"), 1, 16);
    std::ofstream(studio.Data() + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n[Improve support]\r\nDo Pedestal=0\r\n"
           "[Machine Settings]\r\nMachine Type=16\r\n[Resin Type]\r\nColor=Rigid Black\r\n"
           "Resin2=Rigid White\r\nResin3=Pellix Clear\r\nSupport=FullCure705\r\n";
    ASSERT_TRUE(studio.BusUp());
    // The default properties are the printer's, from its server.
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    ASSERT_EQ(InsertQuietly(studio, studio.Dir() + "/a.stl"), 1);
    const auto ok = [](int, const QString&) { return QString("OK"); };
    const auto keys = [&](const char* name) {
        const std::string saved = studio.Dir() + "/" + name + ".vrntf";
        EXPECT_TRUE(
            studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}, ok).Value().toBool());
        std::map<std::string, std::string> out;
        const std::string text = FileText(saved);
        for (const char* key : {"Color", "Resin2", "Resin3"}) {
            const std::string mark =
                std::string("Category Resin Type\r\nName ") + key + "\r\nValue ";
            const std::size_t at = text.find(mark);
            out[key] = at == std::string::npos
                           ? std::string()
                           : text.substr(at + mark.size(),
                                         text.find("\r\n", at + mark.size()) - at - mark.size());
        }
        return out;
    };
    // Before: the tray's three materials as loaded.
    EXPECT_EQ(keys("before")["Resin3"], "Pellix Clear");
    // The default properties taken: the support is applied again.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40426, 0}).error.isEmpty());
    // (The properties sheet has no id of ours: its buttons tell it is up.)
    EXPECT_TRUE(WaitFor([&] { return !studio.PendingButtons().isEmpty(); }, 30s));
    studio.Call(kDriver, "AnswerDialog", {QString("OK")});
    EXPECT_TRUE(WaitFor([&] { return studio.PendingButtons().isEmpty(); }, 30s));
    const std::map<std::string, std::string> after = keys("after");
    EXPECT_EQ(after.at("Color"), "Rigid Black");
    EXPECT_EQ(after.at("Resin2"), "Rigid Black");
    EXPECT_EQ(after.at("Resin3"), "Rigid Black");
    EXPECT_EQ(studio.Quit(), 0);
}

// A tray template of the station: a tray whose tray node is drawn from
// `trayStl` (the plate's model, 2 mm below the models' floor).
void DrawnTrayTemplate(const std::string& path, const std::string& trayStl) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream(path, std::ios::binary)
        << header << "\r\n"
        << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName template\r\n"
           "Extb V01.01 Id 2 Parent 1 Size 12\r\nFile "
        << trayStl
        << "\r\nName tray\r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\n"
           "Z Axis 0 0 1\r\nTransform\r\n1 0 0 0\r\n0 1 0 0\r\n0 0 1 -2\r\n0 0 0 1\r\n"
           "Visible TRUE\r\n"
           "Attr V01.00 Id 3 Parent 2 Size 2\r\nName VxType\r\nValue Tray\r\n"
           "END  V01.00 Id 4 Parent 0 Size 0\r\n";
}

// A model material chosen whose tray template differs: the tray node is
// drawn from the new template's file (and the old one's box gives way to
// the new one's), as the saved tray says.
TEST(StudioProgramTest, AMaterialsTrayTemplateRedrawsTheTray) {
    // A printer of several model materials with two loaded, so that the
    // first slot's combo offers the second.
    StudioProgram studio(TempDir("vxstudiotraytemplate"), 1, 16);
    std::ofstream(studio.Data() + "/Config/varno.ini", std::ios::app) << "Resin2=VeroClear\r\n";
    const std::string models = studio.Dir() + "/root/Template/Models";
    fs::create_directories(models);
    // Two materials, each with its tray template drawn from its own plate.
    struct Plate {
        const char* material;
        float x, y;
    } plates[] = {{"FullCure720", 100, 80}, {"VeroClear", 60, 50}};
    TrayTemplateMap map;
    for (const Plate& p : plates) {
        // (The material's own template, whatever the job's mode.)
        const std::string file = std::string("10Inch Trivane70 ") + p.material + ".vrntf";
        const std::string plate = studio.Dir() + "/plate_" + p.material + ".stl";
        trayfiles::BoxStl(plate, p.x, p.y, 2);
        DrawnTrayTemplate(models + "/" + file, plate);
        CTrayData record;
        record.fileName = plate;
        const float box[6] = {0, 0, 0, p.x, p.y, 40};
        std::copy(box, box + 6, record.box);
        std::copy(box, box + 6, record.boxV);
        std::string key = file;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        map[key] = record;
        std::ofstream(studio.Data() + "/Config/" + p.material + ".vmt");
    }
    const std::vector<uint8_t> bytes = StoreTrayTemplates(&map);
    std::ofstream(studio.Data() + "/trays.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[Env]\r\nQR_ROOT=" << studio.Dir()
        << "/root\r\n[VxDocTypes]\r\nTray.NewTemplate=" << models
        << "/10Inch Trivane70 FullCure720.vrntf\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    const auto ok = [](int, const QString&) { return QString("OK"); };
    // The plate the saved tray's tray node is drawn from.
    const auto plateOf = [&](const char* name) {
        const std::string saved = studio.Dir() + "/" + name + ".vrntf";
        EXPECT_TRUE(
            studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}, ok).Value().toBool());
        const std::string text = FileText(saved);
        const std::size_t tray = text.find("Name VxType\r\nValue Tray");
        const std::size_t file = text.rfind("File ", tray);
        if (tray == std::string::npos || file == std::string::npos)
            return std::string();
        return fs::path(text.substr(file + 5, text.find("\r\n", file) - file - 5))
            .filename()
            .string();
    };
    EXPECT_EQ(plateOf("first"), "plate_FullCure720.stl");
    EXPECT_TRUE(
        studio.Ribbon("SetElementText", {S(1), 40101, QString("VeroClear")}).error.isEmpty());
    EXPECT_TRUE(WaitFor(
        [&] {
            return studio.Ribbon("GetComboItemText", {S(1), 40101, S(-1)}).Value().toString() ==
                   "VeroClear";
        },
        30s));
    EXPECT_EQ(plateOf("second"), "plate_VeroClear.stl");
    EXPECT_EQ(studio.Quit(), 0);
}

} // namespace studio_program_test
