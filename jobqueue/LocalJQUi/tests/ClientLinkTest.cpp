// The window and the link to the server as the user meets them: the server
// that starts itself again after a job is back without a word, a server
// that is away for a while is told once as it goes and once as it comes
// back, and the status bar follows the link; a build that lost a layer's
// acknowledgement resumes without sending a layer twice or skipping one;
// the printer choice names the printer of the link.
#include "ClientWindowFixture.h"

#include "VarnoJQUi/StationDialogs.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <QComboBox>
#include <QDBusPendingCall>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace client_link_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using client_window_fixture::ClientWindowTest;
using client_window_fixture::Options;

constexpr const char* kBroken = "Connection with server has been broken";
constexpr const char* kBack = "Connection with server has been established";

// The boxes that tell of a failure of the link (its own texts, the
// connect's, the broken-link alert).
std::vector<std::string> LinkFailures(const std::vector<std::string>& asked) {
    std::vector<std::string> failures;
    for (const std::string& text : asked)
        if (text.find("Connection is closed") != std::string::npos ||
            text.find("connect") != std::string::npos || text == kBroken)
            failures.push_back(text);
    return failures;
}

// The server starts itself again after the job it completed (no bus client
// holds it): the link closes and opens again, and the window shows no
// failure of it, neither in a box nor in the status bar.
TEST_F(ClientWindowTest, AServerRestartAfterAJobShowsNoFailure) {
    // The restart comes as soon as the job is completed, on the same link
    // port.
    fs::create_directories(m_Dir + "/serverini");
    std::ofstream(m_Dir + "/serverini/VxStudio.ini") << "[JobManager]\r\nRestart Quiet Time=0\r\n";
    ASSERT_EQ(StartLinkServer(m_Server, VARNOJQ_PROGRAM, m_Dir, m_nPort), m_nPort);
    RestartClient("127.0.0.1:" + std::to_string(m_nPort));
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 300;
    CClientFrame frame(bus, prompts, options);
    ASSERT_TRUE(frame.Sync());
    const int number = Submit("restarting", 0.5f);
    ASSERT_GT(number, 0);
    // The daemon sees the link go with the old server and come back with
    // the new one.
    ASSERT_FALSE(WaitFor("link down").empty());
    ASSERT_FALSE(WaitFor("link up").empty());
    const std::string connected = "Connected to 127.0.0.1:" + std::to_string(m_nPort);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.StatusText(2) == connected; }, 60000))
        << frame.StatusText(2);
    // Two more polls of the daemon (every 4 s): the status bar stays clean.
    QTest::qWait(9000);
    EXPECT_EQ(frame.StatusText(2), connected);
    EXPECT_EQ(LinkFailures(prompts.asked), std::vector<std::string>{})
        << ::testing::PrintToString(prompts.asked);
}

// A server away for longer than the broken-link alert waits: the loss is
// told once by a desktop alert that stays while the server stays away and
// goes as it comes back, whose return is told by an alert that passes; no
// box asks the user for anything; while it is away the status bar says
// there is no link, and once it is back only the link.
TEST_F(ClientWindowTest, AnOutageIsToldOnceAsItStartsAndOnceAsItEnds) {
    client_window_fixture::DesktopAlertsOn alertsOn(m_Dir + "/window");
    // The daemon's start-up has read the printer's record: no request of
    // its own is under way when the server goes.
    ASSERT_FALSE(WaitFor("machine ").empty());
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 300;
    CClientFrame frame(bus, prompts, options);
    std::vector<std::pair<std::string, int>> told;
    const auto alert = bus.alert;
    bus.alert = [&](const std::string& text, int ms) {
        told.emplace_back(text, ms);
        alert(text, ms);
    };
    auto shown = [&] { return client_window_fixture::AlertTexts(frame); };
    ASSERT_TRUE(frame.Sync());
    const std::string server = "127.0.0.1:" + std::to_string(m_nPort);
    ASSERT_EQ(frame.StatusText(2), "Connected to " + server);

    m_Server.reset();
    ASSERT_FALSE(WaitFor("link down").empty());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shown() == std::vector<std::string>{kBroken}; }, 60000))
        << ::testing::PrintToString(shown());
    EXPECT_EQ(frame.StatusText(2).rfind("No link to " + server, 0), 0u) << frame.StatusText(2);
    // The alert stays, one, while the server stays away (longer than an
    // alert that passes).
    QTest::qWait(7000);
    EXPECT_EQ(shown(), std::vector<std::string>{kBroken});
    EXPECT_EQ(told, (std::vector<std::pair<std::string, int>>{{kBroken, -1}}));
    for (QWidget* child : frame.findChildren<QWidget*>())
        if (auto* brokenAlert = dynamic_cast<CDesktopAlert*>(child))
            SaveScreenshot(*brokenAlert, "localjq_broken_link_alert.png");

    ASSERT_EQ(StartLinkServer(m_Server, VARNOJQ_PROGRAM, m_Dir, m_nPort), m_nPort);
    ASSERT_FALSE(WaitFor("link up").empty());
    // The broken-link alert goes; the return passes after its time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == std::vector<std::string>{kBack}; }, 30000))
        << ::testing::PrintToString(shown());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return frame.StatusText(2) == "Connected to " + server; }, 30000))
        << frame.StatusText(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown().empty(); }, 30000))
        << ::testing::PrintToString(shown());
    // Two more polls of the daemon (every 4 s) with the link up: nothing
    // more is told.
    QTest::qWait(9000);
    EXPECT_EQ(told, (std::vector<std::pair<std::string, int>>{{kBroken, -1}, {kBack, 5000}}));
    EXPECT_EQ(LinkFailures(prompts.asked), std::vector<std::string>{})
        << ::testing::PrintToString(prompts.asked);
    EXPECT_EQ(frame.StatusText(2), "Connected to " + server);
}

// A server away for a few seconds more than the broken-link alert waits:
// the loss is told within moments of those seconds (a poll that falls late
// does not hold it back until the server is back), and its return after it.
// The daemon tells both whatever the station's settings; the window shows
// them as desktop alerts when the station has them on, and its status bar
// says there is no link in either case (the shipped station has them off).
TEST_F(ClientWindowTest, ALostLinkIsToldWithinMomentsOfTheAlertsWait) {
    const struct {
        const char* what;
        bool alertsOn;
    } rows[] = {
        {"desktop alerts on", true},
        {"desktop alerts as shipped (off)", false},
    };
    bool first = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        client_window_fixture::DesktopAlertsOn station(m_Dir + "/window", row.alertsOn);
        ASSERT_FALSE(WaitFor("machine ").empty());
        CClientBus bus(Connection("window"));
        ScriptedPrompts prompts;
        ClientFrameOptions options = Options();
        options.pollMs = 300;
        CClientFrame frame(bus, prompts, options);
        std::vector<std::pair<std::string, int>> told;
        const auto alert = bus.alert;
        bus.alert = [&](const std::string& text, int ms) {
            told.emplace_back(text, ms);
            alert(text, ms);
        };
        auto shown = [&] { return client_window_fixture::AlertTexts(frame); };
        auto toldOf = [&](const char* text) {
            return std::any_of(told.begin(), told.end(),
                               [&](const auto& t) { return t.first == text; });
        };
        ASSERT_TRUE(frame.Sync());
        const std::string server = "127.0.0.1:" + std::to_string(m_nPort);

        m_Server.reset();
        // The daemon's poll finds the link gone (up to a poll after the
        // server went); the alert waits 5 s from then, not for later polls.
        ASSERT_FALSE(WaitFor("link down").empty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return toldOf(kBroken); }, 9000))
            << ::testing::PrintToString(told);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return frame.StatusText(2).rfind("No link to " + server, 0) == 0; }, 10000))
            << frame.StatusText(2);
        EXPECT_EQ(shown(),
                  row.alertsOn ? std::vector<std::string>{kBroken} : std::vector<std::string>{});

        ASSERT_EQ(StartLinkServer(m_Server, VARNOJQ_PROGRAM, m_Dir, m_nPort), m_nPort);
        ASSERT_FALSE(WaitFor("link up").empty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return toldOf(kBack); }, 30000))
            << ::testing::PrintToString(told);
        EXPECT_EQ(told, (std::vector<std::pair<std::string, int>>{{kBroken, -1}, {kBack, 5000}}));
        EXPECT_EQ(shown(),
                  row.alertsOn ? std::vector<std::string>{kBack} : std::vector<std::string>{});
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return frame.StatusText(2) == "Connected to " + server; }, 30000))
            << frame.StatusText(2);
        EXPECT_EQ(LinkFailures(prompts.asked), std::vector<std::string>{})
            << ::testing::PrintToString(prompts.asked);
    }
}

// The printer's machine record cannot be read (the server is gone, or its
// printer is): the user is told once what that means for the figures, not
// also in a box of the link's or the server's own words.
TEST_F(ClientWindowTest, AFailedReadOfThePrintersRecordIsToldInOneBox) {
    const std::string noData =
        "Can't receive data from machine. Previous or default settings will be used.";
    const struct {
        const char* what;
        bool serverGoes; // else its printer goes
    } rows[] = {
        {"the server is gone", true},
        {"the server's printer is gone", false},
    };
    bool first = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        ASSERT_FALSE(WaitFor("machine ").empty());
        CClientBus bus(Connection("window"));
        ScriptedPrompts prompts;
        ClientFrameOptions options = Options();
        options.pollMs = 600000; // only the daemon's signals act
        CClientFrame frame(bus, prompts, options);
        ASSERT_TRUE(frame.Sync());
        (row.serverGoes ? m_Server : m_Printer).reset();
        // The studio asks for the printer's record, as it does before an
        // estimate.
        Automation("MashineVar", {QVariant::fromValue(short(0))});
        // The boxes come in the order the daemon told them: once the
        // record's box is there, any other would have come before it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::find(prompts.asked.begin(), prompts.asked.end(), noData) !=
                       prompts.asked.end();
            },
            60000))
            << ::testing::PrintToString(prompts.asked);
        EXPECT_EQ(prompts.asked, std::vector<std::string>{noData});
    }
}

} // namespace client_link_test

namespace client_link_test {

// The layers a printer simulator took, by their packet lines, until `last`
// starts a line (or nothing comes for a while).
void TakeLayers(ChildProcess& printer, std::vector<int>& layers, const std::string& last,
                std::vector<std::string>& lines) {
    std::string line;
    while (printer.ReadLine(line, 60s)) {
        lines.push_back(line);
        if (line.rfind("packet ", 0) == 0)
            layers.push_back(std::atoi(line.c_str() + 7));
        if (line.rfind(last, 0) == 0)
            return;
    }
}

// The printer took a layer but its acknowledgement never came: the build
// ends, by the time-out or by the operator's stop while the sender waits,
// and the resume the window proposes continues so that the printer gets
// every layer once, none twice and none skipped.
TEST_F(ClientWindowTest, AResumeAfterALostAcknowledgementSendsEveryLayerOnce) {
    struct Case {
        const char* what;
        const char* acknowledgeMs;
        bool stop;
        const char* ended;
    };
    const std::vector<Case> cases = {
        {"the wait for the acknowledgement ends", "3000", false, "Error"},
        {"the operator stops the job while the sender waits", "600000", true, "Stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Server.reset();
        m_Printer.reset();
        fs::remove_all(m_Dir + "/server");
        const std::string printerPort =
            StartPrinterSim(m_Printer, PRINTER_SIM, m_Dir,
                            {"--ack-delay-ms", "20", "--lose-ack", "4", "--packet-info"});
        ASSERT_FALSE(printerPort.empty());
        WriteServerStation(m_Dir, printerPort);
        std::ofstream(m_Dir + "/server/Config/varno.ini", std::ios::app)
            << "[Timeout]\r\nAcknowledge=" << c.acknowledgeMs << "\r\n";
        ASSERT_EQ(StartLinkServer(m_Server, VARNOJQ_PROGRAM, m_Dir, m_nPort), m_nPort);
        RestartClient("127.0.0.1:" + std::to_string(m_nPort));
        CClientBus bus(Connection("window"));
        ScriptedPrompts prompts;
        ClientFrameOptions options = Options();
        options.pollMs = 600000;
        CClientFrame frame(bus, prompts, options);
        ASSERT_GT(Submit("lost", 1.5f), 0);

        std::vector<int> layers;
        std::vector<std::string> lines;
        TakeLayers(*m_Printer, layers, "acknowledgement of layer 4 lost", lines);
        if (c.stop) {
            ASSERT_TRUE(WaitStatus(frame, "Building"));
            frame.QueueView()->SelectRow(0);
            ASSERT_TRUE(frame.RunCommand(clientcmd::kStop));
        }
        ASSERT_TRUE(WaitStatus(frame, c.ended)) << ::testing::PrintToString(lines);
        frame.QueueView()->SelectRow(0);
        prompts.asked.clear();
        prompts.slice = -1;
        ASSERT_TRUE(frame.RunCommand(clientcmd::kContinue));
        ASSERT_EQ(prompts.asked.size(), 1u) << ::testing::PrintToString(prompts.asked);
        const std::string asked = prompts.asked[0];
        int proposed = -1, highest = -1;
        ASSERT_EQ(std::sscanf(asked.c_str(), "continue %d %d", &proposed, &highest), 2) << asked;
        prompts.slice = proposed;
        frame.QueueView()->SelectRow(0);
        ASSERT_TRUE(frame.RunCommand(clientcmd::kContinue));
        TakeLayers(*m_Printer, layers, "slices:", lines);
        ASSERT_TRUE(WaitStatus(frame, "Completed")) << ::testing::PrintToString(lines);
        // Every layer from the first to the last, once.
        std::vector<int> sorted = layers;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> expected;
        for (int layer = 0; layer <= highest; ++layer)
            expected.push_back(layer);
        EXPECT_EQ(sorted, expected) << asked << "\n" << ::testing::PrintToString(lines);
    }
}

} // namespace client_link_test

namespace client_link_test {

// "Set Printer..." offers the printer the station is linked to and chooses
// it, although the workstation's own configuration names another model and
// has not installed this one.
TEST_F(ClientWindowTest, SetPrinterOffersAndChoosesThePrinterOfTheLink) {
    ASSERT_EQ(WaitFor("machine "), "machine 12 VESK 415");
    ASSERT_NE(GetMashineVer(), 12) << "the workstation's own model is another";
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000;
    CClientFrame frame(bus, prompts, options);
    const std::string server = "127.0.0.1:" + std::to_string(m_nPort);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return frame.Sync() && frame.windowTitle().toStdString() == "VESK 415 on " + server;
        },
        20000))
        << frame.windowTitle().toStdString();
    std::vector<std::string> offered;
    std::string chosen;
    int chosenType = -1;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<CSetPrinterDlg*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        for (int i = 0; i < dlg->ModelBox()->count(); ++i)
            offered.push_back(dlg->ModelBox()->itemText(i).toStdString());
        chosen = dlg->ModelBox()->currentText().toStdString();
        chosenType = dlg->ModelBox()->currentData().toInt();
        dlg->reject();
    });
    look.start(50);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kSetPrinter));
    look.stop();
    EXPECT_EQ(chosen, "VESK 415");
    EXPECT_EQ(chosenType, 12);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "VESK 415"), 1)
        << ::testing::PrintToString(offered);
}

} // namespace client_link_test

namespace client_link_test {

// The server's printer does not answer: the job waits and the status bar
// tells the server's own words after the link, also when a request of the
// user's failed before; the job pane names no running job ("Idle").
TEST_F(ClientWindowTest, TheServersWordOnItsPrinterIsShownAfterAnEarlierFailure) {
    m_Printer.reset();
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000;
    CClientFrame frame(bus, prompts, options);
    const int number = Submit("unanswered");
    ASSERT_GT(number, 0);
    // A request the daemon refuses leaves its failure in the status bar
    // until the server is read again.
    EXPECT_EQ(bus.JobCommand(6, -3, 0), 0);
    ASSERT_TRUE(frame.Sync());
    const std::string connected = "Connected to 127.0.0.1:" + std::to_string(m_nPort);
    EXPECT_EQ(frame.StatusText(2), connected + ": Bad ID");
    const std::string expected = connected + ": Failed to connect to 3D Printer";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return frame.Sync() && frame.StatusText(2) == expected; }, 120000))
        << frame.StatusText(2);
    EXPECT_EQ(frame.StatusText(1), "Idle");
    EXPECT_EQ(RowTexts(frame.QueueView(), 1), std::vector<std::string>{"Waiting"});
}

} // namespace client_link_test

namespace client_link_test {

// View of a queued job handed over as a tray file with no picture beside
// it: its picture, drawn from the tray, shows.
TEST_F(ClientWindowTest, ViewShowsThePictureOfAQueuedTray) {
    m_Printer.reset(); // the job stays queued
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000;
    CClientFrame frame(bus, prompts, options);
    const int number = Submit("queued");
    ASSERT_GT(number, 0);
    ASSERT_TRUE(WaitStatus(frame, "Waiting"));
    frame.QueueView()->SelectRow(0);
    auto picture = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Job Review - [queued]")
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    // With the printer gone the server may not have read the machine's
    // parameters yet, and says so when they are asked for: that is no word
    // on the picture.
    auto toldUnread = [&] {
        return std::find(prompts.asked.begin(), prompts.asked.end(),
                         "The Job's picture could not be read from the server") !=
               prompts.asked.end();
    };
    ASSERT_TRUE(frame.RunCommand(clientcmd::kView));
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture() || toldUnread(); }, 60000));
    EXPECT_FALSE(toldUnread()) << ::testing::PrintToString(prompts.asked);
    ASSERT_TRUE(picture());
    EXPECT_GT(picture()->width(), 10);
    SaveScreenshot(*picture(), "localjq_view_queued_tray.png");
    picture()->close();
    // The picture was drawn for the job: nothing was written beside the
    // user's tray.
    EXPECT_FALSE(fs::exists(m_Dir + "/tall.bmp"));
}

} // namespace client_link_test

namespace client_link_test {

// A station without a link asks its user for a printer as it starts: one
// with no printer chosen yet, and one whose server is of a version this
// client refuses. The printer chosen in the window becomes the station's
// and the client links to it.
TEST_F(ClientWindowTest, AStationWithoutALinkAsksForItsPrinterAsItStarts) {
    client_window_fixture::FakeServer old(client_window_fixture::FakeServer::Kind::OldVersion);
    ASSERT_GT(old.Port(), 0);
    struct Row {
        const char* what;
        std::vector<std::string> server; // the client's extra arguments
    };
    const std::vector<Row> rows = {
        {"no printer chosen", {}},
        {"a server of an older version", {"--server", "127.0.0.1:" + std::to_string(old.Port())}},
    };
    const std::string server = "127.0.0.1:" + std::to_string(m_nPort);
    const std::string ini = m_Dir + "/clientini/VxStudio.ini";
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000;
    CClientFrame frame(bus, prompts, options);
    std::vector<std::string> offered;
    frame.SetPrinterChooser([&](std::string& address) {
        offered.push_back(address);
        address = server;
        return true;
    });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_Client->Signal(SIGTERM);
        ASSERT_EQ(m_Client->Wait(10s), 0);
        fs::remove(ini);
        client_window_fixture::WriteFile(ini, "[JobManager]\r\nHide GUI=0\r\n");
        offered.clear();
        std::vector<std::string> args = {LOCALJQ_PROGRAM,   "--foreground", "--data",
                                         m_Dir + "/client", "--ini",        m_Dir + "/clientini"};
        args.insert(args.end(), row.server.begin(), row.server.end());
        m_Client = std::make_unique<ChildProcess>(args);
        std::string line;
        ASSERT_TRUE(m_Client->ReadLine(line, 20s));
        ASSERT_EQ(line, "ready");
        // The choice opens by itself, without a caller asking.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !offered.empty(); }, 20000));
        EXPECT_EQ(WaitFor("link up").rfind("link up 127.0.0.1 " + std::to_string(m_nPort), 0), 0u);
        EXPECT_EQ(platform::profile::GetString(ini, "JobManager", "ServerIP", ""), "127.0.0.1");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return frame.Sync() && frame.StatusText(2) == "Connected to " + server; }, 20000))
            << frame.StatusText(2);
    }
    EXPECT_GE(old.Accepted(), 1);
}

// A job handed over while no printer is chosen opens the printer choice
// first and goes to the printer chosen there: nothing is lost.
TEST_F(ClientWindowTest, AJobWithoutAPrinterGoesToThePrinterChosenForIt) {
    RestartClient("127.0.0.1:" + std::to_string(m_nPort));
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000;
    CClientFrame frame(bus, prompts, options);
    const std::string server = "127.0.0.1:" + std::to_string(m_nPort);
    std::optional<std::string> answer = "";
    int asked = 0;
    frame.SetPrinterChooser([&](std::string& address) {
        ++asked;
        address = *answer;
        return true;
    });
    // The user chooses none: the no-printer mode.
    ASSERT_TRUE(frame.RunCommand(clientcmd::kSetPrinter));
    ASSERT_EQ(frame.StatusText(2), "No printer chosen");
    asked = 0;
    answer = server;
    trayfiles::BoxStl(m_Dir + "/kept.stl", 10, 8, 0.5f);
    trayfiles::TrayFile(m_Dir + "/kept.vtf", "kept.stl");
    QDBusMessage call = QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                       "org.varno.ILoclJQn", "AddJob");
    call.setArguments({QString::fromStdString(m_Dir + "/kept.vtf"), QString("kept"), 1500.0, 0.0,
                       0.0, 700.0, 60, 0.5, 4, 0, QString(), QString()});
    // The window runs on this thread: the call must not block it.
    QDBusPendingCall added = Connection("caller").asyncCall(call, 120000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return added.isFinished(); }, 60000));
    EXPECT_EQ(asked, 1);
    ASSERT_FALSE(added.isError()) << added.error().message().toStdString();
    const int number = added.reply().arguments().value(0).toInt();
    EXPECT_GT(number, 0);
    EXPECT_EQ(prompts.asked, std::vector<std::string>{}) << ::testing::PrintToString(prompts.asked);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (ServerJobs("kept").empty() && std::chrono::steady_clock::now() < end)
        QTest::qWait(100);
    EXPECT_EQ(ServerJobs("kept"), std::vector<int>{number});
}

// While the client connects to a server that takes the connection and
// does not answer, the window's status bar says so.
TEST_F(ClientWindowTest, TheStatusBarTellsAConnectUnderWay) {
    client_window_fixture::FakeServer silent(client_window_fixture::FakeServer::Kind::Silent);
    ASSERT_GT(silent.Port(), 0);
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000;
    CClientFrame frame(bus, prompts, options);
    frame.SetPrinterChooser([](std::string&) { return false; });
    m_Client->Signal(SIGTERM);
    ASSERT_EQ(m_Client->Wait(10s), 0);
    m_Client = std::make_unique<ChildProcess>(std::vector<std::string>{
        LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client", "--ini", m_Dir + "/clientini",
        "--server", "127.0.0.1:" + std::to_string(silent.Port())});
    std::string line;
    ASSERT_TRUE(m_Client->ReadLine(line, 20s));
    ASSERT_EQ(line, "ready");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return frame.Sync() && frame.StatusText(0) == "Connecting to server..."; }, 20000))
        << frame.StatusText(0);
    EXPECT_GE(silent.Accepted(), 1);
}

} // namespace client_link_test
