#pragma once
// What a job's send loop writes to the debug log as it ends, for tray and
// image-series jobs alike: the passes the printer reported against the
// estimate's, then the job's times and its estimated, calculated and actual
// consumption.
//
// Thread rule: any thread (plain values).
#include "estimate/MaterialEstimate.h"

#include <ctime>
#include <string>

struct SendEndFigures {
    std::time_t jobStart = 0, headerTime = 0, sendStart = 0, lastActivity = 0;
    int heatingS = 0, waitingS = 0, pausedS = 0;
    // The estimate (all 0: the job has none).
    double estimatedPasses = 0, estimatedPrintedPasses = 0;
    int minScatter = 0, maxScatter = 0;
    int estimatedTimeS = 0;
    MaterialAmounts estimated;
    int timeErrorS = 0; // actual minus estimated progress
    int reportedTotalPasses = 0, reportedPrintPasses = 0;
    MaterialAmounts calculated;
    // What the tanks lost since sending started, and their last weights (mg),
    // for the tanks weighed then and since (model channels 0..2).
    MaterialAmounts actual;
    bool weighed[3] = {false, false, false};
    float lastTankMg[3] = {0, 0, 0};
    float lastSupportTankMg = 0;
    int extraMaterials = 0; // further model materials (0-2)
};

// "Estimated\Actual number of total passes per Job: ..." (plain line).
std::string SendEndPassesLine(const SendEndFigures& f);
// "\r\nJob started at ... Calculated Support Consumption: %.1f g" with the
// actual consumption and tanks when weighed, then the further materials.
std::string SendEndStatisticsText(const SendEndFigures& f);
