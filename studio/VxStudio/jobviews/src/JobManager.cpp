/*
 * Keeps the job lists last read from the server, the rows shown for them, the selection and the
 * state of the previews. LoadServerList decodes an image, compares it with the kept list and, when
 * they differ, replaces that list and rebuilds the rows and head panels through FillListView.
 * LoadResinsStatus stores the material records that those panels also use. Lookups go from a row
 * to its job id and then to the kept list, so rows and list must change together. Once m_bClosing
 * is set, both loads are refused.
 */
#include "VxJobViews/JobManager.h"

#include "jq/JobStates.h"

#include "jq/QueueImage.h"

#include "platform/ArchiveReader.h"

namespace job_manager {

// An image's jobs: false when it is damaged; true with no list when it
// holds none.
bool ReadImage(const std::vector<uint8_t>& image, std::unique_ptr<CJobQueue>& list) {
    platform::archive::ArchiveReader ar(image);
    int32_t ignored = 0;
    return jq::ReadQueueImage(ar, list, ignored);
}

} // namespace job_manager

const char* ListOutcomeName(ListOutcome outcome) {
    switch (outcome) {
    case ListOutcome::Refill:
        return "refill";
    case ListOutcome::Unchanged:
        return "unchanged";
    case ListOutcome::Empty:
        return "empty";
    default:
        return "failed";
    }
}

// The columns are built from m_Station because the parameter has already been moved from; this
// relies on m_Station being declared before m_Columns.
CJobManager::CJobManager(JobStation station)
    : m_Station(std::move(station)), m_Columns(JobColumns(m_Station)) {
    m_Pane.FillMaterials(false, m_Station);
}

ListOutcome CJobManager::LoadServerList(bool history, bool reached,
                                        const std::vector<uint8_t>& image, std::time_t now) {
    // A failed read leaves the kept list, rows and selection as they were.
    if (m_bClosing || !reached || image.empty())
        return ListOutcome::Failed;
    std::unique_ptr<CJobQueue> fresh;
    if (!job_manager::ReadImage(image, fresh))
        return ListOutcome::Failed;
    std::unique_ptr<CJobQueue>& kept = history ? m_pHistory : m_pQueue;
    // Runs before the null test because an empty queue must clear the waiting text too.
    if (!history)
        FollowHeadWaiting(fresh.get());
    if (!fresh) {
        if (!history)
            m_bConsumptionShown = false;
        // The rows are cleared just once; further empty reads find no kept list and skip the
        // refill.
        if (kept) {
            kept.reset();
            FillListView(nullptr, !history, now);
        }
        return ListOutcome::Empty;
    }
    if (!history)
        m_bConsumptionShown = true;
    // Must come before the unchanged return, so that a first read of a list also records its jobs,
    // and before `fresh` is moved away.
    NoteFailures(*fresh, history);
    if (kept && !IsQueueChanged(*fresh, kept.get()))
        return ListOutcome::Unchanged;
    // The list read becomes the kept copy: nobody else holds it.
    kept = std::move(fresh);
    FillListView(kept.get(), !history, now);
    return ListOutcome::Refill;
}

void CJobManager::FollowHeadWaiting(const CJobQueue* list) {
    // Every read, not only a changed list: the server's words come and go
    // with the job's status text, which the lists do not compare.
    const myel* head = list ? list->GetHead() : nullptr;
    m_Progress.waiting = head && head->iState == jq::kStateWaiting ? head->sText3 : std::string();
}

// Reports a failure once, and just for a job seen earlier in the queue without an error. Job 42 in
// state 0 enters m_UnderWay; when a later read of either list shows it in an error state, erase
// returns 1 and onJobFailed runs. The next read erases nothing and stays silent, as does a job
// that had already failed when first seen.
void CJobManager::NoteFailures(const CJobQueue& list, bool history) {
    for (const auto& job : list.Items()) {
        const int key = job->iStartNumber;
        const int state = job->iState;
        if (state == jq::kStateError || state == jq::kStateError10) {
            if (m_UnderWay.erase(key) && onJobFailed)
                onJobFailed(*job);
        } else if (!history) {
            m_UnderWay.insert(key);
        } else {
            // Done with (completed, stopped, cancelled): nothing more to tell.
            m_UnderWay.erase(key);
        }
    }
}

bool CJobManager::LoadResinsStatus(bool reached, const std::vector<uint8_t>& bytes) {
    if (m_bClosing || !reached)
        return false;
    // An empty answer keeps the previous records and still counts as success.
    if (!bytes.empty()) {
        m_Records = ReadResinRecords(bytes);
        m_Pane.UpdateResinStatus(m_Records, m_Station, [this](int jobMode) {
            if (onReapplyResin)
                onReapplyResin(jobMode, m_Station);
        });
        // Just the consumption is refreshed; the time texts are written when the queue is
        // refilled.
        if (m_pQueue && !m_pQueue->IsEmpty())
            m_Head.ShowHeadConsumption(*m_pQueue->GetHead(), m_Station, m_Records);
    }
    return true;
}

// Forces the rebuild, since a new station can have other materials in the same number of
// containers.
void CJobManager::UpdateResinControls(JobStation station) {
    m_Station = std::move(station);
    m_Pane.FillMaterials(true, m_Station);
}

void CJobManager::ShowProgress(const myel& job) {
    m_Progress.shown = true;
    m_Progress.percent = job.bProgress;
    m_Progress.text = job.sText3;
}

// Compares job by job in order, so a mere change of order counts as a change. It also updates the
// progress on the way: the status text is not part of the comparison, and an unchanged list is not
// refilled. The walk ends at the first difference, after which FillListView sets the progress.
bool CJobManager::IsQueueChanged(const CJobQueue& fresh, const CJobQueue* kept) {
    if (!kept || fresh.GetCount() != kept->GetCount())
        return true;
    auto old = kept->Items().begin();
    for (const auto& job : fresh.Items()) {
        // With iContSlice 0, a job in state 0 shows the progress at slice 0 and hides it from
        // slice 1 on. Other states leave it alone, except state 1, which shows it.
        if (job->iState == 1 || (job->iState == 0 && job->iCurSlice == job->iContSlice))
            ShowProgress(*job);
        else if (job->iState == 0 && job->iCurSlice > job->iContSlice)
            m_Progress.shown = false;
        if (old == kept->Items().end() || !(**old == *job))
            return true;
        ++old;
    }
    return false;
}

void CJobManager::FillListView(const CJobQueue* list, bool queueList, std::time_t now) {
    std::vector<JobRow>& rows = queueList ? m_QueueRows : m_HistoryRows;
    // Read before the rows are cleared, since for the queue `rows` is m_QueueRows itself.
    const int selectedId = m_nQueueSel >= 0 && m_nQueueSel < int(m_QueueRows.size())
                               ? m_QueueRows[std::size_t(m_nQueueSel)].jobId
                               : 0;
    rows.clear();
    if (queueList)
        m_nQueueSel = -1;
    else
        m_nHistorySel = -1;
    if (!list)
        return;
    for (const auto& job : list->Items()) {
        if (job->iState == 1)
            ShowProgress(*job);
        else
            m_Progress.shown = false;
        rows.push_back(FillJobRow(*job, m_Station));
    }
    // The selection follows the job, not the row: if job 17 moves from row 2 to row 1, row 1 is
    // selected. If it has left the queue, the selection stays at -1. A history selection is not
    // restored.
    if (selectedId)
        SelectJobRow(selectedId);
    if (queueList && !list->IsEmpty())
        m_Head.ShowHeadJobDetails(*list->GetHead(), m_Station, m_Records, now);
}

void CJobManager::SelectJobRow(int jobId) {
    for (std::size_t i = 0; i < m_QueueRows.size(); ++i)
        if (m_QueueRows[i].jobId == jobId) {
            m_nQueueSel = int(i);
            return;
        }
}

// A row out of range clears this list's selection. A valid one also clears the history's, so the
// two lists are not selected together.
void CJobManager::SelectQueueRow(int row) {
    m_nQueueSel = row >= 0 && row < int(m_QueueRows.size()) ? row : -1;
    if (m_nQueueSel >= 0)
        m_nHistorySel = -1;
}

void CJobManager::SelectHistoryRow(int row) {
    m_nHistorySel = row >= 0 && row < int(m_HistoryRows.size()) ? row : -1;
    if (m_nHistorySel >= 0)
        m_nQueueSel = -1;
}

// Ids 0 and -1 mean no job; with headIfNone they stand for the first queue row, but never for a
// history row. The job belongs to the kept list, so the pointer must not be held across a
// LoadServerList that replaces it.
const myel* CJobManager::FindJob(int id, bool history, bool headIfNone) const {
    if ((id == -1 || id == 0) && !history && headIfNone)
        id = m_QueueRows.empty() ? 0 : m_QueueRows.front().jobId;
    const CJobQueue* copy = history ? m_pHistory.get() : m_pQueue.get();
    if (!copy || id == 0 || id == -1)
        return nullptr;
    return copy->GetJobFromId(id);
}

const myel* CJobManager::QueueJobAt(int row) const {
    if (row < 0 || row >= int(m_QueueRows.size()))
        return nullptr;
    return FindJob(m_QueueRows[std::size_t(row)].jobId, false, false);
}

const myel* CJobManager::HistoryJobAt(int row) const {
    if (row < 0 || row >= int(m_HistoryRows.size()))
        return nullptr;
    return FindJob(m_HistoryRows[std::size_t(row)].jobId, true, false);
}

// Tries the selected queue job, then the selected history job, then the head. The job is
// remembered, so asking again for the same one returns an empty request until another is previewed
// or the memory is cleared.
CJobManager::PreviewRequest CJobManager::ViewPreview() {
    const myel* job = QueueJobAt(m_nQueueSel);
    if (!job)
        job = HistoryJobAt(m_nHistorySel);
    if (!job)
        job = FindJob(0, false, true);
    if (!job || job->iJobNumber == m_nPreviewJobID)
        return {};
    m_nPreviewJobID = job->iJobNumber;
    m_nPreviewSlice = 0;
    return {job->iJobNumber, false};
}

// Unlike ViewPreview, a selected row whose job cannot be found gives 0 and does not fall back to
// the head.
int CJobManager::TrayWindowJob() const {
    const myel* job = nullptr;
    if (m_nQueueSel >= 0)
        job = QueueJobAt(m_nQueueSel);
    else if (m_nHistorySel >= 0)
        job = HistoryJobAt(m_nHistorySel);
    else
        job = FindJob(0, false, true);
    return job ? job->iJobNumber : 0;
}

CJobManager::PreviewRequest CJobManager::NextPreview() {
    if (m_bClosing || !m_pQueue || m_pQueue->IsEmpty())
        return {};
    // A row below the head pauses the 3D picture, while the plain preview follows the selection.
    // Row 0 or no selection goes on to the head.
    if (m_nQueueSel > 0)
        return m_bShow3dProgress ? PreviewRequest{} : ViewPreview();
    if (!m_bShow3dProgress)
        return ViewPreview();
    const myel* head = FindJob(0, false, true);
    if (!head || (head->iState != 0 && head->iState != 1 && head->iState != 4))
        return {};
    // During a build the 3D picture is renewed every 50 slices.
    if (head->iJobNumber != m_nPreviewJobID || m_nPreviewSlice < head->iCurSlice - 50LL) {
        // Remembering the slice starts the next interval: after a picture at slice 100, slice 150
        // gives none and slice 151 gives the next.
        m_nPreviewSlice = head->iCurSlice;
        m_nPreviewJobID = head->iJobNumber;
        return {head->iJobNumber, true};
    }
    return {};
}

// Item 102 is the first waste container, and 103 to 105 are model containers 0 to 2. For a
// container that does not exist the name is cleared, while amount and capacity keep the caller's
// values.
bool CJobManager::JobViewValue(int item, std::string& name, float& amount, float& capacity) const {
    const CResinStatusCtrl* ctrl = nullptr;
    int index = 0;
    if (item == 102) {
        ctrl = &m_Pane.Waste();
    } else if (item >= 103 && item <= 105) {
        ctrl = &m_Pane.Models();
        index = item - 103;
    } else {
        return false;
    }
    float cap = 0, am = 0;
    if (!ctrl->GetLevel(index, cap, am)) {
        name.clear();
        return false;
    }
    name = ctrl->GetName(index);
    amount = am;
    capacity = cap;
    return true;
}
