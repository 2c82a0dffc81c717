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
// Thread rule: the status getters from any thread; the job operations from
// one thread at a time.
#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSectionExport.h"
#include "platform/Events.h"

// The receiver of status events; an empty target reports nothing.
LAYERSECTION_API void SetUpdateTarget(platform::events::Target target);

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

// ---- Log ----
// debugOnly 0: the log and the debug log, else the debug log alone.
LAYERSECTION_API void WriteLogStr(const char* text, int debugOnly);
LAYERSECTION_API void ReopenWriteLogStr(const char* text);

// ---- Tray layer ----
// Composes the tray layer of the current slice; 1 composed, 0 nothing to
// compose or failed (status 6 and the error tell which).
LAYERSECTION_API int AssemblyTray();
}
