/*
 * Builds the job queue's small dialogs and holds the sound alert and the start of outside
 * programs. A dialog lays out its controls in its constructor and answers through the result of
 * exec(); entered values are read from the accessors after the dialog was accepted. The pause,
 * stop and delete questions share one base and differ in the texts they hand to it. The message
 * box sounds its alert before it appears. The viewer is started through a launcher passed in,
 * which keeps the choice of program apart from the act of starting it.
 */
#include "VarnoJQUi/JqDialogs.h"

#include "VxBuildProperies/ReportInfo.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/Sound.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <unistd.h>

// A highest of 0 stands for no known limit and becomes 65535, so the range check and the warning
// text have a number to work with.
CContDlg::CContDlg(unsigned initial, unsigned highest, QWidget* parent)
    : CVarnDialog(parent), m_nHighest(highest == 0 ? 65535 : highest) {
    setWindowTitle("Continue from Slice:");
    auto* layout = new QVBoxLayout(this);
    m_pEdit = new QLineEdit(QString::number(initial), this);
    m_pEdit->setObjectName("3000");
    layout->addWidget(m_pEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // OK goes through OnOK() and not straight to accept(), otherwise a number out of range would
    // close the dialog as accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Text that does not parse reads as 0, which is also a valid slice, so the value means something
// only after IsAcceptable() has agreed.
unsigned CContDlg::Slice() const {
    return m_pEdit->text().trimmed().toUInt();
}

// The ok flag tells a typed 0 from text that is no number. With a highest of 120, "0" and " 120 "
// pass, while "121", "-1" and an empty field fail.
bool CContDlg::IsAcceptable() const {
    bool ok = false;
    const unsigned value = m_pEdit->text().trimmed().toUInt(&ok);
    return ok && value <= m_nHighest;
}

void CContDlg::OnOK() {
    if (!IsAcceptable()) {
        QMessageBox::warning(this, windowTitle(),
                             QString("Please enter an integer between 0 and %1.").arg(m_nHighest));
        // The dialog stays open with the typed text in place, so the operator can correct it.
        m_pEdit->setFocus();
        return;
    }
    accept();
}

// Shared layout of the alerts: warning sign and text in one row, the question beneath, then the
// buttons. exec() gives Accepted for Yes, and Rejected for Cancel or a closed window, so callers
// need to test for Accepted alone.
CConfirmDlg::CConfirmDlg(const char* caption, const char* warning, const char* question,
                         QWidget* parent)
    : CVarnDialog(parent) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    row->addWidget(icon);
    // The texts carry the old "\n\r" line ends: shown as one break.
    row->addWidget(new QLabel(QString(warning).replace("\n\r", "\n"), this), 1);
    layout->addLayout(row);
    layout->addWidget(new QLabel(question, this));
    auto* buttons = new QDialogButtonBox(this);
    // The accept role is what makes this button raise the box's accepted signal; the text alone
    // would not.
    buttons->addButton("&Yes", QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CPauseDlg::CPauseDlg(QWidget* parent)
    : CConfirmDlg("Pause Alert",
                  "Pause may affect the printed model quality,\n\r and therefore should be "
                  "minimized.",
                  "Are you sure you want to pause ?", parent) {}

CStopDlg::CStopDlg(QWidget* parent)
    : CConfirmDlg("Stop Alert", "Attention!\n\rStop will abort the current printing!",
                  "Are you sure you want to stop ?", parent) {}

CDeleteDlg::CDeleteDlg(QWidget* parent)
    : CConfirmDlg("Delete Alert",
                  "Attention!\n\r'Delete' will stop the current printing and completely  remove "
                  "this job from the Spooler!",
                  "Are you sure you want to delete ?", parent) {}

std::string CAboutDlg::VersionLine(const std::string& version) {
    return "Zuz Erevevu Ver. " + version;
}

CAboutDlg::CAboutDlg(const std::string& version, bool showUpdates, QWidget* parent)
    : CVarnDialog(parent) {
    setWindowTitle("About Zuz Erevevu");
    auto* layout = new QVBoxLayout(this);
    auto* line = new QLabel(QString::fromStdString(VersionLine(version)), this);
    line->setObjectName("1088");
    layout->addWidget(line);
    layout->addWidget(new QLabel("Made by the Varno printing systems team", this));
    layout->addWidget(new QLabel("Support: your printer's service contact", this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The updates button exists only on request. It closes the box with kUpdates, a result of its
    // own, so the caller can tell it from OK and open the update dialog afterwards.
    if (showUpdates) {
        m_pUpdates = buttons->addButton("Software Updates", QDialogButtonBox::ActionRole);
        m_pUpdates->setObjectName("1001");
        connect(m_pUpdates, &QPushButton::clicked, this, [this] { done(kUpdates); });
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

CPlayerPrevProp::CPlayerPrevProp(int step, int delayMs, bool saveSlices, QWidget* parent)
    : CVarnDialog(parent) {
    setWindowTitle("Preview Properties");
    auto* layout = new QFormLayout(this);
    m_pStep = new QSpinBox(this);
    m_pStep->setObjectName("3014");
    // The range is set before the value because a spin box forces its value into the range it has
    // at that moment. A step of 150 is therefore shown, and returned, as 100.
    m_pStep->setRange(0, 100);
    m_pStep->setValue(step);
    layout->addRow("Step:", m_pStep);
    m_pDelay = new QDoubleSpinBox(this);
    m_pDelay->setObjectName("3015");
    // Three decimals give whole milliseconds and must be set before the value: with the default
    // two, 1234 ms would be rounded to 1.23 s. The range then limits the delay to 10 s, or 10000
    // ms.
    m_pDelay->setDecimals(3);
    m_pDelay->setRange(0, 10);
    m_pDelay->setSingleStep(0.1);
    m_pDelay->setValue(delayMs / 1000.0);
    layout->addRow("Time between slices:", m_pDelay);
    m_pSave = new QCheckBox("Automaticaly Save Slices...", this);
    m_pSave->setObjectName("3024");
    m_pSave->setChecked(saveSlices);
    layout->addRow(m_pSave);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int CPlayerPrevProp::Step() const {
    return m_pStep->value();
}

int CPlayerPrevProp::DelayMs() const {
    // Whole milliseconds, cut (not rounded) as the seconds are entered.
    return int(std::trunc(m_pDelay->value() * 1000.0 + 1e-9));
}

bool CPlayerPrevProp::SaveSlices() const {
    return m_pSave->isChecked();
}

// Pairs of pitch in hertz and length in milliseconds, two phrases of three short tones and a long
// one; the lengths add up to 2600 ms.
std::vector<JqTone> BeepTune() {
    return {{1000, 200}, {1000, 200}, {1000, 200}, {800, 800},
            {900, 200},  {900, 200},  {900, 200},  {750, 600}};
}

// Returns 0 when nothing was played, 1 for the tone sequence and 2 for a sound file. The overload
// without arguments is asked first and can silence the alert; device 1 plays the tones and ignores
// the file name.
int doSoundAlert(const char* wave) {
    if (!::doSoundAlert())
        return 0;
    if (GetSoundDevice() == 1) {
        std::vector<platform::sound::Tone> tones;
        for (const JqTone& t : BeepTune())
            tones.push_back({t.hz, t.ms});
        return platform::sound::PlayTones(std::move(tones)) ? 1 : 0;
    }
    // A null name selects the general message sound; a given name is taken relative to the Sounds
    // folder.
    const std::string file =
        platform::folders::DataFolder() + "/Sounds/" + (wave ? wave : "JQ General message.WAV");
    return platform::sound::PlayFile(file) ? 2 : 0;
}

// The result of the alert is dropped, so a sound that fails to play does not keep the message from
// the operator. The return value is the standard button that was pressed.
int AfxMessageBoxBeep(const std::string& text, const char* wave, QMessageBox::Icon icon,
                      QMessageBox::StandardButtons buttons, QWidget* parent) {
    doSoundAlert(wave);
    QMessageBox box(icon, "Zuz Erevevu", QString::fromStdString(text), buttons, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.raise();
    box.activateWindow();
    return box.exec();
}

// The arguments travel as a list without a shell, so a file name with spaces stays one argument.
// The started program is detached and lives on after this one ends; the result tells just whether
// it could be started.
ProgramLauncher DetachedLauncher() {
    return [](const std::string& program, const std::vector<std::string>& args) {
        QStringList list;
        for (const std::string& a : args)
            list << QString::fromStdString(a);
        return QProcess::startDetached(QString::fromStdString(program), list);
    };
}

// Picks the viewer by the first folder that is set: the ini's QR_ROOT, then the program folder,
// then /bin. A root of /opt/qr gives /opt/qr/bin/VxStudio. The choice is not repeated further down
// the list if that program is missing.
bool RunViewer(const std::string& iniFile, const std::vector<std::string>& files,
               const ProgramLauncher& launch, const std::string& programFolder) {
    const std::string root = platform::profile::GetString(iniFile, "Env", "QR_ROOT", "");
    const std::string program = !root.empty()            ? root + "/bin/VxStudio"
                                : !programFolder.empty() ? programFolder + "/VxStudio"
                                                         : std::string("/bin/VxStudio");
    // Both tests are needed, since a directory can carry the execute permission too.
    if (::access(program.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(program))
        return launch(program, files);
    if (files.empty())
        return false;
    // The desktop's opener gets just the first file, so the rest of the list is dropped on this
    // path.
    return launch("xdg-open", {files.front()});
}
