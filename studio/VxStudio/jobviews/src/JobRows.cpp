/*
 * Turns one job record and the station's settings into the text cells of a job list row, and
 * supplies the matching headers and column widths. FillJobRow gathers the status, build time,
 * consumption and material texts; JobColumns names the cells in the same order. Both add the
 * printing mode under the same condition, so a change to the order or the condition in one must be
 * made in the other. The functions keep no state between calls.
 */
#include "VxJobViews/JobRows.h"

#include "JobTexts.h"

#include "jq/JobStates.h"
#include "jq/Myel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace job_rows {

using job_texts::Split;
using job_texts::Trim;

// The format must take exactly one double. Text beyond 63 characters is cut off.
std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string Grams(int grams) {
    return std::to_string(grams) + " g.";
}

// Whole grams of an actual consumption: at least 1 once anything was used.
int ActualGrams(float value) {
    // Negative and not-a-number values fail the test and give 0. For example 4.4 gives 4, while
    // 0.2 would round to 0 and is raised to 1.
    return value > 0 ? std::max(1, job_texts::RoundedInt(value)) : 0;
}

std::string Join(const std::vector<std::string>& parts, const char* between) {
    std::string out;
    // The separator goes before each part but the first, so an empty list gives an empty text and
    // a single part stands alone.
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? between : "") + parts[i];
    return out;
}

// Columns 4 and 5.
void Consumption(const myel& job, const JobStation& station, std::string& models,
                 std::string& support) {
    // No more than eight entries are read from the consumption arrays, however many materials the
    // station reports.
    const int n = std::min(station.materials, 8);
    // A completed job shows what it used, already in grams; in other states the estimates below
    // are shown, which are divided by 1000 first.
    if (job.iState == 5) {
        std::vector<int> grams;
        for (int i = 0; i < n; ++i)
            grams.push_back(ActualGrams(job.afActModelCmptn[i]));
        std::vector<std::string> texts;
        // With several materials and bit 2 of the mode clear, the models are shown as one total.
        // Each material is rounded before the sum, so 0.2 and 0.3 used give 1 + 1, shown as "2
        // g.".
        if (n > 1 && (job.iMode & 2) == 0) {
            long long sum = 0;
            for (int g : grams)
                sum += g;
            texts.push_back(Grams(job_texts::Clamped(sum)));
        } else {
            // Otherwise each material keeps its own figure, as in "12 g.,3 g.", with zeros
            // included so that positions still match the materials.
            for (int g : grams)
                texts.push_back(Grams(g));
        }
        models = Join(texts, ",");
        support = Grams(ActualGrams(job.fActSpprtCmptn));
        return;
    }
    std::vector<std::string> texts;
    bool any = false;
    // The job's own list limits the figures as well as the station does. An empty list still
    // splits into one empty part, so such a job gets one figure.
    const std::vector<std::string> names = Split(job.sResin);
    for (std::size_t i = 0; i < names.size() && int(i) < n; ++i) {
        // Unlike the actual grams, an estimate is not raised to 1: 12400 reads "12 g." and 400
        // reads "0 g.".
        texts.push_back(Printf("%.0f g.", job.afModelCmptn[i] / 1000.0));
        any = any || job.afModelCmptn[i] > 0;
    }
    // Without a positive model estimate both texts stay as the caller passed them, the support's
    // too, even if it has an estimate of its own.
    if (!any)
        return;
    models = Join(texts, ",");
    support = Printf("%.0f g.", job.fSpprtCmptn / 1000.0);
}

std::string Materials(const myel& job, const JobStation& station) {
    std::string models = station.Display(job.sResin);
    // A comma left in the display text means several materials, so the list is translated again
    // name by name. Otherwise the text found for the whole field is used as it is.
    if (models.find(',') != std::string::npos) {
        std::vector<std::string> names;
        for (const std::string& token : Split(job.sResin)) {
            const std::string name = Trim(token);
            // The first empty name ends the list rather than being skipped: "M1,,M3" shows only
            // M1. The station's material count, ten at most, ends it too.
            if (name.empty() || int(names.size()) >= std::min(station.materials, 10))
                break;
            names.push_back(station.Display(name));
        }
        models = Join(names, ", ");
    }
    return station.Display(job.sSupport) + ", " + models;
}

} // namespace job_rows

std::vector<std::string> JobColumns(const JobStation& station) {
    std::vector<std::string> out{"Job Name",
                                 "Status",
                                 "Owner",
                                 "Build Time",
                                 station.mixes ? "Models Consumption" : "Model Consumption",
                                 "Support Consumption"};
    // The mode column sits before the material column, so the material's index is 7 with it and 6
    // without it.
    if (station.enabledModes >= 3)
        out.push_back("Printing Mode");
    out.push_back("Material Type");
    return out;
}

// Widths are fractions of the unit from ColumnUnit, in whole pixels: a unit of 100 gives 142 for
// the job name, 75 for the status and 125 for the model consumption. An index outside 0 to 7 gives
// 0.
int ColumnWidth(int column, int w) {
    switch (column) {
    case 0:
        return w * 10 / 7;
    case 1:
    case 2:
    case 3:
    case 6:
        return w * 3 / 4;
    case 4:
        return w * 5 / 4;
    case 5:
    case 7:
        return w * 7 / 6;
    default:
        return 0;
    }
}

// The width without the scroll bar is shared among one column fewer than there are: 716 wide with
// a bar of 16 and 8 columns gives 100. The test keeps a single column from dividing by zero.
int ColumnUnit(int listWidth, int scrollBarWidth, int columns) {
    return columns > 1 ? (listWidth - scrollBarWidth) / (columns - 1) : 0;
}

// Chooses a fixed text by state and adds the share of slices done for the states that set percent.
// A state not listed gives an empty text.
std::string JobStatusText(const myel& job) {
    const char* text = "";
    bool percent = false;
    switch (job.iState) {
    case 0:
        text = "Building", percent = true;
        break;
    case 1:
        text = "Preprocessing";
        break;
    case 2:
        text = "Stopped";
        break;
    case 3:
        text = "Stopping...", percent = true;
        break;
    case 4:
        text = "Paused", percent = true;
        break;
    case 5:
        text = "Completed";
        break;
    case 6:
    case 10:
        // With the text of the failure, when the server kept one.
        return jq::StateText(job.iState, job.sText3);
    case 7:
        text = "Previewing";
        break;
    case 11:
        text = "Spooling";
        break;
    case 12:
    case 15:
        text = "Waiting";
        break;
    case 13:
        text = "Editing";
        break;
    case 14:
        text = "On schedule";
        break;
    case 16:
        text = "Canceled";
        break;
    default:
        break;
    }
    // A job without slices has no share done to show (it would read as an
    // infinite percentage).
    if (!percent || job.iNumSlices <= 0)
        return text;
    char out[96];
    // Slice 50 of 200 while building gives "Building (25.0%)". A negative current slice counts as
    // 0, and the 100.0 makes the division a floating-point one.
    std::snprintf(out, sizeof(out), "%s (%.1f%%)", text,
                  std::max(0, job.iCurSlice) * 100.0 / job.iNumSlices);
    return out;
}

// Gives hours and minutes, dropping the seconds: 3660 reads "01:01". Hours are not wrapped at a
// day, so 360000 reads "100:00". A completed job without a start time falls back to iTime.
std::string JobBuildTime(const myel& job) {
    // A completed job's time is the one it took; a build of less than a
    // minute shows its minute begun, never as no time at all.
    const long long seconds = job.iState == 5 && job.tStart > 0
                                  ? std::max<long long>(60, job.tEnd - job.tStart)
                                  : job.iTime;
    char out[32];
    std::snprintf(out, sizeof(out), "%2.2lld:%2.2lld", seconds / 3600, (seconds % 3600) / 60);
    return out;
}

JobRow FillJobRow(const myel& job, const JobStation& station) {
    JobRow row;
    row.jobId = job.iJobNumber;
    // Both start empty because Consumption may return without setting them; the two cells are then
    // blank but still hold their places.
    std::string models, support;
    job_rows::Consumption(job, station, models, support);
    row.cells = {job.sTitle, JobStatusText(job), job.sOwner, JobBuildTime(job), models, support};
    // Without a modeName function an empty cell is still added; leaving it out would move the
    // materials under the mode's header.
    if (station.enabledModes >= 3)
        row.cells.push_back(station.modeName ? station.modeName(job.iMode) : std::string());
    row.cells.push_back(job_rows::Materials(job, station));
    return row;
}
