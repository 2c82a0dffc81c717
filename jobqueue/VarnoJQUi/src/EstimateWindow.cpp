/*
 * Feeds the server's estimate events to a single material dialog, created on the first event, and
 * carries the dialog's answers back through IQueueSource. Each event first replaces the engine's
 * copy of the figures, and only then is the dialog shown or handed the event, so what it reads
 * belongs to that event. Answers leave as a kind number, two numbers and a text. The dialog keeps
 * a plain pointer to the engine, so it has to be destroyed first.
 */
#include "VarnoJQUi/EstimateWindow.h"

#include "LayerSectionUi/EstimateDlg.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/ReportInfo.h"

#include <QTimer>
#include <QWidget>

#include <ctime>

namespace {

constexpr uint32_t kEstimateShow = 0;
constexpr uint32_t kEstimateRefresh = 1025;
constexpr int kEstimateAlertMs = 5000;
// The window's answers to the engine (the server's EstimateDialogAnswer).
enum EstimateAnswer : int {
    kAnswerConsumed = 1,
    kAnswerTanksChanged = 2,
    kAnswerLogLine = 3,
    kAnswerTimeReminder = 4,
    kAnswerWeightReminder = 5,
};
constexpr uint32_t kFirstEstimateReport = 1036, kLastEstimateReport = 1039;
constexpr int kEstimatePumpMs = 20;

} // namespace

// The engine as the window sees it: the figures of the server's last event,
// and the answers that go back to the server.
class CEstimateWindow::CServerEngine : public IEstimateEngine {
public:
    CServerEngine(IQueueSource& source, std::function<void()> notifications)
        : m_Source(source), m_Notifications(std::move(notifications)) {
        // The window's reports (1036-1039) go where the engine's own go.
        m_pReports = platform::events::Receiver::Create([this](const platform::events::Event& e) {
            // The event id itself serves as the answer kind; 1036-1039 cannot collide with the
            // kinds 1-5 of EstimateAnswer.
            if (e.id >= kFirstEstimateReport && e.id <= kLastEstimateReport)
                m_Source.EstimateDialogAnswer(int(e.id), e.wParam, double(e.lParam), {});
            return int64_t(1);
        });
        m_Pump.setInterval(kEstimatePumpMs);
        QObject::connect(&m_Pump, &QTimer::timeout, [this] { m_pReports->Pump(); });
        m_Pump.start();
    }
    // The handler captures this and the receiver is shared, so it is closed here rather than left
    // to the last shared_ptr.
    ~CServerEngine() override { m_pReports->Close(); }

    CEstimateFigures figures;
    QPointer<CEstimateDlg> dialog;

    int Channels() const override { return figures.channels; }
    float TankMg(int channel) const override { return At(figures.tankMg, channel); }
    float SupportTankMg() const override { return figures.supportTankMg; }
    float ConsumedMg(int channel) const override { return At(figures.consumedMg, channel); }
    float SupportConsumedMg() const override { return figures.supportConsumedMg; }
    float EstimateMg(int channel) const override { return At(figures.estimateMg, channel); }
    float SupportEstimateMg() const override { return figures.supportEstimateMg; }
    // The times come from the last event, but now is read at each call, so it moves on between
    // events. An end time of 0 or less counts as none.
    MaterialStatus Status() const override {
        MaterialStatus s;
        s.endFlags = figures.endFlags;
        s.extraMaterials = figures.extraMaterials;
        s.hasEndTime = figures.endTimeS > 0;
        s.readyTime = figures.readyTime;
        s.endTime = figures.endTimeS;
        s.now = std::time(nullptr);
        s.jobStatus = figures.jobStatus;
        s.weightReminderG = figures.weightReminderG;
        return s;
    }
    bool TankStatusUnavailable() const override { return figures.tankStatusUnavailable; }
    // A negative channel means support. The local sum lasts until the next event, which replaces
    // all figures with the server's.
    void AddConsumedMg(int channel, float mg) override {
        // Booked here at once too: the window reads the sum back for its log.
        if (channel < 0)
            figures.supportConsumedMg += mg;
        else if (channel < CEstimateFigures::kChannels)
            figures.consumedMg[std::size_t(channel)] += mg;
        m_Source.EstimateDialogAnswer(kAnswerConsumed, channel, double(mg), {});
    }
    // The refresh is posted with delay 0, so it runs from the event loop after the calling dialog
    // code has returned. With the dialog as context, it is dropped if the dialog is destroyed
    // first.
    void TanksChanged() override {
        m_Source.EstimateDialogAnswer(kAnswerTanksChanged, 0, 0, {});
        // Recorded: the window's mark is cleared and it shows the job anew.
        if (dialog)
            QTimer::singleShot(0, dialog, [d = dialog] {
                if (d) {
                    d->ClearTankChanged();
                    d->HandleEvent({kEstimateRefresh, 0, 0, {}});
                }
            });
    }
    void WriteLog(const std::string& text) override {
        m_Source.EstimateDialogAnswer(kAnswerLogLine, 0, 0, text);
    }
    void PlaySound(const std::string& file) override { PlaySounfFile(file.c_str()); }
    void DesktopAlert(const std::string& text) override {
        SetDesktopAlert(nullptr, text.c_str(), "", nullptr, kEstimateAlertMs);
    }
    // The index travels as text because both number slots are taken: on, index 2 and 600 seconds
    // go out as (4, 1, 600, "2").
    void StoreTimeReminder(bool on, int index, int seconds) override {
        m_Source.EstimateDialogAnswer(kAnswerTimeReminder, on ? 1 : 0, seconds,
                                      std::to_string(index));
    }
    void StoreWeightReminder(bool on, int grams) override {
        m_Source.EstimateDialogAnswer(kAnswerWeightReminder, on ? 1 : 0, grams, {});
    }
    void OpenNotifications() override {
        if (m_Notifications)
            m_Notifications();
    }
    platform::events::Target UpdateTarget() const override {
        return platform::events::Target(m_pReports);
    }

private:
    // A channel outside 0 to kChannels - 1 reads as 0. So -1 does not give the support figure
    // here, unlike in AddConsumedMg.
    static float At(const std::array<float, CEstimateFigures::kChannels>& v, int channel) {
        return channel >= 0 && channel < CEstimateFigures::kChannels ? v[std::size_t(channel)]
                                                                     : 0.0f;
    }

    IQueueSource& m_Source;
    std::function<void()> m_Notifications;
    std::shared_ptr<platform::events::Receiver> m_pReports;
    // Declared after m_pReports and so destroyed before it: no timeout can pump a receiver that is
    // gone.
    QTimer m_Pump;
};

CEstimateWindow::CEstimateWindow(IQueueSource& source, std::function<void()> notifications,
                                 QWidget* parent)
    : m_pEngine(std::make_unique<CServerEngine>(source, std::move(notifications))),
      m_pParent(parent) {}

CEstimateWindow::~CEstimateWindow() {
    // The window goes before the engine it reads.
    delete m_pDialog.data();
}

CEstimateDlg* CEstimateWindow::Dialog() const {
    return m_pDialog.data();
}

void CEstimateWindow::OnEvent(uint32_t id, int64_t wParam, int64_t lParam,
                              const CEstimateFigures& figures) {
    m_pEngine->figures = figures;
    if (!m_pDialog) {
        m_pDialog = new CEstimateDlg(m_pEngine.get(), m_pParent);
        // Keeps the dialog a top-level window of its own although it has a parent.
        m_pDialog->setWindowFlag(Qt::Window);
        m_pEngine->dialog = m_pDialog;
    }
    // The show event ends here and never reaches HandleEvent; other events update the dialog
    // without raising it.
    if (id == kEstimateShow) {
        m_pDialog->show();
        m_pDialog->raise();
        m_pDialog->activateWindow();
        return;
    }
    m_pDialog->HandleEvent({id, wParam, lParam, {}});
}
