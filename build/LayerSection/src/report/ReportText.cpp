/*
 * Composes the build report as two texts and hands them to the delivery functions. SendBuildReport
 * drives it: the header comes first and changes the names in the state to upper case, then the
 * times and consumption, then the SMS text, which is cut from the header. Only a named job that is
 * done or failed gets a report. A failed one shows where and why it stopped, in place of weights
 * and consumption.
 */
#include "report/ReportText.h"

#include "platform/Format.h"

#include <ctime>

using platform::format::Format;

namespace {

bool ReportIsMade(const ReportJobState& state) {
    return !state.jobName.empty() &&
           (state.status == kReportStatusDone || state.status == kReportStatusError);
}

// Upper case in the C locale: only ASCII letters change, as the report's
// 8-bit texts are meant to read the same on every station.
void ToUpperAscii(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
}

// Added before printing with no decimals, 0.49 rounds nearly every started gram up: 1200 mg gives
// 1.69, shown as 2, while 0 mg gives 0.49 and stays 0.
double ReportGrams(double milligrams) {
    return milligrams / 1000.0 + 0.49;
}

// localtime_r fills the caller's own structure, so reports made on several threads do not share
// the static one of localtime.
std::tm ReportLocalTime(int64_t when) {
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// "DATE TIME" as the start and end lines and the SMS text show a moment.
std::string DateAndTime(int64_t when) {
    return ReportDate(when) + " " + ReportTimeOfDay(when);
}

} // namespace

std::string ReportDate(int64_t when) {
    const std::tm tm = ReportLocalTime(when);
    // Months count from 0 and years from 1900, so a tm_year of 124 shows as 24.
    return Format("%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
}

std::string ReportTimeOfDay(int64_t when) {
    const std::tm tm = ReportLocalTime(when);
    return Format("%02d:%02d", tm.tm_hour, tm.tm_min);
}

// A job longer than a day shows its whole hours (a day-wrapped hour count
// would make a 26-hour job read as two hours).
std::string ReportDuration(int64_t seconds) {
    // A negative span, as after a clock set back, shows as zero. 93784 seconds give 26:03:04.
    if (seconds < 0)
        seconds = 0;
    return Format("%02lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  int(seconds / 60 % 60), int(seconds % 60));
}

bool ComposeReportHeader(ReportJobState& state, std::string& out) {
    // A refusal comes before any change, so both the state and `out` stay as they were.
    if (!ReportIsMade(state))
        return false;
    ToUpperAscii(state.jobName);
    std::string text;
    if (state.status == kReportStatusError)
        text += Format("Job \"%s\" was not finished!\r\n", state.jobName.c_str());
    ToUpperAscii(state.printerAddress);
    text += Format("Job was printed by machine \"%s\"\r\n\r\n", state.printerAddress.c_str());
    text += Format("List of models that were built within job ( total %d):\r\n",
                   int(state.models.size()));
    int number = 1;
    for (const ReportModel& model : state.models) {
        text += Format("    %d) \"%s\" ( Sizes XxYxZ : %.2f x %.2f x %.2f ", number++,
                       model.name.c_str(), double(model.sizeMm[0]), double(model.sizeMm[1]),
                       double(model.sizeMm[2]));
        // A failed job's entry ends after the sizes. Otherwise the two support amounts are added
        // before rounding: 300 mg and 300 mg show as 1 g, where rounding each would make 2.
        if (state.status == kReportStatusError)
            text += ");\r\n";
        else
            text +=
                Format("Model Weight: %.0f g, Support Weight: %.0f g);\r\n",
                       ReportGrams(model.modelWeightMg),
                       ReportGrams(double(model.supportWeightMg[0]) + model.supportWeightMg[1]));
    }
    text += "\r\n";
    out = std::move(text);
    return true;
}

bool ComposeReportTimes(const ReportJobState& state, std::string& out) {
    if (!ReportIsMade(state))
        return false;
    const bool failed = state.status == kReportStatusError;
    std::string text;
    // A start time of 0 means it is not known, and the line is left out.
    if (state.startTime != 0) {
        text += state.continued ? "Job was continued at " : "Job was started at ";
        text += DateAndTime(state.startTime);
        text += state.continued ? Format(" from slice %d;\r\n", state.continueSlice)
                                : std::string(";\r\n");
    }
    text += failed ? "Job was aborted at " : "Job was finished at ";
    text += DateAndTime(state.now);
    if (failed)
        text += Format(" on Height: %.2f mm (Slice %3d);\r\nAbort reason: %s\r\n",
                       double(state.currentHeightMm), state.currentSlice, state.errorText.c_str());
    else
        text += ";\r\n";
    // Both totals need a first slice. Time before it counts as non-building: 600 seconds until the
    // first slice, 120 paused and 60 waiting give 00:13:00.
    if (state.firstSliceTime != 0) {
        text += "Total Building Time: " + ReportDuration(state.now - state.startTime) + ";\r\n";
        const int64_t idle = (state.firstSliceTime - state.startTime) + state.pausedSeconds +
                             state.waitingSeconds + state.heatingSeconds;
        text += "Total Time in 'Non-building' conditions: " + ReportDuration(idle) + ";\r\n";
    }
    if (!failed) {
        text += "\r\n";
        // Entries 0 to 2 are the model materials and 3 is the support, so the support is read from
        // 3 even when only one model material is listed.
        const float* used = state.consumptionMg;
        if (state.additionalMaterials > 0)
            text +=
                Format("Total Model1(%s) material consumption: %.0f g;\r\n"
                       "Total Model2(%s) material consumption: %.0f g;\r\n"
                       "Total Model3(%s) material consumption: %.0f g;\r\n"
                       "Total Support material consumption: %.0f g;\r\n",
                       state.materialNames[0].c_str(), ReportGrams(used[0]),
                       state.materialNames[1].c_str(), ReportGrams(used[1]),
                       state.materialNames[2].c_str(), ReportGrams(used[2]), ReportGrams(used[3]));
        else
            text += Format("Total Model material consumption: %.0f g;\r\n"
                           "Total Support material consumption: %.0f g;\r\n",
                           ReportGrams(used[0]), ReportGrams(used[3]));
    }
    out = std::move(text);
    return true;
}

std::string ComposeSmsText(const std::string& firstPart, const ReportJobState& state) {
    // For a failed job this keeps the opening up to `was not finished`, and the printer and time
    // are added before a new exclamation mark.
    std::string text = firstPart.substr(0, firstPart.find('!'));
    text += " by \"" + state.printerAddress + "\" at " + DateAndTime(state.now) + "!";
    return text;
}

bool SendBuildReport(ReportJobState& state, const char* picturePath,
                     const ReportDelivery& delivery) {
    std::string first, second;
    // The order matters: the header turns the printer address to upper case in `state`, and the
    // SMS text reads it from there later.
    if (!ComposeReportHeader(state, first) || !ComposeReportTimes(state, second))
        return false;
    const bool done = state.status == kReportStatusDone;
    const int event = done ? kReportEventFinished : kReportEventInterruption;
    const std::string report = first + second;
    const int mailed =
        delivery.sendEmail ? delivery.sendEmail(report.c_str(), nullptr, picturePath, event) : 0;
    // Only a finished job is printed, and the result of printing does not count towards the return
    // value.
    if (done && delivery.sendPrint)
        delivery.sendPrint(first.c_str(), second.c_str(), picturePath);
    const std::string sms = ComposeSmsText(first, state);
    const int texted = delivery.sendSms ? delivery.sendSms(sms.c_str(), event) : 0;
    // A failed e-mail does not hold back the SMS, as both are tried before this test. A delivery
    // function that is not set counts as not delivered.
    return mailed != 0 && texted != 0;
}
