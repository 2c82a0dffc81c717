/*
 * Lets the operator choose between a start at a set date and time and no schedule. The controls
 * open at the current time or at a preset one; OnOK() turns them into seconds since the epoch and
 * refuses a time that has passed. The clock is a replaceable function, used both for the opening
 * values and for that check.
 */
#include "VarnoJQUi/SetScedulerDlg.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include <ctime>

CSetScedulerDlg::CSetScedulerDlg(QWidget* parent, Clock clock)
    : CVarnDialog(parent),
      m_Clock(clock ? std::move(clock) : [] { return int64_t(std::time(nullptr)); }) {
    setWindowTitle("Scheduler");
    auto* layout = new QVBoxLayout(this);
    m_pScheduled = new QCheckBox("Start Printing job in schedule:", this);
    // Ticked before the signal is connected; the edits are enabled from the start, so both agree
    // without a call to EnableControls().
    m_pScheduled->setChecked(true);
    layout->addWidget(m_pScheduled);
    auto* form = new QFormLayout;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(m_Clock());
    m_pDate = new QDateEdit(now.date(), this);
    m_pDate->setDisplayFormat("dddd  dd/MM/yy");
    m_pDate->setMinimumDate(now.date()); // from today on, with no end
    m_pDate->setCalendarPopup(true);
    m_pTime = new QTimeEdit(now.time(), this);
    form->addRow("Start Date:", m_pDate);
    form->addRow("Start Time:", m_pTime);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(m_pScheduled, &QCheckBox::toggled, this, [this] { EnableControls(); });
    // OnOK() just decides and stores the reason, and the message is shown here. A refusal leaves
    // the dialog open for another try.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (OnOK())
            accept();
        else
            QMessageBox::critical(this, windowTitle(), QString::fromStdString(m_sRefusal));
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CSetScedulerDlg::Preset(int64_t t) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(t);
    m_pDate->setDate(at.date());
    m_pTime->setTime(at.time());
    m_tResult = t;
}

void CSetScedulerDlg::EnableControls() {
    const bool on = m_pScheduled->isChecked();
    m_pDate->setEnabled(on);
    m_pTime->setEnabled(on);
}

bool CSetScedulerDlg::OnOK() {
    // The date's day and the time's hour, minute and second, in local time.
    const QDateTime chosen(m_pDate->date(), m_pTime->time());
    // An invalid date and time gives 0, which the check below refuses as long past if the schedule
    // is ticked.
    m_tResult = chosen.isValid() ? chosen.toSecsSinceEpoch() : 0;
    // Five minutes of grace let a time pass that went by while the dialog was open. With the clock
    // at 10000, 9700 is accepted and 9699 refused. Without a schedule the time is not checked.
    if (IsScheduled() && m_tResult < m_Clock() - 300) {
        m_sRefusal = "The time which you enter already passed!";
        return false;
    }
    m_sRefusal.clear();
    return true;
}
