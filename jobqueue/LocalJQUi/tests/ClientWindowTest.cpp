// The client's window as a user meets it: its rows and its machine status
// dialog from given records, its own commands, and the whole window on a
// private session bus against the real client daemon, which hands the
// commands to a real job queue server on loopback that builds to the
// printer simulator.
#include "ClientWindowFixture.h"

#include "LocalJQUi/ClientIcons.h"
#include "LocalJQUi/ClientRows.h"
#include "LocalJQUi/MachineStatusDlg.h"
#include "VarnoJQUi/JobRows.h"
#include "jq/QueueImage.h"
#include "platform/ArchiveReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <regex>
#include <span>

namespace client_window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using client_window_fixture::ClientWindowTest;
using client_window_fixture::Launches;
using client_window_fixture::Login;
using client_window_fixture::Options;
using client_window_fixture::PathFor;
using client_window_fixture::WithPrograms;
using client_window_fixture::WriteFile;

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
    SaveScreenshot(dlg, "localjq_machine_status_record.png");

    for (std::size_t size : {0u, 40u, 42u, 553u}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(jq::ReadPrinterStatus(std::vector<uint8_t>(size, 1), status));
    }
}

// The head of the queue as the client's automation hands it to the tray
// application's job views (GetJobQueue): null when none can be read.
std::unique_ptr<myel> HeadOfTheQueue(QDBusConnection bus) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                       "org.varno.ILoclJQn", "GetJobQueue");
    call.setArguments({QVariant::fromValue(short(0))});
    const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return nullptr;
    const QByteArray bytes = reply.arguments()[0].toByteArray();
    platform::archive::ArchiveReader ar(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    std::unique_ptr<CJobQueue> queue;
    int32_t word = 0;
    if (!jq::ReadQueueImage(ar, queue, word) || !queue || !queue->GetHead())
        return nullptr;
    return std::make_unique<myel>(*queue->GetHead());
}

// "HH:MM" of the local time `seconds` from now.
std::string LocalClock(int64_t seconds) {
    const std::time_t t = std::time(nullptr) + seconds;
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

// Minutes between two "HH:MM" clock readings, across midnight too.
int ClockMinutesApart(const std::string& a, const std::string& b) {
    const int ma = std::atoi(a.c_str()) * 60 + std::atoi(a.c_str() + 3);
    const int mb = std::atoi(b.c_str()) * 60 + std::atoi(b.c_str() + 3);
    const int d = std::abs(ma - mb) % (24 * 60);
    return std::min(d, 24 * 60 - d);
}

// A job handed to the client shows in the window's queue with the build's
// progress; pause, continue and stop go through the daemon to the server
// (its queue file follows); the machine status names the printed job; a
// delete moves the job to the user's history.
TEST_F(ClientWindowTest, JobCommandsReachTheServerThroughTheClient) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    // A workstation has no record of the printer's model: the status window
    // names it from the printer's record.
    ClientFrameOptions options = Options();
    options.model.clear();
    CClientFrame frame(bus, prompts, options);
    ASSERT_TRUE(frame.Sync()) << bus.Error();
    EXPECT_EQ(frame.StatusText(2).rfind("Connected to 127.0.0.1:", 0), 0u) << frame.StatusText(2);
    EXPECT_EQ(frame.StatusText(1), "Idle");

    // High enough to be still at work after two polls of the client.
    const int number = Submit("tall", 4.0f);
    ASSERT_GT(number, 0);
    ASSERT_TRUE(WaitStatus(frame, "Building")) << bus.Error();
    EXPECT_EQ(RowTexts(frame.QueueView(), 0), std::vector<std::string>{"tall"});
    EXPECT_EQ(RowTexts(frame.QueueView(), 2), std::vector<std::string>{Login()});
    EXPECT_TRUE(
        std::regex_match(RowTexts(frame.QueueView(), 1)[0], std::regex(R"(Building \(\d+\.\d%\))")))
        << RowTexts(frame.QueueView(), 1)[0];
    EXPECT_EQ(frame.StatusText(1), "Building");
    EXPECT_TRUE(frame.TrayIconWanted());

    // Read twice while it is built: the job's record as the client hands it
    // on tells the time left, which falls as the printer takes slices; the
    // message pane tells how much is built and a finish that is now plus
    // that time left.
    struct Reading {
        int slice = 0, slices = 0, left = 0, time = 0;
        std::string pane;
    };
    auto reading = [&] {
        Reading r;
        frame.Sync();
        r.pane = frame.StatusText(0);
        if (const auto head = HeadOfTheQueue(Connection("caller"))) {
            r.slice = head->iCurSlice;
            r.slices = head->iNumSlices;
            r.left = head->iSpare;
            r.time = head->iTime;
        }
        return r;
    };
    std::vector<Reading> readings;
    for (int i = 0; i < 200 && readings.size() < 2; ++i) {
        const Reading r = reading();
        // A reading where the pane's text (the server's status, which the
        // client fetches on its own beat) is about as new as the record, and
        // newer than the last reading's.
        const bool current = r.slice > 0 && r.slices > 0 &&
                             r.pane.find(" % built Job Finish: ") != std::string::npos &&
                             std::abs(std::atoi(r.pane.c_str()) - r.slice * 100 / r.slices) <= 3;
        if (current && (readings.empty() ||
                        (r.slice >= readings.back().slice + 5 && r.pane != readings.back().pane)))
            readings.push_back(r);
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(readings.size(), 2u) << frame.StatusText(0);
    for (const Reading& r : readings)
        std::printf("reading: slice %d of %d, left %d of %d: %s\n", r.slice, r.slices, r.left,
                    r.time, r.pane.c_str());
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.pane);
        EXPECT_GT(r.left, 0);
        EXPECT_LT(r.left, r.time);
        const std::smatch m = [&] {
            std::smatch found;
            std::regex_match(r.pane, found,
                             std::regex(R"((\d+) % built Job Finish: .+ at (\d\d:\d\d))"));
            return found;
        }();
        ASSERT_EQ(m.size(), 3u);
        // The pane and the record were read moments apart: the printer
        // moves on meanwhile, so the finish times may differ by what the
        // slices between the two readings take (plus the pane's whole
        // percent and the minute's rounding).
        const int panePercent = std::stoi(m[1]);
        const int recordPercent = r.slice * 100 / r.slices;
        EXPECT_NEAR(panePercent, recordPercent, 3);
        const int apart = (std::abs(panePercent - recordPercent) + 1) * r.time / 100 / 60 + 1;
        EXPECT_LE(ClockMinutesApart(m[2], LocalClock(r.left)), apart) << r.left << " s left";
    }
    EXPECT_LT(readings[1].left, readings[0].left)
        << "slices " << readings[0].slice << ", " << readings[1].slice;

    // The machine status while it prints: the printer's state, its door
    // locked, both lamps lit, the job with its slice and height as the
    // printer tells them.
    ASSERT_TRUE(frame.RunCommand(clientcmd::kMachineStatus));
    ASSERT_TRUE(frame.StatusDialog());
    {
        const CMachineStatusDlg& dlg = *frame.StatusDialog();
        EXPECT_EQ(dlg.Text(203), "Printing");
        EXPECT_EQ(dlg.Text(3010), "Door is closed and locked");
        EXPECT_TRUE(dlg.LampOn(0));
        EXPECT_TRUE(dlg.LampOn(1));
        EXPECT_EQ(dlg.Text(205), "tall");
        EXPECT_TRUE(std::regex_match(dlg.Text(206), std::regex(R"(Slice \d+ of \d+ \(.*%\))")))
            << dlg.Text(206);
        float printed = -1, height = -1;
        EXPECT_EQ(std::sscanf(dlg.Text(3008).c_str(), "Height %f of %f mm", &printed, &height), 2)
            << dlg.Text(3008);
        EXPECT_GT(printed, 0.0f) << dlg.Text(3008);
        EXPECT_LE(printed, height + 0.05f) << dlg.Text(3008);
        // The layers the printer took, added up, against the share of the
        // job's slices it names.
        int slice = 0, slices = 0;
        ASSERT_EQ(std::sscanf(dlg.Text(206).c_str(), "Slice %d of %d", &slice, &slices), 2);
        EXPECT_NEAR(printed, height * float(slice) / float(slices), 0.05f * height)
            << dlg.Text(3008) << ", " << dlg.Text(206);
        EXPECT_GE(height, 4.0f) << dlg.Text(3008);
        EXPECT_GT(dlg.Progress(), 0);
    }
    SaveScreenshot(*frame.StatusDialog(), "localjq_machine_status_printing.png");
    frame.StatusDialog()->close();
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
    EXPECT_EQ(frame.StatusDialog()->windowTitle().toStdString(), "VESK 415 on  127.0.0.1 Status");
    // Paused, the printer's lamps are out and its door stays locked (a
    // status the printer told in the last seconds stands a while).
    for (int i = 0; i < 40 && frame.StatusDialog()->Text(203) != "Paused"; ++i) {
        std::this_thread::sleep_for(250ms);
        ASSERT_TRUE(frame.RunCommand(clientcmd::kMachineStatus));
    }
    EXPECT_EQ(frame.StatusDialog()->Text(203), "Paused");
    EXPECT_EQ(frame.StatusDialog()->Text(3010), "Door is closed and locked");
    EXPECT_FALSE(frame.StatusDialog()->LampOn(0));
    EXPECT_FALSE(frame.StatusDialog()->LampOn(1));
    // The containers as the client's automation tells them to the job
    // views: the waste's room left is the figure the window shows, and the
    // model and support weights the printer's.
    QDBusMessage call = QDBusMessage::createMethodCall("org.varno.LocalJQ", "/LoclJQn",
                                                       "org.varno.ILoclJQn", "GetResinsStatus");
    const QDBusMessage reply = Connection("window").call(call, QDBus::Block, 60000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QByteArray words = reply.arguments().value(0).toByteArray();
    ASSERT_GE(words.size(), 36);
    auto word = [&words](int at) {
        uint32_t w = 0;
        std::memcpy(&w, words.constData() + at * 4, 4);
        return w;
    };
    const int last = int(words.size() / 12) - 1;
    EXPECT_EQ(frame.StatusDialog()->Text(3013), std::to_string(word(last * 3 + 1)));
    EXPECT_EQ(frame.StatusDialog()->Text(201), std::to_string(word(0 * 3 + 1)));
    EXPECT_EQ(frame.StatusDialog()->Text(3012), std::to_string(word(1 * 3 + 1)));
    EXPECT_NE(frame.StatusDialog()->Text(3013), frame.StatusDialog()->Text(201));
    // The material the printer holds.
    EXPECT_EQ(frame.StatusDialog()->Text(208), "FullCure720");
    SaveScreenshot(*frame.StatusDialog(), "localjq_machine_status.png");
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
    client_window_fixture::DesktopAlertsOn alertsOn(m_Dir + "/window");
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000; // only the daemon's signals refresh the lists
    CClientFrame frame(bus, prompts, options);
    std::vector<std::string> told;
    const auto alert = bus.alert;
    bus.alert = [&](const std::string& text, int ms) {
        told.push_back(text.substr(text.find_first_not_of(" \r\n")) + " " + std::to_string(ms));
        alert(text, ms);
    };
    ASSERT_TRUE(frame.Sync());
    EXPECT_FALSE(frame.isVisible());

    Automation("ShowJobRoster");
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.isVisible(); }, 20000));
    frame.close(); // the close box only hides the window
    EXPECT_FALSE(frame.isVisible());

    Automation("ShowJQWindow", {5});
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts.Take() == "report settings"; }, 20000));

    // The alert is a desktop alert that passes, not a box to answer.
    Automation("SetAllert");
    auto configAlert = [&] {
        const auto texts = client_window_fixture::AlertTexts(frame);
        return texts.size() == 1 &&
               texts[0].rfind("Server configuration has been changed.", 0) == 0;
    };
    EXPECT_TRUE(QTest::qWaitFor(configAlert, 20000))
        << ::testing::PrintToString(client_window_fixture::AlertTexts(frame));
    EXPECT_EQ(prompts.Take(), "");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return client_window_fixture::AlertTexts(frame).empty(); }, 20000));

    Automation("GetCommand", {QVariant::fromValue(uchar(35)), 0, 0});
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.StatusDialog() != nullptr; }, 20000));
    ASSERT_TRUE(frame.StatusDialog());
    EXPECT_NE(frame.StatusDialog()->Text(203), "");
    frame.StatusDialog()->close();

    // Tall enough to be seen building at a poll of the daemon (every 4 s).
    const int number = Submit("signalled", 6.0f);
    ASSERT_GT(number, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return RowTexts(frame.QueueView(), 0) == std::vector<std::string>{"signalled"}; },
        60000));
    // The user's own job's end passes as a desktop alert, not as a box.
    const std::string completed = "Job signalled successfully completed";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto shown = client_window_fixture::AlertTexts(frame);
            return std::find(shown.begin(), shown.end(), completed) != shown.end();
        },
        120000))
        << ::testing::PrintToString(told);
    EXPECT_NE(std::find(told.begin(), told.end(), completed + " 5000"), told.end())
        << ::testing::PrintToString(told);
    EXPECT_EQ(prompts.Take(), "");
}

// A box keeps the window's events going: the daemon's failure that comes
// again while its box is open waits for it and, being the same, is not
// shown twice; boxes are never stacked.
TEST_F(ClientWindowTest, AnEventThatComesAgainWhileItsBoxIsOpenIsShownOnce) {
    // Without its printer the server cannot give the printer's record: each
    // time the studio asks for it the user is told.
    ASSERT_FALSE(WaitFor("machine ").empty());
    m_Printer.reset();
    const std::string noData =
        "Can't receive data from machine. Previous or default settings will be used.";
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000; // only the daemon's signals act
    CClientFrame frame(bus, prompts, options);
    ASSERT_TRUE(frame.Sync());
    int arrived = 0;
    const auto showError = bus.showError;
    bus.showError = [&](const std::string& text) {
        arrived += text == noData;
        showError(text);
    };
    auto ask = [&] { Automation("MashineVar", {QVariant::fromValue(short(0))}); };
    int open = 0, deepest = 0;
    bool again = false;
    prompts.whileAsking = [&] {
        ++open;
        deepest = std::max(deepest, open);
        if (!again) {
            again = true;
            // The same event twice more while this box is open.
            for (int n = 0; n < 2; ++n)
                ask();
            EXPECT_TRUE(QTest::qWaitFor([&] { return arrived == 3; }, 60000));
        }
        --open;
    };
    ask();
    EXPECT_TRUE(QTest::qWaitFor([&] { return arrived == 3 && open == 0; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(deepest, 1);
    ASSERT_EQ(std::count(prompts.asked.begin(), prompts.asked.end(), noData), 1)
        << ::testing::PrintToString(prompts.asked);
    // A later event opens its box again.
    ask();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::count(prompts.asked.begin(), prompts.asked.end(), noData) == 2; },
        60000));
}

// The status bar follows the link: with the daemon gone it says so and no
// longer tells a build or a connection; with the daemon back it tells them
// again.
TEST_F(ClientWindowTest, TheStatusBarFollowsTheDaemon) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000;
    CClientFrame frame(bus, prompts, options);
    const int number = Submit("followed");
    ASSERT_GT(number, 0);
    ASSERT_TRUE(WaitStatus(frame, "Building"));
    EXPECT_EQ(frame.StatusText(1), "Building");
    const std::string server = "127.0.0.1:" + std::to_string(m_nPort);
    EXPECT_EQ(frame.StatusText(2).rfind("Connected to " + server, 0), 0u) << frame.StatusText(2);

    m_Client->Signal(SIGTERM);
    ASSERT_EQ(m_Client->Wait(10s), 0);
    EXPECT_FALSE(frame.Sync());
    EXPECT_NE(frame.StatusText(1), "Building");
    EXPECT_EQ(frame.StatusText(2).find("Connected"), std::string::npos) << frame.StatusText(2);
    EXPECT_NE(frame.StatusText(2), "");
    EXPECT_EQ(frame.StatusText(0), "Ready");
    EXPECT_FALSE(frame.IsCommandEnabled(clientcmd::kMachineStatus));

    m_Client = std::make_unique<ChildProcess>(
        std::vector<std::string>{LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client",
                                 "--ini", m_Dir + "/clientini", "--server", server});
    std::string line;
    ASSERT_TRUE(m_Client->ReadLine(line, 20s));
    ASSERT_EQ(line, "ready");
    ASSERT_FALSE(WaitFor("link up").empty());
    ASSERT_TRUE(frame.Sync());
    EXPECT_EQ(frame.StatusText(2).rfind("Connected to " + server, 0), 0u) << frame.StatusText(2);
    EXPECT_TRUE(prompts.asked.empty()) << ::testing::PrintToString(prompts.asked);
}

// The studio asks for the machine status while the printer cannot be
// reached: no dialog opens, and the user is told why, in the link's words,
// each time it asks, whichever way it asks.
TEST_F(ClientWindowTest, TheMachineStatusOfAnUnreachablePrinterIsToldToTheStudiosUser) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000;
    CClientFrame frame(bus, prompts, options);
    ASSERT_TRUE(frame.Sync());
    m_Server->Signal(SIGTERM);
    ASSERT_EQ(m_Server->Wait(10s), 0);
    ASSERT_FALSE(WaitFor("link down").empty());
    struct Road {
        const char* method;
        QList<QVariant> args;
    };
    const std::vector<Road> roads = {
        {"GetCommand", {QVariant::fromValue(uchar(35)), 0, 0}},
        {"ShowBuildProperties", {}},
        {"ShowJQWindow", {6}},
    };
    std::size_t told = 0;
    for (const Road& road : roads) {
        const QDBusMessage reply = Automation(road.method, road.args);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << road.method;
        EXPECT_TRUE(QTest::qWaitFor([&] { return prompts.asked.size() > told; }, 20000))
            << road.method;
        ASSERT_EQ(prompts.asked.size(), told + 1) << ::testing::PrintToString(prompts.asked);
        const std::string text = prompts.asked.back();
        EXPECT_FALSE(text.empty()) << road.method;
        // The status bar tells the same failure after the server's address.
        EXPECT_NE(frame.StatusText(2).find(": " + text), std::string::npos)
            << frame.StatusText(2) << " / " << text;
        EXPECT_EQ(frame.StatusDialog(), nullptr) << road.method;
        told = prompts.asked.size();
    }
}

// The server's printer does not answer: the job waits and the status bar
// says why, in the server's words, after the link to the server.
TEST_F(ClientWindowTest, APrinterThatDoesNotAnswerIsShownInTheStatusBar) {
    m_Printer.reset();
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000;
    CClientFrame frame(bus, prompts, options);
    const int number = Submit("unanswered");
    ASSERT_GT(number, 0);
    const std::string connected = "Connected to 127.0.0.1:" + std::to_string(m_nPort);
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end &&
           frame.StatusText(2).size() <= connected.size()) {
        ASSERT_TRUE(frame.Sync());
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(frame.StatusText(2).rfind(connected + ": ", 0), 0u) << frame.StatusText(2);
    EXPECT_GT(frame.StatusText(2).size(), connected.size() + 2) << frame.StatusText(2);
    EXPECT_EQ(ServerState(number), jq::kStateWaiting);
    EXPECT_EQ(RowTexts(frame.QueueView(), 0), std::vector<std::string>{"unanswered"});
}

// View of the job being built: its picture shows, or one box says it could
// not be read; either way the link to the server stays up.
TEST_F(ClientWindowTest, ViewOfTheJobBeingBuiltKeepsTheLink) {
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 600000;
    CClientFrame frame(bus, prompts, options);
    const int number = Submit("viewed");
    ASSERT_GT(number, 0);
    ASSERT_TRUE(WaitStatus(frame, "Building"));
    frame.QueueView()->SelectRow(0);
    auto pictureShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Job Review - [viewed]")
                return true;
        return false;
    };
    ASSERT_TRUE(frame.RunCommand(clientcmd::kView));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pictureShown() || !prompts.asked.empty(); }, 60000));
    QCoreApplication::processEvents();
    if (!pictureShown()) {
        EXPECT_EQ(prompts.asked,
                  std::vector<std::string>{"The Job's picture could not be read from the server"});
    } else {
        EXPECT_TRUE(prompts.asked.empty()) << ::testing::PrintToString(prompts.asked);
    }
    ASSERT_TRUE(frame.Sync());
    const std::string connected = "Connected to 127.0.0.1:" + std::to_string(m_nPort);
    EXPECT_EQ(frame.StatusText(2).rfind(connected, 0), 0u) << frame.StatusText(2);
    EXPECT_EQ(ServerState(number), jq::kStateBuilding);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Job Review - [viewed]")
            w->close();
}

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
        // Before any status has come: a picture of its own, apart from the
        // filled window's.
        if (c.picture == 212)
            SaveScreenshot(dlg, "localjq_machine_status_unfilled.png");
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

} // namespace client_window_test
