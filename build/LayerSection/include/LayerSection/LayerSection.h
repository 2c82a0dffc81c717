#pragma once
// The build engine's exports. One engine object per process holds the job
// state; every export works on it and none throws. A failure is an error
// code (1000-1019, or 1 for a stop by the printer), an error text and job
// status 6: read GetStatus, GetError and GetErrorNode.
//
// Status reports go to the receiver given with SetUpdateTarget (see
// platform/Events.h): event 1034 with the job status in wParam and the slice
// in lParam, and the other numbers of JobStatus.h. Reports are posted, and
// the few that wait for the receiver wait a bounded time.
//
// Thread rule: the status getters and the job control from any thread (the
// job control calls are serialised inside); the tray-layer and log calls
// from one thread at a time.
#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSectionExport.h"
#include "LayerSection/PrinterLink.h"
#include "LayerSection/SlicePacket.h"
#include "platform/Events.h"

#include <cstdint>
#include <functional>
#include <string>

struct Machine_Var;
struct MainFrame_Var;

// The receiver of status events; an empty target reports nothing.
LAYERSECTION_API void SetUpdateTarget(platform::events::Target target);

// ---- Job control (C++) ----
// The printer every job prints to from now on. Until this is called, each
// job start takes the station settings of the properties library (printer
// address, port and time-outs).
LAYERSECTION_API void SetJobPrinter(const std::string& address, int port,
                                    const PrinterLinkSettings& link);
// Waits until no build thread runs: true, or false after timeoutMs.
LAYERSECTION_API bool WaitForJobThread(int timeoutMs);
// The player of preview runs (PreviewRun): called on the build thread with
// each layer composed (layer from 0, the layer count, the planes, valid
// during the call only). Empty: no player.
LAYERSECTION_API void
SetPreviewPlayer(std::function<void(int layer, int layers, const SliceLayer& planes)> shown);
// The player of the layers print jobs send (the outgoing slices): called on
// the engine's packing thread with each layer as it is packed for the
// printer (layer from 0, the layer count, the planes as the packet has them,
// valid during the call only). A job takes the player set when it starts.
// Empty: no player.
LAYERSECTION_API void
SetOutgoingPlayer(std::function<void(int layer, int layers, const SliceLayer& planes)> shown);

// How far the preparation of a tray's models has come.
struct PrepStatus {
    float fProgress = 0;   // the current step of the model followed, 0 to 1
    int32_t nModels = 0;   // the models of the tray being prepared
    int32_t nPrepared = 0; // of them, prepared so far
    char sText[101] = {};  // the step's name ("Parsing STL file", ...); may be empty
};

extern "C" {
// ---- Status ----
LAYERSECTION_API int GetStatus();
LAYERSECTION_API int GetCurrSlice();
LAYERSECTION_API int InBuild();
LAYERSECTION_API bool GetIsPrint();
// The error text; valid on the calling thread until its next GetError call.
LAYERSECTION_API const char* GetError();
LAYERSECTION_API int GetErrorNode();
LAYERSECTION_API int GetErrorCode();
LAYERSECTION_API int GetNumOfSlices();
LAYERSECTION_API int GetDebugMode();
LAYERSECTION_API int TogleDebugMode();
LAYERSECTION_API int SetNoShowMessages(int value);
// The job type (print mode) of the record the engine works with.
LAYERSECTION_API int GetJobType();
// 1 when the engine holds a machine record, else 0.
LAYERSECTION_API int IsMParamsInit();
// The printer type of the engine's machine record; 0 without one.
LAYERSECTION_API int GetMashineVersion();
// The caller's machine record (553 bytes) as the printer's parameters, for
// a process that reaches the printer only through its job queue server: it
// becomes the station's current machine record, and the trays estimated and
// checked afterwards take it (the station's process record keeps its
// settings; the X resolution becomes the record's model resolution). 1
// taken; null: later preparations lay no given record over the station's
// current one (0).
LAYERSECTION_API int bSetEmbededParams(const Machine_Var* machine);
// The current material's records for the following jobs: the process record
// and, when the engine holds a machine record (and `machine` is given), the
// machine record replace the engine's and the station's current ones. The
// name is not used. 1 taken, 0 for a null record or while a job runs.
LAYERSECTION_API int SetLiquidParams(const char* resin, const MainFrame_Var* frame,
                                     const Machine_Var* machine);
// 1 when jobs work without a printer: the station has no printer (its
// address is "UNKNOWN" and the operator chose not to connect), or no printer
// address is configured at all; else 0.
LAYERSECTION_API int IsOffLine();
// The preparation's progress into *status (nothing for null): the slicer's
// step and its fraction, the models to build and the models prepared (the
// smaller of the engine's and the slicer's counts; the engine's own while an
// estimate, a placement check or an automatic placement prepares them). Returns the slicer's
// count of models prepared. Meaningful while the job status is 1; the
// slicer's figures start again at each preparation.
LAYERSECTION_API int GetPrepStatus(PrepStatus* status);
// Holds the preparation of models where a caller chose, for a test to see
// the work under way however fast the computer is: from now on `models` more
// models may begin their preparation, and the next one waits until the hold
// is moved on (called again) or lifted (a negative count), or Stop is called,
// which lifts it. Lifted unless called. Any thread.
LAYERSECTION_API void HoldPreparation(int models);

// ---- Log ----
// debugOnly 0: the log and the debug log, else the debug log alone.
LAYERSECTION_API void WriteLogStr(const char* text, int debugOnly);
LAYERSECTION_API void ReopenWriteLogStr(const char* text);

// ---- Job control ----
// A tray is named by the path of its scene file. A job runs on the engine's
// own build thread: these calls return at once (CancelJob waits for the build
// thread, which its stop request wakes at once), and the job's course arrives
// as status events and through GetStatus, GetCurrSlice and GetError:
//   1 preparing -> 0 printing (10: a new layer) -> 3 ending -> 5 done,
//   or 2 stopped (Stop), 6 failed (GetErrorCode, GetError), 9 cancelled;
//   Pause: 0 -> 4 paused -> Continue -> 0.
// Before printing, the printer's materials and mode are checked against the
// tray (1009 when they do not fit).

// Prepares the tray and prints it from its first layer (showOnly: prepares
// it for showing only, status 7). 1 when the job started or this tray is
// printing already; 0 when nothing started (empty path, another job runs).
LAYERSECTION_API int Build(const char* trayPath, int showOnly, const char* jobName, int jobNumber,
                           const char* buildText);
// A paused job is resumed (1). Otherwise the tray is printed from `slice`
// (the printer continues the job when slice > 0), the prepared tray reused
// when it is unchanged. After a Stop, GetCurrSlice is the last layer the
// printer printed: Continue from GetCurrSlice() + 1 prints the rest.
LAYERSECTION_API int Continue(const char* trayPath, int slice, const char* jobName, int jobNumber,
                              int initialJobNumber, int trayJobNumber, const char* buildText);
// The tray again from its first layer (nothing when a job runs).
LAYERSECTION_API void Restart(const char* trayPath, int jobNumber);
// Ends the job at its next layer: the printer is told to stop and the job
// ends with status 2, the tray kept for Continue. While the tray is prepared
// the job ends as cancelled (6, 1003). An estimate (Estimate,
// EstimateMaterials, ReEstimate4OtherMode), a placement check or an automatic
// placement under way on another thread ends at its next model the same
// way: the call returns no figures (0, or -1 for the check and -2 for the
// placement) and the status is 6 with 1003.
LAYERSECTION_API void Stop();
// The printer pauses at its next layer request (status 4) until Continue.
// Stop, Pause and Continue act on a bitmap-series job (ImportBitmapsFile)
// while one prints.
LAYERSECTION_API void Pause();
// Prepares the tray for showing only (status 7), as Build with showOnly, and
// returns once that preparation has ended: 1 shown, 0 when a job runs or the
// preparation failed. A preparation under way is waited for first; neither
// wait lasts more than ten minutes.
LAYERSECTION_API int ShowShadow(const char* trayPath);
// Stops the job as Stop does, waits for the build thread and frees the tray;
// the status is 9 afterwards. 1 when a job was in build, else 0.
LAYERSECTION_API int CancelJob();
// A preview run: the tray (prepared, or the prepared one reused) is composed
// layer by layer on the build thread from `fromSlice`, `step` layers at a
// time (at least 1), `delayMs` apart, each layer handed to the preview player
// (SetPreviewPlayer) with nothing sent to a printer. Status 0 while it runs
// (10 with each layer, the layer in GetCurrSlice), 7 at its end; Stop ends it
// at the next layer (7 too), CancelJob ends it and frees the tray (9).
// 1 started, 0 not (empty path, a job runs).
LAYERSECTION_API int PreviewRun(const char* trayPath, int fromSlice, int step, int delayMs);
// 0 holds a preview run after the layer it showed, 1 lets it go on (the
// default).
LAYERSECTION_API void SetPreviewPlay(int play);

// ---- Tray layer ----
// Composes the tray layer of the current slice; 1 composed, 0 nothing to
// compose or failed (status 6 and the error tell which).
LAYERSECTION_API int AssemblyTray();
// The printer's data of `count` materials for a resolution type, into the
// machine record, while a job runs: the job's thread asks the printer
// between layers; the call waits for it (5 s at most; then the record takes
// the engine's machine record). Without a job nothing changes.
LAYERSECTION_API void ReadLiquidsParams(Machine_Var* record, int resolutionType,
                                        const char* const* names, int count);
}
