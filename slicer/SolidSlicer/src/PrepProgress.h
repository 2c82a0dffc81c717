#pragma once
// The progress hook of every long preparation loop, and the counters the
// slicer's entry points keep. Thread rule: any thread.

// Status texts of the preparation stages 0..11.
inline constexpr const char* kPrepStageTexts[] = {
    "Parsing STL file",      "Parsing SLC file",         "Filling upper zbuffer",
    "Filling lower zbuffer", "Filling vertical zbuffer", "Thickening",
    "Carpet Thickening",     "Thin Support Thickening",  "Checking thin walls",
    "Applying Filter",       "Prepare for Slicing",      "Orientating..."};
inline constexpr int kPrepStageCount = 12;

// Reports the progress of model `modelId` in `stage`. Throws the text "Cancel"
// (a const char*) when the cancel flag is set; preparations catch it and end
// with result 0. Only the first model to report is followed until it ends.
void ReportPrepProgress(int stage, int modelId, float fraction);

// The two preparation counters kept by the entry points of the slicer.
void IncrementToBePrepCount();
void EnterPreparation();
void LeavePreparation();

// Puts the whole process state back to its load-time values (tests only).
void ResetProcessStateForTests();
