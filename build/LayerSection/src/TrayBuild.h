#pragma once
// A tray built to the printer: the tray is prepared (or the prepared tray
// reused when it is unchanged), the link connects, the printer's materials
// and mode are checked against the tray, the job header goes out, and every
// tray layer is composed, packed and sent when the printer asks for it; the
// job ends when the printer confirms it. Status and progress reach the
// engine's update receiver as job status events (1034) with the layer.
//
// A job may start at a later layer (the printer continues a stopped job),
// be paused and resumed, stopped (the tray stays prepared for a continue) or
// cancelled (the tray is freed).
//
// Thread rule: Build on one thread at a time; Stop, Cancel, Pause and Resume
// from any thread, also while Build runs.
#include "LayerSectionApp.h"
#include "SendStart.h"
#include "SendWait.h"
#include "TankReminder.h"

#include "estimate/JobEstimate.h"
#include "estimate/MaterialEstimate.h"
#include "report/DataCollection.h"
#include "report/JobRecords.h"
#include "report/ReportText.h"

#include "LayerSection/PrinterLink.h"
#include "LayerSection/SlicePacket.h"
#include "VxBuildProperies/Machine_Var.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CBuildEstimate;

struct TrayBuildOptions {
    std::string address = "127.0.0.1";
    int port = 21;
    std::string jobName;
    int jobNumber = 0;
    // Who sent the job (the build text of the job queue), for the records.
    std::string buildText;
    // The number of the job's last start from its first layer and the first
    // number of the tray (0: the job number); with the job number they name
    // the job in the data collection files.
    int initialJobNumber = 0;
    int trayJobNumber = 0;
    // The first layer sent; above 0 the printer continues an earlier job
    // (job header 'Q') and the layers below are not sent again.
    int continueSlice = 0;
    PrinterLinkSettings link;
    // Called after each layer sent: the layer (from 1) and the layer count.
    // Layers are composed ahead of the printer: the engine's planes may
    // already hold a later layer (see `packed`). Called on the sending thread.
    std::function<void(int layer, int layers)> progress;
    // Called on a packing thread once a layer is packed, with the layer's
    // planes as the packet has them (the support grid merged into its
    // material's plane); layer after layer, one call at a time.
    std::function<void(int layer, int layers, const SliceLayer& planes)> packed;
    // Layers packed at once, each on a thread of its own (0: a third of the
    // cores and one more, as many as keep up with the composition without
    // taking its cores). An interleaved tray packs one layer after the other.
    int packingThreads = 0;
    // The machine ini whose [Machine Settings] "Do Remind gr" and "Remind
    // Before gr" ask for a reminder when a tank runs low (empty: none), and
    // how the reminder goes out (e-mail and SMS, event 2).
    std::string reminderIni;
    ReportDelivery reminderDelivery;
    // Working without a printer (the address "UNKNOWN", see
    // CLayerSectionApp::ChoosePrinter), the pause after each layer the job
    // walks through.
    int offlineDelayMs = 100;
    // Takes the engine settings for the tray again once its job type's
    // records are the station's (unset: the settings stay as given).
    std::function<void(const std::string& trayPath)> applySettings;
};

// What a job took: its times (seconds), the material the packets sent lay
// down (mg, booked per packet as the printer is told it), what the printer's
// tanks lost and the passes the printer reported at the job's end.
struct TrayBuildStatistics {
    std::time_t jobStart = 0, headerTime = 0, sendStart = 0, lastActivity = 0;
    int heatingS = 0; // the first long wait for the printer
    int waitingS = 0; // later long waits
    int pausedS = 0;
    MaterialAmounts calculated;
    // The part of `calculated` that is the heads' maintenance (purges and
    // wipes booked by printing time), not material laid in the layers.
    MaterialAmounts maintenance;
    // The drops of the tank weights from the start of sending to the last
    // weighing (model channels 0..2 and the support; set at the job's end
    // when the printer weighed its tanks).
    MaterialAmounts actual;
    int reportedTotalPasses = 0, reportedPrintPasses = 0;
    // The layer the printer said it stopped at (-2: none since the job
    // header) and the time error at the job's end (actual less estimated).
    int printerStopSlice = -2;
    int timeErrorS = 0;
};

// One layer composed: the engine's planes, taken over for packing (a spent
// layer's planes go back to the engine for a later layer).
struct ComposedLayer {
    int slice = 0;
    CLayerPlanes planes;
};

// The first `count` planes of a composed layer as the packer reads them: only
// the dirty rows, and of each plane only where the composition put pixels.
// Valid while `planes` are.
SliceLayer LayerToPack(const CLayerPlanes& planes, int count);

// One layer packed for the printer.
struct PackedLayer {
    int slice = 0;
    bool carpet = false; // the simple carpet sent before the first layer
    std::vector<std::uint8_t> frame;
    SlicePacketCounts counts;
    SliceRect rect;     // as the printer places the layer
    bool empty = false; // no plane holds a pixel
};

// Layers handed from one stage of a build to the next (composing, packing,
// sending), in order. A full hand-off holds the giver back; closing it (a
// stage gave up) releases both sides. Spent items come back to be reused.
// Givers and takers wait on conditions of their own and a change wakes one
// of them: a layer put wakes one idle packer, not every stage of the build.
template <class T> class CHandOff {
public:
    // `spares`: spent items kept for reuse (at least as many as are out at
    // once, so that none is made anew).
    explicit CHandOff(std::size_t depth, std::size_t spares = 0)
        : m_nDepth(depth), m_nSpares(std::max(spares, depth + 2)) {}
    // false when the hand-off was closed.
    bool Put(T&& item) {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Room.wait(lock, [this] { return m_bClosed || m_Items.size() < m_nDepth; });
            if (m_bClosed)
                return false;
            m_Items.push_back(std::move(item));
        }
        m_Ready.notify_one();
        return true;
    }
    // The next item; none once finished and empty, or closed. `turn` (when
    // given) numbers the items taken, from 0.
    std::optional<T> Take(std::size_t* turn = nullptr) {
        std::optional<T> item;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Ready.wait(lock, [this] { return m_bClosed || m_bFinished || !m_Items.empty(); });
            if (m_bClosed || m_Items.empty())
                return std::nullopt;
            item.emplace(std::move(m_Items.front()));
            m_Items.pop_front();
            if (turn)
                *turn = m_nTaken;
            ++m_nTaken;
        }
        m_Room.notify_one();
        return item;
    }
    void Finish() { // nothing more will come
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bFinished = true;
        }
        m_Ready.notify_all();
    }
    void Close() { // nothing more is taken or put
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bClosed = true;
            m_Items.clear();
        }
        m_Ready.notify_all();
        m_Room.notify_all();
    }
    bool IsClosed() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bClosed;
    }
    // An item waits to be taken, or the hand-off was closed: a taker that
    // has other work to do meanwhile leaves it for later.
    bool HasItemWaiting() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bClosed || !m_Items.empty();
    }
    T Spare() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Spare.empty())
            return T{};
        T item = std::move(m_Spare.back());
        m_Spare.pop_back();
        return item;
    }
    void GiveBack(T&& item) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Spare.size() < m_nSpares)
            m_Spare.push_back(std::move(item));
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Ready; // an item came, or the end
    std::condition_variable m_Room;  // an item was taken, or closed
    std::deque<T> m_Items;
    std::vector<T> m_Spare;
    std::size_t m_nDepth, m_nSpares;
    std::size_t m_nTaken = 0;
    bool m_bFinished = false, m_bClosed = false;
};

// The check of the tray's model materials and mode against the printer, made
// before the job header. `message` 0 passes; else the text number (407 the
// material does not allow the mode, 507 the materials or mode do not fit the
// printer, 410 the single material printer holds another material) and the
// job fails with error 1009.
struct JobMaterialCheck {
    int message = 0;
    // The job's model materials as the printer is told them (command 'T').
    std::vector<std::string> jobMaterials;
};
// Two materials named that are not the same (a name not known differs from
// none).
bool SupportsDiffer(const std::string& a, const std::string& b);

// trayMaterials: the named model materials of the models to build, each once,
// in tray order. A printer that names no material takes any. `mixes`: the
// composite materials the printer's loaded materials make; a model of one of
// them prints with what is loaded.
JobMaterialCheck CheckJobMaterials(const std::vector<std::string>& trayMaterials,
                                   const CPrinterState& printer, const MainFrame_Var& record,
                                   const std::vector<std::string>& mixes = {});

// A run through a tray's layers without a printer, for a player that shows
// them (a preview run).
struct TrayPreviewOptions {
    int fromSlice = 0;
    int step = 1;      // layers advanced per shown layer (at least 1)
    int delayMs = 100; // pause after each shown layer
    // The tray stands prepared for showing (a shadow shown in the build
    // monitor): the run walks that preparation instead of preparing the
    // tray for printing.
    bool shownTray = false;
    // Called on the running thread with each composed layer (layer from 0,
    // the layer count, its planes: 0 model, 1 support grid, 2 support,
    // 3 and 4 further model materials, null when absent). The planes are
    // valid during the call only.
    std::function<void(int layer, int layers, const SliceLayer& planes)> shown;
};

class CTrayBuild {
public:
    explicit CTrayBuild(CLayerSectionApp& app);
    ~CTrayBuild();
    CTrayBuild(const CTrayBuild&) = delete;
    CTrayBuild& operator=(const CTrayBuild&) = delete;

    // 1 when the printer confirmed the job's end; 0 with the engine's error
    // code and text set (status 6), after a stop (status 2) or a cancel
    // (status 9).
    int Build(const std::string& trayPath, const TrayBuildOptions& options);
    // Clears the stop, cancel and pause requests of an earlier job. Build
    // does this itself unless Arm was called since the last Build: a host
    // that starts Build on another thread arms it first, so that a stop
    // made in between is not lost.
    void Arm();

    // Prepares the tray (or reuses the prepared one) and composes its layers
    // one by one from options.fromSlice, by options.step, each shown, with
    // nothing sent: status 0 while it runs (10 with each layer), 7 at its end,
    // also when stopped (Stop ends it at the next layer). While the player
    // is held (SetPreviewPlay(false)) the run waits after the layer shown.
    // 1 when it ran to its end or was stopped; 0 when the tray could not be
    // prepared or a layer not composed (status 6, the error set).
    int Preview(const std::string& trayPath, const TrayPreviewOptions& options);
    void SetPreviewPlay(bool play);
    bool IsPreviewPlaying() const { return m_bPreviewPlay; }

    // Ends the job at the next layer: the printer is told to stop, the job
    // ends with status 2, the engine's current slice is the last layer the
    // printer printed, and the tray stays prepared for a continue. During
    // preparation the job fails as cancelled (1003).
    void Stop();
    // Stops as Stop does, then frees the tray: status 9.
    void Cancel();
    // The printer pauses at its next layer request (status 4) until Resume.
    void Pause();
    void Resume();
    bool IsPauseRequested() const { return m_bPause; }

    int LayersSent() const { return m_nSent; }
    // The layer the printer printed last in the last job (-1 none).
    int LastPrintedSlice() const { return m_nLastPrinted; }
    // The job's estimate (time till a layer, end of material); null before
    // the tray is prepared.
    const CBuildEstimate* Estimate() const { return m_pEstimate.get(); }

    // The last job's times and booked material (while it runs: so far).
    TrayBuildStatistics Statistics() const;
    // The end-of-material prediction of the job's estimate as it stands
    // (no flags without one). Any thread.
    MaterialEnd PredictedMaterialEnd() const;

    // The tray prepared by the last Build, when it can be built again as it
    // is: the same file, unchanged, prepared with the same settings.
    bool IsPreparedTray(const std::string& trayPath) const;

    // The build report's values of the last job, as they stand now.
    ReportJobState ReportState() const;

    // The printer's tanks as last weighed (mg, below 0 when not told): model
    // material channel 0 to 2, -1 the support. Any thread.
    float LastTankMg(int channel) const;

private:
    // The job's options kept for its records and report; this build becomes
    // the source of the engine's next build report.
    void BeginJobReport(const std::string& trayPath, const TrayBuildOptions& options);
    // Each model's estimated weights for the report (once per estimate).
    void NoteReportWeights();
    // The tank weights and end-of-material prediction of the job's records.
    void AddTankRecords(DataCollectionState& state) const;
    // Copies what the records read of the estimate (its result and its end
    // of material prediction); the build thread calls it whenever the
    // estimate is made, changed or dropped.
    void PublishEstimate();
    // Sets one of the job's statistic times to now.
    void StampStatistics(std::time_t TrayBuildStatistics::*field);
    // What the sending thread leaves for the composing one.
    struct SendState {
        int lastSent = -1;
        SendOutcome outcome = SendOutcome::Sent;
        std::mutex tankMutex;
        bool newTanks = false;
        CPrinterState tanks;
        int tanksLayer = 0;
        std::time_t requestTime = 0; // the printer's last request came
        int lastTimeError = 0;       // as logged the last time
        bool waitForRequest = false; // the next packet waits for the printer's request
        // Under tankMutex: layers sent (and how many the composing thread has
        // seen), sending ended; `changed` tells of each.
        int sent = 0, sentSeen = 0;
        bool done = false;
        std::condition_variable changed;
        // The printer reported another model or support material during the
        // job: why the job ends.
        std::string materialChange;
    };
    void SendLayers(CPrinterLink& link, CHandOff<PackedLayer>& queue, SendState& send, int slices,
                    const TrayBuildOptions& options);
    SendOutcome SendLayer(CPrinterLink& link, PackedLayer& layer, SendState& send);
    void TakeTankWeights(SendState& send);
    // The materials the printer held as the job started; the tray was
    // prepared for them (another one reported during the job ends it).
    JobMaterials m_JobMaterials;
    // The weights of a valid weighing become the last the printer told.
    void NoteTankWeights(const CPrinterState& state);
    // At the job's end: the tanks' drops since sending started and the
    // passes the printer reported.
    void BookJobEnd(const CPrinterState& state);
    void CountWait(std::time_t start, int pausedSeconds);
    // Hands the job's statistic times to the exports; m_StatsMutex held.
    void PublishStatisticTimes() const;
    void Book(const SlicePacketCounts& counts);
    // The pixels of the simple carpet's packet times the layers of its height.
    SlicePacketCounts CarpetLayersOf(const SlicePacketCounts& counts) const;
    // Seconds the printer printed up to `at`: since sending started, less
    // its heating, waiting and pauses.
    double PrintingSeconds(std::time_t at) const;
    // Purges and wipes over `seconds` of printing use material too (with
    // addLongPurge: the long purge of a job's start).
    // `engineBooks`: a period of printing the engine's own consumption books
    // with the layer (else it is told of the waste).
    void BookMaintenance(double seconds, bool addLongPurge, bool engineBooks = false);
    // The maintenance of the printing time not booked yet; `atEnd` books
    // also a rest shorter than a maintenance period.
    void BookMaintenanceDue(std::time_t at, bool atEnd);
    // Actual minus estimated progress once layer `slice` (from 0) is
    // printed, seconds.
    int TimeError(std::time_t at, int slice) const;
    void LogTimeError(SendState& send, int slice);
    // Once `slice` is sent: when the estimate foresees a tank running out at
    // the next layer, the tanks and the consumption so far go to the debug
    // log. The sending thread.
    void LogEolSliceReached(const CPrinterState& tanks, int slice);
    // Once `slice` is sent: a tank the job's booked material has emptied
    // (TankEmptied.cpp). The sending thread.
    void LogTankEmptied(int slice);
    // The models to build reach the top the tray was prepared with, within
    // a layer (a model excluded since may have lowered it).
    bool TrayHeightHolds() const;
    // The low tank reminder, once a job, when the printer's tanks (or the
    // waste container's free space) fall below the operator's grams.
    void ReadTankReminder(const TrayBuildOptions& options);
    void CheckTankReminder(const CPrinterState& tanks, const TrayBuildOptions& options);
    // The time reminder ([Machine Settings] "Do Remind", "Remind Before"
    // seconds), once a job: that long before a material is foreseen to run
    // out.
    void CheckTimeReminder(const TrayBuildOptions& options);
    void WriteStatistics();
    // Every end of a run, printed or off-line, books the job's end with what
    // the printer reported and writes the job's statistics.
    struct StatisticsAtEnd {
        CTrayBuild& build;
        CPrinterLink& link;
        ~StatisticsAtEnd();
    };
    // The job's values for the data collection files.
    DataCollectionState CollectState(int kind) const;
    void WriteDataRecord(int kind, const std::string& message);

    int Fail(int code, const std::string& text);
    // The job as Build runs it; Build ends it in error when it throws.
    int BuildJob(const std::string& trayPath, const TrayBuildOptions& options);
    // A job that broke on an exception (its text, when there is one): before
    // the printer has the job it failed to prepare (the tray freed), after
    // it a slice could not be made or sent.
    int Broke(const char* what);
    int LinkFail(CPrinterLink& link);
    float TopOf(int slice) const; // height of a layer's top, mm
    int Prepare(const std::string& trayPath);
    int CheckMaterials(CPrinterLink& link);
    // ---- Another resin in a one-material printer (ResinReplacement.cpp) ----
    // A one-material printer holding another model resin or support than
    // the tray was made for: the operator may build the tray in what the
    // printer holds, once the tray's placement holds for it. 1 goes on
    // (m_bResinReplaced when the operator agreed), 0 failed (status 6, the
    // error set). Before the tray is prepared.
    int CheckTrayResin(CPrinterLink& link, const std::string& trayPath);
    // `tray` and `current`: resin and support joined by a comma.
    int ReplaceResin(const std::string& trayPath, const std::string& tray,
                     const std::string& current);
    // The questions on what the placement check found; 1 goes on.
    int AcceptPlacement(int bits);
    // The support the printer holds (a printer that does not tell: the
    // station's; empty when unknown).
    std::string PrinterSupport(const CPrinterState& state) const;
    // ---- The build policy (JobPolicy.cpp) ----
    // A tray of one model material on a multi-material printer: the
    // station's policy decides whether and how (mixing, or a DJ mode) it
    // prints on what the printer holds, and the supports must match; a job
    // in a multi-material mode then takes the mode's speed the policy chose.
    // Before the tray is prepared. 1 goes on (m_bPolicyDecided when the
    // policy let the tray print), 0 refused (507, the printer told).
    int DecideJobPolicy(CPrinterLink& link, const std::string& trayPath);
    bool m_bPolicyDecided = false;
    // The job's materials do not fit the printer: the printer is told
    // `materials` (command 'T') and the job fails with `message` (1009).
    int RefuseMaterials(CPrinterLink& link, const std::vector<std::string>& materials, int message);
    bool m_bResinReplaced = false;
    // ---- Working without a printer (TrayOffline.cpp) ----
    // The link sends nothing and the printer is taken to be the station's.
    void BeginOffline(CPrinterLink& link);
    // Composes the job's layers from `first` with nothing sent, each told
    // as a printed layer is, then ends the job as a printed one ends.
    int StepOffline(CPrinterLink& link, const TrayBuildOptions& options, int first, int slices);
    int StopSequence(CPrinterLink& link, int nextSlice);
    // The job's description in both logs as sending starts: where it starts,
    // the link's time-outs, compression, shrink, gaps, carpet, resolution,
    // pedestal and support.
    void WriteJobDescription(const TrayBuildOptions& options, int first);
    // The carpet's height rounded to whole layers (mm); 0 without a carpet.
    float CarpetHeightMm() const;
    // A simple carpet is sent as a packet of its own before a job's first
    // layer; its margins move every layer of the job.
    bool SendsSimpleCarpet() const;
    // The models' slicers continue a complex carpet's start at layer `first`.
    void StartCarpetAt(int first);
    void SetCarpetMargins(SlicePacketOptions& packing) const;
    bool PackCarpet(CSlicePacker& packer, const SlicePacketOptions& packing, PackedLayer& carpet);
    std::vector<std::string> TrayMaterials() const;

    CLayerSectionApp& m_App;
    // While the models are prepared a stop cancels the slicers' preparation
    // (the slicer's cancel is the process's: it is cleared as it ends).
    std::mutex m_PrepareMutex;
    bool m_bPreparing = false;
    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bCancel{0};
    std::atomic<int> m_bPause{0};
    std::atomic<int> m_bArmed{0};
    std::atomic<bool> m_bPreviewPlay{true};
    std::mutex m_PreviewMutex; // wakes a preview run that waits
    std::condition_variable m_PreviewWake;
    std::mutex m_LinkMutex; // the link pointer and its pause request
    CPrinterLink* m_pLink = nullptr;
    std::atomic<int> m_nSent{0};
    bool m_bSending = false;      // the printer has the job's header
    bool m_bStatsWritten = false; // the job's statistics are written
    std::atomic<int> m_nLastPrinted{-1};
    // Used by the build thread and its stages only; the records and the
    // report, which other threads write, read the copies below.
    std::unique_ptr<CBuildEstimate> m_pEstimate;
    mutable std::mutex m_EstimateMutex;
    std::optional<JobEstimateResult> m_EstimateCopy;
    MaterialEnd m_EndCopy;
    Machine_Var m_Machine;
    int m_nPrinterType = 0; // the machine type of the job's printer
    // Model and support tank (mg): the last the printer told, and as sending
    // started (read by the records of other threads); below 0 not told.
    std::atomic<float> m_LastTanks[2] = {-1.0f, -1.0f};
    std::atomic<float> m_StartTanks[2] = {-1.0f, -1.0f};
    // The tanks of the second and third model material, the same way.
    std::atomic<float> m_LastExtraTanks[2] = {-1.0f, -1.0f};
    std::atomic<float> m_StartExtraTanks[2] = {-1.0f, -1.0f};
    mutable std::mutex m_StatsMutex;
    TrayBuildStatistics m_Stats;
    double m_MaintenanceBookedS = 0; // printing seconds whose maintenance is booked
    CTankReminder m_TankReminder;
    std::time_t m_ReminderTime = -1; // -1 none, 0 armed, else when it goes out
    int m_nRemindBeforeS = 900;
    mutable std::mutex m_ReportMutex; // m_Options and m_sReportTray
    TrayBuildOptions m_Options;       // of the job being built
    std::string m_sReportTray;
    std::vector<MaterialAmounts> m_ReportWeights; // per prepared model
    // What the records and the report read of the tray: the build thread
    // copies it as the job starts (settings) and once the tray is prepared
    // (models, layers, planes), so that no other thread reads what the
    // preparation changes. Under m_ReportMutex; the exclusion flags follow
    // the engine's (their generation) when they are read.
    struct TrayCopy {
        std::vector<ModelRecordLine> models;
        std::vector<uint8_t> excluded;
        uint64_t generation = 0;
        int slices = 0;
        int planeWidth = 0, planeHeight = 0;
        std::vector<std::string> materials;
        float buildResX = 0, buildResY = 0;
        float resolutionX = 0, resolutionY = 0, resolutionZ = 0;
        // For the job record: the job type, the record's material saving,
        // the support material and the tray's X and Y extents (mm).
        int jobType = 0;
        float densityFactor = 0;
        int sendCarpet = 0;
        std::string supportResin;
        float extentMm[2] = {0, 0};
    };
    // The job record's values of the job, the tray and its estimate.
    void AddJobRecordValues(DataCollectionState& s,
                            const std::optional<JobEstimateResult>& estimate) const;
    mutable TrayCopy m_TrayCopy;
    void CopySettingsForReport(); // m_ReportMutex held
    // The build thread, once the tray is prepared.
    void CopyTrayForReport();
    // m_ReportMutex held: the copy's exclusion flags as the engine's stand.
    void RefreshReportExclusions() const;
    const CBuildEstimate* m_pWeighed = nullptr; // the estimate they come from

    // What the prepared tray was made from.
    std::string m_sPreparedPath;
    std::time_t m_PreparedTime = 0;
    std::vector<unsigned char> m_PreparedRecord;
};
