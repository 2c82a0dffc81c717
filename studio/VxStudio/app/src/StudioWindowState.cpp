#include "StudioWindowState.h"

#include "StudioApp.h"
#include "StudioCommands.h"
#include "VarnoMainFrame.h"

#include "VxGen/VxProfile.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderSceneTreeView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <map>
#include <vector>

namespace studio_window_state {

constexpr int kCopy = 57634, kCut = 57635, kPaste = 57637, kRedo = 57644, kRename = 57641,
              kSelectAll = 57642, kUndo = 57643, kNew = 57600, kOpen = 57601, kPrint = 57607,
              kSave = 57603, kSaveBitmap = 30044, kSaveAll = 30077, kNextPane = 57680,
              kPreviousPane = 57681, kDelete = 40472, kHelp = 57667;

int Key(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    return QKeyCombination(modifiers, key).toCombined();
}

// The window-wide table.
const std::map<int, int>& WindowTable() {
    static const std::map<int, int> table = {
        {Key(Qt::ControlModifier, Qt::Key_C), kCopy},
        {Key(Qt::ControlModifier, Qt::Key_Insert), kCopy},
        {Key(Qt::ControlModifier, Qt::Key_X), kCut},
        {Key(Qt::ShiftModifier, Qt::Key_Delete), kCut},
        {Key(Qt::ControlModifier, Qt::Key_V), kPaste},
        {Key(Qt::ShiftModifier, Qt::Key_Insert), kPaste},
        {Key(Qt::ControlModifier, Qt::Key_Y), kRedo},
        {Key(Qt::NoModifier, Qt::Key_F2), kRename},
        {Key(Qt::ControlModifier, Qt::Key_A), kSelectAll},
        {Key(Qt::ControlModifier, Qt::Key_Z), kUndo},
        {Key(Qt::AltModifier, Qt::Key_Backspace), kUndo},
        {Key(Qt::ControlModifier, Qt::Key_N), kNew},
        {Key(Qt::ControlModifier, Qt::Key_O), kOpen},
        {Key(Qt::ControlModifier, Qt::Key_P), kPrint},
        {Key(Qt::ControlModifier, Qt::Key_S), kSave},
        {Key(Qt::ControlModifier | Qt::AltModifier, Qt::Key_S), kSaveAll},
        {Key(Qt::NoModifier, Qt::Key_F6), kNextPane},
        {Key(Qt::ShiftModifier, Qt::Key_F6), kPreviousPane},
        // F1 is the window's request for help wherever its focus is: the
        // station's help, as Help Topics opens it.
        {Key(Qt::NoModifier, Qt::Key_F1), kHelp},
    };
    return table;
}

// The tray's own keys, inside a tray's window (and the model tree).
const std::map<int, int>& TrayTable() {
    static const std::map<int, int> table = {
        {Key(Qt::NoModifier, Qt::Key_Delete), kDelete},
        {Key(Qt::ControlModifier, Qt::Key_B), kSaveBitmap},
    };
    return table;
}

bool IsTextField(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

// The keys a text field edits with.
bool IsEditingKey(int key) {
    static const std::vector<int> keys = {
        Key(Qt::NoModifier, Qt::Key_Delete),      Key(Qt::NoModifier, Qt::Key_Backspace),
        Key(Qt::ControlModifier, Qt::Key_C),      Key(Qt::ControlModifier, Qt::Key_X),
        Key(Qt::ControlModifier, Qt::Key_V),      Key(Qt::ControlModifier, Qt::Key_Z),
        Key(Qt::ControlModifier, Qt::Key_Y),      Key(Qt::ControlModifier, Qt::Key_A),
        Key(Qt::ControlModifier, Qt::Key_Insert), Key(Qt::ShiftModifier, Qt::Key_Insert),
        Key(Qt::ShiftModifier, Qt::Key_Delete),   Key(Qt::AltModifier, Qt::Key_Backspace),
    };
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool IsInside(const QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// Whether `w` lies in a tray's window or the model tree.
bool InTray(const QWidget* w, CVarnoMainFrame* frame) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (dynamic_cast<const CQRenderChildFrame*>(p))
            return true;
    return frame->GetSceneTree() && IsInside(w, frame->GetSceneTree());
}

} // namespace studio_window_state

CStudioWindowState::CStudioWindowState(CVarnoStudioApp* app) : QObject(app), m_pApp(app) {
    qApp->installEventFilter(this);
    m_pApp->MapCommand(
        kFirstMode, [this](int id) { SetViewMode(id - kFirstMode); },
        [this](CQCmdUI& ui) { ui.SetCheck(ui.id == kFirstMode + m_nViewMode); }, kLastMode);
    // The work mode follows the category the user chooses on the ribbon.
    if (CVarnoMainFrame* frame = m_pApp->Frame())
        connect(frame, &CVarnoMainFrame::CategoryChosen, this, [this](int data) {
            // The model settings (data 1) are mode 0, the trays (5)
            // mode 4, the job manager (6) mode 5.
            if (data >= 1 && data - 1 <= kLastMode - kFirstMode)
                m_nViewMode = data - 1;
        });
    m_pApp->MapCommand(studio_window_state::kNextPane, [this](int) { NextPane(true); });
    m_pApp->MapCommand(studio_window_state::kPreviousPane, [this](int) { NextPane(false); });
}

CStudioWindowState::~CStudioWindowState() {
    qApp->removeEventFilter(this);
}

void CStudioWindowState::ApplySavedPlacement() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    const int left = VxGetProfileInt("Config", "WindowLeft", 0);
    const int top = VxGetProfileInt("Config", "WindowTop", 0);
    const int right = VxGetProfileInt("Config", "WindowRight", 0);
    const int bottom = VxGetProfileInt("Config", "WindowBottom", 0);
    if (!frame || bottom == 0)
        return;
    // Applied once: a placement no longer written (the program ended
    // without closing its window) is not applied again.
    if (right > left && bottom > top)
        frame->setGeometry(left, top, right - left, bottom - top);
    for (const char* key : {"WindowTop", "WindowBottom", "WindowLeft", "WindowRight"})
        VxSetProfileInt("Config", key, 0);
}

void CStudioWindowState::SavePlacement() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame)
        return;
    const QRect r = frame->geometry();
    VxSetProfileInt("Config", "WindowLeft", r.left());
    VxSetProfileInt("Config", "WindowTop", r.top());
    VxSetProfileInt("Config", "WindowRight", r.left() + r.width());
    VxSetProfileInt("Config", "WindowBottom", r.top() + r.height());
}

void CStudioWindowState::SetViewMode(int mode) {
    if (mode < 0 || mode > kLastMode - kFirstMode)
        return;
    m_nViewMode = mode;
    // Settings, analysis, estimates, the waiting list and the tray work on
    // the tray; the job manager and the report history on the queue.
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame)
        return;
    frame->ActivateCategoryByData(mode >= 5 ? studio_cmd::kJobManagerCategory
                                            : studio_cmd::kTrayCategory);
    // The report history has no window of its own: neither the trays nor
    // the job manager are shown.
    if (mode == 6)
        frame->ShowPaneSet(0);
}

int CStudioWindowState::CommandOfKey(int key, QWidget* receiver) const {
    using namespace studio_window_state;
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame || !receiver || receiver->window() != frame)
        return 0;
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : receiver;
    if (IsTextField(focus) && IsEditingKey(key))
        return 0;
    if (const auto it = WindowTable().find(key); it != WindowTable().end())
        return it->second;
    if (const auto it = TrayTable().find(key); it != TrayTable().end() && InTray(focus, frame))
        return it->second;
    return 0;
}

bool CStudioWindowState::IsDimensionEditActive(CVarnoMainFrame* frame) {
    QWidget* focus = QApplication::focusWidget();
    return frame && focus && focus->window() == frame && studio_window_state::IsTextField(focus) &&
           !studio_window_state::InTray(focus, frame);
}

bool CStudioWindowState::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched == m_pApp->Frame()) {
        SavePlacement();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int combined =
        QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())).toCombined();
    const int id = CommandOfKey(combined, qobject_cast<QWidget*>(watched));
    if (id == 0)
        return false;
    CVarnoMainFrame* frame = m_pApp->Frame();
    CQCmdUI ui;
    ui.id = id;
    if (!frame->UpdateCommand(ui))
        return false; // nothing handles it: the key goes on
    // The key is the command's while it is enabled; it runs once the key's
    // own handling is over (it may open a window of its own).
    if (ui.enabled)
        QMetaObject::invokeMethod(
            frame, [frame, id] { frame->RouteCommand(id); }, Qt::QueuedConnection);
    return true;
}

void CStudioWindowState::NextPane(bool forward) {
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame)
        return;
    std::vector<QWidget*> panes;
    if (QMdiSubWindow* sub = frame->GetMdiArea()->activeSubWindow())
        panes.push_back(sub->widget() ? sub->widget() : sub);
    if (frame->GetSceneTree() && frame->GetSceneTree()->isVisible())
        panes.push_back(frame->GetSceneTree());
    if (panes.empty())
        return;
    std::size_t at = panes.size() - 1;
    for (std::size_t i = 0; i < panes.size(); ++i)
        if (studio_window_state::IsInside(QApplication::focusWidget(), panes[i]))
            at = i;
    const std::size_t next =
        forward ? (at + 1) % panes.size() : (at + panes.size() - 1) % panes.size();
    panes[next]->setFocus(Qt::ShortcutFocusReason);
}
