#pragma once
// The job manager without its windows: the kept copies of the server's queue
// and history, the rows the two lists show, their selections, the head job's
// details, the side pane's material controls, the status bar's progress and
// the preview's state. The refresh cycle (RefreshCycle.h) feeds it.
// Thread rule: one thread at a time (the window thread).
#include "VxJobViews/HeadDetails.h"
#include "VxJobViews/JobRows.h"
#include "VxJobViews/JobStation.h"
#include "VxJobViews/ResinStatus.h"

#include "jq/JobQueue.h"

#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// What a read of a list did to the views.
enum class ListOutcome { Refill, Unchanged, Empty, Failed };
const char* ListOutcomeName(ListOutcome outcome);

struct StatusProgress {
    bool shown = false;
    int percent = 0;
    std::string text;
    // The job at the head of the queue waits, and the server says why (the
    // printer does not answer): its words, for the status bar while no job
    // is being prepared; empty otherwise.
    std::string waiting;
};

class CJobManager {
public:
    explicit CJobManager(JobStation station);

    // A reply of GetJobQueue (queue or history) taken into the views:
    // `reached` false or no bytes fails; an image without jobs empties the
    // list; a changed one refills it, keeping the queue's selection.
    ListOutcome LoadServerList(bool history, bool reached, const std::vector<uint8_t>& image,
                               std::time_t now);
    // A reply of GetResinsStatus taken into the side pane; false when the
    // reply failed.
    bool LoadResinsStatus(bool reached, const std::vector<uint8_t>& bytes);
    // The printer or its materials changed: the station as it now stands,
    // and the model containers rebuilt from it.
    void UpdateResinControls(JobStation station);
    // A status whose record count does not match the containers: the
    // application applies its current material again for the job mode (3
    // several materials, 1 one) and leaves `station` as it then stands; the
    // containers are rebuilt from it.
    std::function<void(int jobMode, JobStation& station)> onReapplyResin;

    // Whether `fresh` differs from `kept` in count, ids, states, current
    // slices or packages; on the way the status bar's progress follows the
    // jobs being prepared.
    bool IsQueueChanged(const CJobQueue& fresh, const CJobQueue* kept);
    // The job of `id` in the history or the queue copy; ids 0 and -1 mean
    // the queue list's first row when `headIfNone`.
    const myel* FindJob(int id, bool history, bool headIfNone) const;
    // The job of a list row (null for none).
    const myel* QueueJobAt(int row) const;
    const myel* HistoryJobAt(int row) const;

    // Selections as the lists hold them (-1: none); selecting in one list
    // clears the other's.
    void SelectQueueRow(int row);
    void SelectHistoryRow(int row);
    int QueueSelection() const { return m_nQueueSel; }
    int HistorySelection() const { return m_nHistorySel; }
    void SelectJobRow(int jobId);

    const std::vector<std::string>& Columns() const { return m_Columns; }
    const std::vector<JobRow>& QueueRows() const { return m_QueueRows; }
    const std::vector<JobRow>& HistoryRows() const { return m_HistoryRows; }
    const CJobQueue* Queue() const { return m_pQueue.get(); }
    const CJobQueue* History() const { return m_pHistory.get(); }
    const CHeadJobPanels& HeadPanels() const { return m_Head; }
    bool ConsumptionShown() const { return m_bConsumptionShown; }
    CJQTaskPane& Pane() { return m_Pane; }
    const CJQTaskPane& Pane() const { return m_Pane; }
    const std::vector<ResinRecord>& ResinRecords() const { return m_Records; }
    const StatusProgress& Progress() const { return m_Progress; }
    const JobStation& Station() const { return m_Station; }

    // A job this window saw in the queue, not failed, has failed since (in
    // the queue, or moved to the history): told once, with the job as the
    // server holds it now (its failure's text in `sText3`). Jobs failed
    // before the window first saw them are not told.
    std::function<void(const myel& job)> onJobFailed;

    // The server the last list read reached: the printer's own.
    bool m_bGlobalServer = false;
    // The side pane previews the head job's build in 3D.
    bool m_bShow3dProgress = false;
    int m_nPreviewJobID = 0;
    int m_nPreviewSlice = 0;
    // Set when the application starts closing: nothing changes any more.
    bool m_bClosing = false;
    // Set while the application restarts for another machine: the timer
    // does nothing.
    bool m_bRestarting = false;

    // The job the preview pane should ask for after a successful refresh,
    // with whether it is the head's 3D progress; 0 when none. Notes the
    // request as made.
    struct PreviewRequest {
        int jobId = 0;
        bool show3d = false;
    };
    PreviewRequest NextPreview();
    // The preview of the View command: the selected job unless it is the
    // one shown.
    PreviewRequest ViewPreview();
    // The job whose tray a click on the preview shows large: the queue's
    // selected job, else the history's, else the head; 0 when the copies
    // hold none of them.
    int TrayWindowJob() const;

    // The answer to the ribbon's job-view request 102-105: whether there is
    // an entry, its name and its amount and capacity in grams.
    bool JobViewValue(int item, std::string& name, float& amount, float& capacity) const;

private:
    void FillListView(const CJobQueue* list, bool queueList, std::time_t now);
    void ShowProgress(const myel& job);
    // The head of a queue just read: whether it waits with the server's
    // words why.
    void FollowHeadWaiting(const CJobQueue* list);

    JobStation m_Station;
    std::vector<std::string> m_Columns;
    std::unique_ptr<CJobQueue> m_pQueue, m_pHistory;
    std::vector<JobRow> m_QueueRows, m_HistoryRows;
    int m_nQueueSel = -1, m_nHistorySel = -1;
    CHeadJobPanels m_Head;
    CJQTaskPane m_Pane;
    std::vector<ResinRecord> m_Records;
    StatusProgress m_Progress;
    bool m_bConsumptionShown = true;
    // Followed for onJobFailed: the keys of queue jobs seen not failed.
    void NoteFailures(const CJobQueue& list, bool history);
    std::set<int> m_UnderWay;
};
