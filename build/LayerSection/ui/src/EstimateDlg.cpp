/*
 * Shows the material a job needs beside the weight in the tanks, with a status text about material
 * running out. Events posted to Target() wait in the receiver until PumpEvents, run by a timer on
 * the dialog's thread, hands them to HandleEvent. The raw gram figures are kept apart from the
 * shown ones: Refresh derives the shown figures from the raw ones and the engine's consumption
 * totals. RebuildStatus has to run before LoadControls, because LoadControls merely copies the
 * members into the widgets.
 */
#include "LayerSectionUi/EstimateDlg.h"

#include "platform/Format.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

using platform::events::Event;
using platform::format::Format;

namespace {

// Milliseconds between two looks at the event queue, so a posted event normally waits about this
// long at most.
constexpr int kPumpMs = 20;

QLineEdit* ReadOnlyEdit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    return e;
}

// "%0.f" of the first channel, then ", %0.f" of each further one.
QString Channels(const std::array<float, CEstimateDlg::kMaxChannels>& v, int count) {
    // Reads v[0] whatever the count is, so the caller needs at least one channel. With {120, 80}
    // and a count of 2 the text is "120, 80".
    std::string text = Format("%0.f", double(v[0]));
    for (int i = 1; i < count; ++i)
        text += Format(", %0.f", double(v[std::size_t(i)]));
    return QString::fromStdString(text);
}

} // namespace

CEstimateDlg::CEstimateDlg(IEstimateEngine* engine, QWidget* parent)
    : CVarnDialog(parent), m_pEngine(engine), m_pPump(new QTimer(this)),
      m_pNeed(ReadOnlyEdit(this)), m_pSupportNeed(ReadOnlyEdit(this)), m_pTank(ReadOnlyEdit(this)),
      m_pSupportTank(ReadOnlyEdit(this)), m_pStatus(new QLabel(this)),
      m_pNotifications(new QPushButton("Notifications...", this)),
      m_pTimeCheck(new QCheckBox("Remind me", this)), m_pTimeList(new QComboBox(this)),
      m_pWeightCheck(new QCheckBox("Remind me", this)), m_pWeightList(new QComboBox(this)) {
    setWindowTitle("Material Consumption Engine");
    // The handler captures this, so the receiver must be closed before the dialog is gone; the
    // destructor and CloseForGood both do that.
    m_pReceiver =
        platform::events::Receiver::Create([this](const Event& e) { return HandleEvent(e); });
    connect(m_pPump, &QTimer::timeout, this, [this] { PumpEvents(); });
    m_pPump->start(kPumpMs);
    m_pTimeList->addItems(
        {"15 min", "30 min", "45 min", "1 hour", "1h 30 min", "2 hours", "2h 30 min", "3 hours"});
    m_pWeightList->addItems(
        {"100 g", "150 g", "200 g", "250 g", "300 g", "400 g", "500 g", "600 g", "700 g"});
    m_pStatus->setWordWrap(true);
    m_pStatus->setMinimumSize(360, 70);
    m_pStatus->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Need for Job", this), 0, 1);
    grid->addWidget(new QLabel("Tank Weight", this), 0, 2);
    grid->addWidget(new QLabel("Model Material (g):", this), 1, 0);
    grid->addWidget(m_pNeed, 1, 1);
    grid->addWidget(m_pTank, 1, 2);
    grid->addWidget(new QLabel("Support Material (g):", this), 2, 0);
    grid->addWidget(m_pSupportNeed, 2, 1);
    grid->addWidget(m_pSupportTank, 2, 2);
    grid->addWidget(m_pStatus, 3, 0, 1, 3);
    grid->addWidget(m_pNotifications, 4, 2);
    // The reminders are set in the notification settings; kept here hidden.
    for (QWidget* w : {static_cast<QWidget*>(m_pTimeCheck), static_cast<QWidget*>(m_pTimeList),
                       static_cast<QWidget*>(m_pWeightCheck), static_cast<QWidget*>(m_pWeightList)})
        w->hide();
    connect(m_pNotifications, &QPushButton::clicked, this,
            [this] { m_pEngine->OpenNotifications(); });
    // The clicked and activated signals come from the operator's own actions, so setting these
    // controls from code stores no reminder.
    connect(m_pTimeCheck, &QCheckBox::clicked, this, [this] { TimeReminderChanged(); });
    connect(m_pTimeList, &QComboBox::activated, this, [this] { TimeReminderChanged(); });
    connect(m_pWeightCheck, &QCheckBox::clicked, this, [this] { WeightReminderChanged(); });
    connect(m_pWeightList, &QComboBox::activated, this, [this] { WeightReminderChanged(); });

    // The arrays hold kMaxChannels entries and the first one is used in any case, so the engine's
    // count is forced into 1 to kMaxChannels before anything is indexed with it.
    m_nChannels = std::clamp(engine->Channels(), 1, kMaxChannels);
    for (int i = 0; i < m_nChannels; ++i) {
        const auto k = std::size_t(i);
        // Milligrams become grams, and the 0.49 makes the later rounding go up for nearly any
        // fraction: 5300 mg gives 5.79 and shows as 6, while exactly 5000 mg gives 5.49 and shows
        // as 5.
        m_Tank[k] = m_RawTank[k] = engine->TankMg(i) / 1000 + 0.49f;
        // The raw need covers the whole job, what is already used plus what is still estimated,
        // because Refresh subtracts the consumed amount again to get the rest.
        m_Need[k] = m_RawNeed[k] = (engine->ConsumedMg(i) + engine->EstimateMg(i)) / 1000 + 0.49f;
    }
    m_fSupportTank = m_fRawSupportTank = engine->SupportTankMg() / 1000 + 0.49f;
    m_fSupportNeed = m_fRawSupportNeed =
        (engine->SupportConsumedMg() + engine->SupportEstimateMg()) / 1000 + 0.49f;
    RebuildStatus();
    LoadControls();
}

CEstimateDlg::~CEstimateDlg() {
    // Closed explicitly because the receiver is shared and may outlive the dialog, while its
    // handler points into the dialog. After CloseForGood this is a second call.
    m_pReceiver->Close();
}

platform::events::Target CEstimateDlg::Target() const {
    return platform::events::Target(m_pReceiver);
}

std::size_t CEstimateDlg::PumpEvents() {
    return m_pReceiver->Pump();
}

QString CEstimateDlg::NeedText() const {
    return m_pNeed->text();
}
QString CEstimateDlg::TankText() const {
    return m_pTank->text();
}
QString CEstimateDlg::SupportNeedText() const {
    return m_pSupportNeed->text();
}
QString CEstimateDlg::SupportTankText() const {
    return m_pSupportTank->text();
}
QString CEstimateDlg::StatusText() const {
    return m_pStatus->text();
}

// Runs on the thread that pumps the receiver. The result is 1 for a handled event and 0 for an
// unknown id. Event 1027 carries grams, event 1030 milligrams, each with the model in wParam and
// the support in lParam.
int64_t CEstimateDlg::HandleEvent(const Event& e) {
    switch (e.id) {
    case 1025:
        Refresh();
        break;
    case 1027:
        NewNeeds(int(e.wParam), int(e.lParam));
        break;
    case 1028:
        Alert(int(e.wParam));
        break;
    case 1029:
        CloseForGood();
        break;
    case 1030:
        TanksChanged(float(e.wParam), int(e.lParam));
        break;
    default:
        return 0;
    }
    return 1;
}

// Recomputes each shown figure from its raw value, so repeated calls do not add up rounding errors
// or subtract the same consumption twice.
void CEstimateDlg::Refresh() {
    for (int i = 0; i < m_nChannels; ++i) {
        const auto k = std::size_t(i);
        m_Need[k] = float(ShownNeed(m_RawNeed[k], m_pEngine->ConsumedMg(i)));
        m_Tank[k] = float(ShownTank(m_RawTank[k]));
    }
    m_fSupportNeed = float(ShownNeed(m_fRawSupportNeed, m_pEngine->SupportConsumedMg()));
    m_fSupportTank = float(ShownTank(m_fRawSupportTank));
    RebuildStatus();
    LoadControls();
    const platform::events::Target target = m_pEngine->UpdateTarget();
    // The update target gets whole grams of the first channel and the support: 1038 carries the
    // needs, 1039 the tank weights. Further channels are not part of these events.
    target.Post(Event{1038, int64_t(m_Need[0]), int64_t(m_fSupportNeed), {}});
    target.Post(Event{1039, int64_t(m_Tank[0]), int64_t(m_fSupportTank), {}});
}

// Replaces the raw needs, in grams. The events bring just the first model material and the
// support, so the further channels are read from the engine's estimate and rounded to the nearest
// gram. Refresh then turns the raw values into the shown ones.
void CEstimateDlg::NewNeeds(int modelG, int supportG) {
    m_Need[0] = m_RawNeed[0] = float(modelG);
    m_fSupportNeed = m_fRawSupportNeed = float(supportG);
    for (int i = 1; i < m_nChannels; ++i)
        m_Need[std::size_t(i)] = m_RawNeed[std::size_t(i)] =
            float(int(m_pEngine->EstimateMg(i) / 1000 + 0.5f));
    Refresh();
}

// Compares new tank weights with the last raw ones and treats a large jump as a changed tank. It
// updates the raw weights only; the weights on display follow at the next Refresh, which derives
// m_Tank from them.
void CEstimateDlg::TanksChanged(float modelTankMg, int supportTankMg) {
    std::array<float, kMaxChannels> tank{};
    tank[0] = modelTankMg / 1000;
    for (int i = 1; i < m_nChannels; ++i)
        tank[std::size_t(i)] = m_pEngine->TankMg(i) / 1000;
    // Whole-number division: 1999 mg of support counts as 1 g.
    const float support = float(supportTankMg / 1000);
    // After a replacement has been noted, further weights leave the raw values and the consumption
    // totals alone, so the same change is not booked twice.
    if (m_bTankChanged) {
        RebuildStatus();
        LoadControls();
        return;
    }
    // One changed tank is enough: the block below then books and logs all channels and the support
    // together.
    bool replaced = TankReplaced(m_fRawSupportTank, support);
    for (int i = 0; i < m_nChannels; ++i)
        replaced = replaced || TankReplaced(m_RawTank[std::size_t(i)], tank[std::size_t(i)]);
    if (replaced) {
        std::string prev, cur, actual, total;
        for (int i = 0; i < m_nChannels; ++i) {
            const auto k = std::size_t(i);
            // What the old tank lost since it was last weighed was used.
            const float lost = m_RawTank[k] * 1000 - tank[k] * 1000;
            // Booked in milligrams. A tank going from 900 g to 400 g adds 500000 mg; a heavier new
            // tank gives a negative loss, which adds nothing and is logged as 0 g.
            if (lost > 0)
                m_pEngine->AddConsumedMg(i, lost);
            const std::string name = m_nChannels == 1 ? "Model" : Format("Model%d", i + 1);
            prev += Format("%s= %.0f g, ", name.c_str(), double(m_RawTank[k]));
            cur += Format("%s= %.0f g, ", name.c_str(), double(tank[k]));
            actual += Format("%s= %.0f g, ", name.c_str(), double(std::max(lost, 0.0f) / 1000));
            // Read after AddConsumedMg, so that the engine can already count the amount just
            // booked.
            total += Format("%s= %.0f g, ", name.c_str(), double(m_pEngine->ConsumedMg(i) / 1000));
        }
        const float supportLost = m_fRawSupportTank * 1000 - support * 1000;
        // Channel -1 stands for the support material in this call.
        if (supportLost > 0)
            m_pEngine->AddConsumedMg(-1, supportLost);
        m_pEngine->WriteLog(Format("Prev. tanks weight:     %sSupport= %.0f g\r\n"
                                   "Current tanks weight:   %sSupport= %.0f g\r\n"
                                   "Actual consumtion:      %sSupport= %.0f g\r\n"
                                   "Accumulated consumtion: %sSupport= %.0f g",
                                   prev.c_str(), double(m_fRawSupportTank), cur.c_str(),
                                   double(support), actual.c_str(),
                                   double(std::max(supportLost, 0.0f) / 1000), total.c_str(),
                                   double(m_pEngine->SupportConsumedMg() / 1000)));
        // Set before RebuildStatus, which copies the flag into the status and so switches the text
        // to the re-estimating message.
        m_bTankChanged = true;
        m_pEngine->TanksChanged();
        RebuildStatus();
    }
    for (int i = 0; i < m_nChannels; ++i)
        m_RawTank[std::size_t(i)] = tank[std::size_t(i)];
    m_fRawSupportTank = support;
    LoadControls();
}

// Levels above 1 play the alert sound, lower ones the about-to-finish sound. The desktop alert is
// skipped while there is no status text.
void CEstimateDlg::Alert(int level) {
    m_pEngine->PlaySound(level > 1 ? "material_alert.wav" : "Material_Alert_About_to_Finish.wav");
    if (!m_sStatus.empty())
        m_pEngine->DesktopAlert(m_sStatus);
    RebuildStatus();
    LoadControls();
}

// Ends the dialog, unlike the close box, which hides it. The closing event goes out first: 1036
// when the tank status is unavailable, otherwise 1037.
void CEstimateDlg::CloseForGood() {
    m_pEngine->UpdateTarget().Post(
        Event{m_pEngine->TankStatusUnavailable() ? 1036u : 1037u, 0, 0, {}});
    m_pPump->stop();
    m_pReceiver->Close();
    hide();
    // This runs inside the receiver's own call to HandleEvent, so deletion is left to the event
    // loop; deleting here would destroy the object whose method is still running.
    deleteLater();
}

// Takes the engine's status but overrides tankChanged with the dialog's own flag. A text is logged
// only when it is new and not empty, so frequent refreshes do not repeat the same entry.
void CEstimateDlg::RebuildStatus() {
    MaterialStatus s = m_pEngine->Status();
    s.tankChanged = m_bTankChanged;
    const std::string text = MaterialStatusText(s);
    if (text != m_sStatus && !text.empty())
        m_pEngine->WriteLog(text);
    m_sStatus = text;
}

void CEstimateDlg::LoadControls() {
    m_pNeed->setText(Channels(m_Need, m_nChannels));
    m_pTank->setText(Channels(m_Tank, m_nChannels));
    m_pSupportNeed->setText(QString::fromStdString(Format("%0.f", double(m_fSupportNeed))));
    m_pSupportTank->setText(QString::fromStdString(Format("%0.f", double(m_fSupportTank))));
    m_pStatus->setText(QString::fromStdString(m_sStatus));
}

// Stores the choice with its period in seconds. Switching the reminder off also posts 1037, with
// wParam 2 while any end flag is set and 0 otherwise.
void CEstimateDlg::TimeReminderChanged() {
    const int index = m_pTimeList->currentIndex();
    m_pEngine->StoreTimeReminder(m_pTimeCheck->isChecked(), index, TimeReminderSeconds(index));
    if (!m_pTimeCheck->isChecked())
        m_pEngine->UpdateTarget().Post(Event{1037, m_pEngine->Status().endFlags ? 2 : 0, 0, {}});
}

// Works like the time reminder, but posts 4 instead of 2. The grams are the number before the
// space in the list text, "150 g" giving 150, so new entries must keep that form.
void CEstimateDlg::WeightReminderChanged() {
    m_pEngine->StoreWeightReminder(m_pWeightCheck->isChecked(),
                                   m_pWeightList->currentText().split(' ').first().toInt());
    if (!m_pWeightCheck->isChecked())
        m_pEngine->UpdateTarget().Post(Event{1037, m_pEngine->Status().endFlags ? 4 : 0, 0, {}});
}

void CEstimateDlg::closeEvent(QCloseEvent* event) {
    // The close box only hides the window: the engine keeps it for the job.
    hide();
    event->ignore();
}
