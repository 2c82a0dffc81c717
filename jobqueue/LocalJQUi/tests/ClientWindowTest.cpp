// The client's window as a user meets it: its rows and its machine status
// dialog from given records, and the whole window on a private session bus
// against the real client daemon, which hands the commands to a real job
// queue server on loopback that builds to the printer simulator.
#include "ChildProcess.h"
#include "ServerOnLoopback.h"
#include "SessionBus.h"
#include "TrayFiles.h"
#include "WindowTestSupport.h"

#include "LinkCutter.h"
#include "LocalJQUi/ClientFrame.h"
#include "LocalJQUi/ClientIcons.h"
#include "LocalJQUi/ClientRows.h"
#include "LocalJQUi/MachineStatusDlg.h"
#include "VarnoJQUi/JobRows.h"
#include "jq/LinkClient.h"
#include "jq/QueueFile.h"
#include "platform/Profile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace client_window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

myel Job(int state, int slice, int slices, int time) {
    myel job;
    job.iJobNumber = 7;
    job.sTitle = "tray";
    job.sOwner = "ann";
    job.iState = state;
    job.iCurSlice = slice;
    job.iNumSlices = slices;
    job.iTime = time;
    return job;
}

// Rows as the user reads them: the state with the build's progress, run
// times within a day against estimates in whole hours, the history's
// finish in column 2.
TEST(ClientRowsTest, ColumnsFollowTheJobsState) {
    struct Case {
        myel job;
        bool history;
        int column;
        std::string text;
    };
    myel completed = Job(jq::kStateCompleted, 0, 10, 0);
    completed.tStart = 1000000;
    completed.tEnd = completed.tStart + 25 * 3600 + 10 * 60;
    myel consuming = Job(jq::kStateWaiting, 0, 10, 0);
    consuming.afModelCmptn[1] = 12400;
    consuming.fSpprtCmptn = 700;
    const std::vector<Case> cases = {
        {Job(jq::kStateBuilding, 150, 300, 0), false, 1, "Building (50.0%)"},
        {Job(jq::kStatePaused, -4, 300, 0), false, 1, "Paused (0.0%)"},
        {Job(jq::kStateStopping, 1, 3, 0), false, 1, "Stopping... (33.3%)"},
        {Job(jq::kStateError10, 0, 3, 0), false, 1, "Error"},
        {Job(jq::kStateOnSchedule, 0, 3, 0), false, 1, ""},
        {Job(jq::kStateWaiting, 0, 3, 0), false, 1, "Waiting"},
        {completed, true, 3, "01:10"},
        {Job(jq::kStateWaiting, 0, 3, 25 * 3600 + 10 * 60), false, 3, "25:10"},
        {consuming, false, 4, "1 g.,12 g.,1 g."},
        {consuming, false, 5, "1 g."},
        {Job(jq::kStateWaiting, 0, 3, 0), false, 4, ""},
        {Job(jq::kStateWaiting, 0, 3, 0), false, 2, "ann"},
        {Job(jq::kStateStopped, 0, 3, 0), true, 2, "Didn't Start"},
        {completed, true, 2,
         jqui::TimeText(completed.tEnd) + " " +
             [&] {
                 char text[32];
                 const std::time_t t = completed.tEnd;
                 std::tm local{};
                 localtime_r(&t, &local);
                 return std::string(text, std::strftime(text, sizeof text, "%d %b ", &local));
             }()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto texts = localjqui::RowTexts(cases[i].job, cases[i].history, 3, "");
        ASSERT_EQ(texts.size(), 8u);
        EXPECT_EQ(texts[std::size_t(cases[i].column)], cases[i].text);
    }
    EXPECT_EQ(localjqui::HistoryHeaders()[2], "Finished");
}

// A status record laid out byte by byte as the link delivers it.
std::vector<uint8_t> Record(uint8_t state, uint8_t door, uint8_t lamps, int32_t job, float height,
                            int32_t slice, bool modelValid, int32_t model, int32_t support) {
    std::vector<uint8_t> b(41, 0);
    auto put = [&b](std::size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    };
    b[0] = state;
    b[4] = door;
    b[5] = lamps;
    put(6, job);
    int32_t h = 0;
    std::memcpy(&h, &height, 4);
    put(14, h);
    put(18, slice);
    b[26] = modelValid ? 1 : 0;
    put(27, model);
    b[31] = 1;
    put(32, support);
    b[36] = 0;
    put(37, 5);
    return b;
}

// The dialog shows what the record says about the printer and the job it
// prints; a weight marked invalid is greyed and never warns; only a whole
// record is read.
TEST(MachineStatusDlgTest, ShowsThePrintersRecordAndTheJobsProgress) {
    CJobQueue queue;
    auto job = std::make_unique<myel>(Job(jq::kStateBuilding, 1, 3, 0));
    job->fHeight = 4.5f;
    job->sResin = "VeroClear";
    job->afModelCmptn[0] = 900000; // 900 g
    job->fSpprtCmptn = 200000;     // 200 g
    queue.Items().push_back(std::move(job));
    CMachineStatusDlg dlg("Varno VESK 415", "10.0.0.5", nullptr);
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Varno VESK 415 on  10.0.0.5 Status");

    jq::PrinterStatusRecord status;
    ASSERT_TRUE(jq::ReadPrinterStatus(Record(2, 2, 1, 7, 1.25f, 1, false, 100, 150), status));
    dlg.ShowStatus(status, queue, "FullCure");
    EXPECT_EQ(dlg.Text(203), "Printing");
    EXPECT_EQ(dlg.Text(204), "Normal");
    EXPECT_EQ(dlg.Text(3010), "Door is closed and locked");
    EXPECT_EQ(dlg.Text(205), "tray");
    EXPECT_EQ(dlg.Text(206), "Slice 1 of 3 (33.4%)");
    EXPECT_EQ(dlg.Text(3008), "Height 1.25 of 4.50 mm");
    EXPECT_EQ(dlg.Text(208), "VeroClear");
    EXPECT_EQ(dlg.Progress(), 33);
    EXPECT_FALSE(dlg.IsFieldEnabled(201));
    EXPECT_FALSE(dlg.ModelWarning());
    EXPECT_TRUE(dlg.IsFieldEnabled(3012));
    EXPECT_TRUE(dlg.SupportWarning()); // 200 g needed, 150 g left
    EXPECT_FALSE(dlg.IsFieldEnabled(3013));
    EXPECT_TRUE(dlg.LampOn(0));
    EXPECT_FALSE(dlg.LampOn(1));

    // Another job (not in the queue), idle, both lamps.
    ASSERT_TRUE(jq::ReadPrinterStatus(Record(0, 9, 3, 99, 0, -1, true, 2000, 2000), status));
    dlg.ShowStatus(status, queue, "FullCure");
    EXPECT_EQ(dlg.Text(203), "Idle");
    EXPECT_EQ(dlg.Text(3010), "");
    EXPECT_EQ(dlg.Text(205), "");
    EXPECT_EQ(dlg.Text(208), "FullCure");
    EXPECT_EQ(dlg.Text(201), "2000");
    EXPECT_TRUE(dlg.IsFieldEnabled(201));
    EXPECT_TRUE(dlg.LampOn(1));

    for (std::size_t size : {0u, 40u, 42u, 553u}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(jq::ReadPrinterStatus(std::vector<uint8_t>(size, 1), status));
    }
}

std::string Login() {
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
}

// The printer simulator (slow acknowledgements keep a build running), a
// server building to it, the client daemon linked to the server, all on a
// private session bus; the window on a connection of its own.
class ClientWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/localjquiXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        ASSERT_TRUE(m_SessionBus.Up());
        const std::string printerPort =
            StartPrinterSim(m_Printer, PRINTER_SIM, m_Dir, {"--ack-delay-ms", "40"});
        ASSERT_FALSE(printerPort.empty());
        WriteServerStation(m_Dir, printerPort);
        const int port = StartLinkServer(m_Server, VARNOJQ_PROGRAM, m_Dir, 0);
        ASSERT_GT(port, 0);
        m_nPort = port;
        // The client as a desktop user runs it: its window may be shown.
        fs::create_directories(m_Dir + "/clientini");
        std::ofstream(m_Dir + "/clientini/VxStudio.ini") << "[JobManager]\r\nHide GUI=0\r\n";
        m_Client = std::make_unique<ChildProcess>(std::vector<std::string>{
            LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client", "--ini",
            m_Dir + "/clientini", "--server", "127.0.0.1:" + std::to_string(port)});
        std::string line;
        ASSERT_TRUE(m_Client->ReadLine(line, 20s));
        ASSERT_EQ(line, "ready");
        ASSERT_FALSE(WaitFor("link up").empty());
    }
    void TearDown() override {
        if (m_Client) {
            m_Client->Signal(SIGTERM);
            EXPECT_EQ(m_Client->Wait(10s), 0);
        }
        m_Client.reset();
        m_Server.reset();
        m_Printer.reset();
        QDBusConnection::disconnectFromBus("window");
        QDBusConnection::disconnectFromBus("caller");
        fs::remove_all(m_Dir);
    }
    // A line of the daemon that starts with `prefix`; empty when none comes.
    std::string WaitFor(const std::string& prefix) {
        std::string line;
        while (m_Client->ReadLine(line, 60s))
            if (line.rfind(prefix, 0) == 0)
                return line;
        return {};
    }
    QDBusConnection Connection(const char* name) {
        return QDBusConnection::connectToBus(QString::fromStdString(m_SessionBus.Address()), name);
    }
    // A call of the automation object, as the studio makes it.
    QDBusMessage Automation(const QString& method, const QList<QVariant>& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                           "org.varno.ILoclJQn", method);
        call.setArguments(args);
        return Connection("caller").call(call, QDBus::Block, 120000);
    }
    // A tray of one box 1.5 mm high handed to the daemon; the job's number.
    int Submit(const std::string& title) {
        trayfiles::BoxStl(m_Dir + "/tall.stl", 10, 8, 1.5f);
        trayfiles::TrayFile(m_Dir + "/tall.vtf", "tall.stl");
        const QDBusMessage reply = Automation(
            "AddJob", {QString::fromStdString(m_Dir + "/tall.vtf"), QString::fromStdString(title),
                       1500.0, 0.0, 0.0, 700.0, 60, 1.5, 10, 0, QString(), QString()});
        return reply.arguments().isEmpty() ? -1 : reply.arguments()[0].toInt();
    }
    // Polls the window until the queue's first status starts with `text`.
    bool WaitStatus(CClientFrame& frame, const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < end) {
            if (!frame.Sync())
                return false;
            const auto status = RowTexts(frame.QueueView(), 1);
            if (!status.empty() && status[0].rfind(text, 0) == 0)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    int ServerState(int number) {
        const jq::LoadResult loaded = LoadQueue((m_Dir + "/server/state.cfg").c_str());
        if (loaded.queue)
            for (const auto& job : loaded.queue->Items())
                if (job->iJobNumber == number)
                    return job->iState;
        return -1;
    }

    // Ends the fixture's daemon and starts another linked to `server`.
    void RestartClient(const std::string& server) {
        m_Client->Signal(SIGTERM);
        ASSERT_EQ(m_Client->Wait(10s), 0);
        m_Client = std::make_unique<ChildProcess>(
            std::vector<std::string>{LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client",
                                     "--ini", m_Dir + "/clientini", "--server", server});
        std::string line;
        ASSERT_TRUE(m_Client->ReadLine(line, 20s));
        ASSERT_EQ(line, "ready");
        ASSERT_FALSE(WaitFor("link up").empty());
    }
    // The server's jobs with `title`.
    std::vector<int> ServerJobs(const std::string& title) {
        std::vector<int> numbers;
        const jq::LoadResult loaded = LoadQueue((m_Dir + "/server/state.cfg").c_str());
        if (loaded.queue)
            for (const auto& job : loaded.queue->Items())
                if (job->sTitle == title)
                    numbers.push_back(job->iJobNumber);
        return numbers;
    }

    std::string m_Dir;
    int m_nPort = 0;
    SessionBus m_SessionBus;
    std::unique_ptr<ChildProcess> m_Printer;
    std::unique_ptr<ChildProcess> m_Server;
    std::unique_ptr<ChildProcess> m_Client;
};

ClientFrameOptions Options() {
    ClientFrameOptions options;
    options.userName = Login();
    options.showModes = false;
    options.model = "Varno VESK 415";
    return options;
}

// A job handed to the client shows in the window's queue with the build's
// progress; pause, continue and stop go through the daemon to the server
// (its queue file follows); the machine status names the printed job; a
// delete moves the job to the user's history.
TEST_F(ClientWindowTest, JobCommandsReachTheServerThroughTheClient) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    CClientFrame frame(bus, prompts, Options());
    ASSERT_TRUE(frame.Sync()) << bus.Error();
    EXPECT_EQ(frame.StatusText(2).rfind("Connected to 127.0.0.1:", 0), 0u) << frame.StatusText(2);
    EXPECT_EQ(frame.StatusText(1), "Idle");

    const int number = Submit("tall");
    ASSERT_GT(number, 0);
    ASSERT_TRUE(WaitStatus(frame, "Building")) << bus.Error();
    EXPECT_EQ(RowTexts(frame.QueueView(), 0), std::vector<std::string>{"tall"});
    EXPECT_EQ(RowTexts(frame.QueueView(), 2), std::vector<std::string>{Login()});
    EXPECT_TRUE(
        std::regex_match(RowTexts(frame.QueueView(), 1)[0], std::regex(R"(Building \(\d+\.\d%\))")))
        << RowTexts(frame.QueueView(), 1)[0];
    EXPECT_EQ(frame.StatusText(1), "Building");
    EXPECT_TRUE(frame.TrayIconWanted());
    SaveScreenshot(frame, "localjq_window_building.png");

    // Nothing selected: the job commands that need a selection are off,
    // stop takes the running job.
    frame.QueueView()->SelectRow(-1);
    EXPECT_FALSE(frame.IsCommandEnabled(clientcmd::kPause));
    EXPECT_FALSE(frame.IsCommandEnabled(clientcmd::kDelete));
    EXPECT_TRUE(frame.IsCommandEnabled(clientcmd::kStop));

    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kPause));
    EXPECT_EQ(prompts.Take(), "pause");
    ASSERT_TRUE(WaitStatus(frame, "Paused"));
    EXPECT_EQ(ServerState(number), jq::kStatePaused);
    EXPECT_FALSE(frame.IsCommandEnabled(clientcmd::kPause));

    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kMachineStatus));
    ASSERT_TRUE(frame.StatusDialog());
    EXPECT_NE(frame.StatusDialog()->Text(203), "");
    EXPECT_EQ(frame.StatusDialog()->windowTitle().toStdString(),
              "Varno VESK 415 on  127.0.0.1 Status");
    frame.StatusDialog()->close();

    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kContinue));
    EXPECT_EQ(prompts.Take(), ""); // a paused job goes on without a question
    ASSERT_TRUE(WaitStatus(frame, "Building"));

    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kStop));
    EXPECT_EQ(prompts.Take(), "stop");
    ASSERT_TRUE(WaitStatus(frame, "Stopped"));
    EXPECT_EQ(ServerState(number), jq::kStateStopped);

    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.IsCommandEnabled(clientcmd::kDelete));
    ASSERT_TRUE(frame.RunCommand(clientcmd::kDelete));
    EXPECT_EQ(prompts.Take(), "Are you sure you want to delete this Job?");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            frame.Sync();
            return RowTexts(frame.QueueView(), 0).empty() &&
                   RowTexts(frame.HistoryView(), 0) == std::vector<std::string>{"tall"};
        },
        30000))
        << ::testing::PrintToString(RowTexts(frame.HistoryView(), 0));
    EXPECT_FALSE(frame.TrayIconWanted());
    EXPECT_EQ(ServerState(number), -1);
}

// What the daemon asks of its window arrives as signals: the window shows
// itself, opens the dialogs asked for and shows the alerts; the lists
// follow the daemon's changes without a poll of the window's own.
TEST_F(ClientWindowTest, TheDaemonsSignalsDriveTheWindow) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000; // only the daemon's signals refresh the lists
    CClientFrame frame(bus, prompts, options);
    ASSERT_TRUE(frame.Sync());
    EXPECT_FALSE(frame.isVisible());

    Automation("ShowJobRoster");
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.isVisible(); }, 20000));
    frame.close(); // the close box only hides the window
    EXPECT_FALSE(frame.isVisible());

    Automation("ShowJQWindow", {5});
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts.Take() == "report settings"; }, 20000));

    Automation("SetAllert");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return prompts.Take().rfind("Server configuration has been changed.", 0) == 0; },
        20000));

    Automation("GetCommand", {QVariant::fromValue(uchar(35)), 0, 0});
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.StatusDialog() != nullptr; }, 20000));
    ASSERT_TRUE(frame.StatusDialog());
    EXPECT_NE(frame.StatusDialog()->Text(203), "");
    frame.StatusDialog()->close();

    const int number = Submit("signalled");
    ASSERT_GT(number, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return RowTexts(frame.QueueView(), 0) == std::vector<std::string>{"signalled"}; },
        60000));
}

// What the window would start: each program with its arguments.
struct Launches {
    std::vector<std::vector<std::string>> started;
    bool starts = true;
    ProgramLauncher Launcher() {
        return [this](const std::string& program, const std::vector<std::string>& args) {
            std::vector<std::string> line{program};
            line.insert(line.end(), args.begin(), args.end());
            started.push_back(line);
            return starts;
        };
    }
};

void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    if (executable)
        ::chmod(path.c_str(), 0755);
}

// The window's options with the station's programs in `programFolder`.
ClientFrameOptions WithPrograms(const std::string& programFolder) {
    ClientFrameOptions options = Options();
    options.programFolder = programFolder;
    return options;
}

// A search path for the length of a test.
class PathFor {
public:
    explicit PathFor(const std::string& path) : m_sOld(getenv("PATH") ? getenv("PATH") : "") {
        setenv("PATH", path.c_str(), 1);
    }
    ~PathFor() { setenv("PATH", m_sOld.c_str(), 1); }

private:
    std::string m_sOld;
};

// The toolbar's buttons in their order, each with its picture; help, tips
// and the tray application start from the programs' folder (the tray
// application also from the search path), and each says clearly what is
// missing when it is not installed.
TEST(ClientFrameTest, ToolbarHelpTipsAndTheTrayApplication) {
    char dir[] = "/tmp/localjquiXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    CClientBus bus(QDBusConnection::connectToBus("unix:path=" + QString(dir) + "/none", "none"));
    ScriptedPrompts prompts;
    CClientFrame frame(bus, prompts, WithPrograms(folder + "/bin"));
    Launches launches;
    frame.SetLauncher(launches.Launcher());
    EXPECT_EQ(frame.ToolbarCommands(), (std::vector<int>{57600, 0, 32808, 32778, 32776, 0, 32771,
                                                         32777, 32772, 32779, 0, 57664}));
    for (int id : frame.ToolbarCommands()) {
        if (id != 0) {
            EXPECT_FALSE(frame.Action(id)->icon().isNull()) << id;
        }
    }
    EXPECT_FALSE(frame.windowIcon().isNull());

    const std::string help = folder + "/bin/Varno Studio Help/";
    struct Case {
        int command;
        std::string missing;
        std::vector<std::string> started;
    };
    const std::vector<Case> cases = {
        {clientcmd::kHelp,
         "The help page is not installed: " + help + "JOBMANAGER.htm",
         {"xdg-open", help + "JOBMANAGER.htm"}},
        {clientcmd::kTroubleshooting,
         "The help page is not installed: " + help + "Error_messages.htm",
         {"xdg-open", help + "Error_messages.htm"}},
        {clientcmd::kTipOfTheDay,
         "The tips of the day are not installed: " + folder + "/bin/tipoftheday",
         {folder + "/bin/tipoftheday"}},
        {clientcmd::kNewJob,
         "Cannot start the tray application: VxStudio was found neither beside this program nor "
         "on the PATH.",
         {folder + "/bin/VxStudio"}},
    };
    PathFor path(folder + "/path");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(frame.RunCommand(c.command));
        EXPECT_EQ(prompts.Take(), c.missing);
        EXPECT_TRUE(launches.started.empty());
    }
    WriteFile(help + "JOBMANAGER.htm", "<html></html>");
    WriteFile(help + "Error_messages.htm", "<html></html>");
    WriteFile(folder + "/bin/tipoftheday", "#!/bin/sh\n", true);
    WriteFile(folder + "/bin/VxStudio", "#!/bin/sh\n", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(frame.RunCommand(c.command));
        EXPECT_EQ(prompts.Take(), "");
        ASSERT_EQ(launches.started.size(), 1u);
        EXPECT_EQ(launches.started[0], c.started);
        launches.started.clear();
    }
    // Not beside the program: the one on the search path.
    fs::remove(folder + "/bin/VxStudio");
    WriteFile(folder + "/path/VxStudio", "#!/bin/sh\n", true);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kNewJob));
    EXPECT_EQ(launches.started, std::vector<std::vector<std::string>>{{folder + "/path/VxStudio"}});
    // A program that does not start says so.
    launches.starts = false;
    ASSERT_TRUE(frame.RunCommand(clientcmd::kNewJob));
    EXPECT_EQ(prompts.Take(), "The tray application did not start: " + folder + "/path/VxStudio");

    // The window's own help pages are installed beside it.
    CClientFrame installed(bus, prompts, Options());
    installed.SetLauncher(launches.Launcher());
    launches.starts = true;
    launches.started.clear();
    const std::string shipped =
        QCoreApplication::applicationDirPath().toStdString() + "/Varno Studio Help/";
    ASSERT_TRUE(installed.RunCommand(clientcmd::kHelp));
    ASSERT_TRUE(installed.RunCommand(clientcmd::kTroubleshooting));
    EXPECT_EQ(prompts.Take(), "");
    EXPECT_EQ(launches.started, (std::vector<std::vector<std::string>>{
                                    {"xdg-open", shipped + "JOBMANAGER.htm"},
                                    {"xdg-open", shipped + "Error_messages.htm"}}));
    fs::remove_all(folder);
}

// Each printer family has a picture of its own; a printer with one lamp
// shows one lamp text, "Lamp".
TEST(MachineStatusDlgTest, EachPrinterFamilyHasItsPictureAndLamps) {
    struct Case {
        const char* model;
        int picture;
        bool singleLamp;
    };
    const std::vector<Case> cases = {
        {"VESK 415", 212, false},  {"Mixora60", 213, false}, {"DovinaZell", 214, true},
        {"Trivane70", 215, false}, {"Orvex9", 228, true},    {"Varno12Pro", 228, true},
        {"BELVON", 216, false},
    };
    std::map<int, QImage> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(localjqui::PrinterPictureId(c.model), c.picture);
        CMachineStatusDlg dlg(c.model, "10.0.0.5", nullptr);
        EXPECT_EQ(dlg.PictureId(), c.picture);
        EXPECT_EQ(dlg.LampText(0), c.singleLamp ? "Lamp" : "Left Lamp");
        EXPECT_EQ(dlg.IsLampShown(1), !c.singleLamp);
        if (c.picture == 212)
            SaveScreenshot(dlg, "localjq_machine_status.png");
        const QImage image = localjqui::PrinterPicture(c.picture).toImage();
        EXPECT_EQ(image.size(), QSize(160, 120));
        pictures[c.picture] = image;
    }
    // Six different pictures.
    ASSERT_EQ(pictures.size(), 6u);
    for (auto a = pictures.begin(); a != pictures.end(); ++a)
        for (auto b = std::next(a); b != pictures.end(); ++b)
            EXPECT_NE(a->second, b->second) << a->first << " " << b->first;
}

// Edit takes the job from the server only when the tray application is
// there, and gives it back when the application does not start; started,
// the application gets the job's tray, unpacked in an edit folder of the
// client's, and the job's number.
TEST_F(ClientWindowTest, EditTakesTheJobOnlyForATrayApplicationThatStarts) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    CClientFrame frame(bus, prompts, WithPrograms(m_Dir + "/programs"));
    Launches launches;
    frame.SetLauncher(launches.Launcher());
    const int number = Submit("edited");
    ASSERT_GT(number, 0);
    ASSERT_TRUE(WaitStatus(frame, "Building"));
    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kStop));
    prompts.Take();
    ASSERT_TRUE(WaitStatus(frame, "Stopped"));

    PathFor path(m_Dir + "/nowhere");
    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kEdit));
    EXPECT_EQ(prompts.Take(), "Cannot edit the job: the tray application VxStudio was found "
                              "neither beside this program nor on the PATH.");
    EXPECT_TRUE(launches.started.empty());
    EXPECT_EQ(RowTexts(frame.QueueView(), 1), std::vector<std::string>{"Stopped"});

    const std::string program = m_Dir + "/programs/VxStudio";
    WriteFile(program, "#!/bin/sh\n", true);
    launches.starts = false;
    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kEdit));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.EditsAnswered() == 1; }, 60000));
    EXPECT_EQ(prompts.Take(), "The tray application did not start: " + program);
    EXPECT_EQ(launches.started.size(), 1u);
    EXPECT_EQ(RowTexts(frame.QueueView(), 1), std::vector<std::string>{"Stopped"});

    launches.starts = true;
    launches.started.clear();
    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kEdit));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.EditsAnswered() == 2; }, 60000));
    EXPECT_EQ(prompts.Take(), "");
    ASSERT_EQ(launches.started.size(), 1u);
    const auto& line = launches.started[0];
    ASSERT_EQ(line.size(), 5u);
    EXPECT_EQ(line[0], program);
    EXPECT_EQ(line[1], "-edit");
    EXPECT_EQ(line[2].rfind(m_Dir + "/client/Edit/jqn", 0), 0u) << line[2];
    EXPECT_TRUE(fs::is_regular_file(line[2]));
    EXPECT_EQ(line[3], "-jobID");
    EXPECT_EQ(line[4], std::to_string(number));
    EXPECT_EQ(RowTexts(frame.QueueView(), 1), std::vector<std::string>{"Editing"});
    // A job in editing cannot be taken again.
    frame.QueueView()->SelectRow(0);
    EXPECT_FALSE(frame.IsCommandEnabled(clientcmd::kEdit));
}

// The printer's choice moves the client to another server, or to none
// (the no-printer mode); the station's settings keep the choice; an
// address that is none changes nothing; the studio's Connect opens it.
TEST_F(ClientWindowTest, SetPrinterMovesTheClientToAnotherServerOrToNone) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    CClientFrame frame(bus, prompts, Options());
    std::vector<std::string> shown;
    std::optional<std::string> answer;
    frame.SetPrinterChooser([&](std::string& address) {
        shown.push_back(address);
        if (!answer)
            return false;
        address = *answer;
        return true;
    });
    ASSERT_GT(Submit("before"), 0);
    ASSERT_TRUE(frame.Sync());
    const std::string server = "127.0.0.1:" + std::to_string(m_nPort);
    EXPECT_EQ(frame.StatusText(2), "Connected to " + server);

    ASSERT_TRUE(frame.RunCommand(clientcmd::kSetPrinter));
    EXPECT_EQ(shown, std::vector<std::string>{server});
    EXPECT_EQ(frame.StatusText(2), "Connected to " + server);

    answer = "127.0.0.1:99999";
    ASSERT_TRUE(frame.RunCommand(clientcmd::kSetPrinter));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return prompts.Take() == "Not a printer address: 127.0.0.1:99999"; }, 20000));
    // The old server stays (the pane adds the refusal).
    EXPECT_EQ(frame.StatusText(2).rfind("Connected to " + server, 0), 0u) << frame.StatusText(2);

    const std::string ini = m_Dir + "/clientini/VxStudio.ini";
    answer = "";
    ASSERT_TRUE(frame.RunCommand(clientcmd::kSetPrinter));
    EXPECT_EQ(frame.StatusText(2), "No printer chosen");
    EXPECT_TRUE(RowTexts(frame.QueueView(), 0).empty());
    EXPECT_EQ(WaitFor("link down"), "link down");
    EXPECT_EQ(platform::profile::GetString(ini, "JobManager", "ServerIP", ""), "Unknown");
    EXPECT_EQ(
        platform::profile::GetString(m_Dir + "/client/Config/varno.ini", "Port", "IP_ADDRESS", ""),
        "UNKNOWN");
    EXPECT_EQ(Automation("IsDemoMode").arguments().value(0).toInt(), 1);
    // A job without a printer is refused, and the choice is offered.
    answer.reset();
    shown.clear();
    EXPECT_EQ(Submit("refused"), -1);
    std::string messages;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            messages += prompts.Take();
            return !messages.empty() && !shown.empty();
        },
        20000));
    EXPECT_EQ(messages, "This operation requires connection to Server Zuz Erevevu");
    EXPECT_EQ(shown, std::vector<std::string>{""});

    answer = server;
    Automation("Connect");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return frame.StatusText(2) == "Connected to " + server &&
                   RowTexts(frame.QueueView(), 0) == std::vector<std::string>{"before"};
        },
        30000))
        << frame.StatusText(2);
    EXPECT_EQ(shown.back(), ""); // no printer was chosen
    EXPECT_EQ(WaitFor("link up").rfind("link up 127.0.0.1 " + std::to_string(m_nPort), 0), 0u);
    EXPECT_EQ(platform::profile::GetString(ini, "JobManager", "ServerIP", ""), "127.0.0.1");
    EXPECT_EQ(platform::profile::GetInt(ini, "JobManager", "Link Port", 0), m_nPort);
    EXPECT_EQ(Automation("IsDemoMode").arguments().value(0).toInt(), 0);
}

void Drop(QWidget& window, const std::string& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    // A drop arrives after the drag has entered the window.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// A file dropped on the window goes to the server as a copy: the user's
// file stays; a file of another kind is refused with "Bad format".
TEST_F(ClientWindowTest, ADroppedFileIsSentAsACopy) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    CClientFrame frame(bus, prompts, Options());
    WriteFile(m_Dir + "/model.stl", "solid x\nendsolid x\n");
    Drop(frame, m_Dir + "/model.stl");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.LastFileAnswer() != -2; }, 30000))
        << bus.Error() << "|" << prompts.Take();
    EXPECT_EQ(frame.LastFileAnswer(), -1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts.Take() == "Bad format"; }, 20000));
    EXPECT_TRUE(fs::exists(m_Dir + "/model.stl"));

    const std::string packed = m_Dir + "/dropped.vrnzf";
    WriteFile(packed, RandomBytes(100000));
    Drop(frame, packed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.LastFileAnswer() != -2; }, 60000));
    const int number = frame.LastFileAnswer();
    EXPECT_GT(number, 0);
    EXPECT_EQ(fs::file_size(packed), 100000u);
    EXPECT_EQ(ServerJobs("dropped"), std::vector<int>{number});
    EXPECT_TRUE(fs::is_empty(m_Dir + "/client/Outbox"));
}

// A slow transfer shows its progress; Cancel ends it at once: the call
// answers -1, nothing of the job stays in the outbox or reaches the
// server's queue, the dropped file stays.
TEST_F(ClientWindowTest, ATransferIsCancelledFromItsProgressDialog) {
    LinkCutter relay(m_nPort);
    relay.SlowUp(20);
    RestartClient("127.0.0.1:" + std::to_string(relay.Port()));
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    CClientFrame frame(bus, prompts, Options());
    const std::string packed = m_Dir + "/big.vrnzf";
    WriteFile(packed, RandomBytes(4 << 20));
    Drop(frame, packed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.ProgressDialog() != nullptr; }, 30000));
    EXPECT_EQ(frame.ProgressDialog()->windowTitle(), "Sending the Job Files...");
    EXPECT_EQ(frame.LastFileAnswer(), -2);
    SaveScreenshot(*frame.ProgressDialog(), "localjq_transfer_progress.png");
    ASSERT_TRUE(frame.ProgressDialog()) << "the transfer ended before it could be cancelled";
    frame.ProgressDialog()->CancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.LastFileAnswer() != -2; }, 30000));
    EXPECT_EQ(frame.LastFileAnswer(), -1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.ProgressDialog() == nullptr; }, 10000));
    EXPECT_TRUE(fs::is_empty(m_Dir + "/client/Outbox"));
    EXPECT_TRUE(ServerJobs("big").empty());
    EXPECT_EQ(fs::file_size(packed), std::size_t(4 << 20));
    frame.Sync();
    EXPECT_TRUE(RowTexts(frame.QueueView(), 0).empty());
}

// The download of a job taken for editing shows its progress; Cancel ends
// it: the job goes back to the queue in the state it had, nothing starts,
// no message.
TEST_F(ClientWindowTest, AnEditsDownloadIsCancelledFromItsProgressDialog) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    CClientFrame frame(bus, prompts, WithPrograms(m_Dir + "/programs"));
    Launches launches;
    frame.SetLauncher(launches.Launcher());
    WriteFile(m_Dir + "/programs/VxStudio", "#!/bin/sh\n", true);
    // The user's own job holds the printer, paused; a job with a large
    // package waits behind it.
    ASSERT_GT(Submit("holding"), 0);
    ASSERT_TRUE(WaitStatus(frame, "Building"));
    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kPause));
    ASSERT_TRUE(WaitStatus(frame, "Paused"));
    const std::string packed = m_Dir + "/large.vrnzf";
    WriteFile(packed, RandomBytes(4 << 20));
    Drop(frame, packed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.LastFileAnswer() != -2; }, 60000));
    ASSERT_GT(frame.LastFileAnswer(), 0);
    auto large = [&] {
        frame.Sync();
        const auto titles = RowTexts(frame.QueueView(), 0);
        const auto at = std::find(titles.begin(), titles.end(), "large");
        return at == titles.end() ? -1 : int(at - titles.begin());
    };
    // The package comes back slowly.
    LinkCutter relay(m_nPort);
    relay.SlowDown(20);
    RestartClient("127.0.0.1:" + std::to_string(relay.Port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return large() >= 0; }, 30000));
    const std::string state = RowTexts(frame.QueueView(), 1)[std::size_t(large())];
    prompts.Take();
    frame.QueueView()->SelectRow(large());
    ASSERT_TRUE(frame.RunCommand(clientcmd::kEdit));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.ProgressDialog() != nullptr; }, 30000));
    EXPECT_EQ(frame.ProgressDialog()->windowTitle(), "Downloading files from server...");
    frame.ProgressDialog()->CancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.EditsAnswered() == 1; }, 30000));
    EXPECT_TRUE(launches.started.empty());
    EXPECT_EQ(prompts.Take(), "");
    ASSERT_GE(large(), 0);
    EXPECT_EQ(RowTexts(frame.QueueView(), 1)[std::size_t(large())], state);
    EXPECT_NE(state, "Editing");
    EXPECT_TRUE(!fs::exists(m_Dir + "/client/Edit") || fs::is_empty(m_Dir + "/client/Edit"));
}

// Commands on other users' jobs: with "Show All" off only the user's own
// jobs (owner compared without case) may be looked at; with it on, any
// job; deleting and editing stay the user's own in both.
TEST_F(ClientWindowTest, ShowAllWidensTheCommandsToOtherUsersJobs) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    // The user's own job holds the printer, paused: the others wait.
    {
        CClientFrame frame(bus, prompts, Options());
        ASSERT_GT(Submit("mine"), 0);
        ASSERT_TRUE(WaitStatus(frame, "Building"));
        frame.QueueView()->SelectRow(0);
        ASSERT_TRUE(frame.RunCommand(clientcmd::kPause));
        ASSERT_TRUE(WaitStatus(frame, "Paused"));
    }
    // Jobs of another user and of the user under an upper-case name,
    // straight over the link as another workstation sends them.
    jq::CLinkClient link("9.2.11.6825", "8.41");
    ASSERT_TRUE(link.Connect("127.0.0.1", m_nPort)) << link.GetConnectionError();
    std::string upper = Login();
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& [title, owner] : std::vector<std::pair<std::string, std::string>>{
             {"theirs", "someone-else"}, {"shouted", upper}}) {
        CJobInfo job;
        job.sTitle = title;
        job.sOwner = owner;
        job.bFlags = 1;
        WriteFile(m_Dir + "/" + title + ".vrnzf", RandomBytes(1000));
        jq::QueuePart queue;
        ASSERT_TRUE(link.AddJob(job, m_Dir + "/" + title + ".vrnzf", queue))
            << link.GetConnectionError();
    }
    link.Disconnect();
    struct Case {
        const char* title;
        bool showAll;
        int command;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"theirs", false, clientcmd::kProperties, false},
        {"theirs", false, clientcmd::kView, false},
        {"theirs", false, clientcmd::kDelete, false},
        {"theirs", false, clientcmd::kEdit, false},
        {"theirs", true, clientcmd::kProperties, true},
        {"theirs", true, clientcmd::kView, true},
        {"theirs", true, clientcmd::kDelete, false},
        {"theirs", true, clientcmd::kEdit, false},
        {"shouted", false, clientcmd::kProperties, true},
        {"shouted", false, clientcmd::kEdit, true},
        {"mine", false, clientcmd::kStop, true},
    };
    for (const bool showAll : {false, true}) {
        ClientFrameOptions options = Options();
        options.showAll = showAll;
        CClientFrame frame(bus, prompts, options);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                frame.Sync();
                return RowTexts(frame.QueueView(), 0).size() == 3;
            },
            30000));
        const auto titles = RowTexts(frame.QueueView(), 0);
        for (const Case& c : cases) {
            if (c.showAll != showAll)
                continue;
            SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.command));
            const auto at = std::find(titles.begin(), titles.end(), c.title);
            ASSERT_NE(at, titles.end());
            frame.QueueView()->SelectRow(int(at - titles.begin()));
            EXPECT_EQ(frame.IsCommandEnabled(c.command), c.enabled);
        }
    }
}

} // namespace client_window_test
