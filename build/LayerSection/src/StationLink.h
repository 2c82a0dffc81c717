#pragma once
// The printer status the engine knows, and the link the status exports open
// between jobs (see LayerSection/PrinterStatus.h). Every status reply any of
// the engine's links applies is noted here with its time. A status wanted is
// a pending query: while a job owns the printer's link its sending thread
// serves it in its waits; between jobs a thread of this object (started by
// the first query, so nothing connects at load) serves it through the link it
// keeps open. Any newer reply satisfies it.
//
// A caller waits for the answer only while a link is there to give it at
// once: while the printer is being connected to (seconds when it is off), the
// caller gets the last status known and the answer comes to the next call.
// A status poll of the job queue thus never holds its server for the printer's
// connection time-outs.
//
// Thread rule: any thread. The idle link is used under its mutex; the status
// is copied in and out under its own lock.
#include "LayerSection/MachineStatus.h"
#include "LayerSection/PrinterLink.h"
#include "LayerSection/PrinterReplies.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class CLayerSectionApp;
class CEngineLinkEvents;

class CStationLink {
public:
    using Clock = std::chrono::steady_clock;
    // A status record younger than this is handed out again unasked.
    static constexpr int kReuseMs = 4000;
    // How long a caller waits for a running job to serve its status query.
    static constexpr int kPendingWaitMs = 4000;

    struct Status {
        bool received = false; // a status reply came since the process started
        bool weightsValid = false;
        CMachineStatus record{};
        float modelMg = 0, supportMg = 0, wasteMg = 0;
        std::array<float, kMaxAdditionalTanks> additionalMg{};
        int additionalTanks = 0;
        Clock::time_point time{};
    };

    explicit CStationLink(CLayerSectionApp& app);
    ~CStationLink();
    CStationLink(const CStationLink&) = delete;
    CStationLink& operator=(const CStationLink&) = delete;
    // Ends the query thread (waiting for a connection attempt under way).
    void Shutdown();

    // A status reply was applied to `state` (any link of the engine).
    void Note(const CPrinterState& state);
    Status Last() const;
    // The job's sending thread: asks the printer through `link` when a
    // status query waits.
    void ServePending(CPrinterLink& link);

    void ReadLiquidsStatus();
    int GetMachineStatus(CMachineStatus* out);
    void GetLiquidsValues(int* full, int* current, int* used, int* count);
    int IsConnect();
    void Close();
    // A job owns the printer's link (it prepares, runs or sends).
    bool JobOwnsLink() const;

private:
    void QueryThread();
    // Leaves a status query (for the running job or the query thread).
    void AskStatus();
    // The idle link is open to the configured printer (opened when needed);
    // call with m_LinkMutex held.
    bool CheckConnection(bool report);
    void ReadStatusOnIdleLink();
    void PostStatus(bool read, const Status& status);

    CLayerSectionApp& m_App;
    std::mutex m_LinkMutex;
    std::unique_ptr<CEngineLinkEvents> m_pEvents;
    std::unique_ptr<CPrinterLink> m_pLink;
    std::string m_sAddress;
    int m_nPort = 0;
    mutable std::mutex m_StatusMutex;
    std::condition_variable m_StatusArrived;
    Status m_Status;
    bool m_bPending = false;
    bool m_bIdleQuery = false; // the query thread has a query to serve
    bool m_bQuit = false;
    bool m_bIdleConnected = false; // the idle link is open (as last seen)
    std::condition_variable m_QueryWake;
    std::thread m_QueryThread;
};

// The station link of the process's engine (TheApp()).
CStationLink& TheStationLink();
