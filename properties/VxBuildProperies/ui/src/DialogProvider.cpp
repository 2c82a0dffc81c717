/*
 * Gives the properties library a table of plain functions through which it opens the Qt dialogs
 * without linking to them directly. Each entry turns C strings and ints into Qt types and hands
 * over to a dialog class or a desktop service. Loading this library registers the table and
 * unloading it withdraws the table. Without an application object the entries return a neutral
 * result, such as false, null or 0, instead of creating widgets.
 */
#include "VxBuildProperiesUi/DialogProvider.h"

#include "VxBuildProperiesUi/BuildReport.h"
#include "VxBuildProperiesUi/DesktopAlert.h"
#include "VxBuildProperiesUi/HelpDialog.h"
#include "VxBuildProperiesUi/JobInfoSheet.h"
#include "VxBuildProperiesUi/PasswordDialog.h"

#include "VxBuildProperies/ReportInfo.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace {

bool CheckPasswordEntry(int kind, int codeOfDay, int debugMode) {
    if (!QApplication::instance())
        return false;
    // The dialog lives on the stack, so exec() blocks and the result is taken before it is
    // destroyed.
    CPasswordDialog dialog(kind, codeOfDay, debugMode != 0);
    return dialog.exec() == QDialog::Accepted;
}

void ShowJobPropEntry(const JobInfoView* view) {
    if (!view || !QApplication::instance())
        return;
    // The sheet and its pages belong to info and last until the modal loop ends.
    JobInfoSheet info(*view);
    info.sheet->exec();
}

void* GetModelPropPageEntry(const ModelProp* record) {
    if (!QApplication::instance())
        return nullptr;
    // The page has no parent here, so whoever receives the pointer has to place it in a parent or
    // delete it.
    return new CModelProp(record);
}

void ShowHelpEntry(const char* address, const char* title) {
    if (!QApplication::instance())
        return;
    // A null address becomes an empty string, for which the help window picks its index page.
    const QString page = QString::fromLocal8Bit(address ? address : "");
    // A page on the web is the browser's: the help window shows the
    // station's own pages only.
    const QUrl url(page);
    if (url.scheme() == "http" || url.scheme() == "https") {
        QDesktopServices::openUrl(url);
        return;
    }
    ShowHelpWindow(page, QString::fromLocal8Bit(title ? title : ""));
}

void OpenWithDesktopEntry(const char* path) {
    if (!path || !QApplication::instance())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(path)));
}

// Returns 1 for OK and 0 otherwise, so a cancelled dialog and one that could not be opened look
// the same to the caller.
int BuildReportModalEntry(ReportSettingsView* settings, const char* machineIni, int reminders,
                          void (*init)(CBuildReport*)) {
    if (!settings || !QApplication::instance())
        return 0;
    // Voice messages need a sound output device: the same test that chose the
    // default device, so the dialog never offers what the player cannot do.
    const bool sound = CheckSoundCard();
    CBuildReport dialog(settings, machineIni ? machineIni : "", reminders != 0, sound);
    // The callback gets the finished dialog before exec() blocks, the last chance to adjust it
    // from outside.
    if (init)
        init(&dialog);
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

void* ShowDesktopAlertEntry(void* owner, const char* text, const char* title, const char* icon,
                            int closeTimeMs) {
    return ShowDesktopAlertWindow(
        QString::fromLocal8Bit(text ? text : ""), QString::fromLocal8Bit(title ? title : ""),
        QString::fromLocal8Bit(icon ? icon : ""), closeTimeMs, static_cast<QWidget*>(owner));
}

void ShowMessageEntry(const char* text) {
    if (!QApplication::instance())
        return;
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                    QString::fromLocal8Bit(text ? text : ""), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

// The initialisers are matched by position, so their order has to follow the members of
// DialogProvider.
const DialogProvider kProvider{
    &CheckPasswordEntry,    &ShowJobPropEntry,      &GetModelPropPageEntry, &ShowHelpEntry,
    &BuildReportModalEntry, &ShowDesktopAlertEntry, &OpenWithDesktopEntry,  &ShowMessageEntry};

// The properties library's dialog exports reach these entries from the moment
// this library is loaded: registering stores pointers only.
struct ProviderRegistration {
    ProviderRegistration() { RegisterDialogProvider(&kProvider); }
    // Withdraws the pointer so that the properties library does not keep the address of a table
    // that is about to be unloaded.
    ~ProviderRegistration() { RegisterDialogProvider(nullptr); }
};
const ProviderRegistration g_Registration;

} // namespace

const DialogProvider* GetDialogProvider() {
    return &kProvider;
}
