// The tray's tools as a user reaches them: VxStudio started on a private
// session bus, a real STL inserted and selected, each tool command run
// through the automation object with its dialog answered through the
// driver; the results read back from the tray saved as a text tray (its
// models' files and matrices) and measured here.
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QImage>
#include <QVariant>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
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

namespace studio_tools_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace studio_test;

// --- meshes: the test's own reading of STL files and its measures ---

using Vec = std::array<double, 3>;
using Triangle = std::array<Vec, 3>;

std::vector<Triangle> ReadStl(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Triangle> out;
    if (bytes.size() >= 84) {
        uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, 4);
        if (bytes.size() == 84 + std::size_t(count) * 50) {
            for (uint32_t i = 0; i < count; ++i) {
                Triangle t;
                for (int v = 0; v < 3; ++v)
                    for (int k = 0; k < 3; ++k) {
                        float f = 0;
                        std::memcpy(&f, bytes.data() + 84 + i * 50 + 12 + v * 12 + k * 4, 4);
                        t[v][k] = f;
                    }
                out.push_back(t);
            }
            return out;
        }
    }
    std::istringstream text(bytes);
    std::string word;
    Triangle t;
    int v = 0;
    while (text >> word)
        if (word == "vertex") {
            text >> t[v][0] >> t[v][1] >> t[v][2];
            if (++v == 3) {
                out.push_back(t);
                v = 0;
            }
        }
    return out;
}

void WriteAsciiStl(const std::string& path, const std::vector<Triangle>& mesh) {
    std::ofstream out(path);
    out << "solid two\n";
    for (const Triangle& t : mesh) {
        out << " facet normal 0 0 0\n  outer loop\n";
        for (const Vec& p : t)
            out << "   vertex " << p[0] << " " << p[1] << " " << p[2] << "\n";
        out << "  endloop\n endfacet\n";
    }
    out << "endsolid two\n";
}

double SignedVolume(const std::vector<Triangle>& mesh) {
    double v = 0;
    for (const Triangle& t : mesh) {
        const Vec& a = t[0];
        const Vec& b = t[1];
        const Vec& c = t[2];
        v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
             a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return v / 6;
}

// Closed: every edge, its vertices matched within 1e-4, is used once in
// each direction.
bool IsClosed(const std::vector<Triangle>& mesh) {
    std::map<std::array<long long, 6>, int> edges;
    const auto key = [](const Vec& p) {
        return std::array<long long, 3>{std::llround(p[0] * 1e4), std::llround(p[1] * 1e4),
                                        std::llround(p[2] * 1e4)};
    };
    for (const Triangle& t : mesh)
        for (int e = 0; e < 3; ++e) {
            const auto a = key(t[e]);
            const auto b = key(t[(e + 1) % 3]);
            if (a == b)
                continue;
            edges[{a[0], a[1], a[2], b[0], b[1], b[2]}] += 1;
        }
    for (const auto& [e, n] : edges) {
        const auto back = edges.find({e[3], e[4], e[5], e[0], e[1], e[2]});
        if (n != 1 || back == edges.end() || back->second != 1)
            return false;
    }
    return !mesh.empty();
}

// A model of a saved text tray: its file and its 4 x 4 matrix on the tray
// (its own times its groups').
struct TrayModel {
    std::string file;
    bool visible = true;
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::vector<Triangle> Placed() const {
        std::vector<Triangle> mesh = ReadStl(file);
        for (Triangle& t : mesh)
            for (Vec& p : t) {
                const Vec q = p;
                for (int r = 0; r < 3; ++r)
                    p[r] = m[r][0] * q[0] + m[r][1] * q[1] + m[r][2] * q[2] + m[r][3];
            }
        return mesh;
    }
};

std::vector<TrayModel> ReadTextTray(const std::string& path) {
    std::ifstream in(path);
    struct Record {
        int parent = 0;
        TrayModel model;
    };
    std::map<int, Record> records;
    std::vector<int> order;
    std::string line;
    Record* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A node's record: "Extb V01.01 Id 2 Parent 1 Size 12" (a model),
        // "Grou ..." (a group); attributes are no nodes.
        std::istringstream words(line);
        std::string kind, version, idWord, parentWord;
        int id = 0, parent = 0;
        if (line.size() > 5 && line[4] == ' ' && line.compare(5, 1, "V") == 0 &&
            (words >> kind >> version >> idWord >> id >> parentWord >> parent) && idWord == "Id" &&
            parentWord == "Parent") {
            if (kind == "Attr" || kind == "Att2" || kind == "END") {
                current = nullptr;
                continue;
            }
            current = &records[id];
            current->parent = parent;
            order.push_back(id);
        } else if (current && line.rfind("File ", 0) == 0) {
            std::string file = line.substr(5);
            if (!file.empty() && file.front() != '/')
                file = (fs::path(path).parent_path() / file).string();
            current->model.file = file;
        } else if (current && line.rfind("Visible ", 0) == 0) {
            current->model.visible = line == "Visible TRUE";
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

// --- the program ---

class ToolProgram : public Program {
public:
    explicit ToolProgram(const std::string& dir) : Program(dir, "tools") {
        WriteStation(Data(), StationIni());
    }

    // A driver call that may open modal windows, each answered No (a
    // question about the units of a small part) until the call returns.
    Answer DriveQuietly(const char* method, const QList<QVariant>& args) {
        return DriveWhile(
            method, args,
            [&] {
                if (!Pending().isEmpty())
                    Press(Buttons().contains("No") ? "No" : "OK");
            },
            120s);
    }

    void Command(int id) { Call(kRibbon, "ExecuteCommand", {id, 0}); }
    int State(int id) { return Driver("CommandState", {id}).Value().toInt(); }

    // The modal window open now: its title (empty when none), id and text.
    QString Pending(int* id = nullptr, QString* text = nullptr) {
        const Answer p = Driver("PendingDialog");
        if (id)
            *id = p.Value(0).toInt();
        if (text)
            *text = p.Value(2).toString();
        return p.Value(3).toStringList().isEmpty() ? QString() : p.Value(1).toString();
    }
    QStringList Buttons() { return Driver("PendingDialog").Value(3).toStringList(); }
    // Waits for a modal window titled `title` (any title when empty).
    bool WaitModal(const QString& title = {}) {
        return WaitFor(
            [&] {
                const QString shown = Pending();
                return title.isEmpty() ? !Buttons().isEmpty() : shown == title;
            },
            30s);
    }
    // Presses a button of the modal window and waits for it to close.
    bool Press(const QString& button) {
        if (!Driver("AnswerDialog", {button}).Value().toBool())
            return false;
        return WaitFor([&] { return Buttons().isEmpty(); }, 30s);
    }
    bool Shown(const QString& title) {
        return Driver("GrabDialog", {title, QString::fromStdString(m_Dir + "/probe.png")})
            .Value()
            .toBool();
    }
    // Saves a dialog's picture to out/screenshots under the X server.
    void Screenshot(const QString& title, const std::string& name) {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("QT_QPA_PLATFORM") == nullptr ||
            std::string(std::getenv("QT_QPA_PLATFORM")) != "xcb")
            return;
        fs::create_directories(std::string(VARNO_SOURCE_DIR) + "/out/screenshots");
        const std::string path =
            std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-" + name + ".png";
        EXPECT_TRUE(Driver("GrabDialog", {title, QString::fromStdString(path)}).Value().toBool())
            << name;
    }
    QImage Picture() {
        const std::string path = m_Dir + "/picture.png";
        if (!Driver("GrabWindow", {QString::fromStdString(path)}).Value().toBool())
            return {};
        return QImage(QString::fromStdString(path));
    }
    // The tray saved as a text tray, read back.
    std::vector<TrayModel> SavedModels(const std::string& name) {
        const std::string path = m_Dir + "/" + name + ".vtf";
        const Answer a = DriveQuietly("SaveDocumentAs", {QString::fromStdString(path)});
        EXPECT_TRUE(a.Value().toBool()) << name << " " << a.error.toStdString();
        return ReadTextTray(path);
    }
    int Insert(const std::string& path) {
        return DriveQuietly("InsertFiles", {QStringList{QString::fromStdString(path)}, 1})
            .Value()
            .toInt();
    }
    // Removes every model: a new tray.
    void NewTray() {
        Command(57600);
        WaitFor(
            [&] {
                if (!Buttons().isEmpty())
                    Press(Buttons().contains("No") ? "No" : "OK");
                return Models() == 0;
            },
            30s);
    }
    std::string PaneText() {
        return Call(kRibbon, "GetStatusPaneText", {QVariant::fromValue<short>(2)})
                   .Value()
                   .toString()
                   .toStdString() +
               " pending: " + Pending().toStdString();
    }
    int Models() {
        const QString pane =
            Call(kRibbon, "GetStatusPaneText", {QVariant::fromValue<short>(2)}).Value().toString();
        return pane.startsWith("Models: ") ? pane.mid(8).toInt() : -1;
    }
};

double Lowest(const std::vector<Triangle>& mesh) {
    double z = 1e300;
    for (const Triangle& t : mesh)
        for (const Vec& p : t)
            z = std::min(z, p[2]);
    return z;
}

// The volume admesh reports of a file; NaN without admesh.
double AdmeshVolume(const std::string& path) {
    if (!fs::exists("/usr/bin/admesh"))
        return std::nan("");
    const std::string command = "/usr/bin/admesh '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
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

const std::string kCube = "/usr/share/openscad/testdata/manual/issue214/cube2.stl";
const std::string kPart = "/usr/share/openscad/testdata/scad/bugs/issue945e.stl";

// Every tool command has its handler and rule; each runs on the live
// tray's selection with its dialog answered through the driver.
TEST(StudioToolsTest, ToolCommandsWorkOnTheSelectedModel) {
    if (!fs::exists(kCube) || !fs::exists(kPart))
        GTEST_SKIP() << "openscad's test STL files are not installed";
    ToolProgram studio(TempDir("vxstudiotools"));
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    // No plug-in missing at start.
    EXPECT_TRUE(studio.Pending().isEmpty()) << studio.Pending().toStdString();

    // Every tool command of the tray has its rule.
    for (int id : {40240, 40241, 40242, 40243, 40244, 40245, 40246, 40253, 40235, 40237,
                   40250, 40254, 40230, 40303, 30003, 40211, 40212, 40213, 40214, 30062,
                   40233, 40234, 40223, 40224, 40225, 40226, 40227, 40228, 40220, 40221,
                   40222, 40210, 40231, 40232, 40300, 40301, 40302, 40304, 40305})
        EXPECT_NE(studio.State(id), -1) << id;

    const std::string dir = studio.Dir();

    // Split by 3 along x: three closed parts whose volumes add up to the
    // model's (admesh's figure for the file).
    {
        SCOPED_TRACE("split");
        fs::copy_file(kCube, dir + "/cube.stl");
        ASSERT_EQ(studio.Insert(dir + "/cube.stl"), 1);
        EXPECT_EQ(studio.State(40235) & 1, 1);
        studio.Command(40235);
        ASSERT_TRUE(studio.WaitModal("Split Object"));
        studio.Screenshot("Split Object", "split");
        EXPECT_TRUE(studio.Driver("TypeInDialog", {QString::fromStdString(dir + "/parts")})
                        .Value()
                        .toBool());
        EXPECT_TRUE(studio.Driver("PressWindowButton", {"Split Object", "Split by &number"})
                        .Value()
                        .toBool());
        EXPECT_TRUE(studio.Driver("TypeInDialog", {"1013=3"}).Value().toBool());
        ASSERT_TRUE(studio.Press("OK"));
        EXPECT_TRUE(WaitFor([&] { return studio.Models() == 3; }, 30s)) << studio.PaneText();
        const std::vector<TrayModel> parts = studio.SavedModels("split");
        ASSERT_EQ(parts.size(), 3u);
        double sum = 0;
        for (const TrayModel& part : parts) {
            const std::vector<Triangle> mesh = part.Placed();
            EXPECT_TRUE(IsClosed(mesh)) << part.file;
            sum += SignedVolume(mesh);
        }
        const double volume = AdmeshVolume(kCube);
        EXPECT_NEAR(sum, std::isnan(volume) ? 1000.0 : volume, 1e-2);
        // One step to undo, one to redo.
        studio.Command(57643);
        EXPECT_TRUE(WaitFor([&] { return studio.Models() == 1; }, 10s)) << studio.PaneText();
        studio.Command(57644);
        EXPECT_TRUE(WaitFor([&] { return studio.Models() == 3; }, 10s)) << studio.PaneText();
        studio.NewTray();
    }

    // Separate to Shells of a file of two bodies: two models.
    {
        SCOPED_TRACE("shells");
        std::vector<Triangle> two = ReadStl(kCube);
        const std::size_t n = two.size();
        for (std::size_t i = 0; i < n; ++i) {
            Triangle t = two[i];
            for (Vec& p : t)
                p[0] += 25;
            two.push_back(t);
        }
        WriteAsciiStl(dir + "/two.stl", two);
        ASSERT_EQ(studio.Insert(dir + "/two.stl"), 1);
        EXPECT_EQ(studio.State(40237) & 1, 1);
        studio.Command(40237);
        ASSERT_TRUE(studio.WaitModal("Split to Shells"));
        studio.Screenshot("Split to Shells", "shells");
        EXPECT_TRUE(studio.Driver("TypeInDialog", {QString::fromStdString(dir + "/shells")})
                        .Value()
                        .toBool());
        ASSERT_TRUE(studio.Press("OK"));
        const std::vector<TrayModel> shells = studio.SavedModels("shells");
        ASSERT_EQ(shells.size(), 2u);
        for (const TrayModel& shell : shells) {
            const std::vector<Triangle> mesh = shell.Placed();
            EXPECT_TRUE(IsClosed(mesh)) << shell.file;
            EXPECT_NEAR(SignedVolume(mesh), 1000.0, 1e-2);
            // Laid on the tray.
            EXPECT_NEAR(Lowest(mesh), 0.0, 1e-4);
        }
        studio.NewTray();
    }

    // Options: automatic lay-on Never, then a model inserted below the
    // tray floor stays where it lands (with the default it is laid on the
    // tray); the pages of the dialog as the user sees them.
    {
        SCOPED_TRACE("options");
        fs::copy_file(kCube, dir + "/low.stl");
        ASSERT_EQ(studio.Insert(dir + "/low.stl"), 1);
        std::vector<TrayModel> laid = studio.SavedModels("laid");
        ASSERT_EQ(laid.size(), 1u);
        EXPECT_NEAR(Lowest(laid.front().Placed()), 0.0, 1e-4);
        studio.NewTray();
        EXPECT_EQ(studio.State(40254) & 1, 0); // dynamic checking waits for lay-on off
        studio.Command(30003);
        ASSERT_TRUE(studio.WaitModal("Options"));
        studio.Screenshot("Options", "options");
        EXPECT_TRUE(studio.Driver("PressWindowButton", {"Options", "Settings"}).Value().toBool());
        studio.Screenshot("Options", "options-settings");
        // Neither placed nor laid on.
        EXPECT_TRUE(studio
                        .Driver("PressWindowButton",
                                {"Options", "Quick Automatic &Placement after adding new object"})
                        .Value()
                        .toBool());
        EXPECT_TRUE(studio.Driver("PressWindowButton", {"Options", "&Never"}).Value().toBool());
        ASSERT_TRUE(studio.Press("OK"));
        EXPECT_EQ(studio.State(40254) & 1, 1);
        ASSERT_EQ(studio.Insert(dir + "/low.stl"), 1);
        laid = studio.SavedModels("landed");
        ASSERT_EQ(laid.size(), 1u);
        EXPECT_NEAR(Lowest(laid.front().Placed()), -5.0, 1e-4);
        // Lay On puts the selected model on the tray, one step to undo.
        EXPECT_EQ(studio.State(40232) & 1, 1);
        studio.Command(40232);
        laid = studio.SavedModels("laidon");
        ASSERT_EQ(laid.size(), 1u);
        EXPECT_NEAR(Lowest(laid.front().Placed()), 0.0, 1e-4);
        // Hide, then Show All.
        studio.Command(40211);
        laid = studio.SavedModels("hidden");
        ASSERT_EQ(laid.size(), 1u);
        EXPECT_FALSE(laid.front().visible);
        EXPECT_EQ(studio.State(40213) & 1, 1);
        studio.Command(40213);
        laid = studio.SavedModels("shown");
        ASSERT_EQ(laid.size(), 1u);
        EXPECT_TRUE(laid.front().visible);
        EXPECT_EQ(studio.State(40213) & 1, 0);
        // The tray's frame switched off and on again.
        EXPECT_EQ(studio.State(40222), 3);
        studio.Command(40222);
        EXPECT_EQ(studio.State(40222), 1);
        studio.Command(40222);
        EXPECT_EQ(studio.State(40222), 3);
        studio.NewTray();
    }

    // Align Bottom: a face picked in plane mode lies on the tray.
    {
        SCOPED_TRACE("align");
        fs::copy_file(kPart, dir + "/part.stl");
        ASSERT_EQ(studio.Insert(dir + "/part.stl"), 1);
        const std::vector<TrayModel> before = studio.SavedModels("before");
        ASSERT_EQ(before.size(), 1u);
        studio.Command(40240);
        EXPECT_EQ(studio.State(40240), 3); // on, checked
        studio.Command(57642);             // the model selected again for the click
        ASSERT_TRUE(WaitFor([&] { return studio.Driver("ClickModel").Value().toBool(); }, 10s));
        EXPECT_TRUE(WaitFor([&] { return studio.State(40241) == 1; }, 10s));
        studio.Command(40241);
        EXPECT_TRUE(WaitFor([&] { return studio.State(40241) == 0; }, 10s));
        const std::vector<TrayModel> after = studio.SavedModels("aligned");
        ASSERT_EQ(after.size(), 1u);
        EXPECT_NEAR(Lowest(after.front().Placed()), 0.0, 1e-4);
        // The model was turned: another matrix than before.
        double moved = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                moved += std::abs(after.front().m[r][c] - before.front().m[r][c]);
        EXPECT_GT(moved, 0.1);
        // The turn and the drop are one step to undo.
        studio.Command(57643);
        const std::vector<TrayModel> undone = studio.SavedModels("undone");
        ASSERT_EQ(undone.size(), 1u);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(undone.front().m[r][c], before.front().m[r][c], 1e-4) << r << c;
        // Elements, then groups selected again.
        EXPECT_EQ(studio.State(30081), 3);
        studio.Command(30082);
        EXPECT_EQ(studio.State(30082), 3);
        EXPECT_EQ(studio.State(30081), 1);
        studio.Command(30081);
        EXPECT_EQ(studio.State(30081), 3);
    }

    // Section: the sheet's z plane low clips the view's picture; clipping
    // off gives the picture back.
    {
        SCOPED_TRACE("section");
        const QImage whole = studio.Picture();
        studio.Command(40253);
        ASSERT_TRUE(WaitFor([&] { return studio.Shown("Section"); }, 10s));
        studio.Screenshot("Section", "section");
        EXPECT_TRUE(
            studio.Driver("PressWindowButton", {"Section", "Enable Clipping"}).Value().toBool());
        EXPECT_TRUE(studio.Driver("TypeInDialog", {"5002=5"}).Value().toBool());
        const QImage cut = studio.Picture();
        ASSERT_FALSE(whole.isNull());
        ASSERT_FALSE(cut.isNull());
        EXPECT_NE(whole, cut);
        EXPECT_TRUE(
            studio.Driver("PressWindowButton", {"Section", "Enable Clipping"}).Value().toBool());
        EXPECT_EQ(studio.Picture(), whole);
        studio.Driver("CloseWindow", {"Section"});
        // The models' boxes drawn in the scene come into the view with the
        // thickening boxes' switch, and go again.
        EXPECT_EQ(studio.State(40221), 1);
        studio.Command(40221);
        EXPECT_EQ(studio.State(40221), 3);
        const QImage boxed = studio.Picture();
        EXPECT_NE(boxed, whole);
        studio.Command(40221);
        EXPECT_EQ(studio.Picture(), whole);
    }

    // Constraints settings and the object properties: their windows.
    {
        SCOPED_TRACE("constraints and properties");
        studio.Command(40250);
        EXPECT_TRUE(WaitFor([&] { return studio.Shown("Constraints Settings"); }, 10s));
        studio.Screenshot("Constraints Settings", "constraints");
        studio.Driver("CloseWindow", {"Constraints Settings"});
        EXPECT_EQ(studio.State(40230) & 1, 1);
        studio.Command(40230);
        ASSERT_TRUE(studio.WaitModal());
        studio.Screenshot("", "object-properties");
        EXPECT_TRUE(studio.Press("Close") || studio.Press("OK"));
    }

    // Write Node: the selected model to an STL of its volume (no helper
    // drawing with it).
    {
        SCOPED_TRACE("write node");
        studio.Command(40303);
        ASSERT_TRUE(studio.WaitModal("Write Node"));
        const std::string out = dir + "/written.stl";
        EXPECT_TRUE(studio.Driver("TypeInDialog", {QString::fromStdString("fileNameEdit=" + out)})
                        .Value()
                        .toBool());
        const QStringList buttons = studio.Buttons();
        ASSERT_TRUE(studio.Press(buttons.contains("Save") ? "Save" : "Open"))
            << buttons.join(",").toStdString();
        ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }, 10s));
        const double volume = AdmeshVolume(kPart);
        if (!std::isnan(volume)) {
            EXPECT_NEAR(SignedVolume(ReadStl(out)), volume, 1e-2 * volume);
        }
    }
}

// A plug-in library that cannot be found is told by name, at start and
// when its command runs, and so is an entry a library lacks; nothing else
// happens.
TEST(StudioToolsTest, MissingPluginIsToldByName) {
    if (!fs::exists(kCube))
        GTEST_SKIP() << "openscad's test STL files are not installed";
    ToolProgram studio(TempDir("vxstudionoplug"));
    ASSERT_TRUE(studio.BusUp());
    fs::create_directories(studio.Dir() + "/noplugins");
    // "VxSplit.dll" stands for a library of other entries.
    fs::create_symlink(fs::path(VXSTUDIO_PROGRAM).parent_path() / "plugins/libQxSampleObjectDlg.so",
                       studio.Dir() + "/noplugins/libVxSplit.so");
    setenv("VARNO_PLUGIN_DIR", (studio.Dir() + "/noplugins").c_str(), 1);
    const bool started = studio.Start();
    unsetenv("VARNO_PLUGIN_DIR");
    ASSERT_TRUE(started);
    int id = 0;
    QString text;
    ASSERT_TRUE(studio.WaitModal());
    studio.Pending(&id, &text);
    EXPECT_EQ(id, 10);
    EXPECT_EQ(text.toStdString(), "Can't find the following DLL VxOptions.dll");
    ASSERT_TRUE(studio.Press("OK"));

    fs::copy_file(kCube, studio.Dir() + "/cube.stl");
    ASSERT_EQ(studio.Insert(studio.Dir() + "/cube.stl"), 1);
    studio.Command(40237);
    ASSERT_TRUE(studio.WaitModal());
    studio.Pending(&id, &text);
    EXPECT_EQ(id, 10);
    EXPECT_EQ(text.toStdString(), "Can't find the following DLL VxShells.dll");
    studio.Screenshot("", "missing-plugin");
    ASSERT_TRUE(studio.Press("OK"));
    // A library without the entry: the entry is named.
    studio.Command(40235);
    ASSERT_TRUE(studio.WaitModal());
    studio.Pending(&id, &text);
    EXPECT_EQ(id, 11);
    EXPECT_EQ(text.toStdString(),
              "Can't find the following function VxSplitNodeDlg in DLL VxSplit.dll");
    ASSERT_TRUE(studio.Press("OK"));
    // The model is as it was.
    EXPECT_EQ(studio.Models(), 1) << studio.PaneText();
}

// The options' way of loading large models ([VxOptions] LoadingMode, "Load
// Partial (reduced)") is the toolkit's in the tray: with models loaded
// reduced, Separate into Shells first asks whether to load the model whole.
TEST(StudioToolsTest, TheOptionsLoadingModeIsTheTraysOwn) {
    struct Row {
        const char* name;
        int loadingMode;
        const char* title; // of the first window Separate into Shells opens
        const char* text;
    };
    const Row rows[] = {
        {"whole models", 0, "Split to Shells", ""},
        {"reduced models", 1, "", "The node is partialy loaded. Would you like to fully load it?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolProgram studio(TempDir("vxstudioloading"));
        ASSERT_TRUE(studio.BusUp());
        std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
            << "[VxOptions]\r\nLoadingMode=" << row.loadingMode << "\r\n";
        ASSERT_TRUE(studio.Start());
        trayfiles::BoxStl(studio.Dir() + "/block.stl", 10, 8, 4);
        ASSERT_EQ(studio.Insert(studio.Dir() + "/block.stl"), 1);
        ASSERT_TRUE(WaitFor([&] { return (studio.State(40237) & 1) == 1; }, 30s));
        studio.Command(40237);
        ASSERT_TRUE(studio.WaitModal());
        QString text;
        const QString title = studio.Pending(nullptr, &text);
        if (*row.title)
            EXPECT_EQ(title.toStdString(), row.title);
        EXPECT_EQ(text.toStdString(), row.text);
        EXPECT_TRUE(studio.Press("Cancel"));
    }
}

} // namespace studio_tools_test

namespace studio_tools_test {

// A station set up with samples loads the toolkit's modeless sample at
// start, after the options pages: from a folder without plug-ins both are
// told missing, in that order.
TEST(StudioToolsTest, ASamplesStationLoadsTheModelessSampleAtStart) {
    ToolProgram studio(TempDir("vxstudiosamples"));
    ASSERT_TRUE(studio.BusUp());
    std::ofstream(studio.Dir() + "/VxStudio.ini", std::ios::app)
        << "[Quintrel]\r\nWithSamples=1\r\n";
    fs::create_directories(studio.Dir() + "/noplugins");
    setenv("VARNO_PLUGIN_DIR", (studio.Dir() + "/noplugins").c_str(), 1);
    const bool started = studio.Start();
    unsetenv("VARNO_PLUGIN_DIR");
    ASSERT_TRUE(started);
    for (const char* library : {"VxOptions.dll", "QxSampleObjModelessDlg.dll"}) {
        const std::string expected = std::string("Can't find the following DLL ") + library;
        int id = 0;
        QString text;
        // One box after the other: the next shows as soon as this one closes.
        EXPECT_TRUE(WaitFor(
            [&] {
                studio.Pending(&id, &text);
                return text.toStdString() == expected;
            },
            30s))
            << text.toStdString();
        EXPECT_EQ(id, 10);
        EXPECT_TRUE(studio.Driver("AnswerDialog", {QString("OK")}).Value().toBool());
    }
    EXPECT_TRUE(WaitFor([&] { return studio.Buttons().isEmpty(); }, 30s));
}

} // namespace studio_tools_test
