#include "VxJobViews/JobManager.h"
#include "VxJobViews/RefreshCycle.h"

#include "JobViewsFixtures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

namespace job_manager_test {

using jobviews_fixtures::Image;
using jobviews_fixtures::ImageOf;
using jobviews_fixtures::Job;
using jobviews_fixtures::Station;

TEST(JobManager, ListReadsOverASequenceOfImages) {
    CJobManager m(Station());
    myel a = Job(1, 0), b = Job(2, 12);
    a.iNumSlices = 100;
    myel aLater = a;
    aLater.iCurSlice = 10;
    myel aRetimed = a;
    aRetimed.iSpare = 999; // not a compared field
    aRetimed.sTitle = "renamed";
    std::vector<uint8_t> damaged = Image({a, b});
    damaged.resize(damaged.size() - 3);
    // (image, reached, outcome, rows afterwards)
    const struct {
        std::vector<uint8_t> image;
        bool reached;
        ListOutcome outcome;
        std::size_t rows;
    } steps[] = {
        {Image({a, b}), true, ListOutcome::Refill, 2},
        {Image({a, b}), true, ListOutcome::Unchanged, 2},
        {Image({aRetimed, b}), true, ListOutcome::Unchanged, 2},
        {Image({aLater, b}), true, ListOutcome::Refill, 2},
        {Image({b, aLater}), true, ListOutcome::Refill, 2},
        {Image({b}), true, ListOutcome::Refill, 1},
        {{}, false, ListOutcome::Failed, 1},
        {{}, true, ListOutcome::Failed, 1},
        {damaged, true, ListOutcome::Failed, 1},
        {Image({}), true, ListOutcome::Empty, 0},
        {Image({}), true, ListOutcome::Empty, 0},
        {Image({a}), true, ListOutcome::Refill, 1},
    };
    int i = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(m.LoadServerList(false, s.reached, s.image, 0), s.outcome) << i;
        EXPECT_EQ(m.QueueRows().size(), s.rows) << i;
        ++i;
    }
    // The rows of an unchanged image keep the texts of the last refill.
    EXPECT_EQ(m.QueueRows()[0].cells[0], "job1");
}

// A job seen in the queue that the server then reports failed, in the queue
// (it halts it) or in the history (it failed before its first layer), is
// told once with its failure's text; a job failed before the window first
// saw it, or one that completed, is not.
TEST(JobManager, AJobSeenUnderWayThatFailsIsToldOnce) {
    CJobManager m(Station());
    std::vector<std::string> told;
    m.onJobFailed = [&](const myel& job) { told.push_back(job.sTitle + ": " + job.sText3); };
    // (key, state, failure's text); records are made in place, as a copied
    // one loses its text.
    struct J {
        int key, state;
        const char* failure = "";
    };
    // (a queue or a history read, its jobs, what was told after it)
    const struct {
        bool history;
        std::vector<J> jobs;
        std::vector<std::string> told;
    } steps[] = {
        {false, {{1, 6, "old failure"}, {2, 1}, {3, 0}, {4, 12}}, {}},
        {false, {{1, 6, "old failure"}, {2, 0}, {3, 0}, {4, 1}}, {}},
        {false, {{1, 6}, {2, 6, "Printer link lost"}, {3, 5}, {4, 1}}, {"job2: Printer link lost"}},
        // Seen again in Error: not told again.
        {false, {{2, 6, "Printer link lost"}, {4, 1}}, {"job2: Printer link lost"}},
        {true,
         {{4, 6, "Slicing failed"}, {3, 5}},
         {"job2: Printer link lost", "job4: Slicing failed"}},
        {false, {{5, 0}}, {"job2: Printer link lost", "job4: Slicing failed"}},
        {false, {{5, 2}}, {"job2: Printer link lost", "job4: Slicing failed"}},
        // A job seen stopped (or waiting) that fails when it is started again.
        {false,
         {{5, 10, "Out of material"}},
         {"job2: Printer link lost", "job4: Slicing failed", "job5: Out of material"}},
        // Done with in the history: a later failure under its key is another job's.
        {true,
         {{3, 5}},
         {"job2: Printer link lost", "job4: Slicing failed", "job5: Out of material"}},
    };
    int i = 0;
    for (const auto& s : steps) {
        std::vector<std::unique_ptr<myel>> jobs;
        std::vector<const myel*> list;
        for (const J& j : s.jobs) {
            jobs.push_back(std::make_unique<myel>());
            myel& made = *jobs.back();
            made.iJobNumber = made.iStartNumber = j.key;
            made.iState = j.state;
            made.sTitle = "job" + std::to_string(j.key);
            made.sText3 = j.failure;
            list.push_back(&made);
        }
        m.LoadServerList(s.history, true, ImageOf(list), 0);
        EXPECT_EQ(told, s.told) << i++;
    }
}

TEST(JobManager, RefillKeepsTheQueueSelectionAndEmptyHidesTheConsumption) {
    CJobManager m(Station());
    m.LoadServerList(false, true, Image({Job(1, 12), Job(2, 12), Job(3, 12)}), 0);
    m.LoadServerList(true, true, Image({Job(7, 5)}), 0);
    m.SelectQueueRow(2);
    m.LoadServerList(false, true, Image({Job(3, 12), Job(1, 12)}), 0);
    EXPECT_EQ(m.QueueSelection(), 0);
    // A history refill loses the history's selection, keeps the queue's.
    m.SelectHistoryRow(0);
    m.SelectQueueRow(1);
    m.LoadServerList(true, true, Image({Job(7, 5), Job(8, 5)}), 0);
    EXPECT_EQ(m.QueueSelection(), 1);
    EXPECT_EQ(m.HistorySelection(), -1);
    EXPECT_TRUE(m.ConsumptionShown());
    m.LoadServerList(false, true, Image({}), 0);
    EXPECT_FALSE(m.ConsumptionShown());
    EXPECT_EQ(m.QueueSelection(), -1);
    m.LoadServerList(false, true, Image({Job(4, 12)}), 0);
    EXPECT_TRUE(m.ConsumptionShown());
}

TEST(JobManager, StatusBarProgressFollowsPreparation) {
    CJobManager m(Station());
    myel job = Job(1, 0);
    job.iNumSlices = 100;
    job.bProgress = 40;
    job.sText3 = "slicing";
    m.LoadServerList(false, true, Image({job}), 0);
    myel& started = job;
    // A build at its start slice shows its preparation.
    m.IsQueueChanged(*std::unique_ptr<CJobQueue>(GetQueueForVX(ImageOf({&started}), nullptr)),
                     m.Queue());
    EXPECT_TRUE(m.Progress().shown);
    EXPECT_EQ(m.Progress().percent, 40);
    EXPECT_EQ(m.Progress().text, "slicing");
    started.iCurSlice = 1;
    m.IsQueueChanged(*std::unique_ptr<CJobQueue>(GetQueueForVX(ImageOf({&started}), nullptr)),
                     m.Queue());
    EXPECT_FALSE(m.Progress().shown);
}

// The server's words why the head job waits reach the status bar on every
// read of the queue, also when only the job's status text changed (which
// does not refill the list); a failed read leaves them as they were.
TEST(JobManager, TheHeadJobThatWaitsForThePrinterSaysWhy) {
    CJobManager m(Station());
    struct Made {
        int id, state;
        const char* text;
    };
    // The image of jobs made in place (a copied job loses its status text).
    auto image = [](const std::vector<Made>& made) {
        std::deque<myel> jobs;
        std::vector<const myel*> list;
        for (const Made& j : made) {
            jobs.push_back(Job(j.id, j.state));
            jobs.back().sText3 = j.text;
            list.push_back(&jobs.back());
        }
        return ImageOf(list);
    };
    const char* kAway = "Failed to connect to 3D Printer";
    struct Row {
        const char* name;
        std::vector<Made> jobs;
        bool reached;
        std::string waiting;
    };
    const Row rows[] = {
        {"waiting, no word yet", {{1, 12, ""}}, true, ""},
        {"the printer does not answer", {{1, 12, kAway}}, true, kAway},
        {"a failed read", {{1, 12, ""}}, false, kAway},
        {"the same list again", {{1, 12, kAway}}, true, kAway},
        {"only the head counts", {{1, 12, ""}, {2, 12, kAway}}, true, ""},
        {"the head waits again", {{2, 12, kAway}, {1, 12, ""}}, true, kAway},
        {"a failed job's text", {{2, 6, kAway}}, true, ""},
        {"preparing", {{2, 1, "Preprocessing - Model 1 of 1"}}, true, ""},
        {"set aside once more", {{2, 12, kAway}}, true, kAway},
        {"an empty queue", {}, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m.LoadServerList(false, row.reached, image(row.jobs), 0);
        EXPECT_EQ(m.Progress().waiting, row.waiting);
    }
    // The history's jobs say nothing of the queue's head.
    m.LoadServerList(false, true, image({{3, 12, kAway}}), 0);
    m.LoadServerList(true, true, image({{4, 12, ""}}), 0);
    EXPECT_EQ(m.Progress().waiting, kAway);
}

TEST(JobManager, FindJobByEitherId) {
    CJobManager m(Station());
    m.LoadServerList(false, true, Image({Job(4, 12, 40), Job(5, 12)}), 0);
    m.LoadServerList(true, true, Image({Job(7, 5)}), 0);
    EXPECT_EQ(m.FindJob(40, false, false)->iJobNumber, 4);
    EXPECT_EQ(m.FindJob(5, false, false)->iJobNumber, 5);
    EXPECT_EQ(m.FindJob(0, false, true)->iJobNumber, 4);
    EXPECT_EQ(m.FindJob(-1, false, false), nullptr);
    EXPECT_EQ(m.FindJob(0, true, true), nullptr);
    EXPECT_EQ(m.FindJob(7, false, false), nullptr);
    EXPECT_EQ(m.FindJob(7, true, false)->iJobNumber, 7);
}

TEST(JobManager, PreviewRenewedEvery50SlicesWith3dProgress) {
    CJobManager m(Station());
    m.m_bShow3dProgress = true;
    // (current slice of the head job 4, the job previewed: 0 none)
    const std::pair<int, int> steps[] = {{10, 4}, {40, 0}, {60, 0}, {61, 4}, {100, 0}, {112, 4}};
    for (const auto& [slice, previewed] : steps) {
        myel head = Job(4, 0);
        head.iNumSlices = 500;
        head.iCurSlice = slice;
        m.LoadServerList(false, true, Image({head, Job(5, 12)}), 0);
        const CJobManager::PreviewRequest r = m.NextPreview();
        EXPECT_EQ(r.jobId, previewed) << slice;
        if (r.jobId) {
            EXPECT_TRUE(r.show3d);
        }
    }
    // Another head: at once.
    m.LoadServerList(false, true, Image({Job(5, 0)}), 0);
    EXPECT_EQ(m.NextPreview().jobId, 5);
    // Without 3D progress: the selected job's picture, once.
    m.m_bShow3dProgress = false;
    m.LoadServerList(false, true, Image({Job(5, 0), Job(6, 12)}), 0);
    m.SelectQueueRow(1);
    EXPECT_EQ(m.NextPreview().jobId, 6);
    EXPECT_EQ(m.NextPreview().jobId, 0);
    m.m_bClosing = true;
    m.SelectQueueRow(0);
    EXPECT_EQ(m.NextPreview().jobId, 0);
}

// The job a click on the preview shows large: the queue's selection, the
// history's, the head; none without jobs.
TEST(JobManager, TheTrayWindowsJobFollowsTheSelection) {
    CJobManager m(Station());
    EXPECT_EQ(m.TrayWindowJob(), 0);
    m.LoadServerList(false, true, Image({Job(4, 0, 40), Job(5, 12)}), 0);
    m.LoadServerList(true, true, Image({Job(7, 5), Job(8, 6, 80)}), 0);
    EXPECT_EQ(m.TrayWindowJob(), 4);
    m.SelectQueueRow(1);
    EXPECT_EQ(m.TrayWindowJob(), 5);
    m.SelectHistoryRow(1);
    EXPECT_EQ(m.TrayWindowJob(), 8);
    m.SelectHistoryRow(-1);
    EXPECT_EQ(m.TrayWindowJob(), 4);
    // The history's row read again without its job: nothing to show.
    m.SelectHistoryRow(0);
    m.LoadServerList(true, true, Image({Job(9, 5)}), 0);
    m.SelectHistoryRow(0);
    EXPECT_EQ(m.TrayWindowJob(), 9);
    m.LoadServerList(false, true, Image({}), 0);
    m.SelectHistoryRow(-1);
    EXPECT_EQ(m.TrayWindowJob(), 0);
}

TEST(JobManager, JobViewValuesFromTheContainers) {
    CJobManager m(Station());
    std::vector<uint8_t> status;
    for (uint32_t w : {2000u, 1500u, 0u, 3600u, 1200u, 0u, 10000u, 200u, 0u})
        for (int i = 0; i < 4; ++i)
            status.push_back(uint8_t(w >> (8 * i)));
    ASSERT_TRUE(m.LoadResinsStatus(true, status));
    std::string name = "x";
    float amount = -1, capacity = -1;
    ASSERT_TRUE(m.JobViewValue(102, name, amount, capacity));
    EXPECT_EQ(name, "Waste");
    EXPECT_EQ(amount, 200);
    EXPECT_EQ(capacity, 10000);
    ASSERT_TRUE(m.JobViewValue(103, name, amount, capacity));
    EXPECT_EQ(name, "S1");
    EXPECT_EQ(amount, 1200);
    ASSERT_TRUE(m.JobViewValue(104, name, amount, capacity));
    EXPECT_EQ(name, "<M1>");
    // No third container: the amounts stay, the name is emptied.
    EXPECT_FALSE(m.JobViewValue(105, name, amount, capacity));
    EXPECT_EQ(name, "");
    EXPECT_EQ(amount, 1500);
    EXPECT_FALSE(m.LoadResinsStatus(false, status));
}

// --- the refresh cycle over a client in this process ---

// Answers each call from the next scripted reply, on the event loop.
class ScriptedClient : public IJobQueueClient {
public:
    bool IsGlobal() const override { return true; }
    bool CreateDispatch() override { return true; }
    void CreateDispatchAsync(QObject* c, std::function<void(bool)> done) override {
        QTimer::singleShot(0, c, [done, this] { done(present); });
    }
    void ReleaseDispatch() override {}
    bool HasObject() const override { return present; }
    void SetCallTimeoutCap(int) override {}
    void GetJobQueueAsync(short mode, QObject* c, JQDone done) override {
        calls.push_back(mode ? "history" : "queue");
        Answer(c, std::move(done));
    }
    void GetResinsStatusAsync(QObject* c, JQDone done) override {
        calls.push_back("resins");
        Answer(c, std::move(done));
    }
    void GetCommandAsync(int, int, int, QObject* c, JQDone done) override { Answer(c, done); }
    void GetEditCommandAsync(int, QObject* c, JQDone done) override { Answer(c, done); }
    void GetPreviewCommandAsync(int, bool, QObject* c, JQDone done) override { Answer(c, done); }
    void ShowJQWindowAsync(int, int, QObject* c, JQDone done) override { Answer(c, done); }
    void RefreshAsync(QObject* c, JQDone done) override { Answer(c, done); }
    void GetMashineVarAsync(short, QObject* c, JQDone done) override { Answer(c, done); }

    // The replies in order; a missing one fails. `hold` keeps the next
    // answer back until Release.
    std::deque<JQReply> replies;
    std::vector<std::string> calls;
    bool present = true;
    bool hold = false;
    std::function<void()> held;
    void Release() {
        hold = false;
        if (held)
            std::exchange(held, {})();
    }

private:
    void Answer(QObject* c, JQDone done) {
        JQReply reply;
        if (!replies.empty()) {
            reply = replies.front();
            replies.pop_front();
        }
        auto send = [c, done, reply] { QTimer::singleShot(0, c, [done, reply] { done(reply); }); };
        if (hold)
            held = send;
        else
            send();
    }
};

class Chooser : public IJobQueueChooser {
public:
    explicit Chooser(ScriptedClient& client) : m_Client(client) {}
    void Choose(QObject* c, std::function<void(IJobQueueClient*)> done) override {
        m_Client.CreateDispatchAsync(c,
                                     [this, done](bool made) { done(made ? &m_Client : nullptr); });
    }

private:
    ScriptedClient& m_Client;
};

JQReply Reply(const std::vector<uint8_t>& bytes) {
    JQReply r;
    r.reached = true;
    r.value = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return r;
}

class RefreshCycleTest : public ::testing::Test {
protected:
    // Runs the loop until `count` cycles were reported.
    void Cycles(std::size_t count) {
        QEventLoop loop;
        QTimer limit;
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(5000);
        while (reports.size() < count && limit.isActive())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_GE(reports.size(), count);
    }
    std::string Line(const CycleReport& r) {
        return std::string(ListOutcomeName(r.queue)) + " " + ListOutcomeName(r.history) + " " +
               (r.resins ? "ok" : "failed");
    }

    int argc = 1;
    char name[16] = "test";
    char* argv[1] = {name};
    QCoreApplication app{argc, argv};
    CJobManager manager{Station()};
    ScriptedClient client;
    Chooser chooser{client};
    CRefreshCycle cycle{manager, chooser};
    std::vector<CycleReport> reports;
    int outages = 0;

    void SetUp() override {
        cycle.onCycle = [this](const CycleReport& r) { reports.push_back(r); };
        cycle.onOutage = [this] { ++outages; };
    }
};

TEST_F(RefreshCycleTest, TableOfCycles) {
    const std::vector<uint8_t> status(12 * 3, 1);
    const std::vector<uint8_t> one = Image({Job(1, 12)}), two = Image({Job(1, 12), Job(2, 12)});
    // Per cycle: the replies (queue, history, resins) and the line.
    const struct {
        std::vector<JQReply> replies;
        const char* line;
        int outages;
        bool present = true; // a job queue program to read from
    } table[] = {
        // no job queue program at all: nothing read, nothing told
        {{}, "failed failed failed", 0, false},
        {{Reply(one), Reply(one), Reply(status)}, "refill refill ok", 0},
        {{Reply(one), Reply(one), Reply(status)}, "unchanged unchanged ok", 0},
        {{Reply(two), Reply(Image({})), Reply(status)}, "refill empty ok", 0},
        // the server is away: one notice for the whole outage
        {{JQReply{}}, "failed failed failed", 1},
        {{JQReply{}}, "failed failed failed", 1},
        {{Reply(two), Reply(one), JQReply{}}, "unchanged refill failed", 1},
        {{Reply(two), Reply(one), Reply(status)}, "unchanged unchanged ok", 1},
        // answered in between: a new outage is told again
        {{Reply(two), JQReply{}}, "unchanged failed failed", 2},
        // then no program at all: told no more
        {{}, "failed failed failed", 2, false},
    };
    std::size_t n = 0;
    for (const auto& row : table) {
        client.present = row.present;
        client.replies.assign(row.replies.begin(), row.replies.end());
        ASSERT_TRUE(cycle.Tick());
        Cycles(++n);
        EXPECT_EQ(Line(reports.back()), row.line) << n;
        EXPECT_EQ(outages, row.outages) << n;
    }
}

TEST_F(RefreshCycleTest, TicksSkippedWhileRunningClosingOrRestarting) {
    const std::vector<uint8_t> one = Image({Job(1, 12)});
    client.replies = {Reply(one), Reply(one), Reply(std::vector<uint8_t>(24, 1))};
    client.hold = true;
    ASSERT_TRUE(cycle.Tick());
    // The queue's read is held: the ticks meanwhile start nothing.
    QCoreApplication::processEvents();
    EXPECT_FALSE(cycle.Tick());
    EXPECT_FALSE(cycle.Tick());
    EXPECT_EQ(client.calls, (std::vector<std::string>{"queue"}));
    client.Release();
    Cycles(1);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"queue", "history", "resins"}));
    manager.m_bRestarting = true;
    EXPECT_FALSE(cycle.Tick());
    manager.m_bRestarting = false;
    // Closing while a read is on its way: its answer changes nothing.
    client.replies = {Reply(Image({Job(1, 12), Job(2, 12)}))};
    client.hold = true;
    ASSERT_TRUE(cycle.Tick());
    QCoreApplication::processEvents();
    manager.m_bClosing = true;
    client.Release();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(manager.QueueRows().size(), 1u);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(cycle.Tick());
}

// No job queue program to reach: nothing is read, and no outage is told
// (there was nobody to fail a reading).
TEST_F(RefreshCycleTest, NoProgramNoReads) {
    client.present = false;
    ASSERT_TRUE(cycle.Tick());
    Cycles(1);
    EXPECT_TRUE(client.calls.empty());
    EXPECT_EQ(outages, 0);
}

} // namespace job_manager_test
