#pragma once
// "Scheduler": the start of a job at a chosen date and time. With "Start
// Printing job in schedule:" checked, a start more than five minutes in the
// past is refused ("The time which you enter already passed!") and the
// dialog stays open; unchecked, the date and time are disabled and anything
// goes.
// Thread rule: main thread.
#include "VarnoJQUi/VarnoJQUiExport.h"
#include "VxBuildProperiesUi/VarnDialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QTimeEdit>

#include <cstdint>
#include <functional>
#include <string>

class VARNOJQUI_API CSetScedulerDlg : public CVarnDialog {
public:
    using Clock = std::function<int64_t()>; // seconds since 1970
    explicit CSetScedulerDlg(QWidget* parent = nullptr, Clock clock = {});

    // Date, time of day and result all take `t` (a job already On schedule).
    void Preset(int64_t t);
    bool IsScheduled() const { return m_pScheduled->isChecked(); }
    int64_t Result() const { return m_tResult; }

    QCheckBox* ScheduledBox() const { return m_pScheduled; }
    QDateEdit* DateEdit() const { return m_pDate; }
    QTimeEdit* TimeEdit() const { return m_pTime; }
    // The OK button's check: true when the dialog closes with OK; otherwise
    // the refusal text is in Refusal().
    bool OnOK();
    const std::string& Refusal() const { return m_sRefusal; }

private:
    void EnableControls();

    Clock m_Clock;
    QCheckBox* m_pScheduled;
    QDateEdit* m_pDate;
    QTimeEdit* m_pTime;
    int64_t m_tResult = 0;
    std::string m_sRefusal;
};
