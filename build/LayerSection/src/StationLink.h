#pragma once
// The printer status the engine knows, and the link the status exports open
// between jobs (see LayerSection/PrinterStatus.h). Every status reply any of
// the engine's links applies is noted here with its time. A status wanted is
// a pending query: while a job owns the printer's link its sending thread
// serves it in its waits; between jobs a thread of this object (started by
// the first query, so nothing connects at load) serves it through the link it
// keeps open. Any newer reply satisfies it.
//
// A caller waits at most 4 s for the answer, and not at all while an earlier
// query is still connecting to the printer or one failed to within the last
// 4 s: it then gets the last status known at once. A printer that is off thus
// holds the job queue's status polls for 4 s now and then, never for each
// poll and never for the connection's whole time-out.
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
struct Machine_Var;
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
    // Forgets the status noted so far (tests start from a station that has
    // not heard from its printer).
    void Forget();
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
    // The station's printer was chosen again: between jobs, an idle link to
    // another printer is closed and the status that printer gave forgotten,
    // so that the next query asks the printer now chosen.
    void FollowStationPrinter();
    // The printer's machine parameters into `machine` (see bReadEmbededParams);
    // 1 read, 0 none. With `showMessage` a printer not reached is the
    // engine's error 1010, and one that does not give its data is told the
    // operator.
    int ReadMachineData(Machine_Var& machine, bool showMessage);
    // The printer's loaded materials against a tray's model materials in the
    // record's job type, as a job's start checks them, asked over the idle
    // link: 0 when they go together or the printer cannot tell (not
    // reached, a job holds the link, no data), else the message number (407,
    // 410, 507).
    int CheckTrayMaterials(const std::vector<std::string>& trayMaterials,
                           const MainFrame_Var& record);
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
    // Asks the open idle link for the printer's data; m_LinkMutex held.
    bool ReadMachineDataOnIdleLink(Machine_Var& machine);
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
    bool m_bConnecting = false;    // the query thread is connecting
    Clock::time_point m_LastConnectFailure{};
    std::condition_variable m_QueryWake;
    std::thread m_QueryThread;
};

// The station link of the process's engine (TheApp()).
CStationLink& TheStationLink();
