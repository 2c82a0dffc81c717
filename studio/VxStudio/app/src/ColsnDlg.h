#pragma once
// The notice of overlapping models (dialog 219, "Warning"): the placement
// check found models that collide, and they cannot be printed so. The base
// of the build's question about them (CBuildColisionDlg).
// Thread rule: main thread.
#include "VxBuildProperiesUi/VarnDialog.h"

#include <QDialogButtonBox>

class QVBoxLayout;

class CColsnDlg : public CVarnDialog {
public:
    static constexpr int kResourceId = 219;
    static constexpr const char* kTitle = "Warning";
    static constexpr const char* kText =
        "Overlapping models cannot be printed.\r\nSelect Automatic Placement,\r\nor separate the "
        "models manually,\r\nand resend this job.";

    // The button that shows the tray's assembly map.
    static constexpr int kShowMapId = 1027;
    static constexpr const char* kShowMapText = "&Show Assembly Map";

    explicit CColsnDlg(QWidget* parent) : CColsnDlg(kResourceId, QDialogButtonBox::Ok, parent) {}

protected:
    // A dialog of resource `id` with the warning picture, the notice's text
    // and `buttons`; a derived dialog adds its lines to TextLayout().
    CColsnDlg(int id, QDialogButtonBox::StandardButtons buttons, QWidget* parent);
    QVBoxLayout* TextLayout() const { return m_pText; }
    QDialogButtonBox* Buttons() const { return m_pButtons; }
    // The text a driver reads of the window: every line shown.
    void NoteText();

private:
    QVBoxLayout* m_pText = nullptr;
    QDialogButtonBox* m_pButtons = nullptr;
};
