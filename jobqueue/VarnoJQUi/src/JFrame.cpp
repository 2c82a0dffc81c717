/*
 * Tells from the state of the job under command which document commands are allowed, and asks the
 * operator to confirm them. The OnUpdate methods only test the state and are false without a job.
 * The do methods return the operator's decision and change nothing, so the caller has to set the
 * job and prompts first and then send the command itself.
 */
#include "VarnoJQUi/JFrame.h"

#include "jq/JobStates.h"

#include <initializer_list>

using namespace jq;

namespace {
bool In(const myel* job, std::initializer_list<int> states) {
    if (!job)
        return false;
    for (int s : states)
        if (job->iState == s)
            return true;
    return false;
}
} // namespace

bool CJFrame::OnUpdateDocumentPause() const {
    return In(m_pJob, {kStateBuilding});
}
bool CJFrame::OnUpdateDocumentStop() const {
    return In(m_pJob, {kStateBuilding, kStatePreprocessing, kStateStopping, kStatePaused});
}
bool CJFrame::OnUpdateDocumentResume() const {
    return In(m_pJob, {kStateStopped, kStatePaused, kStateError, kStateEstimated, kStateWaiting,
                       kStateOnSchedule});
}
bool CJFrame::OnUpdateDocumentRestart() const {
    return In(m_pJob, {kStateStopped, kStateCompleted, kStateError});
}
bool CJFrame::OnUpdateDocumentEdit() const {
    // In() is false for a null job, so its negation needs this separate null test.
    return m_pJob &&
           !In(m_pJob, {kStateBuilding, kStatePreprocessing, kStatePaused, kStateEditing});
}
bool CJFrame::OnUpdateDocumentCancel() const {
    return m_pJob && !In(m_pJob, {kStatePreprocessing, kStateSpooling, kStateEditing});
}
bool CJFrame::OnUpdateDocumentProperties() const {
    return m_pJob && m_pJob->iState != kStateSpooling;
}

int CJFrame::doDocumentPause() {
    return m_pPrompts->ConfirmPause() ? 1 : 0;
}

int CJFrame::doDocumentStop() {
    if (!m_pJob)
        return 0;
    if (m_pJob->iState == kStatePreprocessing)
        return 1;
    return m_pPrompts->ConfirmStop() ? 1 : 0;
}

// A building or paused job is asked about whatever ask says; for other deletable states only ask
// == 1 brings the question.
bool CJFrame::doDocumentCancel(int ask) {
    if (!m_pJob)
        return false;
    if (In(m_pJob, {kStateBuilding, kStatePaused}))
        return m_pPrompts->ConfirmDelete();
    if (m_pJob->iState == kStateEditing)
        return false;
    if (ask != 1)
        return true;
    return m_pPrompts->Message("Are you sure you want to delete this Job?", QMessageBox::Question,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

int CJFrame::doDocumentResume() {
    if (!m_pJob)
        return -1;
    if (In(m_pJob, {kStateStopped, kStateError, kStateEstimated})) {
        // Stopped at iCurSlice 41 of 100 slices, the prompt offers 42 with 99 as the highest; with
        // iCurSlice 0 it offers iContSlice.
        const unsigned initial =
            m_pJob->iCurSlice > 0 ? unsigned(m_pJob->iCurSlice + 1) : unsigned(m_pJob->iContSlice);
        const int highest = m_pJob->iNumSlices - 1;
        return m_pPrompts->ContinueFrom(initial, highest > 0 ? unsigned(highest) : 0);
    }
    return m_pJob->iState == kStatePaused ? 0 : -1;
}
