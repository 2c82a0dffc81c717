// One job's figures as every window of the tray application and the job
// queue tells them: the estimate VxStudio writes into the tray, the job the
// queue server keeps, the job manager's list and side pane, built on the
// printer simulator.
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include <gtest/gtest.h>

#ifdef VARNO_CLIENT_WINDOW
#include "LocalJQUi/ClientFrame.h"
#include "VarnoJQUi/JqPrompts.h"
#include "VxBuildProperiesUi/PropPropSheet.h"
#include "VxBuildProperiesUi/TrayPropPage.h"

#include <QApplication>
#include <QTimer>

#include <pwd.h>
#endif

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariant>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace studio_figures_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace studio_test;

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

// The program and the job queue server on a private session bus, the
// station printing to `port`.
class Station : public Program {
public:
    Station(const std::string& dir, int port) : Program(dir, "figures") {
        WriteStation(Data(), StationIni(port));
        std::ofstream(m_Dir + "/VxStudio.ini") << "[Quintrel]\r\nMultiMaterial=0\r\n";
        KeepServerAfterJobs(m_Dir);
    }
    ~Station() override {
        m_pStudio.reset();
        m_pClient.reset();
        End();
    }
    std::string BusAddress() const { return m_pSession ? m_pSession->Address() : std::string(); }
    bool Up() {
        if (!m_Bus || !m_Bus->isConnected())
            return false;
        // A port of its own, as a printer PC's server has: the server starts
        // itself again after a job (the job views agree to it), and the
        // client finds it where it was.
        m_nLinkPort = UnusedPort();
        return StartServer(Data(), m_Dir, m_nLinkPort) && Start();
    }
    // The workstation's job queue client, linked to the server; true once
    // its link is up.
    bool StartClient() {
        if (m_nLinkPort <= 0)
            return false;
        fs::create_directories(m_Dir + "/clientini");
        m_pClient = std::make_unique<ChildProcess>(std::vector<std::string>{
            LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client", "--ini",
            m_Dir + "/clientini", "--server", "127.0.0.1:" + std::to_string(m_nLinkPort)});
        std::string line;
        while (m_pClient->ReadLine(line, 30s))
            if (line.rfind("link up", 0) == 0)
                return true;
        return false;
    }
    // What the client has said since the last look (its events, one a line).
    std::string ClientLines() {
        std::string out, line;
        while (m_pClient && m_pClient->ReadLine(line, 5ms))
            out += line + "\n";
        return out;
    }
    // The call's values; none on an error.
    QList<QVariant> Call(const char* iface, const char* method, const QList<QVariant>& args = {}) {
        return Program::Call(iface, method, args).values;
    }
    QVariant Ribbon(const char* method, const QList<QVariant>& args = {}) {
        return Program::Ribbon(method, args).Value();
    }
    QVariant Driver(const char* method, const QList<QVariant>& args = {}) {
        return Program::Driver(method, args).Value();
    }
    // Every window shown is answered Yes (OK).
    void AnswerYes() {
        const QList<QVariant> p = Call(kDriver, "PendingDialog");
        const QStringList buttons = p.size() > 3 ? p[3].toStringList() : QStringList();
        if (buttons.isEmpty())
            return;
        Call(kDriver, "AnswerDialog", {YesButton(buttons)});
    }

private:
    std::unique_ptr<ChildProcess> m_pClient;
    int m_nLinkPort = 0;
};

#ifdef VARNO_CLIENT_WINDOW
// No question of the client's window is asked here: any is declined; the
// job's information sheet is the real one.
struct DeclinedPrompts : IJqPrompts {
    bool ConfirmPause() override { return false; }
    bool ConfirmStop() override { return false; }
    bool ConfirmDelete() override { return false; }
    int ContinueFrom(unsigned, unsigned) override { return -1; }
    int Message(const std::string&, QMessageBox::Icon, QMessageBox::StandardButtons) override {
        return QMessageBox::Cancel;
    }
    std::string SaveFileName(const std::string&, const std::string&) override { return {}; }
    std::string OpenFileName(const std::string&) override { return {}; }
    void ShowJobInfo(const CJobInfo& job, const CJobProperties* tray) override {
        sheets->ShowJobInfo(job, tray);
    }
    std::unique_ptr<IJqPrompts> sheets = DialogPrompts(nullptr);
};

// The client's window on a bus connection of its own that holds the window
// program's name, as the program does (the client signals it, never starts
// another); it reads the lists only when asked.
struct ClientWindow {
    explicit ClientWindow(const std::string& address)
        : connection(Connect(address)), bus(connection), frame(bus, prompts, Options()) {}
    ~ClientWindow() { QDBusConnection::disconnectFromBus("figureswindow"); }
    static QDBusConnection Connect(const std::string& address) {
        QDBusConnection c =
            QDBusConnection::connectToBus(QString::fromStdString(address), "figureswindow");
        c.registerService("org.varno.LocalJQUi");
        return c;
    }
    static ClientFrameOptions Options() {
        ClientFrameOptions o;
        const passwd* pw = getpwuid(getuid());
        o.userName = pw ? pw->pw_name : "";
        o.materials = 1; // the station's one model material
        o.showModes = false;
        o.pollMs = 600000;
        return o;
    }
    // Every row of both lists, one line each, cells tab-separated.
    std::string Rows() {
        std::string out;
        for (CJobRosterView* view : {frame.QueueView(), frame.HistoryView()}) {
            CListCtrlEx* list = view->GetListCtrlEx();
            for (int r = 0; r < list->GetItemCount(); ++r) {
                out += view == frame.QueueView() ? "queue" : "history";
                for (int c = 0; c < 8; ++c)
                    out += "\t" + list->ItemText(r, c);
                out += "\n";
            }
        }
        return out;
    }
    // The figures of the job information sheet ("P&roperties ...") of the
    // queue's row titled `title`, read while it is open (then closed):
    // model, support, build time; empty when no sheet came.
    std::vector<std::string> JobInfo(const std::string& title) {
        CListCtrlEx* list = frame.QueueView()->GetListCtrlEx();
        for (int r = 0; r < list->GetItemCount(); ++r)
            if (list->ItemText(r, 0) == title)
                frame.QueueView()->SelectRow(r);
        std::vector<std::string> shown;
        QTimer poll;
        poll.setInterval(20);
        int ticks = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* sheet = dynamic_cast<CPropPropSheet*>(w);
                if (!sheet || !sheet->isVisible())
                    continue;
                if (auto* tray = dynamic_cast<CTrayProp*>(sheet->Page(0)))
                    shown = {tray->ModelText()->text().toStdString(),
                             tray->SupportText()->text().toStdString(),
                             tray->TimeText()->text().toStdString()};
                sheet->reject();
                return;
            }
            // Never held by a sheet that did not come.
            if (++ticks > 1000)
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
        });
        poll.start();
        frame.RunCommand(clientcmd::kProperties);
        poll.stop();
        return shown;
    }
    // The cells of the row titled `title`, from the queue or the history.
    std::vector<std::string> Row(const std::string& title) {
        for (CJobRosterView* view : {frame.QueueView(), frame.HistoryView()}) {
            CListCtrlEx* list = view->GetListCtrlEx();
            for (int r = 0; r < list->GetItemCount(); ++r)
                if (list->ItemText(r, 0) == title) {
                    std::vector<std::string> cells;
                    for (int c = 0; c < 8; ++c)
                        cells.push_back(list->ItemText(r, c));
                    return cells;
                }
        }
        return {};
    }
    QDBusConnection connection;
    CClientBus bus;
    DeclinedPrompts prompts;
    CClientFrame frame;
};
#endif

QVariant S(int v) {
    return QVariant::fromValue<short>(short(v));
}

// A value of the tray file's user data ("Category C", "Name N", "Value V"
// lines of the saved tray); empty when it has none.
std::string TrayValue(const std::string& path, const std::string& category,
                      const std::string& name) {
    std::ifstream in(path, std::ios::binary);
    std::string line, current, key;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("Category ", 0) == 0)
            current = line.substr(9);
        else if (line.rfind("Name ", 0) == 0)
            key = line.substr(5);
        else if (line.rfind("Value ", 0) == 0 && current == category && key == name)
            return line.substr(6);
    }
    return {};
}

// "H:MM" of the status pane: minutes rounded up.
std::string PaneTime(int seconds) {
    const int minutes = (seconds + 59) / 60;
    char out[16];
    std::snprintf(out, sizeof out, "%d:%02d", minutes / 60, minutes % 60);
    return out;
}

// "HH:MM" of the job lists: hours and minutes truncated.
std::string ListTime(int seconds) {
    char out[16];
    std::snprintf(out, sizeof out, "%02d:%02d", seconds / 3600, seconds % 3600 / 60);
    return out;
}

// The cells of the job manager's rows of `list` titled `title`.
QStringList Row(const QStringList& texts, const char* list, const QString& title) {
    for (const QString& t : texts) {
        const QStringList cells = t.split('\t');
        if (cells.size() > 6 && cells[0] == list && cells[1] == title)
            return cells;
    }
    return {};
}

QString Panel(const QStringList& texts, int id) {
    for (const QString& t : texts)
        if (t.section('\t', 0, 0) == QString::number(id))
            return t.section('\t', 1);
    return {};
}

// The status pane shows the engine's grams to the tenth, and the tray keeps
// them rounded up to the tenth: the figure itself lies between a tenth below
// and half a tenth above what the pane shows, and a place that shows it in
// whole grams may show the rounding of either end.
template <class Format> auto EitherEnd(double shownTenth, Format format) {
    return std::set<decltype(format(0.0))>{format(shownTenth - 0.0999), format(shownTenth + 0.05)};
}

// Trays of boxes (x, y, z in mm) built one after the other: every figure of
// each job read where the user reads it agrees with the estimate VxStudio
// showed, and the printer receives the slices the job header announced.
TEST(StudioFiguresTest, OneJobsFiguresAgreeFromTheEstimateToThePrinter) {
    struct Box {
        const char* name;
        float x, y, z;
    };
    struct TrayRow {
        const char* title;
        std::vector<Box> boxes;
    };
    const TrayRow rows[] = {
        {"Tray1", {{"plate", 10, 8, 0.3f}, {"bar", 20, 4, 0.6f}}},
        {"Tray2", {{"tall", 12, 12, 3.0f}}},
    };
    std::string dirPattern = "/tmp/vxfiguresXXXXXX";
    ASSERT_TRUE(mkdtemp(dirPattern.data()));
    const std::string dir = dirPattern;
    // Nobody listens on the printer's port yet: the jobs wait in the queue.
    const int port = UnusedPort();
    Station station(dir, port);
    ASSERT_TRUE(station.Up());
    struct Shown {
        int job = 0;
        double model = 0, support = 0; // the status pane's grams
        std::string time;              // its "H:MM"
        std::string tray;              // the saved tray
    };
    std::vector<Shown> shown;
    for (const TrayRow& row : rows) {
        SCOPED_TRACE(row.title);
        QStringList files;
        for (const Box& b : row.boxes) {
            const std::string path = dir + "/" + b.name + ".stl";
            trayfiles::BoxStl(path, b.x, b.y, b.z);
            files << QString::fromStdString(path);
        }
        if (row.title != std::string("Tray1"))
            station.Ribbon("ExecuteCommand", {57600, 0}); // a new tray
        ASSERT_TRUE(WaitFor([&] { return station.Pane(2).startsWith("Models: "); }, 30s))
            << station.Pane(2).toStdString();
        station.Call(kDriver, "InsertFiles", {files, 1});
        // The placement waited for to its end (held until seen under way),
        // not for its word in the message pane, which the job queued before
        // may write its waiting reason over.
        station.Driver("HoldPreparation", {0});
        station.Ribbon("ExecuteCommand", {40252, 0});
        ASSERT_TRUE(WaitFor(
            [&] {
                station.AnswerYes();
                return station.Driver("ProgressPercent").toInt() >= 0;
            },
            120s));
        station.Driver("HoldPreparation", {-1});
        ASSERT_TRUE(WaitFor(
            [&] {
                station.AnswerYes();
                return station.Driver("ProgressPercent").toInt() < 0 &&
                       (station.Driver("CommandState", {40252}).toInt() & 1) == 1;
            },
            120s));
        station.Ribbon("ExecuteCommand", {40275, 0});
        ASSERT_TRUE(WaitFor(
            [&] {
                station.AnswerYes();
                return station.Pane(0).startsWith("Build time ");
            },
            120s));
        // "Build time H:MM  Model G g  Support G g"
        const QStringList estimate = station.Pane(0).split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(estimate.size(), 9) << station.Pane(0).toStdString();
        Shown s;
        s.time = estimate[2].toStdString();
        s.model = estimate[4].toDouble();
        s.support = estimate[7].toDouble();
        station.Ribbon("ExecuteCommand", {40100, 1});
        ASSERT_TRUE(WaitFor(
            [&] {
                station.AnswerYes();
                return station.Pane(0).startsWith("Job ");
            },
            300s));
        s.job = station.Pane(0).section(' ', 1, 1).toInt();
        ASSERT_GT(s.job, 0) << station.Pane(0).toStdString();
        // The job waits for the printer and, once the server has tried it,
        // says why in the message pane: the next tray's estimate is read
        // there after that.
        if (&row != &rows[std::size(rows) - 1])
            ASSERT_TRUE(
                WaitFor([&] { return station.Pane(0) == "Failed to connect to 3D Printer"; }, 180s))
                << station.Pane(0).toStdString();
        s.tray = station.Data() + "/Trays/" + row.title + ".vrntf";
        shown.push_back(s);
    }

    // The tray keeps the figures shown, in grams to the tenth, and the
    // building time in seconds.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        const Shown& s = shown[i];
        const std::string model = TrayValue(s.tray, "Estimations", "Model Consumtion");
        const std::string support = TrayValue(s.tray, "Estimations", "Support Consumtion");
        const std::string seconds = TrayValue(s.tray, "Estimations", "Building Time");
        ASSERT_FALSE(model.empty() || support.empty() || seconds.empty()) << s.tray;
        EXPECT_NEAR(std::atof(model.c_str()), s.model, 0.11);
        EXPECT_NEAR(std::atof(support.c_str()), s.support, 0.11);
        EXPECT_EQ(PaneTime(std::atoi(seconds.c_str())), s.time);
    }

    // The job manager: each waiting job's row the estimate in whole grams and
    // its building time; the head job's panel the same grams as estimated
    // and required.
    station.Ribbon("SetActiveCategory", {S(3)});
    QStringList texts;
    ASSERT_TRUE(WaitFor(
        [&] {
            texts = station.Driver("JobManagerTexts").toStringList();
            return !Row(texts, "queue", rows[std::size(rows) - 1].title).isEmpty();
        },
        60s))
        << texts.join('\n').toStdString();
    auto grams = [](double g) { return QString::asprintf("%.0f g.", g); };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        const Shown& s = shown[i];
        const QStringList cells = Row(texts, "queue", rows[i].title);
        ASSERT_FALSE(cells.isEmpty()) << texts.join('\n').toStdString();
        const int seconds = std::atoi(TrayValue(s.tray, "Estimations", "Building Time").c_str());
        EXPECT_EQ(cells[4].toStdString(), ListTime(seconds));
        EXPECT_TRUE(EitherEnd(s.model, grams).count(cells[5])) << cells[5].toStdString();
        EXPECT_TRUE(EitherEnd(s.support, grams).count(cells[6])) << cells[6].toStdString();
    }
    auto whole = [](double g) { return QString::number(std::max(1, int(std::lround(g)))); };
    EXPECT_TRUE(EitherEnd(shown[0].model, whole).count(Panel(texts, 280))) << "estimated model";
    EXPECT_TRUE(EitherEnd(shown[0].support, whole).count(Panel(texts, 282))) << "estimated support";
    EXPECT_TRUE(EitherEnd(shown[0].model, whole).count(Panel(texts, 286))) << "required model";
    EXPECT_TRUE(EitherEnd(shown[0].support, whole).count(Panel(texts, 288))) << "required support";

#ifdef VARNO_CLIENT_WINDOW
    // The workstation's job queue client shows the same jobs: its window's
    // rows tell each waiting job's build time and grams from the same
    // estimate, in the client's own format (whole grams, at least 1).
    ASSERT_TRUE(station.StartClient());
    ClientWindow client(station.BusAddress());
    auto clientGrams = [](double g) { return std::to_string(std::max(1, int(g + 0.5))) + " g."; };
    ASSERT_TRUE(WaitFor(
        [&] { return client.frame.Sync() && !client.Row(rows[std::size(rows) - 1].title).empty(); },
        60s))
        << client.bus.Error();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        const Shown& s = shown[i];
        const std::vector<std::string> cells = client.Row(rows[i].title);
        ASSERT_EQ(cells.size(), 8u);
        const int seconds = std::atoi(TrayValue(s.tray, "Estimations", "Building Time").c_str());
        EXPECT_EQ(cells[1], "Waiting");
        EXPECT_EQ(cells[3], ListTime(seconds));
        EXPECT_TRUE(EitherEnd(s.model, clientGrams).count(cells[4])) << cells[4];
        EXPECT_TRUE(EitherEnd(s.support, clientGrams).count(cells[5])) << cells[5];
        // Its information sheet: the same grams to the tenth, by the sheet's
        // rule (a twentieth of a gram added before the tenth is rounded, so
        // the tenth above may show), and the build time.
        const std::vector<std::string> info = client.JobInfo(rows[i].title);
        ASSERT_EQ(info.size(), 3u);
        auto sheetGrams = [](const std::string& text, double estimate) {
            const double shown = std::atof(text.c_str());
            return std::abs(shown - estimate) < 0.01 || std::abs(shown - estimate - 0.1) < 0.01;
        };
        EXPECT_TRUE(sheetGrams(info[0], s.model)) << info[0] << " against " << s.model;
        EXPECT_TRUE(sheetGrams(info[1], s.support)) << info[1] << " against " << s.support;
        EXPECT_EQ(info[2], ListTime(seconds));
    }
#endif

    // The printer builds them: every slice the header announced arrives.
    ChildProcess printer({PRINTER_SIM_PROGRAM, "--port", std::to_string(port)});
    std::string line;
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    int ended = 0;
    while (ended < int(shown.size()) && printer.ReadLine(line, 180s)) {
        if (line.rfind("slices: header ", 0) != 0)
            continue;
        ++ended;
        int header = -1, received = -2;
        std::sscanf(line.c_str(), "slices: header %d, received %d", &header, &received);
        EXPECT_EQ(header, received) << line;
    }
    ASSERT_EQ(ended, int(shown.size()));
    // Built: the rows tell what the printer laid, and a build time that is
    // not nothing.
    ASSERT_TRUE(WaitFor(
        [&] {
            texts = station.Driver("JobManagerTexts").toStringList();
            int completed = 0;
            for (const TrayRow& row : rows) {
                QStringList cells = Row(texts, "queue", row.title);
                if (cells.isEmpty())
                    cells = Row(texts, "history", row.title);
                completed += !cells.isEmpty() && cells[2] == "Completed";
            }
            return completed == int(std::size(rows));
        },
        60s))
        << texts.join('\n').toStdString();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        QStringList cells = Row(texts, "queue", rows[i].title);
        if (cells.isEmpty())
            cells = Row(texts, "history", rows[i].title);
        EXPECT_NE(cells[4], "00:00");
        EXPECT_TRUE(cells[5].endsWith(" g.") && cells[5].toInt() >= 0) << cells[5].toStdString();
        // What the printer used (whole grams), the heads' purges with it,
        // against what was estimated for the same: within a tenth, or the
        // gram the rounding takes.
        EXPECT_NEAR(cells[5].section(' ', 0, 0).toInt(), shown[i].model,
                    std::max(1.0, 0.1 * shown[i].model))
            << cells[5].toStdString();
        EXPECT_NEAR(cells[6].section(' ', 0, 0).toInt(), shown[i].support,
                    std::max(1.0, 0.1 * shown[i].support))
            << cells[6].toStdString();
    }
#ifdef VARNO_CLIENT_WINDOW
    // The client's rows of the built jobs: the time each took, as the job
    // views tell it, and still the estimate's grams (the client shows no
    // other figure of material).
    ASSERT_TRUE(WaitFor(
        [&] {
            client.frame.Sync();
            int completed = 0;
            for (const TrayRow& row : rows) {
                const std::vector<std::string> cells = client.Row(row.title);
                completed += cells.size() == 8 && cells[1] == "Completed";
            }
            return completed == int(std::size(rows));
        },
        60s))
        << client.bus.Error() << "\n"
        << client.Rows() << station.ClientLines();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        QStringList cells = Row(texts, "queue", rows[i].title);
        if (cells.isEmpty())
            cells = Row(texts, "history", rows[i].title);
        const std::vector<std::string> mine = client.Row(rows[i].title);
        ASSERT_EQ(mine.size(), 8u);
        EXPECT_EQ(mine[3], cells[4].toStdString());
        EXPECT_NE(mine[3], "00:00");
        EXPECT_TRUE(EitherEnd(shown[i].model, clientGrams).count(mine[4])) << mine[4];
        EXPECT_TRUE(EitherEnd(shown[i].support, clientGrams).count(mine[5])) << mine[5];
    }
#endif
    EXPECT_EQ(station.Quit(), 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace studio_figures_test
