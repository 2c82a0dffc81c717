/*
 * Two receivers, each pumped by a thread its object owns, take the engine's events. One passes
 * every event to the sink with freshly read figures, the other picks out material warnings and
 * calls back with their level. Both callbacks run on the pumping thread, not the constructing one.
 */
#include "RemoteEstimateDialog.h"

#include "LayerSection/EstimateDialog.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr uint32_t kCloseForGood = 1029;
constexpr uint32_t kMaterialWarning = 1030;
constexpr auto kPumpWait = std::chrono::milliseconds(100);

} // namespace

CEstimateFigures EngineEstimateFigures() {
    const EstimateDialogFigures e = GetEstimateDialogFigures();
    CEstimateFigures f;
    // A count of 0 becomes 1, and one above kChannels becomes kChannels.
    f.channels = std::clamp(e.channels, 1, CEstimateFigures::kChannels);
    // Bounded by both array sizes rather than by f.channels, so entries beyond the channel count
    // are copied too.
    for (int i = 0; i < CEstimateFigures::kChannels && i < kEstimateDialogChannels; ++i) {
        const auto k = std::size_t(i);
        f.tankMg[k] = e.tankMg[k];
        f.consumedMg[k] = e.consumedMg[k];
        f.estimateMg[k] = e.estimateMg[k];
    }
    f.supportTankMg = e.supportTankMg;
    f.supportConsumedMg = e.supportConsumedMg;
    f.supportEstimateMg = e.supportEstimateMg;
    f.endFlags = e.endFlags;
    f.extraMaterials = e.extraMaterials;
    f.readyTime = e.readyTime;
    f.endTimeS = e.endTimeS;
    f.jobStatus = e.jobStatus;
    f.weightReminderG = e.weightReminderG;
    f.tankStatusUnavailable = e.tankStatusUnavailable;
    return f;
}

CRemoteEstimateDialog::CRemoteEstimateDialog(Sink sink)
    : m_Sink(std::move(sink)),
      m_pReceiver(platform::events::Receiver::Create(
          [this](const platform::events::Event& e) { return Forward(e); })) {
    // Started last, since Run uses the receiver at once.
    m_Thread = std::thread([this] { Run(); });
}

CRemoteEstimateDialog::~CRemoteEstimateDialog() {
    // The join comes after the flag and the close, which end the loop; the members must outlive
    // the thread that uses them.
    m_bStop = true;
    m_pReceiver->Close();
    m_Thread.join();
}

void CRemoteEstimateDialog::Run() {
    m_pReceiver->Bind();
    while (!m_bStop && m_pReceiver->IsOpen())
        m_pReceiver->WaitAndPump(kPumpWait);
}

int64_t CRemoteEstimateDialog::Forward(const platform::events::Event& e) {
    if (m_Sink)
        m_Sink(e.id, e.wParam, e.lParam, EngineEstimateFigures());
    // The sink has already had this event when the engine is told; closing the receiver then makes
    // Run's IsOpen test end the loop.
    if (e.id == kCloseForGood) {
        EstimateDialogClosed();
        m_pReceiver->Close();
    }
    return 1;
}

CMaterialWarnings::CMaterialWarnings(std::function<void(int)> warn)
    : m_Warn(std::move(warn)),
      m_pReceiver(platform::events::Receiver::Create([this](const platform::events::Event& e) {
          // A level of 0 is passed over, and so is every warning when no callback was given.
          if (e.id == kMaterialWarning && e.wParam != 0 && m_Warn)
              m_Warn(int(e.wParam));
          return int64_t(1);
      })) {
    m_Thread = std::thread([this] {
        m_pReceiver->Bind();
        while (!m_bStop && m_pReceiver->IsOpen())
            m_pReceiver->WaitAndPump(kPumpWait);
    });
}

CMaterialWarnings::~CMaterialWarnings() {
    m_bStop = true;
    m_pReceiver->Close();
    m_Thread.join();
}
