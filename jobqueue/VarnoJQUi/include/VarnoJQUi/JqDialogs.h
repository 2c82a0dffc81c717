#pragma once
// The job queue's small dialogs: continue from a slice, the pause, stop and
// delete confirmations, the about box; the message box with a sound alert,
// the sound alert itself and the start of the tray application.
// Thread rule: main thread (widgets).
#include "VarnoJQUi/VarnoJQUiExport.h"
#include "VxBuildProperiesUi/VarnDialog.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

// "Continue from Slice:": an unsigned slice between 0 and the highest slice
// (0 means 65535).
class VARNOJQUI_API CContDlg : public CVarnDialog {
public:
    CContDlg(unsigned initial, unsigned highest, QWidget* parent = nullptr);
    // The entered slice, valid after the dialog was accepted.
    unsigned Slice() const;
    unsigned Highest() const { return m_nHighest; }
    // False for text that is no number within the range.
    bool IsAcceptable() const;
    QLineEdit* Edit() const { return m_pEdit; }

private:
    void OnOK();
    QLineEdit* m_pEdit = nullptr;
    unsigned m_nHighest;
};

// The three confirmations: OK ("&Yes") confirms.
class VARNOJQUI_API CConfirmDlg : public CVarnDialog {
public:
    CConfirmDlg(const char* caption, const char* warning, const char* question, QWidget* parent);
};
class VARNOJQUI_API CPauseDlg : public CConfirmDlg {
public:
    explicit CPauseDlg(QWidget* parent = nullptr);
};
class VARNOJQUI_API CStopDlg : public CConfirmDlg {
public:
    explicit CStopDlg(QWidget* parent = nullptr);
};
class VARNOJQUI_API CDeleteDlg : public CConfirmDlg {
public:
    explicit CDeleteDlg(QWidget* parent = nullptr);
};

// "About Zuz Erevevu": "Zuz Erevevu Ver. " directly followed by the version.
class VARNOJQUI_API CAboutDlg : public CVarnDialog {
public:
    // The result of the "Software Updates" button (shown only with
    // showUpdates): the installed updates follow.
    static constexpr int kUpdates = 9;
    CAboutDlg(const std::string& version, bool showUpdates, QWidget* parent = nullptr);
    static std::string VersionLine(const std::string& version);
    QPushButton* UpdatesButton() const { return m_pUpdates; }

private:
    QPushButton* m_pUpdates = nullptr;
};

// "Preview Properties" of the slice player: the preview run's step (0 to
// 100 layers), the time between two layers (seconds, kept in whole
// milliseconds) and the automatic saving of the slices shown. Named apart
// from the build engine's own preview properties, whose window library this
// program loads too.
class VARNOJQUI_API CPlayerPrevProp : public CVarnDialog {
public:
    CPlayerPrevProp(int step, int delayMs, bool saveSlices, QWidget* parent = nullptr);
    int Step() const;
    int DelayMs() const;
    bool SaveSlices() const;
    class QSpinBox* StepEdit() const {
        return m_pStep;
    }
    class QDoubleSpinBox* DelayEdit() const {
        return m_pDelay;
    }
    class QCheckBox* SaveCheck() const {
        return m_pSave;
    }

private:
    class QSpinBox* m_pStep = nullptr;
    class QDoubleSpinBox* m_pDelay = nullptr;
    class QCheckBox* m_pSave = nullptr;
};

// The beep tune of a computer without a sound device: 1000 Hz 200 ms three
// times, 800 Hz 800 ms, 900 Hz 200 ms three times, 750 Hz 600 ms.
struct JqTone {
    int hz;
    int ms;
};
VARNOJQUI_API std::vector<JqTone> BeepTune();

// The sound alert: nothing unless the station's report settings allow sound;
// the beep tune when they say the computer has no sound device; otherwise
// `wave` from the station's "Sounds" folder ("JQ General message.WAV" when
// null). Returns what it started: 0 nothing, 1 the tune, 2 the file.
VARNOJQUI_API int doSoundAlert(const char* wave);

// The sound alert, then a message box brought to the front.
VARNOJQUI_API int AfxMessageBoxBeep(const std::string& text, const char* wave,
                                    QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                    QWidget* parent = nullptr);

// Starts a program with an argument list, never through a shell; false when
// it did not start. Replaceable so the tests see what would start.
using ProgramLauncher =
    std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
VARNOJQUI_API ProgramLauncher DetachedLauncher();

// The tray application: QR_ROOT of [Env] in "VxStudio.ini" + "/bin/VxStudio",
// with `files` as its arguments; a station that names no toolkit folder has
// it in the installation's own programs' folder (`programFolder`, the folder
// of the job queue's programs; empty: "/bin"). Without it, a file is opened by
// the desktop's own viewer (`xdg-open FILE`); with neither, false.
VARNOJQUI_API bool RunViewer(const std::string& iniFile, const std::vector<std::string>& files,
                             const ProgramLauncher& launch, const std::string& programFolder = {});
