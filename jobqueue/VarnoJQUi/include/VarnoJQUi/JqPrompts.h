#pragma once
// The questions the server's window asks the operator. The window asks
// through this interface so that its commands run the same with the real
// dialogs and with scripted answers.
// Thread rule: main thread.
#include "VarnoJQUi/VarnoJQUiExport.h"
#include "jq/JobInfo.h"
#include "jq/JobProperties.h"
#include "jq/MaterialFigures.h"

#include <QMessageBox>

#include <memory>
#include <string>

class IJqPrompts {
public:
    virtual ~IJqPrompts() = default;
    virtual bool ConfirmPause() = 0;  // CPauseDlg
    virtual bool ConfirmStop() = 0;   // CStopDlg
    virtual bool ConfirmDelete() = 0; // CDeleteDlg
    // CContDlg: the slice to continue from, -1 when cancelled.
    virtual int ContinueFrom(unsigned initial, unsigned highest) = 0;
    // A message box with the sound alert; the button pressed.
    virtual int Message(const std::string& text, QMessageBox::Icon icon,
                        QMessageBox::StandardButtons buttons) = 0;
    // File dialogs; empty when cancelled.
    virtual std::string SaveFileName(const std::string& proposed, const std::string& filter) = 0;
    virtual std::string OpenFileName(const std::string& filter) = 0;
    // The job information sheet, modal: the tray page with the figures and
    // one page per model of `tray` (the server's record of the job's tray);
    // without it, the figures of the job's own record and no model pages.
    virtual void ShowJobInfo(const CJobInfo& job, const CJobProperties* tray) = 0;
    // The same, saying `note` in place of the model count (the server could
    // not read the tray's models now).
    virtual void ShowJobInfoWithNote(const CJobInfo& job, const CJobProperties* tray,
                                     const std::string& /*note*/) {
        ShowJobInfo(job, tray);
    }
    // The scheduler (CSetScedulerDlg) for a job, preset with its start time
    // when it is On schedule. False when cancelled; else `start` is the
    // chosen start, 0 with scheduling switched off.
    virtual bool Schedule(int64_t /*current*/, bool /*onSchedule*/, int64_t& /*start*/) {
        return false;
    }
    // The station's report settings dialog, modal.
    virtual void ReportSettings() {}
    // The help window at its index page.
    virtual void Help() {}
    // The help window at a local page (troubleshooting).
    virtual void HelpPage(const std::string& /*path*/) {}
    // The printer choice (model and address); true when the operator changed it.
    virtual bool SetPrinter() { return false; }
    // The station's machine properties, modal.
    virtual void MachineProperties() {}
    // Looks for a newer version and shows the update page.
    virtual void CheckForUpdates() {}
    // The about box (with its "Software Updates" button when asked), then
    // the installed updates when that button ended it.
    virtual void About(const std::string& /*version*/, bool /*showUpdates*/) {}
    // The slice player's "Preview Properties" (CPlayerPrevProp), preset with the
    // values given; false when cancelled, else the values the operator left.
    virtual bool PreviewProperties(int& /*step*/, int& /*delayMs*/, bool& /*saveSlices*/) {
        return false;
    }
    // The technical support access code, asked before a preview run; false
    // when refused or cancelled.
    virtual bool ServiceCode() { return true; }
};

// The real dialogs, owned by `parent`'s thread.
VARNOJQUI_API std::unique_ptr<IJqPrompts> DialogPrompts(QWidget* parent);
