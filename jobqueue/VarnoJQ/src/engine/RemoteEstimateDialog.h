#pragma once
// The engine's material consumption window as the headless server holds it:
// the events the engine sends the window are handed on, each with the
// engine's figures as they stand, to the operator's window program (the
// sink), in the order they came, on a thread of this object's own. The
// window's "close for good" (1029) is handed on and ends it: the engine
// forgets it.
//
// Thread rule: construct and destroy on one thread; Target() from any.
#include "jq/EstimateFigures.h"
#include "platform/Events.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CRemoteEstimateDialog {
public:
    using Sink = std::function<void(uint32_t id, int64_t w, int64_t l, const CEstimateFigures&)>;

    explicit CRemoteEstimateDialog(Sink sink);
    ~CRemoteEstimateDialog();
    CRemoteEstimateDialog(const CRemoteEstimateDialog&) = delete;
    CRemoteEstimateDialog& operator=(const CRemoteEstimateDialog&) = delete;

    platform::events::Target Target() const { return platform::events::Target(m_pReceiver); }

private:
    void Run();
    int64_t Forward(const platform::events::Event& e);

    Sink m_Sink;
    std::shared_ptr<platform::events::Receiver> m_pReceiver;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

// What the headless server keeps of the engine's build monitor: its
// material warnings (1030: 1 the tanks hold less than the job's estimate, 2
// an end-of-material reminder is due, 4 a tank is low) open the engine's
// material window with an alert of that level, as the monitor does; the
// monitor's other events are passed over. Handled in order on a thread of
// this object's own.
//
// Thread rule: construct and destroy on one thread; Target() from any.
class CMaterialWarnings {
public:
    explicit CMaterialWarnings(std::function<void(int level)> warn);
    ~CMaterialWarnings();
    CMaterialWarnings(const CMaterialWarnings&) = delete;
    CMaterialWarnings& operator=(const CMaterialWarnings&) = delete;

    platform::events::Target Target() const { return platform::events::Target(m_pReceiver); }

private:
    std::function<void(int)> m_Warn;
    std::shared_ptr<platform::events::Receiver> m_pReceiver;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

// The engine's figures for the window now.
CEstimateFigures EngineEstimateFigures();
