/*
 * Decides what a user may do with the selected job and turns a chosen command into a list of steps
 * for the caller to carry out. IsCommandEnabled answers for one command id, PlanCommand asks any
 * needed question through the prompt and returns the steps, and an empty list means there is
 * nothing to do. Both read the selection, the rows and the server flag from the CJobManager, and
 * both can change its 3D and preview fields. PlanDrop and CanAcceptDrop do the same work for
 * dragging between the queue and the history, and the two toolbar functions choose the buttons of
 * a row.
 */
#include "VxJobViews/JobCommands.h"

#include "JobTexts.h"

#include <strings.h>

namespace job_commands {

bool In(int state, std::initializer_list<int> states) {
    for (int s : states)
        if (s == state)
            return true;
    return false;
}

// Owner names are compared without regard to case, so "Anna" owns a job of "anna".
bool Own(const CJobManager& m, const myel& job) {
    return strcasecmp(job.sOwner.c_str(), m.Station().userName.c_str()) == 0;
}

// Null when no queue row is selected: the selection is then -1, which QueueJobAt refuses.
const myel* SelectedQueueJob(const CJobManager& m) {
    return m.QueueJobAt(m.QueueSelection());
}

// The queue's selected job, else the history's; `history` tells which.
const myel* SelectedJob(const CJobManager& m, bool& history) {
    history = false;
    if (m.QueueSelection() >= 0)
        return SelectedQueueJob(m);
    history = true;
    return m.HistoryJobAt(m.HistorySelection());
}

// The job of the first queue row shown, null when the queue has no rows. The id 0 makes FindJob
// fall back to that row.
const myel* Head(const CJobManager& m) {
    return m.FindJob(0, false, true);
}

// Two conditions: a row below the head is refused while the head is in one of the listed states,
// then the selected job's own state must allow it. With the head in state 0, row 2 in state 6
// gives false; with the head in state 5 the same row gives true on a global server. Row 0 skips
// the first test.
bool RuleResume(const CJobManager& m) {
    const myel* head = Head(m);
    if (m.QueueSelection() > 0 && head && In(head->iState, {0, 1, 3, 4, 11, 13, 15}))
        return false;
    const myel* job = SelectedQueueJob(m);
    return job && m.m_bGlobalServer && In(job->iState, {2, 4, 6, 8, 12});
}

// The head and the last row are both excluded: of three rows, just row 1 can move down.
bool RuleMoveDown(const CJobManager& m) {
    const int row = m.QueueSelection();
    const myel* job = SelectedQueueJob(m);
    return row > 0 && row < int(m.QueueRows().size()) - 1 && job && m.m_bGlobalServer &&
           job->iState != 0;
}

// The step carries CommandId, not the plain job number, so a job with a start number is addressed
// by that number.
JobStep Command(int command, const myel& job, int slice = 0) {
    return {JobStep::Kind::Command, command, CommandId(job), slice};
}

// Move to top: the question unless the job heads the queue already.
std::vector<JobStep> MoveToTop(const CJobManager& m, IJobPrompt& prompt) {
    const myel* job = SelectedQueueJob(m);
    if (!job)
        return {};
    if (m.QueueSelection() != 0 && !prompt.Confirm(jobcmd::kAskMoveToHead))
        return {};
    return {Command(26, *job)};
}

// Delete after the dialog; nothing for a job being edited.
std::vector<JobStep> Delete(const myel* job, IJobPrompt& prompt) {
    // The tests run in this order so that a missing job or one in state 13 never opens the dialog.
    // The reload step follows the command so that the lists are read again after it.
    if (!job || job->iState == 13 || !prompt.Confirm(jobcmd::kDeleteDialog))
        return {};
    return {Command(1, *job), {JobStep::Kind::Reload}};
}

// The search is case-sensitive and covers both paths; "dxd" anywhere in either one rules the job
// out.
bool MayExport(const myel& job) {
    return job.sPkgFilePath.find("dxd") == std::string::npos &&
           job.sSecondPath.find("dxd") == std::string::npos;
}

} // namespace job_commands

// The start number wins when it is set: start number 12 with job number 340 gives 12, start number
// 0 gives 340.
int CommandId(const myel& job) {
    return job.iStartNumber != 0 ? job.iStartNumber : job.iJobNumber;
}

// Needs a job number that is in the given list; 0 or -1 finds nothing here and gives false.
// Without the global server the job must also belong to the station's user.
bool CanChangeJob(const CJobManager& m, int jobId, bool history) {
    const myel* job = m.FindJob(jobId, history, false);
    if (!job)
        return false;
    if (!m.m_bGlobalServer && !job_commands::Own(m, *job))
        return false;
    return !job_commands::In(job->iState, {11, 13, 15});
}

// Three menu ids stand for commands that have their own id. Both IsCommandEnabled and PlanCommand
// map them first, so their switches need a single case for each.
int MenuCommand(int id) {
    switch (id) {
    case jobcmd::kMenuDelete:
        return jobcmd::kDelete;
    case jobcmd::kMenuView:
        return jobcmd::kView;
    case jobcmd::kMenuEdit:
        return jobcmd::kEdit;
    default:
        return id;
    }
}

// Not a pure query: asking about kStop may also end the 3D progress, which is why the manager is
// not const.
bool IsCommandEnabled(CJobManager& m, int id) {
    using namespace job_commands;
    id = MenuCommand(id);
    const myel* queued = SelectedQueueJob(m);
    const int row = m.QueueSelection();
    const bool global = m.m_bGlobalServer;
    bool history = false;
    const myel* selected = SelectedJob(m, history);
    switch (id) {
    case jobcmd::kRestart:
        if (row >= 0)
            return queued && global && In(queued->iState, {2, 5, 6});
        return m.HistoryJobAt(m.HistorySelection()) != nullptr;
    case jobcmd::kStop: {
        // Worked out from the selected row, apart from the head's state tested below, which
        // affects the 3D progress but not the answer.
        const bool on = row >= 0 && queued && global && In(queued->iState, {0, 1, 3, 4});
        // The 3D progress follows the head's build: it ends once the head can
        // no longer be stopped, whichever row the user looks at (the preview
        // keeps following the head while another row or none is selected).
        const myel* head = Head(m);
        const bool headStoppable = head && global && In(head->iState, {0, 1, 3, 4});
        if (!headStoppable && m.m_bShow3dProgress) {
            m.m_bShow3dProgress = false;
            // With the remembered job cleared, the next ViewPreview no longer takes the head for
            // the picture already shown and asks for it again.
            m.m_nPreviewJobID = 0;
            m.m_nPreviewSlice = 0;
        }
        return on;
    }
    case jobcmd::kResume:
        return RuleResume(m);
    case jobcmd::kDelete:
        // The lookup takes the job number, and `history` names the list the selection came from;
        // with the wrong list the job would not be found.
        return selected && CanChangeJob(m, selected->iJobNumber, history);
    case jobcmd::kView:
        return selected && (global || Own(m, *selected));
    case jobcmd::kEdit:
        return queued && !In(queued->iState, {0, 1, 4, 13}) && (global || Own(m, *queued));
    case jobcmd::kScheduler:
        return queued && !In(queued->iState, {0, 1, 4, 13});
    case jobcmd::kShow3d: {
        const myel* head = Head(m);
        return head && In(head->iState, {0, 1, 4});
    }
    case jobcmd::kPause:
        // Only a job that builds now can be paused, by whoever may stop it.
        return row >= 0 && queued && global && queued->iState == 0;
    case jobcmd::kTop:
        return row > 0 && RuleResume(m);
    case jobcmd::kUp:
        // Up from row 1 lands at the head, so it follows the same rule as Top; PlanCommand treats
        // it as a move to top as well. Higher row numbers just need the global server.
        return row == 1 ? RuleResume(m) : global && row > 1;
    case jobcmd::kDown:
    case jobcmd::kBottom:
        return RuleMoveDown(m);
    case jobcmd::kExport:
    case jobcmd::kReportLogs:
    case jobcmd::kMachineStatus:
    case jobcmd::kNotifications:
    case jobcmd::kAbout:
    case jobcmd::kSidePane:
        return true;
    default:
        // The menus' items without a handler here stay disabled.
        return false;
    }
}

// Does not call IsCommandEnabled, so the cases repeat the checks their steps depend on. A declined
// question gives an empty list.
std::vector<JobStep> PlanCommand(CJobManager& m, int id, IJobPrompt& prompt) {
    using namespace job_commands;
    id = MenuCommand(id);
    const int row = m.QueueSelection();
    const myel* queued = SelectedQueueJob(m);
    bool history = false;
    const myel* selected = SelectedJob(m, history);
    switch (id) {
    case jobcmd::kRestart:
        if (!selected)
            return {};
        // At most one of the two questions is asked: row 0 gets the restart question, other queue
        // rows the move question, and a history job none.
        if (!history && row != 0 && !prompt.Confirm(jobcmd::kAskMoveToHead))
            return {};
        if (!history && row == 0 && !prompt.Confirm(jobcmd::kAskRestartHead))
            return {};
        return {Command(5, *selected)};
    case jobcmd::kPause:
        if (!queued || queued->iState != 0)
            return {};
        return {Command(jobcmd::kPauseCommand, *queued)};
    case jobcmd::kStop: {
        // With no queue row selected, Stop applies to the head. A job in state 1 is stopped
        // without the dialog.
        const myel* job = row >= 0 ? queued : Head(m);
        if (!job || (job->iState != 1 && !prompt.Confirm(jobcmd::kStopDialog)))
            return {};
        return {Command(4, *job)};
    }
    case jobcmd::kResume: {
        if (row < 0)
            return {};
        // Below the head, Resume becomes a move to top (command 26) and no slice is asked for.
        if (row != 0)
            return MoveToTop(m, prompt);
        if (!queued || !In(queued->iState, {2, 6, 8}))
            return {};
        // Passes the slice after the current one and the last slice index: at slice 120 of 500
        // these are 121 and 499. The sums are made in long long so that an extreme int cannot
        // overflow before it is clamped.
        const std::optional<int> slice =
            prompt.AskSlice(job_texts::Clamped(queued->iCurSlice + 1LL),
                            job_texts::Clamped(queued->iNumSlices - 1LL));
        if (!slice)
            return {};
        return {Command(6, *queued, *slice)};
    }
    case jobcmd::kDelete:
        return Delete(selected, prompt);
    case jobcmd::kView: {
        // ViewPreview also records the job as previewed, so a second View of the same job plans
        // nothing.
        const CJobManager::PreviewRequest view = m.ViewPreview();
        if (!view.jobId)
            return {};
        return {{JobStep::Kind::Preview, 0, view.jobId}};
    }
    case jobcmd::kEdit:
        if (!queued)
            return {};
        return {{JobStep::Kind::Edit, 0, CommandId(*queued)}};
    case jobcmd::kTop:
        return MoveToTop(m, prompt);
    case jobcmd::kUp:
        if (row == 1)
            return MoveToTop(m, prompt);
        if (!queued)
            return {};
        return {Command(28, *queued)};
    case jobcmd::kDown:
        if (!queued)
            return {};
        return {Command(29, *queued)};
    case jobcmd::kBottom:
        if (!queued)
            return {};
        return {Command(27, *queued)};
    case jobcmd::kShow3d: {
        // The flag must be toggled and the remembered preview cleared before NextPreview below,
        // which reads all three. Otherwise it could choose the old mode or find the head's picture
        // already shown.
        m.m_bShow3dProgress = !m.m_bShow3dProgress;
        m.m_nPreviewJobID = 0;
        m.m_nPreviewSlice = 0;
        std::vector<JobStep> steps{{JobStep::Kind::Show3d}};
        steps.back().show3d = m.m_bShow3dProgress;
        const CJobManager::PreviewRequest next = m.NextPreview();
        if (next.jobId) {
            steps.push_back({JobStep::Kind::Preview, 0, next.jobId});
            steps.back().show3d = next.show3d;
        }
        return steps;
    }
    case jobcmd::kExport:
        if (!m.m_bGlobalServer || !selected)
            return {};
        // Window steps carry the job number rather than CommandId, and their last value tells
        // which window: 2 here, 1 for the scheduler, 0 for About.
        return {{JobStep::Kind::Window, 0, selected->iJobNumber, 2}};
    case jobcmd::kScheduler:
        if (!m.m_bGlobalServer || !queued)
            return {};
        return {{JobStep::Kind::Window, 0, queued->iJobNumber, 1}};
    case jobcmd::kAbout:
        if (!m.m_bGlobalServer)
            return {{JobStep::Kind::AppAbout}};
        return {{JobStep::Kind::Window, 0, 0, 0}};
    case jobcmd::kReportLogs: {
        if (!m.m_bGlobalServer)
            return {};
        const std::optional<std::string> path = prompt.AskSavePath("Report_logfile.zip");
        if (!path)
            return {};
        JobStep pack{JobStep::Kind::PackLogs};
        pack.path = *path;
        return {pack};
    }
    case jobcmd::kMachineStatus:
        return {{JobStep::Kind::LocalWindow, 0, 0, 6}};
    case jobcmd::kNotifications:
        // The prompt is called directly here; the returned step just asks for a refresh
        // afterwards.
        prompt.ReportSettings(m.m_bGlobalServer);
        return {{JobStep::Kind::Refresh}};
    default:
        return {};
    }
}

// The job is looked up in the list opposite to the drop target. Dropped on the queue, a history
// job is restarted without a question; dropped on the history, a queue job goes through the delete
// dialog.
std::vector<JobStep> PlanDrop(CJobManager& m, int jobId, bool onHistory, IJobPrompt& prompt) {
    const myel* job = m.FindJob(jobId, !onHistory, false);
    if (!job)
        return {};
    if (!onHistory)
        return {job_commands::Command(5, *job), {JobStep::Kind::Reload}};
    return job_commands::Delete(job, prompt);
}

// A list refuses a job it already shows, so a drop inside the same list does nothing. The job must
// then be found in the other list and be changeable there.
bool CanAcceptDrop(const CJobManager& m, int jobId, bool historyList) {
    if (jobId == 0)
        return false;
    for (const JobRow& row : historyList ? m.HistoryRows() : m.QueueRows())
        if (row.jobId == jobId)
            return false;
    return CanChangeJob(m, jobId, !historyList);
}

std::vector<int> QueueToolbarCommands(const CJobManager& m, int row) {
    const myel* job = m.QueueJobAt(row);
    if (!job)
        return {};
    // Rows above in state 5 or 14 do not count, so the row below them is treated as the head. With
    // states 5, 14, 0 the third row gets Stop and Restart; with 5, 0, 0 it does not.
    bool head = true;
    for (int above = 0; above < row; ++above) {
        const myel* other = m.QueueJobAt(above);
        if (!other || (other->iState != 5 && other->iState != 14))
            head = false;
    }
    std::vector<int> out;
    const bool global = m.m_bGlobalServer;
    if (global)
        out.push_back(jobcmd::kResume);
    if (head) {
        out.push_back(jobcmd::kStop);
        out.push_back(jobcmd::kRestart);
    }
    out.push_back(jobcmd::kDelete);
    out.push_back(jobcmd::kEdit);
    if (global) {
        if (job_commands::MayExport(*job))
            out.push_back(jobcmd::kExport);
        out.push_back(jobcmd::kScheduler);
    }
    return out;
}

// Without the global server a history row gets no buttons at all.
std::vector<int> HistoryToolbarCommands(const CJobManager& m, int row) {
    const myel* job = m.HistoryJobAt(row);
    if (!job || !m.m_bGlobalServer)
        return {};
    std::vector<int> out{jobcmd::kRestart, jobcmd::kDelete, jobcmd::kView, jobcmd::kEdit};
    if (job_commands::MayExport(*job))
        out.push_back(jobcmd::kExport);
    return out;
}
