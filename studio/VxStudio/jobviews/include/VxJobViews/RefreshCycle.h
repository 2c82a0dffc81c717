#pragma once
// The job manager's refresh: every period (4 s) the queue, the history and
// the material status are read from the chosen job queue program, one after
// the other, without waiting on the window thread; a tick that comes while
// the last cycle still runs is skipped, nothing runs once the application
// closes, and the timer idles while it restarts. An outage (a job queue
// program reached whose reading failed) is told once, and again only after
// the server answered in between; with no program to reach at all the lists
// keep what they show and nothing is told.
// Thread rule: the thread that made it (it needs its event loop).
#include "VxJobViews/JobManager.h"

#include "VxJQClient/JobQueueClient.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

struct CycleReport {
    ListOutcome queue = ListOutcome::Failed;
    ListOutcome history = ListOutcome::Failed;
    bool resins = false;
    // A job queue program was found to read from.
    bool reached = true;
};

// Which program each cycle reads from.
class IJobQueueChooser {
public:
    virtual ~IJobQueueChooser() = default;
    // Finds the program to read from; `done` gets it (null: none).
    virtual void Choose(QObject* context, std::function<void(IJobQueueClient*)> done) = 0;
};

// The station's choice: the printer's server unless UseLocal, the client
// program when UseLocal or the server is not on the bus.
class CJobQueueChooser : public IJobQueueChooser {
public:
    CJobQueueChooser(bool sessionBus, bool useLocal);
    ~CJobQueueChooser() override;
    void Choose(QObject* context, std::function<void(IJobQueueClient*)> done) override;
    IJobQueueClient& Global();
    IJobQueueClient& Local();

private:
    JobQueueSelection m_Clients;
    bool m_bUseLocal;
};

class CRefreshCycle : public QObject {
public:
    static constexpr int kPeriodMs = 4000;

    CRefreshCycle(CJobManager& manager, IJobQueueChooser& chooser, QObject* parent = nullptr);

    // The first cycle at once, then one every `periodMs`.
    void Start(int periodMs = kPeriodMs);
    void Stop();
    // A timer tick: a cycle unless one runs, the application closes or
    // restarts. Whether a cycle started.
    bool Tick();
    bool Running() const { return m_bRunning; }

    // After every cycle.
    std::function<void(const CycleReport&)> onCycle;
    // Once per outage: the job queue program found could not be read.
    std::function<void()> onOutage;
    // A preview to ask for after a successful cycle.
    std::function<void(const CJobManager::PreviewRequest&, IJobQueueClient&)> onPreview;

private:
    void ReadList(IJobQueueClient& client, bool history);
    void ReadResins(IJobQueueClient& client);
    void Finish();

    CJobManager& m_Manager;
    IJobQueueChooser& m_Chooser;
    QTimer m_Timer;
    bool m_bRunning = false;
    bool m_bOutageTold = false;
    CycleReport m_Report;
};
