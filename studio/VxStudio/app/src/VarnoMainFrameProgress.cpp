// The main window's progress bar and cancel pane: how the window follows
// the build engine while it prepares, checks or estimates a tray for it, and
// how the user stops that work.
#include "CancelPane.h"
#include "StudioApp.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSection.h"

#include <QProgressBar>

#include <algorithm>

namespace varno_main_frame {

// Up to this many models the bar follows the step of the model the engine
// reports on; with more, the count of models prepared.
constexpr int kFewModels = 30;

int PreparationPercent(const PrepStatus& status) {
    if (status.nModels <= kFewModels)
        return int(status.fProgress * 100.0);
    return status.nPrepared * 100 / status.nModels;
}

// The bar takes its value without painting at once: a progress bar paints
// every new value on the spot (with the window's flush), a hundred times for
// a hundred models; the window's own paint cycle draws it with the rest.
void SetValue(QProgressBar* bar, int value) {
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);
}

} // namespace varno_main_frame

void CVarnoMainFrame::FollowPreparation() {
    // The job manager, an insertion or another document operation keep the
    // bar for themselves.
    if (IsJobManagerActive() || m_pStudio->m_bBusy)
        return;
    if (::GetStatus() != kJobPreparing && !CStudioTrayDoc::EngineJobRunning()) {
        EnableProgress(false, true);
        return;
    }
    PrepStatus status;
    ::GetPrepStatus(&status);
    EnableProgress(true, true);
    // A stop asked for is told until the work has ended; the engine's last
    // step names are no longer news. A stop that reached the engine before
    // its work began (the thread was starting) is asked again.
    if (CStudioTrayDoc::EngineStopRequested()) {
        ::Stop();
        return;
    }
    // The engine frees the tray as its work ends, a moment before the work
    // is over: no models to count then, and the bar keeps its last value
    // until it goes instead of dropping back to nothing.
    if (status.nModels == 0 && m_pProgress->value() > 0)
        return;
    SetProgress(std::clamp(varno_main_frame::PreparationPercent(status), 0, 100), status.sText);
}

void CVarnoMainFrame::FollowWaitCursor() {
    // The whole window waits while the engine prepares a tray for it, in
    // every category; the program's dialogs and the engine's own windows
    // are windows of their own and keep their cursors.
    const bool preparing = ::GetStatus() == kJobPreparing || CStudioTrayDoc::EngineJobRunning();
    if (preparing == m_bWaitCursor)
        return;
    m_bWaitCursor = preparing;
    if (preparing)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void CVarnoMainFrame::EnableProgress(bool show, bool withCancel) {
    if (show == m_bProgressShown)
        return;
    m_bProgressShown = show;
    // A visible bar repaints itself at once when its value changes, and
    // with it every part of the window waiting to be drawn (a view with a
    // new model of a million triangles): the bar is reset while hidden.
    if (!show) {
        m_pProgress->setVisible(false);
        // A finished step's name would stay as if it still ran.
        if (!m_sProgressText.empty() &&
            GetStatusPaneText(kPaneMessage).toStdString() == m_sProgressText) {
            SetMessageText("Ready");
            ShowServerState();
        }
        m_sProgressText.clear();
    }
    m_nProgressDrawn = -1;
    varno_main_frame::SetValue(m_pProgress, 0);
    if (show)
        m_pProgress->setVisible(true);
    m_pCancelPane->ShowCancel(show && withCancel);
}

void CVarnoMainFrame::SetProgress(int percent, const std::string& text) {
    if (!m_pProgress->isVisible()) {
        m_pProgress->show();
        m_bProgressShown = true;
        m_nProgressDrawn = -1;
    }
    const int value = std::clamp(percent, 0, 100);
    varno_main_frame::SetValue(m_pProgress, value);
    if (!text.empty()) {
        SetMessageText(text);
        m_sProgressText = text;
        if (m_ProgressTexts.size() == 64)
            m_ProgressTexts.erase(m_ProgressTexts.begin());
        m_ProgressTexts.emplace_back(value, text);
    }
    // The whole window at the start and the end of a run, once each: the
    // engine reports the same 0 a few times a second while a step of a large
    // tray takes long, and each whole-window paint costs the window several
    // milliseconds.
    if ((value == 0 || value == 100) && value != m_nProgressDrawn) {
        m_nProgressDrawn = value;
        update();
    } else if (value != 0 && value != 100) {
        m_nProgressDrawn = -1;
    }
}

void CVarnoMainFrame::ShowJobWaiting(const std::string& text) {
    // Written when it changes only: the refresh repeats it every few
    // seconds, and the pane's other messages are not to be overwritten.
    if (text == m_sJobWaiting)
        return;
    if (!text.empty()) {
        SetMessageText(text);
    } else if (GetStatusPaneText(kPaneMessage).toStdString() == m_sJobWaiting) {
        SetMessageText("Ready");
        ShowServerState();
    }
    m_sJobWaiting = text;
}

int CVarnoMainFrame::ProgressPercent() const {
    return m_pProgress && m_pProgress->isVisible() ? m_pProgress->value() : -1;
}

QWidget* CVarnoMainFrame::CancelPane() const {
    return m_pCancelPane;
}

void CVarnoMainFrame::OnStopBuild() {
    CStudioTrayDoc::RequestEngineStop();
    ::Stop();
    SetMessageText("Canceled");
}
