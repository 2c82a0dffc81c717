// What the tray application shows and keeps of its looks and of the tray's
// nodes, as a user reaches them: VxStudio on a private session bus, its
// commands run through the ribbon's automation object, dialogs answered
// through the driver, and the result read back from the tray saved in its
// text form, from "VxStudio.ini" and from the window's picture:
// - the look's own view background ([VxBackground] "Style<look + 1>") at
//   start and at every change of look, and the dialogs' colour
//   ([Config] "DialogBck") following the look;
// - the selected models drawn in the selection colour, their own colour
//   kept in the saved tray; the tray locked;
// - Coat with turning the selection's coating over, and back;
// - Group to Assembly and the insertion's assemblies placed about their
//   pivot (the middle of their floor).
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QImage>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace studio_looks_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace studio_test;

// --- the saved text tray as this test reads it ---

using Vec = std::array<double, 3>;

// Every node of a saved text tray: its kind, parent, file, user and system
// data, and its own matrix.
struct TrayNode {
    std::string kind, file;
    int parent = 0;
    std::map<std::string, std::string> data;
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

std::map<int, TrayNode> ReadTray(const std::string& path) {
    std::ifstream in(path);
    std::map<int, TrayNode> nodes;
    std::map<int, std::pair<int, std::string>> attrs; // id: owner, name
    std::string line;
    int current = -1;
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
            if (kind == "Attr" || kind == "Att2")
                attrs[id] = {parent, ""};
            else {
                nodes[id].kind = kind;
                nodes[id].parent = parent;
            }
            continue;
        }
        if (auto a = attrs.find(current); a != attrs.end()) {
            if (line.rfind("Name ", 0) == 0)
                a->second.second = line.substr(5);
            else if (line.rfind("Value ", 0) == 0)
                nodes[a->second.first].data[a->second.second] = line.substr(6);
            continue;
        }
        auto n = nodes.find(current);
        if (n == nodes.end())
            continue;
        if (line.rfind("File ", 0) == 0) {
            std::string file = line.substr(5);
            if (!file.empty() && file.front() != '/')
                file = (fs::path(path).parent_path() / file).string();
            n->second.file = file;
        } else if (line == "Transform") {
            for (auto& row : n->second.m) {
                std::getline(in, line);
                std::istringstream(line) >> row[0] >> row[1] >> row[2] >> row[3];
            }
        }
    }
    return nodes;
}

// The matrix from a node's frame to the tray's: its ancestors' times its
// own (the file's matrices act on column vectors, the move in the last
// column).
void TrayMatrix(const std::map<int, TrayNode>& nodes, int id, double out[4][4]) {
    std::memcpy(out, nodes.at(id).m, sizeof nodes.at(id).m);
    for (auto up = nodes.find(nodes.at(id).parent); up != nodes.end();
         up = nodes.find(up->second.parent)) {
        double product[4][4] = {};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    product[i][j] += up->second.m[i][k] * out[k][j];
        std::memcpy(out, product, sizeof product);
    }
}

std::vector<Vec> StlVertices(const std::string& path) {
    const std::string bytes = FileText(path);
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

// A model's mesh as it stands on the tray: its vertices through its units
// and matrices.
struct Box {
    Vec lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    void Add(const Vec& p) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    void Add(const Box& b) {
        Add(b.lo);
        Add(b.hi);
    }
    // The middle of its floor.
    Vec Pivot() const { return {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, lo[2]}; }
};

Box ModelBox(const std::map<int, TrayNode>& nodes, int id) {
    double m[4][4];
    TrayMatrix(nodes, id, m);
    const TrayNode& n = nodes.at(id);
    const double scale =
        n.data.count("Units") ? std::atof(n.data.at("Units").c_str()) / 1000.0 : 1.0;
    Box box;
    for (const Vec& p : StlVertices(n.file)) {
        Vec q{};
        for (int r = 0; r < 3; ++r)
            q[r] =
                m[r][0] * p[0] * scale + m[r][1] * p[1] * scale + m[r][2] * p[2] * scale + m[r][3];
        box.Add(q);
    }
    return box;
}

// The ids of the models of one file, in the tray's order.
std::vector<int> ModelsOf(const std::map<int, TrayNode>& nodes, const std::string& file) {
    std::vector<int> out;
    for (const auto& [id, n] : nodes)
        if (fs::path(n.file).filename() == file)
            out.push_back(id);
    return out;
}

// --- the program ---

class LooksProgram : public Program {
public:
    explicit LooksProgram(const std::string& dir) : Program(dir, "looks") {
        WriteStation(Data(), StationIni(1, 12, false));
        KeepServerAfterJobs(m_Dir);
    }
    int State(int id) { return Driver("CommandState", {id}).Value().toInt(); }
    // Whether a modal window is open now.
    bool DialogOpen() { return !Driver("PendingDialog").Value(3).toStringList().isEmpty(); }
    // Runs command `id`; a window it opens is answered with `button`.
    bool Run(int id, const char* button = nullptr) {
        if (!Ribbon("ExecuteCommand", {id, 0}).error.isEmpty())
            return false;
        if (!button)
            return true;
        if (!WaitFor([&] { return DialogOpen(); }, 30s))
            return false;
        if (!Driver("AnswerDialog", {QString(button)}).Value().toBool())
            return false;
        return WaitFor([&] { return !DialogOpen(); }, 30s);
    }
    // Answers every window that opens with OK until `done`.
    bool AwaitQuietly(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return WaitFor(
            [&] {
                if (done())
                    return true;
                if (DialogOpen())
                    Driver("AnswerDialog", {QString("OK")});
                return false;
            },
            limit);
    }
    // The tray saved in its text form.
    std::map<int, TrayNode> SavedTray(const std::string& name) {
        const std::string path = m_Dir + "/" + name + ".vtf";
        DriveWhile(
            "SaveDocumentAs", {QString::fromStdString(path)},
            [&] {
                if (DialogOpen())
                    Driver("AnswerDialog", {QString("OK")});
            },
            120s);
        return ReadTray(path);
    }
    // The main window's picture now.
    QImage Picture(const std::string& name) {
        const std::string path = m_Dir + "/" + name + ".png";
        if (!Driver("GrabWindow", {QString::fromStdString(path)}).Value().toBool())
            return {};
        return QImage(QString::fromStdString(path));
    }
    // Sets a control of the modal window (by its name or label).
    bool Set(const QString& name, const QString& value) {
        return Driver("SetDialogControl", {name, value}).Value().toBool();
    }
    // Selects the model tree's rows (none: nothing selected).
    bool SelectRows(const std::vector<int>& rows) {
        QList<int> list;
        for (int r : rows)
            list << r;
        return Driver("SelectTreeRows", {QVariant::fromValue(list)}).Value().toBool();
    }
    // The tree's rows: depth and name.
    std::vector<std::pair<int, std::string>> TreeRows() {
        std::vector<std::pair<int, std::string>> out;
        for (const QString& line : Driver("SceneTreeItems").Value().toStringList()) {
            const QStringList parts = line.split('\t');
            if (parts.size() == 4)
                out.emplace_back(parts[0].toInt(), parts[1].toStdString());
        }
        return out;
    }
};

// Pixels of exactly this colour.
int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// Pixels of the hue of `colour` (its shades as a lit face shows them): the
// three channels in the same proportions, within a few levels.
int CountHue(const QImage& image, QRgb colour) {
    const double r = qRed(colour), g = qGreen(colour), b = qBlue(colour);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const double s = double(qRed(p)) / r;
            if (qRed(p) < 60 || s > 1.05)
                continue;
            n += std::fabs(qGreen(p) - s * g) <= 4 && std::fabs(qBlue(p) - s * b) <= 4;
        }
    return n;
}

int IniInt(const std::string& ini, const std::string& key) {
    const std::string text = FileText(ini);
    const std::size_t at = text.rfind("\n" + key + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 2);
}

// A tray template holding the tray: a box 100 by 80 mm, 2 mm thick, its
// top at z 0 (where models stand), saved hidden (a tray made from it shows it).
void TrayTemplate(const std::string& path) {
    std::ifstream sample(std::string(VARNO_SOURCE_DIR) + "/testdata/trays/one_material.vtf",
                         std::ios::binary);
    std::string header;
    std::getline(sample, header); // the format's fixed first line, "\r" kept
    std::ofstream(path, std::ios::binary)
        << header << "\n"
        << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName template\r\n"
           "Box  V01.01 Id 2 Parent 1 Size 11\r\nName tray\r\nCenter 0 0 0\r\n"
           "X Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\nTransform\r\n100 0 0 0\r\n"
           "0 80 0 0\r\n0 0 2 -2\r\n0 0 0 1\r\nVisible FALSE\r\n"
           "Attr V01.00 Id 3 Parent 2 Size 2\r\nName VxType\r\nValue Tray\r\n"
           "END  V01.00 Id 4 Parent 0 Size 0\r\n";
}

// --- the looks: background and dialog colour ---

// A look chosen and what it must leave.
struct LookRow {
    const char* name;
    int command;      // the look's command; 0: none (the start)
    QRgb top;         // the views' top background colour now shown
    int dialogBck;    // [Config] "DialogBck" afterwards (0x00BBGGRR); -1 not written
    const char* shot; // its screenshot's name
};

TEST(StudioLooksTest, LooksColoursCoatingAndAssemblies) {
    LooksProgram studio(TempDir("vxstudiolooks"));
    ASSERT_TRUE(studio.BusUp());
    // The Black look (VisualStyle 6) was chosen last; each of two looks
    // keeps its own background (Define Colors wrote them). The station is
    // set up for several materials (coating, assemblies).
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[VxOptions]\r\nAutoLayout=0\r\nAutoOrient=0\r\n[Config]\r\nVisualStyle=6\r\n"
           "Multi Material Mode=1\r\n"
           "[VxPlacementValidation]\r\nTrayColor=16711935\r\n"
           "[VxDocTypes]\r\nTray.NewTemplate="
        << studio.Dir()
        << "/template.vtf\r\n"
           "[VxBackground]\r\nStyle7=10,20,30;40,50,60\r\nStyle6=90,100,110;120,130,140\r\n";
    // The materials the station's printer model knows: the coating's
    // choices.
    fs::create_directories(studio.Dir() + "/data/Config/VESK 415");
    for (const char* known : {"FullCure720", "VeroWhite"})
        std::ofstream(studio.Dir() + "/data/Config/VESK 415/" + known + ".vmt");
    TrayTemplate(studio.Dir() + "/template.vtf");
    const std::string a = studio.Dir() + "/a.stl", b = studio.Dir() + "/b.stl";
    trayfiles::BoxStl(a, 4, 3, 2);
    trayfiles::BoxStl(b, 6, 5, 1);
    ASSERT_TRUE(studio.Start());
    const std::string ini = studio.Dir() + "/VxStudio.ini";

    // A model to draw: the background shows around it.
    studio.Driver("InsertFiles", {QStringList{QString::fromStdString(b)}, 1});
    ASSERT_TRUE(studio.AwaitQuietly(
        [&] { return ModelsOf(studio.SavedTray("one"), "b.stl").size() == 1; }, 60s));
    const LookRow looks[] = {
        // At start the look's own background, not the toolkit's default.
        {"at start", 0, qRgb(10, 20, 30), -1, "start"},
        // The Blue look: its own background; dialogs in its window colour.
        {"blue", 40420, qRgb(90, 100, 110), 0xF1D9C5, "blue"},
        // Black again: back to the first background, dialogs dark grey.
        {"black", 40421, qRgb(10, 20, 30), 0x535353, "black"},
    };
    for (const LookRow& row : looks) {
        SCOPED_TRACE(row.name);
        if (row.command)
            EXPECT_TRUE(studio.Run(row.command));
        QImage shown;
        EXPECT_TRUE(WaitFor(
            [&] {
                shown = studio.Picture(std::string("look-") + row.name);
                return CountColour(shown, row.top) > 200;
            },
            20s))
            << CountColour(shown, row.top);
        // The other look's background is gone.
        const QRgb other = row.top == qRgb(10, 20, 30) ? qRgb(90, 100, 110) : qRgb(10, 20, 30);
        EXPECT_EQ(CountColour(shown, other), 0);
        EXPECT_EQ(IniInt(ini, "DialogBck"), row.dialogBck);
        if (OnXServer())
            shown.save(
                QString::fromStdString(ScreenshotDir() + "/VxStudio_look_" + row.shot + ".png"));
    }

    // --- the tray locked, the selection in the selection colour ---
    // (The toolkit's selection colour without drawing settings: orange.)
    const QRgb selectColour = qRgb(0xFF, 0xA5, 0x00);
    const std::map<int, TrayNode> before = studio.SavedTray("unselected");
    int lock = -1;
    for (const auto& [id, n] : before)
        if (n.data.count("VxType") && n.data.at("VxType") == "Tray")
            lock = int(std::strtol(n.data.count("LockMode") ? n.data.at("LockMode").c_str() : "0",
                                   nullptr, 0));
    ASSERT_GE(lock, 0) << "no tray node";
    EXPECT_EQ(lock & 0x323FF, 0x323FF) << lock;
    const int bId = ModelsOf(before, "b.stl").at(0);
    const std::string ownColour =
        before.at(bId).data.count("Color") ? before.at(bId).data.at("Color") : "";
    // Unselected: no model face in the selection's hue.
    EXPECT_TRUE(studio.SelectRows({}));
    EXPECT_TRUE(
        WaitFor([&] { return CountHue(studio.Picture("unselected"), selectColour) < 20; }, 20s));
    EXPECT_TRUE(studio.Run(57642)); // Select All
    QImage selected;
    EXPECT_TRUE(WaitFor(
        [&] {
            selected = studio.Picture("selected");
            return CountHue(selected, selectColour) > 200;
        },
        20s))
        << CountHue(selected, selectColour);
    if (OnXServer())
        selected.save(QString::fromStdString(ScreenshotDir() + "/VxStudio_selection.png"));
    // Saved while selected, the model keeps its own colour.
    const std::map<int, TrayNode> whileSelected = studio.SavedTray("selected");
    const TrayNode& bSelected = whileSelected.at(ModelsOf(whileSelected, "b.stl").at(0));
    EXPECT_EQ(bSelected.data.count("Color") ? bSelected.data.at("Color") : "", ownColour);

    // --- Coat with: the coating turned over and back ---
    const auto coated = [&](const char* name) {
        const std::map<int, TrayNode> t = studio.SavedTray(name);
        const auto& d = t.at(ModelsOf(t, "b.stl").at(0)).data;
        return d.count("Do Coating") ? d.at("Do Coating") : std::string();
    };
    const struct {
        const char* name;
        int stateBefore; // 1 enabled, 3 enabled and checked
        const char* button;
        const char* coatingAfter;
    } coats[] = {
        {"coat", 1, "OK", "1"},
        {"uncoat", 3, "OK", "0"},
        // Cancel leaves the coating as it was.
        {"coat cancelled", 1, "Cancel", "0"},
        {"coat again", 1, "OK", "1"},
    };
    for (const auto& row : coats) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(WaitFor([&] { return studio.State(40013) == row.stateBefore; }, 10s))
            << studio.State(40013);
        EXPECT_TRUE(studio.Run(40013, row.button));
        EXPECT_EQ(coated(row.name), row.coatingAfter);
    }
    // Undo takes the last coating back in one step.
    EXPECT_TRUE(studio.Run(57643));
    EXPECT_EQ(coated("undone"), "0");

    // --- assemblies about their pivot ---
    // Group to Assembly: two copies of a, grouped; nothing moves on the
    // tray, the assembly's origin is the middle of its floor.
    studio.Driver("InsertFiles", {QStringList{QString::fromStdString(a)}, 2});
    ASSERT_TRUE(studio.AwaitQuietly(
        [&] { return ModelsOf(studio.SavedTray("two"), "a.stl").size() == 2; }, 60s));
    const std::map<int, TrayNode> ungrouped = studio.SavedTray("ungrouped");
    Box parts;
    std::vector<Box> partBoxes;
    for (int id : ModelsOf(ungrouped, "a.stl")) {
        partBoxes.push_back(ModelBox(ungrouped, id));
        parts.Add(partBoxes.back());
    }
    // The two copies of a alone selected.
    std::vector<int> rows;
    const auto tree = studio.TreeRows();
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (tree[i].second == "a")
            rows.push_back(int(i));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(studio.SelectRows(rows));
    EXPECT_TRUE(WaitFor([&] { return studio.State(40210) & 1; }, 10s));
    EXPECT_TRUE(studio.Run(40210));
    std::map<int, TrayNode> grouped;
    EXPECT_TRUE(WaitFor(
        [&] {
            grouped = studio.SavedTray("grouped");
            const std::vector<int> ids = ModelsOf(grouped, "a.stl");
            if (ids.size() != 2 || grouped.at(ids[0]).parent != grouped.at(ids[1]).parent)
                return false;
            const auto parent = grouped.find(grouped.at(ids[0]).parent);
            return parent != grouped.end() && parent->second.data.count("VxAssembly") > 0;
        },
        20s));
    const std::vector<int> inGroup = ModelsOf(grouped, "a.stl");
    ASSERT_EQ(inGroup.size(), 2u);
    for (std::size_t i = 0; i < inGroup.size(); ++i) {
        const Box now = ModelBox(grouped, inGroup[i]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(now.lo[k], partBoxes[i].lo[k], 1e-3) << i << " " << k;
            EXPECT_NEAR(now.hi[k], partBoxes[i].hi[k], 1e-3) << i << " " << k;
        }
    }
    const TrayNode& group = grouped.at(grouped.at(inGroup[0]).parent);
    double groupToTray[4][4];
    TrayMatrix(grouped, grouped.at(inGroup[0]).parent, groupToTray);
    const Vec pivot = parts.Pivot();
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(groupToTray[k][3], pivot[k], 1e-3) << k;
    EXPECT_EQ(group.data.count("VxAssembly") ? group.data.at("VxAssembly") : "", "1");

    // The insertion's assembly of a and b (with automatic placement off,
    // the parts as their files place them) stands with the middle of its
    // floor where a's is: (2, 1.5), not the pair's own (3, 2.5), since b
    // reaches further than a from their files' common origin.
    EXPECT_TRUE(studio.Run(30061));
    EXPECT_TRUE(WaitFor([&] { return studio.DialogOpen(); }, 30s));
    EXPECT_TRUE(studio.Set("files", QString::fromStdString(a + "\n" + b)));
    EXPECT_TRUE(studio.Set("copies", "1"));
    EXPECT_TRUE(studio.Set("units", "Millimetres"));
    EXPECT_TRUE(studio.Set("Automatic Placement", "0"));
    EXPECT_TRUE(studio.Set("assembly", "1"));
    EXPECT_TRUE(studio.Driver("AnswerDialog", {QString("Open")}).Value().toBool());
    std::map<int, TrayNode> assembled;
    EXPECT_TRUE(studio.AwaitQuietly(
        [&] {
            assembled = studio.SavedTray("assembled");
            return ModelsOf(assembled, "a.stl").size() == 3 &&
                   ModelsOf(assembled, "b.stl").size() == 2;
        },
        60s));
    const int newA = ModelsOf(assembled, "a.stl").back(),
              newB = ModelsOf(assembled, "b.stl").back();
    EXPECT_EQ(assembled.at(newA).parent, assembled.at(newB).parent);
    Box whole = ModelBox(assembled, newA);
    whole.Add(ModelBox(assembled, newB));
    EXPECT_NEAR(whole.Pivot()[0], 2.0, 1e-3);
    EXPECT_NEAR(whole.Pivot()[1], 1.5, 1e-3);

    // --- the menus' commands that were dead buttons ---
    const std::size_t models = [&] {
        const std::map<int, TrayNode> t = studio.SavedTray("menus");
        return ModelsOf(t, "a.stl").size() + ModelsOf(t, "b.stl").size();
    }();
    const auto countModels = [&](const char* name) {
        const std::map<int, TrayNode> t = studio.SavedTray(name);
        return ModelsOf(t, "a.stl").size() + ModelsOf(t, "b.stl").size();
    };
    const std::string picture = studio.Dir() + "/view.png", keyed = studio.Dir() + "/keyed.bmp";
    const struct {
        const char* name;
        int id;
        int stateBefore; // 1 enabled, 3 also checked, 0 disabled
        // Done to run it (the command through the ribbon when empty).
        std::function<void()> run;
        std::function<bool()> after;
    } menus[] = {
        // Save Bitmap: the active view's picture where the user says.
        {"save bitmap", 30044, 1,
         [&] {
             EXPECT_TRUE(studio.Run(30044));
             EXPECT_TRUE(WaitFor([&] { return studio.DialogOpen(); }, 30s));
             EXPECT_TRUE(studio.Set("files", QString::fromStdString(picture)));
             EXPECT_TRUE(studio.Driver("AnswerDialog", {QString("Save")}).Value().toBool());
         },
         [&] {
             const QImage shot(QString::fromStdString(picture), "PNG");
             return shot.width() > 100 && shot.height() > 100;
         }},
        // Ctrl+B in the view: the same, in the default bitmap form.
        {"save bitmap by its key", 30044, 1,
         [&] {
             EXPECT_TRUE(
                 studio.Driver("PressKey", {QString("Ctrl+B"), QString("view")}).Value().toBool());
             EXPECT_TRUE(WaitFor([&] { return studio.DialogOpen(); }, 30s));
             EXPECT_TRUE(studio.Set("files", QString::fromStdString(keyed)));
             EXPECT_TRUE(studio.Driver("AnswerDialog", {QString("Save")}).Value().toBool());
         },
         [&] { return FileText(keyed).rfind("BM", 0) == 0; }},
        // Paste Special: off while nothing is copied; the copied model once
        // more, one undo step.
        {"paste special", 57639, 0,
         [&] {
             const auto tree = studio.TreeRows();
             for (std::size_t i = 0; i < tree.size(); ++i)
                 if (tree[i].second == "b") {
                     EXPECT_TRUE(studio.SelectRows({int(i)}));
                     break;
                 }
             EXPECT_TRUE(WaitFor([&] { return studio.State(57634) == 1; }, 10s));
             EXPECT_TRUE(studio.Run(57634)); // Copy
             EXPECT_TRUE(WaitFor([&] { return studio.State(57639) == 1; }, 10s));
             EXPECT_TRUE(studio.Run(57639));
         },
         [&] { return countModels("pasted") == models + 1; }},
        {"its undo", 57643, 1, {}, [&] { return countModels("unpasted") == models; }},
        // How the object material is chosen (the palette at first): from
        // the list, then from the palette again.
        {"select from the list",
         40476,
         1,
         {},
         [&] { return studio.State(40476) == 3 && studio.State(40477) == 1; }},
        {"select from the palette",
         40477,
         1,
         {},
         [&] { return studio.State(40477) == 3 && studio.State(40476) == 1; }},
    };
    for (const auto& row : menus) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(WaitFor([&] { return studio.State(row.id) == row.stateBefore; }, 10s))
            << studio.State(row.id);
        if (row.run)
            row.run();
        else
            EXPECT_TRUE(studio.Run(row.id));
        EXPECT_TRUE(studio.AwaitQuietly(row.after, 30s))
            << countModels("failed") << " of " << models;
    }
    // Language: the tool bars' own menu (a window of no id), closed again.
    EXPECT_NE(studio.State(30066), -1);
    // Two ids the window answers without doing anything.
    EXPECT_EQ(studio.State(40010), 1);
    EXPECT_EQ(studio.State(40011), 1);

    // --- the tray shown: seen from above, not from below its top ---
    EXPECT_TRUE(studio.SelectRows({}));
    const QRgb trayColour = qRgb(255, 0, 255); // [VxPlacementValidation] TrayColor
    // The template's plate, saved hidden, is shown once the tray opens.
    EXPECT_TRUE(WaitFor([&] { return studio.State(40442) == 3; }, 10s));
    const struct {
        const char* name;
        int view; // the toolkit's standard views: 30450 top, 30451 bottom
        bool trayShown;
    } sides[] = {{"from above", 30450, true}, {"from below", 30451, false}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.name);
        EXPECT_TRUE(studio.Run(side.view));
        QImage shot;
        EXPECT_TRUE(WaitFor(
            [&] {
                shot = studio.Picture(std::string("tray-") + side.name);
                return (CountHue(shot, trayColour) > 500) == side.trayShown;
            },
            20s))
            << CountHue(shot, trayColour);
        if (OnXServer())
            shot.save(QString::fromStdString(ScreenshotDir() + "/VxStudio_tray_" +
                                             (side.trayShown ? "above" : "below") + ".png"));
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the main menu's placement and window commands ---

// A wedge 20 mm long, 8 wide and 10 high: its tall side at x 0, its slope
// falling towards +x. Its faces face outwards: volume 800 mm3.
void WedgeStl(const std::string& path) {
    const float L = 20, W = 8, H = 10;
    const Vec a0{0, 0, 0}, b0{L, 0, 0}, c0{0, 0, H}, a1{0, W, 0}, b1{L, W, 0}, c1{0, W, H};
    const std::array<Vec, 3> faces[] = {{a0, b0, c0}, {a1, c1, b1}, {a0, a1, b1}, {a0, b1, b0},
                                        {a0, c0, c1}, {a0, c1, a1}, {b0, b1, c1}, {b0, c1, c0}};
    std::ofstream out(path, std::ios::binary);
    char header[80] = {};
    out.write(header, 80);
    const uint32_t count = std::size(faces);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& f : faces) {
        float values[12] = {};
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k)
                values[3 + 3 * v + k] = float(f[v][k]);
        out.write(reinterpret_cast<const char*>(values), 48);
        out.write("\0\0", 2);
    }
}

// The volume the faces enclose, by their winding (negative inside out).
double SignedVolume(const std::vector<Vec>& v) {
    double sum = 0;
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
        const Vec &a = v[i], &b = v[i + 1], &c = v[i + 2];
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return sum / 6;
}

// admesh's figure for an STL file; NaN without admesh.
double AdmeshVolume(const std::string& path) {
    if (!fs::exists("/usr/bin/admesh"))
        return std::nan("");
    FILE* pipe = popen(("/usr/bin/admesh '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nan("");
    char line[512];
    double volume = std::nan("");
    while (std::fgets(line, sizeof line, pipe))
        if (const char* at = std::strstr(line, "Volume   :"))
            volume = std::atof(at + 10);
    pclose(pipe);
    return volume;
}

// A model's vertices as they stand on the tray: their mean and box.
struct Placed {
    Vec mean{0, 0, 0};
    Box box;
    double det = 0; // of the model's placement
};
Placed PlacedModel(const std::map<int, TrayNode>& nodes, int id) {
    double m[4][4];
    TrayMatrix(nodes, id, m);
    Placed out;
    out.det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
              m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
              m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const std::vector<Vec> vertices = StlVertices(nodes.at(id).file);
    for (const Vec& p : vertices) {
        Vec q{};
        for (int r = 0; r < 3; ++r)
            q[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
        out.box.Add(q);
        for (int k = 0; k < 3; ++k)
            out.mean[k] += q[k] / double(vertices.size());
    }
    return out;
}

TEST(StudioObjectMenuTest, FlipMirrorTrayMachineOptionsAndWindows) {
    LooksProgram studio(TempDir("vxstudioobject"));
    ASSERT_TRUE(studio.BusUp());
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[VxOptions]\r\nAutoLayout=0\r\nAutoOrient=0\r\n[VxDocTypes]\r\nTray.NewTemplate="
        << studio.Dir() << "/template.vtf\r\n";
    TrayTemplate(studio.Dir() + "/template.vtf");
    const std::string wedge = studio.Dir() + "/wedge.stl";
    WedgeStl(wedge);
    ASSERT_NEAR(SignedVolume(StlVertices(wedge)), 800, 1e-3);
    ASSERT_TRUE(studio.Start());
    studio.Driver("InsertFiles", {QStringList{QString::fromStdString(wedge)}, 1});
    ASSERT_TRUE(studio.AwaitQuietly(
        [&] { return ModelsOf(studio.SavedTray("one"), "wedge.stl").size() == 1; }, 60s));
    const auto placed = [&](const char* name) {
        const std::map<int, TrayNode> t = studio.SavedTray(name);
        const std::vector<int> ids = ModelsOf(t, "wedge.stl");
        return ids.size() == 1 ? PlacedModel(t, ids[0]) : Placed{};
    };
    const auto tree = studio.TreeRows();
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (tree[i].second == "wedge")
            EXPECT_TRUE(studio.SelectRows({int(i)}));
    // On the tray floor, where Lay On puts it.
    EXPECT_TRUE(WaitFor([&] { return studio.State(40232) == 1; }, 10s));
    EXPECT_TRUE(studio.Run(40232));
    const Placed start = placed("start");

    // Every command of the main menu and of the application menu has its
    // handler with a model on the tray.
    for (int id :
         {57600, 57601, 57603, 57604, 30046, 30045, 57665, 57643, 57644, 57635, 57634, 57637,
          57639, 40472, 57642, 40223, 40226, 30021, 30022, 30023, 30457, 30450, 30458, 30454,
          30455, 30452, 30453, 30451, 30061, 30408, 30409, 40232, 40306, 30417, 30418, 30419,
          30404, 30405, 30406, 40235, 40237, 40210, 30054, 40439, 30300, 30301, 40250, 40251,
          40252, 40253, 40501, 40502, 40240, 40241, 40242, 40243, 40244, 40245, 40246, 40300,
          40301, 40303, 40304, 40305, 40320, 40321, 40322, 40323, 40260, 40255, 40277, 30066,
          30067, 40476, 40477, 40299, 57648, 57650, 57667, 57664, 40445, 40446, 40447, 40451,
          40470, 40324, 30044, 173,   174,   188,   40201, 40426, 40276, 40441})
        EXPECT_NE(studio.State(id), -1) << id;

    // Flip and Mirror on the selected wedge: its box stays where it was
    // (on the tray floor), its vertices' mean goes to the other side of
    // the box's middle on the axes the command turns over; Undo brings it
    // back in one step.
    const Vec middle{(start.box.lo[0] + start.box.hi[0]) / 2,
                     (start.box.lo[1] + start.box.hi[1]) / 2,
                     (start.box.lo[2] + start.box.hi[2]) / 2};
    const struct {
        const char* name;
        int id;
        std::array<int, 3> sides; // -1: the mean turns over on that axis
        bool mirrors;
    } rows[] = {
        {"flip x", 30417, {1, -1, -1}, false}, {"flip y", 30418, {-1, 1, -1}, false},
        {"flip z", 30419, {-1, -1, 1}, false}, {"mirror x", 30404, {-1, 1, 1}, true},
        {"mirror y", 30405, {1, -1, 1}, true}, {"mirror z", 30406, {1, 1, -1}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(WaitFor([&] { return studio.State(row.id) == 1; }, 10s))
            << studio.State(row.id);
        EXPECT_TRUE(studio.Run(row.id));
        const Placed after = placed(row.name);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(after.box.lo[k], start.box.lo[k], 1e-3) << k;
            EXPECT_NEAR(after.box.hi[k], start.box.hi[k], 1e-3) << k;
            EXPECT_NEAR(after.mean[k], middle[k] + row.sides[k] * (start.mean[k] - middle[k]), 1e-3)
                << k;
        }
        EXPECT_EQ(after.det < 0, row.mirrors) << after.det;
        // The model written out encloses the wedge's volume, faces outwards.
        const std::string out = studio.Dir() + "/" + row.name + ".stl";
        EXPECT_TRUE(studio.Run(40303));
        EXPECT_TRUE(WaitFor([&] { return studio.DialogOpen(); }, 30s));
        EXPECT_TRUE(studio.Set("files", QString::fromStdString(out)));
        const QStringList buttons = studio.Driver("PendingDialog").Value(3).toStringList();
        EXPECT_TRUE(studio.Driver("AnswerDialog", {buttons.contains("Save") ? "Save" : "Open"})
                        .Value()
                        .toBool())
            << buttons.join(",").toStdString();
        EXPECT_TRUE(WaitFor([&] { return fs::exists(out); }, 10s));
        EXPECT_NEAR(SignedVolume(StlVertices(out)), 800, 0.01);
        const double admesh = AdmeshVolume(out);
        if (!std::isnan(admesh))
            EXPECT_NEAR(admesh, 800, 0.01);
        EXPECT_TRUE(studio.Run(57643));
        const Placed undone = placed((std::string(row.name) + " undone").c_str());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(undone.mean[k], start.mean[k], 1e-3) << k;
        EXPECT_GT(undone.det, 0);
    }
    // Nothing selected: nothing to flip or mirror.
    EXPECT_TRUE(studio.SelectRows({}));
    for (int id : {30417, 30418, 30419, 30404, 30405, 30406})
        EXPECT_TRUE(WaitFor([&] { return studio.State(id) == 0; }, 10s)) << id;

    // The dialogs: what each shows, answered through the driver.
    const struct {
        const char* name;
        int id;
        const char* title;
        const char* control; // "NAME\tVALUE" expected among its controls
        const char* button;
    } dialogs[] = {
        // The template's tray is 100 by 80 mm (its height the printer's).
        {"tray_properties", 30300, "Tray Properties", "traySize\t100.0 x 80.0 x ", "OK"},
        {"machine_settings", 30301, "Machine Settings", nullptr, "Cancel"},
        {"options_button", 30067, "Options", nullptr, "Cancel"},
    };
    for (const auto& row : dialogs) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(studio.State(row.id), 1);
        EXPECT_TRUE(studio.Run(row.id));
        EXPECT_TRUE(WaitFor([&] { return studio.DialogOpen(); }, 30s));
        EXPECT_EQ(studio.Driver("PendingDialog").Value(1).toString().toStdString(), row.title);
        if (row.control) {
            const QStringList controls = studio.Driver("DialogControls").Value().toStringList();
            EXPECT_TRUE(std::any_of(controls.begin(), controls.end(), [&](const QString& c) {
                return c.startsWith(row.control) && c.endsWith("\t1");
            })) << controls.join("|").toStdString();
        }
        if (OnXServer())
            studio.Driver("GrabDialog",
                          {QString(), QString::fromStdString(ScreenshotDir() + "/VxStudio_" +
                                                             row.name + ".png")});
        EXPECT_TRUE(studio.Driver("AnswerDialog", {QString(row.button)}).Value().toBool());
        EXPECT_TRUE(WaitFor([&] { return !studio.DialogOpen(); }, 30s));
    }

    // Cascade and Tile: the program shows one tray at a time (opening or
    // making one closes the other), so its window is arranged alone: from
    // maximized, cascaded it is smaller than the work area, tiled it fills
    // the area again.
    const QList<int> maximized = qdbus_cast<QList<int>>(studio.Driver("TrayWindowRects").Value());
    ASSERT_EQ(maximized.size(), 4);
    const struct {
        const char* name;
        int id;
        bool fills;
    } windows[] = {
        {"cascade", 57648, false}, {"tile", 57650, true}, {"cascade again", 57648, false}};
    for (const auto& row : windows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(studio.State(row.id), 1);
        EXPECT_TRUE(studio.Run(row.id));
        QList<int> now;
        EXPECT_TRUE(WaitFor(
            [&] {
                now = qdbus_cast<QList<int>>(studio.Driver("TrayWindowRects").Value());
                const bool fills = now == maximized;
                const bool smaller =
                    now.size() == 4 && now[2] < maximized[2] && now[3] < maximized[3];
                return row.fills ? fills : smaller;
            },
            10s))
            << now.size() << " " << (now.size() == 4 ? now[2] : 0) << "x"
            << (now.size() == 4 ? now[3] : 0) << " of " << maximized[2] << "x" << maximized[3];
    }
    EXPECT_EQ(studio.Quit(), 0);
}

} // namespace studio_looks_test
