// The tray application's own commands as a user reaches them: VxStudio
// started on a private session bus, its commands run through the ribbon's
// automation object and its dialogs filled and answered through the driver;
// what they did is read back from the tray saved in its text form and
// measured here (the models' meshes with their units and matrices).
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QVariant>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace studio_commands_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace studio_test;

// --- the saved tray as this test reads it ---

using Vec = std::array<double, 3>;

std::vector<Vec> StlVertices(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Vec> out;
    if (bytes.size() < 84)
        return out;
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    if (bytes.size() != 84 + std::size_t(count) * 50)
        return out;
    for (uint32_t i = 0; i < count; ++i)
        for (int v = 0; v < 3; ++v) {
            float p[3];
            std::memcpy(p, bytes.data() + 84 + i * 50 + 12 + v * 12, 12);
            out.push_back({p[0], p[1], p[2]});
        }
    return out;
}

// A model of a saved text tray: its file, its units (micrometres a unit),
// its group and its matrix on the tray (its own times its groups').
struct TrayModel {
    std::string file;
    int units = 1000;
    int parent = 0;
    std::map<std::string, std::string> data; // its user data by key
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // The extents of its mesh as it stands on the tray, mm.
    Vec Extents() const {
        Vec lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
        const double scale = units / 1000.0;
        for (const Vec& p : StlVertices(file))
            for (int r = 0; r < 3; ++r) {
                const double q = m[r][0] * p[0] * scale + m[r][1] * p[1] * scale +
                                 m[r][2] * p[2] * scale + m[r][3];
                lo[r] = std::min(lo[r], q);
                hi[r] = std::max(hi[r], q);
            }
        return {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    }
};

std::vector<TrayModel> ReadTextTray(const std::string& path) {
    std::ifstream in(path);
    struct Record {
        std::string kind;
        int parent = 0;
        TrayModel model;
        std::string attrName;
    };
    std::map<int, Record> records;
    std::vector<int> order;
    std::string line;
    Record* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string kind, version, idWord, parentWord;
        int id = 0, parent = 0;
        if (line.size() > 5 && line[4] == ' ' && line.compare(5, 1, "V") == 0 &&
            (words >> kind >> version >> idWord >> id >> parentWord >> parent) && idWord == "Id" &&
            parentWord == "Parent") {
            current = &records[id];
            current->kind = kind;
            current->parent = parent;
            order.push_back(id);
        } else if (current && (current->kind == "Attr" || current->kind == "Att2")) {
            if (line.rfind("Name ", 0) == 0)
                current->attrName = line.substr(5);
            else if (line.rfind("Value ", 0) == 0) {
                auto owner = records.find(current->parent);
                if (owner != records.end()) {
                    owner->second.model.data[current->attrName] = line.substr(6);
                    if (current->attrName == "Units")
                        owner->second.model.units = std::atoi(line.substr(6).c_str());
                }
            }
        } else if (current && line.rfind("File ", 0) == 0) {
            std::string file = line.substr(5);
            if (!file.empty() && file.front() != '/')
                file = (fs::path(path).parent_path() / file).string();
            current->model.file = file;
        } else if (current && line == "Transform") {
            for (auto& row : current->model.m) {
                std::getline(in, line);
                std::istringstream(line) >> row[0] >> row[1] >> row[2] >> row[3];
            }
        }
    }
    std::vector<TrayModel> models;
    for (int id : order) {
        const Record& r = records[id];
        if (fs::path(r.model.file).extension() != ".stl")
            continue;
        TrayModel placed = r.model;
        placed.parent = r.parent;
        for (auto up = records.find(r.parent); up != records.end();
             up = records.find(up->second.parent)) {
            double product[4][4] = {};
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    for (int k = 0; k < 4; ++k)
                        product[i][j] += up->second.model.m[i][k] * placed.m[k][j];
            std::memcpy(placed.m, product, sizeof product);
        }
        models.push_back(placed);
    }
    return models;
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip archive of one stored entry carrying `comment`: what the insert
// dialog reads of a model assembly package.
void CommentedPackage(const std::string& path, const std::string& comment) {
    const std::string name = "note.txt", data = "x";
    std::string out;
    auto u16 = [&](uint32_t v) {
        out.push_back(char(v & 0xff));
        out.push_back(char((v >> 8) & 0xff));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    const uint32_t crc = Crc32(data);
    u32(0x04034b50);
    u16(10), u16(0), u16(0), u16(0), u16(0);
    u32(crc), u32(uint32_t(data.size())), u32(uint32_t(data.size()));
    u16(uint32_t(name.size())), u16(0);
    out += name + data;
    const uint32_t directory = uint32_t(out.size());
    u32(0x02014b50);
    u16(20), u16(10), u16(0), u16(0), u16(0), u16(0);
    u32(crc), u32(uint32_t(data.size())), u32(uint32_t(data.size()));
    u16(uint32_t(name.size())), u16(0), u16(0), u16(0), u16(0);
    u32(0), u32(0);
    out += name;
    const uint32_t directorySize = uint32_t(out.size()) - directory;
    u32(0x06054b50);
    u16(0), u16(0), u16(1), u16(1);
    u32(directorySize), u32(directory);
    u16(uint32_t(comment.size()));
    out += comment;
    std::ofstream(path, std::ios::binary) << out;
}

// --- the program ---

class CommandsProgram : public Program {
public:
    explicit CommandsProgram(const std::string& dir) : Program(dir, "commands") {
        WriteStation(Data(), StationIni(1, 12, false));
        KeepServerAfterJobs(m_Dir);
    }
    // The id of the modal window open now (0 none; -1 a window without id).
    int PendingId() {
        const Answer p = Driver("PendingDialog");
        if (p.Value(3).toStringList().isEmpty())
            return 0;
        return p.Value(0).toInt() ? p.Value(0).toInt() : -1;
    }
    bool AwaitDialog(int id) {
        return WaitFor([&] { return PendingId() == id; }, 30s);
    }
    // Presses `button` and waits for the window to close (another may open).
    bool Press(const QString& button) {
        const int id = PendingId();
        if (!Driver("AnswerDialog", {button}).Value().toBool())
            return false;
        return WaitFor([&] { return PendingId() != id; }, 30s);
    }
    bool Set(const QString& name, const QString& value) {
        return Driver("SetDialogControl", {name, value}).Value().toBool();
    }
    // The named controls of the modal window: value and whether shown.
    std::map<std::string, std::pair<std::string, bool>> Controls() {
        std::map<std::string, std::pair<std::string, bool>> out;
        for (const QString& row : Driver("DialogControls").Value().toStringList()) {
            const QStringList parts = row.split('\t');
            if (parts.size() == 3)
                out[parts[0].toStdString()] = {parts[1].toStdString(), parts[2] == "1"};
        }
        return out;
    }
    // Answers every window that opens with OK until `done`.
    bool AwaitQuietly(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return WaitFor(
            [&] {
                if (done())
                    return true;
                if (PendingId() != 0)
                    Driver("AnswerDialog", {QString("OK")});
                return false;
            },
            limit);
    }
    // A driver call that may open windows, each answered with `button`
    // (OK where it has no such button), until it returns.
    Answer DriveAnswering(const char* method, const QList<QVariant>& args, const QString& button) {
        return DriveWhile(
            method, args,
            [&] {
                const QStringList buttons = PendingButtons();
                if (!buttons.isEmpty())
                    Driver("AnswerDialog", {buttons.contains(button) ? button : buttons.front()});
            },
            120s);
    }
    // The tray saved in its text form.
    std::vector<TrayModel> SavedTray(const std::string& name) {
        const std::string path = m_Dir + "/" + name + ".vtf";
        DriveWhile(
            "SaveDocumentAs", {QString::fromStdString(path)},
            [&] {
                if (PendingId() != 0)
                    Driver("AnswerDialog", {QString("OK")});
            },
            120s);
        return ReadTextTray(path);
    }
};

// --- the insert and open dialogs ---

constexpr int kInsertDialog = 144, kOpenDialog = 142;

// One insertion through the dialog as a user makes it: the row's files,
// copies and units chosen, its boxes set, Insert pressed.
struct InsertRow {
    const char* name;
    std::vector<std::string> files;
    int copies;
    const char* units;
    bool assembly;
    int modelsAfter; // models on the tray once it is done
};

TEST(StudioCommandsTest, InsertAndOpenDialogsDoWhatTheUserSets) {
    CommandsProgram studio(TempDir("vxstudiocmds"));
    ASSERT_TRUE(studio.BusUp());
    // A station set up for several materials: the insert dialog offers
    // assemblies.
    ASSERT_TRUE(platform::profile::WriteString(studio.Dir() + "/VxStudio.ini", "Config",
                                               "Multi Material Mode", "1"));
    // Automatic placement stored on; the first insertion unchecks it, so
    // that the models stay where they were put.
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[VxOptions]\r\nAutoLayout=1\r\n[VxDocTypes]\r\nTray.FileOpenMask=*.vtf; *.vrntf\r\n";
    const std::string a = studio.Dir() + "/a.stl", b = studio.Dir() + "/b.stl";
    trayfiles::BoxStl(a, 4, 3, 2);
    trayfiles::BoxStl(b, 6, 5, 1);
    ASSERT_TRUE(studio.Start());

    const InsertRow rows[] = {
        {"three copies in inches", {a}, 3, "Inches", false, 3},
        {"one copy in millimetres", {a}, 1, "Millimetres", false, 4},
        // (An assembly counts as one model in multi-material mode.)
        {"two files, two copies, as assemblies", {a, b}, 2, "Millimetres", true, 6},
    };
    bool first = true;
    for (const InsertRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {30061, 0}).error.isEmpty());
        ASSERT_TRUE(studio.AwaitDialog(kInsertDialog));
        auto controls = studio.Controls();
        if (first) {
            // Automatic placement shows the stored option; unchecking it
            // stores 0 (the option follows the box).
            EXPECT_EQ(controls["autoPlacement"], std::make_pair(std::string("1"), true));
            EXPECT_TRUE(studio.Set("Automatic Placement", "0"));
            first = false;
        } else {
            EXPECT_EQ(controls["autoPlacement"].first, "0");
        }
        // A model type: no package materials; "Assembly" in multi-material
        // mode (the station's default).
        EXPECT_FALSE(controls["materials"].second);
        EXPECT_TRUE(controls["assembly"].second);
        QString files;
        for (const std::string& f : row.files)
            files += QString::fromStdString(f) + "\n";
        EXPECT_TRUE(studio.Set("files", files));
        EXPECT_TRUE(studio.Set("copies", QString::number(row.copies)));
        EXPECT_TRUE(studio.Set("units", row.units));
        EXPECT_TRUE(studio.Set("assembly", row.assembly ? "1" : "0"));
        if (OnXServer() && row.assembly)
            studio.Driver("GrabDialog", {QString(), QString::fromStdString(
                                                        ScreenshotDir() + "/VxStudio_insert.png")});
        ASSERT_TRUE(studio.Press("Open"));
        EXPECT_TRUE(studio.AwaitQuietly(
            [&] {
                return studio.Pane(2).toStdString() == "Models: " + std::to_string(row.modelsAfter);
            },
            120s))
            << studio.Pane(2).toStdString();
    }
    const std::string ini = [&] {
        std::ifstream in(studio.Dir() + "/VxStudio.ini");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    EXPECT_NE(ini.find("AutoLayout=0"), std::string::npos);

    // The saved tray: three inch copies 25.4 times the millimetre one, and
    // two assemblies of one model of each file.
    const std::vector<TrayModel> models = studio.SavedTray("inserted");
    ASSERT_EQ(models.size(), 8u);
    const Vec mm = models[3].Extents();
    EXPECT_NEAR(mm[0], 4, 1e-3);
    EXPECT_NEAR(mm[1], 3, 1e-3);
    EXPECT_NEAR(mm[2], 2, 1e-3);
    for (int i = 0; i < 3; ++i) {
        const Vec inch = models[std::size_t(i)].Extents();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(inch[std::size_t(k)], 25.4 * mm[std::size_t(k)], 1e-2) << i << " " << k;
    }
    std::map<int, std::multiset<std::string>> assemblies;
    for (std::size_t i = 4; i < models.size(); ++i)
        assemblies[models[i].parent].insert(fs::path(models[i].file).filename().string());
    EXPECT_EQ(assemblies.size(), 2u);
    for (const auto& [group, files] : assemblies)
        EXPECT_EQ(files, (std::multiset<std::string>{"a.stl", "b.stl"})) << group;

    // Packages: the list shows the materials their comments name, each
    // once, cut before the first byte past ASCII; cancelling inserts none.
    const std::string p1 = studio.Dir() + "/p1.vrndf", p2 = studio.Dir() + "/p2.vrndf",
                      p3 = studio.Dir() + "/p3.vrndf";
    CommentedPackage(p1, "Packed Assembly File\nFullCure720\nVeroBlue\n,\n,");
    CommentedPackage(p2, "Packed Assembly File\nVeroBlue\nFullCure720");
    CommentedPackage(p3, "Packed Assembly File\nFullCure720\nVero\xe9White\n");
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {30061, 0}).error.isEmpty());
    ASSERT_TRUE(studio.AwaitDialog(kInsertDialog));
    EXPECT_TRUE(studio.Set("files", QString::fromStdString(p1 + "\n" + p2 + "\n" + p3)));
    EXPECT_TRUE(WaitFor([&] { return studio.Controls()["materials"].second; }, 10s));
    auto controls = studio.Controls();
    const std::string listed = controls["materials"].first;
    // (The third package's second material ends at its first byte past
    // ASCII.)
    EXPECT_EQ(listed, "FullCure720|VeroBlue|Vero");
    // Packages are trays: no "Assembly" box for them.
    EXPECT_FALSE(controls["assembly"].second);
    if (OnXServer())
        studio.Driver(
            "GrabDialog",
            {QString(), QString::fromStdString(ScreenshotDir() + "/VxStudio_insert_packages.png")});
    ASSERT_TRUE(studio.Press("Cancel"));
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 6");

    // With "MixPart" 0 in the machine ini the box stays hidden for models.
    std::ofstream(studio.Dir() + "/data/Config/varno.ini", std::ios::app)
        << "[General]\r\nMixPart=0\r\n";
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {30061, 0}).error.isEmpty());
    ASSERT_TRUE(studio.AwaitDialog(kInsertDialog));
    EXPECT_TRUE(studio.Set("files", QString::fromStdString(a)));
    EXPECT_TRUE(WaitFor([&] { return !studio.Controls()["assembly"].second; }, 10s));
    ASSERT_TRUE(studio.Press("Cancel"));

    // The open dialog offers the tray's own filter first and shows a
    // model's extents, not a tray's.
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57601, 0}).error.isEmpty());
    ASSERT_TRUE(studio.AwaitDialog(kOpenDialog));
    EXPECT_EQ(studio.Controls()["fileTypeCombo"].first, "Tray files (*.vtf *.vrntf)");
    EXPECT_TRUE(studio.Set("files", QString::fromStdString(a)));
    EXPECT_TRUE(WaitFor([&] { return studio.Controls()["extents"].second; }, 10s));
    EXPECT_TRUE(studio.Set("files", QString::fromStdString(studio.Dir() + "/inserted.vtf")));
    EXPECT_TRUE(WaitFor([&] { return !studio.Controls()["extents"].second; }, 10s));
    if (OnXServer())
        studio.Driver("GrabDialog",
                      {QString(), QString::fromStdString(ScreenshotDir() + "/VxStudio_open.png")});
    ASSERT_TRUE(studio.Press("Cancel"));
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the tray's and the application's commands as a table ---

// The tree rows of the models (name, template, shown, selected), in tree
// order.
struct TreeRow {
    int depth = 0;
    std::string name, kind;
    bool shown = true, selected = false;
};

std::vector<TreeRow> Tree(CommandsProgram& studio) {
    std::vector<TreeRow> out;
    for (const QString& line : studio.Driver("SceneTreeItems").Value().toStringList()) {
        const QStringList parts = line.split('\t');
        if (parts.size() != 4)
            continue;
        TreeRow row;
        row.depth = parts[0].toInt();
        row.name = parts[1].toStdString();
        row.kind = parts[2].toStdString();
        row.shown = parts[3].startsWith('1');
        row.selected = parts[3].endsWith('S');
        out.push_back(row);
    }
    return out;
}

// The models' rows: those of the stl files.
std::vector<TreeRow> ModelRows(CommandsProgram& studio) {
    std::vector<TreeRow> out;
    for (const TreeRow& row : Tree(studio))
        if (row.name.find(".stl") != std::string::npos || row.name == "a" || row.name == "b")
            out.push_back(row);
    return out;
}

// "sss" for three models shown and selected, "h" hidden, "-" neither: the
// models' rows in tree order.
std::string Shown(CommandsProgram& studio) {
    std::string out;
    for (const TreeRow& row : ModelRows(studio))
        out += row.shown ? '1' : '0';
    return out;
}
std::string Chosen(CommandsProgram& studio) {
    std::string out;
    for (const TreeRow& row : ModelRows(studio))
        out += row.selected ? '1' : '0';
    return out;
}

// One command run through the ribbon's automation: what it must leave.
struct CommandRow {
    const char* name;
    int id;
    // The state the update rule gives before the command runs (bit 1
    // enabled, 2 checked; -1 not handled).
    int stateBefore;
    // Answers a window the command opens (id, button); 0: none opens.
    int dialog;
    const char* button;
    // What must hold once it ran.
    std::function<bool(CommandsProgram&)> after;
    // Done before, as a user would (a selection in the tree).
    std::function<void(CommandsProgram&)> before = {};
};

// Selects the tree's rows whose name is `name` (the `nth` of them, -1 all).
void SelectRows(CommandsProgram& studio, const std::string& name, int nth = -1) {
    QList<int> rows;
    int seen = 0;
    const std::vector<TreeRow> tree = Tree(studio);
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (tree[i].name == name && (nth < 0 || seen++ == nth))
            rows << int(i);
    EXPECT_TRUE(studio.Driver("SelectTreeRows", {QVariant::fromValue(rows)}).Value().toBool());
}

int CountKind(CommandsProgram& studio, const std::string& kind) {
    int n = 0;
    for (const TreeRow& row : Tree(studio))
        n += row.kind == kind;
    return n;
}

TEST(StudioCommandsTest, CommandsChangeTheTrayAsTheirMenusSay) {
    CommandsProgram studio(TempDir("vxstudiotable"));
    ASSERT_TRUE(studio.BusUp());
    // A station set up for several materials: its menus' assembly and
    // material commands.
    ASSERT_TRUE(platform::profile::WriteString(studio.Dir() + "/VxStudio.ini", "Config",
                                               "Multi Material Mode", "1"));
    // Inserted models are not turned: Orientate turns them.
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[VxOptions]\r\nAutoLayout=0\r\nAutoOrient=0\r\nDrawWaitMode=2\r\n";
    const std::string a = studio.Dir() + "/a.stl", b = studio.Dir() + "/b.stl";
    trayfiles::BoxStl(a, 4, 3, 2);
    trayfiles::BoxStl(b, 6, 5, 1);
    ASSERT_TRUE(studio.Start());
    // Two copies of b, then a: a alone is selected.
    const auto insert = [&](const std::string& file, int copies, std::size_t models) {
        studio.Driver("InsertFiles", {QStringList{QString::fromStdString(file)}, copies});
        return studio.AwaitQuietly([&] { return ModelRows(studio).size() == models; }, 60s);
    };
    ASSERT_TRUE(insert(b, 2, 2));
    ASSERT_TRUE(insert(a, 1, 3));
    ASSERT_EQ(Chosen(studio), "001");
    const std::string ini = studio.Dir() + "/VxStudio.ini";
    const auto iniHas = [ini](const char* text) {
        return
            [ini, text](CommandsProgram&) { return FileText(ini).find(text) != std::string::npos; };
    };
    const auto treeKinds = [](const char* prefix) {
        return [prefix](CommandsProgram& s) {
            const std::vector<TreeRow> rows = ModelRows(s);
            return !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const TreeRow& r) {
                return r.kind.rfind(prefix, 0) == 0;
            });
        };
    };
    const auto savedUnits = [](int units) {
        return [units](CommandsProgram& s) {
            const std::vector<TrayModel> models = s.SavedTray("units");
            int count = 0;
            for (const TrayModel& m : models)
                count += m.units == units && fs::path(m.file).filename() == "b.stl";
            return count == 2;
        };
    };
    const auto commandState = [](int id, int state) {
        return [id, state](CommandsProgram& s) {
            return s.Driver("CommandState", {id}).Value().toInt() == state;
        };
    };
    const CommandRow rows[] = {
        // The object properties: not while a model is the active one.
        {"properties with a model chosen", 30051, 0, 0, nullptr, nullptr},
        // A command given to the view ends the waiting display of draws.
        {"draw items", 30038, 1, 0, nullptr, iniHas("DrawWaitMode=1"),
         [&](CommandsProgram& s) { EXPECT_TRUE(iniHas("DrawWaitMode=2")(s)); }},
        // A zoom of its own ends a zoom by rectangle still waiting for its
        // drag (checked while it waits).
        {"zoom by rectangle", 30029, 1, 0, nullptr, commandState(30029, 3)},
        {"zoom tray ends it", 30021, 1, 0, nullptr, commandState(30029, 1)},
        {"zoom by rectangle again", 30029, 1, 0, nullptr, commandState(30029, 3)},
        {"zoom object ends it", 30023, 1, 0, nullptr, commandState(30029, 1)},
        // Visibility: a alone selected.
        {"hide others", 40212, 1, 0, nullptr, [](CommandsProgram& s) { return Shown(s) == "001"; }},
        {"show all", 40213, 1, 0, nullptr, [](CommandsProgram& s) { return Shown(s) == "111"; }},
        {"hide", 40211, 1, 0, nullptr, [](CommandsProgram& s) { return Shown(s) == "110"; }},
        {"show all again", 40213, 1, 0, nullptr,
         [](CommandsProgram& s) { return Shown(s) == "111"; }},
        // The selection turns over: the two b's.
        {"invert selection", 30062, 1, 0, nullptr,
         [](CommandsProgram& s) { return Chosen(s) == "110"; }},
        // Units of the selected models.
        {"inch", 40234, 1, 0, nullptr, savedUnits(25400)},
        {"millimetre", 40233, 1, 0, nullptr, savedUnits(1000)},
        // The display switches, kept in the options.
        {"bounding boxes", 40220, 1, 0, nullptr, iniHas("DrawBoundingBoxes=1")},
        {"thickening boxes", 40221, 1, 0, nullptr, iniHas("DrawThickeningBoxes=1")},
        {"tray box", 40222, 3, 0, nullptr, iniHas("DrawTrayBox=0")},
        // Colour modes and the tree's icons.
        {"by surface", 40308, 1, 0, nullptr,
         [&](CommandsProgram& s) {
             return iniHas("UseMaterialIcons=1")(s) && treeKinds("VxItemColor.")(s);
         }},
        {"by coated", 40309, 1, 0, nullptr, iniHas("UseMaterialIcons=3")},
        {"by material", 40256, 1, 0, nullptr,
         [&](CommandsProgram& s) {
             return iniHas("UseMaterialIcons=2")(s) && treeKinds("VxItemMaterial.")(s);
         }},
        // Selection modes.
        {"select element", 30082, 1, 0, nullptr,
         [](CommandsProgram& s) { return s.Driver("CommandState", {30082}).Value().toInt() == 3; }},
        {"select group", 30081, 1, 0, nullptr,
         [](CommandsProgram& s) { return s.Driver("CommandState", {30081}).Value().toInt() == 3; }},
        // Move: the views' translate manipulator on.
        {"move", 30401, 1, 0, nullptr,
         [](CommandsProgram& s) { return s.Driver("CommandState", {30401}).Value().toInt() == 3; }},
        {"move off", 30401, 3, 0, nullptr,
         [](CommandsProgram& s) { return s.Driver("CommandState", {30401}).Value().toInt() == 1; }},
        // The fill colour dialog (a window of no id of ours), cancelled:
        // nothing changes.
        {"fill colour", 40231, 1, -1, "Cancel",
         [](CommandsProgram& s) { return Chosen(s) == "110"; }},
        // Lay on: the models stay on the floor.
        {"lay on", 40232, 1, 0, nullptr, [](CommandsProgram& s) { return Shown(s) == "111"; }},
        // The two b's turned by the engine for the least support (the
        // insertion left them as drawn).
        {"orientate", 40290, 1, 0, nullptr,
         [](CommandsProgram& s) {
             int turned = 0;
             for (const TrayModel& m : s.SavedTray("oriented"))
                 turned += m.data.count("Auto Oriented") && fs::path(m.file).filename() == "b.stl";
             return turned == 2;
         },
         [](CommandsProgram& s) {
             for (const TrayModel& m : s.SavedTray("unturned"))
                 EXPECT_EQ(m.data.count("Auto Oriented"), 0u) << m.file;
         }},
        // The two b's become one assembly of two.
        {"group to assembly", 40210, 1, 0, nullptr,
         [](CommandsProgram& s) {
             int assemblies = 0;
             for (const TreeRow& row : Tree(s))
                 assemblies += row.kind == "VxItemAssembly";
             int inside = 0, outside = 0;
             for (const TreeRow& row : ModelRows(s))
                 (row.depth == 2 && row.name == "b" ? inside : outside) += 1;
             return assemblies == 1 && inside == 2 && outside == 1;
         }},
        // A part deleted from the assembly leaves it; the last one deleted
        // takes the emptied assembly with it.
        {"select element again", 30082, 1, 0, nullptr,
         [](CommandsProgram& s) { return s.Driver("CommandState", {30082}).Value().toInt() == 3; }},
        // A part of an assembly is not transformed on its own.
        {"transform a part", 30408, 0, 0, nullptr, nullptr,
         [](CommandsProgram& s) { SelectRows(s, "b", 0); }},
        {"delete one part", 40472, 1, 0, nullptr,
         [](CommandsProgram& s) {
             return CountKind(s, "VxItemAssembly") == 1 && ModelRows(s).size() == 2;
         },
         [](CommandsProgram& s) { SelectRows(s, "b", 0); }},
        {"delete the last part", 40472, 1, 0, nullptr,
         [](CommandsProgram& s) {
             return CountKind(s, "VxItemAssembly") == 0 && ModelRows(s).size() == 1;
         },
         [](CommandsProgram& s) { SelectRows(s, "b", 0); }},
        // Nothing chosen: the object properties are offered (and do
        // nothing of their own).
        {"properties without a model", 30051, 1, 0, nullptr, nullptr,
         [](CommandsProgram& s) { SelectRows(s, "none"); }},
        // Find File of a model whose file has gone says so with its path.
        {"find a missing file", 40278, 1, 116, "OK", nullptr,
         [&](CommandsProgram& s) {
             SelectRows(s, "a");
             fs::rename(a, a + ".away");
         }},
        // Pedestal grid: the tray does not offer the reinforced one.
        {"reinforced grid", 40502, 0, 0, nullptr, nullptr},
        // Modes: each says it waits for the next start.
        {"professional mode", 40260, 1, 3, "OK", iniHas("Advance=1")},
        {"professional mode off", 40260, 3, 3, "OK", iniHas("Advance=0")},
        {"sample tray", 40320, 1, 0, nullptr,
         [](CommandsProgram& s) { return s.Driver("CommandState", {40320}).Value().toInt() == 3; }},
        // The package manager's word on this system's packages.
        {"check for updates", 40287, 1, 40287, "OK", nullptr},
        // The about sheet: the computer, the materials module, the
        // outside libraries' notices.
        {"about", 57664, 1, 57664, "OK", nullptr},
    };
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.before)
            row.before(studio);
        EXPECT_TRUE(WaitFor(
            [&] {
                return studio.Driver("CommandState", {row.id}).Value().toInt() == row.stateBefore;
            },
            5s))
            << studio.Driver("CommandState", {row.id}).Value().toInt();
        if (row.stateBefore < 0 || !(row.stateBefore & 1))
            continue;
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {row.id, 0}).error.isEmpty());
        if (row.dialog) {
            EXPECT_TRUE(studio.AwaitDialog(row.dialog));
            if (row.id == 57664) {
                auto controls = studio.Controls();
                EXPECT_NE(controls["credits"].first.find("Copyright"), std::string::npos);
                const std::string pages =
                    studio.Driver("PendingDialog").Value(2).toString().toStdString();
                EXPECT_NE(pages.find("VESK 415"), std::string::npos) << pages;
                EXPECT_NE(pages.find("Module version:"), std::string::npos) << pages;
                if (OnXServer())
                    studio.Driver("GrabDialog",
                                  {QString(), QString::fromStdString(ScreenshotDir() +
                                                                     "/VxStudio_about.png")});
            }
            if (row.id == 40278) {
                const std::string text =
                    studio.Driver("PendingDialog").Value(2).toString().toStdString();
                EXPECT_EQ(text, "Can't Find File\n" + a) << text;
            }
            if (row.id == 40287) {
                const QString text = studio.Driver("PendingDialog").Value(2).toString();
                EXPECT_FALSE(text.isEmpty());
                if (OnXServer())
                    studio.Driver("GrabDialog",
                                  {QString(), QString::fromStdString(ScreenshotDir() +
                                                                     "/VxStudio_updates.png")});
            }
            EXPECT_TRUE(studio.Press(row.button));
        }
        if (row.after)
            EXPECT_TRUE(WaitFor([&] { return row.after(studio); }, 20s)) << [&] {
                std::string tree;
                for (const TreeRow& r : Tree(studio))
                    tree += std::to_string(r.depth) + " " + r.name + " " + r.kind + "\n";
                return tree;
            }();
    }
    // A station set up for dental cases keeps its model files to itself:
    // Find File of the missing file says nothing, the next command's window
    // is the first to show.
    const std::string machineIni = studio.Data() + "/Config/varno.ini";
    platform::profile::WriteString(machineIni, "Machine Settings", "InsertDXD", "1");
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40278, 0}).error.isEmpty());
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57664, 0}).error.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return studio.PendingId() != 0; }, 30s));
    EXPECT_EQ(studio.PendingId(), 57664);
    EXPECT_TRUE(studio.Press("OK"));
    platform::profile::WriteString(machineIni, "Machine Settings", "InsertDXD", "0");
    // Every other command of the list has a handler now.
    for (int id : {40214, 40261, 40290, 40443, 40276, 40285, 40286, 40296, 40462, 40310, 40473,
                   40474, 40501, 40439})
        EXPECT_NE(studio.Driver("CommandState", {id}).Value().toInt(), -1) << id;
    // Connect belongs to the workstation's client program: the program
    // talking to the printer's server has none.
    EXPECT_EQ(studio.Driver("CommandState", {40279}).Value().toInt(), -1);
    // An import given a file of another kind refuses it (message 109)
    // rather than inserting it as a plain model.
    const std::size_t before = ModelRows(studio).size();
    EXPECT_EQ(studio.DriveAnswering("ImportFile", {QString("AMF"), QString::fromStdString(b)}, "OK")
                  .Value()
                  .toInt(),
              0);
    EXPECT_EQ(ModelRows(studio).size(), before);
    EXPECT_EQ(studio.Quit(), 0);
}

// --- keys, the window's place and the work modes ---

// A key sent to the main window and what it must leave.
struct KeyRow {
    const char* name;
    const char* keys;
    const char* target; // "view", "tree", "field" or "" (the focus)
    std::size_t models; // models on the tray afterwards
    const char* chosen; // their selection afterwards (null: not compared)
};

// Lock Orientation of a part of an assembly: the part keeps its assembly's
// orientation only while several materials are built; with one material it
// is locked or unlocked as any model is.
TEST(StudioCommandsTest, APartsOrientationLocksInOneMaterialModeOnly) {
    struct Row {
        const char* name;
        int multiMaterial;
        int lockState; // Lock Orientation enabled (1) with a part selected, or not
    };
    const Row rows[] = {{"one material", 0, 0x01}, {"several materials", 1, 0x00}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommandsProgram studio(TempDir("vxstudiolock"));
        ASSERT_TRUE(studio.BusUp());
        std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
            << "[VxOptions]\r\nAutoLayout=0\r\nAutoOrient=0\r\n[Quintrel]\r\nMultiMaterial="
            << row.multiMaterial << "\r\n[Config]\r\nMulti Material Mode=" << row.multiMaterial
            << "\r\n";
        const std::string a = studio.Dir() + "/a.stl", b = studio.Dir() + "/b.stl";
        trayfiles::BoxStl(a, 4, 3, 2);
        trayfiles::BoxStl(b, 6, 5, 1);
        ASSERT_TRUE(studio.Start());
        studio.Driver("InsertFiles",
                      {QStringList{QString::fromStdString(a), QString::fromStdString(b)}, 1});
        ASSERT_TRUE(studio.AwaitQuietly([&] { return ModelRows(studio).size() == 2; }, 60s));
        // The two grouped into one assembly, then one of its parts chosen.
        studio.Ribbon("ExecuteCommand", {57642, 0});
        ASSERT_TRUE(WaitFor(
            [&] { return studio.Driver("CommandState", {40210}).Value().toInt() == 1; }, 10s));
        studio.Ribbon("ExecuteCommand", {40210, 0});
        ASSERT_TRUE(
            studio.AwaitQuietly([&] { return CountKind(studio, "VxItemAssembly") == 1; }, 30s));
        // Elements picked, not whole groups.
        studio.Ribbon("ExecuteCommand", {30082, 0});
        ASSERT_TRUE(WaitFor(
            [&] { return studio.Driver("CommandState", {30082}).Value().toInt() == 3; }, 10s));
        SelectRows(studio, "a", 0);
        EXPECT_TRUE(WaitFor(
            [&] {
                return (studio.Driver("CommandState", {40306}).Value().toInt() & 1) ==
                       row.lockState;
            },
            10s))
            << studio.Driver("CommandState", {40306}).Value().toInt();
    }
}

TEST(StudioCommandsTest, KeysWindowPlaceAndWorkModes) {
    CommandsProgram studio(TempDir("vxstudiokeys"));
    ASSERT_TRUE(studio.BusUp());
    // The place the window had when it closed last.
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[VxOptions]\r\nAutoLayout=0\r\n[Config]\r\nWindowLeft=40\r\nWindowTop=30\r\n"
           "WindowRight=940\r\nWindowBottom=730\r\n";
    const std::string b = studio.Dir() + "/b.stl";
    trayfiles::BoxStl(b, 6, 5, 1);
    ASSERT_TRUE(studio.Start());
    const auto rect = [&] {
        std::vector<int> out;
        for (int v : qdbus_cast<QList<int>>(studio.Driver("MainWindowRect").Value()))
            out.push_back(v);
        return out;
    };
    EXPECT_EQ(rect(), (std::vector<int>{40, 30, 900, 700}));
    // Applied once: the keys are cleared until the window closes again.
    EXPECT_NE(FileText(studio.Dir() + "/VxStudio.ini").find("WindowBottom=0"), std::string::npos);

    studio.Driver("InsertFiles", {QStringList{QString::fromStdString(b)}, 2});
    ASSERT_TRUE(studio.AwaitQuietly([&] { return ModelRows(studio).size() == 2; }, 60s));
    const KeyRow rows[] = {
        {"undo the insertion", "Ctrl+Z", "view", 0, nullptr},
        {"redo it", "Ctrl+Y", "view", 2, nullptr},
        {"select all", "Ctrl+A", "view", 2, "11"},
        // Typing a size: Delete edits the text, no model goes.
        {"delete in a text field", "Del", "field", 2, nullptr},
        {"delete the models", "Del", "view", 0, nullptr},
        {"undo the deletion", "Ctrl+Z", "view", 2, nullptr},
        {"select all in the tree", "Ctrl+A", "tree", 2, "11"},
        {"delete in the tree", "Del", "tree", 0, nullptr},
        {"undo again", "Alt+Backspace", "tree", 2, nullptr},
    };
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(
            studio.Driver("PressKey", {QString(row.keys), QString(row.target)}).Value().toBool());
        EXPECT_TRUE(WaitFor([&] { return ModelRows(studio).size() == row.models; }, 20s))
            << ModelRows(studio).size();
        if (row.chosen)
            EXPECT_TRUE(WaitFor([&] { return Chosen(studio) == row.chosen; }, 20s))
                << Chosen(studio);
    }
    // Ctrl+N: a new tray, the changed one not saved.
    EXPECT_TRUE(studio.Driver("PressKey", {QString("Ctrl+N"), QString("view")}).Value().toBool());
    EXPECT_TRUE(WaitFor([&] { return studio.PendingId() != 0; }, 30s));
    EXPECT_TRUE(studio.Press("No"));
    EXPECT_TRUE(WaitFor([&] { return ModelRows(studio).empty(); }, 30s));

    // The work modes: the mode's command checked, its category shown (the
    // tray's category is the ribbon's second, the job manager's its fourth).
    const struct {
        int id;
        int category;
        const char* shot;
    } modes[] = {{40406, 3, "VxStudio_mode_jobmanager.png"},
                 {40407, 3, "VxStudio_mode_history.png"},
                 {40401, 1, "VxStudio_mode_settings.png"},
                 {40405, 1, "VxStudio_mode_tray.png"}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.id);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {mode.id, 0}).error.isEmpty());
        EXPECT_TRUE(WaitFor(
            [&] { return studio.Driver("CommandState", {mode.id}).Value().toInt() == 3; }, 10s));
        EXPECT_EQ(studio.Ribbon("GetActiveCategory").Value().toInt(), mode.category);
        // The report history shows no window (no tray, no job manager);
        // every other mode one.
        EXPECT_EQ(studio.Driver("ShownWorkWindows").Value().toInt(), mode.id == 40407 ? 0 : 1);
        if (OnXServer())
            studio.Driver("GrabWindow",
                          {QString::fromStdString(ScreenshotDir() + "/" + mode.shot)});
    }
    // The work mode follows the category the user chooses: the job
    // manager's is mode 5, the tray's mode 4.
    for (const auto& [category, id] : {std::pair{3, 40406}, std::pair{1, 40405}}) {
        EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {QVariant::fromValue(short(category))})
                        .error.isEmpty());
        EXPECT_TRUE(WaitFor(
            [&, id = id] { return studio.Driver("CommandState", {id}).Value().toInt() == 3; }, 10s))
            << id;
    }
    // The window closes where it is and reopens there.
    EXPECT_EQ(studio.Quit(), 0);
    const std::string ini = FileText(studio.Dir() + "/VxStudio.ini");
    EXPECT_NE(ini.find("WindowLeft=40"), std::string::npos);
    EXPECT_NE(ini.find("WindowBottom=730"), std::string::npos);
    ASSERT_TRUE(studio.Start());
    EXPECT_EQ(rect(), (std::vector<int>{40, 30, 900, 700}));
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the material check of an opened tray ---

// A tray whose model is of `material`, coated with `coating` (empty: none),
// and named `shownName` in the model tree (empty: its file's name), the
// tray's material FullCure720.
void TrayOfMaterial(const std::string& path, const std::string& model, const std::string& material,
                    const std::string& coating, const std::string& shownName = {}) {
    trayfiles::TrayFile(path, model, {{"Resin Type", "Color", "FullCure720"}});
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t end = text.find("END  V01.00 Id ");
    ASSERT_NE(end, std::string::npos);
    const int modelId = std::atoi(text.c_str() + end + 15) - 1;
    int id = modelId + 1;
    std::string attrs;
    auto attr = [&](const std::string& name, const std::string& value) {
        attrs += "Attr V01.00 Id " + std::to_string(id++) + " Parent " + std::to_string(modelId) +
                 " Size 2\r\nName " + name + "\r\nValue " + value + "\r\n";
    };
    attr("VxMaterial", material);
    if (!coating.empty()) {
        attr("Do Coating", "1");
        attr("Coating Material", coating);
    }
    if (!shownName.empty())
        attr("qrname", shownName);
    text = text.substr(0, end) + attrs + "END  V01.00 Id " + std::to_string(id) +
           " Parent 0 Size 0\r\n";
    std::ofstream(path, std::ios::binary) << text;
}

// A model of a material the station cannot build (its printer model has no
// such material) takes the default one and loses its coating; a coating of
// such a material goes; the user is told once a tray by the desktop alert
// 3007; a model of a material the station knows keeps it.
// F1 asks for the station's help wherever the window's focus is; no help
// is installed beside the test's program, so the help's failure says so.
TEST(StudioCommandsTest, F1AsksForHelp) {
    CommandsProgram studio(TempDir("vxstudiohelpkey"));
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    const struct {
        const char* name;
        int category; // the automation object's index
        const char* target;
    } rows[] = {
        {"a tray's view", 1, "view"}, {"the model tree", 1, "tree"}, {"the job manager", 3, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(studio.Ribbon("SetActiveCategory", {QVariant::fromValue(short(row.category))})
                        .error.isEmpty());
        EXPECT_TRUE(
            studio.Driver("PressKey", {QString("F1"), QString(row.target)}).Value().toBool());
        ASSERT_TRUE(studio.AwaitDialog(61703)) << studio.PendingId();
        EXPECT_TRUE(studio.Press("OK"));
        EXPECT_EQ(studio.PendingId(), 0);
    }
    EXPECT_EQ(studio.Quit(), 0);
}

TEST(StudioCommandsTest, ModelsOfMaterialsTheStationLacksTakeTheDefault) {
    CommandsProgram studio(TempDir("vxstudiomaterial"));
    ASSERT_TRUE(studio.BusUp());
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app) << "[View]\r\nDesktopAlert=1\r\n";
    // The materials the station's printer model knows.
    fs::create_directories(studio.Dir() + "/data/Config/VESK 415");
    for (const char* known : {"FullCure720", "VeroWhite"})
        std::ofstream(studio.Dir() + "/data/Config/VESK 415/" + known + ".vmt");
    trayfiles::BoxStl(studio.Dir() + "/b.stl", 6, 5, 1);
    const struct {
        const char* name;
        const char* material;
        const char* coating;
        const char* materialAfter;
        bool coatedAfter;
        int alerts; // 3007 alerts shown by then
    } rows[] = {
        {"unknown material", "NoSuchResin", "FullCure720", "FullCure720", false, 1},
        {"unknown coating", "FullCure720", "NoSuchCoat", "FullCure720", false, 2},
        {"the station's own", "FullCure720", "", "FullCure720", false, 2},
        {"another the station knows", "VeroWhite", "", "VeroWhite", false, 2},
    };
    ASSERT_TRUE(studio.Start());
    int index = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string tray = studio.Dir() + "/tray" + std::to_string(index++) + ".vtf";
        TrayOfMaterial(tray, "b.stl", r.material, r.coating);
        // The tray before is not saved.
        EXPECT_TRUE(studio.DriveAnswering("OpenDocumentFile", {QString::fromStdString(tray)}, "No")
                        .Value()
                        .toBool());
        EXPECT_TRUE(WaitFor(
            [&] {
                int shown = 0;
                for (const QString& alert : studio.Driver("ShownAlerts").Value().toStringList())
                    shown += alert.startsWith("3007 ");
                return shown == r.alerts;
            },
            10s))
            << studio.Driver("ShownAlerts").Value().toStringList().join("; ").toStdString();
        const std::vector<TrayModel> models = studio.SavedTray("checked" + std::to_string(index));
        ASSERT_EQ(models.size(), 1u);
        EXPECT_EQ(models[0].data.count("VxMaterial") ? models[0].data.at("VxMaterial") : "",
                  r.materialAfter);
        EXPECT_EQ(models[0].data.count("Coating Material") > 0, r.coatedAfter);
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// The model tree names a model by its "qrname" when it has one, and marks
// it as the colour mode chosen says: by its material and its coating's, by
// its colour, or by its role in an assembly (its material outside one).
TEST(StudioCommandsTest, TheModelTreeNamesAndMarksModelsAsTheColourModeSays) {
    CommandsProgram studio(TempDir("vxstudiotreemarks"));
    ASSERT_TRUE(studio.BusUp());
    fs::create_directories(studio.Dir() + "/data/Config/VESK 415");
    for (const char* known : {"FullCure720", "VeroWhite"})
        std::ofstream(studio.Dir() + "/data/Config/VESK 415/" + known + ".vmt");
    trayfiles::BoxStl(studio.Dir() + "/b.stl", 6, 5, 1);
    const std::string tray = studio.Dir() + "/marks.vtf";
    TrayOfMaterial(tray, "b.stl", "FullCure720", "VeroWhite", "Bracket");
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(studio.DriveAnswering("OpenDocumentFile", {QString::fromStdString(tray)}, "No")
                    .Value()
                    .toBool());
    const struct {
        const char* name;
        int command;
        const char* kind; // the model row's mark, or its start ending in "."
    } rows[] = {
        {"by coated", 40309, "VxItemColor."},
        {"by scale", 40310, "VxAssemblyScale.FullCure720"},
        {"by material", 40256, "VxItemCoatMaterial.FullCure720VeroWhite"},
    };
    const auto model = [&] {
        for (const TreeRow& row : Tree(studio))
            if (row.name == "Bracket")
                return row;
        return TreeRow{};
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {r.command, 0}).error.isEmpty());
        const std::string kind = r.kind;
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::string shown = model().kind;
                return kind.back() == '.' ? shown.rfind(kind, 0) == 0 : shown == kind;
            },
            20s))
            << model().kind;
    }
    // No row keeps the file's name.
    for (const TreeRow& row : Tree(studio))
        EXPECT_EQ(row.name.find("b.stl"), std::string::npos) << row.name;
    EXPECT_EQ(studio.Quit(), 0);
}

// The colour legend lists the rows of the colour mode it opens in, as far
// as the mode gives them colours: the surfaces (matte, then glossy for the
// others), coated or not, the four roles in an assembly's scaling. Each is
// one window, closed before the next mode is chosen.
TEST(StudioCommandsTest, TheColourLegendListsTheRowsOfTheColourMode) {
    CommandsProgram studio(TempDir("vxstudiolegend"));
    ASSERT_TRUE(studio.BusUp());
    trayfiles::BoxStl(studio.Dir() + "/b.stl", 6, 5, 1);
    ASSERT_TRUE(studio.Start());
    studio.Driver("InsertFiles", {QStringList{QString::fromStdString(studio.Dir() + "/b.stl")}, 1});
    ASSERT_TRUE(studio.AwaitQuietly([&] { return ModelRows(studio).size() == 1; }, 60s));
    const struct {
        const char* name;
        int command;
        QStringList rows;
    } modes[] = {
        {"by surface", 40308, {"Matte", "Glossy", "Glossy"}},
        {"by coated", 40309, {"Not Coated", "Coated"}},
        {"by scale",
         40310,
         {"Non Assembly Part", "Scaling determinant", "Same material as scaling determinant part",
          "Scaling inheritor"}},
    };
    const QString title = "Material Selection Guide";
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {mode.command, 0}).error.isEmpty());
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40257, 0}).error.isEmpty());
        QStringList rows;
        EXPECT_TRUE(WaitFor(
            [&] {
                const Answer a = studio.Driver("WindowItems", {title});
                rows = a.Value(1).toStringList();
                return a.Value().toInt() == 1 && !rows.isEmpty();
            },
            20s));
        EXPECT_EQ(rows, mode.rows) << rows.join(" | ").toStdString();
        EXPECT_TRUE(studio.Driver("CloseWindow", {title}).Value().toBool());
        EXPECT_TRUE(WaitFor(
            [&] { return studio.Driver("WindowItems", {title}).Value().toInt() == 0; }, 10s));
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// A model assembly package inserted brings its models onto the tray itself:
// no node of the package stays between them and the tray, and the
// unpacking is not recorded for undo.
TEST(StudioCommandsTest, APackagesModelsStandOnTheTrayThemselves) {
    CommandsProgram studio(TempDir("vxstudiopackage"));
    ASSERT_TRUE(studio.BusUp());
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[VxOptions]\r\nAutoLayout=0\r\nAutoOrient=0\r\n";
    const std::string a = studio.Dir() + "/a.stl", b = studio.Dir() + "/b.stl";
    trayfiles::BoxStl(a, 4, 3, 2);
    trayfiles::BoxStl(b, 6, 5, 1);
    const std::string package = studio.Dir() + "/pair.vrndf";
    // One run writes the package of its two models (nothing chosen: all of
    // them).
    ASSERT_TRUE(studio.Start());
    studio.Driver("InsertFiles",
                  {QStringList{QString::fromStdString(a), QString::fromStdString(b)}, 1});
    ASSERT_TRUE(studio.AwaitQuietly([&] { return ModelRows(studio).size() == 2; }, 60s));
    SelectRows(studio, "none");
    EXPECT_TRUE(studio.DriveAnswering("SaveDocumentAs", {QString::fromStdString(package)}, "OK")
                    .Value()
                    .toBool());
    ASSERT_TRUE(fs::exists(package));
    EXPECT_EQ(studio.Quit(), 0);
    // The next one inserts it into its new tray.
    ASSERT_TRUE(studio.Start());
    studio.Driver("InsertFiles", {QStringList{QString::fromStdString(package)}, 1});
    ASSERT_TRUE(studio.AwaitQuietly([&] { return ModelRows(studio).size() == 2; }, 60s));
    std::string tree;
    for (const TreeRow& row : Tree(studio)) {
        tree += std::to_string(row.depth) + " " + row.name + " " + row.kind + "\n";
        EXPECT_EQ(row.name.find("pair"), std::string::npos) << row.name;
    }
    for (const TreeRow& row : ModelRows(studio))
        EXPECT_EQ(row.depth, 1) << tree;
    // Its unpacking is no step to undo; a model inserted after it is.
    EXPECT_EQ(studio.Driver("CommandState", {57643}).Value().toInt(), 0);
    studio.Driver("InsertFiles", {QStringList{QString::fromStdString(a)}, 1});
    ASSERT_TRUE(studio.AwaitQuietly([&] { return ModelRows(studio).size() == 3; }, 60s));
    EXPECT_TRUE(
        WaitFor([&] { return studio.Driver("CommandState", {57643}).Value().toInt() == 1; }, 10s));
    EXPECT_EQ(studio.Quit(), 0);
}

// Every insertion shows its progress by counts: a step a file inserted
// ("Inserting File N", the copies of a file and an assembly's files with
// it), then a step a model or assembly turned ("Orienting Model N").
TEST(StudioCommandsTest, InsertionsCountTheirFilesAndTurnedModels) {
    const struct {
        const char* name;
        bool assembly; // through the insert dialog, as assemblies
        int files, copies;
        QStringList texts;
    } rows[] = {
        {"two files",
         false,
         2,
         1,
         {"50\tInserting File 1", "100\tInserting File 2", "50\tOrienting Model 1",
          "100\tOrienting Model 2"}},
        {"one file, three copies",
         false,
         1,
         3,
         {"100\tInserting File 1", "33\tOrienting Model 1", "66\tOrienting Model 2",
          "100\tOrienting Model 3"}},
        {"an assembly of two files, two copies",
         true,
         2,
         2,
         {"50\tInserting File 1", "100\tInserting File 2", "50\tOrienting Model 1",
          "100\tOrienting Model 2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CommandsProgram studio(TempDir("vxstudioinsertsteps"));
        ASSERT_TRUE(studio.BusUp());
        // Assemblies on a station set up for several materials.
        if (row.assembly)
            ASSERT_TRUE(platform::profile::WriteString(studio.Dir() + "/VxStudio.ini", "Config",
                                                       "Multi Material Mode", "1"));
        std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
            << "[VxOptions]\r\nAutoLayout=0\r\nAutoOrient=1\r\n";
        const std::string a = studio.Dir() + "/a.stl", b = studio.Dir() + "/b.stl";
        trayfiles::BoxStl(a, 4, 3, 2);
        trayfiles::BoxStl(b, 6, 5, 1);
        const QStringList files =
            QStringList{QString::fromStdString(a), QString::fromStdString(b)}.mid(0, row.files);
        ASSERT_TRUE(studio.Start());
        studio.Driver("ProgressTexts");
        if (row.assembly) {
            EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {30061, 0}).error.isEmpty());
            ASSERT_TRUE(studio.AwaitDialog(kInsertDialog));
            EXPECT_TRUE(studio.Set("Automatic Placement", "0"));
            EXPECT_TRUE(studio.Set("files", files.join('\n') + "\n"));
            EXPECT_TRUE(studio.Set("copies", QString::number(row.copies)));
            EXPECT_TRUE(studio.Set("units", "Millimetres"));
            EXPECT_TRUE(studio.Set("assembly", "1"));
            ASSERT_TRUE(studio.Press("Open"));
        } else {
            studio.Driver("InsertFiles", {files, row.copies});
        }
        const QString models =
            QString("Models: %1").arg(row.assembly ? row.copies : row.files * row.copies);
        // The steps as they come (the models count before they are turned).
        QStringList texts;
        EXPECT_TRUE(studio.AwaitQuietly(
            [&] {
                texts += studio.Driver("ProgressTexts").Value().toStringList();
                return studio.Pane(2) == models && texts.size() >= row.texts.size();
            },
            120s))
            << studio.Pane(2).toStdString();
        EXPECT_EQ(texts.join('|').toStdString(), row.texts.join('|').toStdString());
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// Copies inserted as assemblies with automatic orientation on: the first
// assembly is searched once, its parts gathered, and every copy takes its
// turn, marked on the assembly (the parts are not turned one by one).
TEST(StudioCommandsTest, InsertedAssembliesTurnAsTheFirstOne) {
    CommandsProgram studio(TempDir("vxstudioasmturn"));
    ASSERT_TRUE(studio.BusUp());
    // A station set up for several materials: insertions as assemblies.
    ASSERT_TRUE(platform::profile::WriteString(studio.Dir() + "/VxStudio.ini", "Config",
                                               "Multi Material Mode", "1"));
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[VxOptions]\r\nAutoLayout=0\r\nAutoOrient=1\r\n";
    const std::string a = studio.Dir() + "/a.stl", b = studio.Dir() + "/b.stl";
    trayfiles::BoxStl(a, 4, 3, 2);
    trayfiles::BoxStl(b, 6, 5, 1);
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {30061, 0}).error.isEmpty());
    ASSERT_TRUE(studio.AwaitDialog(kInsertDialog));
    EXPECT_TRUE(studio.Set("Automatic Placement", "0"));
    EXPECT_TRUE(studio.Set("files", QString::fromStdString(a + "\n" + b + "\n")));
    EXPECT_TRUE(studio.Set("copies", "2"));
    EXPECT_TRUE(studio.Set("units", "Millimetres"));
    EXPECT_TRUE(studio.Set("assembly", "1"));
    ASSERT_TRUE(studio.Press("Open"));
    // Two assemblies of two models each: two models in multi-material mode.
    EXPECT_TRUE(
        studio.AwaitQuietly([&] { return studio.Pane(2).toStdString() == "Models: 2"; }, 120s))
        << studio.Pane(2).toStdString();

    const std::vector<TrayModel> models = studio.SavedTray("assemblies");
    ASSERT_EQ(models.size(), 4u);
    std::map<int, std::vector<const TrayModel*>> byAssembly;
    for (const TrayModel& m : models) {
        EXPECT_EQ(m.data.count("Auto Oriented"), 0u) << m.file;
        byAssembly[m.parent].push_back(&m);
    }
    ASSERT_EQ(byAssembly.size(), 2u);
    // Both assemblies carry the mark of the search.
    const std::string text = FileText(studio.Dir() + "/assemblies.vtf");
    std::size_t marks = 0;
    for (std::size_t at = text.find("Name Auto Oriented\r\nValue 1"); at != std::string::npos;
         at = text.find("Name Auto Oriented\r\nValue 1", at + 1))
        ++marks;
    EXPECT_EQ(marks, 2u);
    // The copy turned as the first: its parts stand as the first's do.
    const auto first = byAssembly.begin()->second, second = byAssembly.rbegin()->second;
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        const Vec x = first[i]->Extents(), y = second[i]->Extents();
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(x[k], y[k], 1e-3) << first[i]->file << " " << k;
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// On a mixing printer, an inserted assembly has the material its scale
// follows chosen at once, and colouring by scale marks every part of it
// by its role against that material: with no
// determinant chosen, parts of that material show as its sharers, in the
// tree and in the tray the user saves.
TEST(StudioCommandsTest, ColouringByScaleShowsTheMaterialAnAssemblyFollows) {
    CommandsProgram studio(TempDir("vxstudioasmscale"));
    ASSERT_TRUE(studio.BusUp());
    ChildProcess printer({PRINTER_SIM_PROGRAM, "--port", "0", "--machine-type", "14", "--materials",
                          "VeroClear,VeroCyan", "--support", "Tintora390"});
    std::string line;
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    std::ofstream(studio.Data() + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" << line.substr(5)
        << "\r\n[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine Type=14\r\n"
           "[Resin Type]\r\nColor=VeroClear\r\nResin2=VeroCyan\r\nSupport=Tintora390\r\n";
    // A printer of two mixed materials, not the station's usual one.
    fs::remove(studio.Data() + "/Config/Varno VESK 415.default");
    std::ofstream(studio.Data() + "/Config/Varno Mixora40.default")
        << "[Machine Settings]\r\nMachine Type=14\r\n";
    for (const char* known : {"VeroClear", "VeroCyan"})
        std::ofstream(studio.Data() + "/Config/" + std::string(known) + ".vmt");
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[Config]\r\nMulti Material Mode=1\r\n"
           "[VxOptions]\r\nAutoLayout=0\r\nAutoOrient=0\r\n";
    const std::string a = studio.Dir() + "/a.stl", b = studio.Dir() + "/b.stl";
    trayfiles::BoxStl(a, 4, 3, 2);
    trayfiles::BoxStl(b, 6, 5, 1);
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {30061, 0}).error.isEmpty());
    ASSERT_TRUE(studio.AwaitDialog(kInsertDialog));
    EXPECT_TRUE(studio.Set("Automatic Placement", "0"));
    EXPECT_TRUE(studio.Set("files", QString::fromStdString(a + "\n" + b + "\n")));
    EXPECT_TRUE(studio.Set("copies", "1"));
    EXPECT_TRUE(studio.Set("units", "Millimetres"));
    EXPECT_TRUE(studio.Set("assembly", "1"));
    ASSERT_TRUE(studio.Press("Open"));
    ASSERT_TRUE(studio.AwaitQuietly([&] { return ModelRows(studio).size() == 2; }, 120s));
    // The inserted assembly has its master from the insertion on.
    studio.SavedTray("inserted");
    EXPECT_NE(FileText(studio.Dir() + "/inserted.vtf")
                  .find("Name Default Assembly Color Master\r\nValue Vero"),
              std::string::npos);
    EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40310, 0}).error.isEmpty());
    // Each part's mark ends in its role: 2, the material the assembly
    // follows (0 would be a part of an assembly that follows none).
    const auto roles = [&] {
        std::string out;
        for (const TreeRow& row : ModelRows(studio))
            out += row.kind.rfind("VxAssemblyScale.", 0) == 0 ? row.kind.back() : '-';
        return out;
    };
    EXPECT_TRUE(studio.AwaitQuietly([&] { return roles() == "22"; }, 60s)) << roles();
    studio.SavedTray("scaled");
    EXPECT_NE(FileText(studio.Dir() + "/scaled.vtf")
                  .find("Name Default Assembly Color Master\r\nValue Vero"),
              std::string::npos);
    EXPECT_EQ(studio.Quit(), 0);
}

} // namespace studio_commands_test
