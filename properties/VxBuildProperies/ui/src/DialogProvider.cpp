#include "VxBuildProperiesUi/DialogProvider.h"

#include "VxBuildProperiesUi/HelpDialog.h"
#include "VxBuildProperiesUi/JobInfoSheet.h"
#include "VxBuildProperiesUi/PasswordDialog.h"

#include <QApplication>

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

const DialogProvider kProvider{&CheckPasswordEntry, &ShowJobPropEntry, &GetModelPropPageEntry,
                               &ShowHelpEntry};

} // namespace

const DialogProvider* GetDialogProvider() {
    return &kProvider;
}
