// The server's window over a queue kept in memory: rows follow the queue, the
// progress view follows the head job, and the command rules of both modes.
#include "WindowTestSupport.h"

#include "VarnoJQUi/LoadDlg.h"
#include "VarnoJQUi/RestrView.h"

#include <QLabel>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace job_window_test {

using namespace jq;
using namespace jqcmd;

namespace {

JLFrameOptions Options() {
    JLFrameOptions o;
    o.iniFile = "/nonexistent/VxStudio.ini";
    o.machineIni = "/nonexistent/varno.ini";
    o.programFolder = "/nonexistent";
    o.version = "1.0";
    o.useTrayIcon = false;
    return o;
}

TEST(JobWindowTest, RowsFollowTheQueueAndMoveToTheHistory) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    CJobRosterView* queue = frame.QueueView();
    CJobRosterView* history = frame.HistoryView();
    ASSERT_TRUE(history);

    ASSERT_TRUE(frame.Sync());
    EXPECT_EQ(queue->GetListCtrlEx()->GetItemCount(), 0);
    EXPECT_EQ(frame.windowTitle(), "Zuz Erevevu");
    // Without a job the estimate's and the requirement's boxes are untitled.
    const std::pair<int, const char*> captions[] = {{215, ""},
                                                    {216, ""},
                                                    {218, "Actual Material Consumption"},
                                                    {217, "Material Left In Cartridges"}};
    for (const auto& [id, caption] : captions)
        EXPECT_EQ(frame.ProgressView()->Caption(id), caption) << id;

    source.queue.AddTail(MakeJob("first", 11, kStateWaiting));
    source.queue.AddTail(MakeJob("second", 12, kStateSpooling));
    frame.Sync();
    EXPECT_EQ(RowTexts(queue, 0), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(RowTexts(queue, 1), (std::vector<std::string>{"Waiting", "Spooling"}));
    EXPECT_EQ(RowTexts(queue, 4), (std::vector<std::string>{"12 g.", "12 g."}));
    EXPECT_EQ(queue->GetItemID(1), 12);
    EXPECT_EQ(frame.windowTitle(), "Zuz Erevevu - first");
    EXPECT_EQ(frame.StatusText(0), "Connected: 2");

    // The selection follows its job when the order changes.
    SelectTitle(queue, "second");
    source.queue.MoveToHead(source.queue.GetJobFromId(12));
    source.queue.GetJobFromId(11)->iState = kStateEditing;
    frame.Sync();
    EXPECT_EQ(RowTexts(queue, 0), (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(RowTexts(queue, 1), (std::vector<std::string>{"Spooling", "Editing"}));
    EXPECT_EQ(queue->GetSelId(), 12);

    // The head is built, then completes and goes to the history.
    myel* head = source.queue.GetHead();
    head->iState = kStateBuilding;
    head->iNumSlices = 200;
    head->iCurSlice = 50;
    head->tStart = 1700000000;
    frame.Sync();
    CRestrView* view = frame.ProgressView();
    EXPECT_EQ(view->Text(219), "second");
    EXPECT_EQ(view->Text(202), "Send 50 of 200 slices");
    EXPECT_EQ(view->Progress()->value(), 50);
    EXPECT_EQ(view->Text(204), "Model:    12 g");
    EXPECT_EQ(view->Text(205), "Support:  4 g");
    EXPECT_EQ(view->Text(210).rfind("Job Start:  ", 0), 0u);
    EXPECT_EQ(view->Text(203).rfind("Job Finish: ", 0), 0u);
    EXPECT_EQ(view->Caption(215), "Estimated Job Material Consumption");
    // Building: stop and pause are there, the others wait.
    queue->SelectRow(0);
    EXPECT_TRUE(frame.IsCommandEnabled(kStop));
    EXPECT_TRUE(frame.IsCommandEnabled(kPause));
    EXPECT_FALSE(frame.IsCommandEnabled(kRestart));
    SelectTitle(queue, "first");
    EXPECT_FALSE(frame.IsCommandEnabled(kResume)); // another job is building
    EXPECT_FALSE(frame.IsCommandEnabled(kNextJob));

    head->iState = kStateCompleted;
    head->iCurSlice = 200;
    head->tEnd = head->tStart + 4000;
    frame.Sync();
    EXPECT_EQ(view->Text(202), "Built 200 slices");
    EXPECT_EQ(view->Text(203).rfind("Job Finished ", 0), 0u);
    source.history.AddHead(source.queue.Remove(head));
    frame.Sync();
    EXPECT_EQ(RowTexts(queue, 0), (std::vector<std::string>{"first"}));
    EXPECT_EQ(RowTexts(history, 0), (std::vector<std::string>{"second"}));
    // The new head is being edited: no progress of the job before it stays.
    EXPECT_EQ(view->Text(202), "");
    EXPECT_EQ(view->Progress()->value(), 0);
    EXPECT_EQ(RowTexts(history, 3), (std::vector<std::string>{"01:06"}));
    EXPECT_EQ(RowTexts(history, 8)[0].empty(), false);
    EXPECT_EQ(frame.windowTitle(), "Zuz Erevevu - first");

    source.queue.Clear();
    frame.Sync();
    EXPECT_EQ(queue->GetListCtrlEx()->GetItemCount(), 0);
    EXPECT_EQ(view->Text(219), "");
    EXPECT_EQ(frame.windowTitle(), "Zuz Erevevu");

    // A server that cannot be reached keeps the rows and says so.
    source.reachable = false;
    EXPECT_FALSE(frame.Sync());
    EXPECT_EQ(frame.StatusText(1), "Cann't connect to Zuz Erevevu");
    EXPECT_EQ(history->GetListCtrlEx()->GetItemCount(), 1);
}

// A confirmed edit gives the job new numbers where it stands: its row takes
// the new key and keeps its selection; a different job in a deleted job's
// place does not take the deleted one's selection.
TEST(JobWindowTest, AnEditedJobsRowTakesItsNewKeyAndKeepsTheSelection) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    source.queue.AddTail(MakeJob("head", 1, kStateStopped, 100, 10));
    source.queue.AddTail(MakeJob("edited", 2, kStateEditing));
    source.queue.AddTail(MakeJob("tail", 3, kStateWaiting));
    ASSERT_TRUE(frame.Sync());
    CJobRosterView* queue = frame.QueueView();
    SelectTitle(queue, "edited");
    QTreeWidgetItem* row = queue->GetListCtrlEx()->topLevelItem(1);

    myel* job = source.queue.GetJobFromId(2);
    job->iJobNumber = job->iStartNumber = job->iFirstNumber = 1800000000;
    job->iState = kStateWaiting;
    ASSERT_TRUE(frame.Sync());
    EXPECT_EQ(queue->GetSelId(), 1800000000);
    EXPECT_EQ(queue->GetListCtrlEx()->topLevelItem(1), row); // the same row
    EXPECT_EQ(RowTexts(queue, 1), (std::vector<std::string>{"Stopped", "Waiting", "Waiting"}));

    // Another job where the selected one was: the selection goes.
    source.queue.Remove(source.queue.GetJobFromId(1800000000));
    source.queue.AddTail(MakeJob("other", 4, kStateWaiting));
    ASSERT_TRUE(frame.Sync());
    EXPECT_EQ(RowTexts(queue, 0), (std::vector<std::string>{"head", "tail", "other"}));
    EXPECT_EQ(queue->GetSelId(), -1);
}

TEST(JobWindowTest, RowsAreWrittenOnlyWhereTheyChange) {
    FakeSource source;
    CJLFrame frame(source, false, Options());
    source.queue.AddTail(MakeJob("one", 5, kStateWaiting));
    frame.Sync();
    int changes = 0;
    QObject::connect(frame.QueueView()->GetListCtrlEx()->model(), &QAbstractItemModel::dataChanged,
                     [&] { ++changes; });
    frame.Sync();
    frame.Sync();
    EXPECT_EQ(changes, 0);
    source.queue.GetHead()->iState = kStateStopped;
    frame.Sync();
    EXPECT_EQ(changes, 1);
}

// Which commands the window offers, by the selected row and the job's state.
TEST(JobWindowTest, CommandRulesFollowTheSelection) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    source.queue.AddTail(MakeJob("head", 1, kStateStopped, 100, 40));
    source.queue.AddTail(MakeJob("middle", 2, kStateEstimated));
    source.queue.AddTail(MakeJob("tail", 3, kStateWaiting));
    source.history.AddTail(MakeJob("old", 4, kStateCompleted));
    frame.Sync();

    struct Row {
        const char* select; // a queue title, "history:TITLE" or "" for none
        std::vector<int> enabled;
    };
    const std::vector<int> all{kRestart,  kResume,  kPause,   kStop,     kDelete,
                               kReview,   kJobInfo, kNextJob, kLastJob,  kStepUp,
                               kStepDown, kExport,  32796,    kScheduler};
    const Row rows[] = {
        {"", {}},
        {"head", {kRestart, kResume, kDelete, kReview, kJobInfo, kExport, 32796, kScheduler}},
        {"middle",
         {kResume, kDelete, kReview, kJobInfo, kNextJob, kLastJob, kStepUp, kStepDown, kExport,
          32796, kScheduler}},
        {"tail",
         {kResume, kDelete, kReview, kJobInfo, kNextJob, kStepUp, kExport, 32796, kScheduler}},
        {"history:old", {kRestart, kDelete, kReview, kJobInfo, kExport}},
    };
    for (const Row& r : rows) {
        const std::string sel = r.select;
        frame.QueueView()->SelectRow(-1);
        frame.HistoryView()->SelectRow(-1);
        if (sel.rfind("history:", 0) == 0)
            SelectTitle(frame.HistoryView(), sel.substr(8));
        else if (!sel.empty())
            SelectTitle(frame.QueueView(), sel);
        std::vector<int> enabled;
        for (int id : all)
            if (frame.IsCommandEnabled(id))
                enabled.push_back(id);
        EXPECT_EQ(enabled, r.enabled) << sel;
        EXPECT_EQ(frame.Action(kDelete)->isEnabled(), frame.IsCommandEnabled(kDelete)) << sel;
    }

    // Step Up on the second row asks before the head is replaced.
    SelectTitle(frame.QueueView(), "middle");
    prompts.yes = false;
    EXPECT_TRUE(frame.RunCommand(kStepUp));
    EXPECT_TRUE(source.commands.empty());
    prompts.yes = true;
    frame.RunCommand(kStepUp);
    ASSERT_EQ(source.commands.size(), 1u);
    EXPECT_EQ(source.commands[0], std::make_tuple(2, 26, 0));
    EXPECT_NE(prompts.Take().find("uncompleted job in the head of queue"), std::string::npos);
    // Drops between the lists: a history job back to the queue, a queue job
    // to the history (asking); a row dropped on its own list does nothing.
    EXPECT_TRUE(frame.DropOnQueue(4));
    EXPECT_EQ(source.commands.back(), std::make_tuple(4, 5, 0));
    EXPECT_FALSE(frame.DropOnQueue(3));
    EXPECT_FALSE(frame.DropOnHistory(4));
    EXPECT_TRUE(frame.DropOnHistory(3));
    EXPECT_EQ(source.deleted, std::vector<int>{3});
    EXPECT_EQ(prompts.Take(), "Are you sure you want to delete this Job?");
    // Export proposes the title before its first dot.
    source.queue.GetJobFromId(1)->sTitle = "bracket.v2.final";
    frame.Sync();
    SelectTitle(frame.QueueView(), "bracket.v2.final");
    frame.RunCommand(kExport);
    EXPECT_EQ(prompts.Take(), "save bracket.vrnzf");
    SelectTitle(frame.QueueView(), "tail");
    frame.RunCommand(kExport);
    EXPECT_EQ(prompts.Take(), "save tail.vrnzf");
    frame.RunCommand(kJobInfo);
    EXPECT_EQ(prompts.info, std::vector<std::string>{"tail"});
}

// The material-mixing printers' queue list reads its material column from
// the left at a width of 160; every other model's keeps the centred column.
TEST(JobWindowTest, TheMaterialColumnWidensOnlyForTheMixingModels) {
    const struct {
        const char* model;
        bool widened;
    } rows[] = {
        {"MixoraL", true},   {"MixoraS", true},
        {"Mixora70", false}, {"mixoral", false}, // the name is compared exactly
        {"VESK 415", false},
    };
    for (const auto& r : rows) {
        FakeSource source;
        source.queue.AddTail(MakeJob("mix", 1, kStateWaiting));
        JLFrameOptions options = Options();
        options.printerModel = r.model;
        CJLFrame plain(source, false, Options());
        CJLFrame frame(source, false, options);
        ASSERT_TRUE(frame.Sync());
        CListCtrlEx* list = frame.QueueView()->GetListCtrlEx();
        const int plainWidth = plain.QueueView()->GetListCtrlEx()->columnWidth(7);
        EXPECT_EQ(list->columnWidth(7), r.widened ? 160 : plainWidth) << r.model;
        const Qt::Alignment expected =
            r.widened ? Qt::AlignLeft | Qt::AlignVCenter : Qt::Alignment(Qt::AlignCenter);
        // (An unset header alignment is the header's own: centred.)
        EXPECT_EQ(
            Qt::Alignment(list->headerItem()->textAlignment(7)),
            r.widened
                ? expected
                : Qt::Alignment(plain.QueueView()->GetListCtrlEx()->headerItem()->textAlignment(7)))
            << r.model;
        ASSERT_EQ(list->GetItemCount(), 1);
        EXPECT_EQ(Qt::Alignment(list->topLevelItem(0)->textAlignment(7)), expected) << r.model;
        // The other columns and the history list stay as they are.
        EXPECT_EQ(Qt::Alignment(list->topLevelItem(0)->textAlignment(6)),
                  Qt::Alignment(Qt::AlignCenter))
            << r.model;
        EXPECT_EQ(frame.HistoryView()->GetListCtrlEx()->columnWidth(7),
                  plain.HistoryView()->GetListCtrlEx()->columnWidth(7))
            << r.model;
        if (std::string(r.model) == "MixoraL") {
            frame.resize(1000, 600);
            SaveScreenshot(frame, "jq_window_mixing_printer.png");
        }
    }
}

// "Refresh Status" has the server look at its engine again, then shows the
// selected job's tray (the head in restricted mode, where it is always the
// selection); with no job nothing is shown.
TEST(JobWindowTest, RefreshStatusShowsTheSelectedJob) {
    for (bool restricted : {false, true}) {
        FakeSource source;
        source.restricted = restricted;
        CJLFrame frame(source, restricted, Options());
        ASSERT_TRUE(frame.Sync());
        ASSERT_TRUE(frame.RunCommand(kRefreshStatus));
        EXPECT_EQ(source.refreshes, 1) << restricted;
        EXPECT_TRUE(source.reviewed.empty()) << restricted;
        source.queue.AddTail(MakeJob("head", 7, kStateStopped));
        source.queue.AddTail(MakeJob("next", 8, kStateWaiting));
        frame.Sync();
        if (!restricted)
            SelectTitle(frame.QueueView(), "next");
        ASSERT_TRUE(frame.RunCommand(kRefreshStatus));
        EXPECT_EQ(source.refreshes, 2) << restricted;
        EXPECT_EQ(source.reviewed, std::vector<int>{restricted ? 7 : 8}) << restricted;
    }
}

// The commands with prompts of their own show them in the status bar and as
// the button's tip; the others tip with their menu text.
TEST(JobWindowTest, CommandPromptsInTheStatusBarAndTips) {
    FakeSource source;
    CJLFrame frame(source, false, Options());
    const struct {
        int id;
        const char* status;
        const char* tip;
    } rows[] = {
        {kNextJob, "Next Job", "Next Job"},
        {kMarkReady, "Mark a job as ready for building", "Mark ready"},
        {kEditJob, "Open the Job with Varno Studio for editing", "Edit Job"},
        {kRestart, "", "Restart Job"},
    };
    for (const auto& r : rows) {
        QAction* action = frame.Action(r.id);
        ASSERT_TRUE(action) << r.id;
        EXPECT_EQ(action->statusTip().toStdString(), r.status) << r.id;
        EXPECT_EQ(action->toolTip().toStdString(), r.tip) << r.id;
    }
    // Pointing at the command shows its prompt in the window's status bar.
    ASSERT_TRUE(frame.Action(kEditJob)->showStatusText(&frame));
    EXPECT_EQ(frame.statusBar()->currentMessage().toStdString(),
              "Open the Job with Varno Studio for editing");
}

TEST(JobWindowTest, MenusAndToolbarOfEachMode) {
    FakeSource source;
    CJLFrame full(source, false, Options());
    CJLFrame restricted(source, true, Options());
    EXPECT_EQ(full.ToolbarCommands().size(), 19u);
    EXPECT_EQ(restricted.ToolbarCommands(),
              (std::vector<int>{kNewJob, 0, kRestart, kStop, kPause, kResume, kDelete, 0, kReview,
                                kJobInfo, kAbout}));
    const auto fullMenu = full.MenuTexts();
    const auto restrictedMenu = restricted.MenuTexts();
    // "Define Composite Material..." only where the machine ini asks for it.
    EXPECT_EQ(fullMenu.size(), 4u + 10 + 11 + 4 + 5);
    EXPECT_EQ(restrictedMenu.size(), 4u + 6 + 8 + 5 + 2);
    EXPECT_EQ(restrictedMenu[5], "  Preferences...");
    EXPECT_EQ(fullMenu[6], "  Tools...");
    EXPECT_FALSE(restricted.HistoryView());
    EXPECT_TRUE(full.HistoryView());
    EXPECT_FALSE(restricted.QueueView()->isVisibleTo(&restricted));

    // Restricted: the head job is the selected job, shown in the progress view.
    source.queue.AddTail(MakeJob("only", 9, kStateStopped, 300, 120));
    restricted.Sync();
    EXPECT_EQ(restricted.QueueView()->GetSelId(), 9);
    EXPECT_EQ(restricted.StatusText(0), "Stopped");
    EXPECT_EQ(restricted.ProgressView()->Text(202), "Built 120 of 300 slices");
    EXPECT_TRUE(restricted.IsCommandEnabled(kResume));
    EXPECT_FALSE(restricted.IsCommandEnabled(kStop));
    restricted.resize(700, 500);
    SaveScreenshot(restricted, "jq_window_restricted_fake.png");

    // The restricted window can be neither maximized nor resized once shown;
    // the full window can.
    EXPECT_FALSE(restricted.windowFlags() & Qt::WindowMaximizeButtonHint);
    restricted.show();
    restricted.resize(900, 800);
    EXPECT_EQ(restricted.size(), QSize(700, 500));
    full.resize(700, 500);
    full.show();
    full.resize(900, 800);
    EXPECT_EQ(full.size(), QSize(900, 800));
    restricted.hide();
    full.hide();
}

// The scheduler, the resume of an estimated job below the head, the report
// settings and help, and the material figures the server passes on.
TEST(JobWindowTest, SchedulerMaterialFiguresAndSettings) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    source.queue.AddTail(MakeJob("head", 1, kStateBuilding, 100, 40));
    source.queue.AddTail(MakeJob("estimated", 2, kStateEstimated));
    source.queue.AddTail(MakeJob("planned", 3, kStateOnSchedule));
    source.queue.GetJobFromId(3)->tStart = 1800000000;
    frame.Sync();

    // Not for the job being built.
    SelectTitle(frame.QueueView(), "head");
    EXPECT_FALSE(frame.IsCommandEnabled(kScheduler));
    // Cancelled: nothing; a time: On schedule; switched off: back to Waiting.
    SelectTitle(frame.QueueView(), "planned");
    prompts.schedule = -1;
    frame.RunCommand(kScheduler);
    EXPECT_TRUE(source.scheduled.empty());
    EXPECT_EQ(prompts.Take(), "schedule 1800000000 on");
    prompts.schedule = 1900000000;
    frame.RunCommand(kScheduler);
    prompts.schedule = 0;
    frame.RunCommand(kScheduler);
    EXPECT_EQ(source.scheduled, (std::vector<std::pair<int, int64_t>>{{3, 1900000000}, {3, 0}}));
    SelectTitle(frame.QueueView(), "estimated");
    frame.RunCommand(kScheduler);
    EXPECT_EQ(prompts.Take(), "schedule 1800000000 on|schedule 1800000000 on|schedule 0 off");

    // Resume below the head: an estimated job is made ready, then goes first.
    source.queue.GetHead()->iState = kStateStopped;
    frame.Sync();
    SelectTitle(frame.QueueView(), "estimated");
    EXPECT_TRUE(frame.RunCommand(kResume));
    EXPECT_EQ(source.waiting, std::vector<int>{2});
    ASSERT_FALSE(source.commands.empty());
    EXPECT_EQ(source.commands.back(), std::make_tuple(2, 26, 0));
    prompts.Take();
    SelectTitle(frame.QueueView(), "planned");
    EXPECT_TRUE(frame.RunCommand(kResume));
    EXPECT_EQ(source.waiting, std::vector<int>{2}); // only an estimated job
    EXPECT_EQ(source.commands.back(), std::make_tuple(3, 26, 0));
    prompts.Take();

    // The report settings are edited, then the server reads them again.
    EXPECT_TRUE(frame.RunCommand(kReportSettings));
    EXPECT_TRUE(frame.RunCommand(kHelp));
    EXPECT_EQ(prompts.Take(), "report settings|help");
    EXPECT_EQ(source.refreshes, 1);

    // The figures: required while a job is current, left in the cartridges,
    // and the alert pane.
    CRestrView* view = frame.ProgressView();
    EXPECT_EQ(view->Text(209), "");
    EXPECT_EQ(frame.StatusTip(2), "");
    source.queue.GetHead()->iState = kStateBuilding;
    source.figures.OnEvent(1039, 812, 455);
    source.figures.OnEvent(1038, 40, 9);
    source.figures.OnEvent(1037, 1, 1);
    frame.Sync();
    EXPECT_EQ(view->Text(209), "Model:    812 g");
    EXPECT_EQ(view->Text(211), "Support:  455 g");
    EXPECT_EQ(view->Text(227), "Model:    40 g");
    EXPECT_EQ(view->Text(228), "Support:  9 g");
    EXPECT_EQ(frame.StatusTip(2), "Insufficient Material in Tank!");
    source.figures.OnEvent(1037, 0, 0);
    source.figures.OnEvent(1037, 4, 1);
    frame.Sync();
    EXPECT_EQ(frame.StatusTip(2), "Reminder Alert!");
    source.figures.OnEvent(1037, 4, 0);
    frame.Sync();
    EXPECT_EQ(frame.StatusTip(2), "");
    // The printer stops weighing: the cartridge figures and the alert go.
    source.figures.OnEvent(1037, 8, 1);
    source.figures.OnEvent(1036, 0, 0);
    frame.Sync();
    EXPECT_EQ(view->Text(209), "");
    EXPECT_EQ(frame.StatusTip(2), "");
}

// Rows travel as their key under the job format; files dropped on the window
// are offered to the server as new jobs, other files are refused.
TEST(JobWindowTest, DragsCarryJobKeysAndDroppedTraysBecomeJobs) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    source.queue.AddTail(MakeJob("queued", 21, kStateStopped));
    source.history.AddTail(MakeJob("done", 22, kStateCompleted));
    frame.Sync();

    CListCtrlEx* queueList = frame.QueueView()->GetListCtrlEx();
    CListCtrlEx* historyList = frame.HistoryView()->GetListCtrlEx();
    auto dropOn = [](CListCtrlEx* list, int key) {
        QMimeData data;
        const int32_t k = key;
        data.setData(kJobInfoMime, QByteArray(reinterpret_cast<const char*>(&k), 4));
        EXPECT_EQ(CListCtrlEx::GetDragID(&data), key);
        // A drop arrives after the drag has entered the list.
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);
        return drop.isAccepted();
    };
    EXPECT_FALSE(dropOn(queueList, 21)); // a queue row onto the queue: nothing
    EXPECT_TRUE(source.commands.empty());
    EXPECT_TRUE(dropOn(queueList, 22)); // a history row: queued again
    EXPECT_EQ(source.commands, (std::vector<std::tuple<int, int, int>>{{22, 5, 0}}));
    EXPECT_TRUE(dropOn(historyList, 21)); // a queue row: deleted, asking first
    EXPECT_EQ(source.deleted, std::vector<int>{21});
    EXPECT_EQ(prompts.Take(), "Are you sure you want to delete this Job?");
    QMimeData wrong;
    wrong.setData(kJobInfoMime, "12");
    EXPECT_EQ(CListCtrlEx::GetDragID(&wrong), -1);

    auto dropFile = [&](const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&frame, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&frame, &drop);
    };
    dropFile("/trays/Bracket.VZF");
    dropFile("/trays/model.stl");
    EXPECT_EQ(source.added, std::vector<std::string>{"/trays/Bracket.VZF"});
    EXPECT_EQ(prompts.Take(), "This file format is not supported!");
}

// The once-a-second refresh must not replace the job records a command is
// working on while its question is open (the dialog runs the event loop).
TEST(JobWindowTest, ATickDuringAQuestionLeavesTheCommandsJobAlone) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    source.queue.AddTail(MakeJob("head", 31, kStateStopped, 100, 40));
    source.queue.AddTail(MakeJob("next", 32, kStateWaiting));
    frame.Sync();
    prompts.whileAsking = [&] {
        // The server changed meanwhile: every record is a new one.
        source.queue.Clear();
        source.queue.AddTail(MakeJob("next", 32, kStateWaiting));
        source.queue.AddTail(MakeJob("head", 31, kStateStopped, 100, 40));
        frame.Tick();
    };
    SelectTitle(frame.QueueView(), "next");
    ASSERT_TRUE(frame.RunCommand(kDelete));
    EXPECT_EQ(source.deleted, std::vector<int>{32});
    // "head" is second now: resuming it replaces the head, after a question.
    SelectTitle(frame.QueueView(), "head");
    ASSERT_TRUE(frame.RunCommand(kResume));
    EXPECT_EQ(source.commands.back(), std::make_tuple(31, 26, 0));
    // Once the command is over, the tick refreshes again.
    prompts.whileAsking = {};
    frame.Tick();
    EXPECT_EQ(RowTexts(frame.QueueView(), 0), (std::vector<std::string>{"next", "head"}));
}

// The second model material's lines: shown only for a printer with two
// different model materials, each figure labelled with its material; the
// grams still required and left come from the engine, for the second
// material's channel.
TEST(JobWindowTest, SecondMaterialLinesFollowThePrintersMaterials) {
    char dir[] = "/tmp/jqsecondXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string ini = std::string(dir) + "/varno.ini";
    const struct {
        const char* resins; // the [Resin Type] lines
        bool shown;
    } rows[] = {{"Color=VeroClear\r\n", false},
                {"Color=VeroClear\r\nResin2=veroclear\r\n", false},
                {"Color=VeroClear\r\nResin2=Tango\r\n", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.resins);
        std::ofstream(ini) << "[Resin Type]\r\n" << row.resins;
        FakeSource source;
        JLFrameOptions options = Options();
        options.machineIni = ini;
        CJLFrame frame(source, false, options);
        auto job = MakeJob("two", 21, kStateBuilding);
        job->afModelCmptn[1] = 7000; // mg
        job->afActModelCmptn[0] = 3.4f;
        job->afActModelCmptn[1] = 2.6f;
        source.queue.AddTail(std::move(job));
        source.figures.available = true;
        source.figures.requiredKnown = true;
        source.figures.requiredModel = 12;
        source.figures.leftKnown = true;
        source.figures.leftModel = 900;
        source.liquid2 = std::make_pair(5, 450);
        // Every tick shows the same texts.
        ASSERT_TRUE(frame.Sync());
        ASSERT_TRUE(frame.Sync());
        CRestrView* v = frame.ProgressView();
        for (int id : {206, 232, 229, 212})
            EXPECT_EQ(v->IsTextShown(id), row.shown) << id;
        if (row.shown) {
            EXPECT_EQ(v->Text(204).rfind("VeroClear: ", 0), 0u) << v->Text(204);
            // The names padded to one width replace "Model:"; the figures
            // keep their place after it.
            EXPECT_EQ(v->Text(206), std::string("Tango:    ") + "    7 g");
            EXPECT_EQ(v->Text(230), std::string("VeroClear:") + "    3 g");
            EXPECT_EQ(v->Text(232), std::string("Tango:    ") + "    3 g");
            EXPECT_EQ(v->Text(227), std::string("VeroClear:") + "    12 g");
            EXPECT_EQ(v->Text(229), std::string("Tango:    ") + "    5 g");
            EXPECT_EQ(v->Text(209), std::string("VeroClear:") + "    900 g");
            EXPECT_EQ(v->Text(212), std::string("Tango:    ") + "    450 g");
        } else {
            EXPECT_EQ(v->Text(204).rfind("Model:", 0), 0u) << v->Text(204);
            EXPECT_EQ(v->Text(227), "Model:    12 g");
            EXPECT_EQ(v->Text(209), "Model:    900 g");
        }
    }
    std::filesystem::remove_all(dir);
}

// The start-up picture: shown at once without a frame, sized to its
// picture, in the colour of the printer's family, naming the model.
TEST(LoadDialogTest, ThePictureFollowsThePrintersFamily) {
    std::vector<QRgb> bands;
    for (LoadFamily family : {LoadFamily::Other, LoadFamily::Sorel, LoadFamily::MaterialMixing}) {
        CLoadDlg load(family, "Varno VESK 415", "9.2.11.6825");
        EXPECT_TRUE(load.isVisible());
        EXPECT_TRUE(load.windowFlags() & Qt::FramelessWindowHint);
        const QPixmap picture = load.Picture()->pixmap();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(load.size(), picture.size());
        bands.push_back(picture.toImage().pixel(5, 5));
        SaveScreenshot(load, ("jq_load_" + std::to_string(int(family)) + ".png").c_str());
    }
    // Three families, three colours.
    EXPECT_NE(bands[0], bands[1]);
    EXPECT_NE(bands[1], bands[2]);
    EXPECT_NE(bands[0], bands[2]);
}

} // namespace

} // namespace job_window_test
