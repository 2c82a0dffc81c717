#pragma once
// The build report of a job that has ended: its two texts, the SMS text, and
// the order in which they are handed to the report delivery (e-mail, paper,
// SMS).
//
// The engine takes a snapshot of its job state into ReportJobState and asks
// for the report; the delivery is the properties library's (SendEmail,
// SendPrint, SendSms), reached through ReportDelivery so that a host without
// it, and the tests, can put their own.
//
// Texts are 8-bit with "\r\n" line ends; dates and times of day are numeric
// (MM/DD/YY, HH:MM) whatever the process locale. Amounts are kept in
// milligrams and shown in whole grams (value / 1000 + 0.49, "%.0f").
//
// Thread rule: any thread; the functions work on the caller's values only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Job status values a report is made for.
inline constexpr int kReportStatusDone = 5;
inline constexpr int kReportStatusError = 6;

// Report events (the bits a recipient subscribes to).
inline constexpr int kReportEventInterruption = 1;
inline constexpr int kReportEventEndOfMaterial = 2;
inline constexpr int kReportEventFinished = 4;

struct ReportModel {
    std::string name;
    float sizeMm[3] = {0, 0, 0}; // X, Y and Z extents of the bounding box
    float modelWeightMg = 0;     // estimated model material
    float supportWeightMg[2] = {0, 0};
};

struct ReportJobState {
    int status = 0; // 5 done, 6 error; no report otherwise
    std::string jobName;
    std::string printerAddress; // the station's printer address text
    std::vector<ReportModel> models;
    bool continued = false;
    int continueSlice = 0;
    // Seconds since the epoch; 0 when the job never started / sent no slice.
    int64_t startTime = 0;
    int64_t firstSliceTime = 0;
    int64_t now = 0;
    // Seconds spent paused and the two waits of the send loop.
    int64_t pausedSeconds = 0;
    int64_t waitingSeconds = 0;
    int64_t heatingSeconds = 0;
    float currentHeightMm = 0;
    int currentSlice = 0;
    std::string errorText;
    // Actual consumption in mg: model materials 1, 2, 3 and the support.
    float consumptionMg[4] = {0, 0, 0, 0};
    int additionalMaterials = 0; // extra model materials of the job
    // Display names of the current material and of the two additional ones.
    std::string materialNames[3];
};

// First part: outcome line (errors only), printer line, model list. Upper-cases
// the job name and the printer address of `state` in place, as the engine's
// own copies are. False, with `out` untouched, unless the job has a name and
// its status is 5 or 6.
bool ComposeReportHeader(ReportJobState& state, std::string& out);
// Second part: start and end lines, times and, for finished jobs, the material
// consumption. Same condition as the first part.
bool ComposeReportTimes(const ReportJobState& state, std::string& out);
// The short text of the SMS: the first part up to its first exclamation mark,
// then ` by "ADDRESS" at DATE TIME!`.
std::string ComposeSmsText(const std::string& firstPart, const ReportJobState& state);

// Local date and time of day in the report's forms.
std::string ReportDate(int64_t when);        // MM/DD/YY
std::string ReportTimeOfDay(int64_t when);   // HH:MM
std::string ReportDuration(int64_t seconds); // H:MM:SS with hours not wrapped at a day

// The delivery calls; an empty function counts as a failed delivery.
struct ReportDelivery {
    std::function<int(const char* text, const char* subject, const char* attachment, int event)>
        sendEmail;
    std::function<int(const char* firstText, const char* secondText, const char* picture)>
        sendPrint;
    std::function<int(const char* text, int event)> sendSms;
};

// Composes the report and hands it over: the whole report by e-mail (no
// subject, the picture as attachment), both parts to the printer for a
// finished job, the SMS text. True only when the e-mail and the SMS were both
// delivered; false without any delivery when no report is made.
bool SendBuildReport(ReportJobState& state, const char* picturePath,
                     const ReportDelivery& delivery);
