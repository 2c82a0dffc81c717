#pragma once
// The texts of a job's row in the server's lists, as the operator reads them.
// Columns: 0 "Job Name", 1 "Status", 2 "Owner", 3 "Build Time", 4 "Model
// Consumption", 5 "Support Consumption", 6 "Printing Mode", 7 "Material";
// the history adds 8 "Finished".
// Thread rule: any thread.
#include "VarnoJQUi/VarnoJQUiExport.h"
#include "jq/Myel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jqui {

inline constexpr int kColumnCount = 8;
inline constexpr int kHistoryColumnCount = 9;
VARNOJQUI_API const std::vector<std::string>& ColumnHeaders(bool history);

// "HH:MM" of a duration in seconds.
VARNOJQUI_API std::string SecondsToHM(int seconds);
// An estimated consumption in mg as whole grams: rounded, at least 1.
VARNOJQUI_API int EstimatedGrams(float mg);
// Column 4: the first `materials` estimated figures "%d g." joined by ","
// when one of them is above 0, else empty; column 5 likewise for support.
VARNOJQUI_API std::string ModelConsumption(const CJobInfo& job, int materials);
VARNOJQUI_API std::string SupportConsumption(const CJobInfo& job, int materials);
// Column 8: "Didn't Start", or "HH:MM DD Mon " of the end in local time.
VARNOJQUI_API std::string FinishedText(int64_t tEnd);
// Every column of a row; modeName is column 6.
VARNOJQUI_API std::vector<std::string> ColumnTexts(const myel& job, bool history, int materials,
                                                   const std::string& modeName);

// The date ("%x") and time without seconds ("%H:%M") of a time, local.
VARNOJQUI_API std::string DateText(int64_t t);
VARNOJQUI_API std::string TimeText(int64_t t);

} // namespace jqui
