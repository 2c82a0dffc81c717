#pragma once
// The printer's status and tanks for other programs (the job queue server, the
// tray application): the exports below. Between jobs the first of them that
// needs the printer opens a link of the engine's own to the station's printer
// (never earlier: a program that links the engine does not connect at load)
// and keeps it until CloseConection or a failure. While a job prepares or
// runs, the job's sending thread owns the printer's link: a status wanted then
// is left for it, and the caller waits a bounded time for its answer.
//
// Thread rule: any thread; a call may wait up to 4 s for a running job, and
// between jobs for the connection's time-outs.
#include "LayerSection/LayerSectionExport.h"
#include "LayerSection/MachineStatus.h"

struct Machine_Var;

extern "C" {
// Asks the printer for its status now, or, while a job runs, leaves the
// question for the job's sending thread and returns. The answer is reported
// as event 1036 (1 read, 0 failed) and, read, 1039 (model and support tank
// weights in grams).
LAYERSECTION_API void ReadLiquidsStatus();
// The printer's status record (41 bytes) into *status. A record less than 4 s
// old is handed out again without asking the printer. 1 with a record the
// printer sent; otherwise 0 while the engine holds a link (or works off-line
// with one), -1 when it holds none.
LAYERSECTION_API int GetMachineStatus(CMachineStatus* status);
// The tanks in grams: for each entry its full weight, current content and the
// job's estimated use (0 without a job). The caller passes arrays of *count
// entries (at least 3) and receives the number filled: 3 for a one-material
// machine (model, support, waste container), up to 5 with further model
// materials; the last entry is always the waste container, whose "content"
// is its free room.
LAYERSECTION_API void GetLiquidsValues(int* full, int* current, int* used, int* count);
// Whether the printer can be reached: while a job holds the link, 1; else the
// engine's link is opened (or checked) to the configured printer, 1 when it
// is connected. A failure reports error 1010 and status 6.
LAYERSECTION_API int isConnect();
// Drops the engine's link between jobs (a running job keeps its own).
LAYERSECTION_API void CloseConection();
// The station's settings were changed (the caller has its properties
// library read them again): the engine takes the station's records, log
// switches and printer again, and a status of another printer than the one
// now configured is neither kept nor asked for again. Nothing while a job
// prepares or runs: it keeps the settings it started with, the next job
// takes the new ones. `readPrinter` is accepted for callers that pass it:
// the printer's own parameters are read when a job connects. 1 when the
// engine holds a machine record afterwards (ready for a job), else 0.
LAYERSECTION_API int OnGlobalsChanged(int readPrinter);
// The printer's machine parameters into *machine (553 bytes), for the
// properties library when it asks the printer (GetMachineVar): while a job
// runs, the job's machine record (read from the printer as it connected);
// otherwise the printer's data of the station's mode, asked over the
// engine's own link, with the machine type it reports. 1 read; 0 (the record
// unchanged, event 1036 with 0) without a printer or an answer. The first
// argument (show a message) is accepted for callers that pass it; the
// engine shows none.
LAYERSECTION_API int bReadEmbededParams(int showMessage, Machine_Var* machine);
// Before a tray is sent: the station's printer's loaded materials against
// the tray's model materials (names, one a line) in job type `jobType` (255:
// the engine's), as the job's start will check them. 0 when they go
// together or the printer cannot tell (not reached, busy with a job, gives
// no data); else the message number (407 the mode, 410 another material,
// 507 the materials of a multi-material job) with its text into `text`
// (`len` bytes with the terminating zero).
LAYERSECTION_API int CheckPrinterMaterials(const char* trayMaterials, int jobType, char* text,
                                           int len);

// For one model-material channel (0 the first): the grams the job still has
// to use of it (its estimate less what the sent layers used; 0 while no job
// is in build) and the grams in its tank as the printer last weighed it.
LAYERSECTION_API void GetLiquid2Values(int* remaining, int* inTank, int channel);
// The materials the station prints with, as one text into buf (len bytes
// with the terminating zero): the current model material; on a
// multi-material machine "ADDITIONAL, CURRENT", on a three-material machine
// "SECOND ADDITIONAL, ADDITIONAL, CURRENT" (when buf has room for them).
LAYERSECTION_API void GetCurrentResins(char* buf, int len);
// When the job will be ready: its start (seconds since 1970) plus the time
// it waited for the printer, was paused and heated; 0 before a job started.
LAYERSECTION_API int GetReadyTime();
// The height (mm) of the tray the engine holds: its slices times the layer
// thickness; 0 without one.
LAYERSECTION_API float GetTrayHeight();
}
