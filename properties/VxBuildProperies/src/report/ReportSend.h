#pragma once
// The delivery of one report to the recipients of one settings record.
// Thread rule: any thread.
#include "VxBuildProperies/ReportDelivery.h"

#include "platform/Mail.h"

#include <string>

struct ReportMailSettings {
    platform::mail::SmtpSettings smtp;
    std::string smsGateway; // domain for SMS numbers; empty: numbers cannot be reached
};

// The station's mail settings ([Mail] of the ini file at `iniPath`). A
// password file that others may read is refused (no login is made).
ReportMailSettings ReadReportMailSettings(const std::string& iniPath,
                                          std::string* warning = nullptr);

// 1 when the e-mail reached every recipient of `event` (or none is due), else 0.
int SendReportMail(const char* subject, const char* attachment, const char* text, int event,
                   const ReportSettingsView& record, const ReportMailSettings& mail);
// 1 when the SMS reached every recipient of `event` (or none is due), else 0.
int SendReportSms(const char* text, int event, const ReportSettingsView& record,
                  const ReportMailSettings& mail);
// The subject a report mail gets when none is given: the text up to its first
// line break, at most 200 characters.
std::string ReportSubject(const char* subject, const char* text);
// The mail address of an SMS recipient: the text itself when it is an
// address, else a phone number at the gateway; empty when neither.
std::string SmsAddress(const std::string& recipient, const std::string& gateway);
