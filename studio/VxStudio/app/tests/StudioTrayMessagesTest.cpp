// What the tray application tells the user when a tray cannot go on: the
// program on a private session bus, driven through its automation object,
// with the stand-in of the job queue for Build and admesh as the outside
// judge of the meshes it is given.
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace studio_tray_messages_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace studio_test;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return studio_test::WaitFor(done, limit, 20ms);
}

// The program on a station of one model material whose printer does not
// answer, its job queue client program the stand-in (its job number 7).
class StudioProgram : public TempProgram {
public:
    explicit StudioProgram(const char* stem) : TempProgram(stem, "messages") {
        m_Poll = 20ms;
        WriteStation(Data(), StationIni());
        KeepServerAfterJobs(m_Dir);
        std::ofstream(m_Dir + "/VxStudio.ini", std::ios::app) << "UseLocal=1\r\n";
    }

    int State(int id) {
        return Ribbon("GetElementState", {QVariant::fromValue<short>(-1), id}).Value().toInt();
    }

    // The modal window open now: its id, title, text and buttons (no
    // buttons when none is open).
    struct Window {
        int id = 0;
        QString title, text;
        QStringList buttons;
    };
    Window Pending() {
        const Answer p = Driver("PendingDialog");
        return {p.Value(0).toInt(), p.Value(1).toString(), p.Value(2).toString(),
                p.Value(3).toStringList()};
    }
    // Presses `button` of the window open now and waits until it closed.
    void Press(const QString& button) {
        const Window before = Pending();
        EXPECT_TRUE(before.buttons.contains(button))
            << button.toStdString() << " of " << before.buttons.join(",").toStdString();
        EXPECT_TRUE(Driver("AnswerDialog", {button}).Value().toBool());
        WaitFor(
            [&] {
                const Window now = Pending();
                return now.buttons.isEmpty() || now.id != before.id || now.text != before.text;
            },
            10s);
    }
    // Waits until a window for which `wanted` holds is open, answering every
    // other with Yes or OK (their texts kept in `others`); the window, or
    // one without buttons when none came.
    Window Await(const std::function<bool(const Window&)>& wanted, QStringList& others,
                 std::chrono::milliseconds limit = 300s) {
        Window found;
        WaitFor(
            [&] {
                const Window w = Pending();
                if (w.buttons.isEmpty())
                    return false;
                if (wanted(w)) {
                    found = w;
                    return true;
                }
                others << w.text;
                Press(YesButton(w.buttons));
                return false;
            },
            limit);
        return found;
    }
    // Opens `path`, every window answered with Yes or OK (their texts kept).
    bool Open(const std::string& path, QStringList& told) {
        return DriveWhile(
                   "OpenDocumentFile", {QString::fromStdString(path)},
                   [&] {
                       const Window w = Pending();
                       if (w.buttons.isEmpty())
                           return;
                       told << w.text;
                       Press(YesButton(w.buttons));
                   },
                   120s)
            .Value()
            .toBool();
    }
    // Exit through the ribbon, a changed tray not saved.
    int Quit() {
        Ribbon("ExecuteCommand", {kExitCommand, 0});
        int code = -1;
        WaitFor(
            [&] {
                const Window w = Pending();
                if (!w.buttons.isEmpty()) {
                    Press(w.buttons.contains("No") ? "No" : w.buttons.front());
                    return false;
                }
                code = Exit(50ms);
                return code >= 0;
            },
            60s);
        return code;
    }
};

// The stand-in of the job queue client program, ready for calls.
bool IsReady(ChildProcess& process) {
    std::string line;
    return process.ReadLine(line, 30s) && line == "ready";
}

// --- the mesh check of a flat part ---

// A slab 40 x 30 x 6.4 mm whose top face holds a sliver folded back over
// its neighbours, as exporters leave where they split a long face: A (0, 15),
// B (20, 15.0005), C (40, 15), written first. The faces below the path A-B-C
// and above the line A-C face up and cover the sliver, which faces down.
// Normals from the winding, as an ASCII STL; `inverted` turns every facet
// over.
void SlabStl(const std::string& path, bool inverted) {
    const float h = 6.4f;
    const std::array<std::array<float, 2>, 7> plan = {
        {{0, 0}, {40, 0}, {40, 15}, {40, 30}, {0, 30}, {0, 15}, {20, 15.0005f}}};
    std::vector<std::array<float, 3>> v;
    for (float z : {h, 0.0f})
        for (const auto& p : plan)
            v.push_back({p[0], p[1], z});
    const int bottom = int(plan.size());
    const std::vector<std::array<int, 3>> top = {{5, 6, 2}, {6, 5, 0}, {6, 0, 1},
                                                 {6, 1, 2}, {5, 2, 3}, {5, 3, 4}};
    std::vector<std::array<int, 3>> faces = top;
    for (const auto& t : top)
        faces.push_back({t[0] + bottom, t[2] + bottom, t[1] + bottom});
    for (int i = 0; i < 6; ++i) {
        const int j = (i + 1) % 6;
        faces.push_back({i + bottom, j + bottom, j});
        faces.push_back({i + bottom, j, i});
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "solid slab\n");
    for (auto t : faces) {
        if (inverted)
            std::swap(t[1], t[2]);
        const auto &a = v[t[0]], &b = v[t[1]], &c = v[t[2]];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                       u[0] * w[1] - u[1] * w[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        std::fprintf(f, "  facet normal %e %e %e\n    outer loop\n", n[0] / length, n[1] / length,
                     n[2] / length);
        for (const auto* p : {&a, &b, &c})
            std::fprintf(f, "      vertex %e %e %e\n", (*p)[0], (*p)[1], (*p)[2]);
        std::fprintf(f, "    endloop\n  endfacet\n");
    }
    std::fprintf(f, "endsolid slab\n");
    std::fclose(f);
}

// The number on admesh's line that starts with `label` (-1 when admesh or
// the line is missing).
int AdmeshFigure(const std::string& path, const std::string& label) {
    std::FILE* pipe = popen(("admesh '" + path + "' 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    const std::size_t at = out.find(label);
    if (at == std::string::npos)
        return -1;
    const std::size_t colon = out.find(':', at);
    return colon == std::string::npos ? -1 : std::atoi(out.c_str() + colon + 1);
}

// A tray of one model file, at (10, 10) mm.
void OneModelTray(const std::string& path, const std::string& model) {
    trayfiles::TrayFile(path, model);
}

TEST(StudioTrayMessagesTest, AFlatPartWithASliverOnTopIsNotCalledInsideOut) {
    StudioProgram studio("vxstudioslab");
    ASSERT_TRUE(studio.BusUp());
    ChildProcess local({FAKE_JOBROSTER, "--local", "--add-job", "7"});
    ASSERT_TRUE(IsReady(local));
    ASSERT_TRUE(studio.Start());

    struct Row {
        const char* name;
        bool inverted;
        int reversedByAdmesh; // facets admesh turns over: 0 for a sound part
        bool warned;          // the placement check and Build speak of the normals
    };
    const Row rows[] = {
        {"slab", false, 0, false},
        {"inverted", true, 24, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string model = studio.Dir() + "/" + row.name + ".stl";
        SlabStl(model, row.inverted);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        // The outside judge: closed, one part, turned over or not.
        EXPECT_EQ(AdmeshFigure(model, "Number of parts"), 1);
        EXPECT_EQ(AdmeshFigure(model, "Backwards edges"), 0);
        EXPECT_EQ(AdmeshFigure(model, "Facets reversed"), row.reversedByAdmesh);
        const std::string tray = studio.Dir() + "/" + row.name + ".vrntf";
        OneModelTray(tray, fs::path(model).filename().string());
        QStringList told;
        ASSERT_TRUE(studio.Open(tray, told)) << told.join(" | ").toStdString();
        ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 30s));

        // The placement check.
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40251, 0}).error.isEmpty());
        QStringList others;
        if (row.warned) {
            const auto window = studio.Await([](const auto& w) { return w.id == 119; }, others);
            EXPECT_EQ(window.text.toStdString(), "Incorrect normals are found!");
            studio.Press("OK");
            EXPECT_EQ(studio.Pane(0).toStdString(), "Validation Failed");
        } else {
            EXPECT_TRUE(WaitFor(
                [&] {
                    const auto w = studio.Pending();
                    if (!w.buttons.isEmpty()) {
                        others << w.text;
                        studio.Press(w.buttons.front());
                    }
                    return studio.Pane(0) == "Validation succeeded";
                },
                120s))
                << studio.Pane(0).toStdString();
            EXPECT_TRUE(others.isEmpty()) << others.join(" | ").toStdString();
        }

        // Build: the inverted part's question answered No sends nothing; the
        // sound part goes to the job queue without it.
        ASSERT_TRUE(WaitFor([&] { return studio.State(40100) == 0x05; }, 30s));
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
        others.clear();
        if (row.warned) {
            const auto window = studio.Await([](const auto& w) { return w.id == 105; }, others);
            EXPECT_EQ(window.text.toStdString(),
                      "Incorrect normals are found! \r\nDo you want to start job anyway?");
            studio.Press("No");
            EXPECT_TRUE(WaitFor([&] { return studio.State(40100) == 0x05; }, 60s));
            EXPECT_FALSE(studio.Pane(0).startsWith("Job ")) << "nothing sent";
        } else {
            EXPECT_TRUE(WaitFor(
                [&] {
                    const auto w = studio.Pending();
                    if (!w.buttons.isEmpty()) {
                        EXPECT_NE(w.id, 105) << w.text.toStdString();
                        others << w.text;
                        studio.Press(YesButton(w.buttons));
                    }
                    return studio.Pane(0).startsWith("Job ");
                },
                300s))
                << studio.Pane(0).toStdString();
            EXPECT_EQ(studio.Pane(0).toStdString(), "Job 7 sent");
        }
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// --- a save that fails ---

// The save's message gives the system's reason after the file's name. The
// tests run as root, whom permission bits do not stop: the folders below
// cannot take the file whoever asks.
TEST(StudioTrayMessagesTest, ASaveThatCannotWriteSaysWhy) {
    StudioProgram studio("vxstudiosave");
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/box.stl", 20, 20, 5);
    const std::string tray = studio.Dir() + "/box.vrntf";
    OneModelTray(tray, "box.stl");
    QStringList told;
    ASSERT_TRUE(studio.Open(tray, told)) << told.join(" | ").toStdString();
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 30s));

    std::ofstream(studio.Dir() + "/plain.txt") << "a file, not a folder";
    fs::create_directories(studio.Dir() + "/taken.vrntf/inside");
    struct Row {
        const char* name;
        std::string path;
        int error; // the system's error number of the failure
    };
    const Row rows[] = {
        {"folder that is a file", studio.Dir() + "/plain.txt/box.vrntf", ENOTDIR},
        {"name of a folder", studio.Dir() + "/taken.vrntf", EISDIR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList shown;
        const Answer saved = studio.DriveWhile(
            "SaveDocumentAs", {QString::fromStdString(row.path)},
            [&] {
                const auto w = studio.Pending();
                if (w.buttons.isEmpty())
                    return;
                shown << w.text;
                studio.Press(w.buttons.contains("OK") ? "OK" : w.buttons.front());
            },
            60s);
        EXPECT_FALSE(saved.Value().toBool());
        // The reason in the user's language (the program's locale), or the
        // system's own words where it has none.
        const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t(0));
        const QString prefix = QString::fromStdString("cannot write \"" + row.path + "\": ");
        const QString local = prefix + QString::fromLocal8Bit(std::strerror(row.error));
        const QString expected = prefix + QString::fromLocal8Bit(strerror_l(row.error, plain));
        freelocale(plain);
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto w = studio.Pending();
                if (!w.buttons.isEmpty()) {
                    shown << w.text;
                    studio.Press(w.buttons.contains("OK") ? "OK" : w.buttons.front());
                }
                return shown.join("\n").contains(expected) || shown.join("\n").contains(local);
            },
            30s))
            << "expected " << expected.toStdString() << ", shown "
            << shown.join(" | ").toStdString();
    }
    EXPECT_TRUE(fs::is_regular_file(studio.Dir() + "/plain.txt"));
    EXPECT_TRUE(fs::is_directory(studio.Dir() + "/taken.vrntf/inside"));
    EXPECT_EQ(studio.Quit(), 0);
}

// --- a tray whose model files are missing ---

// A tray of models, each file (relative to the tray's folder) at (x, 10) mm.
void ModelsTray(const std::string& path, const std::vector<std::pair<std::string, int>>& models) {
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

// Build, the placement check and the estimate each name the missing files,
// and only them, instead of an empty tray, bad geometry or another model.
TEST(StudioTrayMessagesTest, MissingModelFilesAreNamedByBuildCheckAndEstimate) {
    StudioProgram studio("vxstudiomissing");
    ASSERT_TRUE(studio.BusUp());
    ChildProcess local({FAKE_JOBROSTER, "--local", "--add-job", "7"});
    ASSERT_TRUE(IsReady(local));
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/here.stl", 20, 20, 5);
    const std::string tray = studio.Dir() + "/three.vrntf";
    ModelsTray(tray, {{"gone1.stl", 10}, {"here.stl", 60}, {"gone2.stl", 110}});
    QStringList told;
    ASSERT_TRUE(studio.Open(tray, told));
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 3"; }, 30s))
        << studio.Pane(2).toStdString();
    EXPECT_TRUE(told.join("\n").contains("cannot be read")) << told.join(" | ").toStdString();
    // The tree lists the three models.
    const QString tree = studio.Driver("SceneTreeItems").Value().toStringList().join("\t");
    for (const char* name : {"gone1", "here", "gone2"})
        EXPECT_TRUE(tree.split('\t').contains(name)) << name << " in " << tree.toStdString();

    const std::string gone1 = studio.Dir() + "/gone1.stl", gone2 = studio.Dir() + "/gone2.stl";
    struct Row {
        const char* name;
        int command;
        const char* work;
    };
    const Row rows[] = {
        {"Build", 40100, "built"},
        {"Placement Validation", 40251, "checked"},
        {"Estimate", 40275, "estimated"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WaitFor([&] { return studio.State(row.command) & 0x01; }, 30s));
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {row.command, 0}).error.isEmpty());
        QStringList others;
        const auto window =
            studio.Await([](const auto& w) { return w.text.contains("missing"); }, others, 120s);
        const std::string text = window.text.toStdString();
        EXPECT_EQ(text, std::string("The tray cannot be ") + row.work +
                            ": the files of these models are missing. Put the files back, or "
                            "delete their models from the tray:\n" +
                            gone1 + "\n" + gone2);
        EXPECT_TRUE(others.isEmpty()) << others.join(" | ").toStdString();
        studio.Press("OK");
        // Nothing else follows: no empty tray, no bad geometry, no model
        // that failed.
        const auto after = studio.Await([](const auto&) { return true; }, others, 2s);
        EXPECT_TRUE(after.buttons.isEmpty()) << after.text.toStdString();
        EXPECT_FALSE(studio.Pane(0).startsWith("Job ")) << "nothing sent";
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the main window's title after a save ---

// Each Save As names the tray in the main window at once, not one save
// later.
TEST(StudioTrayMessagesTest, TheMainWindowTakesTheNameOfEachSaveAs) {
    StudioProgram studio("vxstudiotitle");
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/box.stl", 20, 20, 5);
    const std::string tray = studio.Dir() + "/box.vrntf";
    OneModelTray(tray, "box.stl");
    QStringList told;
    ASSERT_TRUE(studio.Open(tray, told));
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 30s));
    const auto mainTitle = [&] { return studio.Driver("ActiveWindowTitle").Value().toString(); };
    ASSERT_TRUE(WaitFor([&] { return mainTitle() == "box.vrntf"; }, 30s))
        << mainTitle().toStdString();

    for (const char* name : {"first.vrntf", "second.vrntf", "third.vrntf"}) {
        SCOPED_TRACE(name);
        QStringList shown;
        const Answer saved = studio.DriveWhile(
            "SaveDocumentAs", {QString::fromStdString(studio.Dir() + "/" + name)},
            [&] {
                const auto w = studio.Pending();
                if (!w.buttons.isEmpty()) {
                    shown << w.text;
                    studio.Press(w.buttons.front());
                }
            },
            60s);
        ASSERT_TRUE(saved.Value().toBool()) << shown.join(" | ").toStdString();
        EXPECT_TRUE(WaitFor(
            [&] {
                return mainTitle() == name &&
                       studio.Driver("TrayWindowTitles").Value().toStringList() ==
                           QStringList{name};
            },
            30s))
            << mainTitle().toStdString();
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the job manager while the printer does not answer ---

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

// The program and the job queue server of a station printing to `port`.
class Station : public TempProgram {
public:
    Station(const char* stem, int port) : TempProgram(stem, "waiting") {
        m_Poll = 20ms;
        WriteStation(Data(), StationIni(port));
        std::ofstream(m_Dir + "/VxStudio.ini") << "[Quintrel]\r\nMultiMaterial=0\r\n";
        KeepServerAfterJobs(m_Dir);
    }
    ~Station() override {
        m_pStudio.reset();
        End();
    }
    bool Up() { return BusUp() && StartServer(Data(), m_Dir, UnusedPort()) && Start(); }
    // Every window answered with Yes or OK.
    void AnswerYes() {
        const Answer p = Driver("PendingDialog");
        const QStringList buttons = p.Value(3).toStringList();
        if (!buttons.isEmpty())
            Driver("AnswerDialog", {YesButton(buttons)});
    }
    QStringList JobTexts() { return Driver("JobManagerTexts").Value().toStringList(); }
    // The job manager's containers as the ribbon reads them: the grams each
    // holds (the waste: its room left), and its capacity.
    struct Tanks {
        double support = -1, model = -1, waste = -1, capacity = -1, wasteCapacity = -1;
    };
    Tanks JobTanks() {
        auto amount = [this](short item) {
            return Ribbon("GetJobViewValue", {QVariant::fromValue<short>(item)}).Value().toDouble();
        };
        auto capacity = [this](short item) {
            return Ribbon("GetJobViewValue2", {QVariant::fromValue<short>(item)})
                .Value()
                .toDouble();
        };
        return {amount(103), amount(104), amount(102), capacity(104), capacity(102)};
    }
};

std::string TanksText(const Station::Tanks& t) {
    return "support " + std::to_string(t.support) + ", model " + std::to_string(t.model) +
           ", waste " + std::to_string(t.waste) + " of " + std::to_string(t.wasteCapacity);
}

// The cells of the job manager's rows of `list` titled `title`.
QStringList JobRow(const QStringList& texts, const char* list, const QString& title) {
    for (const QString& t : texts) {
        const QStringList cells = t.split('\t');
        if (cells.size() > 6 && cells[0] == list && cells[1] == title)
            return cells;
    }
    return {};
}

// A head job detail's text (panel control `id`).
QString Panel(const QStringList& texts, int id) {
    for (const QString& t : texts)
        if (t.section('\t', 0, 0) == QString::number(id))
            return t.section('\t', 1);
    return {};
}

// A tray of one box built and sent: its job's title.
QString BuildBoxTray(Station& station, const std::string& box, bool fresh) {
    if (fresh)
        station.Ribbon("ExecuteCommand", {57600, 0}); // a new tray
    EXPECT_TRUE(WaitFor([&] { return station.Pane(2).startsWith("Models: "); }, 30s));
    trayfiles::BoxStl(box, 12, 10, 1.5f);
    station.Driver("InsertFiles", {QStringList{QString::fromStdString(box)}, 1});
    const QString title = station.Driver("TrayWindowTitles").Value().toStringList().value(0);
    station.Ribbon("ExecuteCommand", {40100, 0});
    EXPECT_TRUE(WaitFor(
        [&] {
            station.AnswerYes();
            return station.Pane(0).startsWith("Job ");
        },
        300s))
        << station.Pane(0).toStdString();
    return title.section('.', 0, 0);
}

// The printer's own tanks (model, support, waste weight in grams) as its
// status tells them.
std::unique_ptr<ChildProcess> Printer(int port, const char* tanks) {
    auto printer = std::make_unique<ChildProcess>(std::vector<std::string>{
        PRINTER_SIM_PROGRAM, "--port", std::to_string(port), "--tanks", tanks});
    std::string line;
    EXPECT_TRUE(printer->ReadLine(line, 10s));
    return printer;
}

constexpr const char* kNoAnswer = "Failed to connect to 3D Printer";

// A job built to the end, then the printer switched off and the next job
// sent: it never starts. The head job's details show its own estimate and
// time, none of the finished job's start, finish, slices and bar, and no
// material used; the status bar says that the printer does not answer, in
// the server's words, and the containers hold nothing of what the printer
// weighed before it went. Switched on again, the printer takes the job: the
// words go and the containers show what it weighs now.
TEST(StudioTrayMessagesTest, AJobWaitingForThePrinterShowsNothingOfTheJobBefore) {
    const int port = UnusedPort();
    Station station("vxstudiowaiting", port);
    ASSERT_TRUE(station.Up());
    auto printer = Printer(port, "3000,2500,500");

    const QString first = BuildBoxTray(station, station.Dir() + "/first.stl", false);
    ASSERT_FALSE(first.isEmpty());
    station.Ribbon("SetActiveCategory", {QVariant::fromValue<short>(3)});
    QStringList texts;
    // Watched while it builds, and done.
    ASSERT_TRUE(WaitFor(
        [&] {
            texts = station.JobTexts();
            QStringList cells = JobRow(texts, "queue", first);
            if (cells.isEmpty())
                cells = JobRow(texts, "history", first);
            return !cells.isEmpty() && cells[2] == "Completed";
        },
        300s))
        << texts.join('\n').toStdString();
    const QString finishedSlices = Panel(texts, 1044);
    // The containers as the printer weighs them (the waste: the room left).
    Station::Tanks tanks;
    EXPECT_TRUE(WaitFor(
        [&] {
            tanks = station.JobTanks();
            return tanks.support == 2500 && tanks.model == 3000 && tanks.wasteCapacity > 500 &&
                   tanks.waste == tanks.wasteCapacity - 500;
        },
        30s))
        << TanksText(tanks);

    // The printer goes off; the next job waits for it.
    printer.reset();
    station.Ribbon("SetActiveCategory", {QVariant::fromValue<short>(1)});
    const QString second = BuildBoxTray(station, station.Dir() + "/second.stl", true);
    ASSERT_FALSE(second.isEmpty());
    ASSERT_NE(second, first);
    station.Ribbon("SetActiveCategory", {QVariant::fromValue<short>(3)});
    ASSERT_TRUE(WaitFor(
        [&] {
            texts = station.JobTexts();
            const QStringList head = JobRow(texts, "queue", second);
            return !head.isEmpty() && head[2] == "Waiting" &&
                   Panel(texts, 1042).contains("(HH:MM)");
        },
        120s))
        << texts.join('\n').toStdString();
    // Held a while: the server tried the printer meanwhile.
    WaitFor([] { return false; }, 3s);
    texts = station.JobTexts();
    ASSERT_FALSE(JobRow(texts, "queue", second).isEmpty()) << texts.join('\n').toStdString();
    EXPECT_EQ(JobRow(texts, "queue", second)[2].toStdString(), "Waiting");
    EXPECT_EQ(Panel(texts, 1040).toStdString(), "Job Started:   ");
    EXPECT_EQ(Panel(texts, 1041).toStdString(), "Job Finish:    ");
    // Its slices: none yet, or the none its preparation showed.
    const QString slices = Panel(texts, 1044);
    EXPECT_TRUE(slices == "Slices:        " || slices == "Slices: 0 ")
        << slices.toStdString() << ", the finished job's: " << finishedSlices.toStdString();
    EXPECT_EQ(Panel(texts, 283).toStdString(), "0");
    EXPECT_EQ(Panel(texts, 285).toStdString(), "0");
    EXPECT_NE(Panel(texts, 280).toStdString(), "");
    // The printer does not answer: said in the status bar, and its tanks
    // hold nothing the job manager could know of.
    EXPECT_TRUE(WaitFor([&] { return station.Pane(0) == kNoAnswer; }, 30s))
        << station.Pane(0).toStdString();
    EXPECT_TRUE(WaitFor(
        [&] {
            tanks = station.JobTanks();
            return tanks.support == 0 && tanks.model == 0 && tanks.waste == 0;
        },
        30s))
        << TanksText(tanks);
    if (OnXServer()) {
        const std::string shot = ScreenshotDir() + "/VxStudio-job-waiting.png";
        EXPECT_TRUE(station.Driver("GrabWindow", {QString::fromStdString(shot)}).Value().toBool());
    }

    // Switched on again, with other tanks: the job goes to it.
    printer = Printer(port, "1800,1200,300");
    EXPECT_TRUE(WaitFor(
        [&] {
            texts = station.JobTexts();
            QStringList cells = JobRow(texts, "queue", second);
            if (cells.isEmpty())
                cells = JobRow(texts, "history", second);
            return !cells.isEmpty() && cells[2] == "Completed";
        },
        300s))
        << texts.join('\n').toStdString();
    EXPECT_NE(station.Pane(0).toStdString(), kNoAnswer);
    EXPECT_TRUE(WaitFor(
        [&] {
            tanks = station.JobTanks();
            return tanks.support == 1200 && tanks.model == 1800 &&
                   tanks.waste == tanks.wasteCapacity - 300;
        },
        30s))
        << TanksText(tanks);
    EXPECT_EQ(station.Quit(), 0);
}

} // namespace studio_tray_messages_test
