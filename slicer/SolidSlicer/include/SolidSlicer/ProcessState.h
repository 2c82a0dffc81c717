#pragma once
// Process-wide slicer state shared by every model prepared or sliced in this
// process: the cancel flag, the preparation progress a monitor polls, the two
// preparation counters, the check mode and the processor level.
// Thread rule: any thread; every value is atomic, readers may see a value one
// update old.
#include "SolidSlicer/SolidSlicerExport.h"

// Sets the cancel flag. Clearing it also resets the progress (no model followed,
// stage -2, fraction 0, finished count 0).
SOLIDSLICER_API void SetCancel(bool cancel);
SOLIDSLICER_API bool GetCancel();

SOLIDSLICER_API int GetInPrepCount();
SOLIDSLICER_API int Get2BePrepCount();
SOLIDSLICER_API void Clear2BePrepCount();

// Writes the fraction of the followed model's stage and the stage's text into
// `text` (at most 24 bytes with the terminating zero; empty while the stage is
// negative). Returns the number of followed models that finished.
SOLIDSLICER_API int GetPrepStatus(char* text, float* fraction);

// Stores the check-mode byte and returns it.
SOLIDSLICER_API int SetCheckMode(int mode);
SOLIDSLICER_API int GetCheckMode();

// True when the processor level detected at load is above 0 (SSE present).
SOLIDSLICER_API bool IsPentium3CPU();
// Detects the processor level again, keeps it, true when SSE2 is present.
SOLIDSLICER_API bool IsPentium4CPU();
