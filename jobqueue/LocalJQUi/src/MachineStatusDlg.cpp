/*
 * Presents a printer's status in read-only fields, two lamp labels, two material warnings and a
 * progress bar. The constructor builds every widget and files the fields in m_Fields under numeric
 * ids; ShowStatus then fills them from a status record, looking up the record's job in the queue
 * for its title, material, needs and slice count. The remaining methods read the shown state back,
 * mostly from the widgets themselves, while the lamps' on or off state comes from the bits kept in
 * m_Lamps.
 */
#include "LocalJQUi/MachineStatusDlg.h"

#include "LocalJQUi/ClientIcons.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace machine_status_dlg {

// A value below zero or past the end of the list gives an empty text, so a code without a name
// blanks its field instead of reading outside the list.
const char* Pick(const std::vector<const char*>& texts, int value) {
    return value >= 0 && value < int(texts.size()) ? texts[std::size_t(value)] : "";
}

// Lit controls are black on green, the rest white on dark blue.
constexpr const char* kLit = "background-color: rgb(0, 255, 0); color: black;";
constexpr const char* kDark = "background-color: rgb(1, 33, 86); color: white;";

} // namespace machine_status_dlg

CMachineStatusDlg::CMachineStatusDlg(const std::string& model, const std::string& server,
                                     QWidget* parent)
    : CVarnDialog(parent) {
    setWindowTitle(QString::asprintf("%s on  %s Status", model.c_str(), server.c_str()));
    setStyleSheet(QString("QDialog, QLineEdit, QLabel {") + machine_status_dlg::kDark + "}");
    auto* layout = new QVBoxLayout(this);
    m_nPicture = localjqui::PrinterPictureId(model);
    auto* picture = new QLabel(this);
    picture->setPixmap(localjqui::PrinterPicture(m_nPicture));
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    auto* form = new QFormLayout;
    // These ids are the keys ShowStatus passes to Field(), whose result it uses without a null
    // check: an id it writes to must stay in this table.
    const std::vector<std::pair<int, const char*>> fields = {
        {203, "State:"},        {204, "Sub-state:"},
        {205, "Job:"},          {206, "Slice:"},
        {3008, "Height:"},      {3010, "Door:"},
        {208, "Material:"},     {201, "Model (g):"},
        {3012, "Support (g):"}, {3013, "Remain Waste (g):"}};
    // Every field wide enough for the longest text it shows.
    const int wide = fontMetrics().horizontalAdvance("Door is closed and unlocked") + 24;
    for (const auto& [id, label] : fields) {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setMinimumWidth(wide);
        // State and sub-state stay lit whatever they show; their own style sheet overrides the
        // dialog's dark one.
        if (id == 203 || id == 204)
            edit->setStyleSheet(machine_status_dlg::kLit);
        m_Fields[id] = edit;
        form->addRow(label, edit);
    }
    layout->addLayout(form);
    auto* lamps = new QHBoxLayout;
    m_apLamps[0] = new QLabel("Left Lamp", this);
    m_apLamps[1] = new QLabel("Right Lamp", this);
    lamps->addWidget(m_apLamps[0]);
    lamps->addWidget(m_apLamps[1]);
    // A printer with one lamp: its text takes the place of both.
    if (localjqui::IsSingleLamp(model)) {
        m_apLamps[0]->setText("Lamp");
        // The second label is hidden, not deleted, because ShowStatus styles both labels on any
        // printer.
        m_apLamps[1]->hide();
    }
    layout->addLayout(lamps);
    auto* warnings = new QHBoxLayout;
    m_pModelWarning = new QLabel("Not enough model material", this);
    m_pSupportWarning = new QLabel("Not enough support material", this);
    m_pModelWarning->hide();
    m_pSupportWarning->hide();
    warnings->addWidget(m_pModelWarning);
    warnings->addWidget(m_pSupportWarning);
    layout->addLayout(warnings);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setStyleSheet("QProgressBar { background-color: rgb(0, 13, 33); } "
                               "QProgressBar::chunk { background-color: rgb(0, 209, 10); }");
    layout->addWidget(m_pProgress);
}

// Gives null for an id that has no field; Text() turns that into an empty string and
// IsFieldEnabled() into false.
QLineEdit* CMachineStatusDlg::Field(int id) const {
    const auto it = m_Fields.find(id);
    return it == m_Fields.end() ? nullptr : it->second;
}

std::string CMachineStatusDlg::Text(int id) const {
    const QLineEdit* edit = Field(id);
    return edit ? edit->text().toStdString() : std::string();
}

bool CMachineStatusDlg::IsFieldEnabled(int id) const {
    const QLineEdit* edit = Field(id);
    return edit && edit->isEnabled();
}

int CMachineStatusDlg::Progress() const {
    return m_pProgress->value();
}

// isHidden() reflects the label's own hide or show, so the answer holds even while the dialog
// itself is not on screen, when isVisible() would be false.
bool CMachineStatusDlg::ModelWarning() const {
    return !m_pModelWarning->isHidden();
}

bool CMachineStatusDlg::SupportWarning() const {
    return !m_pSupportWarning->isHidden();
}

// Bit 0 is the left lamp and bit 1 the right: with m_Lamps at 2, lamp 1 is on and lamp 0 off.
// Other indexes are refused before the shift.
bool CMachineStatusDlg::LampOn(int lamp) const {
    return (lamp == 0 || lamp == 1) && (m_Lamps >> lamp & 1) != 0;
}

void CMachineStatusDlg::ShowStatus(const jq::PrinterStatusRecord& s, const CJobQueue& queue,
                                   const std::string& material) {
    using machine_status_dlg::Pick;
    Field(203)->setText(Pick(
        {"Idle", "PrePrint", "Printing", "Stopping", "Stopped", "Pausing", "Paused"}, s.state));
    Field(204)->setText(Pick({"Normal", "Srandby1", "Srandby2"}, s.subState));
    Field(3010)->setText(Pick({"Door is open and unlocked", "Door is closed and unlocked",
                               "Door is closed and locked", "Door is open and locked"},
                              s.door));
    if (s.lamps != m_Lamps) {
        // Stored before the loop, because LampOn() reads m_Lamps and not the record. The labels
        // are restyled only when the bits change.
        m_Lamps = s.lamps;
        for (int i = 0; i < 2; ++i)
            m_apLamps[i]->setStyleSheet(LampOn(i) ? machine_status_dlg::kLit
                                                  : machine_status_dlg::kDark);
    }
    // Each entry holds a field id, whether the weight is valid, and the weight. An invalid weight
    // is still written, but its field is disabled.
    const std::vector<std::tuple<int, bool, int32_t>> weights = {{201, s.modelValid, s.model},
                                                                 {3012, s.supportValid, s.support},
                                                                 {3013, s.wasteValid, s.waste}};
    for (const auto& [id, valid, grams] : weights) {
        // The printer weighs the waste in its container: the field tells the
        // room left, as the job views' waste container does.
        const int32_t shown = id == 3013 ? std::max(0, m_nWasteCapacity - grams) : grams;
        // For waste, a capacity of 5000 with 1200 in the container shows 3800; a container filled
        // beyond its capacity shows 0.
        Field(id)->setText(QString::number(shown));
        Field(id)->setEnabled(valid);
    }
    // The caller's material is the fallback; a job found below replaces it if it names a resin.
    std::string shownMaterial = material;
    const myel* job = nullptr;
    // Job number 0 means no job, so the queue is not searched. The pointer found is borrowed from
    // the queue and used only within this call.
    if (s.job != 0)
        for (const auto& item : queue.Items())
            if (item->iJobNumber == s.job)
                job = item.get();
    // Both warnings are cleared first, so that one raised for an earlier job does not remain when
    // no job is found.
    m_pModelWarning->hide();
    m_pSupportWarning->hide();
    if (job) {
        Field(205)->setText(QString::fromStdString(job->sTitle));
        if (!job->sResin.empty())
            shownMaterial = job->sResin;
        // The job's need is divided by 1000 to compare with the printer's weight: 12500 becomes
        // 12.5 and warns at 12 left, but not at 13. An invalid weight raises no warning.
        m_pModelWarning->setVisible(s.modelValid &&
                                    job->afModelCmptn[0] / 1000.0f > float(s.model));
        m_pSupportWarning->setVisible(s.supportValid &&
                                      job->fSpprtCmptn / 1000.0f > float(s.support));
        // The slice count divides below, so it must be above zero.
        if (job->iNumSlices > 0) {
            const int slice = s.slice < 0 ? 0 : s.slice;
            // Widened to 64 bits before multiplying, so a large slice number cannot overflow.
            // Slice 50 of 200 gives 25, and a negative slice counts as 0.
            m_pProgress->setValue(int(int64_t(slice) * 100 / job->iNumSlices));
            char text[96];
            // The added 0.05 pushes the printed decimal upward: slice 1 of 3 reads 33.4%, while
            // the bar, cut to a whole number, stands at 33.
            std::snprintf(text, sizeof text, "Slice %d of %d (%.1f%%)", slice, job->iNumSlices,
                          double(slice) * 100.0 / double(job->iNumSlices) + 0.05);
            Field(206)->setText(text);
            std::snprintf(text, sizeof text, "Height %.2f of %.2f mm", double(s.height),
                          double(job->fHeight));
            Field(3008)->setText(text);
        }
    } else {
        Field(205)->clear();
    }
    // Written with or without a job, since the caller's material is shown when no job supplies
    // one.
    Field(208)->setText(QString::fromStdString(shownMaterial));
    // Each text from its start, whatever width the field had when it came.
    for (const auto& [id, edit] : m_Fields)
        edit->setCursorPosition(0);
}

std::string CMachineStatusDlg::LampText(int lamp) const {
    return lamp == 0 || lamp == 1 ? m_apLamps[lamp]->text().toStdString() : std::string();
}

// On a single-lamp printer this is false for lamp 1, whose label the constructor hid.
bool CMachineStatusDlg::IsLampShown(int lamp) const {
    return (lamp == 0 || lamp == 1) && !m_apLamps[lamp]->isHidden();
}
