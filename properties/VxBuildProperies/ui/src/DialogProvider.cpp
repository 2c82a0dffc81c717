#include "VxBuildProperiesUi/DialogProvider.h"

#include "VxBuildProperiesUi/BuildReport.h"
#include "VxBuildProperiesUi/HelpDialog.h"
#include "VxBuildProperiesUi/JobInfoSheet.h"
#include "VxBuildProperiesUi/PasswordDialog.h"

#include <QApplication>
#include <filesystem>

namespace {

bool CheckPasswordEntry(int kind, int codeOfDay, int debugMode) {
    if (!QApplication::instance())
        return false;
    CPasswordDialog dialog(kind, codeOfDay, debugMode != 0);
    return dialog.exec() == QDialog::Accepted;
}

void ShowJobPropEntry(const JobInfoView* view) {
    if (!view || !QApplication::instance())
        return;
    JobInfoSheet info(*view);
    info.sheet->exec();
}

void* GetModelPropPageEntry(const ModelProp* record) {
    if (!QApplication::instance())
        return nullptr;
    return new CModelProp(record);
}

void ShowHelpEntry(const char* address, const char* title) {
    if (!QApplication::instance())
        return;
    ShowHelpWindow(QString::fromLocal8Bit(address ? address : ""),
                   QString::fromLocal8Bit(title ? title : ""));
}

int BuildReportModalEntry(ReportSettingsView* settings, const char* machineIni, int reminders) {
    if (!settings || !QApplication::instance())
        return 0;
    // Voice messages need a sound device.
    const bool sound = std::filesystem::exists("/dev/snd");
    CBuildReport dialog(settings, machineIni ? machineIni : "", reminders != 0, sound);
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

const DialogProvider kProvider{&CheckPasswordEntry, &ShowJobPropEntry, &GetModelPropPageEntry,
                               &ShowHelpEntry, &BuildReportModalEntry};

} // namespace

const DialogProvider* GetDialogProvider() {
    return &kProvider;
}
