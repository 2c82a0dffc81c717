// The window driving a real job queue server on a private bus: every command
// in both modes, checked against the server's queue files afterwards.
#include "ChildProcess.h"
#include "LayerSectionUi/EstimateDlg.h"
#include "TrayFiles.h"
#include "VarnoJQUi/BusQueueSource.h"
#include "VarnoJQUi/JqPrompts.h"
#include "VarnoJQUi/SlicePlayer.h"
#include "VarnoJQUi/StationDialogs.h"
#include "VarnoJQUi/TrayPreview.h"
#include "VxBuildProperiesUi/ModelPropPage.h"
#include "VxBuildProperiesUi/PropPropSheet.h"
#include "VxBuildProperiesUi/TrayPropPage.h"
#include "WindowTestSupport.h"
#include "jq/QueueFile.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace daemon_window_test {

using namespace jq;
using namespace jqcmd;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using trayfiles::BoxStl;
using trayfiles::TrayFile;

class DaemonWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/jqwindowXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        fs::create_directories(m_Dir + "/data/Config");
        fs::create_directories(m_Dir + "/ini");
        m_pBus = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(m_pBus->ReadLine(m_sAddress, 10s));
    }
    void TearDown() override {
        if (m_pServer) {
            m_pServer->Signal(SIGTERM);
            m_pServer->Wait(10s);
        }
        m_pServer.reset();
        m_pBus.reset();
        fs::remove_all(m_Dir);
    }

    // The test's bus, made anew so that it starts the preview service from
    // its activation file as built, pointed at the built program; the
    // preview reads the test's station.
    void StartPreviewBus() {
        const std::string services = m_Dir + "/services";
        fs::create_directories(services);
        {
            std::ifstream in(SCENE3D_SERVICE_FILE);
            std::ofstream out(services + "/org.varno.Scene3dServer.service");
            std::string line;
            while (std::getline(in, line))
                out << (line.rfind("Exec=", 0) == 0 ? "Exec=" + std::string(SCENE3D_SERVER_PROGRAM)
                                                    : line)
                    << "\n";
        }
        std::ofstream(m_Dir + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><servicedir>"
            << services
            << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
               "</busconfig>\n";
        // The preview the bus starts reads the test's station.
        ::setenv("VARNO_INI_DIR", (m_Dir + "/ini").c_str(), 1);
        ::setenv("VARNO_DATA_DIR", (m_Dir + "/data").c_str(), 1);
        m_pBus = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + m_Dir + "/bus.conf",
                                     "--nofork", "--print-address=1"});
        ASSERT_TRUE(m_pBus->ReadLine(m_sAddress, 10s));
    }

    // The server's printer: the simulator on loopback; no pedestal, which
    // would multiply the few layers of the test trays.
    void UsePrinter(int port) {
        std::ofstream(Data("Config/varno.ini"))
            << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" << port
            << "\r\n[Improve support]\r\nDo Pedestal=0\r\n";
        // The configuration of the simulator's printer model (machine type
        // 12): a station connects only to printers it has one for.
        std::ofstream(Data("Config/Varno VESK 415.default"))
            << "[Machine Settings]\r\nMachine Type=12\r\n";
    }

    std::string Data(const std::string& name) const { return m_Dir + "/data/" + name; }

    // Queue jobs (title, key, state) of one small tray, "Jobs/block.vtf".
    struct BlockJob {
        const char* title;
        int key;
        int state;
    };
    std::vector<std::unique_ptr<myel>> BlockJobs(std::initializer_list<BlockJob> rows) {
        fs::create_directories(Data("Jobs"));
        BoxStl(Data("Jobs/block.stl"), 10, 8, 0.6f);
        TrayFile(Data("Jobs/block.vtf"), "block.stl");
        std::vector<std::unique_ptr<myel>> queue;
        for (const BlockJob& row : rows) {
            queue.push_back(MakeJob(row.title, row.key, row.state, 0, 0));
            queue.back()->sPkgFilePath = Data("Jobs/block.vtf");
        }
        return queue;
    }

    // The server with these queue and history files, in full or restricted
    // mode; `jobManager`: more lines of [JobManager] in "VxStudio.ini".
    void StartServer(bool restricted, std::vector<std::unique_ptr<myel>> queue,
                     std::vector<std::unique_ptr<myel>> history,
                     const std::string& jobManager = {}) {
        std::ofstream(m_Dir + "/ini/VxStudio.ini")
            << "[JobManager]\nFull="
            << (restricted ? 0 : 1)
            // The server that built a job stays for the questions after it,
            // however long the build took on a busy machine.
            << "\nRestart Quiet Time=600\n"
            << jobManager;
        auto save = [](const std::string& path, const std::vector<std::unique_ptr<myel>>& jobs) {
            std::vector<const myel*> list;
            for (const auto& j : jobs)
                list.push_back(j.get());
            ASSERT_EQ(SaveQueue(path.c_str(), list, ""), 1);
        };
        save(Data("state.cfg"), queue);
        save(Data("history.cfg"), history);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_sAddress.c_str(), 1);
        // The station's settings and the tray lock stay in the test's folder.
        ::setenv("VARNO_INI_DIR", (m_Dir + "/ini").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_Dir.c_str(), 1);
        m_pServer = std::make_unique<ChildProcess>(
            std::vector<std::string>{VARNOJQ_PROGRAM, "--foreground", "--data", m_Dir + "/data",
                                     "--ini", m_Dir + "/ini", "--link-port", "0"});
        std::string line;
        bool bus = false;
        while (m_pServer->ReadLine(line, 10s) && line != "ready")
            bus = bus || line == "bus session";
        ASSERT_TRUE(bus) << "the server did not get onto the private bus";
    }

    // "title:state" of each job in a queue file, in file order.
    std::string FileJobs(const std::string& name) const {
        LoadResult loaded = LoadQueue(Data(name).c_str());
        std::string text;
        if (!loaded.queue)
            return text;
        for (const auto& j : loaded.queue->Items()) {
            if (!text.empty())
                text += ' ';
            text += j->sTitle + ":" + std::to_string(j->iState);
        }
        return text;
    }

    JLFrameOptions Options(const std::string& ini) const {
        JLFrameOptions o;
        o.iniFile = ini;
        o.machineIni = Data("Config/varno.ini");
        o.programFolder = m_Dir + "/bin";
        o.version = "1.0";
        o.useTrayIcon = false;
        return o;
    }

    // The preview service's window over the bus, as the service has it once
    // it has served the calls of the window program's connection so far (a
    // call on the same connection is served after them).
    class PreviewWindow {
    public:
        // Its pictures go to out/screenshots as `shots`_1.png, _2 ...
        PreviewWindow(const QDBusConnection& bus, const QString& shots)
            : m_Service("org.varno.Scene3dServer", "/TrdViewCom", "org.varno.ITrdViewCom", bus),
              m_sShots(shots) {
            m_Service.setTimeout(60000);
        }
        ~PreviewWindow() { m_Service.call("Exit"); }
        std::string Caption() {
            QDBusReply<QString> reply = m_Service.call("WindowCaption");
            EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
            return reply.value().toStdString();
        }
        // The pixels of the ready colour in the window's picture, taken
        // again until `enough` holds of them (the window may still be
        // drawing what it was told; the build or run is held meanwhile) or
        // a minute has passed.
        int ReadyPixels(const std::function<bool(int)>& enough) {
            int red = -1;
            const auto end = std::chrono::steady_clock::now() + 60s;
            ++m_nShot;
            for (;;) {
                const QImage picture = Picture();
                red = 0;
                for (int y = 0; y < picture.height(); ++y)
                    for (int x = 0; x < picture.width(); ++x) {
                        const QRgb p = picture.pixel(x, y);
                        red += qRed(p) > 120 && qGreen(p) < 60 && qBlue(p) < 60;
                    }
                if (enough(red) || std::chrono::steady_clock::now() >= end)
                    return red;
                // Each look has the service draw its window anew: the looks
                // are spaced so that it has the processor to draw meanwhile.
                QTest::qWait(100);
            }
        }

    private:
        // The window's picture, left in out/screenshots.
        QImage Picture() {
            QDBusReply<QByteArray> reply = m_Service.call("WindowPicture");
            EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
            const QImage picture = QImage::fromData(reply.value(), "PNG");
            EXPECT_FALSE(picture.isNull());
            const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
            QDir().mkpath(folder);
            picture.save(folder + "/" + qEnvironmentVariable("VARNO_SCREENSHOT_PREFIX") +
                         QString("%1_%2.png").arg(m_sShots).arg(m_nShot));
            return picture;
        }

        QDBusInterface m_Service;
        QString m_sShots;
        int m_nShot = 0;
    };

    std::string m_Dir;
    std::string m_sAddress;
    std::unique_ptr<ChildProcess> m_pBus;
    std::unique_ptr<ChildProcess> m_pServer;
};

TEST_F(DaemonWindowTest, FullModeCommandsChangeTheQueueFile) {
    // The server starts a Waiting job by itself once nothing Stopped or in
    // Error stands before it: the head stays Stopped so that only the
    // window's commands change the queue.
    std::vector<std::unique_ptr<myel>> queue;
    queue.push_back(MakeJob("A", 101, kStateStopped, 100, 20));
    queue.push_back(MakeJob("B", 102, kStateStopped, 80, 10));
    queue.push_back(MakeJob("C", 103, kStateError, 50, 5));
    queue.push_back(MakeJob("D", 104, kStateCompleted, 10, 10));
    std::vector<std::unique_ptr<myel>> history;
    history.push_back(MakeJob("H", 90, kStateCompleted, 10, 10));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), std::move(history)));

    CBusQueueSource source(m_sAddress);
    ASSERT_FALSE(source.IsRestricted());
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    frame.SetLauncher([&](const std::string& p, const std::vector<std::string>& a) {
        started.emplace_back(p, a);
        return true;
    });
    ASSERT_TRUE(frame.Sync()) << source.Error();
    CJobRosterView* q = frame.QueueView();
    CJobRosterView* h = frame.HistoryView();
    EXPECT_EQ(RowTexts(q, 0), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(RowTexts(h, 0), std::vector<std::string>{"H"});

    struct Step {
        const char* name;
        const char* select; // queue title, or "h:" + history title
        int command;
        bool yes;
        const char* queueFile;
        const char* historyFile;
        const char* asked;
    };
    const char* head =
        "You have an uncompleted job in the head of queue!\nPress <OK> if you want to "
        "remove uncompleted job from queue and  start new job building.";
    const char* sure = "Are you sure you want to delete this Job?";
    const Step steps[] = {
        {"step up from row 2", "C", kStepUp, true, "A:2 C:6 B:2 D:5", "H:5", ""},
        {"step down", "C", kStepDown, true, "A:2 B:2 C:6 D:5", "H:5", ""},
        {"last job", "B", kLastJob, true, "A:2 C:6 D:5 B:2", "H:5", ""},
        {"step up from row 1, cancelled", "C", kStepUp, false, "A:2 C:6 D:5 B:2", "H:5", head},
        {"step up from row 1", "C", kStepUp, true, "C:6 D:5 B:2", "A:2 H:5", head},
        {"next job", "B", kNextJob, true, "B:2 D:5", "C:6 A:2 H:5", head},
        {"resume at the head, cancelled", "B", kResume, true, "B:2 D:5", "C:6 A:2 H:5",
         "continue 11 79"},
        {"delete, answered no", "D", kDelete, false, "B:2 D:5", "C:6 A:2 H:5", sure},
        {"delete", "D", kDelete, true, "B:2", "D:5 C:6 A:2 H:5", sure},
        {"delete in the history", "h:C", kDelete, false, "B:2", "D:5 A:2 H:5", ""},
        {"restart from the history", "h:A", kRestart, true, "B:2 A:12", "D:5 H:5", ""},
    };
    for (const Step& s : steps) {
        const std::string sel = s.select;
        q->SelectRow(-1);
        h->SelectRow(-1);
        if (sel.rfind("h:", 0) == 0)
            SelectTitle(h, sel.substr(2));
        else
            SelectTitle(q, sel);
        prompts.yes = s.yes;
        EXPECT_TRUE(frame.RunCommand(s.command)) << s.name;
        EXPECT_EQ(FileJobs("state.cfg"), s.queueFile) << s.name;
        EXPECT_EQ(FileJobs("history.cfg"), s.historyFile) << s.name;
        EXPECT_EQ(prompts.Take(), s.asked) << s.name;
    }

    // The rows show what the files hold.
    EXPECT_EQ(RowTexts(q, 0), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(RowTexts(h, 0), (std::vector<std::string>{"D", "H"}));

    // Drags between the lists, then a dropped file of each kind.
    EXPECT_TRUE(frame.DropOnQueue(h->GetItemID(0)));
    EXPECT_EQ(FileJobs("state.cfg"), "B:2 A:12 D:12");
    prompts.yes = true;
    EXPECT_TRUE(frame.DropOnHistory(q->GetItemID(2)));
    EXPECT_EQ(FileJobs("state.cfg"), "B:2 A:12");
    EXPECT_EQ(FileJobs("history.cfg"), "D:12 H:5");
    prompts.Take();
    frame.AddJobFile(m_Dir + "/model.stl");
    EXPECT_EQ(prompts.Take(), "This file format is not supported!");
    const std::string packed = m_Dir + "/Bracket.VRNZF";
    std::ofstream(packed) << "packed";
    frame.AddJobFile(packed);
    EXPECT_EQ(FileJobs("state.cfg"), "B:2 A:12 Bracket:12");
    LoadResult loaded = LoadQueue(Data("state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    EXPECT_EQ(loaded.queue->GetTail()->bFlags, kFlagPacked | kFlagKeepPackage);

    // Review asks the server for the job's tray: this packed job's file is
    // no package, so nothing opens (the package itself is never handed to a
    // viewer); the export of a packed job copies its file.
    SelectTitle(q, "Bracket");
    ASSERT_TRUE(frame.RunCommand(kReview));
    QTest::qWait(300);
    EXPECT_TRUE(started.empty());
    prompts.savePath = m_Dir + "/exported.vrnzf";
    ASSERT_TRUE(frame.RunCommand(kExport));
    EXPECT_EQ(prompts.Take(), "save Bracket.vrnzf");
    std::ifstream exported(prompts.savePath);
    std::string text;
    exported >> text;
    EXPECT_EQ(text, "packed");

    // Nothing is being built: stop, pause and the preparation's cancel are off.
    EXPECT_FALSE(frame.RunCommand(kStop));
    EXPECT_FALSE(frame.RunCommand(kPause));
    EXPECT_FALSE(frame.RunCommand(kCancelPreparation));

    frame.resize(900, 700);
    SaveScreenshot(frame, "jq_window_full.png");

    // Stopping the job manager ends the server, which keeps its queue.
    ASSERT_TRUE(frame.RunCommand(kStopJobManager));
    EXPECT_EQ(m_pServer->Wait(10s), 0);
    m_pServer.reset();
    EXPECT_EQ(FileJobs("state.cfg"), "B:2 A:12 Bracket:12");
    EXPECT_FALSE(frame.Sync());
}

// The scheduler and marking a job ready go through the server's window
// interface and show in its queue file. (An estimated job comes back from a
// restart Stopped, so the window's resume of one is shown with the fake
// source.)
TEST_F(DaemonWindowTest, SchedulesAndEstimatedJobsReachTheQueueFile) {
    std::vector<std::unique_ptr<myel>> queue;
    queue.push_back(MakeJob("A", 101, kStateStopped, 100, 20));
    queue.push_back(MakeJob("E", 102, kStateEstimated));
    queue.push_back(MakeJob("W", 103, kStateStopped, 50, 5));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    CJobRosterView* q = frame.QueueView();

    const int64_t start = int64_t(std::time(nullptr)) + 3600;
    SelectTitle(q, "W");
    prompts.schedule = start;
    ASSERT_TRUE(frame.RunCommand(kScheduler));
    EXPECT_EQ(FileJobs("state.cfg"), "A:2 E:2 W:14");
    LoadResult loaded = LoadQueue(Data("state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    EXPECT_EQ(loaded.queue->GetJobFromId(103)->tStart, start);
    EXPECT_EQ(RowTexts(q, 1), (std::vector<std::string>{"Stopped", "Stopped", "On schedule"}));
    prompts.schedule = 0;
    ASSERT_TRUE(frame.RunCommand(kScheduler));
    EXPECT_EQ(FileJobs("state.cfg"), "A:2 E:2 W:12");

    // Ready to print again: Waiting (the station has no printer, so it waits).
    EXPECT_TRUE(source.SetWaiting(102));
    EXPECT_FALSE(source.SetWaiting(999));
    EXPECT_EQ(FileJobs("state.cfg"), "A:2 E:12 W:12");
    // No material figures without a printer.
    EXPECT_EQ(frame.ProgressView()->Text(209), "");
    EXPECT_EQ(frame.StatusTip(2), "");
}

TEST_F(DaemonWindowTest, RestrictedModeCommandsChangeTheQueueFile) {
    std::vector<std::unique_ptr<myel>> queue;
    queue.push_back(MakeJob("Only", 201, kStateStopped, 300, 120));
    ASSERT_NO_FATAL_FAILURE(StartServer(true, std::move(queue), {}));

    CBusQueueSource source(m_sAddress);
    ASSERT_TRUE(source.IsRestricted());
    ScriptedPrompts prompts;
    CJLFrame frame(source, true, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    EXPECT_FALSE(frame.HistoryView());
    EXPECT_EQ(frame.ProgressView()->Text(219), "Only");
    EXPECT_EQ(frame.ProgressView()->Text(202), "Built 120 of 300 slices");
    EXPECT_EQ(frame.StatusText(0), "Stopped");
    frame.resize(700, 500);
    SaveScreenshot(frame, "jq_window_restricted.png");

    // Resume asks for the slice: cancelled, nothing changes. A restart asks
    // the server to build the job again; its tray file is no tray, so the
    // job ends in Error.
    prompts.slice = -1;
    ASSERT_TRUE(frame.RunCommand(kResume));
    EXPECT_EQ(prompts.Take(), "continue 121 299");
    EXPECT_EQ(FileJobs("state.cfg"), "Only:2");
    ASSERT_TRUE(frame.RunCommand(kRestart));
    EXPECT_EQ(FileJobs("state.cfg"), "Only:6");
    EXPECT_EQ(frame.StatusText(0), "Error");
    // Delete asks, and goes only when answered yes.
    prompts.yes = false;
    ASSERT_TRUE(frame.RunCommand(kDelete));
    EXPECT_EQ(FileJobs("state.cfg"), "Only:6");
    prompts.yes = true;
    ASSERT_TRUE(frame.RunCommand(kDelete));
    EXPECT_EQ(FileJobs("state.cfg"), "");
    EXPECT_EQ(frame.ProgressView()->Text(219), "");
    EXPECT_FALSE(frame.IsCommandEnabled(kDelete));

    const std::string tray = m_Dir + "/next.vtf";
    std::ofstream(tray) << "tray";
    frame.AddJobFile(tray);
    // Queued; the server then tries to build it by itself.
    EXPECT_EQ(FileJobs("state.cfg").rfind("next:", 0), 0u);
    EXPECT_EQ(frame.ProgressView()->Text(219), "next");
}

// Restricted mode holds one job. A job added while a job stands at the head
// asks the operator in the server's window: a head under way or waiting
// refuses the new job with message 103; a stopped or failed head is given
// up for it (into the history) when the operator says yes to 61448 and to
// the delete confirmation. With no window attached the server takes the
// answer that loses nothing (the head goes to the history with its files)
// and logs it; at its start no window can be attached yet, so its question
// 61449 for a recovered job is answered OK (the job kept) in the log. With
// [JobManager] Hide GUI=0 a new job shows the hidden window.
TEST_F(DaemonWindowTest, RestrictedModeAsksTheWindowBeforeANewJobTakesTheHeadsPlace) {
    const std::string busy = "Zuz Erevevu is busy with previous job!\nDo you want to delete?";
    const std::string sure = "Are you sure you want to delete this Job?";
    const std::string building = "Zuz Erevevu is building the previous job!";
    const struct Row {
        const char* name;
        int headState;
        bool window; // a window attached, answering `yes`
        bool yes;
        const char* jobManager; // more [JobManager] lines
        std::vector<std::string> asked;
        const char* queue;   // state.cfg afterwards: its titles
        const char* history; // history.cfg afterwards
        const char* logged;  // the daemon's log holds this
        bool shown;          // the hidden window showed itself
    } rows[] = {
        {"stopped head given up",
         kStateStopped,
         true,
         true,
         "",
         {busy, sure},
         "next",
         "Only:2",
         "The operator answered \"Are you sure you want to delete this Job?\": Yes",
         false},
        {"failed head kept",
         kStateError,
         true,
         false,
         "",
         {busy},
         "Only",
         "",
         "is not queued: the previous job stays",
         false},
        {"confirmation refused",
         kStateStopped,
         true,
         true,
         "",
         {busy, sure},
         "Only",
         "",
         "",
         false},
        {"waiting head",
         kStateWaiting,
         true,
         true,
         "",
         {building},
         "Only",
         "",
         "Zuz Erevevu is building the previous job! Job next",
         false},
        {"no window",
         kStateStopped,
         false,
         false,
         "",
         {},
         "next",
         "Only:2",
         "No window to ask \"Zuz Erevevu is busy with previous job!\nDo you want to delete?\": "
         "answered Yes",
         false},
        {"hidden window shown",
         kStateError,
         true,
         false,
         "Hide GUI=0\n",
         {busy},
         "Only",
         "",
         "",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (m_pServer) {
            m_pServer->Signal(SIGTERM);
            ASSERT_EQ(m_pServer->Wait(10s), 0);
            m_pServer.reset();
        }
        fs::remove_all(m_Dir + "/data");
        fs::create_directories(m_Dir + "/data/Config");
        ASSERT_NO_FATAL_FAILURE(
            StartServer(true, BlockJobs({{"Only", 201, row.headState}}), {}, row.jobManager));
        const std::string log = Data("Log/VarnoJQ.log");
        auto logged = [&](const std::string& text) {
            std::ifstream in(log);
            const std::string all((std::istreambuf_iterator<char>(in)), {});
            return all.find(text) != std::string::npos;
        };
        // The recovered job was asked about before any window could be.
        EXPECT_TRUE(logged("No window to ask \"You have an uncompleted job in the application "
                           "Spooler ( Only )!\n\n ( Press <Cancel> if you want to empty Spooler. "
                           ")\": answered OK"));

        const std::string tray = m_Dir + "/next.vtf";
        std::ofstream(tray) << "tray";
        CBusQueueSource source(m_sAddress);
        ScriptedPrompts prompts;
        std::optional<CJLFrame> frame;
        if (row.window) {
            frame.emplace(source, true, Options(m_Dir + "/ini/VxStudio.ini"));
            frame->SetPrompts(&prompts);
            ASSERT_TRUE(frame->Sync()) << source.Error();
            ASSERT_FALSE(frame->isVisible());
            prompts.yes = row.yes;
            // The delete confirmation of the third row is refused.
            if (row.name == std::string("confirmation refused"))
                prompts.whileAsking = [&] { prompts.yes = prompts.asked.empty(); };
            frame->AddJobFile(tray);
        } else {
            EXPECT_GT(source.AddJobFile(tray), 0);
        }
        EXPECT_EQ(prompts.asked, row.asked);
        auto titles = [&](const char* file) {
            LoadResult loaded = LoadQueue(Data(file).c_str());
            std::string text;
            if (loaded.queue)
                for (const auto& j : loaded.queue->Items())
                    text += (text.empty() ? "" : " ") + j->sTitle;
            return text;
        };
        EXPECT_EQ(titles("state.cfg"), row.queue);
        EXPECT_EQ(FileJobs("history.cfg"), row.history);
        if (*row.logged) {
            EXPECT_TRUE(logged(row.logged)) << row.logged;
        }
        if (row.shown) {
            for (const auto end = std::chrono::steady_clock::now() + 10s;
                 !frame->isVisible() && std::chrono::steady_clock::now() < end;)
                QTest::qWait(20);
            EXPECT_TRUE(frame->isVisible());
            SaveScreenshot(*frame, "jq_window_restricted_shown_for_a_new_job.png");
            frame->hide();
        }
    }
}

// A stop asked for while the operator is being asked ends the question: the
// server takes the answer that loses nothing (the stopped head goes to the
// history, the new job is queued) and ends as a stop ends it.
TEST_F(DaemonWindowTest, AStopEndsAQuestionTheOperatorHasNotAnswered) {
    ASSERT_NO_FATAL_FAILURE(StartServer(true, BlockJobs({{"Only", 201, kStateStopped}}), {}, ""));
    const std::string tray = m_Dir + "/next.vtf";
    std::ofstream(tray) << "tray";
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, true, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    int exitCode = -2;
    // The operator is still reading the question when the server is stopped.
    prompts.whileAsking = [&] {
        if (exitCode != -2)
            return;
        m_pServer->Signal(SIGTERM);
        exitCode = m_pServer->Wait(20s);
    };
    frame.AddJobFile(tray);
    EXPECT_EQ(exitCode, 0);
    m_pServer.reset();
    std::ifstream in(Data("Log/VarnoJQ.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("No window to ask \"Zuz Erevevu is busy with previous job!\nDo you want to "
                       "delete?\": answered Yes"),
              std::string::npos)
        << log;
    EXPECT_EQ(FileJobs("history.cfg"), "Only:2");
    EXPECT_EQ(FileJobs("state.cfg").rfind("next:", 0), 0u) << FileJobs("state.cfg");
}

// JobRoster, run while the test's window takes the server's questions:
// its exit code and the lines it printed (its standard error too). Qt's
// events are served meanwhile, so the window answers as it would.
struct RosterRun {
    int code = -1;
    std::vector<std::string> said;
};
RosterRun RunRoster(const std::vector<std::string>& words) {
    std::vector<std::string> args{JOBROSTER_PROGRAM, "--session"};
    args.insert(args.end(), words.begin(), words.end());
    ChildProcess roster(args, true);
    RosterRun run;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (run.code == -1 && std::chrono::steady_clock::now() < end) {
        QTest::qWait(20);
        run.code = roster.Wait(1ms);
    }
    run.said = roster.ReadAll(2s);
    return run;
}

// A file handed over with JobRoster in restricted mode while the server's
// operator is asked about it: JobRoster waits as long as the questions are
// open (here longer than the bus's own reply time of 25 s) and tells what
// came of the file: queued, or refused with the server's reason.
TEST_F(DaemonWindowTest, JobRosterWaitsForTheOperatorAndTellsWhyAFileIsRefused) {
    const std::string busy = "Zuz Erevevu is busy with previous job!\nDo you want to delete?";
    const std::string sure = "Are you sure you want to delete this Job?";
    const std::string building = "Zuz Erevevu is building the previous job!";
    const std::string tray = m_Dir + "/next.vtf";
    const struct Row {
        const char* name;
        int headState;
        bool yes;  // the operator's answers
        bool slow; // he looks at the first question for 27 s
        std::vector<std::string> asked;
        int code;          // JobRoster's exit code
        std::string said;  // the start of its last line
        const char* queue; // state.cfg afterwards: its titles
    } rows[] = {
        {"a stopped head given up after a long look",
         kStateStopped,
         true,
         true,
         {busy, sure},
         0,
         "added " + tray + " as job ",
         "next"},
        {"a failed head kept",
         kStateError,
         false,
         false,
         {busy},
         1,
         "JobRoster: the job queue refused " + tray + ": the operator keeps the previous job",
         "Only"},
        {"a waiting head",
         kStateWaiting,
         true,
         false,
         {building},
         1,
         "JobRoster: the job queue refused " + tray + ": " + building,
         "Only"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (m_pServer) {
            m_pServer->Signal(SIGTERM);
            ASSERT_EQ(m_pServer->Wait(10s), 0);
            m_pServer.reset();
        }
        fs::remove_all(m_Dir + "/data");
        fs::create_directories(m_Dir + "/data/Config");
        ASSERT_NO_FATAL_FAILURE(StartServer(true, BlockJobs({{"Only", 201, row.headState}}), {}));
        std::ofstream(tray) << "tray";
        CBusQueueSource source(m_sAddress);
        ScriptedPrompts prompts;
        prompts.yes = row.yes;
        bool looked = false;
        prompts.whileAsking = [&] {
            if (row.slow && !looked)
                std::this_thread::sleep_for(27s);
            looked = true;
        };
        CJLFrame frame(source, true, Options(m_Dir + "/ini/VxStudio.ini"));
        frame.SetPrompts(&prompts);
        ASSERT_TRUE(frame.Sync()) << source.Error();
        const auto start = std::chrono::steady_clock::now();
        const RosterRun roster = RunRoster({tray});
        if (row.slow) {
            EXPECT_GT(std::chrono::steady_clock::now() - start, 26s);
        }
        EXPECT_EQ(roster.code, row.code) << ::testing::PrintToString(roster.said);
        ASSERT_FALSE(roster.said.empty());
        EXPECT_EQ(roster.said.back().rfind(row.said, 0), 0u) << roster.said.back();
        EXPECT_EQ(prompts.asked, row.asked);
        LoadResult loaded = LoadQueue(Data("state.cfg").c_str());
        std::string titles;
        if (loaded.queue)
            for (const auto& j : loaded.queue->Items())
                titles += (titles.empty() ? "" : " ") + j->sTitle;
        EXPECT_EQ(titles, row.queue);
    }
}

// An 8-bit grey BMP of width x height, every pixel `value`.
std::string GreyBmp(int width, int height, uint8_t value) {
    const uint32_t row = uint32_t((width + 3) / 4 * 4);
    const uint32_t offset = 14 + 40 + 256 * 4;
    std::string b = "BM";
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b += char(v >> (8 * i));
    };
    put(offset + row * uint32_t(height), 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(uint32_t(width), 4);
    put(uint32_t(height), 4);
    put(1, 2);
    put(8, 2);
    put(0, 4);
    put(row * uint32_t(height), 4);
    put(0, 4);
    put(0, 4);
    put(256, 4);
    put(0, 4);
    for (int i = 0; i < 256; ++i)
        put(uint32_t(i) * 0x010101u, 4);
    b += std::string(row * uint32_t(height), char(value));
    return b;
}

// Editing, the engine's debug mode, the service archive and bitmap imports
// through the real server.
TEST_F(DaemonWindowTest, StationCommandsReachTheServer) {
    const std::string tray = Data("Jobs/E/E.vtf");
    fs::create_directories(Data("Jobs/E"));
    std::ofstream(tray) << "tray";
    std::vector<std::unique_ptr<myel>> queue;
    queue.push_back(MakeJob("E", 301, kStateStopped, 40, 4));
    queue.back()->sPkgFilePath = tray;
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    std::vector<std::string> started;
    frame.SetLauncher([&](const std::string& program, const std::vector<std::string>& args) {
        std::string line = program;
        for (const auto& a : args)
            line += " " + a;
        started.push_back(line);
        return true;
    });
    ASSERT_TRUE(frame.Sync()) << source.Error();

    // Edit: the server takes the job, the tray application opens it.
    fs::create_directories(m_Dir + "/bin");
    std::ofstream(m_Dir + "/bin/VxStudio") << "#!/bin/sh\n";
    fs::permissions(m_Dir + "/bin/VxStudio", fs::perms::owner_all);
    SelectTitle(frame.QueueView(), "E");
    ASSERT_TRUE(frame.RunCommand(kEditJob));
    EXPECT_EQ(FileJobs("state.cfg"), "E:13");
    EXPECT_EQ(started,
              std::vector<std::string>{m_Dir + "/bin/VxStudio -edit " + tray + " -jobID 301"});
    EXPECT_FALSE(frame.IsCommandEnabled(kEditJob)); // already being edited

    // The engine's debug mode, switched on and off again.
    ASSERT_TRUE(frame.RunCommand(kDebug));
    EXPECT_TRUE(frame.Action(kDebug)->isChecked());
    EXPECT_EQ(source.DebugMode(false), 1);
    frame.RunCommand(kDebug);
    EXPECT_FALSE(frame.Action(kDebug)->isChecked());

    // The service archive: a zip holding the station's settings.
    fs::create_directories(m_Dir + "/out");
    prompts.savePath = m_Dir + "/out/Report_logfile.zip";
    ASSERT_TRUE(frame.RunCommand(kReportLogFiles));
    EXPECT_EQ(prompts.Take(), "save Report_logfile.zip");
    std::ifstream in(prompts.savePath, std::ios::binary);
    const std::string zip((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_NE(zip.find("VxStudio.ini"), std::string::npos);
    EXPECT_EQ(started.back(), "xdg-open " + m_Dir + "/out");

    // Bitmap imports: an invalid description is refused, a series is queued;
    // a path the server would take from its own working folder is not read.
    EXPECT_EQ(source.ImportBitmaps("series/layers.txt"), -10);
    fs::create_directories(m_Dir + "/series/img");
    prompts.openPath = m_Dir + "/series/bad.txt";
    std::ofstream(prompts.openPath) << "[Materials]\nMaterial1=a_xxxx.bmp\n";
    ASSERT_TRUE(frame.RunCommand(kImportBitmaps));
    EXPECT_EQ(prompts.Take(),
              "Import Bitmaps error.\nThe job description contain invalid parameter(s).");
    for (int n = 0; n < 2; ++n)
        std::ofstream(m_Dir + "/series/img/model_000" + std::to_string(n) + ".bmp",
                      std::ios::binary)
            << GreyBmp(24, 12, 0);
    prompts.openPath = m_Dir + "/series/layers.txt";
    std::ofstream(prompts.openPath)
        << "[Build]\r\nNumber of Slices=2\r\nLayer thickness=0.032\r\n[Materials]\r\n"
           "Material1=img\\model_xxxx.bmp\r\n";
    ASSERT_TRUE(frame.RunCommand(kImportBitmaps));
    EXPECT_EQ(prompts.Take(), "");
    EXPECT_EQ(FileJobs("state.cfg"), "E:13 layers:12");
    EXPECT_EQ(RowTexts(frame.QueueView(), 0), (std::vector<std::string>{"E", "layers"}));
}

// The names a zip archive holds, as the system's zip lister reads them.
std::vector<std::string> ZipNames(const std::string& path) {
    std::vector<std::string> names;
    FILE* pipe = ::popen(("unzip -Z1 '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string name = line;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        names.push_back(name);
    }
    ::pclose(pipe);
    std::sort(names.begin(), names.end());
    return names;
}

// "Export ..." through the real server: a packed job's package is copied, a
// tray that lies unpacked (in the queue or the history) is packed by the
// server into the chosen file, and a bitmap series is refused before any
// file is asked for. A confirmed delete leaves the head selected.
TEST_F(DaemonWindowTest, ExportWritesEachJobAsAPackedTray) {
    std::vector<std::unique_ptr<myel>> queue = BlockJobs({{"Block.v2", 401, kStateStopped}});
    std::ofstream(Data("Jobs/ready.vrnzf")) << "packed";
    queue.push_back(MakeJob("Ready", 402, kStateStopped));
    queue.back()->sPkgFilePath = Data("Jobs/ready.vrnzf");
    queue.back()->bFlags = kFlagPacked;
    fs::create_directories(Data("Jobs/series/img"));
    for (int n = 0; n < 2; ++n)
        std::ofstream(Data("Jobs/series/img/model_000" + std::to_string(n) + ".bmp"),
                      std::ios::binary)
            << GreyBmp(24, 12, 0);
    std::ofstream(Data("Jobs/series/layers.txt"))
        << "[Build]\r\nNumber of Slices=2\r\nLayer thickness=0.032\r\n[Materials]\r\n"
           "Material1=img\\model_xxxx.bmp\r\n";
    queue.push_back(MakeJob("Layers", 403, kStateStopped));
    queue.back()->sPkgFilePath = Data("Jobs/series/layers.txt");
    queue.push_back(MakeJob("Gone", 405, kStateStopped));
    queue.back()->sPkgFilePath = Data("Jobs/gone.vtf");
    std::vector<std::unique_ptr<myel>> history = BlockJobs({{"Old", 404, kStateCompleted}});
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), std::move(history)));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    CJobRosterView* q = frame.QueueView();
    CJobRosterView* h = frame.HistoryView();
    const std::vector<std::string> packedTray{"block.stl", "block.vtf", "qpack.lst"};

    fs::create_directories(m_Dir + "/out");
    const struct {
        const char* name;
        const char* select; // queue title, or "h:" + history title
        const char* asked;
        // The exported file: "packed" the package's own bytes, "tray" a
        // packed tray, "" none.
        const char* file;
        bool failed; // the status bar says the chosen file was not written
    } rows[] = {
        {"packed job", "Ready", "save Ready.vrnzf", "packed", false},
        {"unpacked tray", "Block.v2", "save Block.vrnzf", "tray", false},
        {"history tray", "h:Old", "save Old.vrnzf", "tray", false},
        {"bitmap series", "Layers", " Not supported for KMF jobs.", "", false},
        {"tray gone", "Gone", "save Gone.vrnzf", "", true},
    };
    int n = 0;
    for (const auto& r : rows) {
        const std::string sel = r.select;
        q->SelectRow(-1);
        h->SelectRow(-1);
        if (sel.rfind("h:", 0) == 0)
            SelectTitle(h, sel.substr(2));
        else
            SelectTitle(q, sel);
        prompts.savePath = m_Dir + "/out/export" + std::to_string(++n) + ".vrnzf";
        ASSERT_TRUE(frame.RunCommand(kExport)) << r.name;
        EXPECT_EQ(prompts.Take(), r.asked) << r.name;
        const std::string file = r.file;
        EXPECT_EQ(fs::exists(prompts.savePath), !file.empty()) << r.name;
        if (file == "packed") {
            std::ifstream in(prompts.savePath);
            std::string text;
            in >> text;
            EXPECT_EQ(text, "packed") << r.name;
        } else if (file == "tray") {
            EXPECT_EQ(ZipNames(prompts.savePath), packedTray) << r.name;
        }
        EXPECT_EQ(frame.StatusText(1),
                  r.failed ? "The job was not exported to " + prompts.savePath : std::string())
            << r.name;
        // Nothing but the chosen file is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_Dir + "/out"), {}),
                  std::ptrdiff_t(fs::exists(prompts.savePath) ? 1 : 0))
            << r.name;
        if (fs::exists(prompts.savePath))
            fs::remove(prompts.savePath);
    }
    // The jobs are where they were.
    EXPECT_EQ(FileJobs("state.cfg"), "Block.v2:2 Ready:2 Layers:2 Gone:2");
    EXPECT_EQ(FileJobs("history.cfg"), "Old:5");

    // A confirmed delete of a row below the head selects the head.
    SelectTitle(q, "Layers");
    prompts.yes = true;
    ASSERT_TRUE(frame.RunCommand(kDelete));
    EXPECT_EQ(FileJobs("state.cfg"), "Block.v2:2 Ready:2 Gone:2");
    EXPECT_EQ(q->iSelItem(), 0);
    EXPECT_EQ(q->GetSelId(), 401);
    // So does a queue row dragged onto the history.
    q->SelectRow(-1);
    EXPECT_TRUE(frame.DropOnHistory(402));
    EXPECT_EQ(FileJobs("state.cfg"), "Block.v2:2 Gone:2");
    EXPECT_EQ(q->GetSelId(), 401);
    // An answered no leaves the selection where it was.
    SelectTitle(q, "Gone");
    prompts.yes = false;
    ASSERT_TRUE(frame.RunCommand(kDelete));
    EXPECT_EQ(FileJobs("state.cfg"), "Block.v2:2 Gone:2");
    EXPECT_EQ(q->GetSelId(), 405);
}

#ifdef PRINTER_SIM_PROGRAM
// A tray dropped on the window is built to the printer simulator: its row
// goes through the build states to Completed (a screenshot of each mode while
// it builds); in full mode a delete then moves it to the history.
class SimulatorBuildTest : public DaemonWindowTest {
protected:
    // The printer simulator on a free port (it keeps no pictures: nothing
    // here reads them, and writing them cost the simulator most of its time); slow
    // acknowledgements keep a build running while the window acts on it.
    void StartPrinter(bool slowAcks, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {PRINTER_SIM_PROGRAM, "--port", "0"};
        if (slowAcks)
            args.insert(args.end(), {"--ack-delay-ms", "40"});
        args.insert(args.end(), more.begin(), more.end());
        m_Printer.emplace(args);
        std::string line;
        ASSERT_TRUE(m_Printer->ReadLine(line, 10s));
        ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
        UsePrinter(std::atoi(line.c_str() + 5));
    }

    std::optional<ChildProcess> m_Printer;

    // Syncs the window with the server until `done` holds for its rows;
    // false when a sync fails or two minutes pass first.
    static bool SyncUntil(CJLFrame& frame, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame.Sync())
                return false;
            if (done())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The state text of the queue's first row; empty with no row.
    static std::string HeadState(CJLFrame& frame) {
        const auto row = RowTexts(frame.QueueView(), 1);
        return row.empty() ? std::string() : row[0];
    }

    // A tray added behind the halted head job (its state text starting with
    // `halted`) gets the engine's figures meanwhile, as the engine lets the
    // halted job go; the head job, resumed at the slice it reached, still
    // builds to its end.
    void EstimateBehindThenResume(CJLFrame& frame, ScriptedPrompts& prompts,
                                  const std::string& halted) {
        LoadResult loaded = LoadQueue(Data("state.cfg").c_str());
        ASSERT_TRUE(loaded.queue);
        const int reached = loaded.queue->GetHead()->iCurSlice;
        ASSERT_GT(reached, 0);

        BoxStl(m_Dir + "/behind.stl", 30, 20, 0.6f);
        TrayFile(m_Dir + "/behind tray.vtf", "behind.stl");
        frame.AddJobFile(m_Dir + "/behind tray.vtf");
        // Its figures: the model and support columns and the build time.
        ASSERT_TRUE(SyncUntil(frame, [&] {
            const auto model = RowTexts(frame.QueueView(), 4);
            const auto time = RowTexts(frame.QueueView(), 3);
            return model.size() == 2 && !model[1].empty() && time.size() == 2 && !time[1].empty();
        })) << ::testing::PrintToString(RowTexts(frame.QueueView(), 4));
        EXPECT_EQ(RowTexts(frame.QueueView(), 0),
                  (std::vector<std::string>{"tall tray", "behind tray"}));
        const auto states = RowTexts(frame.QueueView(), 1);
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0].rfind(halted, 0), 0u) << states[0];
        EXPECT_EQ(states[1], "Waiting");
        loaded = LoadQueue(Data("state.cfg").c_str());
        ASSERT_TRUE(loaded.queue);
        ASSERT_EQ(loaded.queue->GetCount(), 2u);
        EXPECT_GT(loaded.queue->GetTail()->iTime, 0);
        EXPECT_GT(loaded.queue->GetTail()->afModelCmptn[0], 0.0f);

        frame.QueueView()->SelectRow(0);
        prompts.slice = reached;
        ASSERT_TRUE(frame.RunCommand(kResume));
        ASSERT_EQ(prompts.Take().rfind("continue ", 0), 0u);
        // Completed, at the head or already moved to the history (the next
        // job may start at once): a poll of the head alone can miss it.
        auto completedIn = [](CJobRosterView* view) {
            if (!view)
                return false;
            const auto names = RowTexts(view, 0);
            const auto states = RowTexts(view, 1);
            for (std::size_t i = 0; i < names.size() && i < states.size(); ++i)
                if (names[i] == "tall tray" && states[i] == "Completed")
                    return true;
            return false;
        };
        EXPECT_TRUE(SyncUntil(frame, [&] {
            return completedIn(frame.QueueView()) || completedIn(frame.HistoryView());
        })) << HeadState(frame);
    }

    // A tray of one box 1.5 mm high, "tall tray.vtf": a build of some
    // layers. Its path.
    std::string TallTray() {
        BoxStl(m_Dir + "/tall.stl", 10, 8, 1.5f);
        TrayFile(m_Dir + "/tall tray.vtf", "tall.stl");
        return m_Dir + "/tall tray.vtf";
    }

    void BuildOneTray(bool restricted) {
        ASSERT_NO_FATAL_FAILURE(StartPrinter(false));
        ASSERT_NO_FATAL_FAILURE(StartServer(restricted, {}, {}));

        CBusQueueSource source(m_sAddress);
        ScriptedPrompts prompts;
        CJLFrame frame(source, restricted, Options(m_Dir + "/ini/VxStudio.ini"));
        frame.SetPrompts(&prompts);
        frame.resize(restricted ? 700 : 900, restricted ? 500 : 700);
        BoxStl(m_Dir + "/plate.stl", 10, 8, 0.1f);
        TrayFile(m_Dir + "/plate tray.vtf", "plate.stl");
        frame.AddJobFile(m_Dir + "/plate tray.vtf");

        std::vector<std::string> states;
        // The tray icon's tip tells the build's progress: its slices sent
        // of its slices, as the window's row has them.
        std::vector<std::string> tips;
        const std::regex built("Zuz Erevevu - ([0-9]+) % built ");
        bool shot = false;
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < end) {
            ASSERT_TRUE(frame.Sync()) << source.Error();
            const auto status = RowTexts(frame.QueueView(), 1);
            if (!status.empty() && (states.empty() || states.back() != status[0]))
                states.push_back(status[0]);
            if (tips.empty() || tips.back() != frame.TrayTip())
                tips.push_back(frame.TrayTip());
            if (!status.empty() && status[0] == "Building") {
                const myel* head = frame.Snapshot().queue.GetHead();
                ASSERT_TRUE(head);
                ASSERT_GT(head->iNumSlices, 0);
                std::smatch m;
                ASSERT_TRUE(std::regex_match(frame.TrayTip(), m, built)) << frame.TrayTip();
                EXPECT_EQ(std::atoi(m[1].str().c_str()), head->iCurSlice * 100 / head->iNumSlices);
            }
            if (!status.empty() && status[0] == "Preprocessing")
                EXPECT_TRUE(frame.PreparationBar()->isVisibleTo(&frame));
            if (!shot && !status.empty() && status[0] == "Building") {
                SaveScreenshot(frame, restricted ? "jq_window_restricted_building.png"
                                                 : "jq_window_full_building.png");
                shot = true;
            }
            if (!status.empty() && (status[0] == "Completed" || status[0].rfind("Error", 0) == 0))
                break;
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), "Completed") << ::testing::PrintToString(states);
        // The job's progress once it has printed.
        ASSERT_FALSE(tips.empty());
        EXPECT_TRUE(std::regex_match(tips.back(), built)) << ::testing::PrintToString(tips);
        EXPECT_EQ(RowTexts(frame.QueueView(), 0), std::vector<std::string>{"plate tray"});
        EXPECT_NE(frame.ProgressView()->Text(202).find("slices"), std::string::npos);
        EXPECT_EQ(FileJobs("state.cfg"), "plate tray:5");
        EXPECT_FALSE(frame.PreparationBar()->isVisibleTo(&frame));
        if (restricted)
            return;

        frame.QueueView()->SelectRow(0);
        ASSERT_TRUE(frame.RunCommand(kDelete));
        EXPECT_EQ(prompts.Take(), "Are you sure you want to delete this Job?");
        EXPECT_EQ(RowTexts(frame.QueueView(), 0), std::vector<std::string>{});
        EXPECT_EQ(RowTexts(frame.HistoryView(), 0), std::vector<std::string>{"plate tray"});
        EXPECT_EQ(RowTexts(frame.HistoryView(), 1), std::vector<std::string>{"Completed"});
        EXPECT_EQ(FileJobs("history.cfg"), "plate tray:5");
    }
};

// The engine's wait for the printer's request of the next slice ends, after
// [Timeout] Wait of the machine ini, in its question "Wait?" (Abort, Retry,
// Ignore). With [Optional] No Show Message=0 it goes to the server's window,
// whose answer the engine follows (Ignore: the layer goes unasked); with no
// window attached the server waits on (Retry), which loses nothing; with
// the key at 1 nobody is asked and the layer goes unasked. The printer
// holds its request after the second slice until it is let go.
TEST_F(SimulatorBuildTest, TheEnginesQuestionWhileThePrinterIsSilentGoesToTheWindow) {
    const std::string question = "Query for next slice not yet received!\n\rWait?";
    const struct Row {
        const char* name;
        int noShowMessage;
        bool window;
        bool asked;              // the window was asked
        const char* serverLine;  // in the server's log ("": no line of the question)
        const char* engineWords; // the engine's log tells what it did
    } rows[] = {
        {"the window answers Ignore", 0, true, true,
         "The operator answered \"Query for next slice not yet received!\n\rWait?\": Ignore",
         "SEND NEXT SLICE"},
        {"no window: waits on", 0, false, false,
         "No window to ask \"Query for next slice not yet received!\n\rWait?\": answered Retry",
         ": WAIT"},
        {"messages off", 1, true, false, "", "SEND NEXT SLICE"},
    };
    auto logs = [&] {
        std::string all;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(Data("Log"), ec)) {
            std::ifstream in(f.path());
            all.append((std::istreambuf_iterator<char>(in)), {});
        }
        return all;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (m_pServer) {
            m_pServer->Signal(SIGTERM);
            ASSERT_EQ(m_pServer->Wait(10s), 0);
            m_pServer.reset();
        }
        m_Printer.reset();
        fs::remove_all(m_Dir + "/data");
        fs::create_directories(m_Dir + "/data/Config");
        ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--hold-after", "2"}));
        std::ofstream(Data("Config/varno.ini"), std::ios::app)
            << "[Timeout]\r\nWait=1500\r\n[Optional]\r\nNo Show Message=" << row.noShowMessage
            << "\r\n";
        ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
        CBusQueueSource source(m_sAddress);
        ScriptedPrompts prompts;
        prompts.button = QMessageBox::Ignore;
        std::optional<CJLFrame> frame;
        if (row.window) {
            frame.emplace(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
            frame->SetPrompts(&prompts);
            frame->AddJobFile(TallTray());
        } else {
            ASSERT_GT(source.AddJobFile(TallTray()), 0);
        }
        std::string line;
        while (m_Printer->ReadLine(line, 60s) && line != "held after slice 2") {
        }
        ASSERT_EQ(line, "held after slice 2");
        // The wait ends and the engine does what it was told (or takes).
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (logs().find(row.engineWords) == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            QTest::qWait(50);
            if (frame)
                frame->Sync();
        }
        const std::string all = logs();
        EXPECT_NE(all.find(row.engineWords), std::string::npos) << all;
        if (*row.serverLine) {
            EXPECT_NE(all.find(row.serverLine), std::string::npos) << row.serverLine;
        } else {
            EXPECT_EQ(all.find(question), std::string::npos);
        }
        EXPECT_EQ(std::count(prompts.asked.begin(), prompts.asked.end(), question) > 0, row.asked)
            << ::testing::PrintToString(prompts.asked);
        // Let go, the printer asks again and the job is built to its end.
        ASSERT_TRUE(m_Printer->WriteLine(""));
        const auto done = std::chrono::steady_clock::now() + 120s;
        while (FileJobs("state.cfg") != "tall tray:5" && std::chrono::steady_clock::now() < done)
            QTest::qWait(100);
        EXPECT_EQ(FileJobs("state.cfg"), "tall tray:5");
    }
}

// A printer with a second model material: while a job is built, the
// window's lines of the grams still required and left in the cartridges
// carry both materials, the second's figures as the build engine has them
// from the printer (its tank weighs 1234 g; a tray of one material needs
// none of it).
TEST_F(SimulatorBuildTest, TheSecondMaterialsRequiredAndLeftComeFromTheEngine) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(true, {"--extra-tanks", "1234"}));
    // The station is set up for the simulator's machine type already: its
    // machine ini (and the materials in it) stays as it is.
    std::ofstream(Data("Config/varno.ini"), std::ios::app)
        << "[Machine Settings]\r\nMachine Type=12\r\n"
        << "[Resin Type]\r\nColor=FullCure720\r\nResin2=Tango\r\n";
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.AddJobFile(TallTray());
    CRestrView* v = frame.ProgressView();
    std::string required, left, leftFirst;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end && (required.empty() || left.empty())) {
        ASSERT_TRUE(frame.Sync()) << source.Error();
        const auto status = RowTexts(frame.QueueView(), 1);
        if (!status.empty() && status[0] == "Building") {
            required = v->Text(229);
            left = v->Text(212);
            leftFirst = v->Text(209);
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(v->IsTextShown(229) && v->IsTextShown(212));
    // "Tango:" padded to the width of "FullCure720:" in place of "Model:".
    EXPECT_EQ(required, std::string("Tango:      ") + "    0 g");
    EXPECT_EQ(left, std::string("Tango:      ") + "    1234 g");
    EXPECT_EQ(leftFirst.rfind("FullCure720: ", 0), 0u) << leftFirst;
}

// While a job is built the progress view's time left falls as the printer
// takes slices, and its finish is now plus that time left: read twice, a
// quarter of the job apart.
TEST_F(SimulatorBuildTest, TheTimeLeftFallsAsTheSlicesArePrinted) {
    // The printer holds the build after its second slice and again half the
    // slices later: each reading is taken while the build stands still,
    // whatever the pace of the machine.
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--hold-after", "2"}));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    BoxStl(m_Dir + "/taller.stl", 10, 8, 4.0f);
    TrayFile(m_Dir + "/taller tray.vtf", "taller.stl");
    frame.AddJobFile(m_Dir + "/taller tray.vtf");
    CRestrView* v = frame.ProgressView();
    struct Reading {
        int slice = 0, slices = 0, left = 0, build = 0;
        std::string finish;
        std::time_t at = 0;
    };
    auto minutes = [](const std::string& hhmm) {
        return std::atoi(hhmm.c_str()) * 60 + std::atoi(hhmm.c_str() + hhmm.find(':') + 1);
    };
    auto heldAfter = [&] {
        std::string line;
        while (m_Printer->ReadLine(line, 120s))
            if (line.rfind("held after slice ", 0) == 0)
                return std::atoi(line.c_str() + 17);
        return -1;
    };
    // The window's reading of the held build (the server counts a slice
    // sent once the printer has asked for the next one).
    std::vector<Reading> readings;
    auto readHeld = [&](int held) {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame.Sync())
                return;
            const auto status = RowTexts(frame.QueueView(), 1);
            const auto build = RowTexts(frame.QueueView(), 3);
            std::smatch left, finish;
            const std::string leftText = v->Text(207), finishText = v->Text(203);
            Reading r;
            if (!status.empty() && status[0].rfind("Building", 0) == 0 && !build.empty() &&
                std::sscanf(v->Text(202).c_str(), "Send %d of %d slices", &r.slice, &r.slices) ==
                    2 &&
                std::regex_match(leftText, left,
                                 std::regex(R"(Time Remaining \(HH:MM\) :    (\d+:\d\d))")) &&
                std::regex_match(finishText, finish,
                                 std::regex(R"(Job Finish: .+ at (\d\d:\d\d))")) &&
                r.slice > 0 && r.slice >= held - 1 && r.slices > 0) {
                r.left = minutes(left[1]);
                r.build = minutes(build[0]);
                r.finish = finish[1];
                r.at = std::time(nullptr);
                readings.push_back(r);
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    };
    ASSERT_EQ(heldAfter(), 2);
    readHeld(2);
    ASSERT_EQ(readings.size(), 1u) << v->Text(202) << " | " << v->Text(207);
    const int later = 2 + readings[0].slices / 2;
    ASSERT_LT(later, readings[0].slices);
    ASSERT_TRUE(m_Printer->WriteLine(std::to_string(later)));
    ASSERT_EQ(heldAfter(), later);
    readHeld(later);
    ASSERT_TRUE(m_Printer->WriteLine(""));
    ASSERT_EQ(readings.size(), 2u) << v->Text(202) << " | " << v->Text(207);
    for (const Reading& r : readings) {
        SCOPED_TRACE("slice " + std::to_string(r.slice) + " of " + std::to_string(r.slices));
        EXPECT_GT(r.left, 0);
        EXPECT_LE(r.left, r.build);
        const std::time_t due = r.at + std::time_t(r.left) * 60;
        std::tm local{};
        localtime_r(&due, &local);
        const int apart = std::abs(local.tm_hour * 60 + local.tm_min - minutes(r.finish)) % 1440;
        EXPECT_LE(std::min(apart, 1440 - apart), 1) << r.finish << ", " << r.left << " min left";
    }
    EXPECT_LT(readings[1].left, readings[0].left);
}

// While a job is built the progress view's material still required to
// complete it is the job's estimate less what it has used so far, and it
// falls as the layers are laid: read where the printer holds the build, after
// its second slice and three quarters of the slices later.
TEST_F(SimulatorBuildTest, TheRequiredMaterialIsTheEstimateLessTheUse) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--hold-after", "2", "--no-decode"}));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    frame.resize(900, 700);
    BoxStl(m_Dir + "/slab.stl", 30, 25, 4.0f);
    TrayFile(m_Dir + "/slab tray.vtf", "slab.stl");
    frame.AddJobFile(m_Dir + "/slab tray.vtf");
    CRestrView* v = frame.ProgressView();
    struct Reading {
        int slice = 0, slices = 0;
        int estimated[2] = {}, used[2] = {}, required[2] = {};
    };
    auto heldAfter = [&] {
        std::string line;
        while (m_Printer->ReadLine(line, 120s))
            if (line.rfind("held after slice ", 0) == 0)
                return std::atoi(line.c_str() + 17);
        return -1;
    };
    auto grams = [](const std::string& text, const char* label, int& out) {
        return std::sscanf(text.c_str(), label, &out) == 1;
    };
    std::vector<Reading> readings;
    auto readHeld = [&](int held) {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame.Sync())
                return;
            Reading r;
            if (std::sscanf(v->Text(202).c_str(), "Send %d of %d slices", &r.slice, &r.slices) ==
                    2 &&
                r.slice >= held - 1 && grams(v->Text(204), "Model: %d g", r.estimated[0]) &&
                grams(v->Text(205), "Support: %d g", r.estimated[1]) &&
                grams(v->Text(230), "Model: %d g", r.used[0]) &&
                grams(v->Text(231), "Support: %d g", r.used[1]) &&
                grams(v->Text(227), "Model: %d g", r.required[0]) &&
                grams(v->Text(228), "Support: %d g", r.required[1]) &&
                r.required[0] <= std::max(0, r.estimated[0] - r.used[0]) + 1) {
                readings.push_back(r);
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    };
    ASSERT_EQ(heldAfter(), 2);
    readHeld(2);
    ASSERT_EQ(readings.size(), 1u) << v->Text(202) << " | " << v->Text(227);
    SaveScreenshot(frame, "jq_window_required_material.png");
    const int later = 2 + readings[0].slices * 3 / 4;
    ASSERT_LT(later, readings[0].slices);
    ASSERT_TRUE(m_Printer->WriteLine(std::to_string(later)));
    ASSERT_EQ(heldAfter(), later);
    readHeld(later);
    ASSERT_TRUE(m_Printer->WriteLine(""));
    ASSERT_EQ(readings.size(), 2u) << v->Text(202) << " | " << v->Text(227);
    EXPECT_EQ(v->Caption(216), "Required Material To Complete Job");
    for (const Reading& r : readings) {
        SCOPED_TRACE("slice " + std::to_string(r.slice) + " of " + std::to_string(r.slices));
        for (int k = 0; k < 2; ++k)
            EXPECT_LE(std::abs(r.required[k] - std::max(0, r.estimated[k] - r.used[k])), 1)
                << r.estimated[k] << " estimated, " << r.used[k] << " used";
    }
    EXPECT_GT(readings[0].required[0], 0);
    EXPECT_LT(readings[1].required[0], readings[0].required[0]);
    EXPECT_GT(readings[1].used[0], readings[0].used[0]);
}

TEST_F(SimulatorBuildTest, FullModeRowsFollowTheBuild) {
    BuildOneTray(false);
}

TEST_F(SimulatorBuildTest, RestrictedModeRowsFollowTheBuild) {
    BuildOneTray(true);
}

// A stop asked in the window while the printer builds: the operator
// confirms, the job ends Stopped at a slice short of its last, and the
// queue file keeps it there. The simulator answers each slice late, so the
// build is still running when the window sees it.
TEST_F(SimulatorBuildTest, AStopDuringTheBuildKeepsTheJobStoppedAtItsSlice) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(true));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    frame.AddJobFile(TallTray());

    std::vector<std::string> states;
    bool stopped = false;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(frame.Sync()) << source.Error();
        const auto status = RowTexts(frame.QueueView(), 1);
        if (!status.empty() && (states.empty() || states.back() != status[0]))
            states.push_back(status[0]);
        if (!stopped && !status.empty() && status[0] == "Building") {
            frame.QueueView()->SelectRow(0);
            ASSERT_TRUE(frame.RunCommand(kStop));
            EXPECT_EQ(prompts.Take(), "stop");
            stopped = true;
        }
        if (stopped && !status.empty() &&
            (status[0] == "Stopped" || status[0] == "Completed" ||
             status[0].rfind("Error", 0) == 0))
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(stopped) << ::testing::PrintToString(states);
    EXPECT_EQ(states.back(), "Stopped") << ::testing::PrintToString(states);
    LoadResult loaded = LoadQueue(Data("state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    ASSERT_EQ(loaded.queue->GetCount(), 1u);
    const myel* job = loaded.queue->GetHead();
    EXPECT_EQ(job->iState, kStateStopped);
    EXPECT_GT(job->iNumSlices, 0);
    EXPECT_LT(job->iCurSlice, job->iNumSlices - 1);
    EXPECT_NE(frame.ProgressView()->Text(202).find("Built "), std::string::npos);
}

// An unpacked tray is packed for its export only while no job is under way
// (the packing reads trays into the scene the engine builds from): during
// the build the operator is told so before any file is asked for; once the
// job is stopped the same export writes the packed tray.
TEST_F(SimulatorBuildTest, AnUnpackedTrayIsExportedOnlyWhileNoJobIsBuilt) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(true));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, BlockJobs({{"Old", 404, kStateCompleted}})));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    frame.AddJobFile(TallTray());
    const std::string busy = "The job's tray is not packed while a job is being built.\nExport "
                             "it when the printer is idle.";
    fs::create_directories(m_Dir + "/out");
    prompts.savePath = m_Dir + "/out/old.vrnzf";

    auto waitFor = [&](const char* state) {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < end) {
            if (frame.Sync()) {
                const auto status = RowTexts(frame.QueueView(), 1);
                if (!status.empty() && status[0].rfind(state, 0) == 0)
                    return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_TRUE(waitFor("Building"));
    prompts.Take();
    // The history's tray and the tray being built: neither is packed now.
    for (const char* select : {"h:Old", "tall tray"}) {
        frame.QueueView()->SelectRow(-1);
        frame.HistoryView()->SelectRow(-1);
        if (std::string(select) == "h:Old")
            SelectTitle(frame.HistoryView(), "Old");
        else
            SelectTitle(frame.QueueView(), select);
        ASSERT_TRUE(frame.RunCommand(kExport)) << select;
        EXPECT_EQ(prompts.Take(), busy) << select;
        EXPECT_FALSE(fs::exists(prompts.savePath)) << select;
    }

    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(kStop));
    ASSERT_TRUE(waitFor("Stopped"));
    // The engine lets the stopped job go on its own time.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (source.ExportJob(404, -1) != 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    prompts.Take();
    frame.QueueView()->SelectRow(-1);
    SelectTitle(frame.HistoryView(), "Old");
    ASSERT_TRUE(frame.RunCommand(kExport));
    EXPECT_EQ(prompts.Take(), "save Old.vrnzf");
    EXPECT_EQ(ZipNames(prompts.savePath),
              (std::vector<std::string>{"block.stl", "block.vtf", "qpack.lst"}));
}

// The grams a job used never fall when it is continued from a slice: the
// printer stops the job part way (as a printer out of material does), the
// operator resumes it at the slice it reached from the window, and the job
// built to its end has used what it used before the stop and more.
TEST_F(SimulatorBuildTest, AJobContinuedFromASliceKeepsWhatItUsedBefore) {
    // The tray has some 170 slices: stopped after 110, the rest is fewer, so
    // a count that starts again at the continue is smaller than the first.
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--stop-after", "110"}));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    frame.AddJobFile(TallTray());

    auto waitFor = [&](const std::vector<std::string>& ends) {
        std::string status;
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame.Sync())
                return std::string("sync: ") + source.Error();
            const auto row = RowTexts(frame.QueueView(), 1);
            status = row.empty() ? "" : row[0];
            for (const std::string& e : ends)
                if (status.rfind(e, 0) == 0)
                    return status;
            std::this_thread::sleep_for(50ms);
        }
        return "still " + status;
    };
    auto usedNow = [&](float& model, float& support, int& slice, int& slices) {
        LoadResult loaded = LoadQueue(Data("state.cfg").c_str());
        ASSERT_TRUE(loaded.queue);
        ASSERT_EQ(loaded.queue->GetCount(), 1u);
        const myel* job = loaded.queue->GetHead();
        model = job->afActModelCmptn[0];
        support = job->fActSpprtCmptn;
        slice = job->iCurSlice;
        slices = job->iNumSlices;
    };

    // The printer's stop ends the job in Error with the printer's reason.
    const std::string stoppedAs = waitFor({"Completed", "Error"});
    ASSERT_EQ(stoppedAs.rfind("Error", 0), 0u) << stoppedAs;
    float modelBefore = 0, supportBefore = 0;
    int reached = 0, slices = 0;
    ASSERT_NO_FATAL_FAILURE(usedNow(modelBefore, supportBefore, reached, slices));
    ASSERT_GT(modelBefore, 0.0f);
    ASSERT_GT(reached, 0);
    ASSERT_LT(reached, slices - 1);
    ASSERT_GT(reached * 2, slices)
        << reached << " of " << slices << ": the part after the stop must be the smaller";

    frame.QueueView()->SelectRow(0);
    prompts.slice = reached;
    ASSERT_TRUE(frame.RunCommand(kResume));
    ASSERT_EQ(prompts.Take().rfind("continue ", 0), 0u);
    // Only the end counts: the row may show the state before the resume
    // (or the stop that makes way for the new build) for a moment.
    ASSERT_EQ(waitFor({"Completed"}), "Completed");
    float modelAfter = 0, supportAfter = 0;
    int last = 0, slicesAfter = 0;
    ASSERT_NO_FATAL_FAILURE(usedNow(modelAfter, supportAfter, last, slicesAfter));
    EXPECT_GT(modelAfter, modelBefore);
    EXPECT_GE(supportAfter, supportBefore);
}

// A job that ended in Error part way halts the queue; a tray added behind
// it is estimated meanwhile (the engine lets the failed job go), and the
// failed job, resumed at the slice it reached, still builds to its end.
TEST_F(SimulatorBuildTest, AFailedJobResumesAfterAJobBehindItWasEstimated) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--stop-after", "110"}));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    frame.AddJobFile(TallTray());

    auto waitFor = [&](const std::function<bool()>& done) { return SyncUntil(frame, done); };
    auto headState = [&] { return HeadState(frame); };
    ASSERT_TRUE(waitFor([&] {
        return headState().rfind("Error", 0) == 0 || headState() == "Completed";
    })) << headState();
    ASSERT_EQ(headState().rfind("Error", 0), 0u) << headState();
    ASSERT_NO_FATAL_FAILURE(EstimateBehindThenResume(frame, prompts, "Error"));
}

// A completed job stays in the queue, Completed, until the next job has
// printed its first slice. The next one cannot reach the printer (it went
// away after the first job): it waits at the head, before the completed job,
// and the progress view shows it without the completed job's start and
// finish.
TEST_F(SimulatorBuildTest, TheJobAfterACompletedOneIsShownWithoutItsTimes) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    BoxStl(m_Dir + "/plate.stl", 10, 8, 0.1f);
    TrayFile(m_Dir + "/plate tray.vtf", "plate.stl");
    frame.AddJobFile(m_Dir + "/plate tray.vtf");

    auto waitFor = [&](const std::function<bool()>& done) { return SyncUntil(frame, done); };
    CRestrView* v = frame.ProgressView();
    ASSERT_TRUE(waitFor([&] {
        const auto states = RowTexts(frame.QueueView(), 1);
        return !states.empty() && (states[0] == "Completed" || states[0].rfind("Error", 0) == 0);
    })) << ::testing::PrintToString(RowTexts(frame.QueueView(), 1));
    ASSERT_EQ(RowTexts(frame.QueueView(), 1), std::vector<std::string>{"Completed"});
    EXPECT_EQ(v->Text(219), "plate tray");
    EXPECT_EQ(v->Text(210).rfind("Job Start:  ", 0), 0u) << v->Text(210);
    EXPECT_EQ(v->Text(203).rfind("Job Finished ", 0), 0u) << v->Text(203);

    m_Printer.reset();
    BoxStl(m_Dir + "/next.stl", 10, 8, 0.1f);
    TrayFile(m_Dir + "/next tray.vtf", "next.stl");
    frame.AddJobFile(m_Dir + "/next tray.vtf");
    ASSERT_TRUE(waitFor([&] {
        return RowTexts(frame.QueueView(), 1) == std::vector<std::string>{"Waiting", "Completed"} &&
               !frame.Snapshot().serverError.empty();
    })) << ::testing::PrintToString(RowTexts(frame.QueueView(), 1));
    EXPECT_EQ(RowTexts(frame.QueueView(), 0),
              (std::vector<std::string>{"next tray", "plate tray"}));
    EXPECT_EQ(v->Text(219), "next tray");
    EXPECT_EQ(v->Text(210), "");
    EXPECT_EQ(v->Text(203), "");
    SaveScreenshot(frame, "jq_window_waiting_after_a_completed_job.png");
}

// A job the operator stopped part way halts the queue at the head; a tray
// added behind it gets the engine's estimate meanwhile, as behind a failed
// job (the engine lets the stopped job go), and the stopped job, resumed at
// the slice it reached, still builds to its end. The simulator answers each
// slice late, so the build is still running when the window stops it.
TEST_F(SimulatorBuildTest, AJobBehindAStoppedJobIsEstimatedAndTheStoppedOneResumes) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(true));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    frame.AddJobFile(TallTray());

    auto waitFor = [&](const std::function<bool()>& done) { return SyncUntil(frame, done); };
    auto headState = [&] { return HeadState(frame); };
    // Stopped once some slices are printed.
    ASSERT_TRUE(waitFor([&] {
        const myel* head = frame.Snapshot().queue.GetHead();
        return headState() == "Completed" ||
               (headState() == "Building" && head && head->iCurSlice >= 3);
    })) << headState();
    ASSERT_EQ(headState(), "Building");
    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(kStop));
    EXPECT_EQ(prompts.Take(), "stop");
    ASSERT_TRUE(waitFor([&] { return headState() == "Stopped" || headState() == "Completed"; }))
        << headState();
    ASSERT_EQ(headState(), "Stopped");
    ASSERT_NO_FATAL_FAILURE(EstimateBehindThenResume(frame, prompts, "Stopped"));
}

// The job being built has its tray's models in its information, as a
// waiting job has when nothing is built; while this one is, a waiting job's
// information says when its tray's models are read instead of counting none.
// The printer holds the build at its second slice (it acknowledges it only
// after the test), so the job is Building throughout.
TEST_F(SimulatorBuildTest, JobInfoOfTheJobBeingBuiltShowsItsModels) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--pause-after", "2", "--pause-ms", "3600000"}));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    const std::unique_ptr<IJqPrompts> prompts = DialogPrompts(&frame);
    frame.SetPrompts(prompts.get());
    frame.AddJobFile(TallTray());
    std::string status;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end && status != "Building") {
        ASSERT_TRUE(frame.Sync()) << source.Error();
        const auto row = RowTexts(frame.QueueView(), 1);
        status = row.empty() ? "" : row[0];
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(status, "Building");

    // Over the bus, as every window asks.
    const int key = frame.QueueView()->GetItemID(0);
    CJobProperties props;
    ASSERT_TRUE(source.JobProperties(key, props));
    ASSERT_EQ(props.models.size(), 1u);
    EXPECT_EQ(props.models[0].sName, "tall.stl");

    // And in the window's Job Info.
    // The pages and the count line of a job's information sheet.
    const auto jobInfo = [&](const std::string& title, QStringList& pages, QString& count,
                             const char* shot = nullptr) {
        SelectTitle(frame.QueueView(), title);
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* sheet = dynamic_cast<CPropPropSheet*>(w);
                if (!sheet || !sheet->isVisible())
                    continue;
                for (int i = 0; i < sheet->PageCount(); ++i)
                    pages << sheet->PageTitle(i);
                if (auto* tray = dynamic_cast<CTrayProp*>(sheet->Page(0)))
                    count = tray->CountText()->text();
                if (shot)
                    SaveScreenshot(*sheet, shot);
                sheet->reject();
                return;
            }
        });
        poll.start();
        EXPECT_TRUE(frame.RunCommand(kJobInfo));
        poll.stop();
    };
    QStringList pages;
    QString count;
    jobInfo("tall tray", pages, count);
    EXPECT_EQ(pages, (QStringList{"Tray Properties", "Model 0"}));
    EXPECT_EQ(count, "1 models on tray (0 hollow)");
    EXPECT_EQ(RowTexts(frame.QueueView(), 1), std::vector<std::string>{"Building"});

    // A job waiting behind it: its tray is not read while the other builds.
    BoxStl(m_Dir + "/waiting.stl", 10, 8, 0.3f);
    TrayFile(m_Dir + "/waiting tray.vtf", "waiting.stl");
    frame.AddJobFile(m_Dir + "/waiting tray.vtf");
    const auto queued = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < queued &&
           RowTexts(frame.QueueView(), 1) != std::vector<std::string>{"Building", "Waiting"}) {
        ASSERT_TRUE(frame.Sync()) << source.Error();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(RowTexts(frame.QueueView(), 1), (std::vector<std::string>{"Building", "Waiting"}));
    QStringList waitingPages;
    QString waitingCount;
    jobInfo("waiting tray", waitingPages, waitingCount, "jq_job_info_while_another_builds.png");
    EXPECT_EQ(waitingPages, QStringList{"Tray Properties"});
    // (A tray made outside the tray application holds no estimate either.)
    EXPECT_EQ(waitingCount, "The tray's models and estimate are read when no job is being built.");
    // The held printer goes: the server need not wait for it on its way out.
    m_Printer.reset();
}

// A tray added without figures (as a tray made outside the tray application
// is) shows the engine's estimate while it is built: in its row, in the
// progress view's estimate (not the "1 g" of a job without figures) and in
// its Job Info, each the queue file's figure. The printer holds the build at
// its second slice.
TEST_F(SimulatorBuildTest, AJobAddedWithoutFiguresShowsTheEnginesEstimate) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--pause-after", "2", "--pause-ms", "3600000"}));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    const std::unique_ptr<IJqPrompts> prompts = DialogPrompts(&frame);
    frame.SetPrompts(prompts.get());
    // A box of some grams: the figures tell themselves apart from the
    // least a view shows.
    BoxStl(m_Dir + "/wide.stl", 40, 30, 1.5f);
    TrayFile(m_Dir + "/wide tray.vtf", "wide.stl");
    frame.AddJobFile(m_Dir + "/wide tray.vtf");
    std::string status;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end && status != "Building") {
        ASSERT_TRUE(frame.Sync()) << source.Error();
        const auto row = RowTexts(frame.QueueView(), 1);
        status = row.empty() ? "" : row[0];
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(status, "Building");

    LoadResult loaded = LoadQueue(Data("state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    ASSERT_EQ(loaded.queue->GetCount(), 1u);
    const myel* job = loaded.queue->GetHead();
    const int model = int(std::lround(job->afModelCmptn[0] / 1000.0));
    const int support = int(std::lround(job->fSpprtCmptn / 1000.0));
    ASSERT_GE(model, 3) << job->afModelCmptn[0];
    ASSERT_GE(support, 2) << job->fSpprtCmptn;
    EXPECT_GT(job->iTime, 0);

    EXPECT_EQ(RowTexts(frame.QueueView(), 4),
              std::vector<std::string>{std::to_string(model) + " g."});
    EXPECT_EQ(RowTexts(frame.QueueView(), 5),
              std::vector<std::string>{std::to_string(support) + " g."});
    CRestrView* v = frame.ProgressView();
    EXPECT_EQ(v->Text(204), "Model:    " + std::to_string(model) + " g");
    EXPECT_EQ(v->Text(205), "Support:  " + std::to_string(support) + " g");
    SaveScreenshot(frame, "jq_window_estimate_of_a_job_added_without_figures.png");

    SelectTitle(frame.QueueView(), "wide tray");
    std::string modelText, supportText, timeText;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* sheet = dynamic_cast<CPropPropSheet*>(w);
            if (!sheet || !sheet->isVisible())
                continue;
            if (auto* tray = dynamic_cast<CTrayProp*>(sheet->Page(0))) {
                modelText = tray->ModelText()->text().toStdString();
                supportText = tray->SupportText()->text().toStdString();
                timeText = tray->TimeText()->text().toStdString();
            }
            sheet->reject();
            return;
        }
    });
    poll.start();
    EXPECT_TRUE(frame.RunCommand(kJobInfo));
    poll.stop();
    // The page shows tenths of a gram (rounded its own way): the figure to
    // a tenth.
    auto grams = [](const std::string& text) {
        return text.empty() ? -1.0 : std::atof(text.c_str());
    };
    EXPECT_NEAR(grams(modelText), job->afModelCmptn[0] / 1000.0, 0.101) << modelText;
    EXPECT_NEAR(grams(supportText), job->fSpprtCmptn / 1000.0, 0.101) << supportText;
    EXPECT_TRUE(std::regex_match(timeText, std::regex(R"(\d\d:\d\d)")) && timeText != "00:00")
        << timeText;
    // The held printer goes: the server need not wait for it on its way out.
    m_Printer.reset();
}

// The operator watches the layers a print sends: switched on after the
// service code, the player shows them as the printer gets them, the job's
// last layer last; closing the player switches them off again.
TEST_F(SimulatorBuildTest, OutgoingSlicesShowTheLayersSentToThePrinter) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    QAction* outgoing = frame.Action(kOutgoingSlices);
    ASSERT_NE(outgoing, nullptr);
    EXPECT_TRUE(outgoing->isCheckable());

    // A refused service code leaves them off.
    prompts.serviceCode = false;
    ASSERT_TRUE(frame.RunCommand(kOutgoingSlices));
    EXPECT_EQ(prompts.Take(), "service code");
    EXPECT_FALSE(outgoing->isChecked());
    EXPECT_EQ(source.ShowOutgoingSlices(-1), 0);
    EXPECT_EQ(frame.SlicePlayer(), nullptr);

    prompts.serviceCode = true;
    ASSERT_TRUE(frame.RunCommand(kOutgoingSlices));
    EXPECT_EQ(prompts.Take(), "service code");
    EXPECT_TRUE(outgoing->isChecked());
    EXPECT_EQ(source.ShowOutgoingSlices(-1), 1);
    CSlicePlayer* player = frame.SlicePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->IsOutgoing());
    EXPECT_TRUE(player->isVisible());
    EXPECT_EQ(player->LayersShown(), 0);

    BoxStl(m_Dir + "/plate.stl", 10, 8, 0.3f);
    TrayFile(m_Dir + "/plate tray.vtf", "plate.stl");
    frame.AddJobFile(m_Dir + "/plate tray.vtf");
    std::string state;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        // The layers come as events meanwhile; each look reads the lists
        // over the bus, so the looks are spaced.
        QTest::qWait(50);
        ASSERT_TRUE(frame.Sync()) << source.Error();
        const auto status = RowTexts(frame.QueueView(), 1);
        state = status.empty() ? std::string() : status[0];
        if (state == "Completed" || state.rfind("Error", 0) == 0)
            break;
    }
    ASSERT_EQ(state, "Completed");
    // The job's last layer may still be on its way.
    const auto settle = std::chrono::steady_clock::now() + 5s;
    while (player->LastLayer() + 1 < player->Layers() && std::chrono::steady_clock::now() < settle)
        QTest::qWait(20);
    LoadResult loaded = LoadQueue(Data("state.cfg").c_str());
    ASSERT_TRUE(loaded.queue && loaded.queue->GetHead());
    const int slices = loaded.queue->GetHead()->iNumSlices;
    ASSERT_GT(slices, 1);
    EXPECT_GE(player->LayersShown(), 1);
    EXPECT_EQ(player->Layers(), slices);
    EXPECT_EQ(player->LastLayer(), slices - 1);
    EXPECT_EQ(player->Text(), "Layer " + std::to_string(slices) + " of " + std::to_string(slices));
    EXPECT_EQ(player->windowTitle().toStdString(), "Outgoing Slices - ");
    // The last picture holds the block's top (wider than deep) in a picture
    // of at most 512 pixels a side. (That the layers handed out are the ones
    // the printer receives is the engine's own test; the shrinking, the
    // picture's.)
    const QImage& picture = player->Picture();
    EXPECT_LE(picture.width(), 512);
    EXPECT_LE(picture.height(), 512);
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelIndex(x, y) == 1)
                box |= QRect(x, y, 1, 1);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GT(box.width(), box.height());
    EXPECT_EQ(
        platform::profile::GetString(m_Dir + "/ini/VxStudio.ini", "JobManager", "Preview2D", ""),
        "1");

    // Closing the player switches them off, on the server too.
    player->close();
    EXPECT_FALSE(outgoing->isChecked());
    EXPECT_EQ(source.ShowOutgoingSlices(-1), 0);
    EXPECT_EQ(
        platform::profile::GetString(m_Dir + "/ini/VxStudio.ini", "JobManager", "Preview2D", ""),
        "0");
}

// The operator follows a build in 3D: only while the job is being built; the
// server's job preview draws the tray clipped at the build's height beside
// the tray ("NAME_progress.jpg") and the window shows the pictures; the
// progress ends with the job.
// "Material Consumptions..." while a job builds on the printer: the build
// engine's own window opens in the server's window program and follows the
// job, its need for the job falling as the printer takes the layers. A
// tray of one 30 x 30 mm box needs a few grams of model material, so the
// whole grams shown change during the build.
TEST_F(SimulatorBuildTest, MaterialConsumptionsShowsTheEnginesWindowFollowingTheBuild) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(true));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    BoxStl(m_Dir + "/wide.stl", 30, 30, 3.0f);
    TrayFile(m_Dir + "/wide tray.vtf", "wide.stl");
    frame.AddJobFile(m_Dir + "/wide tray.vtf");
    std::vector<std::string> needs;
    std::string state, tank;
    bool shot = false;
    const auto end = std::chrono::steady_clock::now() + 180s;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(frame.Sync()) << source.Error();
        QTest::qWait(50);
        const auto status = RowTexts(frame.QueueView(), 1);
        state = status.empty() ? std::string() : status[0];
        if (state == "Completed" || state.rfind("Error", 0) == 0)
            break;
        if (state != "Building")
            continue;
        if (!frame.EstimateDialog() && frame.IsCommandEnabled(kMaterialConsumptions))
            ASSERT_TRUE(frame.RunCommand(kMaterialConsumptions));
        CEstimateDlg* dialog = frame.EstimateDialog();
        if (!dialog || !dialog->isVisible())
            continue;
        const std::string need = dialog->NeedText().toStdString();
        if (needs.empty() || needs.back() != need)
            needs.push_back(need);
        tank = dialog->TankText().toStdString();
        if (!shot && needs.size() >= 2) {
            SaveScreenshot(*dialog, "jq_material_consumption.png");
            shot = true;
        }
    }
    EXPECT_EQ(state, "Completed");
    ASSERT_NE(frame.EstimateDialog(), nullptr) << "the engine's window did not come";
    EXPECT_EQ(frame.EstimateDialog()->windowTitle().toStdString(), "Material Consumption Engine");
    // The need for the job fell while the window was open, in whole grams.
    ASSERT_GE(needs.size(), 2u) << ::testing::PrintToString(needs);
    for (std::size_t i = 1; i < needs.size(); ++i)
        EXPECT_LT(std::atoi(needs[i].c_str()), std::atoi(needs[i - 1].c_str()))
            << ::testing::PrintToString(needs);
    EXPECT_TRUE(std::regex_match(tank, std::regex(R"(\d+)"))) << tank;
}

// A printer whose tanks hold less than the job needs: the build engine's
// warning opens its material window in the server's window program by
// itself, with its alert, showing the tanks as the printer weighed them.
TEST_F(SimulatorBuildTest, TanksBelowTheJobsNeedOpenTheEnginesWindowByItself) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(true, {"--tanks", "5,4,500"}));
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    BoxStl(m_Dir + "/wide.stl", 30, 30, 3.0f);
    TrayFile(m_Dir + "/wide tray.vtf", "wide.stl");
    frame.AddJobFile(m_Dir + "/wide tray.vtf");
    std::string state;
    const auto end = std::chrono::steady_clock::now() + 180s;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(frame.Sync()) << source.Error();
        QTest::qWait(50);
        if (frame.EstimateDialog() && frame.EstimateDialog()->isVisible())
            break;
        const auto status = RowTexts(frame.QueueView(), 1);
        state = status.empty() ? std::string() : status[0];
        if (state == "Completed" || state.rfind("Error", 0) == 0)
            break;
    }
    CEstimateDlg* dialog = frame.EstimateDialog();
    ASSERT_NE(dialog, nullptr) << "no window came; the job ended " << state;
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->TankText().toStdString(), "5");
    EXPECT_EQ(dialog->SupportTankText().toStdString(), "4");
    SaveScreenshot(*dialog, "jq_material_alert.png");
}

// The operator's 3D progress follows the build in the job preview's window:
// the printer asks for the next slice only when the test lets it, so the
// build stands at each height while the window's picture is taken through
// the preview service. Three boxes of different heights (0.3, 1.6 and
// 3 mm): the window is titled "Job Progress", the boxes whose tops the build
// has passed turn the ready colour one after another, and at the job's end
// the preview's documents close; the next job is followed by itself; a job
// started without the 3D progress closes the tray a review showed.
TEST_F(SimulatorBuildTest, The3dProgressFollowsTheBuildInThePreviewWindow) {
    if (!fs::exists(SCENE3D_SERVER_PROGRAM))
        GTEST_SKIP() << "no preview service built";
    ASSERT_NO_FATAL_FAILURE(StartPreviewBus());
    // Held after its first slice; each line to the printer lets it go on to
    // the slice it names (an empty line: to the end).
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--hold-after", "1"}));
    const auto letGo = [&](int slices) {
        ASSERT_TRUE(m_Printer->WriteLine(slices > 0 ? std::to_string(slices) : std::string()));
    };
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    // The station's ready colour: red (0x00BBGGRR).
    std::ofstream(m_Dir + "/ini/VxStudio.ini", std::ios::app)
        << "[VxPlacementValidation]\nReadyColor=255\n";
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    EXPECT_FALSE(frame.IsCommandEnabled(k3dProgress)); // nothing is being built
    EXPECT_EQ(source.ShowProgress3D(1), 0) << "the server refuses without a job";

    // Side by side, 5 mm apart.
    const struct Box {
        const char* file;
        float x, height;
    } boxes[] = {{"low.stl", 10, 0.3f}, {"middle.stl", 25, 1.6f}, {"high.stl", 40, 3.0f}};
    {
        std::string header = "QuintrelV01.00APC";
        header.resize(62, ' ');
        std::ofstream f(m_Dir + "/steps.vtf", std::ios::binary);
        f << header << "\r\nScen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n";
        int id = 2;
        for (const Box& box : boxes) {
            BoxStl(m_Dir + "/" + box.file, 10, 10, box.height);
            f << "Extb V01.01 Id " << id++ << " Parent 1 Size 12\r\nFile " << box.file
              << "\r\nName \r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\n"
                 "Transform\r\n1 0 0 "
              << box.x << "\r\n0 1 0 10\r\n0 0 1 0\r\n0 0 0 1\r\nVisible TRUE\r\n";
        }
        f << "END  V01.00 Id " << id << " Parent 0 Size 0\r\n";
    }
    frame.AddJobFile(m_Dir + "/steps.vtf");

    // Until `done` holds, the window following the server; false when it
    // did not come within a minute. The server is asked every 50 ms, as a
    // window's timer asks it, and the window's events are handled in
    // between: what the window showed only for a moment is not taken for
    // what it shows.
    const auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame.Sync())
                return false;
            QTest::qWait(50);
            if (done())
                return true;
        }
        return false;
    };
    const auto head = [&]() -> const myel* { return frame.Snapshot().queue.GetHead(); };
    // Held after its first slice.
    ASSERT_TRUE(until([&] { return head() && head()->iState == 0 && head()->iNumSlices > 0; }));
    const float layer = head()->fHeight / float(head()->iNumSlices);
    ASSERT_GT(layer, 0.0f);
    // (The tray's height holds the base the models stand on.)
    ASSERT_GE(head()->fHeight, 3.0f);

    ASSERT_TRUE(frame.RunCommand(k3dProgress));
    EXPECT_TRUE(frame.Action(k3dProgress)->isChecked());
    // The server opens the job's tray in the preview's window.
    ASSERT_TRUE(until([&] {
        return frame.TrayPreview() && frame.TrayPreview()->ProgressTray() == m_Dir + "/steps.vtf";
    }));
    CTrayPreview* preview = frame.TrayPreview();

    PreviewWindow window(preview->Bus(), "jq_3d_progress");
    EXPECT_EQ(window.Caption(), "steps - Job Progress");
    // Only the red of the view's axes, once the boxes are drawn.
    const int none = window.ReadyPixels([](int red) { return red > 0 && red < 100; });

    // The section follows by half a millimetre: the build is let go to
    // heights the section has surely reached, each below the next box's top.
    const auto standAt = [&](float mm) {
        letGo(int(mm / layer));
        return until([&] { return preview->ProgressReady() > mm - 0.6f; });
    };
    ASSERT_TRUE(standAt(1.1f)) << preview->ProgressReady();
    EXPECT_LT(preview->ProgressReady(), 1.6);
    EXPECT_EQ(window.Caption(), "steps - Job Progress");
    // The low box's top and sides (thousands of pixels).
    const int low = window.ReadyPixels([&](int red) { return red > none + 1000; });
    ASSERT_TRUE(standAt(2.5f)) << preview->ProgressReady();
    EXPECT_LT(preview->ProgressReady(), 3.0);
    // Then the middle one's as well.
    const int middle = window.ReadyPixels([&](int red) { return red > low + 1000; });
    EXPECT_GT(none, 0);
    EXPECT_LT(none, 100);
    EXPECT_GT(low, none + 1000);
    EXPECT_GT(middle, low + 1000);

    // The job ends: so does its 3D progress, and the preview's tray closes.
    // (The next job is held after its first slice: it cannot end unseen.)
    letGo(1);
    ASSERT_TRUE(until([&] { return head() && head()->iState == 5; }))
        << (head() ? head()->iState : -1);
    ASSERT_TRUE(until([&] { return preview->ProgressTray().empty(); }));
    EXPECT_EQ(window.Caption(), "Job Progress");
    EXPECT_EQ(source.ShowProgress3D(-1), 0);
    frame.Sync();
    EXPECT_FALSE(frame.Action(k3dProgress)->isChecked());
    EXPECT_EQ(
        platform::profile::GetString(m_Dir + "/ini/VxStudio.ini", "JobManager", "Preview3D", ""),
        "1");

    // The operator's choice stays: the next job starts in the preview's
    // window by itself, under its own title, stays there from its
    // preparation through its first layers, and closes with its end.
    BoxStl(m_Dir + "/next.stl", 10, 10, 0.3f);
    TrayFile(m_Dir + "/next.vtf", "next.stl");
    frame.AddJobFile(m_Dir + "/next.vtf");
    // Held after its first slice: past the Stopped the engine reports
    // between the tray's preparation and its first layer, which is no end
    // of the job's progress.
    ASSERT_TRUE(until([&] {
        return head() && head()->sTitle == "next" && head()->iState == 0 &&
               preview->ProgressTray() == m_Dir + "/next.vtf";
    })) << "shown: \""
        << preview->ProgressTray() << "\"";
    EXPECT_EQ(source.ShowProgress3D(-1), 1);
    EXPECT_EQ(window.Caption(), "next - Job Progress");
    letGo(0);
    ASSERT_TRUE(until([&] { return head() && head()->sTitle == "next" && head()->iState == 5; }));
    ASSERT_TRUE(until([&] { return preview->ProgressTray().empty(); }));
    EXPECT_EQ(window.Caption(), "Job Progress");

    // Reviewed, with the 3D progress switched off: the start of the next
    // job closes the preview's tray.
    QDBusInterface roster("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRoster",
                          preview->Bus());
    ASSERT_TRUE(roster.call("GetPreviewCommand", head()->iJobNumber, 1).type() ==
                QDBusMessage::ReplyMessage);
    ASSERT_TRUE(until([&] { return preview->Shown(); }));
    EXPECT_EQ(window.Caption(), "next - Job Review");
    EXPECT_EQ(source.ShowProgress3D(0), 0);
    BoxStl(m_Dir + "/last.stl", 10, 10, 0.3f);
    TrayFile(m_Dir + "/last.vtf", "last.stl");
    frame.AddJobFile(m_Dir + "/last.vtf");
    ASSERT_TRUE(until([&] { return !preview->Shown(); }));
    EXPECT_EQ(window.Caption(), "Job Review");
}

// A tray of models each of its own material, "Jobs/NAME.vtf": box models
// 10 x 10 x 0.3 mm side by side.
std::string MaterialsTray(const std::string& folder, const std::string& name,
                          const std::vector<std::string>& materials) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream f(folder + "/" + name + ".vtf", std::ios::binary);
    f << header << "\r\nScen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n";
    int id = 2;
    for (std::size_t i = 0; i < materials.size(); ++i) {
        const std::string model = name + std::to_string(i) + ".stl";
        BoxStl(folder + "/" + model, 10, 10, 0.3f);
        const int node = id++;
        f << "Extb V01.01 Id " << node << " Parent 1 Size 12\r\nFile " << model
          << "\r\nName \r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\n"
             "Transform\r\n1 0 0 "
          << 10 + 20 * i << "\r\n0 1 0 10\r\n0 0 1 0\r\n0 0 0 1\r\nVisible TRUE\r\n"
          << "Attr V01.00 Id " << id++ << " Parent " << node
          << " Size 2\r\nName VxMaterial\r\nValue " << materials[i] << "\r\n";
    }
    f << "END  V01.00 Id " << id << " Parent 0 Size 0\r\n";
    return folder + "/" + name + ".vtf";
}

// A tray of materials the one-material printer does not hold, built with
// the server's window attached and its operator answering Yes: the
// operator is asked only what a Yes can honour (a tray of one material is
// built in the printer's), and a tray a Yes cannot make printable is
// refused at once with the reason, without a question.
TEST_F(SimulatorBuildTest, ATrayOfMaterialsThePrinterLacksAsksOnlyWhatAYesCanHonour) {
    const std::string buildInCurrent =
        "This tray was prepared for building with \r\nModel Resin FullCure720,, while current "
        "resin is VeroCyan,FullCure705.\r\nDo you want to build this tray using current resin ?";
    const struct Row {
        const char* name;
        std::vector<std::string> materials;
        std::vector<std::string> asked;
        int state;          // the job's end
        const char* reason; // the failed job's text begins so ("": completed)
    } rows[] = {
        {"one material the printer lacks", {"FullCure720"}, {buildInCurrent}, kStateCompleted, ""},
        {"two materials on a one-material printer",
         {"FullCure720", "VeroClear"},
         {},
         kStateError,
         "This job cannot be printed."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (m_pServer) {
            m_pServer->Signal(SIGTERM);
            ASSERT_EQ(m_pServer->Wait(10s), 0);
            m_pServer.reset();
        }
        m_Printer.reset();
        fs::remove_all(m_Dir + "/data");
        fs::create_directories(m_Dir + "/data/Jobs");
        fs::create_directories(m_Dir + "/data/Config");
        ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--materials", "VeroCyan"}));
        ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
        CBusQueueSource source(m_sAddress);
        ScriptedPrompts prompts;
        CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
        frame.SetPrompts(&prompts);
        // The window takes the server's questions from now on.
        ASSERT_TRUE(frame.Sync()) << source.Error();
        frame.AddJobFile(MaterialsTray(m_Dir, "lacking", row.materials));
        const std::string ended = "lacking:" + std::to_string(row.state);
        // The window answers the server's questions as they come.
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (FileJobs("state.cfg") != ended && FileJobs("history.cfg") != ended &&
               std::chrono::steady_clock::now() < end) {
            QTest::qWait(50);
            frame.Sync();
        }
        ASSERT_TRUE(FileJobs("state.cfg") == ended || FileJobs("history.cfg") == ended)
            << FileJobs("state.cfg") << " / " << FileJobs("history.cfg") << "\n"
            << ::testing::PrintToString(prompts.asked);
        EXPECT_EQ(prompts.asked, row.asked);
        if (*row.reason) {
            const LoadResult history = LoadQueue(Data("history.cfg").c_str());
            ASSERT_TRUE(history.queue && !history.queue->IsEmpty());
            EXPECT_EQ(history.queue->GetHead()->sText3.rfind(row.reason, 0), 0u)
                << history.queue->GetHead()->sText3;
        }
    }
}

// The operator follows builds in 3D. The first job's tray names a model
// material the printer does not hold: it fails as its tray is prepared and
// goes to the history. Its 3D progress goes with it: the job behind it,
// started next, is followed under its own tray and title (the printer holds
// it after its first slice), and its end closes the preview's tray.
// "JobRoster exit" while a job prints: the server asks its operator at the
// window whether to stop the print. No keeps the job printing and the
// server running; Yes stops the job at the slice it reached and ends the
// server. With no window to ask, the job prints to its end and the server
// ends after it. JobRoster tells which.
TEST_F(SimulatorBuildTest, AnExitWhileAJobPrintsAsksTheOperatorFirst) {
    const std::string question =
        "Attention!\n\rStop will abort the current printing!\nAre you sure you want to stop ?";
    const struct Row {
        const char* name;
        bool window; // a window attached, answering `yes`
        bool yes;
        const char* said; // JobRoster's line
        int code;         // its exit code
        int state;        // the job in state.cfg afterwards
        bool serverEnds;  // by itself, with 0
        int stops;        // stops the printer had
        const char* logged;
    } rows[] = {
        {"the operator keeps it printing", true, false,
         "the job queue server runs on: its operator keeps the job printing", 1, kStateCompleted,
         false, 0, "Exit Zuz Erevevu declined: Job tall tray"},
        {"the operator stops it", true, true, "the job queue server is stopping", 0, kStateStopped,
         true, 1, "The operator answered \"Attention!"},
        {"no window to ask", false, false,
         "the job queue server stops once the job it prints is over (no operator at the server "
         "to ask whether to stop it)",
         0, kStateCompleted, true, 0, "The job is over: Zuz Erevevu exits as it was asked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (m_pServer) {
            m_pServer->Signal(SIGTERM);
            ASSERT_EQ(m_pServer->Wait(10s), 0);
            m_pServer.reset();
        }
        m_Printer.reset();
        fs::remove_all(m_Dir + "/data");
        fs::create_directories(m_Dir + "/data/Config");
        // Each layer waits a tenth of a second for the printer: the job
        // prints for some seconds.
        ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--ack-delay-ms", "100"}));
        ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
        CBusQueueSource source(m_sAddress);
        ScriptedPrompts prompts;
        prompts.yes = row.yes;
        std::optional<CJLFrame> frame;
        if (row.window) {
            frame.emplace(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
            frame->SetPrompts(&prompts);
            frame->AddJobFile(TallTray());
        } else {
            ASSERT_GT(source.AddJobFile(TallTray()), 0);
        }
        const auto stored = [&](int state) {
            const auto end = std::chrono::steady_clock::now() + 120s;
            while (FileJobs("state.cfg") != "tall tray:" + std::to_string(state) &&
                   std::chrono::steady_clock::now() < end)
                QTest::qWait(20);
            return FileJobs("state.cfg") == "tall tray:" + std::to_string(state);
        };
        ASSERT_TRUE(stored(kStateBuilding)) << FileJobs("state.cfg");

        const RosterRun roster = RunRoster({"exit"});
        EXPECT_EQ(roster.code, row.code) << ::testing::PrintToString(roster.said);
        ASSERT_FALSE(roster.said.empty());
        EXPECT_EQ(roster.said.back(), row.said);
        EXPECT_EQ(std::count(prompts.asked.begin(), prompts.asked.end(), question),
                  row.window ? 1 : 0)
            << ::testing::PrintToString(prompts.asked);
        if (row.serverEnds) {
            EXPECT_EQ(m_pServer->Wait(120s), 0);
            m_pServer.reset();
        } else {
            ASSERT_TRUE(stored(row.state)) << FileJobs("state.cfg");
            EXPECT_EQ(m_pServer->Wait(1s), -1) << "the server ended";
        }
        EXPECT_EQ(FileJobs("state.cfg"), "tall tray:" + std::to_string(row.state));
        int stops = 0, ends = 0;
        for (const std::string& line : m_Printer->ReadAll(2s)) {
            stops += line.rfind("job stopped", 0) == 0;
            ends += line.rfind("job end", 0) == 0;
        }
        EXPECT_EQ(stops, row.stops);
        EXPECT_EQ(ends, row.stops == 0 ? 1 : 0);
        std::ifstream in(Data("Log/VarnoJQ.log"));
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        if (!row.window) {
            EXPECT_NE(log.find("No window to ask \"" + question + "\": answered No"),
                      std::string::npos);
        }
    }
}

// A job that cannot start shows the operator why at the server's window:
// its tray gone ("Bad Job "), its package that cannot be unpacked ("Can't
// unpack file: "), a bitmap series whose description is invalid. Without a
// window the log says nobody was told. Each job goes to the history, failed.
TEST_F(SimulatorBuildTest, AFailedStartIsShownAtTheWindow) {
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false));
    fs::create_directories(Data("Jobs/series"));
    std::ofstream(Data("Jobs/broken.vrnzf")) << "no packed tray";
    std::ofstream(Data("Jobs/series/bad.txt")) << "[Materials]\nMaterial1=a_xxxx.bmp\n";
    const struct Row {
        const char* title;
        int key;
        std::string package;
        bool packed;
        std::string text; // what the operator is shown
    } rows[] = {
        {"gone", 801, Data("Jobs/gone.vtf"), false, "Bad Job " + Data("Jobs/gone.vtf")},
        {"broken", 802, Data("Jobs/broken.vrnzf"), true,
         "Can't unpack file: " + Data("Jobs/broken.vrnzf")},
        {"bad", 803, Data("Jobs/series/bad.txt"), false,
         "Import Bitmaps error.\nThe job description contain invalid parameter(s)."},
    };
    // The first job starts before any window is there; the others wait,
    // stopped, until the window has them started one by one.
    std::vector<std::unique_ptr<myel>> queue;
    queue.push_back(MakeJob("unseen", 800, kStateWaiting));
    queue.back()->sPkgFilePath = Data("Jobs/unseen.vtf");
    for (const Row& row : rows) {
        queue.push_back(MakeJob(row.title, row.key, kStateStopped));
        queue.back()->sPkgFilePath = row.package;
        if (row.packed)
            queue.back()->bFlags = kFlagPacked;
    }
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), {}));
    const auto logged = [&](const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            std::ifstream in(Data("Log/VarnoJQ.log"));
            const std::string log((std::istreambuf_iterator<char>(in)), {});
            if (log.find(text) != std::string::npos)
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            QTest::qWait(50);
        }
    };
    EXPECT_TRUE(logged("No window to tell \"Bad Job " + Data("Jobs/unseen.vtf") + "\""));

    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    // The window takes the server's messages as its events come.
    const auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < end) {
            QTest::qWait(50);
            frame.Sync();
        }
        return done();
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ASSERT_TRUE(source.SetWaiting(row.key));
        ASSERT_TRUE(until([&] {
            return std::count(prompts.asked.begin(), prompts.asked.end(), row.text) == 1;
        })) << ::testing::PrintToString(prompts.asked);
        EXPECT_TRUE(logged("Told the operator \"" + row.text + "\""));
        ASSERT_TRUE(until([&] {
            return FileJobs("history.cfg").find(std::string(row.title) + ":6") != std::string::npos;
        })) << FileJobs("history.cfg");
    }
    EXPECT_EQ(prompts.asked.size(), 3u) << ::testing::PrintToString(prompts.asked);
}

TEST_F(SimulatorBuildTest, The3dProgressOfAJobThatFailsAtItsStartGoesWithIt) {
    if (!fs::exists(SCENE3D_SERVER_PROGRAM))
        GTEST_SKIP() << "no preview service built";
    ASSERT_NO_FATAL_FAILURE(StartPreviewBus());
    ASSERT_NO_FATAL_FAILURE(StartPrinter(false, {"--materials", "VeroCyan", "--hold-after", "1"}));
    fs::create_directories(Data("Jobs"));
    BoxStl(Data("Jobs/other.stl"), 10, 10, 0.3f);
    {
        // One model of another material than the printer's.
        std::string header = "QuintrelV01.00APC";
        header.resize(62, ' ');
        std::ofstream(Data("Jobs/other.vtf"), std::ios::binary)
            << header << "\r\nScen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n"
            << "Extb V01.01 Id 2 Parent 1 Size 12\r\nFile other.stl\r\nName \r\n"
               "Center 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\nTransform\r\n"
               "1 0 0 10\r\n0 1 0 10\r\n0 0 1 0\r\n0 0 0 1\r\nVisible TRUE\r\n"
            << "Attr V01.00 Id 3 Parent 2 Size 2\r\nName VxMaterial\r\nValue FullCure720\r\n"
            << "END  V01.00 Id 4 Parent 0 Size 0\r\n";
    }
    BoxStl(Data("Jobs/next.stl"), 10, 10, 0.3f);
    TrayFile(Data("Jobs/next.vtf"), "next.stl");
    std::vector<std::unique_ptr<myel>> queue;
    queue.push_back(MakeJob("other", 901, kStateWaiting));
    queue.back()->sPkgFilePath = Data("Jobs/other.vtf");
    queue.push_back(MakeJob("next", 902, kStateWaiting));
    queue.back()->sPkgFilePath = Data("Jobs/next.vtf");
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), {}, "Preview3D=1\n"));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);

    // Until `done` holds, the window following the server every 50 ms;
    // false when it did not come within two minutes.
    const auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame.Sync())
                return false;
            QTest::qWait(50);
            if (done())
                return true;
        }
        return false;
    };
    const auto head = [&]() -> const myel* { return frame.Snapshot().queue.GetHead(); };
    ASSERT_TRUE(until([&] {
        return head() && head()->sTitle == "next" && head()->iState == kStateBuilding;
    })) << (head() ? head()->sTitle + ":" + std::to_string(head()->iState) : "none");
    EXPECT_EQ(FileJobs("history.cfg"), "other:6");
    ASSERT_TRUE(until([&] {
        return frame.TrayPreview() && frame.TrayPreview()->ProgressTray() == Data("Jobs/next.vtf");
    })) << "shown: \""
        << (frame.TrayPreview() ? frame.TrayPreview()->ProgressTray() : "") << "\"";
    CTrayPreview* preview = frame.TrayPreview();
    PreviewWindow window(preview->Bus(), "jq_3d_progress_after_a_failed_start");
    EXPECT_EQ(window.Caption(), "next - Job Progress");

    ASSERT_TRUE(m_Printer->WriteLine(""));
    ASSERT_TRUE(until([&] { return head() && head()->iState == kStateCompleted; }))
        << (head() ? head()->sTitle + ":" + std::to_string(head()->iState) : "none");
    ASSERT_TRUE(until([&] { return preview->ProgressTray().empty(); }));
    EXPECT_EQ(window.Caption(), "Job Progress");
}
#endif

// The operator previews a stopped or completed job: the server composes its
// layers and the window's player shows each one; nothing is printed (the
// station has no printer) and the job keeps its state.
// The estimate (command 32800, no menu item): the server's engine estimates
// the job's tray; the figures land in the queue file and the rows, the job
// keeps its state.
TEST_F(DaemonWindowTest, EstimateStoresTheEnginesFiguresWithTheJob) {
    // No pedestal: the tray's height is the model's. The stopped head keeps
    // the server from starting the waiting job.
    UsePrinter(1);
    auto queue = BlockJobs(
        {{"S", 500, kStateStopped}, {"W", 501, kStateWaiting}, {"E", 502, kStateEditing}});
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    for (const std::string& text : frame.MenuTexts())
        EXPECT_EQ(text.find("Estimate"), std::string::npos) << text;

    SelectTitle(frame.QueueView(), "E");
    EXPECT_FALSE(frame.IsCommandEnabled(kEstimate));
    EXPECT_EQ(source.EstimateJob(502), 0); // the server refuses by itself too
    SelectTitle(frame.QueueView(), "W");
    ASSERT_TRUE(frame.RunCommand(kEstimate));
    EXPECT_EQ(prompts.Take(), "");
    EXPECT_EQ(FileJobs("state.cfg"), "S:2 W:12 E:13");
    LoadResult loaded = LoadQueue(Data("state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    const myel* job = loaded.queue->GetJobFromId(501);
    ASSERT_TRUE(job);
    // The box is 0.6 mm high; the tray adds its carpet below it.
    EXPECT_GT(job->iTime, 0);
    EXPECT_GT(job->iNumSlices, 0);
    EXPECT_GE(job->fHeight, 0.6f);
    EXPECT_LT(job->fHeight, 1.2f);
    EXPECT_GT(job->afModelCmptn[0], 0.0f);
    EXPECT_GT(job->fSpprtCmptn, 0.0f);
    // The other jobs are untouched.
    EXPECT_EQ(loaded.queue->GetJobFromId(500)->iTime, MakeJob("S", 500, 0)->iTime);
    EXPECT_EQ(loaded.queue->GetJobFromId(502)->iNumSlices, 0);
}

// "Job Info..." shows the job's tray as the server reads it, in the real
// sheet: the tray page with the job's figures and the tray's extents, and a
// page per model with its file and build box; for a job of the history too.
// The sheet is read while it is open, then closed.
TEST_F(DaemonWindowTest, JobInfoShowsTheModelsOfTheJobsTray) {
    UsePrinter(1); // no printer: the stopped job stays as it is
    auto queue = BlockJobs({{"S", 500, kStateStopped}});
    queue[0]->iTime = 3661;
    queue[0]->afModelCmptn[0] = 1234;
    auto history = BlockJobs({{"H", 600, kStateCompleted}, {"F", 601, kStateError}});
    // A job that failed: the server kept its failure's text.
    history[1]->sText3 = "Printer link lost\r\n(slice 3)";
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), std::move(history)));
    CBusQueueSource source(m_sAddress);
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    const std::unique_ptr<IJqPrompts> prompts = DialogPrompts(&frame);
    frame.SetPrompts(prompts.get());
    ASSERT_TRUE(frame.Sync()) << source.Error();

    struct Shown {
        bool seen = false;
        QStringList pages;
        QString count, model, time, file, failure;
        double cube[3] = {0, 0, 0};
        double size[3] = {0, 0, 0};
    };
    auto jobInfo = [&](CJobRosterView* view, const char* title) {
        SelectTitle(view, title);
        Shown shown;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* sheet = dynamic_cast<CPropPropSheet*>(w);
                if (!sheet || !sheet->isVisible())
                    continue;
                shown.seen = true;
                for (int i = 0; i < sheet->PageCount(); ++i)
                    shown.pages << sheet->PageTitle(i);
                if (auto* tray = dynamic_cast<CTrayProp*>(sheet->Page(0))) {
                    shown.count = tray->CountText()->text();
                    shown.model = tray->ModelText()->text();
                    shown.time = tray->TimeText()->text();
                    if (!tray->FailureText()->isHidden())
                        shown.failure = tray->FailureText()->text();
                    for (int axis = 0; axis < 3; ++axis)
                        shown.cube[axis] = tray->CubeText(axis)->text().toDouble();
                }
                if (auto* model = dynamic_cast<CModelProp*>(sheet->Page(1))) {
                    shown.file = model->FileEdit()->text();
                    for (int axis = 0; axis < 3; ++axis)
                        shown.size[axis] = model->BoxEdit(2, axis)->text().toDouble();
                }
                sheet->reject();
                return;
            }
            // Never held by a sheet that did not come.
            if (std::chrono::steady_clock::now() > deadline)
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
        });
        poll.start();
        EXPECT_TRUE(frame.RunCommand(kJobInfo));
        poll.stop();
        return shown;
    };

    const Shown queued = jobInfo(frame.QueueView(), "S");
    ASSERT_TRUE(queued.seen);
    EXPECT_EQ(queued.pages, (QStringList{"Tray Properties", "Model 0"}));
    EXPECT_EQ(queued.count, "1 models on tray (0 hollow)");
    EXPECT_EQ(queued.model, "1.3");
    EXPECT_EQ(queued.time, "01:01");
    EXPECT_EQ(queued.file, "block.stl");
    // The model's build box holds the 10 x 8 mm box (with the margin the
    // build adds around it) and is as high as it; one model: the tray's
    // extents are its box's.
    EXPECT_GE(queued.size[0], 10.0);
    EXPECT_GE(queued.size[1], 8.0);
    EXPECT_NEAR(queued.size[2], 0.6, 0.01);
    EXPECT_NEAR(queued.cube[0], queued.size[0], 0.051);
    EXPECT_NEAR(queued.cube[1], queued.size[1], 0.051);
    EXPECT_GE(queued.cube[2], 0.55);

    // The queue's selection comes first: none there, the history's job.
    SelectTitle(frame.QueueView(), "");
    const Shown past = jobInfo(frame.HistoryView(), "H");
    ASSERT_TRUE(past.seen);
    EXPECT_EQ(past.pages, (QStringList{"Tray Properties", "Model 0"}));
    EXPECT_EQ(past.file, "block.stl");
    EXPECT_EQ(past.model, "12.4"); // the history job's own figure
    EXPECT_EQ(past.failure, "");
    EXPECT_EQ(queued.failure, "");
    // A failed job says how it ended, in its row and in its information.
    const Shown failed = jobInfo(frame.HistoryView(), "F");
    ASSERT_TRUE(failed.seen);
    EXPECT_EQ(failed.failure, "Error: Printer link lost");
    EXPECT_EQ(RowTexts(frame.HistoryView(), 1),
              (std::vector<std::string>{"Completed", "Error: Printer link lost"}));
    // The job keeps its state; nothing was printed or changed.
    EXPECT_EQ(FileJobs("state.cfg"), "S:2");
    EXPECT_EQ(FileJobs("history.cfg"), "H:5 F:6");
}

// A printer that does not answer: the job waits in the queue ("Waiting")
// and the status bar tells why, with the server's own words.
TEST_F(DaemonWindowTest, APrinterThatDoesNotAnswerIsShownInTheStatusBar) {
    UsePrinter(1); // nothing listens there
    ASSERT_NO_FATAL_FAILURE(StartServer(false, BlockJobs({{"W", 510, kStateWaiting}}), {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    // The server tries the printer again and again: between its tries the
    // job is back to waiting, and the status bar keeps the reason.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(frame.Sync()) << source.Error();
        if (!frame.StatusText(1).empty() &&
            RowTexts(frame.QueueView(), 1) == std::vector<std::string>{"Waiting"})
            break;
        std::this_thread::sleep_for(50ms);
    }
    const std::string said = frame.StatusText(1);
    EXPECT_NE(said, "");
    EXPECT_EQ(RowTexts(frame.QueueView(), 1), std::vector<std::string>{"Waiting"});
    // The window says what the server says.
    QDBusConnection client =
        QDBusConnection::connectToBus(QString::fromStdString(m_sAddress), "error client");
    QDBusInterface server("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer", client);
    QDBusReply<QString> error = server.call("GetServerError");
    ASSERT_TRUE(error.isValid()) << error.error().message().toStdString();
    EXPECT_EQ(error.value().toStdString(), said);
    QDBusConnection::disconnectFromBus("error client");
}

// The operator's Review Job with no job preview on the bus: a box says that
// the tray cannot be opened and why; the desktop's viewer is still offered
// the tray.
TEST_F(DaemonWindowTest, AReviewWithoutThePreviewSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(StartServer(false, BlockJobs({{"S", 500, kStateStopped}}), {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    std::vector<std::vector<std::string>> started;
    frame.SetLauncher([&](const std::string& program, const std::vector<std::string>& args) {
        started.push_back({program});
        started.back().insert(started.back().end(), args.begin(), args.end());
        return true;
    });
    ASSERT_TRUE(frame.Sync()) << source.Error();
    SelectTitle(frame.QueueView(), "S");
    ASSERT_TRUE(frame.RunCommand(kReview));
    const auto end = std::chrono::steady_clock::now() + 20s;
    while ((prompts.asked.empty() || started.empty()) && std::chrono::steady_clock::now() < end)
        QTest::qWait(20);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].rfind("Cannot open the job's tray.\nthe job preview did not "
                                     "answer: ",
                                     0),
              0u)
        << prompts.asked[0];
    EXPECT_GT(prompts.asked[0].size(), std::string("Cannot open the job's tray.\nthe job preview "
                                                   "did not answer: ")
                                           .size());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].back(), Data("Jobs/block.vtf"));
    // A client's review of the same job says nothing in a box.
    QDBusConnection client =
        QDBusConnection::connectToBus(QString::fromStdString(m_sAddress), "review client");
    QDBusInterface roster("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRoster", client);
    roster.call("GetPreviewCommand", 500, 1);
    const auto again = std::chrono::steady_clock::now() + 20s;
    while (started.size() < 2 && std::chrono::steady_clock::now() < again)
        QTest::qWait(20);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(prompts.asked.size(), 1u);
    QDBusConnection::disconnectFromBus("review client");
}

// A client asks for a job's review (GetPreviewCommand with bRealTrayPath):
// the server hands the job's tray to its window, which shows it; the client
// gets four zero bytes (no window handle crosses programs).
TEST_F(DaemonWindowTest, AClientsReviewRequestShowsTheTrayFromTheWindow) {
    fs::create_directories(Data("Jobs"));
    std::ofstream(Data("Jobs/r.vtf")) << "tray";
    std::vector<std::unique_ptr<myel>> queue;
    queue.push_back(MakeJob("R", 601, kStateStopped, 0, 0));
    queue.back()->sPkgFilePath = Data("Jobs/r.vtf");
    std::vector<std::unique_ptr<myel>> history;
    history.push_back(MakeJob("H", 602, kStateCompleted, 0, 0));
    history.back()->sPkgFilePath = Data("Jobs/missing.vtf");
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), std::move(history)));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    std::vector<std::vector<std::string>> started;
    frame.SetLauncher([&](const std::string&, const std::vector<std::string>& args) {
        started.push_back(args);
        return true;
    });
    ASSERT_TRUE(frame.Sync()) << source.Error();

    QDBusConnection client =
        QDBusConnection::connectToBus(QString::fromStdString(m_sAddress), "review client");
    QDBusInterface roster("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRoster", client);
    auto request = [&](int key) {
        QDBusReply<QByteArray> reply = roster.call("GetPreviewCommand", key, 1);
        return reply.isValid() ? reply.value() : QByteArray("none");
    };
    auto waitForStart = [&](std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (started.size() < count && std::chrono::steady_clock::now() < end)
            QTest::qWait(20);
    };
    EXPECT_EQ(request(601), QByteArray(4, '\0'));
    waitForStart(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].back(), Data("Jobs/r.vtf"));
    // A job without a tray, and no job: nothing is shown.
    EXPECT_EQ(request(602), QByteArray(4, '\0'));
    EXPECT_EQ(request(999), QByteArray(4, '\0'));
    // The picture request (bRealTrayPath 0) is not a review.
    roster.call("GetPreviewCommand", 601, 0);
    QTest::qWait(200);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(FileJobs("state.cfg"), "R:2");

    // A client asks for one of the window's dialogs: the window opens it for
    // the job (here the scheduler, then the review); the answer is 0.
    QDBusReply<qlonglong> shown = roster.call("ShowJQWindow", 601, 1);
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(shown.value(), 0);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (prompts.asked.empty() && std::chrono::steady_clock::now() < end)
        QTest::qWait(20);
    EXPECT_EQ(prompts.Take(), "schedule 0 off");
    roster.call("ShowJQWindow", 601, 4);
    waitForStart(2);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].back(), Data("Jobs/r.vtf"));
    // The window's own "Review Job..." shows the job the same way; a job
    // whose tray is gone shows nothing.
    frame.QueueView()->SelectRow(frame.QueueView()->iFindID(601));
    ASSERT_TRUE(frame.RunCommand(kReview));
    waitForStart(3);
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[2].back(), Data("Jobs/r.vtf"));
    frame.QueueView()->SelectRow(-1);
    frame.HistoryView()->SelectRow(frame.HistoryView()->iFindID(602));
    ASSERT_TRUE(frame.RunCommand(kReview));
    QTest::qWait(300);
    EXPECT_EQ(started.size(), 3u);

    // "Refresh Status" shows the selected job's tray after the refresh.
    frame.HistoryView()->SelectRow(-1);
    frame.QueueView()->SelectRow(frame.QueueView()->iFindID(601));
    ASSERT_TRUE(frame.RunCommand(kRefreshStatus));
    waitForStart(4);
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started[3].back(), Data("Jobs/r.vtf"));

    // A client's report command (job command 34) opens the station's report
    // settings in the window, whichever job it names.
    prompts.Take();
    for (int key : {601, 999}) {
        QDBusReply<int> sent = roster.call("GetCommand", QVariant::fromValue(short(34)), key, 0);
        ASSERT_TRUE(sent.isValid()) << sent.error().message().toStdString();
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (prompts.asked.empty() && std::chrono::steady_clock::now() < until)
            QTest::qWait(20);
        EXPECT_EQ(prompts.Take(), "report settings") << key;
    }
    EXPECT_EQ(FileJobs("state.cfg"), "R:2");
    QDBusConnection::disconnectFromBus("review client");
}

// A client's Show and ShowBuildProperties reach the window over the bus:
// it shows itself (and the machine properties), and the client learns that
// it did; with no window running the answer is 0.
TEST_F(DaemonWindowTest, ShowAndBuildPropertiesAskTheWindowOverTheBus) {
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    QDBusConnection client =
        QDBusConnection::connectToBus(QString::fromStdString(m_sAddress), "show client");
    QDBusInterface roster("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRoster", client);
    // The window's thread answers the signal: the calls must not block it.
    auto call = [&](const char* method, const QList<QVariant>& args) {
        QDBusPendingCall pending = roster.asyncCallWithArgumentList(method, args);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!pending.isFinished() && std::chrono::steady_clock::now() < end)
            QTest::qWait(20);
        QDBusReply<int> reply = pending.reply();
        return reply.isValid() ? reply.value() : -1;
    };
    EXPECT_EQ(call("Show", {}), 0);

    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(call("Show", {}), 1);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(call("ShowBuildProperties", {qlonglong(12345)}), 1);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (prompts.asked.empty() && std::chrono::steady_clock::now() < end)
        QTest::qWait(20);
    EXPECT_EQ(prompts.Take(), "machine properties");
    SaveScreenshot(frame, "jq_window_shown_by_a_client.png");
    frame.hide();
    QDBusConnection::disconnectFromBus("show client");
}

// A client's Connect (the tray application's printer choice) has the server's
// window step aside and offer the printer choice; the window's own "Set
// Printer..." asks once.
TEST_F(DaemonWindowTest, AClientsConnectOffersThePrinterChoiceInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    frame.show();

    // The window's own command: the server hears it, the window asks once.
    ASSERT_TRUE(frame.RunCommand(kSetPrinter));
    EXPECT_EQ(prompts.Take(), "set printer");
    ASSERT_TRUE(frame.Sync()); // a signal sent before this call's answer is in
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.Take(), "");
    EXPECT_TRUE(frame.isVisible());

    QDBusConnection client =
        QDBusConnection::connectToBus(QString::fromStdString(m_sAddress), "connect client");
    QDBusInterface roster("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRoster", client);
    QDBusPendingCall pending = roster.asyncCall("Connect");
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (prompts.asked.empty() && std::chrono::steady_clock::now() < end)
        QTest::qWait(20);
    EXPECT_EQ(prompts.Take(), "set printer");
    while (!pending.isFinished() && std::chrono::steady_clock::now() < end)
        QTest::qWait(20);
    EXPECT_FALSE(pending.isError());
    EXPECT_FALSE(frame.isVisible());
    QDBusConnection::disconnectFromBus("connect client");
}

// The printer dialogs of a window on the server at `address`, in a process
// whose own station (its environment) is `dir`/user: a bit for each thing
// that is not the server's `station`.
int StationDialogFailures(const std::string& address, const std::string& dir,
                          const std::string& station) {
    ::setenv("VARNO_DATA_DIR", (dir + "/user").c_str(), 1);
    ::setenv("VARNO_INI_DIR", (dir + "/user").c_str(), 1);
    int failed = 0;
    CBusQueueSource source(address);
    failed |= source.AdoptServerStation() ? 0 : 1;
    CMachinePropDlg props;
    std::map<std::string, std::string> lines;
    for (const auto& [label, value] : props.Lines())
        lines[label] = value;
    failed |= lines["Machine type:"] == "12" ? 0 : 2;
    failed |= lines["Printer address:"] == "127.0.0.1" ? 0 : 4;
    failed |= lines["Configuration:"] == station ? 0 : 8;
    // The materials the server's station names, not the user's.
    failed |= lines["Model material:"] == "VeroCyan" ? 0 : 64;
    failed |= lines["Support material:"] == "FullCure705" ? 0 : 128;
    // A new address goes into the server's station, the user's stays.
    CSetPrinterDlg printer;
    printer.AddressEdit()->setText("127.0.0.5");
    printer.Apply();
    const std::string user = dir + "/user/Config/varno.ini";
    failed |=
        platform::profile::GetString(station, "Port", "IP_ADDRESS", "") == "127.0.0.5" ? 0 : 16;
    failed |= platform::profile::GetString(user, "Port", "IP_ADDRESS", "") == "10.9.9.9" ? 0 : 32;
    return failed;
}

// The window's printer dialogs work on the station the server runs on, not
// on the station of the user who opened the window; its machine properties
// name the materials of that station's machine ini. The properties library
// reads its station once a process, so the dialogs run in a process of their
// own (which starts its own bus and server as this test does).
TEST_F(DaemonWindowTest, MachinePropertiesShowTheServersStation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The server's station: a printer of type 12 at one address; the user's
    // own: type 2 at another.
    UsePrinter(9);
    std::ofstream(Data("Config/varno.ini"), std::ios::app)
        << "[Machine Settings]\r\nMachine Type=12\r\n"
        << "[Resin Type]\r\nColor=VeroCyan\r\nSupport=FullCure705\r\n";
    fs::create_directories(m_Dir + "/user/Config");
    std::ofstream(m_Dir + "/user/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=10.9.9.9\r\nIP_PORT=7000\r\n"
        << "[Machine Settings]\r\nMachine Type=2\r\n"
        << "[Resin Type]\r\nColor=VeroWhite\r\nSupport=Tintora390\r\n";
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    const std::string station = Data("Config/varno.ini");
    EXPECT_EXIT(
        {
            const int failed = StationDialogFailures(m_sAddress, m_Dir, station);
            // This process's own bus and server end with it.
            TearDown();
            std::exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

// The printing mode column of a job's row on a window over the server at
// `address` (in a process of its own: the properties library reads its
// station once); "?" when the window could not show the row.
std::string ModeColumn(const std::string& address, const std::string& machineIni) {
    CBusQueueSource source(address);
    if (!source.AdoptServerStation())
        return "?";
    ScriptedPrompts prompts;
    JLFrameOptions o;
    o.machineIni = machineIni;
    o.useTrayIcon = false;
    CJLFrame frame(source, false, o);
    frame.SetPrompts(&prompts);
    if (!frame.Sync())
        return "?";
    const auto modes = RowTexts(frame.QueueView(), 6);
    return modes.size() == 1 ? modes[0] : "?";
}

// A job's printing mode shows in its row, but not on a printer of the Sorel
// family (kind 1 in the station's model table), which prints one way only.
class ModeColumnTest : public DaemonWindowTest,
                       public ::testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(ModeColumnTest, ShowsTheModeUnlessThePrinterIsOfTheSorelFamily) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto [kind, shown] = GetParam();
    UsePrinter(9);
    std::ofstream(Data("Config/varno.ini"), std::ios::app)
        << "[Machine Settings]\r\nMachine Type=12\r\n"
        << "[General]\r\nMode Dictionary=modes.ini\r\n";
    std::ofstream(Data("Config/Names.ini"))
        << "[Machine Types]\r\nLast Type=12\r\nType12=Station12\r\n"
        << "[Station12]\r\nMachine Type=" << kind << "\r\nNumber of Materials=1\r\n";
    std::ofstream(Data("Config/modes.ini")) << "[Short Mode Names]\r\nMode1=Glossy Fast\r\n";
    // A job stopped part way holds the queue: nothing starts meanwhile.
    std::vector<std::unique_ptr<myel>> queue;
    queue.push_back(MakeJob("A", 101, kStateStopped, 100, 20));
    queue.back()->iMode = 1;
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), {}));
    const std::string machineIni = Data("Config/varno.ini");
    const std::string expected = shown;
    EXPECT_EXIT(
        {
            const bool right = ModeColumn(m_sAddress, machineIni) == expected;
            TearDown();
            std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Families, ModeColumnTest,
                         ::testing::Values(std::make_pair(0, "Glossy Fast"),
                                           std::make_pair(1, "")));

// The window's title names the server's printer, its model and the
// material it holds, and then the job it shows.
TEST_F(DaemonWindowTest, TheTitleNamesTheServersPrinterAndItsMaterial) {
    UsePrinter(9);
    std::ofstream(Data("Config/varno.ini"), std::ios::app)
        << "[Machine Settings]\r\nMachine Type=12\r\n"
        << "[Resin Type]\r\nColor=VeroCyan\r\nSupport=FullCure705\r\n";
    ASSERT_NO_FATAL_FAILURE(StartServer(false, {}, {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    EXPECT_EQ(frame.windowTitle().toStdString(), "Zuz Erevevu: VESK 415 (VeroCyan )");

    // A job shown in the progress view follows after the printer. (A job
    // stopped part way holds the queue: nothing starts it meanwhile.)
    fs::create_directories(Data("Jobs"));
    BoxStl(Data("Jobs/block.stl"), 10, 8, 0.6f);
    TrayFile(Data("Jobs/block tray.vtf"), "block.stl");
    frame.AddJobFile(Data("Jobs/block tray.vtf"));
    ASSERT_TRUE(frame.Sync()) << source.Error();
    ASSERT_EQ(RowTexts(frame.QueueView(), 0), std::vector<std::string>{"block tray"});
    EXPECT_EQ(frame.windowTitle().toStdString(), "Zuz Erevevu: VESK 415 (VeroCyan ) - block tray");
}

TEST_F(DaemonWindowTest, PreviewSlicesPlaysTheJobsLayersInTheWindow) {
    auto queue = BlockJobs(
        {{"P", 401, kStateStopped}, {"C", 402, kStateCompleted}, {"W", 403, kStateWaiting}});
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), {}));
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    JLFrameOptions options = Options(m_Dir + "/ini/VxStudio.ini");
    options.previewStep = 10;
    // Layers far enough apart for a window on a busy machine to see each
    // (the server runs above it).
    options.previewDelayMs = 100;
    CJLFrame frame(source, false, options);
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();

    SelectTitle(frame.QueueView(), "W");
    EXPECT_FALSE(frame.IsCommandEnabled(kPreviewSlices)); // waiting: the restart rule
    SelectTitle(frame.QueueView(), "P");
    prompts.serviceCode = false;
    ASSERT_TRUE(frame.RunCommand(kPreviewSlices));
    EXPECT_EQ(prompts.Take(), "service code");
    EXPECT_EQ(frame.SlicePlayer(), nullptr);
    EXPECT_EQ(FileJobs("state.cfg"), "P:2 C:5 W:12");

    // Waits for the player's run to end, the window following the server.
    auto playUntilEnded = [&](const std::function<void()>& onLayer) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        int seen = 0;
        while (frame.SlicePlayer()->IsRunning() && std::chrono::steady_clock::now() < end) {
            QTest::qWait(10);
            if (onLayer && frame.SlicePlayer()->LayersShown() > seen) {
                seen = frame.SlicePlayer()->LayersShown();
                onLayer();
            }
            frame.Sync();
        }
        // Layers sent before the end may still be on their way.
        QTest::qWait(50);
    };

    prompts.serviceCode = true;
    ASSERT_TRUE(frame.RunCommand(kPreviewSlices));
    EXPECT_EQ(prompts.Take(), "service code");
    CSlicePlayer* player = frame.SlicePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->isVisible());
    // The model's box in a picture (empty when it shows no model).
    auto modelBox = [](const QImage& picture) {
        QRect box;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelIndex(x, y) == 1)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    QRect box; // of the first layer with the model (the lowest hold support)
    playUntilEnded([&] {
        if (box.isEmpty())
            box = modelBox(player->Picture());
    });
    ASSERT_FALSE(player->IsRunning());
    // Every tenth layer from the first, the last one shown last (on a busy
    // machine the last pictures may come after the run's end).
    const int layers = player->Layers();
    ASSERT_GT(layers, 10);
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         player->LayersShown() < (layers + 9) / 10 && std::chrono::steady_clock::now() < end;) {
        QTest::qWait(20);
        if (box.isEmpty())
            box = modelBox(player->Picture());
    }
    EXPECT_EQ(player->LayersShown(), (layers + 9) / 10);
    EXPECT_EQ(player->LastLayer(), (layers - 1) / 10 * 10);
    EXPECT_EQ(player->Text(), "Layer " + std::to_string(player->LastLayer() + 1) + " of " +
                                  std::to_string(layers) + " - ended");
    EXPECT_EQ(FileJobs("state.cfg"), "P:2 C:5 W:12");

    // The server refuses on its own too: a waiting job, a bad player
    // command, a player command with no preview running.
    EXPECT_EQ(source.PreviewSlices(403, 0, 1, 0), 0);
    EXPECT_FALSE(source.SetPreviewPlay(1));
    EXPECT_FALSE(source.SetPreviewPlay(7));
    EXPECT_EQ(FileJobs("state.cfg"), "P:2 C:5 W:12");

    // The block as the model: 10 mm across at 600 dpi and 8 mm at 300 dpi,
    // in one scale.
    ASSERT_FALSE(box.isEmpty());
    EXPECT_NEAR(double(box.width()) / box.height(), (10.0 * 600) / (8.0 * 300), 0.25);

    // A second run, of the completed job: held, let go, held again and
    // stopped by the operator while held. Every layer, slowly, so that the
    // window sees the run's first picture while it runs.
    prompts.previewAnswer = ScriptedPrompts::PreviewAnswer{1, 100, false};
    QContextMenuEvent properties(QContextMenuEvent::Mouse, QPoint(5, 5), QCursor::pos());
    QCoreApplication::sendEvent(player, &properties);
    EXPECT_EQ(prompts.Take(), "properties 10 100");
    SelectTitle(frame.QueueView(), "C");
    ASSERT_TRUE(frame.RunCommand(kPreviewSlices));
    EXPECT_EQ(player->LayersShown(), 0);
    bool stopped = false;
    playUntilEnded([&] {
        if (stopped)
            return;
        stopped = true;
        for (const char* next : {"Play", "Pause", "Play"}) {
            player->PauseButton()->click();
            EXPECT_EQ(player->PauseButton()->text().toStdString(), next);
        }
        player->StopButton()->click();
    });
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(player->IsRunning());
    EXPECT_LT(player->LayersShown(), layers);
    // A preview's end leaves its job Stopped, as after the first run.
    EXPECT_EQ(FileJobs("state.cfg"), "P:2 C:2 W:12");
}

// A preview run followed in 3D: with the operator's choice to follow jobs in
// 3D, the previewed job's tray opens in the job preview's window titled "Job
// Progress", the boxes whose tops the previewed layers have passed turn the
// ready colour, and the window's tray closes with the run's end; without the
// choice the window is not opened. The run is held from the player (the
// engine stands after the layer it shows); its delay only keeps the layer
// after a hold near the one the test saw.
TEST_F(DaemonWindowTest, APreviewRunFollowedIn3dShowsJobProgress) {
    if (!fs::exists(SCENE3D_SERVER_PROGRAM))
        GTEST_SKIP() << "no preview service built";
    ASSERT_NO_FATAL_FAILURE(StartPreviewBus());
    UsePrinter(1); // no printer, no pedestal
    auto queue = BlockJobs({{"steps", 700, kStateStopped}});
    // Side by side, 5 mm apart: a low box (0.8 mm) and a high one (3 mm).
    const struct Box {
        const char* file;
        float x, height;
    } boxes[] = {{"low.stl", 10, 0.8f}, {"high.stl", 25, 3.0f}};
    const std::string tray = Data("Jobs/steps.vtf");
    {
        std::string header = "QuintrelV01.00APC";
        header.resize(62, ' ');
        std::ofstream f(tray, std::ios::binary);
        f << header << "\r\nScen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n";
        int id = 2;
        for (const Box& box : boxes) {
            BoxStl(Data("Jobs/") + box.file, 10, 10, box.height);
            f << "Extb V01.01 Id " << id++ << " Parent 1 Size 12\r\nFile " << box.file
              << "\r\nName \r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\n"
                 "Transform\r\n1 0 0 "
              << box.x << "\r\n0 1 0 10\r\n0 0 1 0\r\n0 0 0 1\r\nVisible TRUE\r\n";
        }
        f << "END  V01.00 Id " << id << " Parent 0 Size 0\r\n";
    }
    queue[0]->sPkgFilePath = tray;
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), {}));
    const std::string ini = m_Dir + "/ini/VxStudio.ini";
    // The station's ready colour: red (0x00BBGGRR).
    std::ofstream(ini, std::ios::app) << "[VxPlacementValidation]\nReadyColor=255\n";
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    JLFrameOptions options = Options(ini);
    // Each layer stands for a while after the player has shown it: a hold
    // asked for meanwhile keeps the run at its next layer.
    options.previewStep = 1;
    options.previewDelayMs = 3000;
    CJLFrame frame(source, false, options);
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync()) << source.Error();
    const auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame.Sync())
                return false;
            QTest::qWait(50);
            if (done())
                return true;
        }
        return false;
    };

    // Without the choice: held at once in the player, after its first or
    // second layer, the preview's window has not been told of the run (it
    // would have been before the player got a layer).
    platform::profile::WriteString(ini, "JobManager", "Preview3D", "0");
    SelectTitle(frame.QueueView(), "steps");
    ASSERT_TRUE(frame.RunCommand(kPreviewSlices));
    EXPECT_EQ(prompts.Take(), "service code");
    CSlicePlayer* player = frame.SlicePlayer();
    ASSERT_NE(player, nullptr);
    player->PauseButton()->click();
    ASSERT_EQ(player->PauseButton()->text().toStdString(), "Play");
    ASSERT_TRUE(until([&] { return player->LayersShown() >= 1; }));
    EXPECT_TRUE(player->IsRunning());
    EXPECT_TRUE(!frame.TrayPreview() || frame.TrayPreview()->ProgressTray().empty())
        << "the preview's window was opened";
    const int layers = player->Layers();
    ASSERT_GT(layers, 10);
    player->StopButton()->click();
    ASSERT_TRUE(until([&] { return !player->IsRunning(); }));
    ASSERT_TRUE(until([&] { return FileJobs("state.cfg") == "steps:2"; }));
    EXPECT_TRUE(!frame.TrayPreview() || !frame.TrayPreview()->Shown());

    // With it: every layer shown is at most 0.3 mm above the last (the
    // tray is 3 mm high and its carpet less than 0.7 mm).
    platform::profile::WriteString(ini, "JobManager", "Preview3D", "1");
    prompts.previewAnswer =
        ScriptedPrompts::PreviewAnswer{std::max(1, int(0.3f * float(layers) / 3.7f)), 3000, false};
    QContextMenuEvent properties(QContextMenuEvent::Mouse, QPoint(5, 5), QCursor::pos());
    QCoreApplication::sendEvent(player, &properties);
    EXPECT_EQ(prompts.Take(), "properties 1 3000");
    ASSERT_TRUE(frame.RunCommand(kPreviewSlices));
    EXPECT_EQ(prompts.Take(), "service code");
    // Held at once: after its first or second layer.
    player->PauseButton()->click();
    ASSERT_EQ(player->PauseButton()->text().toStdString(), "Play");
    ASSERT_TRUE(until([&] {
        return frame.TrayPreview() && frame.TrayPreview()->ProgressTray() == tray &&
               frame.TrayPreview()->ProgressReady() > 0;
    }));
    CTrayPreview* preview = frame.TrayPreview();
    EXPECT_LT(preview->ProgressReady(), 0.8);

    PreviewWindow window(preview->Bus(), "jq_3d_preview_run");
    EXPECT_EQ(window.Caption(), "steps - Job Progress");
    // Only the red of the view's axes, once the boxes are drawn.
    const int none = window.ReadyPixels([](int red) { return red > 0 && red < 100; });
    EXPECT_GT(none, 0);
    EXPECT_LT(none, 100);

    // Let go until the layers shown have passed the low box's top, then
    // held again: the run stands below the high box's top.
    player->PauseButton()->click();
    ASSERT_TRUE(until([&] { return preview->ProgressReady() >= 1.5; })) << preview->ProgressReady();
    player->PauseButton()->click();
    ASSERT_EQ(player->PauseButton()->text().toStdString(), "Play");
    const int low = window.ReadyPixels([&](int red) { return red > none + 1000; });
    EXPECT_GT(low, none + 1000);
    EXPECT_LT(preview->ProgressReady(), 3.0);
    EXPECT_TRUE(player->IsRunning());
    EXPECT_EQ(window.Caption(), "steps - Job Progress");
    EXPECT_EQ(FileJobs("state.cfg"), "steps:1"); // being previewed

    // The operator stops the run: its progress ends, the tray closes and the
    // job keeps its state.
    player->StopButton()->click();
    ASSERT_TRUE(until([&] { return preview->ProgressTray().empty(); }));
    EXPECT_EQ(window.Caption(), "Job Progress");
    ASSERT_TRUE(until([&] { return FileJobs("state.cfg") == "steps:2"; }));
    EXPECT_EQ(source.ShowProgress3D(-1), 0);
    EXPECT_EQ(platform::profile::GetString(ini, "JobManager", "Preview3D", ""), "1");
}

// A client's review of a job (the tray application's job views' preview
// button asks with bRealTrayPath) opens the job's tray in the job preview's
// window, the preview service started by the bus from its activation file;
// a job being built shows its printed part. Nothing else is started.
TEST_F(DaemonWindowTest, AReviewedJobOpensInThePreviewServicesWindow) {
    if (!fs::exists(SCENE3D_SERVER_PROGRAM))
        GTEST_SKIP() << "no preview service built";
    ASSERT_NO_FATAL_FAILURE(StartPreviewBus());

    // The job's build was stopped with its part on the tray: its tray is
    // 1 mm high, the block (0.6 mm) is printed.
    std::vector<std::unique_ptr<myel>> queue = BlockJobs({{"Plates", 701, kStateStopped}});
    queue.back()->iNumSlices = 100;
    queue.back()->iCurSlice = 80;
    queue.back()->fHeight = 1.0f;
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), {}));
    // The station's ready colour: red (0x00BBGGRR).
    std::ofstream(m_Dir + "/ini/VxStudio.ini", std::ios::app)
        << "[VxPlacementValidation]\nReadyColor=255\n";
    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    std::vector<std::vector<std::string>> started;
    frame.SetLauncher([&](const std::string&, const std::vector<std::string>& args) {
        started.push_back(args);
        return true;
    });
    ASSERT_TRUE(frame.Sync()) << source.Error();

    QDBusConnection client =
        QDBusConnection::connectToBus(QString::fromStdString(m_sAddress), "review preview");
    QDBusInterface roster("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRoster", client);
    QDBusReply<QByteArray> reply = roster.call("GetPreviewCommand", 701, 1);
    ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    EXPECT_EQ(reply.value(), QByteArray(4, '\0'));
    const auto owned = [&] {
        return client.interface()->isServiceRegistered("org.varno.Scene3dServer").value();
    };
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!owned() && std::chrono::steady_clock::now() < end)
        QTest::qWait(50);
    ASSERT_TRUE(owned());
    if (QGuiApplication::platformName() == "xcb") {
        // The window as the user sees it: there, and the models drawn in it.
        std::string info;
        end = std::chrono::steady_clock::now() + 30s;
        while (info.find("IsViewable") == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            QTest::qWait(100);
            ChildProcess xwininfo({"/usr/bin/xwininfo", "-name", "Plates - Job Review"});
            info.clear();
            std::string line;
            while (xwininfo.ReadLine(line, 5s))
                info += line + "\n";
            xwininfo.Wait(5s);
        }
        ASSERT_NE(info.find("IsViewable"), std::string::npos) << info;
        const auto field = [&](const char* name) {
            const auto at = info.find(name);
            return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(name));
        };
        const QRect area(field("Absolute upper-left X:"), field("Absolute upper-left Y:"),
                         field("Width:"), field("Height:"));
        // The service reads the tray and draws it after its window shows; on
        // a loaded machine that takes a while, so the picture is taken again
        // until the models are in it (or the time is up).
        QImage shot;
        QSet<QRgb> colours;
        int red = 0;
        end = std::chrono::steady_clock::now() + 30s;
        do {
            QTest::qWait(200);
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
            colours.clear();
            red = 0;
            for (int y = 0; y < shot.height(); y += 2)
                for (int x = 0; x < shot.width(); x += 2) {
                    const QRgb p = shot.pixel(x, y);
                    colours.insert(p);
                    red += qRed(p) > 120 && qGreen(p) < 60 && qBlue(p) < 60;
                }
        } while ((colours.size() <= 20 || red <= 200) && std::chrono::steady_clock::now() < end);
        const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
        QDir().mkpath(folder);
        shot.save(folder + "/" + qEnvironmentVariable("VARNO_SCREENSHOT_PREFIX") +
                  "preview_reviewed_job.png");
        EXPECT_GT(colours.size(), 20);
        EXPECT_GT(red, 200);
    } else {
        QTest::qWait(1000);
    }
    // The preview showed it: the desktop's viewer was not needed.
    EXPECT_TRUE(started.empty());
    QDBusInterface preview("org.varno.Scene3dServer", "/TrdViewCom", "org.varno.ITrdViewCom",
                           client);
    preview.call("Exit");
    QDBusConnection::disconnectFromBus("review preview");
}

// The job preview as the window calls it, on the test's bus: each call with
// its arguments; OpenDocumentFile answers 1 (the tray shown).
class RecordingPreview : public QDBusVirtualObject {
public:
    QStringList calls;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QStringList args;
        for (const QVariant& a : message.arguments())
            args << (a.typeId() == QMetaType::Double ? QString::number(a.toDouble(), 'f', 3)
                                                     : a.toString());
        calls << message.member() + "(" + args.join(",") + ")";
        if (message.member() == "OpenDocumentFile")
            connection.send(message.createReply(QVariant(1)));
        else if (message.member() == "GetMainWnd")
            connection.send(message.createReply(QVariant(1)));
        else
            connection.send(message.createReply());
        return true;
    }
};

// A review shows the part a job printed in the ready colour: the server
// hands the window the height reached, the window gives it to the preview's
// ShowReadyNodes. A job continued from a layer at the head of the queue
// shows what it printed before (its share of the slices of the tray's
// height); a job stopped with layers on the tray what they reached; a job
// with nothing on the tray, or one behind the head that only its continue
// would show, none.
TEST_F(DaemonWindowTest, AReviewShowsWhatAContinuedJobPrintedInTheReadyColour) {
    const struct Row {
        const char* title;
        int key;
        int state;
        int numSlices, curSlice, contSlice;
        float height;
        const char* ready; // ShowReadyNodes' height, or null: not called
    } rows[] = {
        {"continued at the head", 801, kStateStopped, 100, 0, 30, 2.0f, "0.600"},
        {"continued behind the head", 802, kStateStopped, 100, 0, 30, 2.0f, nullptr},
        {"continued and printed further", 803, kStateStopped, 100, 50, 30, 2.0f, "1.000"},
        {"stopped with layers printed", 804, kStateStopped, 100, 80, 0, 1.0f, "0.800"},
        {"waiting", 805, kStateWaiting, 100, 0, 0, 1.0f, nullptr},
    };
    std::vector<std::unique_ptr<myel>> queue =
        BlockJobs({{"continued at the head", 801, kStateStopped},
                   {"continued behind the head", 802, kStateStopped},
                   {"continued and printed further", 803, kStateStopped},
                   {"stopped with layers printed", 804, kStateStopped},
                   {"waiting", 805, kStateWaiting}});
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        queue[i]->iNumSlices = rows[i].numSlices;
        queue[i]->iCurSlice = rows[i].curSlice;
        queue[i]->iContSlice = rows[i].contSlice;
        queue[i]->fHeight = rows[i].height;
    }
    ASSERT_NO_FATAL_FAILURE(StartServer(false, std::move(queue), {}));

    // The preview service is the test's own, on the bus the window uses.
    QDBusConnection previewBus =
        QDBusConnection::connectToBus(QString::fromStdString(m_sAddress), "recording preview");
    RecordingPreview preview;
    ASSERT_TRUE(previewBus.registerVirtualObject("/TrdViewCom", &preview));
    ASSERT_TRUE(previewBus.registerService("org.varno.Scene3dServer"));

    CBusQueueSource source(m_sAddress);
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options(m_Dir + "/ini/VxStudio.ini"));
    frame.SetPrompts(&prompts);
    std::vector<std::vector<std::string>> started;
    frame.SetLauncher([&](const std::string&, const std::vector<std::string>& args) {
        started.push_back(args);
        return true;
    });
    ASSERT_TRUE(frame.Sync()) << source.Error();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        preview.calls.clear();
        // The operator's "Review Job..." on the job's row.
        frame.HistoryView()->SelectRow(-1);
        frame.QueueView()->SelectRow(frame.QueueView()->iFindID(row.key));
        ASSERT_TRUE(frame.RunCommand(kReview));
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!preview.calls.contains("ShowTray(1)") && std::chrono::steady_clock::now() < end)
            QTest::qWait(50);
        QStringList expected{"GetMainWnd(1)", "SetTitle(Job Review)",
                             "OpenDocumentFile(" + QString::fromStdString(Data("Jobs/block.vtf")) +
                                 "," + row.title + ")"};
        if (row.ready)
            expected << QString("ShowReadyNodes(") + row.ready + ")";
        expected << "ShowTray(1)";
        EXPECT_EQ(preview.calls.join(" ").toStdString(), expected.join(" ").toStdString());
    }
    // The preview showed every one: the desktop's viewer was not needed.
    EXPECT_TRUE(started.empty());
    // Reviews change no job.
    EXPECT_EQ(FileJobs("state.cfg"), "continued at the head:2 continued behind the head:2 "
                                     "continued and printed further:2 stopped with layers "
                                     "printed:2 waiting:12");
    previewBus.unregisterService("org.varno.Scene3dServer");
    previewBus.unregisterObject("/TrdViewCom");
    QDBusConnection::disconnectFromBus("recording preview");
}

} // namespace

} // namespace daemon_window_test
