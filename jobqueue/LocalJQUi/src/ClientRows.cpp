/*
 * Builds the header and cell texts for job rows. Both start from the shared jqui column texts and
 * overwrite single columns by index, so the column order there must stay in step with the indexes
 * here.
 */
#include "LocalJQUi/ClientRows.h"

#include "VarnoJQUi/JobRows.h"
#include "jq/JobStates.h"

#include <algorithm>
#include <cstdio>

namespace localjqui {

std::vector<std::string> HistoryHeaders() {
    std::vector<std::string> headers = jqui::ColumnHeaders(false);
    headers[2] = "Finished";
    return headers;
}

// A state not listed gives an empty text. Slice 50 of 200 in a progress state adds "(25.0%)".
std::string StatusText(const myel& job) {
    const char* text = "";
    bool progress = false;
    switch (job.iState) {
    case jq::kStateBuilding:
    case jq::kStatePaused:
    case jq::kStateStopping:
        progress = true;
        [[fallthrough]];
    case jq::kStatePreprocessing:
    case jq::kStateStopped:
    case jq::kStateError:
    case jq::kStateError10:
    case jq::kStateCompleted:
    case jq::kStatePreviewing:
    case jq::kStateSpooling:
    case jq::kStateWaiting:
    case jq::kStateEditing:
    case jq::kStateCanceled:
        text = jq::StateText(job.iState);
        break;
    default:
        break;
    }
    // Error states also pass the job's sText3 to StateText and never show a percentage.
    if (job.iState == jq::kStateError || job.iState == jq::kStateError10)
        return jq::StateText(job.iState, job.sText3);
    // Also keeps the division below from a zero slice count.
    if (!progress || job.iNumSlices <= 0)
        return text;
    const int slice = job.iCurSlice < 0 ? 0 : job.iCurSlice;
    char line[64];
    std::snprintf(line, sizeof line, "%s (%.1f%%)", text,
                  double(slice) * 100.0 / double(job.iNumSlices));
    return line;
}

std::string BuildTimeText(const myel& job) {
    if (job.iState == jq::kStateCompleted && job.tStart > 0) {
        // The time the build took; less than a minute shows its minute begun.
        const int64_t span = std::max<int64_t>(60, job.tEnd - job.tStart);
        char text[16];
        // A span of 3725 seconds gives "01:02"; leftover seconds are dropped.
        std::snprintf(text, sizeof text, "%2.2d:%2.2d", int(span / 3600 % 24), int(span / 60 % 60));
        return text;
    }
    return jqui::SecondsToHM(job.iTime < 0 ? 0 : job.iTime);
}

std::vector<std::string> RowTexts(const myel& job, bool history, int materials,
                                  const std::string& modeName) {
    std::vector<std::string> c = jqui::ColumnTexts(job, false, materials, modeName);
    c[1] = StatusText(job);
    // Column 2 is the one HistoryHeaders renames, so both must change together.
    if (history)
        c[2] = jqui::FinishedText(job.tEnd);
    c[3] = BuildTimeText(job);
    return c;
}

} // namespace localjqui
