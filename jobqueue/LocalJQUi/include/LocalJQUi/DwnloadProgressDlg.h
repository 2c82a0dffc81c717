#pragma once
// The progress of a job's transfer ("Downloading files from server...", or
// the title it is given): a bar from 0 to 100 and Cancel, which tells its
// owner at once. Modeless: it shows when made and the window goes on.
// Thread rule: main thread (widgets).
#include "LocalJQUi/LocalJQUiExport.h"
#include "VxBuildProperiesUi/VarnDialog.h"

#include <functional>
#include <string>

class QProgressBar;
class QPushButton;

class LOCALJQUI_API CDwnloadProgressDlg : public CVarnDialog {
public:
    // `title` replaces the caption when not empty; `cancel` runs once when
    // the user cancels.
    CDwnloadProgressDlg(const std::string& title, std::function<void()> cancel,
                        QWidget* parent = nullptr);
    // The share done, 0 to 1.
    void SetProgress(double done);
    int Progress() const;
    bool IsCancelled() const { return m_bCancelled; }
    QPushButton* CancelButton() const { return m_pCancel; }

protected:
    void reject() override;

private:
    QProgressBar* m_pBar;
    QPushButton* m_pCancel;
    std::function<void()> m_Cancel;
    bool m_bCancelled = false;
};
