/*
 * Shows the program's modal dialogs and lets a driver read and answer whichever one is open.
 * Messages and questions mostly pass through ShowBox(), which marks the box with its id and blocks
 * in exec() until it is answered. While that nested event loop runs, Pending() reads the mark,
 * text and button names from the active modal window, and PressButton() queues a click by one of
 * those names. A dialog must therefore be marked before exec(). Optional handlers can take over
 * alerts, offer help, follow progress and react to machine changes.
 */
#include "StudioDialogs.h"

#include "BuildColisionDlg.h"

#include "VxProperiesLink/VxProperiesLink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>

#include <algorithm>

namespace studio_dialogs {

// Dynamic properties on the dialog widget itself, so the marks vanish with the window and need no
// table to be kept in step.
constexpr const char* kIdProperty = "varnoDialogId";
constexpr const char* kTextProperty = "varnoDialogText";

// The framework's "save changes?" prompt and its report of a failed file
// operation have no string id of the program's own.
constexpr int kSaveChangesId = 0;
constexpr int kReportId = 0;

// Fixed English names, independent of the button's displayed text. An empty result tells the
// caller to fall back on that text.
QString RoleName(QDialogButtonBox::StandardButton b) {
    switch (b) {
    case QDialogButtonBox::Yes:
        return "Yes";
    case QDialogButtonBox::No:
        return "No";
    case QDialogButtonBox::Ok:
        return "OK";
    case QDialogButtonBox::Cancel:
        return "Cancel";
    case QDialogButtonBox::Save:
        return "Save";
    case QDialogButtonBox::Discard:
        return "Discard";
    case QDialogButtonBox::Open:
        return "Open";
    case QDialogButtonBox::Close:
        return "Close";
    default:
        return {};
    }
}

// Each button of a modal window with the name a driver presses it by.
std::vector<std::pair<QString, QAbstractButton*>> NamedButtons(QWidget* w) {
    std::vector<std::pair<QString, QAbstractButton*>> out;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        for (QAbstractButton* b : box->buttons()) {
            // The two Qt classes give their standard buttons equal values, which makes the cast
            // valid. A Help button has no role name here, so its own text is used, without the
            // "&".
            QString name = RoleName(QDialogButtonBox::StandardButton(int(box->standardButton(b))));
            out.emplace_back(name.isEmpty() ? b->text().remove('&') : name, b);
        }
        // A message box has a button box among its children; going on to the search below would
        // list its buttons twice.
        return out;
    }
    for (QDialogButtonBox* bb : w->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : bb->buttons()) {
            QString name = RoleName(bb->standardButton(b));
            out.emplace_back(name.isEmpty() ? b->text().remove('&') : name, b);
        }
    return out;
}

} // namespace studio_dialogs

// The parent is a function, asked anew for each dialog, so the window need not exist yet when this
// object is made. It is called without a test and must be set; the progress handler may be empty.
CStudioDialogs::CStudioDialogs(ParentFn parent, ProgressFn progress)
    : m_Parent(std::move(parent)), m_Progress(std::move(progress)) {}

void CStudioDialogs::MachineModes(bool oneMode) {
    if (m_Modes)
        m_Modes(oneMode);
}

// Without a handler the answer is false.
bool CStudioDialogs::MachineChanged(int oldType, int newType) {
    return m_Machine && m_Machine(oldType, newType);
}

int CStudioDialogs::ShowBox(int id, const std::string& text, Buttons buttons, bool warning) {
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, kTitle,
                    QString::fromStdString(text), QMessageBox::NoButton, m_Parent());
    switch (buttons) {
    case kYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setIcon(QMessageBox::Question);
        break;
    case kOkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // A message that offers help: its button opens the help of that message
    // (the box closes).
    QAbstractButton* help = nullptr;
    // With false the handler only says whether it has help for this id; the call with true below
    // opens it.
    if (m_Help && m_Help(id, false))
        help = box.addButton(QMessageBox::Help);
    MarkDialog(&box, id);
    ++m_nShown;
    const int result = box.exec();
    // The Help button would otherwise fall into the default case and count as a cancel. A Yes/No
    // question can thus also return kAnswerOk.
    if (help && box.clickedButton() == help) {
        m_Help(id, true);
        return kAnswerOk;
    }
    switch (result) {
    case QMessageBox::Yes:
        return kAnswerYes;
    case QMessageBox::No:
        return kAnswerNo;
    case QMessageBox::Ok:
        return kAnswerOk;
    default:
        return kAnswerCancel;
    }
}

// An alert handler that returns true has dealt with the message: no box appears and m_nShown does
// not grow.
void CStudioDialogs::Message(int id, const std::string& text) {
    if (m_Alert && m_Alert(id))
        return;
    ShowBox(id, text, kOk, true);
}

int CStudioDialogs::Question(int id, const std::string& text, Buttons buttons) {
    // Overlapping models: the build's own dialog asks.
    if (id == CBuildColisionDlg::kResourceId) {
        ++m_nShown;
        CBuildColisionDlg dialog(m_Parent());
        return dialog.Ask();
    }
    return ShowBox(id, text, buttons, false);
}

// Returns the chosen job type, -1 when the user cancelled, or `proposed` when the library lacks
// the dialog.
int CStudioDialogs::ChooseBuildPolicy(int proposed, const std::vector<int>& jobTypes) {
    // The job type dialogs belong to the dialog library; without it the
    // core's own choice stands. A mixed tray is offered its two DJ types
    // only.
    constexpr int kCancelled = 255;
    // Mixed means that job type 1 is not on offer: {2, 3} is mixed, {1, 2} is not, and an empty
    // list counts as mixed.
    const bool mixed = std::find(jobTypes.begin(), jobTypes.end(), 1) == jobTypes.end();
    void* window = m_Parent();
    int chosen = kCancelled;
    if (mixed) {
        chosen = vxproperies_link::CallChoseDJJobType(1, 1, window);
        // The DJ dialog's answer is shifted by 2, so 1 becomes 3. The cancel value 255 must stay
        // unshifted for the test below.
        if (chosen != kCancelled)
            chosen += 2;
    } else {
        chosen = vxproperies_link::CallSaveBuildPolicy(1, 1, window, -1);
    }
    // 255 can mean a cancelled dialog or one that never ran; looking up the export tells which.
    if (chosen == kCancelled)
        return vxproperies_link::FindExport(mixed ? "ChoseDJJobType" : "SaveBuildPolicy")
                   ? -1
                   : proposed;
    return chosen;
}

void CStudioDialogs::Progress(int percent, const std::string& text) {
    if (m_Progress)
        m_Progress(percent, text);
}

ICQPrompts::Answer CStudioDialogs::AskSaveChanges(const std::string& title) {
    QMessageBox box(QMessageBox::Question, kTitle,
                    QString("Save changes to %1?").arg(QString::fromStdString(title)),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, m_Parent());
    MarkDialog(&box, studio_dialogs::kSaveChangesId);
    const int answer = box.exec();
    // Anything but Yes or No, closing the box included, counts as cancel.
    return answer == QMessageBox::Yes ? kYes : answer == QMessageBox::No ? kNo : kCancel;
}

std::string CStudioDialogs::SaveFileName(const std::string& proposed) {
    QFileDialog dialog(m_Parent(), "Save As", QString::fromStdString(proposed),
                       "Tray files (*.vrntf *.vtf)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without its extension is a tray file's.
    dialog.setDefaultSuffix("vrntf");
    // Qt's own dialog is a widget with a button box, so Pending() and PressButton() can reach it;
    // a native one would be out of their reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    MarkDialog(&dialog, 0);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

// Goes straight to ShowBox(), so an alert handler cannot suppress it as it can in Message().
void CStudioDialogs::Report(const std::string& text) {
    ShowBox(studio_dialogs::kReportId, text, kOk, true);
}

void CStudioDialogs::MarkDialog(QWidget* dialog, int id) {
    dialog->setProperty(studio_dialogs::kIdProperty, id);
}

// Needed only for windows other than message boxes, whose text Pending() reads directly.
void CStudioDialogs::MarkText(QWidget* dialog, const QString& text) {
    dialog->setProperty(studio_dialogs::kTextProperty, text);
}

// Returns false and leaves `out` untouched when no modal window is open. Disabled buttons are
// listed too, although PressButton() passes over them.
bool CStudioDialogs::Pending(PendingDialogInfo& out) {
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        return false;
    out.id = w->property(studio_dialogs::kIdProperty).toInt();
    out.title = w->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(w))
        out.text = box->text();
    else
        out.text = w->property(studio_dialogs::kTextProperty).toString();
    out.buttons.clear();
    for (const auto& [name, button] : studio_dialogs::NamedButtons(w))
        out.buttons << name;
    return true;
}

// The name must match one from Pending() exactly. True means that the click is queued, not that
// the window has closed.
bool CStudioDialogs::PressButton(const QString& button) {
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        return false;
    for (const auto& [name, b] : studio_dialogs::NamedButtons(w))
        if (name == button && b->isEnabled()) {
            // Pressed once the caller has its answer: the window's own loop
            // then ends and the command that opened it goes on.
            QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
            return true;
        }
    return false;
}
