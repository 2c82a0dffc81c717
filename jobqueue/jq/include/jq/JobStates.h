#pragma once
// The states of a job (`CJobInfo::iState`), as the server and the job lists
// use them; the numbers are stored in the queue files and sent to clients.
#include "jq/jqExport.h"

#include <cstdint>
#include <string>

namespace jq {

enum JobState : int32_t {
    kStateBuilding = 0,
    kStatePreprocessing = 1,
    kStateStopped = 2,
    kStateStopping = 3,
    kStatePaused = 4,
    kStateCompleted = 5,
    kStateError = 6,
    kStatePreviewing = 7,
    kStateEstimated = 8,
    kStateDeletedRunning = 9,
    kStateError10 = 10,
    kStateSpooling = 11,
    kStateWaiting = 12,
    kStateEditing = 13,
    kStateOnSchedule = 14,
    kStateUnpacking = 15,
    // The tray application dropped the edit it had taken the job for: the
    // job went to the history as it was before the edit.
    kStateCanceled = 16,
};

// `bFlags` bits.
enum JobFlag : uint8_t {
    kFlagPacked = 1,      // the package is a packed tray still to be unpacked
    kFlagOwnFolder = 2,   // the job has a folder of its own, deleted with it
    kFlagKeepPackage = 4, // the package is kept when the job is deleted
    kFlagEditedByLink = 8 // came back from an edit over the link
};

// The text a job list shows for a state; empty for 9 and unknown states.
JQ_API const char* StateText(int32_t state);

// A list's state text of a job: a failed job's (6, 10) is followed by the
// first line of its failure's text (kept in `sText3`), "Error: TEXT".
JQ_API std::string StateText(int32_t state, const std::string& failure);

} // namespace jq
