#pragma once
// Delivery of build reports and reminders: e-mail and SMS through the
// station's mail server, printed reports through the print system.
//
// Which channels are on and who receives what comes from a report-settings
// record. The record type and the file it lives in belong to the report
// settings; the delivery reads a record through a ReportSettingsView that the
// settings' owner hands out (SetReportSettingsReader). Until one is set, every
// channel reads as switched off, and a switched-off channel counts as
// delivered.
//
// Mail settings come from "VxStudio.ini" [Mail]: "Server", "Port" (25),
// "Sender", "STARTTLS" (0), "User", "Password File" (a file only its owner can
// read; its first line is the password), "SMS Gateway" (the domain an SMS
// number is mailed to), "Timeout" (seconds, 30). Printing: [Mail] is not used;
// the record's printer name is the print queue.
//
// Thread rule: any thread; deliveries of one process may overlap.
#include "VxBuildProperies/VxBuildProperiesExport.h"

#include <cstdint>
#include <string>
#include <vector>

class CReportInfo;

// Report events: the bits a recipient subscribes to.
inline constexpr uint32_t kReportJobInterruption = 1;
inline constexpr uint32_t kReportEndOfMaterial = 2;
inline constexpr uint32_t kReportJobFinished = 4;

struct ReportRecipientView {
    std::string address; // e-mail: a mail address or "Name <address>"; SMS: as typed
    uint32_t events = 0xFFFFFFFF;
};

struct ReportSettingsView {
    int sendByEmail = 0;
    int sendToPrinter = 0;
    int sendToSms = 0;
    int doSoundAlert = 0;
    int soundDevice = 0;
    std::string printerName; // empty: the default print queue; "No Default Printer": none
    std::vector<ReportRecipientView> email;
    std::vector<ReportRecipientView> sms;
};

// Reads a record; null asks for the library's own settings.
using ReportSettingsReader = ReportSettingsView (*)(const CReportInfo* record);
VXBUILDPROPERIES_API void SetReportSettingsReader(ReportSettingsReader reader);

// Sends `text` by e-mail to the recipients of `event`: first those of the
// caller's record (when one is set), then the library's. Event 0 opens the
// desktop's mail composer with the text, subject and attachment instead. A null
// subject takes the text's first line. Non-zero when every delivery arrived.
extern "C" VXBUILDPROPERIES_API int SendEmail(const char* text, const char* subject,
                                              const char* attachmentPath, int event);
// Sends `text` as the subject of a mail to each SMS recipient of `event`.
extern "C" VXBUILDPROPERIES_API int SendSms(const char* text, int event);
// Prints the report: the first text, the picture centred on the page, the
// second text below it.
extern "C" VXBUILDPROPERIES_API int SendPrint(const char* firstText, const char* secondText,
                                              const char* picturePath);
// Sets (null clears) the caller's record; not owned, never copied. Returns it.
extern "C" VXBUILDPROPERIES_API CReportInfo* SetClentReportInfo(CReportInfo* record);
