#pragma once
// The build engine's job state: one object per process holds the status,
// the error, the build logs, the prepared tray (its models and the tray
// layer planes) and composes tray layers from the models' slices on a
// persistent pool of workers.
//
// Thread rule: status, error and flags are atomics or locked and may be read
// from any thread; the tray (preparation, composition, freeing) is driven by
// one thread at a time, the composing thread; workers touch only their own
// model.
#include "Assemblies.h"
#include "BuildLog.h"
#include "ComposeSliceProperties.h"
#include "LayerPlanes.h"
#include "MaterialLists.h"
#include "Model.h"
#include "ModelLayerCopies.h"
#include "MonitorPeriod.h"
#include "WorkerPool.h"
#include "report/DataCollection.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/SlicePacket.h"
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"
#include "platform/Events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class CBitmapShow;
class CPrinterLink;
struct CPrinterState;

// Reads a material's process record from the configuration into `record`
// (which holds the record in use when called): `material` for a material of
// its own, `composite` for a mix of the job's base materials.
struct MaterialRecordReader {
    std::function<bool(const std::string& name, MainFrame_Var& record)> material;
    std::function<bool(const std::vector<std::string>& bases, const std::string& name,
                       MainFrame_Var& record)>
        composite;
};

// Which printers this station may connect to: the applications' ini file
// ("VxStudio.ini": [JobManager] "Allowed Machines List") and the printer
// models' defaults files (the printer's software must be at least their
// [Machine Settings] "Version"). `defaultsFile` names a model's defaults
// file and tells whether it exists; `forgetAddress` clears the station's
// printer address once a printer is refused, so that the next connection
// asks for another one.
struct MachineSupport {
    std::string studioIni;
    std::function<bool(int printerType, std::string& path)> defaultsFile;
    std::function<void()> forgetAddress;
    // A printer of another machine type than the station's: the platform of
    // a type (below 0 unknown) and its model name decide how the station
    // follows it; `changeMachine` switches the station's configuration to
    // the model. Unset: the station keeps its configuration.
    std::function<int(int printerType)> platformOf;
    std::function<std::string(int printerType)> modelName;
    std::function<void(const std::string& model)> changeMachine;
    // After a change: the records of the station's new configuration (its
    // machine record, and the process record of its current material and
    // mode, which holds the one in use when called). Unset or false: the
    // engine keeps its records and takes only the printer's type.
    std::function<bool(Machine_Var& machine, MainFrame_Var& record)> reloadRecords;
    // Where the configuration update tool lies (empty: beside the running
    // program) and how long a connection waits for it.
    std::string updateToolFolder;
    int updateToolLimitMs = 600000;
    // The station's current model (support: the support) material, and its
    // change to the one the printer holds (true when it was made). Unset:
    // the station's materials stay as they are.
    std::function<std::string(bool support)> currentMaterial;
    std::function<bool(const std::string& name, bool support)> setMaterial;
    // The station's further model materials (n 2: the second, 3: the
    // third) and their change to those a multi-material printer holds.
    // Unset: the station keeps none.
    std::function<std::string(int n)> furtherMaterial;
    std::function<void(const std::string& name, int n)> setFurtherMaterial;
    // The station's build policy: how a job of one model material prints on
    // the materials a multi-material printer holds. Changes `loaded` to the
    // materials the printer must hold; 0 cannot print, 1 by mixing (or the
    // material is loaded), 2 and 4 in a DJ mode (high speed, high quality;
    // *highSpeed set for the first). Unset: the job's material must be
    // loaded or a mix of the loaded ones.
    std::function<int(std::vector<std::string>& loaded, std::vector<std::string>& job, int* dj,
                      char* highSpeed, char* mix)>
        applyPolicy;
};

// The settings the engine takes from the configuration: the process record
// of the current material and mode, the tray box and the engine's own
// switches. Until the properties library answers, a host fills this itself.
struct EngineSettings {
    MainFrame_Var record;
    // Tray box in mm: min X, max X, min Y, max Y, min Z, max Z.
    float trayBox[6] = {0, 254.0f, 0, 203.2f, 0, 200.0f};
    SliceComposeSettings compose;
    // The job's model materials in channel order (first the current one).
    std::vector<std::string> materials;
    // Composite (material-mix) materials of the job's materials; when empty
    // the engine asks the material-mix server for them.
    std::vector<std::string> composites;
    // The material-mix server; null: the engine makes one over the configured
    // database when a tray holds a mix model.
    std::shared_ptr<IZMManager> mixServer;
    int threads = 0; // workers; 0: one per logical processor but one
    // While the caller walks the layers one by one, each model's worker
    // renders its next layers into buffers of its own, up to `aheadLayers`
    // past the layer handed out, and the tray layers are placed from them in
    // order: no model waits for the slowest one at every layer.
    bool composeAhead = true;
    // 0: as many layers as the engine has workers, from 4 to 8. One worker
    // gains nothing from a deeper ring, which costs each model one more copy
    // of its planes per layer; a worker per core keeps the composing thread
    // fed only when the models may drift further apart (each renders half its
    // ring in one go), and past 8 the memory grows while the time no longer
    // falls.
    int aheadLayers = 0;
    // Kind-1 printers: [Process] "Sorel Xoffset" (pixels; 0 off) and "Sorel
    // Move Y Xoffset" of the machine ini, and the machine's HEAD_PPN.
    int xOffset = 0;
    int moveYOffset = 0;
    int headPpn = 2;
    // The printer mixes its materials: assemblies then take one master
    // material's shrink compensation for all their parts.
    bool mixingMachine = false;
    // The printer model's name (of the machine record's PrinterType): the
    // material-mix database keeps the mixes of some models apart.
    std::string machineName;
    // [Process] "Overturn Slices": shifts the rows an interleaved layer takes.
    int overturnSlices = 0;
    // [Process] "Random Pixel": a layer reduced by a resolution factor sets
    // a model pixel its source pixels cover in part by chance, as often as
    // they cover it (see ModelContext). Off here; the station's machine ini
    // turns it on unless it says 0.
    bool randomPixel = false;
    // [Process] "Use Same Slice": an interleaved tray slices its models two
    // layers thick, one slicing serving two layers (the other rows).
    bool useSameSlice = false;
    // The machine's bDcrYRes_FG: trays built in style 2 lose the interleaving.
    bool decreaseYRes = false;
    // Reads the records of the job's further materials into the material
    // lists when a tray is prepared; empty: only the records the
    // applications listed are used.
    MaterialRecordReader materialReader;
    LogSettings log;
    // The machine record. With one, a tray's layer time sets the shrink
    // compensation of the records its models are made with (longer layers
    // shrink less), and how long a layer's workers may take.
    std::optional<Machine_Var> machine;
    // [Config] "Wait for Slice created Factor": the workers of a layer may
    // take this many layer times (never less than the worker wait).
    double sliceWaitFactor = 1.2;
    // The station's rules for the printers it connects to; settings made
    // without a station (none) accept every printer.
    std::optional<MachineSupport> machineSupport;
    // [Process] "Flip Model Support": slice packets carry the support
    // record before the model's.
    bool flipModelSupport = false;
    // The global "Compression type": 0 sends the packets' planes raw.
    int compressionType = 2;
    // [Machine Settings] "Ignore Y Steps Per Pixel": the printer's Y steps
    // leave the head resolution alone.
    bool ignoreYStepsPerPixel = false;
    // [Preview] "UseDirectX": the slice windows draw through the layer
    // plotter (its colours: a job of one model material in yellow, every
    // further material in its own colour) instead of the plain drawing.
    bool previewUseControl = true;
    // [Config] "Grid Color by Material": the plotter draws the support grid
    // of a multi-material job in its material's colour; on unless the
    // machine ini turns it off.
    bool gridColorByMaterial = true;
};

struct PreparedTray;

// A composed layer's geometry for callers that store or send it.
struct TrayLayerInfo {
    int slice = 0;
    float height = 0;
    int width = 0; // pixels
    int height_px = 0;
    int planes = 0; // 3 or 6
};

class CAssemblyOverlaps;

class CLayerSectionApp {
public:
    CLayerSectionApp();
    ~CLayerSectionApp();
    CLayerSectionApp(const CLayerSectionApp&) = delete;
    CLayerSectionApp& operator=(const CLayerSectionApp&) = delete;

    // ---- Status ----
    int GetStatus() const { return m_nJobStatus; }
    uint16_t GetErrorCode() const { return m_nErrorCode; }
    std::string GetErrorText() const;
    int GetErrorNode() const { return m_nErrorNode; }
    // The model a check stopped at: its node's number in the tray document
    // ("QxNumber"); 0 none.
    void SetErrorNode(int number) { m_nErrorNode = number; }
    // The layer the job has reached. While a job sends its layers this is
    // the sending stage's layer (see ReportSlice), not the one composed ahead.
    int GetCurrSlice() const {
        const int reported = m_nReportedSlice;
        return reported != kNoReportedSlice ? reported : int(m_nCurrentSlice);
    }
    // From now on GetCurrSlice and the status events tell `slice`: a build
    // that composes ahead of the printer tells where the printer is.
    void ReportSlice(int slice) { m_nReportedSlice = slice; }
    // GetCurrSlice follows the composed slice again.
    void EndSliceReport() { m_nReportedSlice = kNoReportedSlice; }
    // The models of the tray being prepared (or prepared) and how many of
    // them have ended their preparation; any thread.
    int ModelsToBuild() const { return m_nModelsToBuild; }
    int ModelsPrepared() const { return m_nModelsPrepared; }
    // A check or placement counts its models here as it prepares them, so
    // that GetPrepStatus follows it as it follows a tray's preparation.
    void SetPrepCounts(int toBuild, int prepared) {
        m_nModelsToBuild = toBuild;
        m_nModelsPrepared = prepared;
    }

    // A held preparation (HoldPreparation): `models` more models may
    // begin, negative for no hold. Each model's preparation first takes its
    // turn here, waiting while the hold allows none; any thread.
    void HoldPreparation(int models);
    void AwaitPreparationTurn();

    // ---- The caller's own work ----
    // An estimate, a placement check or an automatic placement runs on the
    // caller's thread, not as a job: Stop reaches it through this flag
    // (and the slicer's cancel, which ends a model's preparation within
    // its step). CCallerWork marks such a run; any thread may ask.
    bool IsCallerWorkRunning() const { return m_nCallerWork > 0; }
    void StopCallerWork();
    bool CallerWorkStopped() const { return m_nCallerWork > 0 && m_bCallerWorkStop != 0; }
    // The run ends as a stopped preparation does: error 1003 ("Preprocessing
    // was cancelled"), the tray freed, status 6. Returns 0.
    int FailStoppedWork();
    // A preparation whose models the slicer's cancel ended: as a stopped
    // preparation, or, for a caller that ends the job itself
    // (CancelToCaller), only the tray freed and error 1003 kept, with no
    // status: a cancelled job must not pass through an error on its way to
    // 9, which the job queue would take for a failed job. Returns 0.
    int FailCancelledPreparation();
    // The debug log's line of a model's preparation ended, `n` models
    // having ended before it.
    void LogModelPrepared(int n, const CModel& model, bool ok);
    void CancelToCaller(bool leave) { m_bCancelToCaller = leave; }
    void SetError(uint16_t code, const std::string& text);
    // Ends a job in error: keeps the code and text, logs the text and reports
    // status 6. Returns 0, the build's failure result.
    int FailJob(int code, const std::string& text);
    // Stores the status (10 keeps it) and reports it to the update receiver.
    int PostJobStatus(int status, bool synchronous);
    void SetUpdateTarget(platform::events::Target target);
    // Posts an event to the update receiver (false when there is none).
    bool PostUpdate(const platform::events::Event& event);
    // The report of the grams the job being built still needs (1038: the
    // first model material, the support; the estimate less the consumption
    // so far); none for an engine that is not the process's or while the
    // material window is open, which reports them itself. Any thread.
    std::optional<platform::events::Event> MaterialStillNeeded() const;
    void PostMaterialStillNeeded();
    // The build monitor's receiver (empty: no monitor): 1029 with the tray
    // key of each model excluded during the build (JobPreviewNodeKey) and
    // 1033 with the count of models excluded at a layer.
    void SetMonitorTarget(platform::events::Target target);
    bool PostMonitor(const platform::events::Event& event);
    // Excludes the models of a node (named by its node id or its tray key,
    // an assembly or group for every model below it) from the rest of the
    // build, or takes them back; only while the job prints, is stopped,
    // paused or failed. The count of models whose flag changed.
    int SetModelsExcluded(const std::string& node, bool exclude);
    // The prepared models' exclusion flags as other threads may read them
    // (model order), with a count that grows at every change. The build
    // thread takes them once the models are prepared (NoteExclusions);
    // SetModelsExcluded keeps them; freeing the tray empties them.
    void NoteExclusions();
    std::vector<uint8_t> ExclusionFlags(uint64_t* generation = nullptr) const;
    uint64_t ExclusionGeneration() const { return m_nExclusionGeneration; }
    // ---- The build monitor's previews ----
    // The operator follows the slices in the build monitor (SetPreview's
    // show); any thread.
    bool IsSlicePreview() const { return m_bSlicePreview; }
    // The job preview's section follows the build on the monitor's status
    // reports (SetPreview's followSection); any thread.
    bool IsFollowSection() const { return m_bFollowSection; }
    // The tray was prepared for showing only (no printer).
    bool IsShowOnly() const { return m_bShowOnly; }
    // The trays prepared next keep the station's build parameters instead
    // of their own (a tray built in another resin than it was made for).
    void KeepStationTrayParams(bool keep) { m_bStationTrayParams = keep; }
    // Turns the monitor's slice preview on or off and sets whether the job
    // preview's section follows the build. Turning the preview on outside a
    // show-only job asks for the technical-support code first: 0 when it is
    // refused (nothing more changes), else 1. The monitor (SetMonitorTarget)
    // is shown with 0x10002 (wParam 1; lParam 1 when its section refresh
    // count starts again) and 1031 ("%d x %d - Slice %d Height %.2f", the
    // slice), or hidden with 0x10002 (wParam 0).
    int SetPreview(bool show, bool followSection);
    // The height (mm) of the slice the job has reached; 0 without a tray.
    float CurrentHeight() const;
    // The slice the build monitor showed last (its status refresh tells
    // it); any thread. While the monitor lags behind the composed layers it
    // is told of fewer of them (see MonitorPeriod.h).
    void MonitorShowedSlice(int slice) { m_MonitorPeriod.Shown(slice); }
    // Working without a printer: a job walks through its layers with no
    // link (a station without a printer address, or the player's run); the
    // monitor is told every layer. Any thread.
    void SetOffline(bool offline) { m_bOffline = offline; }
    bool IsOffline() const { return m_bOffline; }
    // ---- The printer a job connects to ----
    // The station's address dialog: asks the operator for the printer's
    // address and answers it (empty: none entered). The host keeps it as
    // the station's address when it wants to. Unset: nothing is asked.
    void SetAddressHandler(std::function<std::string()> handler);
    // Decides how a job reaches its printer, `address` being the configured
    // one (it may change). True: connect to `address`. False with IsOffline:
    // the job works without a printer; false without it: the operator chose
    // to connect but named no printer (a connection failure).
    // An empty address is asked for (with `showUi` and messages shown) and
    // is "UNKNOWN" when none is given. "UNKNOWN" (any case) is a station
    // without a printer: off-line, unless the operator, asked once (419;
    // never with messages suppressed or after an earlier answer), chooses to
    // connect and names the printer.
    bool ChoosePrinter(std::string& address, bool showUi);
    // Whether this station works with the printer the machine record
    // describes (its PrinterType and the software `version` the printer
    // reported): the type must be in the allowed machines list (485, also
    // off-line), and, unless off-line, the version at least the one the
    // model's defaults file names (486, also when that file is missing).
    // A refusal is shown unless messages are suppressed or nobody listens;
    // the answer stands either way.
    bool CheckMachineSupported(const Machine_Var& machine);
    // Opens the link to the printer at `address`:`port`, asks its version and
    // checks the machine it reports (CheckMachineSupported, with the
    // station's machine record taking the reported type and version). A
    // refused printer clears the station's printer address and is dropped.
    // Then asks for the printer's configuration backup (when the link has a
    // folder for it). False: no usable link (dropped).
    bool ConnectPrinter(CPrinterLink& link, const std::string& address, int port);
    // The printer reported machine type `printerType`, not the station's: the
    // station's configuration follows it, after the configuration update
    // tool (within its limit) when both types are of one platform and the
    // printer speaks protocol 5 or more.
    void FollowMachineChange(int printerType, int protocolVersion);
    // The printer's data of the job's mode (reply 'O', asked for when not
    // yet had) made the job's: its layer thickness, model resolution, head
    // resolution, scatter, maintenance periods and tray offsets go into the
    // process record and the machine record (when the engine holds one),
    // and the interleaving follows the printer's Y resolution. Before a
    // tray is prepared. A layer thickness that is no usable one keeps the
    // station's. A model or support material the printer holds instead of
    // the station's becomes the station's (and the job's first material,
    // with its record), and the update receiver is told (1040). False when
    // the printer gave no data (nothing changes).
    bool ReadPrinterData(CPrinterLink& link);
    // The printer did not give its data (refused or left the query
    // unanswered): the records stay as they were. The update receiver hears
    // that the printer was not read (1036 with 0) and, with `showMessage`
    // and the engine's messages on, the operator that the previous settings
    // are used.
    void TellPrinterDataMissing(bool showMessage);
    // The model, support and further materials the printer's data names
    // become the station's where they are others (the job's first material
    // and record follow a new model material); the update receiver is told
    // (1040) when a model material changed.
    void FollowPrinterMaterials(const CPrinterState& state);
    // The printer data the link holds applied to the given records (a job's
    // own, not the station's), as ReadPrinterData applies it: true when the
    // tray interleaves its rows to reach the printer's Y resolution.
    bool ApplyPrinterDataTo(const CPrinterState& state, Machine_Var& machine,
                            MainFrame_Var& record);
    // The job prints in mode `jobType` (the station's policy chose it, before
    // the tray is prepared): the job's material's record of that mode, with
    // the printer's data over it.
    void ChangeJobType(int jobType, const CPrinterState& printer);
    // The printer of machine type `type` takes further model materials: it
    // mixes them, or holds more than one (by its type, or as it reported).
    static bool IsMultiMaterialMachine(int type, const CPrinterState* printer = nullptr);

    // ---- The printer's material data asked for while a job runs ----
    // The job's sending thread owns the printer link. Another thread (the
    // properties library, as materials are chosen) leaves its query and
    // waits; the sending thread asks the printer after each layer and in its
    // waits for the printer. Answered: `record` holds the printer's data of
    // the materials for the mode of its ResolutionType. NoAnswer: served,
    // the printer gave none (or cannot be asked). TimedOut: not served
    // within `timeoutMs`, the query is withdrawn. Busy: another query waits.
    // NoJob: no sending thread runs (or it ended before serving the query).
    // The record changes only when the query was served.
    enum class MaterialQuery { Answered, NoAnswer, TimedOut, Busy, NoJob };
    MaterialQuery RequestMaterialData(Machine_Var& record, const std::vector<std::string>& names,
                                      int timeoutMs);
    bool IsMaterialDataRequested() const { return m_bMaterialQuery; }
    // A job's sending thread serves queries from now on (true) or no longer
    // (false: a query still waiting is let go unserved).
    void SetSendLoopRunning(bool running);
    bool IsSendLoopRunning() const { return m_bSendLoopRunning; }
    // The sending thread: asks the printer for the waiting query's data
    // through `link`, and lets the query's thread go on.
    void ServeMaterialData(CPrinterLink& link);
    // The machine's memory figures into the debug log (load, physical
    // total and free, swap free); nothing for an estimate or a show-only
    // tray.
    void LogMemoryStatus();
    // The question about the station without a printer has been asked (and
    // not answered with a connection since).
    bool AddressQuestionAsked() const { return m_bAddressAsked; }
    // The monitor is told every layer again until it lags (a send loop
    // starts; PrepareTray does it too). Composing thread.
    void RestartMonitorPeriod() { m_MonitorPeriod.Restart(); }
    int MonitorPeriod() const { return m_MonitorPeriod.Period(); }
    // Composes `slice` for the build monitor's show button and slice
    // controls, on the caller's thread while no job runs: the prepared
    // tray's layer in show-only rows, or, without models, the layer of the
    // bitmap-series job held for showing. The monitor is told of it (1025)
    // once composed. 0 beyond the slices (the slice after the last one is
    // still composed) or without a tray or job, else 1.
    int PreviewSlice(int slice);
    // The planes PreviewSlice composed last (the tray's layer planes, or the
    // bitmap job's); valid on that thread until the next composition.
    SliceLayer PreviewedLayer() const;
    // The build monitor is being closed (its thread). Showing only: the
    // monitor is forgotten and, unless the tray is still being prepared, the
    // shown tray stands prepared as a stopped job's (status 2, or the status
    // stays 6 or 9) at its first slice, so that whoever waited for the
    // showing to end goes on. A print job's monitor: 1035 to the update
    // receiver.
    void OnMonitorClose();
    void SetPrinterSlice(uint16_t slice) { m_nPrinterSlice = slice; }
    int SetNoShowMessages(int value) {
        m_nNoShowMessages = uint16_t(value);
        return value;
    }
    int NoShowMessages() const { return m_nNoShowMessages; }
    // Yes/no questions of the engine; headless (no handler) or with messages
    // suppressed the answer is no, which stops the job.
    void SetQuestionHandler(std::function<bool(const std::string&)> handler);
    bool Ask(const std::string& question);
    // Questions answered with Abort, Retry or Ignore. With messages
    // suppressed the answer is Ignore (the job goes on unattended); without
    // a handler of its own the yes/no handler answers (yes retries, no
    // aborts), and headless the answer is Abort.
    enum class Answer { Abort, Retry, Ignore };
    void SetAbortRetryIgnoreHandler(std::function<Answer(const std::string&)> handler);
    Answer AskAbortRetryIgnore(const std::string& question);
    // Messages the operator reads and acknowledges (a log that cannot be
    // opened); not shown headless or with messages suppressed.
    void SetNoticeHandler(std::function<void(const std::string&)> handler);
    void Notify(const std::string& text);
    // A log that could not be opened: the message sound, and the messages
    // (442/443) shown unless messages are suppressed. Nothing for "".
    void ReportLogFailures(const std::string& messages);
    int m_nDebugMode = 0;

    // ---- Settings and logs ----
    void ApplySettings(const EngineSettings& settings);
    const EngineSettings& Settings() const { return m_Settings; }
    // The station's records, log switches and printer taken again over the
    // settings held (OnGlobalsChanged). The printer's own parameters are read
    // when a job connects, whatever `readPrinter` says. 1 when a machine
    // record is held afterwards. Not while a job runs (the caller checks).
    int LoadGlobalSettings(int readPrinter);
    // A machine record a caller gave as the printer's (bSetEmbededParams):
    // the station's settings made afterwards take it in place of the
    // station's own record (EngineProperties.h). Main thread.
    std::optional<Machine_Var> m_GivenMachine;
    // The engine's worker pool (made at the first ask), for the work of a
    // job's steps that no layer overlaps.
    CWorkerPool& Pool();
    // Records of the additional and composite materials (the applications
    // fill them before a job).
    CMaterialLists& Materials() { return m_Materials; }
    const CMaterialLists& Materials() const { return m_Materials; }
    CBuildLog& Log() { return m_Log; }

    // ---- Data collection ----
    // The job being built names where its record values come from; the
    // engine's own events (an error, a pause) then reach the job's records.
    // `owner` identifies the source for Forget.
    // The source gives the values of a record of the kind it is called with.
    using DataCollectionSource = std::function<DataCollectionState(int kind)>;
    void SetDataCollectionSource(const void* owner, DataCollectionSource source);
    void ForgetDataCollectionSource(const void* owner);
    // Opens every data collection file of the log folder that is closed
    // (made with its header when missing). Returns 6, the number of files.
    int OpenDataCollectionFile();
    // Writes a record of `kind` (0-5) from the current job's values: 1 when
    // it was made, 0 without a job or when the job's number is 0.
    int WriteDataCollectionRecord(int kind, const char* message);

    // ---- Material records of a job ----
    // Makes sure the record of `material` is in the material lists: read
    // through the settings' reader, with the scale factors of the record in
    // use. Nothing for the job's first material or a material listed already.
    // True when a record was stored.
    bool AddMaterialParams(const std::string& material);
    // Grid_Resin and iCarpet_Resin of the record in use: 4 + k for the
    // additional material k most suitable for the grid (the carpet), when one
    // is more suitable than the record in use. A material chosen beyond the
    // job's channels becomes one of them (Settings().materials grows, up to
    // three; the next PrepareTray starts from the materials as given).
    void SelectGridAndCarpetMaterials();
    // The mixes the base materials make on the settings' machine, as the
    // material-mix server lists them once it is told the machine's name;
    // they become the job's composite materials (empty without a server).
    std::vector<std::string> LoadCompositeMaterialList(const std::vector<std::string>& bases);
    const std::vector<std::string>& CompositeMaterials() const { return m_Composites; }
    // 1 when the tray may be built under one UV lamp (the record in use and
    // the records of the models' materials decide with the tray's and the
    // models' sizes); LampMode() is 2 when the materials leave the lamps to
    // the sizes. 0 for a tray that cannot be read.
    int UseSingleUV(const std::string& trayPath);
    int LampMode() const { return m_nLampMode; }

    // ---- The tray ----
    // Reads the tray, makes one model per node and prepares them on the
    // workers. 1 prepared (status 7 in show-only, else the tray is ready),
    // 0 failed with the error set (status 6). `estimateOnly`: prepared for
    // estimates only (the estimate-only flag stays on until the tray is
    // freed): the models are sliced as an estimate measures them, and a
    // tray interleaved in Y is prepared at 300 dpi, the Y resolution it is
    // printed with being kept until the estimate has run
    // (RestoreSavedBuildResY).
    int PrepareTray(const std::string& trayPath, bool showOnly, bool estimateOnly = false);
    // ---- A prepared tray serving again (TrayReuse.cpp) ----
    // 0 when the tray prepared last from `trayPath` may serve as it is: the
    // settings applied since are those it was prepared with, and a tray
    // prepared for estimates only serves only while the estimate-only flag
    // is on. 1 (prepare again) otherwise, or when no tray is prepared.
    int IsTrayChanged(const std::string& trayPath) const;
    // Asked before the prepared tray serves again: the tray file is read
    // again and its model nodes compared with the prepared models. 1: it
    // serves (models that were only moved in X or Y stand at their new
    // places; the records the tray was prepared with are in use again); 0:
    // prepare it again (a node added, removed, turned, raised, excluded, of
    // another file, material, coat or own settings, a model file changed on
    // disk, the settings changed, or a model moved while the layer time
    // compensates the shrink); -1: a model now lies outside the tray
    // (nothing changed). Not while a job composes.
    int ReusePreparedTray(const std::string& trayPath);
    // The prepared tray is shown (status 7) or waits to be printed (2),
    // composed again from its first slice.
    void UsePreparedTray(bool showOnly);
    // Prepares the model of one node of the tray file (named by its tray key
    // or node id) for the estimate dialog: the estimate-only and
    // node-preparation flags on, status 1, the node's material record, and
    // the model prepared on a worker; it joins the prepared models (one
    // prepared earlier from the same node is replaced). 1 prepared (status
    // 8 is left to the estimate that follows), 0 with the error set (status
    // 6) for a node that is not a model of the tray or a model that cannot
    // be prepared. Not while a job composes.
    int OnAddNode(const std::string& trayPath, const std::string& node);
    // The document lost the node of tray key `node` (and what lies below
    // it): the models prepared for an estimate (status 8) of that node go,
    // and the nodes after it in its group move up a place in the prepared
    // tray's record, so that the tray saved without it serves again. 1: the
    // remaining models stand as a fresh preparation of the smaller tray
    // would make them (the caller estimates them again); 2: they would not
    // (another layer time, Y resolution or material list; a twin, an
    // assembly or a clone group), so the tray went and the next estimate
    // prepares it again; 0: nothing of it was prepared, or not status 8.
    int RemoveModelsOfNode(const std::string& node);
    // The tray file the engine's models were prepared from (empty: none).
    std::string PreparedTrayPath() const;
    bool IsEstimateOnly() const { return m_bEstimateOnly; }
    bool IsNodePreparation() const { return m_bNodePreparation; }
    // The estimate-only flag (estimate mode); cleared with the tray.
    void SetEstimateOnly(bool on) { m_bEstimateOnly = on; }
    // ---- What the job estimate asks at its start and end ----
    // Models were added or moved since the models' union was taken: the
    // count of such changes (0: the union stands).
    int ComputeUnionCount() const { return m_nComputeUnion; }
    // Takes the union of the tray and the prepared models' rectangles again
    // when the count is positive (the planes follow its size), and clears
    // the count. On the composing thread.
    void ComputeUnion();
    // A Y resolution kept by an estimate-only preparation goes back into
    // the record in use and is forgotten; false when none was kept.
    bool RestoreSavedBuildResY();
    // Composes the layer of the current slice at the current height (see
    // SetCurrentSlice). 1 composed, 0 nothing to compose or failed. The
    // first layer of a run waits ten times longer for its models; when it is
    // a pedestal layer, slice 0 is composed one layer up before it (the
    // slicers start under that wait) and the layer asked for follows.
    int AssemblyTray();
    // A run through the layers starts (a send loop, the player's run): its
    // first layer is composed as the first (see AssemblyTray). Composing
    // thread.
    void StartFirstLayer() { m_bFirstLayerDone = false; }
    void SetCurrentSlice(int slice);
    // The slice type the models' slicers take their next start layer of a
    // complex carpet from (6: the next layer at height 0 is the second), and
    // the type of the last layer they made (-1 none).
    void SetModelsSliceType(int type);
    int GetModelsLastSliceType() const;
    float SliceHeight(int slice) const; // centre of slice `slice` (from 0)
    int NumberOfSlices() const { return m_nNumberOfSlices; }
    // The top of a model as the tray's height counts it (mm): its box with
    // its cover layers, less what a pedestal has beyond whole layers.
    double ModelTop(const CModel& model) const;
    // The top of the models to build as the tray was prepared (mm).
    double GetPartsTop() const { return m_dPartsTop; }
    const CLayerPlanes& Planes() const { return m_Planes; }
    // Hands the planes of the layer just composed to `taken` and composes on
    // in the planes `taken` held (their dirty rows are cleared as the next
    // layer is placed; planes of another size are made anew). The composing
    // thread, between layers. False when no planes could be made: `taken`
    // and the engine's planes are as they were.
    bool TakePlanes(CLayerPlanes& taken);
    const PixelRect& TrayRect() const { return m_TrayRect; }
    const std::vector<std::unique_ptr<CModel>>& Models() const { return m_Models; }
    // The prepared tray's assemblies (members index Models()) and their
    // masters (empty unless the printer mixes materials).
    const std::vector<AssemblyGroup>& Assemblies() const { return m_Assemblies; }
    const AssemblyMasters& Masters() const { return m_Masters; }
    // Fills the group list with one group model per assembly of the
    // prepared models (see AssemblyGroups.h); a tray without assemblies
    // leaves the list as it is. The list lives until the tray is freed.
    void BuildAssemblyGroups(bool heightMaps);
    const std::vector<std::unique_ptr<CModel>>& Groups() const { return m_Groups; }
    // The prepared tray is printed with Y interleaved: the models are sliced
    // at 600 dpi in Y and every tray layer holds every second row at 300 dpi
    // (the planes' height is half the tray rectangle's, rounded up).
    bool HalfY() const { return m_bHalfY; }
    // The record the composed layers are printed with: an interleaved
    // tray's planes hold the head's own 300 dpi rows, while the slicing
    // record keeps 600 in Y.
    MainFrame_Var PrintedRecord() const {
        MainFrame_Var r = m_Settings.record;
        if (m_bHalfY) {
            r.BuildResY = 300.0f;
            r.ResolutionY = 0.08466667f;
        }
        return r;
    }
    // Waits for every worker of the tray, then frees models and planes.
    void FreeTrayResources();
    // While on, each composed layer keeps a copy of every model's layer for
    // the windows (see ModelLayerCopies.h); any thread.
    void KeepModelLayers(bool on) { m_ModelCopies.SetOn(on); }
    // Copies of the models' layers of `slice` (engine order), or of the
    // layer composed last for -1; slice -1 in the answer when not kept. Any
    // thread.
    ModelLayersOfSlice ModelLayers(int slice) const {
        return slice < 0 ? m_ModelCopies.Last() : m_ModelCopies.Take(slice);
    }

    // Worker wait (ms) before the first layer is multiplied by ten.
    void SetWorkerWait(std::chrono::milliseconds wait) { m_WorkerWait = m_BaseWorkerWait = wait; }
    // The layer time of the tray about to be prepared (its models' boxes as
    // their records scale them) and, with a machine record, the shrink
    // compensation of the record in use, the material records and the
    // assembly masters' for it; the worker wait follows the layer time.
    // Returns the layer time's slice wait (ms; 0 without a machine).
    int CompensateLayerTime(const std::vector<ModelSource>& models,
                            const std::vector<AssemblyGroup>& assemblies);
    // Makes the models of a tray (tests put slicers of their own here).
    using ModelFactory = std::function<std::unique_ptr<CModel>(
        const ModelSource&, const MainFrame_Var&, const ModelContext&)>;
    void SetModelFactory(ModelFactory factory) { m_Factory = std::move(factory); }

    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bCancel{0};

    // The assemblies' overlaps measured last and what they were measured
    // from (CAssemblyOverlaps::Measured keeps them: an estimate and the
    // tray's weight ask one after the other of the same prepared tray).
    struct MeasuredOverlaps {
        std::mutex mutex;
        std::string key;
        std::shared_ptr<const CAssemblyOverlaps> overlaps;
    };
    MeasuredOverlaps& LastOverlaps() const { return m_LastOverlaps; }

private:
    ModelContext MakeModelContext() const;
    // The tray rectangle (the tray box and the models' rectangles) and the
    // `planes` planes of its size.
    // The model list changed as a whole (a prepared model kept or taken
    // out): the index, the per-model layers and the counts follow it, every
    // model counting as prepared.
    void IndexPreparedModels();
    bool SettleTrayRect(int planes);
    // The tray's slice count from its models' tops.
    void CountTraySlices();
    // Whether the model's box lies inside the tray box (its top under the
    // tray's top).
    bool InsideTray(const CModel& model) const;
    // Lifts the models onto the pedestal; a model file that cannot be read
    // fails the preparation (58123) and gives false.
    bool LiftModels(std::vector<ModelSource>& models, const std::vector<AssemblyGroup>& assemblies);
    // One layer's workers and what they report; the composing thread reads
    // the report after waiting for them.
    struct LayerRun {
        CTaskGroup workers;
        CLayerPlanes* planes = nullptr;
        int slice = -1; // -1: nothing pending
        float z = 0;
        std::atomic<int> failed{0};
        std::atomic<int> placeLater{0}; // a model lay outside the tray rectangle
        std::mutex errorMutex;
        std::string error;
        // The models' excluded flags the layer was composed with.
        std::vector<char> excluded;
    };
    // One model's layer as placed into the tray: its planes (first model
    // material, support grid, support material, second and third model
    // material; null when unused) and, interleaved, the rows it keeps.
    struct ModelLayer {
        uint8_t* planes[5] = {};
        int rows = 0;
    };
    // A layer of one model rendered ahead, waiting in the model's ring.
    struct RingSlot {
        enum { kFree, kRendering, kReady };
        int state = kFree;
        int slice = -1;
        int result = 0;
        std::string error;
        AlignedBytes planes[5];
        std::size_t bytes[5] = {};
        ModelLayer layer;
        // Where each of the layer's planes holds pixels, among the first
        // `scanned` bytes (past them anything may lie).
        ByteSpan content[5];
        std::size_t scanned = 0;
    };
    // The layers a model renders ahead: slot k % depth holds layer k.
    struct ModelRing {
        CModel* model = nullptr;
        // Its slots (not named so: Qt programs reserve the word).
        std::vector<RingSlot> layers;
        int next = 0;        // the next layer it renders
        int parity = 0;      // interleaved rows of layer 0; layer k keeps (parity + k) & 1
        bool active = false; // renders in this ring (not excluded, not a twin)
        bool queued = false; // a task renders it or waits on the pool
        bool failed = false; // a layer failed: it renders no further
    };
    // No model was excluded or taken back since the exclusions `excluded`
    // were taken.
    bool SameExclusions(const std::vector<char>& excluded) const;
    void LayerWorker(CModel& model, float z, int type, LayerRun& run);
    static std::string SliceFailureText(const CModel& model, float z, int result);
    // The slice type of slice s at height z (pedestal layers).
    int LayerType(int s, float z) const;
    // Starts the workers of slice s at height z placing into `planes`.
    void StartLayer(LayerRun& run, CLayerPlanes& planes, int s, float z);
    // Waits for a layer's workers; false with the error set on a time-out or
    // a failed model.
    bool WaitLayer(LayerRun& run);
    void WaitForWorkers();
    // ---- Layers composed ahead (ComposeRing.cpp) ----
    // The models render slices first..last ahead, each at its own pace (no
    // worker of an earlier ring may run).
    void StartRing(int first, int last);
    // How many layers the models render ahead (the settings' depth, or the
    // one that follows the workers).
    int AheadDepth();
    // Queues a render of ring `index` when its next slot is free; under
    // m_RingMutex.
    void KickRing(std::size_t index);
    // Ring `ring` may render slice k now (within the ring's window, not
    // above the model, its slot free); under m_RingMutex.
    bool RingCanRender(const ModelRing& ring, int k) const;
    void RingTask(std::size_t index, uint64_t epoch);
    // Renders ring `index`'s next layer; true when the task goes on with the
    // one after it (queued stays set).
    bool RenderRingLayer(std::size_t index, uint64_t epoch);
    // Every model of slice s has it in its ring (rendered or failed); under
    // m_RingMutex.
    bool RingHolds(int s) const;
    // Whether the ring holds slice s at height z for the current exclusions.
    bool RingServes(int s, float z) const;
    // Waits until every model of slice s has it in its ring; false with the
    // error set on a time-out or a failed model; `halted` when the ring
    // stopped short of it (the layer is then composed on request).
    bool WaitRing(int s, bool& halted);
    // Places slice s from the rings into the tray planes, in row bands on
    // the composing thread and the workers; models outside the tray
    // rectangle set `placeLater` (nothing is placed then). With `settle`
    // (whether the support grid wins) the bands settle the planes' overlaps
    // too; true when they did.
    bool PlaceFromRing(int s, bool& placeLater, std::optional<bool> settle);
    // Runs fn(from, to) over bands of the tray plane rows [first, end): the
    // composing thread takes bands itself while the workers that come free
    // take the others; returns when every band is done.
    void RunRowBands(int first, int end, const std::function<void(int, int)>& fn);
    // Settles the overlaps of the tray planes' dirty rows in row bands.
    void SettleOverlaps(int extraMaterials, bool gridWins);
    // Frees the ring's slots of slice s (handed out) and lets the models
    // render up to slice `last`.
    void ReleaseRing(int s, int last);
    // Stops the ring and waits for its workers (the time-out error when one
    // does not end); false then.
    bool DropRing();
    // Stops the ring and waits for its workers without a limit.
    void StopRing();
    // The layer of each model as placed: from its own planes or its ring.
    void TakeOwnLayers();
    ModelLayer OwnLayer(const CModel& model) const;
    const ModelLayer& LayerOf(const CModel& model) const;
    std::chrono::milliseconds LayerWait() const;
    // withParts off: parts composed in their assemblies are left out.
    bool PlaceModels(bool withParts = true);
    // Settles overlaps between the parts of assemblies in their layer
    // planes, and places the parts (they are not placed by their workers).
    void ClaimAssemblyParts(float z);
    bool PlaceAssemblyParts(float z);
    bool PlaceModel(const CModel& model, const ModelLayer& layer, CLayerPlanes& planes);
    // The layer of the current slice at the current height (AssemblyTray
    // without the first layer's warm-up).
    int ComposeLayer();
    // ---- Assemblies composed as one (AssemblyCompose.cpp) ----
    // Some part composed in its assembly takes part in the layer at z.
    bool ComposesAssemblies(float z) const;
    // Composes the parts of the layer (slice s at z) as one and ORs them into
    // the tray planes; false with the error set.
    bool ComposeAssemblies(int s, float z);
    // Splits a tray-sized region of `material` over `planes` (its first
    // material into plane 0) and clears it; false with the error set.
    bool MixRegion(uint8_t* region, const std::string& material, float z, CLayerPlanes& planes);
    // The mix server for regions printed as materials: set for the tray's
    // materials (null: a job of one material, whose regions print in it).
    IZMManager* RegionMixServer() const { return m_bMixJob ? m_pMixServer.get() : nullptr; }
    // Copies the models' layers of slice s (composed and placed) while the
    // copies are on; before the workers start on the next layer.
    void CopyModelLayers(int s, float z);
    void RebuildTrayRect();
    // `rows`: the rows an interleaved layer of the model keeps.
    PixelRect ModelTrayRect(const CModel& model, int rows) const;
    // Rows of the tray planes: the tray rectangle's, halved when interleaved.
    int TrayLines(const PixelRect& rect) const;
    // Which rows of its slice a model keeps in an interleaved layer.
    int InterleaveParity(const CModel& model, int slice) const;
    // Off for trays that cannot be interleaved; the record then builds at
    // 300 dpi in Y.
    void ChooseHalfY();
    // The station's model (support) material becomes `loaded` when it is
    // another; true when the model material changed.
    bool FollowPrinterMaterial(const std::optional<std::string>& loaded, bool support);
    // A multi-material printer's further materials become the station's
    // second and third; true when one of them changed. `wasSecond`: the
    // station's second material before.
    bool FollowPrinterFurtherMaterials(const CPrinterState& state, std::string& wasSecond);
    // The printer's data the link holds made the station's record's (and
    // the machine record's, when the engine holds one); the machine record
    // as the data made it.
    Machine_Var TakePrinterData(const CPrinterState& state);
    // Machines that lower the fine grid's Y resolution build at 300 dpi in
    // Y, not interleaved, a tray with a model of build style 2 or a part of
    // an assembly.
    void ChooseBuildResY(const std::vector<ModelSource>& models);
    // An estimate measures an interleaved tray at the head's own 300 dpi;
    // the Y resolution it is printed with is kept for RestoreSavedBuildResY.
    void MeasureAtHeadResY();
    // The composed layer's status to the build monitor (1025) while the
    // operator follows the build; false when a show-only tray was freed
    // while the monitor drew it.
    bool TellMonitorLayer(int s, float z);
    void Fail(uint16_t code, const std::string& text);
    // The composite materials of the job's materials and, when a model is
    // of one, the mix server set up for the job; false when it cannot be.
    bool PrepareMixes(const std::vector<ModelSource>& models);
    // The mix server knows the job's materials (made when missing); true
    // for a job of one material, which has nothing to mix.
    bool SetMixJob();
    // The models whose records print a region (fine grid, outline, support)
    // as a material get the server; false when it cannot be had.
    bool PrepareRegionMixes();
    // The records of the job's further materials, the models' materials and
    // their coats, and the grid and carpet materials.
    void LoadJobMaterialRecords(const std::vector<ModelSource>& models);
    bool Flipped() const { return !m_bShowOnly; }

    // Status
    std::atomic<int> m_nJobStatus{kJobNone};
    std::atomic<uint16_t> m_nErrorCode{0};
    std::atomic<int> m_nErrorNode{0};
    std::atomic<int> m_nCurrentSlice{0};
    static constexpr int kNoReportedSlice = -0x7FFFFFFF;
    std::atomic<int> m_nReportedSlice{kNoReportedSlice};
    std::atomic<uint16_t> m_nPrinterSlice{0};
    std::atomic<uint16_t> m_nNoShowMessages{0};
    std::atomic<int> m_nModelsToBuild{0};
    std::atomic<int> m_nModelsPrepared{0};
    std::atomic<int> m_nCallerWork{0};
    std::mutex m_HoldMutex;
    std::condition_variable m_HoldMoved;
    int m_nHeldModelsLeft = -1; // m_HoldMutex
    std::atomic<int> m_bCallerWorkStop{0};
    friend class CCallerWork;
    mutable MeasuredOverlaps m_LastOverlaps;
    mutable std::mutex m_ErrorMutex; // the error text is written by workers
    std::string m_sErrorText;
    std::mutex m_TargetMutex;
    mutable std::mutex m_ExclusionMutex; // m_ExclusionFlags
    std::vector<uint8_t> m_ExclusionFlags;
    std::atomic<uint64_t> m_nExclusionGeneration{0};
    platform::events::Target m_UpdateTarget;
    platform::events::Target m_MonitorTarget;
    std::function<bool(const std::string&)> m_Ask;
    std::function<Answer(const std::string&)> m_AskAbortRetryIgnore;
    std::function<void(const std::string&)> m_Notice;

    // Settings
    EngineSettings m_Settings;
    CMaterialLists m_Materials;
    CBuildLog m_Log;
    std::mutex m_DataMutex; // the data collection files and their source
    std::unique_ptr<CDataCollection> m_pDataCollection;
    const void* m_pDataOwner = nullptr;
    DataCollectionSource m_DataSource;

    // Tray
    std::unique_ptr<CWorkerPool> m_pPool;
    LayerRun m_Run;                         // the layer composed on request
    std::vector<CTaskGroup> m_StaleWorkers; // earlier layers' workers that timed out
    // Layers composed ahead: one ring per model that renders (not twins), by
    // model index; ring state under m_RingMutex.
    std::vector<ModelRing> m_Rings;
    std::vector<ModelLayer> m_Layers; // each model's layer being placed, by model index
    std::unordered_map<const CModel*, std::size_t> m_ModelIndex;
    mutable std::mutex m_RingMutex;
    std::condition_variable m_RingChanged;
    CTaskGroup m_RingWorkers;
    std::vector<char> m_RingExcluded; // the exclusions the ring renders with
    int m_nRingFirst = -1;            // the slice the ring hands out next; -1: none
    int m_nRingLast = -1;             // the last slice the models may render
    uint64_t m_nRingEpoch = 0;        // a new ring; tasks of an older one stop
    bool m_bRingHalted = false;       // a task stopped for the job's stop
    int m_nLastComposed = -2;         // the slice composed last
    static constexpr std::size_t kRowLocks = 64;
    // Tray rows under one lock of m_RowLocks: block k of them takes lock
    // k % kRowLocks.
    static constexpr int kLockRows = 16;
    std::mutex m_RowLocks[kRowLocks];
    std::mutex m_DirtyMutex;
    std::vector<std::unique_ptr<CModel>> m_Models;
    std::vector<AssemblyGroup> m_Assemblies;
    std::vector<std::unique_ptr<CModel>> m_Groups;
    AssemblyMasters m_Masters;
    AlignedBytes m_ClaimPlane; // the parts' pixels claimed so far in a layer
    // The tray composes the parts of its assemblies as one, in
    // planes of their own and a buffer of the pixels they leave empty.
    bool m_bAssemblyCompose = false;
    CLayerPlanes m_AssemblyPlanes;
    AlignedBytes m_Vacancy;
    std::size_t m_nVacancyBytes = 0;
    std::size_t m_nClaimBytes = 0;
    CLayerPlanes m_Planes;
    PixelRect m_TrayRect;
    float m_fCurrentHeight = 0;
    int m_nNumberOfSlices = 0;
    double m_dPartsTop = 0;
    std::atomic<bool> m_bShowOnly{false};
    bool m_bStationTrayParams = false;
    std::atomic<bool> m_bCancelToCaller{false};
    std::atomic<bool> m_bSlicePreview{false};
    std::atomic<bool> m_bFollowSection{false};
    std::atomic<bool> m_bOffline{false};
    std::atomic<bool> m_bAddressAsked{false};
    std::mutex m_AddressMutex; // the address handler
    // The material data query waiting for the sending thread, and its result.
    std::mutex m_MaterialQueryMutex;
    std::condition_variable m_MaterialQueryServed;
    std::atomic<bool> m_bMaterialQuery{false};
    Machine_Var m_MaterialQueryRecord{};
    std::vector<std::string> m_MaterialQueryNames;
    bool m_bMaterialQueryAnswered = false;
    bool m_bMaterialQueryServed = false;
    std::atomic<bool> m_bSendLoopRunning{false};
    // The thread that serves queries: it never waits for itself.
    std::atomic<std::thread::id> m_MaterialQueryServer{};
    std::function<std::string()> m_AddressHandler;
    CMonitorPeriod m_MonitorPeriod;
    // The bitmap job PreviewSlice showed last and its planes.
    std::shared_ptr<CBitmapShow> m_pPreviewBitmap;
    SliceLayer m_BitmapLayer;
    bool m_bHalfY = false;
    int m_nLampMode = 0;
    // The count of the job's materials as given, when the grid or carpet
    // material was added to them (0: as given).
    std::size_t m_nGivenMaterials = 0;
    bool m_bFirstLayerDone = false;
    // The operator is asked about overlapping models once per tray shown:
    // after a merge was accepted the later layers merge silently.
    bool m_bOverlapCheckPending = false;
    // The layer being composed is the first layer's warm-up (see
    // AssemblyTray): the run's first layer is still to come.
    bool m_bWarmingUp = false;
    bool m_bTrayFreed = true;
    std::chrono::milliseconds m_WorkerWait{60000};
    std::chrono::milliseconds m_BaseWorkerWait{60000}; // before a layer time raises it
    ModelFactory m_Factory;
    // What the prepared tray was made from (null: nothing that may serve
    // again), and the fingerprint of the settings as last applied.
    std::unique_ptr<PreparedTray> m_pPrepared;
    std::string m_sGivenSettings;
    std::atomic<bool> m_bEstimateOnly{false};
    std::atomic<bool> m_bNodePreparation{false};
    std::atomic<int> m_nComputeUnion{0};
    // The record's BuildResY before an estimate-only preparation set 300.
    std::optional<float> m_SavedBuildResY;
    std::vector<std::string> m_Composites; // the job's composite materials
    std::shared_ptr<IZMManager> m_pMixServer;
    bool m_bMixJob = false; // the server was told this tray's materials
    CModelLayerCopies m_ModelCopies;
};

// The process's engine object (the exports work on it).
CLayerSectionApp& TheApp();

// One estimate, check or placement run on the caller's thread: a stop from
// before it began does not reach it, one made while it runs does.
// Thread rule: the calling thread, around the run.
class CCallerWork {
public:
    explicit CCallerWork(CLayerSectionApp& app);
    ~CCallerWork();
    CCallerWork(const CCallerWork&) = delete;
    CCallerWork& operator=(const CCallerWork&) = delete;

private:
    CLayerSectionApp& m_App;
};
