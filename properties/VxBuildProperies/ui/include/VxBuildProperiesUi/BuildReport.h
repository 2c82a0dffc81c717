#pragma once
// The notification settings ("Notifications"): sound alerts, the report
// printer, the e-mail and SMS recipients with the events each receives, and,
// when asked for, the low-material reminders. It edits a report-settings view
// (the properties library turns it into its record and stores it) and, on
// OK, writes the reminders to the machine ini's [Machine Settings].
//
// Recipients added here receive every event (0xFFFFFFFF); on OK both lists
// come back sorted by address. Cancel changes nothing.
//
// Thread rule: main thread.
#include "VxBuildProperies/ReportDelivery.h"
#include "VxBuildProperiesUi/TransperentBmp.h"
#include "VxBuildProperiesUi/VarnDialog.h"

#include <QImage>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class VXBUILDPROPERIESUI_API CBuildReport : public CVarnDialog {
public:
    // machineIni: the file the reminders are read from and written to.
    // hasSoundOutput: the station can play voice messages.
    CBuildReport(ReportSettingsView* settings, std::string machineIni, bool reminders,
                 bool hasSoundOutput, QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void accept() override;

    // The recipient dialogs; overridable so that tests answer them.
    virtual bool AskAddress(const QString& title, QString& address);
    // Details of the selected entries: per event bit, Qt::Checked, Unchecked
    // or PartiallyChecked (the entries differ); true on OK with the boxes'
    // new states.
    virtual bool AskEvents(Qt::CheckState states[3]);

    static int ReminderSeconds(int index);

    QCheckBox* SoundBox() const { return m_pSound; }
    QRadioButton* VoiceRadio() const { return m_pVoice; }
    QRadioButton* SpeakerRadio() const { return m_pSpeaker; }
    QCheckBox* PrinterBox() const { return m_pPrinter; }
    QLineEdit* PrinterName() const { return m_pPrinterName; }
    QPushButton* PrintersButton() const { return m_pPrinters; }
    QCheckBox* EmailBox() const { return m_pEmail; }
    QListWidget* EmailList() const { return m_pEmailList; }
    QPushButton* EmailAdd() const { return m_pEmailAdd; }
    QPushButton* EmailRemove() const { return m_pEmailRemove; }
    QPushButton* EmailDetails() const { return m_pEmailDetails; }
    QCheckBox* SmsBox() const { return m_pSms; }
    QListWidget* SmsList() const { return m_pSmsList; }
    QPushButton* SmsAdd() const { return m_pSmsAdd; }
    QPushButton* SmsRemove() const { return m_pSmsRemove; }
    QPushButton* SmsDetails() const { return m_pSmsDetails; }
    QCheckBox* TimeCheck() const { return m_pTimeCheck; }
    QComboBox* TimeList() const { return m_pTimeList; }
    QCheckBox* WeightCheck() const { return m_pWeightCheck; }
    QComboBox* WeightList() const { return m_pWeightList; }

private:
    void ApplySoundRule();
    void ApplyChannelRule();
    void Add(QListWidget* list, const QString& title);
    void EditSms(QListWidget* list);
    void Remove(QListWidget* list);
    void Details(QListWidget* list);
    void SelectionChanged(QListWidget* list);

    ReportSettingsView* m_pSettings;
    std::string m_sMachineIni;
    bool m_bReminders;
    bool m_bSoundOutput;
    QImage m_Picture;
    QCheckBox* m_pSound;
    QRadioButton* m_pVoice;
    QRadioButton* m_pSpeaker;
    CTransperentBmp* m_pSoundPicture;
    QCheckBox* m_pPrinter;
    QLineEdit* m_pPrinterName;
    QPushButton* m_pPrinters;
    QCheckBox* m_pEmail;
    QListWidget* m_pEmailList;
    QPushButton* m_pEmailAdd;
    QPushButton* m_pEmailRemove;
    QPushButton* m_pEmailDetails;
    QCheckBox* m_pSms;
    QListWidget* m_pSmsList;
    QPushButton* m_pSmsAdd;
    QPushButton* m_pSmsRemove;
    QPushButton* m_pSmsDetails;
    QCheckBox* m_pTimeCheck;
    QComboBox* m_pTimeList;
    QCheckBox* m_pWeightCheck;
    QComboBox* m_pWeightList;
};
