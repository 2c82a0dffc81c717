#pragma once
// The texts of a job's row in the client's two lists. Both have the eight
// columns of the server's queue list; in the history column 2 is
// "Finished" instead of the owner.
// Thread rule: any thread.
#include "LocalJQUi/LocalJQUiExport.h"
#include "jq/Myel.h"

#include <string>
#include <vector>

namespace localjqui {

// The history's headers: the queue's, with "Finished" in column 2.
LOCALJQUI_API std::vector<std::string> HistoryHeaders();
// Column 1: the state's text; building, paused and stopping jobs add their
// progress, "Building (50.0%)".
LOCALJQUI_API std::string StatusText(const myel& job);
// Column 3: a completed job's run time within a day ("HH:MM", whole days
// dropped), else the estimated build time in whole hours and minutes.
LOCALJQUI_API std::string BuildTimeText(const myel& job);
// Every column; `materials` model materials count, `modeName` is column 6.
LOCALJQUI_API std::vector<std::string> RowTexts(const myel& job, bool history, int materials,
                                                const std::string& modeName);

} // namespace localjqui
