#pragma once
// What a job's send loop does for every layer it sends, the same for a tray
// and for an image-series job: it waits for the printer's request (serving
// the operator's pause meanwhile), asks the operator when the request does
// not come, sends the packet, counts the long waits as the printer's heating
// and waiting, tells the estimate dialog of changed tank weights and logs the
// accumulated time error every hundredth layer.
//
// Thread rule: the sending thread (the hooks are called on it).
#include "estimate/MaterialEstimate.h"

#include "LayerSection/PrinterLink.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class CLayerSectionApp;
struct Machine_Var;

// What the link reports goes to the engine: its lines to the debug log, the
// pause and the resume as job status (with their data collection events), a
// tank about to run out as the station's sound.
// Within the link's waits, a material data query another thread left for
// the job is asked through the link given with SetLink.
class CEngineLinkEvents : public IPrinterLinkEvents {
public:
    explicit CEngineLinkEvents(CLayerSectionApp& app) : m_App(app) {}
    void SetLink(CPrinterLink* link) { m_pLink = link; }
    void Log(const std::string& line) override;
    void JobLog(const std::string& line) override;
    std::string MachineName(int machineType) override;
    void OnJobStatus(int status) override;
    void OnReply(char letter) override;
    void ServePending() override;

private:
    CLayerSectionApp& m_App;
    CPrinterLink* m_pLink = nullptr;
};

// While it lives (or until End), the job's sending thread serves the
// material data queries of other threads (CLayerSectionApp::
// RequestMaterialData); a query left when it ends is let go unserved.
class CSendLoopRunning {
public:
    explicit CSendLoopRunning(CLayerSectionApp& app);
    ~CSendLoopRunning() { End(); }
    CSendLoopRunning(const CSendLoopRunning&) = delete;
    CSendLoopRunning& operator=(const CSendLoopRunning&) = delete;
    void End();

private:
    CLayerSectionApp& m_App;
    bool m_bRunning = true;
};

// Tells a printer that still listens that the job is over ('D', its end
// awaited), and drops the link.
void EndPrinterJob(CPrinterLink& link);

// The printer told to stop a job the operator stopped: "Stop" to the debug
// log, status 3, "Stop Job..." when the printer listens, its end awaited and
// the link dropped. The last printed layer is the one the printer names when
// it lies within the last 10 sent, else `lastSent`; when there is one it goes
// to both logs with the height of its top (`topOf`) and becomes the engine's
// current slice. Returns it; the caller reports the stop (status 2).
int StopPrinterJob(CLayerSectionApp& app, CPrinterLink& link, int lastSent,
                   const std::function<float(int)>& topOf);

enum class SendOutcome { Sent, Stopped, LinkFailed, PrinterStopped, Aborted };

struct SendWaitHooks {
    // The operator stopped the job.
    std::function<bool()> stopped;
    // Called before each wait (the operator's pause request goes to the link).
    std::function<void()> beforeWait;
    // After each wait: when it started and the seconds the printer was
    // paused in it.
    std::function<void(std::time_t start, int pausedSeconds)> waited;
};

// Sends `frame` once the printer asks for it. A job's first packet goes
// unasked unless `waitForRequest`; every later one waits (the flag is set).
// A request that does not come within the link's wait: the operator is
// asked (428) to abort, wait again (retry) or send the packet anyway
// (ignore); with messages suppressed the answer is ignore. Before a packet
// goes unasked, what the printer sent meanwhile is read (a stop among it is
// obeyed). `requestTime` becomes the time the request came (or the packet
// went unasked).
SendOutcome SendWhenAsked(CLayerSectionApp& app, CPrinterLink& link,
                          const std::vector<std::uint8_t>& frame, bool& waitForRequest,
                          std::time_t& requestTime, const SendWaitHooks& hooks);

// The printer's heating, waiting and the operator's pauses during a job, s.
struct SendWaitTimes {
    int heatingS = 0, waitingS = 0, pausedS = 0;
    // A wait of `elapsedS` for the printer's request, `pausedS` of it paused:
    // the first long one (10 s or more) was the printer heating, later ones
    // of 90 s or more are waiting.
    void Count(int elapsedS, int pausedS);
};

// The seconds of printing whose purges are due for booking, 0 when none:
// a maintenance period (at least 10 minutes) at a time during the job, the
// rest at its end (`atEnd`).
double MaintenanceDueS(const Machine_Var& machine, double printingS, double bookedS, bool atEnd);

// "Accumulated Time Error: ..., Dif. = ..." with the change since `previous`.
std::string AccumulatedTimeErrorLine(int error, int previous);

// The tanks' weights every hundredth layer: the model tank (each model
// material's with further materials) and the support tank, in grams.
std::string HundredthLayerTankLine(const CPrinterState& tanks, int extraMaterials);

// The layer at which the estimate foresaw a tank running out was sent: the
// tanks' weights, what the job used by the packets sent and the purges
// (`used`) and what the tanks lost since sending started (`lost`), in mg,
// model channels 0 to 2 and the support; as many model channels as the job
// has (the first alone is "Model").
std::string EolSliceReachedLine(const MaterialAmounts& tanks, const MaterialAmounts& used,
                                const MaterialAmounts& lost, int extraMaterials);

// An open estimate dialog weighs the tanks itself (it finds a replaced tank):
// it is told the weights (1030, mg). The process's engine only; a job that
// stops or pauses leaves it out.
void TellEstimateDialogTanks(CLayerSectionApp& app, const CPrinterState& tanks);
