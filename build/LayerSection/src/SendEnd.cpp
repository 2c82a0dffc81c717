/*
 * Turns a job's closing figures into debug log text, one function for the pass counts and one for
 * the times and material. Both only read the SendEndFigures they are given and return a string, so
 * writing it to the log is left to the caller. Weights come in as milligrams and are shown in
 * grams.
 */
#include "SendEnd.h"

#include "BuildLog.h"

#include "platform/Format.h"

#include <algorithm>
#include <cstdlib>

using platform::format::Format;

namespace {

// The added 0.05 leans the one-decimal result upwards: 1234 mg becomes 1.284, printed as 1.3.
double GramsForLog(float mg) {
    return double(mg) / 1000 + 0.05;
}

} // namespace

std::string SendEndPassesLine(const SendEndFigures& f) {
    return Format("Estimated\\Actual number of total passes per Job: %.0f\\%d\r\nEstimated\\Actual "
                  "number of printed passes: %.0f\\%d\r\nMin\\Max number of scattered nozzles: "
                  "Estimated %d\\%d;",
                  f.estimatedPasses, f.reportedTotalPasses, f.estimatedPrintedPasses,
                  f.reportedPrintPasses, f.minScatter, f.maxScatter);
}

std::string SendEndStatisticsText(const SendEndFigures& f) {
    // Built first because it fills the last %s of the main text. It stays empty unless the first
    // model tank was weighed, and a negative support weight shows as 0 g.
    const std::string tanks =
        f.weighed[0] ? Format("\r\nActual Model Consumption: %.1f g\r\nActual Support Consumption: "
                              "%.1f g\r\nModel Tank: %d g\r\nSupport Tank: %d g \r\n",
                              GramsForLog(f.actual.model[0]), GramsForLog(f.actual.support),
                              int(f.lastTankMg[0] / 1000 + 0.5f),
                              int(std::max(f.lastSupportTankMg, 0.0f) / 1000 + 0.5f))
                     : std::string();
    // Starts empty so that a failed time conversion still leaves a valid string to print.
    char started[64] = "";
    std::tm local{};
    if (localtime_r(&f.jobStart, &local))
        std::strftime(started, sizeof started, "%X on %x", &local);
    // The sign of the time error is printed apart, since SecondsToHMS gets the absolute value: -90
    // gives "-" and then the text for 90 seconds.
    std::string text = Format(
        "\r\nJob started at %s\r\nTime in 'Preprocessing' condition: %s\r\nTime in 'Machine "
        "Heating' condition : %s\r\nTime in 'Waiting for Embedded' condition: %s\r\nTime in "
        "'Paused from Host' condition: %s\r\n\r\nEstimated Building Time: %s\r\nActual Building "
        "Time: %s\r\nAccumulated Time Error: %s%s\r\n\r\nEstimated Model Consumption: %.1f "
        "g\r\nEstimated Support Consumption: %.1f g\r\nCalculated Model Consumption: %.1f "
        "g\r\nCalculated Support Consumption: %.1f g%s",
        started, SecondsToHMS(int(f.sendStart - f.headerTime)).c_str(),
        SecondsToHMS(f.heatingS).c_str(), SecondsToHMS(f.waitingS).c_str(),
        SecondsToHMS(f.pausedS).c_str(), SecondsToHMS(f.estimatedTimeS).c_str(),
        SecondsToHMS(int(f.lastActivity - f.sendStart)).c_str(), f.timeErrorS < 0 ? "-" : "",
        SecondsToHMS(std::abs(f.timeErrorS)).c_str(), GramsForLog(f.estimated.model[0]),
        GramsForLog(f.estimated.support), GramsForLog(f.calculated.model[0]),
        GramsForLog(f.calculated.support), tanks.c_str());
    // The clamp keeps index i inside the three-entry tank arrays; channel 1 is shown as Model 2.
    const int extra = std::clamp(f.extraMaterials, 0, 2);
    for (int i = 1; i <= extra; ++i) {
        const std::size_t c = std::size_t(i);
        text += Format("\r\n\r\nEstimated Model %d Consumption: %.1f g\r\nCalculated Model %d "
                       "Consumption: %.1f g",
                       i + 1, GramsForLog(f.estimated.model[c]), i + 1,
                       GramsForLog(f.calculated.model[c]));
        // A further tank's actual figures need the first tank weighed too, as the block above
        // does.
        if (f.weighed[0] && f.weighed[c])
            text +=
                Format("\r\nActual Model%d Consumption: %.1f g\r\nModel%d Tank: %d g", i + 1,
                       GramsForLog(f.actual.model[c]), i + 1, int(f.lastTankMg[c] / 1000 + 0.5f));
    }
    return text;
}
