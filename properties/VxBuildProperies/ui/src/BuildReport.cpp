/*
 * Builds the notification dialog, fills it from the settings view and the machine ini, and writes
 * both back on OK. The constructor creates and connects the controls, OnInitDialog loads them, and
 * accept reads them out again; in between, edits live in the controls alone, which is why Cancel
 * has nothing to undo. Each recipient is a list row with the address as its text and its event
 * mask under Qt::UserRole, and adding, removing and the event details all work on those rows. The
 * settings view is used without a null check and must outlive the dialog's use of it.
 */
#include "VxBuildProperiesUi/BuildReport.h"

#include "platform/Profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr const char* kReminderSection = "Machine Settings";
// Sets all 32 bits, so a new recipient also has the bits that no entry of kEventBits covers.
constexpr uint32_t kEveryEvent = 0xFFFFFFFF;
// Runs parallel to kEventBits: the box at index i stands for the bit at index i, so both arrays
// must keep the same order and length.
const char* const kEventNames[3] = {"Job interruption", "End of Material reminder",
                                    "Successful job finish"};
const uint32_t kEventBits[3] = {1, 2, 4};

QImage SpeakerPicture() {
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(60, 60, 60));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon(
        {QPoint(3, 9), QPoint(8, 9), QPoint(14, 4), QPoint(14, 20), QPoint(8, 15), QPoint(3, 15)}));
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree: the arc starts at -60 degrees and sweeps 120, so
    // it bulges to the right, away from the cone.
    p.drawArc(QRect(12, 7, 8, 10), -60 * 16, 120 * 16);
    return image;
}

// Appends one row per recipient without clearing the list first. Creating an item with the list as
// its parent inserts it at once, at its sorted place; the mask plays no part in the order.
void Fill(QListWidget* list, const std::vector<ReportRecipientView>& recipients) {
    for (const ReportRecipientView& r : recipients) {
        auto* item = new QListWidgetItem(QString::fromStdString(r.address), list);
        item->setData(Qt::UserRole, uint(r.events));
    }
}

// Walks the rows in display order, which is how the result comes out sorted by address. The mask
// is returned whole, with bits the dialog has no box for.
std::vector<ReportRecipientView> Read(const QListWidget* list) {
    std::vector<ReportRecipientView> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back({list->item(i)->text().toStdString(),
                       uint32_t(list->item(i)->data(Qt::UserRole).toUInt())});
    return out;
}

} // namespace

CBuildReport::CBuildReport(ReportSettingsView* settings, std::string machineIni, bool reminders,
                           bool hasSoundOutput, QWidget* parent)
    : CVarnDialog(parent), m_pSettings(settings), m_sMachineIni(std::move(machineIni)),
      m_bReminders(reminders), m_bSoundOutput(hasSoundOutput),
      m_pSound(new QCheckBox("Sound Alert", this)),
      m_pVoice(new QRadioButton("Voice Messages", this)),
      m_pSpeaker(new QRadioButton("PC Speaker", this)),
      m_pSoundPicture(new CTransperentBmp(true, this)),
      m_pPrinter(new QCheckBox("Report to printer", this)), m_pPrinterName(new QLineEdit(this)),
      m_pPrinters(new QPushButton("Printers...", this)),
      m_pEmail(new QCheckBox("Report to e-mail", this)), m_pEmailList(new QListWidget(this)),
      m_pEmailAdd(new QPushButton("Add Recipient...", this)),
      m_pEmailRemove(new QPushButton("Remove Recipient", this)),
      m_pEmailDetails(new QPushButton("Details...", this)),
      m_pSms(new QCheckBox("Report via SMS", this)), m_pSmsList(new QListWidget(this)),
      m_pSmsAdd(new QPushButton("Add Recipient...", this)),
      m_pSmsRemove(new QPushButton("Remove Recipient", this)),
      m_pSmsDetails(new QPushButton("Details...", this)),
      m_pTimeCheck(new QCheckBox("Remind me", this)), m_pTimeList(new QComboBox(this)),
      m_pWeightCheck(new QCheckBox("Remind me", this)), m_pWeightList(new QComboBox(this)) {
    setWindowTitle("Notifications");
    // The name can change only through the printer dialog, not by typing.
    m_pPrinterName->setReadOnly(true);
    for (QListWidget* list : {m_pEmailList, m_pSmsList}) {
        list->setSortingEnabled(true);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    // The entries are tied to ReminderSeconds by position: inserting or reordering one here needs
    // the same change in that formula.
    m_pTimeList->addItems(
        {"15 min", "30 min", "45 min", "1 hour", "1h 30 min", "2 hours", "2h 30 min", "3 hours"});
    // The text itself is stored in the ini and searched for on loading, so rewording an entry
    // makes a stored choice fall back to the first one.
    m_pWeightList->addItems(
        {"100 g", "150 g", "200 g", "250 g", "300 g", "400 g", "500 g", "600 g", "700 g"});

    auto* sound = new QGroupBox(this);
    auto* sg = new QHBoxLayout(sound);
    sg->addWidget(m_pSound);
    sg->addWidget(m_pVoice);
    sg->addWidget(m_pSpeaker);
    sg->addWidget(m_pSoundPicture);
    auto* printer = new QGroupBox(this);
    auto* pg = new QHBoxLayout(printer);
    pg->addWidget(m_pPrinter);
    pg->addWidget(m_pPrinterName, 1);
    pg->addWidget(m_pPrinters);
    // Both recipient groups share this grid: the box on top, then the list spanning three rows
    // beside its three buttons.
    auto listGroup = [this](QCheckBox* box, QListWidget* list, QPushButton* add,
                            QPushButton* remove, QPushButton* details) {
        auto* group = new QGroupBox(this);
        auto* g = new QGridLayout(group);
        g->addWidget(box, 0, 0, 1, 2);
        g->addWidget(list, 1, 0, 3, 1);
        g->addWidget(add, 1, 1);
        g->addWidget(remove, 2, 1);
        g->addWidget(details, 3, 1);
        return group;
    };
    auto* reminderBox = new QGroupBox(this);
    auto* rg = new QGridLayout(reminderBox);
    rg->addWidget(m_pTimeCheck, 0, 0);
    rg->addWidget(m_pTimeList, 0, 1);
    rg->addWidget(new QLabel("before Tanks empty", this), 0, 2);
    rg->addWidget(m_pWeightCheck, 1, 0);
    rg->addWidget(m_pWeightList, 1, 1);
    rg->addWidget(new QLabel("before Tanks empty", this), 1, 2);
    // Hiding the group leaves its controls alive, so OnInitDialog and accept can use them in
    // either case.
    reminderBox->setVisible(m_bReminders);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sound);
    layout->addWidget(printer);
    layout->addWidget(
        listGroup(m_pEmail, m_pEmailList, m_pEmailAdd, m_pEmailRemove, m_pEmailDetails));
    layout->addWidget(listGroup(m_pSms, m_pSmsList, m_pSmsAdd, m_pSmsRemove, m_pSmsDetails));
    layout->addWidget(reminderBox);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &CBuildReport::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CBuildReport::reject);
    // clicked is emitted for the user's clicks but not for setChecked, so OnInitDialog has to call
    // the rules itself after loading the boxes.
    connect(m_pSound, &QCheckBox::clicked, this, [this] { ApplySoundRule(); });
    for (QCheckBox* b : {m_pPrinter, m_pEmail, m_pSms})
        connect(b, &QCheckBox::clicked, this, [this] { ApplyChannelRule(); });
    // The printer object serves only to carry the choice out of the dialog; nothing is printed,
    // and on Cancel the shown name stays.
    connect(m_pPrinters, &QPushButton::clicked, this, [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            m_pPrinterName->setText(printer.printerName());
    });
    connect(m_pEmailAdd, &QPushButton::clicked, this,
            [this] { Add(m_pEmailList, "Add Recipient"); });
    connect(m_pSmsAdd, &QPushButton::clicked, this, [this] { Add(m_pSmsList, "Add SMS Address"); });
    connect(m_pSmsList, &QListWidget::itemDoubleClicked, this, [this] { EditSms(m_pSmsList); });
    // The list pointer is captured by value, because the loop variable is gone when the signal
    // arrives.
    for (QListWidget* list : {m_pEmailList, m_pSmsList})
        connect(list, &QListWidget::itemSelectionChanged, this,
                [this, list] { SelectionChanged(list); });
    connect(m_pEmailRemove, &QPushButton::clicked, this, [this] { Remove(m_pEmailList); });
    connect(m_pSmsRemove, &QPushButton::clicked, this, [this] { Remove(m_pSmsList); });
    connect(m_pEmailDetails, &QPushButton::clicked, this, [this] { Details(m_pEmailList); });
    connect(m_pSmsDetails, &QPushButton::clicked, this, [this] { Details(m_pSmsList); });
}

// Turns a position in the time list into seconds. The first four entries go up in steps of 15
// minutes, the later ones in steps of 30: index 3 gives 60 minutes, or 3600 seconds, and index 4
// gives 30 * 4 - 30 = 90 minutes, or 5400 seconds.
int CBuildReport::ReminderSeconds(int index) {
    return (index < 4 ? 15 * index + 15 : 30 * index - 30) * 60;
}

// Loads the controls once, after the base class has done its own initialisation. The boxes are set
// first and the enabling rules run afterwards, since those rules read the boxes.
bool CBuildReport::OnInitDialog() {
    CVarnDialog::OnInitDialog();
    const ReportSettingsView& s = *m_pSettings;
    m_pSound->setChecked(s.doSoundAlert != 0);
    (s.soundDevice == 0 ? m_pVoice : m_pSpeaker)->setChecked(true);
    m_pPrinter->setChecked(s.sendToPrinter != 0);
    m_pEmail->setChecked(s.sendByEmail != 0);
    m_pSms->setChecked(s.sendToSms != 0);
    QString printerName = QString::fromStdString(s.printerName);
    // With no stored name the system's default printer is shown, and a fixed text when there is
    // none either.
    if (printerName.isEmpty()) {
        printerName = QPrinterInfo::defaultPrinterName();
        if (printerName.isEmpty())
            printerName = "No Default Printer";
    }
    m_pPrinterName->setText(printerName);
    Fill(m_pEmailList, s.email);
    Fill(m_pSmsList, s.sms);
    // The button only borrows the image, so it is kept in a member. It is drawn afresh before
    // SetBitmap, which may premultiply it in place.
    m_Picture = SpeakerPicture();
    m_pSoundPicture->SetBitmap(&m_Picture);
    ApplySoundRule();
    ApplyChannelRule();
    // Nothing is selected yet; from here on SelectionChanged switches these four buttons.
    for (QPushButton* b : {m_pEmailRemove, m_pEmailDetails, m_pSmsRemove, m_pSmsDetails})
        b->setEnabled(false);
    namespace profile = platform::profile;
    // An ini without these entries gives the 15 minute reminder switched on, while the weight
    // reminder further down starts at 100 g and switched off.
    m_pTimeList->setCurrentIndex(profile::ParseInt(
        profile::GetString(m_sMachineIni, kReminderSection, "Remind Before Index", "0"), 0));
    m_pTimeCheck->setChecked(
        profile::ParseInt(profile::GetString(m_sMachineIni, kReminderSection, "Do Remind", "1"),
                          0) != 0);
    const QString grams = QString::fromStdString(
        profile::GetString(m_sMachineIni, kReminderSection, "Remind Before gr", "100", 20));
    // Accepts a bare number as well as a number with its unit: "250" becomes "250 g" and is found
    // at index 3, and a stored "250 g" is searched for as it is.
    const int gramsIndex = m_pWeightList->findText(grams.contains(' ') ? grams : grams + " g");
    // findText gives -1 for a weight that is not in the list; the first entry is taken then.
    m_pWeightList->setCurrentIndex(std::max(gramsIndex, 0));
    m_pWeightCheck->setChecked(
        profile::ParseInt(profile::GetString(m_sMachineIni, kReminderSection, "Do Remind gr", "0"),
                          0) != 0);
    return true;
}

// Only enables or disables the two choices; the checked one stays checked, so accept stores the
// device even while sound is off. Voice also needs a station that can play it.
void CBuildReport::ApplySoundRule() {
    m_pSpeaker->setEnabled(m_pSound->isChecked());
    m_pVoice->setEnabled(m_pSound->isChecked() && m_bSoundOutput);
}

// A channel that is switched off keeps its printer name or recipients, and accept stores them all
// the same, so they are there when it is switched on again.
void CBuildReport::ApplyChannelRule() {
    m_pPrinterName->setEnabled(m_pPrinter->isChecked());
    m_pPrinters->setEnabled(m_pPrinter->isChecked());
    m_pEmailList->setEnabled(m_pEmail->isChecked());
    m_pEmailAdd->setEnabled(m_pEmail->isChecked());
    m_pSmsList->setEnabled(m_pSms->isChecked());
    m_pSmsAdd->setEnabled(m_pSms->isChecked());
}

// The incoming address is the text first offered. It is replaced only on OK, so a cancelled call
// leaves the caller's string as it was.
bool CBuildReport::AskAddress(const QString& title, QString& address) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, title, QString(), QLineEdit::Normal, address, &ok);
    if (ok)
        address = text;
    return ok;
}

// Shows one box per event and updates states at each click, not just at the end; a copy taken
// before the dialog runs restores them on Cancel. A box that is never clicked keeps its state,
// including PartiallyChecked.
bool CBuildReport::AskEvents(Qt::CheckState states[3]) {
    CVarnDialog dialog(this);
    dialog.setWindowTitle("Report Events");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Select Events to report on:", &dialog));
    QCheckBox* boxes[3];
    for (int i = 0; i < 3; ++i) {
        boxes[i] = new QCheckBox(kEventNames[i], &dialog);
        boxes[i]->setTristate(true);
        boxes[i]->setCheckState(states[i]);
        // A click sets a cleared or undecided box and clears a set one.
        connect(boxes[i], &QCheckBox::clicked, &dialog, [box = boxes[i], i, states] {
            // The box has already moved on by itself when clicked arrives, and a tristate box
            // would step through the partial state. The decision therefore rests on states[i],
            // which still holds the state before the click: PartiallyChecked becomes Checked, and
            // the next click makes it Unchecked.
            box->setCheckState(states[i] == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            states[i] = box->checkState();
        });
        layout->addWidget(boxes[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    Qt::CheckState before[3] = {states[0], states[1], states[2]};
    if (dialog.exec() != QDialog::Accepted) {
        std::copy(before, before + 3, states);
        return false;
    }
    return true;
}

// Leaves the new entry as the only selected one, so that a following Details or Remove applies to
// it alone.
void CBuildReport::Add(QListWidget* list, const QString& title) {
    QString address;
    if (!AskAddress(title, address))
        return;
    auto* item = new QListWidgetItem(address, list);
    item->setData(Qt::UserRole, uint(kEveryEvent));
    list->clearSelection();
    item->setSelected(true);
    SelectionChanged(list);
}

void CBuildReport::EditSms(QListWidget* list) {
    QListWidgetItem* item = list->currentItem();
    if (!item)
        return;
    QString address = item->text();
    if (!AskAddress("Add SMS Address", address))
        return;
    // Deleting an item also takes it out of its list. This waits until the address dialog has
    // ended with OK, so Cancel keeps the old entry.
    delete item;
    auto* edited = new QListWidgetItem(address, list);
    edited->setData(Qt::UserRole, uint(kEveryEvent));
}

void CBuildReport::Remove(QListWidget* list) {
    // selectedItems returns a separate list of pointers, so the loop is not disturbed when each
    // deleted item leaves the widget.
    qDeleteAll(list->selectedItems());
    SelectionChanged(list);
}

// Sets Remove and Details of the list passed in; a list other than the e-mail one is taken to be
// the SMS list.
void CBuildReport::SelectionChanged(QListWidget* list) {
    const bool any = !list->selectedItems().isEmpty();
    (list == m_pEmailList ? m_pEmailRemove : m_pSmsRemove)->setEnabled(any);
    (list == m_pEmailList ? m_pEmailDetails : m_pSmsDetails)->setEnabled(any);
}

// Edits the events of all selected entries together: their masks are merged into three box states,
// AskEvents changes those, and the result is applied to each mask in turn.
void CBuildReport::Details(QListWidget* list) {
    // Selected entries in display order.
    QList<QListWidgetItem*> selected;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            selected.push_back(list->item(i));
    if (selected.isEmpty())
        return;
    Qt::CheckState states[3];
    const uint32_t first = selected.front()->data(Qt::UserRole).toUInt();
    // The first entry sets the state and a differing one makes it partial: with masks 7 and 5,
    // bits 1 and 4 show as Checked and bit 2 as PartiallyChecked.
    for (int b = 0; b < 3; ++b) {
        states[b] = first & kEventBits[b] ? Qt::Checked : Qt::Unchecked;
        for (QListWidgetItem* item : selected)
            if ((item->data(Qt::UserRole).toUInt() & kEventBits[b]) != (first & kEventBits[b]))
                states[b] = Qt::PartiallyChecked;
    }
    if (!AskEvents(states))
        return;
    for (QListWidgetItem* item : selected) {
        uint32_t events = item->data(Qt::UserRole).toUInt();
        // A box left partial matches neither branch, so each entry keeps its own bit. Bits outside
        // the three are kept too: clearing the second event in 0xFFFFFFFF leaves 0xFFFFFFFD.
        for (int b = 0; b < 3; ++b) {
            if (states[b] == Qt::Checked)
                events |= kEventBits[b];
            else if (states[b] == Qt::Unchecked)
                events &= ~kEventBits[b];
        }
        item->setData(Qt::UserRole, uint(events));
    }
}

// Copies the controls into the settings view, then writes the reminders to the ini, and only then
// lets the base class close the dialog with OK. The reminders are written even when their group is
// hidden, from the values OnInitDialog put there.
void CBuildReport::accept() {
    ReportSettingsView& s = *m_pSettings;
    s.doSoundAlert = m_pSound->isChecked();
    // Stores 1 for the speaker and 0 otherwise; on loading, any value but 0 selects the speaker.
    s.soundDevice = m_pSpeaker->isChecked() ? 1 : 0;
    s.sendToPrinter = m_pPrinter->isChecked();
    s.sendByEmail = m_pEmail->isChecked();
    s.sendToSms = m_pSms->isChecked();
    s.printerName = m_pPrinterName->text().toStdString();
    s.email = Read(m_pEmailList);
    s.sms = Read(m_pSmsList);
    namespace profile = platform::profile;
    const int index = m_pTimeList->currentIndex();
    profile::WriteString(m_sMachineIni, kReminderSection, "Remind Before Index",
                         std::to_string(index));
    // The same choice in seconds, next to the index: "2 hours" is index 5 and gives 7200. The
    // dialog itself reads back only the index, so both must be written together.
    profile::WriteString(m_sMachineIni, kReminderSection, "Remind Before",
                         std::to_string(ReminderSeconds(index)));
    profile::WriteString(m_sMachineIni, kReminderSection, "Do Remind",
                         m_pTimeCheck->isChecked() ? "1" : "0");
    // Written with its unit, as in "250 g", which is why loading looks for a space before adding
    // one.
    profile::WriteString(m_sMachineIni, kReminderSection, "Remind Before gr",
                         m_pWeightList->currentText().toStdString());
    profile::WriteString(m_sMachineIni, kReminderSection, "Do Remind gr",
                         m_pWeightCheck->isChecked() ? "1" : "0");
    CVarnDialog::accept();
}
