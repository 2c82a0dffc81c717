// The window's commands that reach the server through the client daemon:
// editing a job in the tray application, choosing the printer, files
// dropped on the window and the transfers' progress with Cancel, and the
// commands on other users' jobs.
#include "ClientWindowFixture.h"

#include <QDBusPendingCall>

#include "jq/LinkClient.h"
#include "platform/Profile.h"

#include <QPushButton>

#include <algorithm>
#include <optional>
#include <regex>

namespace client_commands_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using client_window_fixture::ClientWindowTest;
using client_window_fixture::Drop;
using client_window_fixture::Launches;
using client_window_fixture::Login;
using client_window_fixture::Options;
using client_window_fixture::PathFor;
using client_window_fixture::ProgramsWindow;
using client_window_fixture::RandomBytes;
using client_window_fixture::WithPrograms;
using client_window_fixture::WriteFile;

// Edit takes the job from the server only when the tray application is
// there, and gives it back when the application does not start; started,
// the application gets the job's tray, unpacked in an edit folder of the
// client's, and the job's number.
TEST_F(ClientWindowTest, EditTakesTheJobOnlyForATrayApplicationThatStarts) {
    ProgramsWindow window(Connection("window"), m_Dir + "/programs");
    CClientFrame& frame = window.frame;
    ScriptedPrompts& prompts = window.prompts;
    Launches& launches = window.launches;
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
    const fs::path editFolder = fs::path(line[2]).parent_path();
    EXPECT_EQ(editFolder.parent_path(), fs::path(m_Dir + "/client/Edit")) << line[2];
    EXPECT_TRUE(std::regex_match(editFolder.filename().string(), std::regex("jqn[0-9A-F]{1,4}")))
        << line[2];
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
    // Without the printer's model installed the daemon still names it, and
    // the window's title with it.
    RestartClient("127.0.0.1:" + std::to_string(m_nPort));
    const std::string uninstalled = WaitFor("machine ");
    EXPECT_EQ(uninstalled.rfind("machine 12 ", 0), 0u) << uninstalled;
    EXPECT_GT(uninstalled.size(), std::string("machine 12 ").size()) << uninstalled;
    // The daemon tells the machine as it reads the record and publishes
    // its state after: the window follows at one of its next syncs.
    const std::string uninstalledTitle =
        uninstalled.substr(11) + " on 127.0.0.1:" + std::to_string(m_nPort);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return frame.Sync() && frame.windowTitle().toStdString() == uninstalledTitle; },
        20000))
        << frame.windowTitle().toStdString();
    // The workstation has the printer's model installed (its models are
    // named by their files); the daemon takes the printer's record at its
    // start.
    WriteFile(m_Dir + "/client/Config/Varno VESK 415.default",
              "[Machine Settings]\r\nMachine Type=12\r\n");
    RestartClient("127.0.0.1:" + std::to_string(m_nPort));
    const std::string model = "VESK 415";
    EXPECT_EQ(WaitFor("machine "), "machine 12 " + model);
    ASSERT_GT(Submit("before"), 0);
    ASSERT_TRUE(frame.Sync());
    const std::string server = "127.0.0.1:" + std::to_string(m_nPort);
    EXPECT_EQ(frame.StatusText(2), "Connected to " + server);
    // The title names the printer and its server, not the station's model.
    EXPECT_EQ(frame.windowTitle().toStdString(), model + " on " + server);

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
    const std::string demoTitle = frame.windowTitle().toStdString();
    EXPECT_GT(demoTitle.size(), std::string(" on UNKNOWN").size());
    EXPECT_EQ(demoTitle.substr(demoTitle.size() - 11), " on UNKNOWN") << demoTitle;
    EXPECT_TRUE(RowTexts(frame.QueueView(), 0).empty());
    EXPECT_EQ(WaitFor("link down"), "link down");
    EXPECT_EQ(platform::profile::GetString(ini, "JobManager", "ServerIP", ""), "Unknown");
    EXPECT_EQ(
        platform::profile::GetString(m_Dir + "/client/Config/varno.ini", "Port", "IP_ADDRESS", ""),
        "UNKNOWN");
    EXPECT_EQ(Automation("IsDemoMode").arguments().value(0).toInt(), 1);
    // A job without a printer offers the choice first; the user keeps none
    // and the job is refused. (The window runs on this thread: the call
    // must not block it.)
    answer.reset();
    shown.clear();
    trayfiles::BoxStl(m_Dir + "/tall.stl", 10, 8, 1.5f);
    trayfiles::TrayFile(m_Dir + "/tall.vtf", "tall.stl");
    QDBusMessage refusedCall = QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                              "org.varno.ILoclJQn", "AddJob");
    refusedCall.setArguments({QString::fromStdString(m_Dir + "/tall.vtf"), QString("refused"),
                              1500.0, 0.0, 0.0, 700.0, 60, 1.5, 10, 0, QString(), QString()});
    QDBusPendingCall refused = Connection("caller").asyncCall(refusedCall, 120000);
    std::string messages;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            messages += prompts.Take();
            return !messages.empty() && !shown.empty() && refused.isFinished();
        },
        30000));
    EXPECT_EQ(messages, "This operation requires connection to Server Zuz Erevevu");
    EXPECT_EQ(shown, std::vector<std::string>{""});
    ASSERT_FALSE(refused.isError()) << refused.error().message().toStdString();
    EXPECT_EQ(refused.reply().arguments().value(0).toInt(), -1);

    answer = server;
    // Connect answers once the user has finished with the printer choice
    // (the window runs on this thread: the call must not block it).
    QDBusPendingCall connecting = Connection("caller").asyncCall(
        QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn", "org.varno.ILoclJQn",
                                       "Connect"),
        120000);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return frame.StatusText(2) == "Connected to " + server &&
                   RowTexts(frame.QueueView(), 0) == std::vector<std::string>{"before"};
        },
        30000))
        << frame.StatusText(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return connecting.isFinished(); }, 30000));
    EXPECT_FALSE(connecting.isError()) << connecting.error().message().toStdString();
    EXPECT_EQ(shown.back(), ""); // no printer was chosen
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return frame.Sync() && frame.windowTitle().toStdString() == model + " on " + server;
        },
        20000))
        << frame.windowTitle().toStdString();
    EXPECT_EQ(WaitFor("link up").rfind("link up 127.0.0.1 " + std::to_string(m_nPort), 0), 0u);
    EXPECT_EQ(platform::profile::GetString(ini, "JobManager", "ServerIP", ""), "127.0.0.1");
    EXPECT_EQ(platform::profile::GetInt(ini, "JobManager", "Link Port", 0), m_nPort);
    EXPECT_EQ(Automation("IsDemoMode").arguments().value(0).toInt(), 0);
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

    // A paused job holds the printer, so the dropped package (no tray inside)
    // waits in the queue instead of failing at once and leaving it.
    ASSERT_GT(Submit("holding"), 0);
    ASSERT_TRUE(WaitStatus(frame, "Building"));
    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kPause));
    ASSERT_TRUE(WaitStatus(frame, "Paused"));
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
    ProgramsWindow window(Connection("window"), m_Dir + "/programs");
    CClientFrame& frame = window.frame;
    ScriptedPrompts& prompts = window.prompts;
    Launches& launches = window.launches;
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

// A job's properties that the server cannot give: the reason comes first,
// once, then the job's record alone, as the user reads them in turn.
TEST_F(ClientWindowTest, AFailedPropertiesRequestShowsItsReasonOnceThenTheRecord) {
    struct OrderedPrompts : ScriptedPrompts {
        std::vector<std::string> order;
        int Message(const std::string& text, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons b) override {
            order.push_back("message " + text);
            return ScriptedPrompts::Message(text, icon, b);
        }
        void ShowJobInfo(const CJobInfo& job, const CJobProperties* tray) override {
            order.push_back("record " + job.sTitle);
            ScriptedPrompts::ShowJobInfo(job, tray);
        }
    };
    CClientBus bus(Connection("window"));
    OrderedPrompts prompts;
    CClientFrame frame(bus, prompts, Options());
    ASSERT_GT(Submit("looked at"), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            frame.Sync();
            return RowTexts(frame.QueueView(), 0) == std::vector<std::string>{"looked at"};
        },
        30000));
    // The server goes away with the job still in the window's list; no
    // event is handled from here to the command, so whatever the daemon
    // signals meanwhile waits as it would behind a busy window.
    m_Server->Signal(SIGKILL);
    m_Server->Wait(10s);
    prompts.order.clear();
    frame.QueueView()->SelectRow(0);
    ASSERT_TRUE(frame.RunCommand(clientcmd::kProperties));
    ASSERT_FALSE(prompts.order.empty());
    EXPECT_EQ(prompts.order.back(), "record looked at");
    EXPECT_EQ(prompts.infoModels, std::vector<int>{-1});
    // Signals that came after the answer show nothing they showed before.
    QCoreApplication::processEvents();
    const auto record = std::find(prompts.order.begin(), prompts.order.end(), "record looked at");
    ASSERT_NE(record, prompts.order.begin()) << "the record came before any reason";
    std::vector<std::string> reasons(prompts.order.begin(), record);
    for (const std::string& reason : reasons) {
        EXPECT_EQ(reason.rfind("message ", 0), 0u) << reason;
        EXPECT_GT(reason.size(), std::string("message ").size());
    }
    std::vector<std::string> all = prompts.order;
    all.erase(std::remove(all.begin(), all.end(), "record looked at"), all.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a reason was shown twice";
}

} // namespace client_commands_test
