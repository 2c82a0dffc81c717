#pragma once
// Job status and error codes of the build engine, and the numbers of the
// events it reports to the host's receiver (see LayerSection.h).
#include <cstdint>

enum JobStatus : int32_t {
    kJobPrinting = 0,
    kJobPreparing = 1,
    kJobStopped = 2,
    kJobEnding = 3,
    kJobPaused = 4,
    kJobDone = 5,
    kJobError = 6,
    kJobPreparedForShowing = 7,
    kJobPreparedForEstimate = 8,
    kJobNone = 9,
    // Never stored: reports the current status and slice again.
    kJobReportAgain = 10,
};

// Error codes (GetError gives the text).
enum JobError : uint16_t {
    kErrNone = 0,
    kErrStoppedByPrinter = 1,
    kErrModelOutsideTray = 1000,
    kErrModelNotPrepared = 1001,
    kErrPreparationFailed = 1002,
    kErrPreparationCancelled = 1003,
    kErrSliceFailed = 1004,
    kErrWorkerWaitFailed = 1005,
    kErrWorkerTimeout = 1006,
    kErrComposeFailed = 1007,
    kErrModelsOverlap = 1008,
    kErrMaterialMismatch = 1009,
    kErrNoConnection = 1010,
    kErrSendFailed = 1011,
    kErrAckTimeout = 1012,
    kErrBadReply = 1013,
    kErrNoPacketMemory = 1014,
    kErrModelsBelowTray = 1015,
    kErrPacketFailed = 1016,
    kErrEmptySlice = 1017,
    kErrTrayBelowCarpet = 1019,
};

// Event numbers sent to the receiver given with SetUpdateTarget.
enum EngineEvent : uint32_t {
    kEventEstimateRefresh = 1025, // to the estimate dialog
    kEventJobStatus = 1034,       // wParam status (0-10), lParam slice
    kEventMonitorClosed = 1035,
    kEventPrinterStatus = 1036,
    kEventTankEmpty = 1037,
    kEventMaterialLeft = 1038, // wParam model grams, lParam support grams
    kEventTankWeights = 1039,
    kEventOtherMaterials = 1040,
};
