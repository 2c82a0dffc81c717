/*
 * Checks which job commands are enabled for a selected row and which steps a command or a drop is
 * turned into. Each test fills a CJobManager from queue and history images built in memory,
 * selects a row and asks IsCommandEnabled, PlanCommand, PlanDrop or the toolbar functions.
 * Questions to the user go to a scripted prompt that records them, so a test can compare both what
 * was asked and what would be sent. The plans are only inspected here, never carried out. Asking
 * whether a command is enabled can itself change the manager's 3D progress state, so the order of
 * calls matters in the tests that look at it.
 */
#include "VxJobViews/JobCommands.h"

#include "JobViewsFixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace job_commands_test {

using jobviews_fixtures::Image;
using jobviews_fixtures::ImageOf;
using jobviews_fixtures::Job;
using jobviews_fixtures::Station;

// A manager holding the queue and history given.
std::unique_ptr<CJobManager> Manager(const std::vector<myel>& queue,
                                     const std::vector<myel>& history, bool global) {
    auto m = std::make_unique<CJobManager>(Station());
    m->m_bGlobalServer = global;
    // The first flag picks the list, false for the queue and true for the history. The second says
    // that the server was reached; with false the read would count as failed.
    m->LoadServerList(false, true, Image(queue), 0);
    m->LoadServerList(true, true, Image(history), 0);
    return m;
}

// A prompt that gives the same yes or no to every question and keeps the ids in the order they
// were asked. An empty list therefore proves that nothing was asked.
class Answers : public IJobPrompt {
public:
    explicit Answers(bool yes, std::optional<int> slice = std::nullopt)
        : m_bYes(yes), m_Slice(slice) {}
    bool Confirm(int id) override {
        asked.push_back(id);
        return m_bYes;
    }
    std::optional<int> AskSlice(int proposal, int maximum) override {
        // AskSlice is given no id, so the dialog's id is recorded here to let it appear in the
        // same list as the other questions.
        asked.push_back(jobcmd::kResumeDialog);
        proposed = {proposal, maximum};
        // A no gives nullopt, which is different from any slice. A yes gives the fixed slice if
        // the test set one, otherwise the proposal: for a proposal of 41, Answers(true, 17)
        // returns 17 and Answers(true) returns 41.
        return m_bYes ? std::optional<int>(m_Slice.value_or(proposal)) : std::nullopt;
    }
    std::vector<int> asked;
    std::pair<int, int> proposed{};

private:
    bool m_bYes;
    std::optional<int> m_Slice;
};

myel Owned(myel job, const char* owner) {
    job.sOwner = owner;
    return job;
}

// The head job in each state below a second job in each state, each command
// for the second row and the first row, against the rules worked by hand.
TEST(JobCommands, EnableRulesForEveryStateAndSelection) {
    auto expected = [](int id, int row, int head, int job, bool global) {
        // The selected row's own state decides most rules, while some also look at the head, so
        // both are kept apart: row 0 is the head itself, row 1 the job below it.
        const int state = row == 0 ? head : job;
        auto in = [](int s, std::initializer_list<int> l) {
            return std::find(l.begin(), l.end(), s) != l.end();
        };
        // A head in one of the listed states blocks resuming the row below it, but not itself.
        // With the global server and a second job in state 12, a head in state 0 gives false for
        // row 1 and a head in state 2 gives true.
        const bool resume = !(row > 0 && in(head, {0, 1, 3, 4, 11, 13, 15})) && global &&
                            in(state, {2, 4, 6, 8, 12});
        switch (id) {
        case jobcmd::kRestart:
            return global && in(state, {2, 5, 6});
        case jobcmd::kStop:
            return global && in(state, {0, 1, 3, 4});
        case jobcmd::kResume:
            return resume;
        case jobcmd::kDelete:
            // the jobs are the user's own: only the state counts
            return !in(state, {11, 13, 15});
        case jobcmd::kEdit:
        case jobcmd::kScheduler:
            return !in(state, {0, 1, 4, 13});
        case jobcmd::kTop:
            return row > 0 && resume;
        case jobcmd::kUp:
            // Comparing with 1 is enough because this queue has two rows; in a longer queue the
            // rows further down can move up too.
            return row == 1 && resume;
        case jobcmd::kDown:
        case jobcmd::kBottom:
            return false; // the second row is the last
        case jobcmd::kShow3d:
            // The head's state alone counts, so the result is the same for both rows and with or
            // without the global server.
            return in(head, {0, 1, 4});
        default:
            return false;
        }
    };
    const int commands[] = {jobcmd::kRestart, jobcmd::kStop,      jobcmd::kResume, jobcmd::kDelete,
                            jobcmd::kEdit,    jobcmd::kScheduler, jobcmd::kTop,    jobcmd::kUp,
                            jobcmd::kDown,    jobcmd::kBottom,    jobcmd::kShow3d};
    // Covers 2 servers, 16 head states, 16 second states, 2 rows and 11 commands, which makes
    // 11264 checks. The trace names the combination that fails.
    for (bool global : {true, false})
        for (int head = 0; head <= 15; ++head)
            for (int job = 0; job <= 15; ++job) {
                // The owners differ in case, yet the delete rule above expects both jobs to be the
                // user's own even without the global server. This holds only if owners are
                // compared without regard to case.
                auto m =
                    Manager({Owned(Job(1, head), "ANN"), Owned(Job(2, job), "ann")}, {}, global);
                for (int row : {0, 1}) {
                    m->SelectQueueRow(row);
                    for (int id : commands)
                        EXPECT_EQ(IsCommandEnabled(*m, id), expected(id, row, head, job, global))
                            << id << " row " << row << " head " << head << " job " << job
                            << " global " << global;
                }
            }
}

TEST(JobCommands, OwnershipHistoryAndMoves) {
    // Another user's job with the client program: no delete, view or edit.
    auto m = Manager({Job(1, 12), Owned(Job(2, 12), "bob"), Job(3, 12)}, {Job(7, 5)}, false);
    m->SelectQueueRow(1);
    EXPECT_FALSE(IsCommandEnabled(*m, jobcmd::kDelete));
    EXPECT_FALSE(IsCommandEnabled(*m, jobcmd::kView));
    EXPECT_FALSE(IsCommandEnabled(*m, jobcmd::kEdit));
    // Only this flag changes; lists and selection stay as they were. The checks that follow thus
    // show that the global server lifts the owner's limit on deleting.
    m->m_bGlobalServer = true;
    EXPECT_TRUE(IsCommandEnabled(*m, jobcmd::kDelete));
    // The middle row can go both ways because the head, in state 12, does not block moves and a
    // third row lies below.
    EXPECT_TRUE(IsCommandEnabled(*m, jobcmd::kDown));
    EXPECT_TRUE(IsCommandEnabled(*m, jobcmd::kUp));
    m->SelectQueueRow(2);
    EXPECT_TRUE(IsCommandEnabled(*m, jobcmd::kUp));
    EXPECT_FALSE(IsCommandEnabled(*m, jobcmd::kDown));
    // A history row: restart whatever the server; the queue's selection goes.
    m->m_bGlobalServer = false;
    m->SelectHistoryRow(0);
    EXPECT_EQ(m->QueueSelection(), -1);
    EXPECT_TRUE(IsCommandEnabled(*m, jobcmd::kRestart));
    EXPECT_FALSE(IsCommandEnabled(*m, jobcmd::kStop));
    // Pause without a building queue job selected stays disabled; the
    // tools are always on.
    EXPECT_FALSE(IsCommandEnabled(*m, 40454));
    EXPECT_TRUE(IsCommandEnabled(*m, jobcmd::kReportLogs));
}

TEST(JobCommands, StopRuleSwitchesThe3dProgressOff) {
    auto m = Manager({Job(1, 12)}, {}, true);
    m->m_bShow3dProgress = true;
    m->SelectQueueRow(0);
    // The question alone clears the flag checked next: no command is planned or sent.
    EXPECT_FALSE(IsCommandEnabled(*m, jobcmd::kStop));
    EXPECT_FALSE(m->m_bShow3dProgress);
}

// The 3D progress follows the head's build: it ends with the head's build
// or with the printer's server, whichever row is selected (-1: none).
TEST(JobCommands, The3dProgressEndsWithTheHeadsBuild) {
    // Only the first job's state and the server decide. In {12, 0, 1} the selected second job is
    // in state 0, yet the progress ends because the head is in state 12; {0, 12, -1} keeps it
    // although no row is selected.
    const struct {
        int head, second, row;
        bool global, kept;
    } rows[] = {{0, 12, -1, true, true},  {0, 12, 0, true, true},   {0, 12, 1, true, true},
                {4, 12, 1, true, true},   {1, 12, -1, true, true},  {3, 12, -1, true, true},
                {5, 0, -1, true, false},  {2, 12, -1, true, false}, {12, 0, 1, true, false},
                {0, 12, -1, false, false}};
    for (const auto& r : rows) {
        auto m = Manager({Job(1, r.head), Job(2, r.second)}, {}, r.global);
        m->SelectQueueRow(r.row);
        // Set after loading and selecting, so that the enabling query is the only call between
        // these values and the checks.
        m->m_bShow3dProgress = true;
        m->m_nPreviewJobID = 1;
        m->m_nPreviewSlice = 60;
        // The result is dropped on purpose; the call is made for its effect on the progress and
        // preview fields.
        IsCommandEnabled(*m, jobcmd::kStop);
        EXPECT_EQ(m->m_bShow3dProgress, r.kept) << r.head << " " << r.row << " " << r.global;
        // The previewed job and slice go back to 0 together with the flag, so no old preview
        // position outlives the progress.
        EXPECT_EQ(m->m_nPreviewJobID, r.kept ? 1 : 0);
        EXPECT_EQ(m->m_nPreviewSlice, r.kept ? 60 : 0);
    }
}

TEST(JobCommands, ActionsAskThenSend) {
    // The third argument of Job is a second id, and it is the one the commands carry: job 2 is
    // sent as 20 and history job 7 as 6. Job 1 is given none and is sent as 1.
    auto m = Manager({Job(1, 2), Job(2, 12, 20), Job(3, 13)}, {Job(7, 5, 6)}, true);
    const struct {
        int id, queueRow, historyRow;
        bool yes;
        std::vector<int> asked;
        std::vector<int> command; // command, job, slice; empty: nothing sent
    } cases[] = {
        {jobcmd::kRestart, 0, -1, true, {jobcmd::kAskRestartHead}, {5, 1, 0}},
        {jobcmd::kRestart, 1, -1, true, {jobcmd::kAskMoveToHead}, {5, 20, 0}},
        {jobcmd::kRestart, -1, 0, false, {}, {5, 6, 0}},
        {jobcmd::kRestart, 0, -1, false, {jobcmd::kAskRestartHead}, {}},
        {jobcmd::kStop, 0, -1, true, {jobcmd::kStopDialog}, {4, 1, 0}},
        {jobcmd::kStop, -1, -1, true, {jobcmd::kStopDialog}, {4, 1, 0}},
        {jobcmd::kResume, 0, -1, true, {jobcmd::kResumeDialog}, {6, 1, 1}},
        {jobcmd::kResume, 1, -1, true, {jobcmd::kAskMoveToHead}, {26, 20, 0}},
        {jobcmd::kResume, -1, -1, true, {}, {}},
        {jobcmd::kDelete, 1, -1, true, {jobcmd::kDeleteDialog}, {1, 20, 0}},
        {jobcmd::kDelete, 1, -1, false, {jobcmd::kDeleteDialog}, {}},
        // a job being edited is never deleted, not even asked about
        {jobcmd::kDelete, 2, -1, true, {}, {}},
        {jobcmd::kDelete, -1, 0, true, {jobcmd::kDeleteDialog}, {1, 6, 0}},
        {jobcmd::kTop, 0, -1, true, {}, {26, 1, 0}},
        {jobcmd::kUp, 1, -1, true, {jobcmd::kAskMoveToHead}, {26, 20, 0}},
        {jobcmd::kUp, 2, -1, true, {}, {28, 3, 0}},
        {jobcmd::kDown, 1, -1, true, {}, {29, 20, 0}},
        {jobcmd::kBottom, 1, -1, true, {}, {27, 20, 0}},
    };
    for (const auto& c : cases) {
        // All cases share this manager, so both selections are cleared first; otherwise a case
        // without a row would inherit the previous one's.
        m->SelectQueueRow(-1);
        m->SelectHistoryRow(-1);
        if (c.queueRow >= 0)
            m->SelectQueueRow(c.queueRow);
        if (c.historyRow >= 0)
            m->SelectHistoryRow(c.historyRow);
        // No slice is given, so the resume dialog returns its proposal; this is where the slice 1
        // in {6, 1, 1} comes from.
        Answers answers(c.yes);
        // Up from row 1 reaches the head, so it asks and sends 26 just as Resume does from that
        // row, while Up from row 2 sends 28 unasked. Stop without a selection falls back to the
        // head, but Resume then plans nothing.
        const std::vector<JobStep> steps = PlanCommand(*m, c.id, answers);
        EXPECT_EQ(answers.asked, c.asked) << c.id << " " << c.queueRow;
        std::vector<int> sent;
        // Steps of other kinds, such as a reload, are passed over. If there were several commands,
        // the last one would be compared.
        for (const JobStep& s : steps)
            if (s.kind == JobStep::Kind::Command)
                sent = {s.command, s.job, s.slice};
        EXPECT_EQ(sent, c.command) << c.id << " " << c.queueRow;
    }
}

// The job menus' own Delete, View and Edit are the ribbon's commands: the
// same enabling and the same questions and steps for every selection. Pause
// pauses the job that builds, and only that one.
TEST(JobCommands, JobMenuItemsActAsTheirCommands) {
    const struct {
        int item, command;
    } aliases[] = {{jobcmd::kMenuDelete, jobcmd::kDelete},
                   {jobcmd::kMenuView, jobcmd::kView},
                   {jobcmd::kMenuEdit, jobcmd::kEdit}};
    // Flattens each step to kind, command, job and slice, so that whole plans are compared,
    // including the number and order of their steps.
    const auto stepsOf = [](const std::vector<JobStep>& steps) {
        std::vector<std::vector<int>> out;
        for (const JobStep& s : steps)
            out.push_back({int(s.kind), s.command, s.job, s.slice});
        return out;
    };
    for (const bool global : {true, false})
        for (const auto& rows : {std::pair{0, -1}, std::pair{1, -1}, std::pair{2, -1},
                                 std::pair{-1, 0}, std::pair{-1, -1}})
            for (const auto& a : aliases) {
                const int queueRow = rows.first, historyRow = rows.second;
                // Each asked of a manager of its own: a view remembers what
                // it showed.
                const auto manager = [&] {
                    // The third job belongs to another user, so without the global server the menu
                    // items must also match their commands where ownership matters.
                    auto m = Manager({Job(1, 0), Job(2, 12, 20), Owned(Job(3, 2), "bob")},
                                     {Job(7, 5, 6)}, global);
                    if (queueRow >= 0)
                        m->SelectQueueRow(queueRow);
                    if (historyRow >= 0)
                        m->SelectHistoryRow(historyRow);
                    return m;
                };
                auto m = manager(), same = manager();
                EXPECT_EQ(IsCommandEnabled(*m, a.item), IsCommandEnabled(*same, a.command))
                    << a.item << " row " << queueRow << "/" << historyRow << " global " << global;
                Answers viaItem(true), viaCommand(true);
                EXPECT_EQ(stepsOf(PlanCommand(*m, a.item, viaItem)),
                          stepsOf(PlanCommand(*same, a.command, viaCommand)))
                    << a.item << " row " << queueRow << "/" << historyRow;
                EXPECT_EQ(viaItem.asked, viaCommand.asked) << a.item;
            }
    const struct {
        const char* name;
        int queueRow;
        bool global, enabled;
        std::vector<int> command; // command, job, slice; empty: nothing sent
    } pauses[] = {
        {"the building head", 0, true, true, {7, 1, 0}},
        {"a waiting job", 1, true, false, {}},
        {"a stopped job", 2, true, false, {}},
        {"no row", -1, true, false, {}},
        {"the client program's queue", 0, false, false, {7, 1, 0}},
    };
    for (const auto& p : pauses) {
        SCOPED_TRACE(p.name);
        auto m = Manager({Job(1, 0), Job(2, 12, 20), Job(3, 2)}, {}, p.global);
        if (p.queueRow >= 0)
            m->SelectQueueRow(p.queueRow);
        // Enabling and planning are checked apart, as they can differ: for the client program's
        // queue Pause is disabled, yet PlanCommand still gives {7, 1, 0}. A caller has to ask for
        // the enabling itself.
        EXPECT_EQ(IsCommandEnabled(*m, jobcmd::kPause), p.enabled);
        Answers answers(true);
        std::vector<int> sent;
        for (const JobStep& s : PlanCommand(*m, jobcmd::kPause, answers))
            if (s.kind == JobStep::Kind::Command)
                sent = {s.command, s.job, s.slice};
        EXPECT_EQ(sent, p.command);
        EXPECT_TRUE(answers.asked.empty());
    }
}

TEST(JobCommands, ResumeDialogOffersTheNextSlice) {
    myel stopped = Job(1, 2);
    // The dialog proposes the slice after the current one, 40 + 1 = 41, and allows at most the
    // last index, 120 - 1 = 119.
    stopped.iCurSlice = 40;
    stopped.iNumSlices = 120;
    auto m = Manager({stopped}, {}, true);
    m->SelectQueueRow(0);
    // 17 differs from the proposal, so the check on the step shows that the user's answer is sent.
    // It also lies below the current slice, and is still taken.
    Answers answers(true, 17);
    const std::vector<JobStep> steps = PlanCommand(*m, jobcmd::kResume, answers);
    EXPECT_EQ(answers.proposed, (std::pair<int, int>{41, 119}));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].slice, 17);
}

TEST(JobCommands, EditWindowsAndDrops) {
    myel exported = Job(2, 12, 20);
    exported.sSecondPath = "/x/dxd/y.vrnzf";
    const myel head = Job(1, 0);
    auto m = std::make_unique<CJobManager>(Station());
    m->m_bGlobalServer = true;
    // ImageOf reads the records through pointers, so they are not copied as they would be into the
    // vectors that Manager takes.
    m->LoadServerList(false, true, ImageOf({&head, &exported}), 0);
    m->LoadServerList(true, true, Image({Job(7, 5), Job(8, 13)}), 0);
    m->SelectQueueRow(1);
    Answers yes(true);
    std::vector<JobStep> steps = PlanCommand(*m, jobcmd::kEdit, yes);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, JobStep::Kind::Edit);
    // Edit names the job by its second id, as the sent commands do, whereas the scheduler step
    // below uses 2. The two ids are not interchangeable.
    EXPECT_EQ(steps[0].job, 20);
    steps = PlanCommand(*m, jobcmd::kScheduler, yes);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].job, 2); // the row's own id
    EXPECT_EQ(steps[0].slice, 1);
    // The queue toolbar: the head flag needs every job above completed or
    // on schedule; a "dxd" package offers no export.
    EXPECT_EQ(QueueToolbarCommands(*m, 0),
              (std::vector<int>{jobcmd::kResume, jobcmd::kStop, jobcmd::kRestart, jobcmd::kDelete,
                                jobcmd::kEdit, jobcmd::kExport, jobcmd::kScheduler}));
    EXPECT_EQ(QueueToolbarCommands(*m, 1), (std::vector<int>{jobcmd::kResume, jobcmd::kDelete,
                                                             jobcmd::kEdit, jobcmd::kScheduler}));
    EXPECT_EQ(HistoryToolbarCommands(*m, 0),
              (std::vector<int>{jobcmd::kRestart, jobcmd::kDelete, jobcmd::kView, jobcmd::kEdit,
                                jobcmd::kExport}));
    // Without the global server the history offers nothing, and the head row loses Resume, Export
    // and Scheduler.
    m->m_bGlobalServer = false;
    EXPECT_TRUE(HistoryToolbarCommands(*m, 0).empty());
    EXPECT_EQ(QueueToolbarCommands(*m, 0),
              (std::vector<int>{jobcmd::kStop, jobcmd::kRestart, jobcmd::kDelete, jobcmd::kEdit}));
    m->m_bGlobalServer = true;
    // Drops: a job already in the list, an unknown one or one being edited
    // is refused.
    EXPECT_TRUE(CanAcceptDrop(*m, 7, false));
    EXPECT_FALSE(CanAcceptDrop(*m, 7, true));
    EXPECT_FALSE(CanAcceptDrop(*m, 99, false));
    EXPECT_FALSE(CanAcceptDrop(*m, 8, false));
    EXPECT_FALSE(CanAcceptDrop(*m, 0, true));
    EXPECT_TRUE(CanAcceptDrop(*m, 2, true));
    steps = PlanDrop(*m, 7, false, yes);
    // A drop on the queue sends command 5, the same number as a restart, and then a reload.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].command, 5);
    EXPECT_EQ(steps[1].kind, JobStep::Kind::Reload);
    Answers no(false);
    // A refused question leaves no steps at all, not even the reload.
    EXPECT_TRUE(PlanDrop(*m, 2, true, no).empty());
    steps = PlanDrop(*m, 2, true, yes);
    ASSERT_EQ(steps.size(), 2u);
    // Dropping on the history sends the delete command's number, 1. The drop names the job as 2,
    // but the command carries its second id, 20.
    EXPECT_EQ(steps[0].command, 1);
    EXPECT_EQ(steps[0].job, 20);
}

} // namespace job_commands_test
