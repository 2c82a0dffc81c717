// Row texts, the job list frame's rules and confirmation steps, and the small
// dialogs.
#include "VarnoJQUi/JobRows.h"
#include "VarnoJQUi/JFrame.h"
#include "VarnoJQUi/JqDialogs.h"
#include "VarnoJQUi/SetScedulerDlg.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

namespace job_rows_test {

using namespace jq;

namespace {

// Amounts are in milligrams and shown as whole grams, rounded half up: 12500 gives 13 and 1499
// gives 1. Once one counted material is used, an unused one also reads 1 g. rather than 0. If all
// the counted amounts are zero, both texts are empty, even with 5000 mg of support.
TEST(JobRowsTest, ConsumptionColumnsShowWholeGramsWithAtLeastOne) {
    struct Row {
        const char* name;
        float mg[3];
        float supportMg;
        // Limits how many of the three amounts count. With 2, the row {0, 0, 9000} gives empty
        // texts because the third amount is ignored.
        int materials;
        const char* model;
        const char* support;
    };
    const Row rows[] = {
        {"all zero: empty", {0, 0, 0}, 5000, 2, "", ""},
        {"0.2 g and 0: both at least 1", {200, 0, 0}, 0, 2, "1 g.,1 g.", "1 g."},
        {"rounded half up", {12500, 1499, 0}, 2500, 2, "13 g.,1 g.", "3 g."},
        {"only the printer's materials", {0, 0, 9000}, 1000, 2, "", ""},
        {"three materials", {1000, 2000, 3000}, 1000, 3, "1 g.,2 g.,3 g.", "1 g."},
        {"no materials supported", {1000, 0, 0}, 1000, 0, "", ""},
    };
    for (const Row& r : rows) {
        CJobInfo job;
        for (int i = 0; i < 3; ++i)
            job.afModelCmptn[i] = r.mg[i];
        job.fSpprtCmptn = r.supportMg;
        EXPECT_EQ(jqui::ModelConsumption(job, r.materials), r.model) << r.name;
        EXPECT_EQ(jqui::SupportConsumption(job, r.materials), r.support) << r.name;
    }
}

TEST(JobRowsTest, TimeColumnsOfQueueAndHistory) {
    EXPECT_EQ(jqui::SecondsToHM(0), "00:00");
    // Seconds are dropped, not rounded, so 59 of them still leave 03:25. The next line shows that
    // hours run past 24 without wrapping into days.
    EXPECT_EQ(jqui::SecondsToHM(3 * 3600 + 25 * 60 + 59), "03:25");
    EXPECT_EQ(jqui::SecondsToHM(100 * 3600), "100:00");
    EXPECT_EQ(jqui::FinishedText(0), "Didn't Start");
    EXPECT_EQ(jqui::FinishedText(-5), "Didn't Start");

    myel job;
    job.sTitle = "tray";
    job.iState = kStateCompleted;
    // The estimate is 7200 s (02:00) and the real run below is 5400 s (01:30), so the text shows
    // which of the two a column used.
    job.iTime = 7200;
    job.tStart = 1700000000;
    job.tEnd = job.tStart + 5400;
    const auto queue = jqui::ColumnTexts(job, false, 1, "HQ");
    // A fatal check, because the lines below index into the vector. The history row has one column
    // more, the finishing time at index 8.
    ASSERT_EQ(queue.size(), 8u);
    EXPECT_EQ(queue[1], "Completed");
    EXPECT_EQ(queue[3], "02:00");
    EXPECT_EQ(queue[6], "HQ");
    // The history shows how long a completed job really took, and when it ended.
    const auto past = jqui::ColumnTexts(job, true, 1, "HQ");
    ASSERT_EQ(past.size(), 9u);
    EXPECT_EQ(past[3], "01:30");
    // A build of seconds took a minute begun, not no time.
    job.tEnd = job.tStart + 20;
    // A 20 s run goes up to one minute here, where dropping the seconds as SecondsToHM does would
    // give 00:00.
    EXPECT_EQ(jqui::ColumnTexts(job, true, 1, "HQ")[3], "00:01");
    job.tEnd = job.tStart + 5400;
    char expected[64];
    const std::time_t end = job.tEnd;
    // Built with the machine's own local time, so the check holds in every time zone. The trailing
    // space is part of the expected text.
    std::strftime(expected, sizeof expected, "%H:%M %d %b ", std::localtime(&end));
    EXPECT_EQ(past[8], expected);
    job.iState = kStateStopped;
    // A stopped job shows its estimate even in the history, although start and end times are set:
    // 7200 s, not the 5400 s between them.
    EXPECT_EQ(jqui::ColumnTexts(job, true, 1, "")[3], "02:00");
    job.iTime = 0;
    // An estimate of zero leaves the cell blank instead of showing 00:00.
    EXPECT_EQ(jqui::ColumnTexts(job, false, 1, "")[3], "");
    EXPECT_EQ(jqui::ColumnHeaders(true).back(), "Finished");
}

// Each update rule against every state: the enabled set is the rule's list.
TEST(JFrameTest, UpdateRulesFollowTheJobState) {
    struct Rule {
        const char* name;
        bool (CJFrame::*rule)() const;
        std::vector<int> enabled;
    };
    const std::vector<Rule> rules{
        {"pause", &CJFrame::OnUpdateDocumentPause, {0}},
        {"stop", &CJFrame::OnUpdateDocumentStop, {0, 1, 3, 4}},
        {"resume", &CJFrame::OnUpdateDocumentResume, {2, 4, 6, 8, 12, 14}},
        {"restart", &CJFrame::OnUpdateDocumentRestart, {2, 5, 6}},
        {"edit", &CJFrame::OnUpdateDocumentEdit, {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}},
        {"cancel", &CJFrame::OnUpdateDocumentCancel, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15}},
        {"properties",
         &CJFrame::OnUpdateDocumentProperties,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15}},
    };
    ScriptedPrompts prompts;
    CJFrame frame(&prompts);
    for (const Rule& r : rules) {
        // Clears the job left from the previous rule, whose loop variable no longer exists, and
        // checks that the rule is off when there is no job.
        frame.SetJobUnderCommand(nullptr);
        EXPECT_FALSE((frame.*r.rule)()) << r.name << " without a job";
        std::vector<int> enabled;
        // States are tried in rising order and compared as a vector, so the lists in the table
        // must be in rising order too.
        for (int state = 0; state <= 15; ++state) {
            myel job;
            job.iState = state;
            frame.SetJobUnderCommand(&job);
            if ((frame.*r.rule)())
                enabled.push_back(state);
        }
        EXPECT_EQ(enabled, r.enabled) << r.name;
    }
}

TEST(JFrameTest, ConfirmationStepsAskWhatTheStateNeeds) {
    ScriptedPrompts prompts;
    CJFrame frame(&prompts);
    // No job has been set yet, so each step returns its own refusal value (0, false or -1) and
    // asks nothing.
    EXPECT_EQ(frame.doDocumentStop(), 0);
    EXPECT_FALSE(frame.doDocumentCancel(1));
    EXPECT_EQ(frame.doDocumentResume(), -1);
    EXPECT_EQ(prompts.Take(), "");

    myel job;
    // The frame keeps the pointer: the state changes below take effect without setting the job
    // again, so the job must outlive these calls.
    frame.SetJobUnderCommand(&job);
    job.iState = kStatePreprocessing; // stopped at once
    EXPECT_EQ(frame.doDocumentStop(), 1);
    EXPECT_EQ(prompts.Take(), "");
    job.iState = kStateBuilding;
    // The operator now declines. All three steps ask, and each returns its refusal value. Take()
    // gives the questions asked since the last call, joined by a bar.
    prompts.yes = false;
    EXPECT_EQ(frame.doDocumentStop(), 0);
    EXPECT_FALSE(frame.doDocumentCancel(1));
    EXPECT_EQ(frame.doDocumentPause(), 0);
    EXPECT_EQ(prompts.Take(), "stop|delete|pause");
    prompts.yes = true;
    // A job being edited can't be deleted, and no question is asked even though the answer would
    // be yes.
    job.iState = kStateEditing;
    EXPECT_FALSE(frame.doDocumentCancel(1));
    job.iState = kStateWaiting;
    // The argument decides whether a waiting job's deletion is confirmed: 0 deletes silently, 1
    // asks first. The question differs from the one for a building job.
    EXPECT_TRUE(frame.doDocumentCancel(0));
    EXPECT_EQ(prompts.Take(), "");
    EXPECT_TRUE(frame.doDocumentCancel(1));
    EXPECT_EQ(prompts.Take(), "Are you sure you want to delete this Job?");

    // Resume proposes the slice after the last one built, or where it was
    // to continue; a paused job continues without a question.
    job.iState = kStateStopped;
    job.iNumSlices = 400;
    job.iCurSlice = 120;
    prompts.slice = 77;
    // The result is the slice the operator entered, 77, not the proposed one. The proposal is 120
    // + 1 = 121, and the upper limit is 400 - 1 = 399 because slices count from zero.
    EXPECT_EQ(frame.doDocumentResume(), 77);
    EXPECT_EQ(prompts.Take(), "continue 121 399");
    // With no current slice, the stored continue slice is proposed as it stands, without adding
    // one. The -1 from the prompt is passed through as the result.
    job.iCurSlice = 0;
    job.iContSlice = 33;
    prompts.slice = -1;
    EXPECT_EQ(frame.doDocumentResume(), -1);
    EXPECT_EQ(prompts.Take(), "continue 33 399");
    job.iState = kStatePaused;
    // For resume, 0 means continue without choosing a slice, while -1 means don't resume. The
    // waiting job below gets -1 without a question.
    EXPECT_EQ(frame.doDocumentResume(), 0);
    job.iState = kStateWaiting;
    EXPECT_EQ(frame.doDocumentResume(), -1);
    EXPECT_EQ(prompts.Take(), "");
}

TEST(JqDialogsTest, ContinueDialogAcceptsSlicesUpToTheHighest) {
    struct Row {
        unsigned highest;
        const char* text;
        bool acceptable;
    };
    // A highest slice of 0 means the job sets no limit, and 65535 is then the largest number
    // accepted. Otherwise the limit itself is still valid: 399 passes and 400 fails. Spaces around
    // the number are tolerated, but signs and letters are not.
    const Row rows[] = {{0, "65535", true},  {0, "65536", false}, {399, "399", true},
                        {399, "400", false}, {399, "-1", false},  {399, "12a", false},
                        {399, " 0 ", true}};
    for (const Row& r : rows) {
        CContDlg dlg(5, r.highest);
        dlg.Edit()->setText(r.text);
        EXPECT_EQ(dlg.IsAcceptable(), r.acceptable) << r.highest << " " << r.text;
    }
    CContDlg dlg(121, 399);
    EXPECT_EQ(dlg.Edit()->text(), "121");
    EXPECT_EQ(dlg.windowTitle(), "Continue from Slice:");
}

TEST(JqDialogsTest, AboutLineAndConfirmationTexts) {
    EXPECT_EQ(CAboutDlg::VersionLine("9.2.11.6825"), "Zuz Erevevu Ver. 9.2.11.6825");
    EXPECT_EQ(CStopDlg().windowTitle(), "Stop Alert");
    EXPECT_EQ(CPauseDlg().windowTitle(), "Pause Alert");
    EXPECT_EQ(CDeleteDlg().windowTitle(), "Delete Alert");
    int total = 0;
    for (const JqTone& t : BeepTune())
        total += t.ms;
    // Eight tones, 3 + 1 + 3 + 1, lasting 2600 ms together.
    EXPECT_EQ(total, 3 * 200 + 800 + 3 * 200 + 600);
    EXPECT_EQ(BeepTune().size(), 8u);
}

// The tray application is started from QR_ROOT; without one, the desktop's
// viewer opens the file. Arguments go as a list.
TEST(JqDialogsTest, ViewerStartsWithAnArgumentList) {
    namespace fs = std::filesystem;
    char dir[] = "/tmp/jqviewerXXXXXX";
    // mkdtemp writes the final name into the array itself, so it must be writable. The check is
    // fatal because every later path starts with it.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string ini = std::string(dir) + "/VxStudio.ini";
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    // Records each call instead of starting a program, so neither the viewer nor the stub script
    // below is run.
    ProgramLauncher launch = [&](const std::string& p, const std::vector<std::string>& a) {
        started.emplace_back(p, a);
        return true;
    };
    // The space and the semicolon would split this name in a shell. It must arrive whole, as a
    // single argument.
    const std::string file = "/data/Jobs/a b; rm -rf x.vtf";
    EXPECT_TRUE(RunViewer(ini, {file}, launch));
    // With neither a configured program nor a file there is nothing to open: the call fails and
    // launches nothing, which is why three starts are expected below, not four. Both calls must
    // come before the ini file is written.
    EXPECT_FALSE(RunViewer(ini, {}, launch));
    fs::create_directories(std::string(dir) + "/kit/bin");
    const std::string program = std::string(dir) + "/kit/bin/VxStudio";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
    // The lines end in CR LF, and the CR must not become part of the path: the recorded program
    // has to equal the root plus /bin/VxStudio exactly. The temporary stream closes at the end of
    // the statement, so the text is on disk before the next call.
    std::ofstream(ini) << "[Env]\r\nQR_ROOT=" << dir << "/kit\r\n";
    EXPECT_TRUE(RunViewer(ini, {}, launch));
    EXPECT_TRUE(RunViewer(ini, {file}, launch));
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].first, "xdg-open");
    EXPECT_EQ(started[0].second, std::vector<std::string>{file});
    EXPECT_EQ(started[1].first, program);
    EXPECT_TRUE(started[1].second.empty());
    EXPECT_EQ(started[2].second, std::vector<std::string>{file});
    fs::remove_all(dir);
}

} // namespace

namespace {

// The clock is passed in, so the result doesn't depend on when the test runs. With a limit of 300
// s, a start 240 s past is accepted and one 360 s past is refused. The limit applies only while
// the box is checked.
TEST(JqDialogsTest, SchedulerRefusesAStartMoreThanFiveMinutesPast) {
    const int64_t now = QDateTime(QDate(2026, 3, 10), QTime(14, 30, 0)).toSecsSinceEpoch();
    struct Row {
        const char* name;
        bool scheduled;
        int64_t offset;
        bool accepted;
    };
    const Row rows[] = {{"four minutes past", true, -240, true},
                        {"six minutes past", true, -360, false},
                        {"tomorrow", true, 86400, true},
                        {"not scheduled: anything goes", false, -86400 * 30, true}};
    for (const Row& r : rows) {
        CSetScedulerDlg dlg(nullptr, [now] { return now; });
        dlg.ScheduledBox()->setChecked(r.scheduled);
        // The range starts today: a date in the past is set below the edit's limit.
        dlg.DateEdit()->setMinimumDate(QDate(2000, 1, 1));
        // Must follow the lowered minimum: a Qt date edit moves an earlier date up to its minimum,
        // so the row 30 days back would come out as today and Result() would differ.
        dlg.Preset(now + r.offset);
        EXPECT_EQ(dlg.OnOK(), r.accepted) << r.name;
        EXPECT_EQ(dlg.Result(), now + r.offset) << r.name;
        // The refusal text is filled exactly when OnOK() says no.
        EXPECT_EQ(dlg.Refusal().empty(), r.accepted) << r.name;
        EXPECT_EQ(dlg.DateEdit()->isEnabled(), r.scheduled) << r.name;
        EXPECT_EQ(dlg.TimeEdit()->isEnabled(), r.scheduled) << r.name;
    }
    // A new dialog, because the loop changed the minimum date of the others. Its minimum comes
    // from the given clock, not from the machine's date.
    CSetScedulerDlg dlg(nullptr, [now] { return now; });
    EXPECT_EQ(dlg.DateEdit()->displayFormat(), "dddd  dd/MM/yy");
    EXPECT_EQ(dlg.DateEdit()->minimumDate(), QDate(2026, 3, 10));
}

// The save dialog of the export and of the service archive: a name typed
// without an extension gets the proposed one; a name with its own keeps it;
// a cancelled dialog gives no path.
TEST(JqDialogsTest, TheSaveDialogGivesANameWithoutExtensionTheProposedOne) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const QString dir = QDir::tempPath() + "/jqsave" + QString::number(::getpid());
    QDir().mkpath(dir);
    const struct {
        const char* proposed;
        const char* typed; // empty: cancelled
        const char* chosen;
    } rows[] = {
        {"Ready.vrnzf", "job", "job.vrnzf"},
        {"Ready.vrnzf", "job.vzf", "job.vzf"},
        {"Report_logfile.zip", "logs", "logs.zip"},
        {"Ready.vrnzf", "", ""},
    };
    for (const auto& r : rows) {
        std::unique_ptr<IJqPrompts> prompts = DialogPrompts(nullptr);
        // Proves that the dialog really appeared. Without it the cancelled row would pass even if
        // none had opened, since its path is empty either way.
        bool seen = false;
        // The dialog is modal: it is answered once it shows.
        std::function<void()> answer = [&] {
            // There is no active modal widget until the dialog is up, so the function schedules
            // itself again every 20 ms until it finds one.
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg) {
                QTimer::singleShot(20, answer);
                return;
            }
            seen = true;
            EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptSave) << r.typed;
            if (std::string(r.typed).empty()) {
                dlg->reject();
                return;
            }
            // Typed as the operator types it, then Enter.
            dlg->setDirectory(dir);
            // This is the object name of the name field in Qt's own file dialog. A native system
            // dialog would have no such child.
            auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_TRUE(edit);
            // The field may already hold the proposed name, and typed keys would be added to it.
            edit->clear();
            QTest::keyClicks(edit, r.typed);
            QTest::keyClick(edit, Qt::Key_Return);
        };
        // Scheduled before the call below, which blocks until the dialog closes. The timer fires
        // inside the dialog's own event loop.
        QTimer::singleShot(0, answer);
        // The added extension comes from the proposed name, not from the filter: logs becomes
        // logs.zip although the filter lists only the two VZF kinds.
        const std::string path = prompts->SaveFileName((dir + "/" + r.proposed).toStdString(),
                                                       "VZF Files (*.vrnzf *.vzf)");
        EXPECT_TRUE(seen) << r.typed;
        EXPECT_EQ(path, std::string(r.chosen).empty() ? std::string()
                                                      : (dir + "/" + r.chosen).toStdString())
            << r.typed;
    }
    QDir(dir).removeRecursively();
}

} // namespace

} // namespace job_rows_test
