/*
 * Turns a job record into the strings of one table row, for either the queue or the history, which
 * has one more column. ColumnTexts fills the cells by fixed index through the smaller formatters,
 * so its indices must stay in step with the order of ColumnHeaders.
 */
#include "VarnoJQUi/JobRows.h"

#include "jq/JobStates.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace jqui {

namespace {

std::string Strftime(const char* format, int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    if (!localtime_r(&tt, &local))
        return {};
    char text[128];
    // When the result doesn't fit, strftime returns 0 and the buffer is unspecified; building from
    // n then gives an empty string.
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

std::string Grams(int grams) {
    return std::to_string(grams) + " g.";
}

} // namespace

const std::vector<std::string>& ColumnHeaders(bool history) {
    static const std::vector<std::string> queue{"Job Name",
                                                "Status",
                                                "Owner",
                                                "Build Time",
                                                "Model Consumption",
                                                "Support Consumption",
                                                "Printing Mode",
                                                "Material"};
    // Copies queue, so it must be initialised after it; both lists are built once and returned by
    // reference.
    static const std::vector<std::string> past = [] {
        auto h = queue;
        h.push_back("Finished");
        return h;
    }();
    return history ? past : queue;
}

// Leftover seconds are dropped: 5430 gives 1 hour and 1830 s, or 30.5 minutes, shown as "01:30".
// Hours may run past two digits.
std::string SecondsToHM(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%2.2d:%2.2d", seconds / 3600,
                  int(float(seconds % 3600) / 60.0f));
    return text;
}

// Rounds milligrams to the nearest gram, but never below 1: 1499 gives 1, 1500 gives 2, 200 gives
// 1.
int EstimatedGrams(float mg) {
    const int grams = int(mg / 1000.0f + 0.5f);
    return grams < 1 ? 1 : grams;
}

// Empty when no counted material has a positive amount. Otherwise the amounts are joined by
// commas: 12400 and 2600 with two materials give "12 g.,3 g.".
std::string ModelConsumption(const CJobInfo& job, int materials) {
    if (materials > 8)
        materials = 8;
    bool any = false;
    for (int i = 0; i < materials; ++i)
        any = any || job.afModelCmptn[i] > 0;
    if (materials <= 0 || !any)
        return {};
    std::string text;
    for (int i = 0; i < materials; ++i) {
        if (i)
            text += ',';
        text += Grams(EstimatedGrams(job.afModelCmptn[i]));
    }
    return text;
}

std::string SupportConsumption(const CJobInfo& job, int materials) {
    // Support is shown just when the model column has text, so the two cells are blank together.
    return ModelConsumption(job, materials).empty() ? std::string()
                                                    : Grams(EstimatedGrams(job.fSpprtCmptn));
}

std::string FinishedText(int64_t tEnd) {
    if (tEnd < 1)
        return "Didn't Start";
    return TimeText(tEnd) + " " + Strftime("%d %b ", tEnd);
}

std::string DateText(int64_t t) {
    return Strftime("%x", t);
}

std::string TimeText(int64_t t) {
    return Strftime("%H:%M", t);
}

std::vector<std::string> ColumnTexts(const myel& job, bool history, int materials,
                                     const std::string& modeName) {
    std::vector<std::string> c(history ? kHistoryColumnCount : kColumnCount);
    c[0] = job.sTitle;
    c[1] = jq::StateText(job.iState, job.sText3);
    c[2] = job.sOwner;
    if (history) {
        // The time the build took; less than a minute shows its minute begun.
        const int64_t took =
            job.tStart > 0 ? std::max<int64_t>(60, job.tEnd - job.tStart) : job.tEnd - job.tStart;
        // A completed job shows its measured span, other states iTime. Start 1000 and end 1030
        // give 30 s, raised to 60, hence "00:01".
        c[3] = SecondsToHM(job.iState == jq::kStateCompleted ? int(took) : job.iTime);
        c[8] = FinishedText(job.tEnd);
    } else {
        // Without a positive estimate the cell stays blank instead of reading "00:00".
        c[3] = job.iTime < 1 ? std::string() : SecondsToHM(job.iTime);
    }
    c[4] = ModelConsumption(job, materials);
    c[5] = SupportConsumption(job, materials);
    c[6] = modeName;
    c[7] = job.sResin;
    return c;
}

} // namespace jqui
