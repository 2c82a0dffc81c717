// What the tray application shows a user, read as the user reads it: the
// menus' labels, the plane alignment's bar, the status panes, the model
// tree and the about sheet, with VxStudio started on a private session bus
// and driven through its automation object.
#include "ChildProcess.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include <gtest/gtest.h>

#include <QDBusMetaType>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace studio_shown_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace studio_test;

class ShownProgram : public TempProgram {
public:
    explicit ShownProgram(const char* stem) : TempProgram(stem, "shown") {
        WriteStation(Data(), StationIni());
    }
    bool Command(int id) { return Ribbon("ExecuteCommand", {id, 0}).error.isEmpty(); }
    int State(int id) { return Driver("CommandState", {id}).Value().toInt(); }
    bool DialogOpen() { return !PendingButtons().isEmpty(); }
    // A driver call whose windows are answered No (else their first
    // button) until it returns.
    Answer Quietly(const char* method, const QList<QVariant>& args) {
        return DriveWhile(
            method, args,
            [&] {
                const QStringList buttons = PendingButtons();
                if (!buttons.isEmpty())
                    Driver("AnswerDialog", {buttons.contains("No") ? "No" : buttons.front()});
            },
            120s);
    }
    int Insert(const std::vector<std::string>& paths) {
        QStringList list;
        for (const std::string& p : paths)
            list << QString::fromStdString(p);
        return Quietly("InsertFiles", {list, 1}).Value().toInt();
    }
    // The menus' items as "ID TEXT" lines, a sub-menu as "0 TEXT".
    QStringList MenuLines() {
        return Driver("RibbonButtons", {QString("menus")}).Value().toStringList();
    }
    // The model tree's rows below its root: their names.
    std::vector<std::string> TreeNames() {
        std::vector<std::string> names;
        for (const QString& line : Driver("SceneTreeItems").Value().toStringList()) {
            const QStringList parts = line.split('\t');
            if (parts.size() >= 4 && parts[0].toInt() > 0)
                names.push_back(parts[1].toStdString());
        }
        return names;
    }
};

// Every command a menu of the program names, with the label that says
// what the command does.
const std::map<int, std::string>& CommandLabels() {
    static const std::map<int, std::string> labels = {
        // The application menu.
        {57600, "&New"},
        {57601, "&Open..."},
        {57603, "&Save"},
        {57604, "Save &As..."},
        {30044, "Save &Bitmap...\tCtrl+B"},
        {173, "&Import VRML File..."},
        {174, "&Import AMF File..."},
        {188, "&Import DXD File..."},
        {30046, "&Import Packed Job..."},
        {30045, "&Export Packed Job..."},
        {40201, "Build &Properties..."},
        {40426, "&User Preferences..."},
        {40276, "&Machine Properties..."},
        {40441, "&Restart"},
        {30067, "Op&tions"},
        {57665, "E&xit"},
        // Edit.
        {57643, "&Undo"},
        {57644, "&Redo"},
        {57635, "Cu&t"},
        {57634, "&Copy"},
        {57637, "&Paste\tCtrl+V"},
        {57639, "Paste &Special"},
        {40472, "&Delete"},
        {57642, "Select &All"},
        // View.
        {40223, "Single View"},
        {40226, "4 Views"},
        {30021, "Zoom Tray"},
        {30022, "Zoom Work Area"},
        {30023, "Zoom Object"},
        {30457, "Default View"},
        {30450, "Top View"},
        {30458, "South East Isometric"},
        {30454, "Right View"},
        {30455, "Left View"},
        {30452, "Front View"},
        {30453, "Back View"},
        {30451, "Bottom View"},
        // Object.
        {30061, "&Insert..."},
        {30408, "&Transform..."},
        {30409, "&Change Units..."},
        {40232, "&Lay On"},
        {40306, "Lock &Orientation"},
        {30417, "Flip &X"},
        {30418, "Flip &Y"},
        {30419, "Flip &Z"},
        {30404, "Mirror &X"},
        {30405, "Mirror &Y"},
        {30406, "Mirror &Z"},
        {40235, "S&plit..."},
        {40237, "Separate Into S&hells"},
        {40210, "Group to &Assembly"},
        {30054, "U&ngroup"},
        {40439, "&Email Varno Digital file..."},
        // Tools.
        {30300, "&Tray Properties..."},
        {30301, "&Machine Settings..."},
        {40250, "&Constraints Settings..."},
        {40251, "Placement &Validation"},
        {40252, "Automatic &Placement"},
        {40253, "S&ection"},
        {40501, "&Default"},
        {40502, "&Reinforced"},
        {40240, "Select &Plane"},
        {40241, "Align &Bottom"},
        {40242, "Align &Top"},
        {40243, "Align &Front"},
        {40244, "Align &Back"},
        {40245, "Align &Left"},
        {40246, "Align &Right"},
        {40300, "&Sample"},
        {40301, "&Flip Normals"},
        {40303, "Write Node"},
        {40304, "Sample &Progress"},
        {40305, "Sample &HTML Page"},
        {40320, "&Box Tray"},
        {40321, "&Belvon Tray"},
        {40322, "&Mixora 500 Tray"},
        {40323, "&Vesk 500V Tray"},
        {40260, "&Professional Mode"},
        {40255, "&Time/Material Estimation"},
        {40277, "Assembly &Map ..."},
        {30066, "&Customize..."},
        {30067, "&Options..."},
        // Debug and Help.
        {40445, "Clear"},
        {40446, "Reset"},
        {40447, "Rebuild"},
        {40451, "Simple"},
        {40470, "Rfefesh All Views"},
        {57667, "&Help Topics"},
        {57664, "&About Varno Studio..."},
        {40420, "&Blue Theme"},
        {40421, "B&lack Theme"},
        {40422, "&Silver Theme"},
        {40423, "&Aqua Theme"},
        // The job manager's menus.
        {40414, "Res&tart Job"},
        {40454, "P&ause..."},
        {40415, "&Stop..."},
        {40416, "R&esume"},
        {40417, "&Delete Job..."},
        {40419, "Edit Job..."},
        {40455, "&Scheduler"},
        {40438, "Show 3dProgress"},
        {40432, "&Delete..."},
        {40452, "View..."},
        {40453, "Edit..."},
        {40459, "Mo&del Accuracy"},
        {40458, "&Report Log Files..."},
        {40448, "Machine Status"},
    };
    return labels;
}

TEST(StudioShownTest, MenuLabelsNameTheirCommands) {
    ShownProgram studio("vxstudiolabels");
    ASSERT_TRUE(studio.BusUp());
    std::ofstream(studio.Dir() + "/VxStudio.ini")
        << "[Quintrel]\r\nWithSamples=1\r\nWithDebugMenu=1\r\n[VxOptions]\r\nAutoOrient=0\r\n";
    ASSERT_TRUE(studio.Start());

    // The tray's menus, then the job manager's: each command's label is
    // its own, whichever menu holds it.
    std::set<int> seen;
    const auto check = [&](const char* where) {
        SCOPED_TRACE(where);
        const QStringList lines = studio.MenuLines();
        EXPECT_FALSE(lines.isEmpty());
        for (const QString& line : lines) {
            const int id = line.section(' ', 0, 0).toInt();
            // Sub-menus, and the recent trays named by their paths.
            if (id == 0 || (id >= 57616 && id <= 57631))
                continue;
            const std::string text = line.section(' ', 1).toStdString();
            const auto expected = CommandLabels().find(id);
            if (expected == CommandLabels().end()) {
                ADD_FAILURE() << "no label known for " << id << " \"" << text << "\"";
                continue;
            }
            EXPECT_EQ(text, expected->second) << id;
            seen.insert(id);
        }
    };
    check("tray");
    EXPECT_TRUE(
        studio.Ribbon("SetActiveCategory", {QVariant::fromValue<short>(3)}).error.isEmpty());
    ASSERT_TRUE(
        WaitFor([&] { return studio.Ribbon("GetActiveCategory").Value().toInt() == 3; }, 30s));
    check("job manager");
    // The commands whose labels named others are among those shown.
    for (int id : {40232, 40235, 40250, 40253, 40277, 40303, 40241, 40242, 40243, 40244, 40245,
                   40246, 40439, 40501, 40502})
        EXPECT_TRUE(seen.count(id)) << id;
    EXPECT_TRUE(seen.count(40432) || seen.count(40414)) << "a job menu";

    // The plane alignment's bar: a picked face, then the six directions,
    // each under its own name.
    EXPECT_TRUE(
        studio.Ribbon("SetActiveCategory", {QVariant::fromValue<short>(1)}).error.isEmpty());
    trayfiles::BoxStl(studio.Dir() + "/box.stl", 10, 8, 5);
    ASSERT_EQ(studio.Insert({studio.Dir() + "/box.stl"}), 1);
    ASSERT_TRUE(studio.Command(40240));
    EXPECT_TRUE(WaitFor([&] { return studio.State(40240) == 3; }, 10s));
    ASSERT_TRUE(studio.Command(57642));
    ASSERT_TRUE(WaitFor([&] { return studio.Driver("ClickModel").Value().toBool(); }, 10s));
    QStringList bar;
    EXPECT_TRUE(WaitFor(
        [&] {
            bar = studio.Driver("WindowItems", {QString("Mini Toolbar")}).Value(1).toStringList();
            return bar.size() == 6;
        },
        30s))
        << bar.join("|").toStdString();
    EXPECT_EQ(bar, (QStringList{"Top", "Front", "Left", "Bottom", "Back", "Right"}));
    if (OnXServer()) {
        const std::string shot = ScreenshotDir() + "/VxStudio_plane_alignment_bar.png";
        EXPECT_TRUE(
            studio.Driver("GrabDialog", {QString("Mini Toolbar"), QString::fromStdString(shot)})
                .Value()
                .toBool());
        const std::string window = ScreenshotDir() + "/VxStudio_tray_labels.png";
        EXPECT_TRUE(studio.Driver("GrabWindow", {QString::fromStdString(window)}).Value().toBool());
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// The status panes follow the tray shown: a finished step's name goes, an
// estimate's figures go with the tray they were made for, and a tray
// opened or made starts at "Ready". The program's logs go to the
// station's Log folder, not to the folder it was started from.
TEST(StudioShownTest, StatusPanesFollowTheTrayShown) {
    const std::string start = TempDir("vxstudiostart");
    ASSERT_FALSE(start.empty());
    const fs::path before = fs::current_path();
    fs::current_path(start);
    ChildProcess printer({PRINTER_SIM_PROGRAM, "--port", "0", "--out", start + "/printed"});
    std::string line;
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    ShownProgram studio("vxstudiopanes");
    ASSERT_TRUE(studio.BusUp());
    WriteStation(studio.Data(), StationIni(std::stoi(line.substr(5))));
    std::ofstream(studio.Dir() + "/VxStudio.ini") << "[Quintrel]\r\nMultiMaterial=0\r\n";
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    const std::string box = studio.Dir() + "/box.stl";
    trayfiles::BoxStl(box, 10, 8, 3);

    const auto insertAndEstimate = [&] {
        ASSERT_EQ(studio.Insert({box}), 1);
        // The orientation's step ended with the insertion.
        EXPECT_EQ(studio.Pane(0).toStdString(), "Ready");
        ASSERT_TRUE(studio.Command(40275));
        EXPECT_TRUE(WaitFor(
            [&] {
                if (studio.DialogOpen())
                    studio.Driver("AnswerDialog", {studio.PendingButtons().front()});
                return studio.Pane(0).startsWith("Build time ");
            },
            120s))
            << studio.Pane(0).toStdString();
        EXPECT_TRUE(studio.Pane(1).startsWith("Tray Size__")) << studio.Pane(1).toStdString();
    };
    const auto answerNo = [&](int command) {
        ASSERT_TRUE(studio.Command(command));
        WaitFor(
            [&] {
                const QStringList buttons = studio.PendingButtons();
                if (buttons.isEmpty())
                    return studio.Pane(1).isEmpty();
                studio.Driver("AnswerDialog", {buttons.contains("No") ? "No" : buttons.front()});
                return false;
            },
            30s);
    };
    const struct {
        const char* name;
        int command;
        const char* message; // pane 0 after it; null: as it was
    } rows[] = {
        {"new tray", 57600, "Ready"},
        {"tray closed", 57602, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        insertAndEstimate();
        const QString message = studio.Pane(0);
        answerNo(row.command);
        EXPECT_EQ(studio.Pane(1).toStdString(), "");
        if (row.message)
            EXPECT_EQ(studio.Pane(0).toStdString(), row.message);
        else
            EXPECT_EQ(studio.Pane(0), message);
    }
    EXPECT_EQ(studio.Quit(), 0);
    fs::current_path(before);
    for (const char* log : {"Varno.log", "Varno_debug.log"}) {
        EXPECT_FALSE(fs::exists(fs::path(start) / log)) << log;
        EXPECT_TRUE(fs::exists(fs::path(studio.Data()) / "Log" / log)) << log;
    }
    fs::remove_all(start);
}

// The model tree lists the user's models and nothing else: the drawings
// the program keeps in the scene (the selection's boxes and lines, the
// plane marker) have no rows, and Select All, Delete and the model count
// see the models alone.
TEST(StudioShownTest, ModelTreeRowsAreTheModels) {
    ShownProgram studio("vxstudiotree");
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(studio.TreeNames().empty());
    trayfiles::BoxStl(studio.Dir() + "/first.stl", 10, 8, 3);
    trayfiles::BoxStl(studio.Dir() + "/second.stl", 6, 6, 6);
    ASSERT_EQ(studio.Insert({studio.Dir() + "/first.stl", studio.Dir() + "/second.stl"}), 2);
    const std::vector<std::string> models{"first", "second"};
    const auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(studio.TreeNames()), models);
    // The plane marker made and shown, the selection's drawings with it.
    ASSERT_TRUE(studio.Command(40240));
    ASSERT_TRUE(studio.Command(57642));
    ASSERT_TRUE(WaitFor([&] { return studio.Driver("ClickModel").Value().toBool(); }, 10s));
    EXPECT_EQ(sorted(studio.TreeNames()), models);
    ASSERT_TRUE(studio.Command(40240));
    EXPECT_TRUE(WaitFor([&] { return studio.State(40240) == 1; }, 10s));
    // Select All selects the two models' rows, nothing else.
    ASSERT_TRUE(studio.Command(57642));
    std::vector<std::string> selected;
    EXPECT_TRUE(WaitFor(
        [&] {
            selected.clear();
            for (const QString& line : studio.Driver("SceneTreeItems").Value().toStringList())
                if (line.endsWith("S"))
                    selected.push_back(line.section('\t', 1, 1).toStdString());
            return sorted(selected) == models;
        },
        10s))
        << selected.size();
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 2");
    // Delete takes the models; no row is left behind.
    EXPECT_TRUE(WaitFor([&] { return studio.State(40472) & 1; }, 10s));
    ASSERT_TRUE(studio.Command(40472));
    EXPECT_TRUE(WaitFor([&] { return studio.TreeNames().empty(); }, 10s))
        << studio.TreeNames().size();
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 0"; }, 10s))
        << studio.Pane(2).toStdString();
    EXPECT_EQ(studio.Quit(), 0);
}

// With the job manager shown, the items of its Job menus answer (their
// commands have handlers), and Machine Status, asked of the station's
// client program, names that program when it cannot be reached rather
// than the server that is there.
TEST(StudioShownTest, JobMenusAnswerAndMachineStatusNamesItsProgram) {
    ShownProgram studio("vxstudiojobmenus");
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(
        studio.Ribbon("SetActiveCategory", {QVariant::fromValue<short>(3)}).error.isEmpty());
    ASSERT_TRUE(
        WaitFor([&] { return studio.Ribbon("GetActiveCategory").Value().toInt() == 3; }, 30s));
    for (int id : {40414, 40454, 40415, 40416, 40417, 40419, 40455, 40438, 40432, 40452, 40453,
                   40458, 40448})
        EXPECT_TRUE(WaitFor([&] { return studio.State(id) != -1; }, 10s)) << id;
    ASSERT_TRUE(studio.Command(40448));
    QStringList texts;
    EXPECT_TRUE(WaitFor(
        [&] {
            texts = studio.Driver("WindowTexts", {QString("Zuz Erevevu")}).Value().toStringList();
            return texts.join("\n").contains("LocalJQ");
        },
        30s))
        << texts.join("|").toStdString();
    EXPECT_FALSE(texts.join("\n").contains("Can't connect to Zuz Erevevu"));
    EXPECT_EQ(studio.Quit(), 0);
}

// The job manager on a station where neither the job queue server nor the
// client program can be reached: there is nothing to ask, so no "Can't
// connect" box comes up (that box tells of a program that was reached and
// failed its reading); the lists stay as they are.
TEST(StudioShownTest, TheJobManagerWithNoJobQueueProgramShowsNoConnectBox) {
    ShownProgram studio("vxstudionoqueue");
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(
        studio.Ribbon("SetActiveCategory", {QVariant::fromValue<short>(3)}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] { return !studio.Driver("JobManagerTexts").Value().toStringList().isEmpty(); }, 30s));
    // The first reading runs as the window opens, the next ones every 4 s.
    const auto boxed = [&] {
        const QStringList texts =
            studio.Driver("WindowTexts", {QString("Zuz Erevevu")}).Value().toStringList();
        return texts.join("\n").contains("Can't connect to Zuz Erevevu");
    };
    EXPECT_FALSE(WaitFor(boxed, 9s));
    EXPECT_TRUE(studio.PendingButtons().isEmpty());
    EXPECT_EQ(studio.Quit(), 0);
}

// A tray saved under another name: its window is titled by that name.
TEST(StudioShownTest, TrayWindowTakesTheNameItWasSavedAs) {
    ShownProgram studio("vxstudiotitle");
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    const auto titles = [&] { return studio.Driver("TrayWindowTitles").Value().toStringList(); };
    ASSERT_TRUE(WaitFor([&] { return titles().size() == 1; }, 30s));
    const QString before = titles().front();
    trayfiles::BoxStl(studio.Dir() + "/box.stl", 10, 8, 3);
    ASSERT_EQ(studio.Insert({studio.Dir() + "/box.stl"}), 1);
    const std::string path = studio.Dir() + "/Renamed Tray.vtf";
    const Answer saved = studio.Quietly("SaveDocumentAs", {QString::fromStdString(path)});
    ASSERT_TRUE(saved.Value().toBool()) << saved.error.toStdString();
    ASSERT_TRUE(fs::exists(path));
    QStringList now;
    EXPECT_TRUE(WaitFor(
        [&] {
            now = titles();
            return now == QStringList{"Renamed Tray.vtf"};
        },
        30s))
        << now.join("|").toStdString() << " (before: " << before.toStdString() << ")";
    EXPECT_EQ(studio.Quit(), 0);
}

// A model's own keys in a tray saved in its text form: the records whose
// parent is the model node of file `file`, by name.
std::map<std::string, std::string> ModelKeys(const std::string& tray, const std::string& file) {
    std::ifstream in(tray);
    std::map<int, int> parents;
    std::map<int, std::string> files;
    std::map<int, std::map<std::string, std::string>> keys;
    std::string line, name;
    int current = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string kind, version, idWord, parentWord;
        int id = 0, parent = 0;
        if (line.size() > 5 && line[4] == ' ' && line.compare(5, 1, "V") == 0 &&
            (words >> kind >> version >> idWord >> id >> parentWord >> parent) && idWord == "Id" &&
            parentWord == "Parent") {
            current = id;
            parents[id] = parent;
        } else if (current && line.rfind("Name ", 0) == 0) {
            name = line.substr(5);
        } else if (current && line.rfind("Value ", 0) == 0) {
            keys[parents[current]][name] = line.substr(6);
        } else if (current && line.rfind("File ", 0) == 0) {
            files[current] = line.substr(5);
        }
    }
    for (const auto& [id, path] : files)
        if (fs::path(path).filename() == file)
            return keys[id];
    return {};
}

// A change of support reads the tray material's records again, and every
// model takes their grid style and, for the printers' own support, whether
// it is built hollow.
TEST(StudioShownTest, ModelsFollowTheSupport) {
    ShownProgram studio("vxstudiosupport");
    ASSERT_TRUE(studio.BusUp());
    std::string ini = StationIni();
    ini.replace(ini.find("FullCure705"), 11, "KRM404");
    WriteStation(studio.Data(), ini);
    // The default properties are the printer's, from its server.
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/box.stl", 10, 8, 3);
    ASSERT_EQ(studio.Insert({studio.Dir() + "/box.stl"}), 1);
    const auto saved = [&](const char* name) {
        const std::string path = studio.Dir() + "/" + name + ".vtf";
        studio.Quietly("SaveDocumentAs", {QString::fromStdString(path)});
        return ModelKeys(path, "box.stl");
    };
    const std::map<std::string, std::string> before = saved("before");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.count("Do Hollow"), 0u);
    // The default properties' OK applies the tray's support again.
    ASSERT_TRUE(studio.Command(40426));
    ASSERT_TRUE(WaitFor([&] { return studio.DialogOpen(); }, 30s));
    const QStringList buttons = studio.PendingButtons();
    ASSERT_TRUE(buttons.contains("OK")) << buttons.join(",").toStdString();
    EXPECT_TRUE(studio.Driver("AnswerDialog", {QString("OK")}).Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return !studio.DialogOpen(); }, 30s));
    const std::map<std::string, std::string> after = saved("after");
    EXPECT_EQ(after.count("Do Hollow"), 1u);
    EXPECT_EQ(after.count("Grid Style"), 1u);
    EXPECT_EQ(studio.Quit(), 0);
}

// An import command given a file of another kind says so, naming both
// kinds, and leaves neither a model nor an import folder behind.
TEST(StudioShownTest, ImportOfAnotherKindIsExplained) {
    ShownProgram studio("vxstudioforeign");
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    const std::string box = studio.Dir() + "/box.stl";
    trayfiles::BoxStl(box, 10, 8, 3);
    const std::string amf = studio.Dir() + "/part.amf";
    std::ofstream(amf) << "<?xml version=\"1.0\"?><amf unit=\"millimeter\"></amf>\n";
    const struct {
        const char* name;
        const char* kind;
        std::string path;
        std::vector<std::string> said; // in the message, in any order
    } rows[] = {
        {"a model for VRML", "VRML", box, {"VRML", "box.stl", "STL"}},
        {"an AMF file for dental cases", "DXD", amf, {"DXD", "part.amf", "AMF"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QString text;
        const Answer a = studio.DriveWhile(
            "ImportFile", {QString(row.kind), QString::fromStdString(row.path)},
            [&] {
                const Answer p = studio.Driver("PendingDialog");
                if (p.Value(3).toStringList().isEmpty())
                    return;
                text = p.Value(2).toString();
                studio.Driver("AnswerDialog", {p.Value(3).toStringList().front()});
            },
            60s);
        EXPECT_TRUE(a.error.isEmpty()) << a.error.toStdString();
        EXPECT_EQ(a.Value().toInt(), 0);
        for (const std::string& word : row.said)
            EXPECT_TRUE(text.contains(QString::fromStdString(word)))
                << word << " in " << text.toStdString();
        EXPECT_TRUE(studio.TreeNames().empty());
        for (const char* folder : {"Temp-VRML", "Temp-AMF", "Temp-DXD"})
            EXPECT_FALSE(fs::exists(fs::path(studio.Data()) / folder)) << folder;
    }
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 0");
    EXPECT_EQ(studio.Quit(), 0);
}

} // namespace studio_shown_test
