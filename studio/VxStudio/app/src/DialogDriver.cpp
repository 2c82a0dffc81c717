// The driver's reach into the controls of the modal window open now and
// into the tray's tree (see CStudioDriverAdaptor::SetDialogControl,
// DialogControls and SceneTreeItems).
#include "RibonAutomateAdaptors.h"
#include "StudioApp.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderSceneTreeView.h"
#include "qwgenapp/QxItemTemplate.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidgetItemIterator>
#include <utility>

namespace dialog_driver {

// Chooses `paths` in a file dialog as a user types them: the first one's
// folder, then their names (quoted when several).
bool ChooseFiles(QFileDialog* dialog, const QString& value) {
    // One path a line. "/a/x.stl" and "/a/y.stl" set the folder /a and the text "x.stl" "y.stl",
    // both quoted. The folder is taken from the first path alone, so the paths have to share it.
    const QStringList paths = value.split('\n', Qt::SkipEmptyParts);
    if (paths.isEmpty())
        return false;
    dialog->setDirectory(QFileInfo(paths.front()).absolutePath());
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    const QString text = names.size() == 1 ? names.front() : "\"" + names.join("\" \"") + "\"";
    // Qt's own file dialog gives its name field this object name; a native dialog has no such
    // child and the result is false. The field is just filled in: the dialog stays open until
    // something accepts it.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (edit->objectName() == "fileNameEdit") {
            edit->setText(text);
            return true;
        }
    return false;
}

// Drops the mnemonic mark, so a button captioned "&Help" is found as "Help".
QString Plain(const QString& text) {
    return QString(text).remove('&');
}

} // namespace dialog_driver

// Looks a control up by object name first, then by a button's caption, and sets it according to
// its kind. False means that nothing was set: no modal window, no such control, a disabled one, or
// a value it cannot take.
bool CStudioDriverAdaptor::SetDialogControl(const QString& name, const QString& value) {
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        return false;
    // "files" is a reserved name handled before the lookup, so a control with that object name
    // cannot be reached here.
    if (name == "files") {
        auto* files = qobject_cast<QFileDialog*>(w);
        return files && dialog_driver::ChooseFiles(files, value);
    }
    QWidget* control = w->findChild<QWidget*>(name);
    if (!control)
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (dialog_driver::Plain(b->text()) == name) {
                control = b;
                break;
            }
    if (!control || !control->isEnabled())
        return false;
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // Whatever is neither "1" nor "true" counts as off.
        const bool on = value == "1" || value == "true";
        // Clicked as a user does, so that what a click does happens.
        if (box->isChecked() != on)
            box->click();
        return true;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        bool ok = false;
        const int n = value.toInt(&ok);
        // setValue() would silently clamp: 500 in a box of 1 to 100 would become 100 and still be
        // reported as done. Hence the range is checked first.
        if (!ok || n < spin->minimum() || n > spin->maximum())
            return false;
        spin->setValue(n);
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // The whole entry must match, including case; the first of several equal entries is taken.
        const int index = combo->findText(value);
        if (index < 0)
            return false;
        combo->setCurrentIndex(index);
        return true;
    }
    if (auto* list = qobject_cast<QListWidget*>(control)) {
        const QList<QListWidgetItem*> items = list->findItems(value, Qt::MatchExactly);
        if (items.isEmpty())
            return false;
        list->setCurrentItem(items.front());
        return true;
    }
    // setText() emits textChanged but not textEdited, so handlers of the latter do not run.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(value);
        return true;
    }
    return false;
}

// Describes the modal window's named controls as rows of name, value and visibility, separated by
// tabs. Hidden controls are listed too, with "0" at the end; kinds without a branch below are left
// out.
QStringList CStudioDriverAdaptor::DialogControls() {
    QStringList out;
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        return out;
    for (QWidget* control : w->findChildren<QWidget*>()) {
        const QString name = control->objectName();
        // Names beginning with "qt_" belong to Qt's internal parts, such as the line edit inside a
        // spin box, whose value is already reported by the box.
        if (name.isEmpty() || name.startsWith("qt_"))
            continue;
        QString value;
        if (auto* box = qobject_cast<QCheckBox*>(control))
            value = box->isChecked() ? "1" : "0";
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            value = QString::number(spin->value());
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            value = combo->currentText();
        else if (auto* list = qobject_cast<QListWidget*>(control)) {
            QStringList rows;
            for (int i = 0; i < list->count(); ++i)
                rows << list->item(i)->text();
            // A list shows its rows rather than its selection: rows A and B read "A|B".
            value = rows.join('|');
        } else if (auto* label = qobject_cast<QLabel*>(control))
            value = label->text();
        else if (auto* text = qobject_cast<QPlainTextEdit*>(control))
            value = text->toPlainText();
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            value = edit->text();
        else
            continue;
        // A tab inside a value would split its row.
        out << name + "\t" + value.replace('\t', ' ') + "\t" + (control->isVisible() ? "1" : "0");
    }
    return out;
}

// Walks the scene depth first, parents before children, and gives a row of depth, name, template
// name and visibility per node. The list is empty when there is no document or no top node.
QStringList CStudioDriverAdaptor::SceneTreeItems() {
    QStringList out;
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true);
    if (!doc)
        return out;
    QxScene& scene = doc->GetScene();
    const CVarnoMainFrame* frame = m_pApp->Frame();
    const CQRenderSceneTreeView* tree = frame ? frame->GetSceneTree() : nullptr;
    // A std::function because the lambda calls itself through the captured reference. The top node
    // at depth 0 is listed without a test. Below it the tree view decides, or the node's own flags
    // when there is no tree. Returning early leaves out the node's whole subtree, not just its
    // row.
    const std::function<void(QxNode*, int)> walk = [&](QxNode* node, int depth) {
        // The rows the tree has: none of the drawings.
        if (depth > 0 &&
            !(tree ? tree->HasRow(node) : !node->IsGeometryChild() && !node->IsViewOnly()))
            return;
        std::string name;
        node->GetNodeName(name);
        const QxItemTemplate* t = QxItemTemplate::ForNode(node);
        QString row = QString::number(depth) + "\t" + QString::fromStdString(name) + "\t" +
                      (t ? QString::fromStdString(t->GetName()) : QString()) + "\t" +
                      (node->GetVisibleFlag() ? "1" : "0");
        // The mark is appended to the visibility field without a tab, so a visible selected node
        // ends in "1S" and a hidden selected one in "0S".
        if (scene.IsSelectedNode(node))
            row += "S";
        out << row;
        for (int i = 0; i < node->GetChildCount(); ++i)
            walk(node->GetChild(i), depth + 1);
    };
    if (QxNode* top = scene.GetFirstTopNode())
        walk(top, 0);
    return out;
}

// Selects tree items by their position in a depth-first count from 0, collapsed branches included.
// An empty list clears the selection and succeeds.
bool CStudioDriverAdaptor::SelectTreeRows(const QList<int>& rows) {
    CVarnoMainFrame* frame = m_pApp->Frame();
    CQRenderSceneTreeView* tree = frame ? frame->GetSceneTree() : nullptr;
    if (!tree)
        return false;
    // The rows as the scene has them now: the tree follows a change a
    // moment after it.
    tree->Rebuild();
    // Collected after Rebuild(), since item pointers taken earlier might not outlive it.
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        items.push_back(*it);
    // The numbers are checked before the selection is touched, so one bad row leaves the old
    // selection as it was.
    for (int row : rows)
        if (row < 0 || row >= int(items.size()))
            return false;
    tree->clearSelection();
    for (int row : rows)
        items[std::size_t(row)]->setSelected(true);
    return true;
}

// Sends a key press and release to the view, the tree, a ribbon field or, for another target,
// whatever has the focus. A missing field is a failure, whereas a missing view or tree falls back
// to the focused widget.
bool CStudioDriverAdaptor::PressKey(const QString& keys, const QString& target) {
    const QKeySequence sequence(keys);
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (sequence.isEmpty() || !frame)
        return false;
    // The ribbon as the window's next tick shows it (a selection's fields
    // among it): the key goes where the user would see it.
    frame->UpdateRibbon();
    QWidget* to = nullptr;
    if (target == "view") {
        auto* sub = frame->GetMdiArea()->activeSubWindow();
        auto* child = dynamic_cast<CQRenderChildFrame*>(sub);
        // Without an active tray view the pointer stays null, and the focus decides below.
        to = child && child->GetActiveView() ? static_cast<QWidget*>(child->GetActiveView())
                                             : nullptr;
    } else if (target == "tree") {
        to = frame->GetSceneTree();
    } else if (target == "field") {
        // A text field of the main window outside the trays (a ribbon's).
        for (QLineEdit* edit : frame->findChildren<QLineEdit*>())
            if (edit->isVisible() && edit->isEnabled() &&
                !frame->GetMdiArea()->isAncestorOf(edit) &&
                !(frame->GetSceneTree() && frame->GetSceneTree()->isAncestorOf(edit))) {
                to = edit;
                break;
            }
        if (!to)
            return false;
    }
    if (to) {
        frame->activateWindow();
        to->setFocus(Qt::OtherFocusReason);
    }
    // Activation is a request to the window system and may not have taken effect yet, so the focus
    // can be absent or in another window. The key then goes straight to the chosen widget, or to
    // the frame if none was chosen.
    QWidget* receiver = QApplication::focusWidget();
    if (!receiver || receiver->window() != frame)
        receiver = to ? to : frame;
    // Of a sequence with several chords, such as "Ctrl+K, Ctrl+C", the first one is sent.
    const QKeyCombination key = sequence[0];
    // The events carry key and modifiers but no text: Delete or Ctrl+A acts in a line edit, while
    // a plain letter inserts nothing. sendEvent() delivers synchronously, so they can live on the
    // stack.
    QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
    QApplication::sendEvent(receiver, &press);
    QApplication::sendEvent(receiver, &release);
    return true;
}

QList<int> CStudioDriverAdaptor::MainWindowRect() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    if (!frame)
        return {};
    // geometry() leaves out the window manager's title bar and borders.
    const QRect r = frame->geometry();
    return {r.left(), r.top(), r.width(), r.height()};
}

// Titles, buttons and rectangles are gathered with the same filter and in the same window order.
// Entry i therefore means the same window in the three answers, as long as no tray window opens,
// closes or changes visibility between the calls.
QStringList CStudioDriverAdaptor::TrayWindowTitles() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    QStringList out;
    if (!frame)
        return out;
    for (QMdiSubWindow* sub : frame->GetMdiArea()->subWindowList())
        if (sub->isVisible() && dynamic_cast<CQRenderChildFrame*>(sub))
            out << sub->windowTitle();
    return out;
}

QStringList CStudioDriverAdaptor::TrayWindowButtons() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    QStringList out;
    if (!frame)
        return out;
    const std::pair<Qt::WindowType, const char*> kinds[] = {
        {Qt::WindowSystemMenuHint, "menu"},
        {Qt::WindowMinimizeButtonHint, "minimize"},
        {Qt::WindowMaximizeButtonHint, "maximize"},
        {Qt::WindowCloseButtonHint, "close"}};
    for (QMdiSubWindow* sub : frame->GetMdiArea()->subWindowList())
        if (sub->isVisible() && dynamic_cast<CQRenderChildFrame*>(sub)) {
            QStringList buttons;
            for (const auto& [hint, name] : kinds)
                if (sub->windowFlags().testFlag(hint))
                    buttons << name;
            // A window with none of these hints still adds an empty string, which keeps the
            // entries in step with the titles.
            out << buttons.join(' ');
        }
    return out;
}

// Four numbers a window in one flat list: left, top, width, height. The second window starts at
// index 4. Positions are relative to the MDI area's contents, not to the screen.
QList<int> CStudioDriverAdaptor::TrayWindowRects() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    QList<int> out;
    if (!frame)
        return out;
    for (QMdiSubWindow* sub : frame->GetMdiArea()->subWindowList())
        if (sub->isVisible() && dynamic_cast<CQRenderChildFrame*>(sub)) {
            const QRect r = sub->geometry();
            out << r.left() << r.top() << r.width() << r.height();
        }
    return out;
}

bool CStudioDriverAdaptor::MaximizeTrayWindow() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    // The cast gives null both for no active window and for one of another kind, and either is
    // reported as false.
    auto* sub =
        frame ? dynamic_cast<CQRenderChildFrame*>(frame->GetMdiArea()->activeSubWindow()) : nullptr;
    if (!sub)
        return false;
    sub->showMaximized();
    return true;
}

// Counts visible sub-windows of whatever kind, so the number can exceed the count of tray titles.
int CStudioDriverAdaptor::ShownWorkWindows() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    int shown = 0;
    if (frame)
        for (QMdiSubWindow* sub : frame->GetMdiArea()->subWindowList())
            shown += sub->isVisible();
    return shown;
}

// Qt also counts a minimised window as visible, so true does not mean that it can be seen on the
// screen.
bool CStudioDriverAdaptor::MainWindowShown() {
    CVarnoMainFrame* frame = m_pApp->Frame();
    return frame && frame->isVisible();
}
