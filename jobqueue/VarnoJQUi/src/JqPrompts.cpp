/*
 * Answers the job queue's questions to the operator with real dialogs, behind the IJqPrompts
 * interface. A call builds its dialog on the stack, runs it to the end and turns the outcome into
 * a plain value, so the caller does not handle widgets. Cancelling comes back as false, -1 or an
 * empty name, and output parameters then keep their old values. For the job information the
 * server's records are first converted into the form the sheet reads.
 */
#include "VarnoJQUi/JqPrompts.h"

#include "jq/JobStates.h"

#include "VarnoJQUi/JqDialogs.h"

#include "VarnoJQUi/SetScedulerDlg.h"
#include "VarnoJQUi/StationDialogs.h"
#include "VarnoJQUi/UpdatesDlg.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperiesUi/HelpDialog.h"
#include "VxBuildProperiesUi/JobInfoSheet.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <cstring>
#include <vector>

namespace jq_prompts {

// The model records of the server's tray record: the name points into
// `tray`, which outlives them; the box travels as the record's six floats,
// in the model record's order.
std::vector<ModelProp> ModelRecords(const CJobProperties& tray) {
    // The records are copied as raw bytes below, so a change in the size of either structure has
    // to stop the build here.
    static_assert(sizeof(MainFrame_Var) == kMainFrameVarSize);
    static_assert(sizeof(CJobModelProp::aiValues) == 6 * sizeof(float));
    std::vector<ModelProp> records(tray.models.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CJobModelProp& m = tray.models[i];
        ModelProp& r = records[i];
        // Just the pointer is stored: renaming a model or changing the tray's list while the
        // records are in use would leave it dangling.
        r.sFileName = m.sName.c_str();
        float box[6];
        // Copying the bytes keeps the bit patterns; assigning element by element could convert the
        // values instead. The order is maximum before minimum, with Y first, then Z, then X, so
        // box[4] is the largest X.
        std::memcpy(box, m.aiValues, sizeof box);
        r.fMaxY = box[0];
        r.fMinY = box[1];
        r.fMaxZ = box[2];
        r.fMinZ = box[3];
        r.fMaxX = box[4];
        r.fMinX = box[5];
        // The length comes from the target, so the source buffer must hold at least sizeof r.Var
        // bytes.
        std::memcpy(&r.Var, m.mainFrame.data(), sizeof r.Var);
    }
    return records;
}

} // namespace jq_prompts

namespace {

// The parent is kept as a plain pointer and handed to the dialogs that take one, so it must
// outlive this object.
class CDialogPrompts : public IJqPrompts {
public:
    explicit CDialogPrompts(QWidget* parent) : m_pParent(parent) {}
    bool ConfirmPause() override { return CPauseDlg(m_pParent).exec() == QDialog::Accepted; }
    bool ConfirmStop() override { return CStopDlg(m_pParent).exec() == QDialog::Accepted; }
    bool ConfirmDelete() override { return CDeleteDlg(m_pParent).exec() == QDialog::Accepted; }
    int ContinueFrom(unsigned initial, unsigned highest) override {
        CContDlg dlg(initial, highest, m_pParent);
        // Cancel gives -1 because 0 is a slice the operator may choose.
        return dlg.exec() == QDialog::Accepted ? int(dlg.Slice()) : -1;
    }
    int Message(const std::string& text, QMessageBox::Icon icon,
                QMessageBox::StandardButtons buttons) override {
        return AfxMessageBoxBeep(text, nullptr, icon, buttons, m_pParent);
    }
    // A name typed without an extension gets the proposed file's (the
    // export's ".vrnzf"); an existing file is replaced only when the
    // operator agrees. The dialog comes to the front: the window may be
    // behind others when a client asked for it.
    std::string SaveFileName(const std::string& proposed, const std::string& filter) override {
        QFileDialog dlg(m_pParent, {}, QString::fromStdString(proposed),
                        QString::fromStdString(filter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        // The suffix is the part after the last dot, so "tray.v2.vrnzf" proposes "vrnzf".
        dlg.setDefaultSuffix(QFileInfo(QString::fromStdString(proposed)).suffix());
        dlg.selectFile(QString::fromStdString(proposed));
        // The dialog is not on screen until exec() shows it, so raising it here directly would be
        // too early. The zero timer fires once exec() runs its event loop, and with the dialog as
        // context it cannot fire after the dialog is gone.
        QTimer::singleShot(0, &dlg, [&dlg] {
            dlg.raise();
            dlg.activateWindow();
        });
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return {};
        return dlg.selectedFiles().front().toStdString();
    }
    // Cancel yields an empty string, which the caller must take as no file chosen.
    std::string OpenFileName(const std::string& filter) override {
        return QFileDialog::getOpenFileName(m_pParent, {}, {}, QString::fromStdString(filter))
            .toStdString();
    }

    void ShowJobInfo(const CJobInfo& job, const CJobProperties* tray) override {
        ShowJobInfoWithNote(job, tray, {});
    }
    // The view holds plain pointers into the note, the resin array, the failure text and the model
    // records. These must therefore stay alive and unchanged until the sheet's exec() returns,
    // which is why they are declared at function level. The job's own figures are filled in first
    // as a fallback.
    void ShowJobInfoWithNote(const CJobInfo& job, const CJobProperties* tray,
                             const std::string& note) override {
        JobInfoView view;
        view.trayNote = note.c_str();
        view.consumption1Mg = job.afModelCmptn[0];
        view.consumption2Mg = job.afModelCmptn[1];
        view.supportMg = job.fSpprtCmptn;
        view.buildSeconds = job.iTime;
        const char* resins[] = {job.sResin.c_str()};
        view.trayResins = resins;
        // An empty resin name counts as no resin, so the sheet is not given a blank entry.
        view.trayResinCount = job.sResin.empty() ? 0 : 1;
        // A failed job says how it ended, as its row does.
        const std::string failure = job.iState == jq::kStateError || job.iState == jq::kStateError10
                                        ? jq::StateText(job.iState, job.sText3)
                                        : std::string();
        view.failure = failure.c_str();
        std::vector<ModelProp> models;
        // With a tray record its amounts and build time replace those of the job, and the cube
        // sizes are set; without one the view keeps no models. The data pointer is taken after the
        // assignment, since assigning the vector can replace its storage.
        if (tray) {
            models = jq_prompts::ModelRecords(*tray);
            view.models = models.data();
            view.modelCount = int32_t(models.size());
            view.consumption1Mg = tray->f1;
            view.consumption2Mg = tray->f2;
            view.supportMg = tray->f3;
            view.buildSeconds = tray->i4;
            view.cubeX = tray->f5;
            view.cubeY = tray->f6;
            view.cubeZ = tray->f7;
        }
        JobInfoSheet info(view);
        info.sheet->exec();
    }

    // The stored time is preset just for a job already on the schedule; otherwise the dialog keeps
    // its current time. On OK, start becomes the chosen time, or 0 if the schedule box is
    // unticked.
    bool Schedule(int64_t current, bool onSchedule, int64_t& start) override {
        CSetScedulerDlg dlg(m_pParent);
        if (onSchedule)
            dlg.Preset(current);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        start = dlg.IsScheduled() ? dlg.Result() : 0;
        return true;
    }
    // The settings go to the station's report settings file; the server reads
    // them again when told (the window's caller does).
    void ReportSettings() override { BuildReportModal(nullptr, 0); }
    void Help() override { ShowHelpWindow(QString(), "Zuz Erevevu Help"); }
    void HelpPage(const std::string& path) override {
        ShowHelpWindow(QString::fromStdString(path), "Zuz Erevevu Help");
    }
    // The dialog merely collects the choice; Apply() writes it. False therefore means cancelled or
    // accepted without a change, and in both cases the station's settings are as before.
    bool SetPrinter() override {
        CSetPrinterDlg dlg(m_pParent);
        return dlg.exec() == QDialog::Accepted && dlg.Apply();
    }
    void MachineProperties() override { CMachinePropDlg(m_pParent).exec(); }
    // The update page opens in the help window; nothing is downloaded but
    // the text that names the page.
    void CheckForUpdates() override { Check4Updates(); }
    bool ServiceCode() override { return CheckPassword(1); }
    void About(const std::string& version, bool showUpdates) override {
        CAboutDlg about(version, showUpdates, m_pParent);
        // The About box has already closed itself with kUpdates here, so the two dialogs do not
        // run one inside the other.
        if (about.exec() == CAboutDlg::kUpdates)
            CUpdatesDlg(m_pParent).exec();
    }
    // The parameters carry the current values in and the new ones out. They are written together
    // after OK, so Cancel leaves the caller's settings whole.
    bool PreviewProperties(int& step, int& delayMs, bool& saveSlices) override {
        CPlayerPrevProp dlg(step, delayMs, saveSlices, m_pParent);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        step = dlg.Step();
        delayMs = dlg.DelayMs();
        saveSlices = dlg.SaveSlices();
        return true;
    }

private:
    QWidget* m_pParent;
};

} // namespace

// The caller owns the returned object, but not the parent widget behind it.
std::unique_ptr<IJqPrompts> DialogPrompts(QWidget* parent) {
    return std::make_unique<CDialogPrompts>(parent);
}
