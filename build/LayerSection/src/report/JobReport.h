#pragma once
// The build report of the engine's last job, asked for by the job queue once
// the job has ended (bSendRepEmail).
//
// Whatever builds a job (a tray, a bitmap series) names itself the report's
// source when the job starts; the report is composed from the source's job
// state at the moment it is asked for, so a report asked for as soon as the
// job's end status arrives already holds the job's last values.
//
// Thread rule: any thread. A source is called under the registry's lock, so
// a source that forgets itself waits for a report in progress.
#include "report/ReportText.h"

#include "LayerSection/LayerSectionExport.h"

#include <functional>

// Names the source of the next report; `owner` identifies it for Forget.
void SetJobReportSource(const void* owner, std::function<ReportJobState()> source);
// Forgets `owner` when it is the current source (an owner going away).
void ForgetJobReportSource(const void* owner);
// The current source's job state; false without a source.
bool CurrentJobReportState(ReportJobState& state);

// The delivery of the properties library: SendEmail, SendPrint, SendSms.
ReportDelivery PropertiesReportDelivery();

// Composes the last job's report from its state and hands it to `delivery`.
// False when there is no job, the job neither finished nor failed, or the
// e-mail or the SMS were not delivered.
bool SendLastJobReport(const char* picturePath, const ReportDelivery& delivery);

// Export: the last job's report through the properties library, with the
// tray's picture (may be null or missing) attached and printed. Non-zero
// when the e-mail and the SMS were delivered.
extern "C" LAYERSECTION_API int bSendRepEmail(const char* picturePath);
