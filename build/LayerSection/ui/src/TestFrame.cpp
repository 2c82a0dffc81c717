/*
 * Drives the build monitor window: it shows slice pictures, a control bar, job buttons and six
 * status panes on top of an engine reached through IMonitorEngine. Other threads post events
 * through the handle from Target(). A timer pumps them on the window's own thread, and HandleEvent
 * sends each to its handler, so widgets are not touched from the posting thread. User actions go
 * the other way, from the bar's callbacks and the buttons into the engine. The engine's closing
 * flag is shared by both paths: while it is set, status reports are dropped. Slices count from 0
 * here and from 1 in the engine's height calls.
 */
#include "LayerSectionUi/TestFrame.h"

#include "LayerSectionUi/LayerBitmapFile.h"
#include "LayerSectionUi/LayerColors.h"
#include "LayerSectionUi/MonitorTexts.h"
#include "LayerSectionUi/PrevProp.h"
#include "LayerSectionUi/PrevView.h"
#include "LayerSectionUi/ProgresBar.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Notify.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

using platform::events::Event;

namespace {

// How often queued engine events are handled.
constexpr int kFramePumpMs = 20;
// Minimum widths by pane index: 0 is the status text, 1 and 2 the pointer position, 3 to 5 the
// model, support and time estimates.
const int kPaneWidths[6] = {150, 50, 50, 135, 135, 170};

// The wait cursor while the engine works on this thread.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. A copy would
    // restore a second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CTestFrame::CTestFrame(IMonitorEngine* engine, bool titleMode, QWidget* parent)
    : QMainWindow(parent), m_pEngine(engine), m_pPump(new QTimer(this)),
      m_pBar(new CProgresBar(this)), m_pView(new CPrevView(engine, this)),
      m_pStop(new QPushButton("Stop", this)), m_pPause(new QPushButton("Pause", this)),
      m_pContinue(new QPushButton("Continue", this)), m_bTitleMode(titleMode) {
    // The callback holds a plain pointer to this window, so the receiver has to be closed before
    // the window is gone. The destructor and closeEvent both do that.
    m_pReceiver =
        platform::events::Receiver::Create([this](const Event& e) { return HandleEvent(e); });
    connect(m_pPump, &QTimer::timeout, this, [this] { PumpEvents(); });
    m_pPump->start(kFramePumpMs);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* top = new QHBoxLayout;
    top->addWidget(m_pBar, 1);
    auto* job = new QVBoxLayout;
    job->addWidget(m_pStop);
    job->addWidget(m_pPause);
    job->addWidget(m_pContinue);
    top->addLayout(job);
    layout->addLayout(top);
    layout->addWidget(m_pView, 1);
    setCentralWidget(central);
    for (int i = 0; i < 6; ++i) {
        m_Panes[i] = new QLabel(this);
        m_Panes[i]->setMinimumWidth(kPaneWidths[i]);
        statusBar()->addWidget(m_Panes[i], i == 0 ? 1 : 0);
    }
    setMinimumSize(310, 310);
    // Wide enough for the status panes and the control bar side by side.
    resize(900, 736);
    SetTitle();

    connect(m_pStop, &QPushButton::clicked, this, [this] { m_pEngine->Stop(); });
    connect(m_pPause, &QPushButton::clicked, this, [this] { m_pEngine->RequestPause(); });
    connect(m_pContinue, &QPushButton::clicked, this, [this] { m_pEngine->Continue(); });
    // The bar passes a slice counted from 0 and the engine expects one counted from 1, so slice 12
    // asks for the height of slice 13.
    m_pBar->sliceHeight = [this](int s) { return m_pEngine->GetSliceHeight(s + 1); };
    m_pBar->onShow = [this] { ShowButton(); };
    m_pBar->onPlay = [this] { PlayButton(); };
    // Steps past either end are ignored rather than clamped: with 100 slices, a step of +1 from
    // slice 99 gives 100 and nothing happens.
    m_pBar->onStepAndShow = [this](int d) {
        const int s = m_pBar->Slice() + d;
        if (s >= 0 && s < m_pBar->NumOfSlices()) {
            MoveSliceControls(s);
            ShowButton();
        }
    };
    // Proportions value 0 means the pixel map, anything else the fitted tray. The map flag is set
    // before the redraw so that the new picture is drawn in the chosen mode.
    m_pBar->onProportions = [this](int p) {
        m_pView->SetPixelMap(p == 0);
        SetViewMode(p == 0 ? kViewPixels : kViewFit);
        m_pView->RedrawSlice();
        setFocus();
    };
    m_pBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pBar, &QWidget::customContextMenuRequested, this, [this] {
        if (!m_pBar->IsReadOnly())
            PreviewProperties();
    });
    // Kept as a replaceable function so that a caller can supply a path without opening a dialog.
    // Cancelling the dialog gives an empty string, which SetSaveSlices takes as no choice.
    askSaveFile = [this] {
        return QFileDialog::getSaveFileName(
                   this, QString(),
                   QString::fromStdString(platform::folders::TempFolder() + "/Tray.bmp"),
                   "BMP Files (*.bmp)")
            .toStdString();
    };
    // Without mouse tracking Qt reports moves only while a button is held, and the pointer panes
    // would not follow a plain hover.
    m_pView->viewport()->setMouseTracking(true);
    m_pView->viewport()->installEventFilter(this);
    m_pView->Canvas()->setMouseTracking(true);
    m_pView->Canvas()->installEventFilter(this);
    UpdateLegend();
}

CTestFrame::~CTestFrame() {
    HoldScreenSaver(false);
    m_pReceiver->Close();
}

void CTestFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        HoldScreenSaver(isActiveWindow() && isVisible());
    QMainWindow::changeEvent(event);
}

void CTestFrame::hideEvent(QHideEvent* event) {
    HoldScreenSaver(false);
    QMainWindow::hideEvent(event);
}

// A nonzero m_nScreenSaverHold is the handle of the current hold, and asking for the state already
// in force does nothing. If the desktop returns 0, the window counts as not holding, so the next
// activation asks again.
void CTestFrame::HoldScreenSaver(bool hold) {
    if (hold == (m_nScreenSaverHold != 0))
        return;
    if (hold) {
        // A desktop without a screen saver service simply has nothing to hold.
        m_nScreenSaverHold = platform::notify::HoldScreenSaver(
            QCoreApplication::applicationName().toStdString(), "Watching the build monitor");
        return;
    }
    platform::notify::AllowScreenSaver(m_nScreenSaverHold);
    m_nScreenSaverHold = 0;
}

platform::events::Target CTestFrame::Target() const {
    return platform::events::Target(m_pReceiver);
}

std::size_t CTestFrame::PumpEvents() {
    return m_pReceiver->Pump();
}

QString CTestFrame::PaneText(int pane) const {
    return pane >= 0 && pane < 6 ? m_Panes[pane]->text() : QString();
}

// Runs again for each new run, because the same window can serve a print job first and a preview
// next.
void CTestFrame::SetTitle() {
    const bool showOnly = m_pEngine->IsShowOnly();
    setWindowTitle(
        QString::fromStdString(MonitorTitle(showOnly, m_bTitleMode, m_pEngine->JobName())));
    // A preview's monitor cannot be minimised: closing it is how the
    // operator ends the preview, and a minimised one would hold the tray.
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    if (showOnly)
        flags |= Qt::CustomizeWindowHint;
    else
        flags |= Qt::WindowMinimizeButtonHint;
    // setWindowFlags hides a visible window, so it is shown again afterwards. Skipping equal flags
    // spares the window that round trip.
    if (windowFlags() != flags) {
        const bool shown = isVisible();
        setWindowFlags(flags);
        if (shown)
            show();
    }
}

// The first three planes are fixed and the rest are extra materials: a layer of 5 planes passes 2.
void CTestFrame::UpdateLegend() {
    const TrayLayerView l = m_pEngine->Layer();
    m_pBar->SetLegend(
        TrayPlaneColors(l.planeCount - 3, l.useControl, l.gridByMaterial, l.gridMaterial));
}

// Acts on a change of mode only, so choosing the current mode again leaves the window size as the
// operator set it.
void CTestFrame::SetViewMode(int mode) {
    const int previous = m_nViewMode;
    m_nViewMode = mode;
    if (mode == previous)
        return;
    // One screen pixel per layer pixel needs the whole screen; the fitted
    // tray goes back to the frame's own size.
    if (mode >= 2)
        showMaximized();
    else if (isMaximized())
        showNormal();
}

// Returns 1 for a known event id, even when its callback is unset, and 0 for an unknown one.
int64_t CTestFrame::HandleEvent(const Event& e) {
    switch (e.id) {
    case kMonitorStatus:
        StatusRefresh(e);
        break;
    case kMonitorPause:
        m_pEngine->RequestPause();
        break;
    case kMonitorShowRun:
        ShowForNewRun();
        break;
    case kMonitorEstimate:
        RefreshEstimatePanes();
        break;
    case kMonitorHideNode:
        // The job preview hides the excluded model (and its assembly).
        if (onHideNode && !e.text.empty())
            onHideNode(e.text);
        break;
    case kMonitorEstimateDialog:
        if (onEstimateDialog)
            onEstimateDialog(int(e.wParam));
        break;
    case kMonitorSetPreview:
        SetPreview(e);
        break;
    case kMonitorHideWindow:
        break;
    case kMonitorModelsExcluded:
        m_pEngine->ModelsExcluded(int(e.wParam));
        break;
    case kMonitorShowPreview:
        // wParam shows or hides the window. A nonzero lParam also restarts the refresh count, so
        // the next status report can refresh the section at once.
        setVisible(e.wParam != 0);
        if (e.lParam != 0)
            ResetRefreshCount();
        break;
    case kMonitorTakeFocus:
        if (isVisible()) {
            raise();
            activateWindow();
            setFocus(Qt::OtherFocusReason);
        }
        break;
    case kMonitorBrowsing:
        // Handled on this thread once the run is over: the bar's running
        // state follows the engine's preview-run flag, which is clear by now,
        // so the show button no longer offers to stop a player that ended.
        EnableBrowsing(e.wParam != 0);
        break;
    default:
        return 0;
    }
    return 1;
}

// wParam says whether the report carries text and lParam is the slice. Reports without text still
// count towards the section refresh, but leave the text, slice and picture alone.
void CTestFrame::StatusRefresh(const Event& e) {
    if (m_pEngine->IsMonitorClosing())
        return;
    const bool hasText = e.wParam != 0;
    if (hasText)
        m_sStatus = QString::fromStdString(e.text);
    const int step = SectionRefreshStep(m_dLayerThickness);
    // The count is tested before it is raised. A thickness of 0.016 gives step 31, so reports 1,
    // 32 and 63 refresh. Step 0, from an unknown thickness, must be ruled out before the modulo,
    // which would otherwise divide by zero.
    if (onShowSection && m_pEngine->IsFollowSection() && step > 0 && m_nRefreshCount % step == 0) {
        onShowSection();
        m_nRefreshCount = 0;
    }
    ++m_nRefreshCount;
    if (!m_pEngine->IsSlicePreview() && !m_pEngine->IsShowOnly())
        return;
    if (e.lParam == 0)
        activateWindow();
    if (!hasText)
        return;
    // A bar still at one slice gets its real count first, since MoveSliceControls ignores a slice
    // at or beyond the count.
    if (m_pBar->NumOfSlices() == 1)
        m_pBar->SetNumOfSlices(m_pEngine->CalcNumOfSlices());
    MoveSliceControls(int(e.lParam));
    m_Panes[0]->setText(m_sStatus);
    m_pView->SetPixelMap(m_pBar->Proportions() == 0);
    m_pView->RedrawSlice();
    UpdateLegend();
    m_pView->RedrawModels(m_sStatus);
    // With base "tray", slice 12 is written to "tray12.bmp". A job that is neither offline nor a
    // preview writes no bitmaps.
    if (!m_sSaveBase.empty() && (m_pEngine->IsOffline() || m_pEngine->IsShowOnly()))
        m_pView->SaveLayerBitmap(SliceBitmapPath(m_sSaveBase, int(e.lParam)));
    m_nLastSlice = int(e.lParam);
    m_pEngine->SliceShown(m_nLastSlice);
}

void CTestFrame::MoveSliceControls(int slice) {
    if (slice < m_pBar->NumOfSlices())
        m_pBar->MoveTo(slice, m_pEngine->GetSliceHeight(slice + 1));
}

// The closing flag is cleared first, as StatusRefresh would otherwise drop the new run's reports.
// The slice count is set before slice 0 is requested, so the controls can follow it.
void CTestFrame::ShowForNewRun() {
    m_pEngine->SetMonitorClosing(false);
    EnableBrowsing(true);
    setFocus();
    m_pBar->SetNumOfSlices(m_pEngine->CalcNumOfSlices());
    SetTitle();
    show();
    m_pEngine->PreviewSlice(0);
}

void CTestFrame::EnableBrowsing(bool browsing) {
    // Reads the bar's running state before it is replaced from the engine's flag below. Switching
    // browsing off while the bar still runs therefore keeps model browsing and the view mode,
    // though the bar itself becomes read-only.
    m_bBrowsing = browsing || m_pBar->IsRunning();
    m_pView->SetModelBrowsing(m_bBrowsing);
    m_pBar->SetRunning(m_pEngine->IsPreviewRun());
    if (!m_bBrowsing) {
        m_pView->SetPixelMap(false);
        SetViewMode(kViewFit);
    }
    m_pBar->SetReadOnly(!browsing);
}

void CTestFrame::RefreshEstimatePanes() {
    const EstimatePanes p = EstimatePaneTexts(m_pEngine->Estimate());
    m_Panes[3]->setText(QString::fromStdString(p.model));
    m_Panes[4]->setText(QString::fromStdString(p.support));
    m_Panes[5]->setText(QString::fromStdString(p.time));
}

// Updates the status text and slice controls without redrawing the picture.
void CTestFrame::SetPreview(const Event& e) {
    m_sStatus = QString::fromStdString(e.text);
    m_Panes[0]->setText(m_sStatus);
    if (m_pBar->NumOfSlices() == 1)
        m_pBar->SetNumOfSlices(m_pEngine->CalcNumOfSlices());
    MoveSliceControls(int(e.lParam));
}

// Settles which slice the show and play buttons mean, and moves the controls to it. On false the
// caller must do nothing, as the value left in slice was not accepted.
bool CTestFrame::ChosenSlice(int& slice) {
    slice = m_pBar->Slice();
    if (slice < 0 || slice >= m_pBar->NumOfSlices())
        return false;
    QLineEdit* edit = m_pBar->HeightEdit();
    const QString text = edit->text().trimmed();
    bool ok = false;
    const double height = text.toDouble(&ok);
    if (!ok || height < 0) {
        // A height that is no number names no slice: the operator corrects it.
        edit->selectAll();
        edit->setFocus();
        return false;
    }
    // The slice controls keep the height edit in step with the slice number,
    // so a height that is not the slice's own was typed by the operator: it
    // chooses the slice.
    const std::string own = platform::format::Format("%.2f", m_pEngine->GetSliceHeight(slice + 1));
    // Comparing the two-decimal text keeps rounding in an untouched edit from choosing another
    // slice. A typed height becomes a count, less 1 for the index: 0.90 at 0.03 per slice is 30
    // slices, so index 29. A height above the tray is clamped to the last slice.
    if (text.toStdString() != own)
        slice = std::clamp(m_pEngine->GetSliceCount(height) - 1, 0, m_pBar->NumOfSlices() - 1);
    MoveSliceControls(slice);
    return true;
}

// One button with two roles: it stops the player while the bar runs, and otherwise shows the
// chosen slice.
void CTestFrame::ShowButton() {
    if (m_pBar->IsRunning()) {
        // The player stops through the closing flag the send loop reads.
        m_pBar->SetRunning(false);
        m_pEngine->SetMonitorClosing(true);
        setFocus();
        return;
    }
    m_pEngine->SetMonitorClosing(false);
    int slice = 0;
    if (!ChosenSlice(slice))
        return;
    {
        // Composing a slice takes a while on a large tray.
        const WaitCursor wait;
        m_pEngine->PreviewSlice(slice);
    }
    setFocus();
}

void CTestFrame::PlayButton() {
    int slice = 0;
    if (!ChosenSlice(slice))
        return;
    // Marked as running before the engine starts, so the show button already acts as stop when the
    // first slices arrive.
    m_pBar->SetRunning(true);
    m_pEngine->StartPreviewRun(slice);
    setFocus();
}

bool CTestFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The viewport's points are moved by the scroll position; the
        // picture's are picture points already.
        if (watched == m_pView->viewport())
            ShowPointer(p + QPoint(m_pView->horizontalScrollBar()->value(),
                                   m_pView->verticalScrollBar()->value()));
        else if (watched == m_pView->Canvas())
            ShowPointer(p);
    }
    return QMainWindow::eventFilter(watched, event);
}

void CTestFrame::ShowPointer(QPoint p) {
    const TrayLayerView l = m_pEngine->Layer();
    const QSize picture = m_pView->Picture().size();
    // The event filter has already added the scroll position, so the offsets stay 0; adding it
    // here would count it twice.
    const int sx = 0, sy = 0;
    using platform::format::Format;
    if (!m_pView->PixelMap()) {
        // Scales the picture point to the tray: point 20 in a picture 64 wide, on a tray of 32 mm,
        // gives 20 x 32 / 64 = 10 mm.
        const int x = PointerCoordinate(p.x(), sx, int(l.trayMaxX - l.trayMinX), picture.width());
        const int y = PointerCoordinate(p.y(), sy, int(l.trayMaxY - l.trayMinY), picture.height());
        m_Panes[1]->setText(QString::fromStdString(Format("X: %d mm", x)));
        m_Panes[2]->setText(QString::fromStdString(Format("Y: %d mm", y)));
    } else {
        const int x = PointerCoordinate(p.x(), sx, l.width, picture.width());
        const int y = PointerCoordinate(p.y(), sy, l.height, picture.height());
        m_Panes[1]->setText(QString::fromStdString(Format("X: %d", x)));
        m_Panes[2]->setText(QString::fromStdString(Format("Y: %d", y)));
    }
}

// Turning saving on asks for a file, and "/out/tray.final.bmp" becomes the base "/out/tray".
// Cancelling keeps whatever base was there before.
void CTestFrame::SetSaveSlices(bool on) {
    if (!on) {
        m_sSaveBase.clear();
        return;
    }
    const std::string chosen = askSaveFile ? askSaveFile() : std::string();
    if (!chosen.empty())
        m_sSaveBase = SaveBasePath(WithBmpExtension(chosen));
}

void CTestFrame::PreviewProperties() {
    CPrevProp dialog(m_pEngine->PreviewStep(), m_pEngine->PreviewDelayMs(), !m_sSaveBase.empty(),
                     this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    int delay = 0;
    dialog.DelayMs(delay);
    m_pEngine->SetPreviewPlayer(dialog.Step(), delay);
    // Only a changed choice is applied, so accepting the dialog with saving already on does not
    // ask for the file again.
    if (dialog.SaveSlices() != !m_sSaveBase.empty())
        SetSaveSlices(dialog.SaveSlices());
}

void CTestFrame::closeEvent(QCloseEvent* event) {
    m_bTitleMode = false;
    hide();
    // Read before the engine hears of the close, while the closing flag is read after it, so that
    // the engine's answer to the close counts.
    const bool showOnly = m_pEngine->IsShowOnly();
    m_pEngine->OnMonitorClose();
    if (showOnly || m_pEngine->IsPreviewRun() || m_pEngine->IsMonitorClosing()) {
        if (showOnly || m_pEngine->IsMonitorClosing()) {
            m_pEngine->SetPreviewPlayed();
            m_pBar->SetRunning(false);
            // The pump and receiver stop at once, so no further event reaches a window awaiting
            // deletion and later posts fail. deleteLater is needed because Qt is still inside this
            // window's close handling.
            m_pPump->stop();
            m_pReceiver->Close();
            deleteLater();
        }
    }
    // A print job's monitor stays: only hidden.
    event->accept();
}
