// Job status reports reach the host's receiver as events with values.
#include "LayerSectionApp.h"

#include "LayerSection/LayerSection.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace engine_status_test {

namespace {

using platform::events::Event;
using platform::events::Receiver;
using platform::events::Target;

// The handler holds this object's address, so a Seen must stay where it was built: a copy would
// share the receiver and go on filling the original's events.
struct Seen {
    std::vector<Event> events;
    std::shared_ptr<Receiver> receiver = Receiver::Create([this](const Event& e) {
        events.push_back(e);
        // An answer unlike the 0 and 1 that PostJobStatus gives by itself, so a test can tell when
        // the receiver's own answer came back.
        return int64_t(77);
    });
};

TEST(EngineStatus, ReportsCarryTheStatusAndTheSliceOrTheNearbyPrinterSlice) {
    struct Row {
        const char* name;
        int current;
        int printer;
        int expectedSlice;
    };
    // The printer's slice replaces the current one when it is at most 10 behind: 50 - 40 = 10
    // reports 40, while 50 - 39 = 11 and a printer already at 51 both report 50.
    const Row rows[] = {
        {"printer slice 10 below is reported", 50, 40, 40},
        {"printer slice 11 below is not", 50, 39, 50},
        {"the current slice itself", 50, 50, 50},
        {"a printer slice ahead is not", 50, 51, 50},
    };
    for (const Row& row : rows) {
        CLayerSectionApp app;
        Seen seen;
        app.SetUpdateTarget(Target(seen.receiver));
        app.SetCurrentSlice(row.current);
        app.SetPrinterSlice(uint16_t(row.printer));
        // With true the call does not wait for the handler: it returns 1, not 77, and the event is
        // collected by the Pump() below on this same thread.
        EXPECT_EQ(app.PostJobStatus(kJobPrinting, true), 1) << row.name;
        seen.receiver->Pump();
        ASSERT_EQ(seen.events.size(), 1u) << row.name;
        EXPECT_EQ(seen.events[0].id, uint32_t(kEventJobStatus));
        EXPECT_EQ(seen.events[0].wParam, kJobPrinting);
        EXPECT_EQ(seen.events[0].lParam, row.expectedSlice) << row.name;
    }
}

TEST(EngineStatus, ReportAgainKeepsTheStatusAndNoReceiverStillStoresIt) {
    CLayerSectionApp app;
    EXPECT_EQ(app.GetStatus(), kJobNone);
    EXPECT_EQ(app.PostJobStatus(kJobPreparing, true), 0); // nobody listens
    EXPECT_EQ(app.GetStatus(), kJobPreparing);
    // Listening starts after the first report, so the single event counted below can come only
    // from the repeated one.
    Seen seen;
    app.SetUpdateTarget(Target(seen.receiver));
    // This value is a request and not a status to store: the engine sends the status it already
    // has, so the event carries kJobPreparing.
    app.PostJobStatus(kJobReportAgain, true);
    EXPECT_EQ(app.GetStatus(), kJobPreparing);
    seen.receiver->Pump();
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0].wParam, kJobPreparing);
}

TEST(EngineStatus, AnUnsynchronisedReportWaitsForTheReceiversAnswer) {
    CLayerSectionApp app;
    Seen seen;
    app.SetUpdateTarget(Target(seen.receiver));
    int answer = 0;
    // With false the call blocks until the receiver has answered, and this thread is the one that
    // pumps it; made from here, the call would wait for itself.
    std::thread engine([&] { answer = app.PostJobStatus(kJobStopped, false); });
    // The events are read without a lock, which relies on the handler running on the thread that
    // pumps. The short wait lets the condition be checked again every few milliseconds.
    while (seen.events.empty())
        seen.receiver->WaitAndPump(std::chrono::milliseconds(5));
    // The answer is written by the other thread and may be read only after the join.
    engine.join();
    EXPECT_EQ(answer, 77);
}

TEST(EngineStatus, QuestionsAreAnsweredNoWithoutAUserOrWithMessagesSuppressed) {
    CLayerSectionApp app;
    EXPECT_FALSE(app.Ask("continue?"));
    app.SetQuestionHandler([](const std::string&) { return true; });
    EXPECT_TRUE(app.Ask("continue?"));
    // The handler that has just said yes stays set, so the no that follows comes from the
    // suppression alone.
    app.SetNoShowMessages(1);
    EXPECT_FALSE(app.Ask("continue?"));
}

// Abort/Retry/Ignore questions: the station's own three-way answer; a
// station with yes/no questions only retries on yes and aborts on no;
// headless the job is aborted; with messages suppressed it goes on
// unattended (ignore), whatever handler there is.
TEST(EngineStatus, AbortRetryIgnoreQuestionsFallBackAsTheStationAllows) {
    using Answer = CLayerSectionApp::Answer;
    // Where both handlers are set, their answers differ in effect: a yes would give Retry, but the
    // three-way Abort must win, and a no would give Abort where Ignore is expected.
    const struct {
        const char* name;
        int yesNo;                   // -1 no yes/no handler, else its answer
        std::optional<Answer> given; // the three-way handler's answer
        bool suppressed;
        Answer expected;
    } rows[] = {
        {"headless", -1, std::nullopt, false, Answer::Abort},
        {"yes", 1, std::nullopt, false, Answer::Retry},
        {"no", 0, std::nullopt, false, Answer::Abort},
        {"three-way ignore", 0, Answer::Ignore, false, Answer::Ignore},
        {"three-way retry", -1, Answer::Retry, false, Answer::Retry},
        {"three-way abort", 1, Answer::Abort, false, Answer::Abort},
        {"suppressed, headless", -1, std::nullopt, true, Answer::Ignore},
        {"suppressed, three-way abort", 1, Answer::Abort, true, Answer::Ignore},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CLayerSectionApp app;
        // Both handlers count here, so a question put to one and then to the other would show as
        // 2.
        int asked = 0;
        if (row.yesNo >= 0)
            app.SetQuestionHandler([&](const std::string& q) {
                EXPECT_EQ(q, "wait?");
                ++asked;
                return row.yesNo == 1;
            });
        if (row.given)
            app.SetAbortRetryIgnoreHandler([&](const std::string& q) {
                EXPECT_EQ(q, "wait?");
                ++asked;
                return *row.given;
            });
        app.SetNoShowMessages(row.suppressed ? 1 : 0);
        EXPECT_EQ(app.AskAbortRetryIgnore("wait?"), row.expected);
        // Nobody is asked while messages are suppressed; one handler otherwise.
        EXPECT_EQ(asked, row.suppressed || (row.yesNo < 0 && !row.given) ? 0 : 1);
    }
}

// The printer's material data is asked through a job's sending thread only:
// without a job the record stays as it was and nothing waits; a call
// without names or record does nothing.
TEST(EngineStatus, TheMaterialDataExportChangesNothingWithoutAJob) {
    // A running job would give the export a thread to ask through, and the calls below would no
    // longer test the case without one.
    ASSERT_FALSE(TheApp().IsSendLoopRunning());
    Machine_Var record{};
    // Recognisable values, so that a record reset or filled by the export differs from the copy
    // taken below.
    record.ResolutionType = 2;
    record.AtLeastDelayTimeBetweenLayers = -7;
    const Machine_Var before = record;
    const char* names[] = {"FullCure720"};
    // The time limit tells a call that returns at once from one that waits for a printer's reply.
    const auto start = std::chrono::steady_clock::now();
    ReadLiquidsParams(&record, 0, names, 1);
    ReadLiquidsParams(&record, 0, nullptr, 1);
    ReadLiquidsParams(nullptr, 0, names, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST(EngineStatus, ExportsReadTheProcessEngineAndNeverThrow) {
    EXPECT_EQ(SetNoShowMessages(1), 1);
    EXPECT_EQ(TheApp().NoShowMessages(), 1);
    TheApp().SetError(kErrSliceFailed, "a reason");
    EXPECT_STREQ(GetError(), "a reason");
    EXPECT_EQ(GetErrorCode(), kErrSliceFailed);
    // Without a prepared tray there is nothing to compose.
    EXPECT_EQ(AssemblyTray(), 0);
    // The exports work on the one engine of the process, so the error and the suppression are put
    // back for the tests that run after this one.
    TheApp().SetError(kErrNone, "");
    SetNoShowMessages(0);
}

TEST(EngineStatus, TheMachineExportsReadTheEnginesRecords) {
    const EngineSettings before = TheApp().Settings();
    EngineSettings s = before;
    // The job type is read from the record and needs no machine; without a machine the other two
    // exports give 0.
    s.machine.reset();
    s.record.iJobType = 2;
    TheApp().ApplySettings(s);
    EXPECT_EQ(GetJobType(), 2);
    EXPECT_EQ(IsMParamsInit(), 0);
    EXPECT_EQ(GetMashineVersion(), 0);
    Machine_Var machine;
    machine.PrinterType = 12;
    s.machine = machine;
    TheApp().ApplySettings(s);
    EXPECT_EQ(IsMParamsInit(), 1);
    EXPECT_EQ(GetMashineVersion(), 12);
    // The checks above are EXPECTs, which go on after a failure, so the engine gets its former
    // settings back even then.
    TheApp().ApplySettings(before);
}

} // namespace

} // namespace engine_status_test
