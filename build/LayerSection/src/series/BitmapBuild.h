#pragma once
// A bitmap-series job built to the printer: the descriptor is read (with its
// one-time renumbering), the series validated, the printer layer size taken
// from the first image, and every printer layer composed from the images of
// its image layer, packed and sent over the same link and slice packets as a
// tray.
//
// Composition of one printer layer: image layer n = trunc(slice x layer
// thickness of the printer / the job's + 0.5), at most the last image.
// Material J goes to plane 0 (the first), 2 (the last: the support series) or
// J + 2. 1-bit images (and 8-bit images of the other materials: pixels above
// 0) are scaled from their crop rectangle to the layer, upside down as the
// printer takes the tray; 8-bit images of the first material spread each
// pixel over planes 0, 2 and 3 by the job's grey-level table, with draws from
// a generator seeded per slice so a layer composes the same every time. The
// planes are made exclusive as a tray's are.
//
// Every image is loaded and checked against the job's first image before
// use; a missing or different image stops the job with the image's name.
// The layers are composed by CBitmapComposer (BitmapCompose.h): generated
// support and the interpolation of grey models included.
//
// Sending follows a tray's: the printer's request is waited for (a pause
// asked for meanwhile is made), long waits count as the printer's heating
// and waiting, the tanks the printer tells are watched for the operator's
// reminder and told to the estimate dialog, and every hundredth layer logs
// the accumulated time error. An image series has no estimate: its progress
// is measured against none (the time error is the time the job took beyond
// the printer's heating), and the reminder of a material foreseen to run out
// never comes.
//
// Thread rule: Build on one thread; Stop, Cancel, Pause and Resume from any
// thread.
#include "series/BitmapCompose.h"
#include "series/BitmapJob.h"

#include "LayerPlanes.h"
#include "LayerSectionApp.h"
#include "SendWait.h"
#include "TankReminder.h"

#include "LayerSection/PrinterLink.h"
#include "LayerSection/SlicePacket.h"
#include "estimate/MaterialEstimate.h"
#include "report/DataCollection.h"
#include "report/ReportText.h"

#include "VxBuildProperies/Machine_Var.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct BitmapBuildOptions {
    std::string address = "127.0.0.1";
    int port = 21;
    int jobNumber = 0;
    int startSlice = 0; // a stopped job continues from here
    PrinterLinkSettings link;
    std::function<void(int layer, int layers)> progress;
    // The operator's low tank reminder: its settings ([Machine Settings];
    // empty: none) and how it reaches the operator.
    std::string reminderIni;
    ReportDelivery reminderDelivery;
    // Working without a printer (the address "UNKNOWN", see
    // CLayerSectionApp::ChoosePrinter), the pause after each layer the job
    // walks through.
    int offlineDelayMs = 100;
};

// A material of the printer with the record the station keeps for it.
struct BitmapMaterialRecord {
    std::string name;
    MainFrame_Var record;
};

// The process record a bitmap-series job prints with, made from the record
// in use (`current`): the job's build mode (a second model material only on a
// multi-material station, `materials` not empty), the printer's 300 dpi in Y,
// half the machine's model resolution in X with double drops; with a
// generated support the largest cover of the materials (support layers over
// the top surfaces), without it no carpet and no pedestal. With further
// model materials the support grid goes to the material most suitable for it
// (Grid_Resin 4 + its index among `materials`). `extraMaterials` (may be
// null) receives the further model materials the job prints with.
MainFrame_Var BitmapJobRecord(const CBitmapJob& job, const MainFrame_Var& current,
                              const Machine_Var& machine,
                              const std::vector<BitmapMaterialRecord>& materials,
                              int* extraMaterials = nullptr);

// A bitmap-series job held for showing its slices without a printer: the
// build monitor's slice controls compose any slice on request, as the job
// would print it.
//
// Thread rule: one thread at a time (the monitor's).
class CBitmapShow {
public:
    // Reads (without renumbering), validates and prepares the job for the
    // record. False with Error().
    bool Open(const std::string& packagePath, const MainFrame_Var& record,
              const SliceComposeSettings& compose = {});
    const BitmapLayerGeometry& Geometry() const { return m_pComposer->Geometry(); }
    // Slices that carry a layer.
    int Slices() const { return m_pComposer ? m_pComposer->Geometry().slices - 1 : 0; }
    // Composes `slice` on its own: 1 with `layer` on the planes (valid until
    // the next call), 0 beyond the job's layers, -1 with Error().
    int ShowSlice(int slice, SliceLayer& layer);
    const std::string& Error() const { return m_sError; }

private:
    std::unique_ptr<CBitmapJob> m_pJob;
    std::unique_ptr<CBitmapComposer> m_pComposer;
    CLayerPlanes m_Planes;
    std::string m_sError;
};

// The job ImportBitmapsFile last prepared for showing (null when none); kept
// until the next job is prepared or built, or ForgetShownBitmapJob.
std::shared_ptr<CBitmapShow> ShownBitmapJob();
void ForgetShownBitmapJob();

// The engine's stop, pause and continue reach the bitmap-series job
// ImportBitmapsFile started while it runs: true when one runs (Resume: when
// it is paused), which then acts on it.
bool StopBitmapBuild();
bool PauseBitmapBuild();
bool ResumeBitmapBuild();

// One job per object: a stop, cancel or pause asked before Build starts (the
// job's thread may start late) holds for the job.
class CBitmapBuild {
public:
    explicit CBitmapBuild(CLayerSectionApp& app) : m_App(app) {}
    ~CBitmapBuild();
    CBitmapBuild(const CBitmapBuild&) = delete;
    CBitmapBuild& operator=(const CBitmapBuild&) = delete;
    // 1 when the printer confirmed the job's end; 0 with the engine's error
    // set (status 6) or when cancelled; -1 when the package is not a usable
    // job (nothing sent, the reason in Error()).
    int Build(const std::string& packagePath, const BitmapBuildOptions& options);
    // Ends the job at the next layer: the printer is told to stop, the job
    // ends with status 2 and the engine's current slice is the last layer
    // the printer printed (a continued job starts after it).
    void Stop();
    // Stops as Stop does, then status 9.
    void Cancel();
    // The printer pauses at its next layer request (status 4) until Resume.
    void Pause();
    void Resume();
    bool IsPauseRequested() const { return m_bPause != 0; }
    int LayersSent() const { return m_nSent; }
    // The printer's heating, its waiting and the pauses of the job so far.
    SendWaitTimes Waits() const;
    const std::string& Error() const { return m_sError; }

    // The job's values for its data collection records and its build report,
    // as they stand now.
    DataCollectionState RecordState(int kind) const;
    ReportJobState ReportState() const;
    // What the job has used so far by the printer's rate (mg): the layers
    // sent and the long purge a printer that weighs its tanks starts with.
    MaterialAmounts Calculated() const;

private:
    // The record values the job prints with, for its records and report.
    struct RecordValues {
        float BuildResX = 0, BuildResY = 0, densityFactor = 0;
        float ResolutionX = 0, ResolutionY = 0, ResolutionZ = 0;
        int jobType = 0;
        std::string supportResin;
    };
    struct BitmapTimes {
        std::time_t jobStart = 0, headerTime = 0, sendStart = 0, lastActivity = 0;
        SendWaitTimes waits;
    };
    int Fail(int code, const std::string& text);
    // The printer told to stop; status 2 (then 9 when cancelled). Returns 0.
    int StopSequence(CPrinterLink& link, const MainFrame_Var& r, const BitmapBuildOptions& options);
    // This build becomes the source of the engine's records and report.
    void BeginRecords(const std::string& packagePath, const std::string& name,
                      const BitmapBuildOptions& options, const BitmapLayerGeometry& geometry,
                      const MainFrame_Var& record);
    void NoteTime(std::time_t BitmapTimes::*which);
    // The purges of the printing time booked, and the job's statistics to
    // the debug log (every end after the job header).
    void WriteStatistics(const CPrinterLink& link);
    // Seconds the printer printed up to `at`: since sending started, less
    // its heating, waiting and pauses. m_RecordMutex held.
    double PrintingSeconds(std::time_t at) const;
    // The purges of the printing time not booked yet; `atEnd` books also a
    // rest shorter than a maintenance period. m_RecordMutex held.
    void BookMaintenanceDue(std::time_t at, bool atEnd);
    // Actual minus estimated progress at `at`: with no estimate, the time
    // beyond the printer's heating.
    int TimeError(std::time_t at) const;
    // The printer's tanks after a layer: the reminder, and weights that
    // changed to the update window (1039) and the estimate dialog.
    void WatchTanks(const CPrinterState& state, const BitmapBuildOptions& options);
    // Composes, packs and sends slice `s`: 1 sent (or cancelled while the
    // printer was waited for), 0 beyond the job's layers, -1 failed (the
    // engine's error set).
    int SendSlice(CBitmapComposer& composer, CLayerPlanes& planes, CSlicePacker& packer,
                  const SlicePacketOptions& packing, std::vector<uint8_t>& frame,
                  CPrinterLink& link, const MainFrame_Var& r, int s, int layers,
                  bool& waitForRequest, const BitmapBuildOptions& options);

    CLayerSectionApp& m_App;
    std::atomic<int> m_bCancel{0};
    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bPause{0};
    std::mutex m_LinkMutex; // the link pointer and its pause request
    CPrinterLink* m_pLink = nullptr;
    std::atomic<int> m_nSent{0};
    // What the records and the report tell of the job.
    mutable std::mutex m_RecordMutex;
    BitmapTimes m_Times;
    BitmapBuildOptions m_Options;
    std::string m_sPackage, m_sName;
    BitmapLayerGeometry m_Geometry;
    RecordValues m_Record;
    MaterialAmounts m_Calculated;
    Machine_Var m_Machine{};
    int m_nExtraMaterials = 0; // further model materials the job prints with
    CTankReminder m_TankReminder;
    std::optional<CPrinterState> m_StartTanks; // as sending started, when weighed
    std::optional<CPrinterState> m_LastTanks;  // the weights last told
    // The printer's figures for the records (m_RecordMutex): its tanks as
    // sending started and as last told, and at the end what it reported and
    // what the tanks lost.
    struct RecordPrinter {
        std::optional<CPrinterState> start, last;
        MaterialAmounts actual;
    } m_RecordPrinter;
    double m_MaintenanceBookedS = 0; // printing seconds whose purges are booked
    std::time_t m_RequestTime = 0;   // the printer's last request came
    int m_nLastTimeError = 0;        // as logged the last time
    std::string m_sError;
};
