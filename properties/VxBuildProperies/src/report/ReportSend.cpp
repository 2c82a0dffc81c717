/*
 * Delivers one report by mail, to e-mail recipients directly and to SMS recipients through a mail
 * gateway. Both send functions return 1 at once when their channel is off or no recipient is
 * marked for the event; otherwise they build one message and pass it to SendEach, which addresses
 * and sends it recipient by recipient. The mail settings are read beforehand by
 * ReadReportMailSettings and handed in, so these functions keep no state between calls.
 */
#include "report/ReportSend.h"

#include "platform/Debug.h"
#include "platform/Profile.h"

#include <fstream>
#include <sys/stat.h>

namespace {

bool HasEvent(const ReportRecipientView& r, int event) {
    // A recipient's events are a bit mask: with events 6, event 4 matches (6 & 4 = 4) and event 1
    // does not. Event 0 matches nobody.
    return (r.events & uint32_t(event)) != 0;
}

bool AnyFor(const std::vector<ReportRecipientView>& list, int event) {
    for (const auto& r : list)
        if (HasEvent(r, event))
            return true;
    return false;
}

// A recipient that cannot be reached is a delivery that failed, not one left out.
int SendEach(const std::vector<ReportRecipientView>& list, int event,
             const ReportMailSettings& mail, platform::mail::Message message, bool sms) {
    // One failure turns the result to 0 for good but does not end the loop, so the recipients
    // after it still get their report.
    int result = 1;
    for (const auto& r : list) {
        if (!HasEvent(r, event))
            continue;
        // The message is this function's own copy; only its address changes from one recipient to
        // the next.
        message.to =
            sms ? SmsAddress(r.address, mail.smsGateway) : platform::mail::AddressOf(r.address);
        std::string error;
        if (message.to.empty()) {
            error = "no mail address";
            result = 0;
        } else if (!platform::mail::Send(mail.smtp, message, error)) {
            result = 0;
        } else {
            continue;
        }
        platform::debug::Print("Report to \"%s\" not delivered: %s\n", r.address.c_str(),
                               error.c_str());
    }
    return result;
}

} // namespace

ReportMailSettings ReadReportMailSettings(const std::string& iniPath, std::string* warning) {
    platform::profile::Document ini;
    ini.Load(iniPath);
    ReportMailSettings s;
    s.smtp.server = ini.GetString("Mail", "Server", "");
    s.smtp.port = ini.GetInt("Mail", "Port", 25);
    s.smtp.sender = ini.GetString("Mail", "Sender", "");
    s.smtp.startTls = ini.GetInt("Mail", "STARTTLS", 0) != 0;
    s.smtp.user = ini.GetString("Mail", "User", "");
    s.smtp.timeoutSeconds = ini.GetInt("Mail", "Timeout", 30);
    s.smsGateway = ini.GetString("Mail", "SMS Gateway", "");
    const std::string passwordFile = ini.GetString("Mail", "Password File", "");
    if (!passwordFile.empty()) {
        struct stat st {};
        // 077 covers the permission bits of group and others: mode 0600 passes, 0640 leaves 040
        // and is refused.
        if (stat(passwordFile.c_str(), &st) != 0 || (st.st_mode & 077) != 0) {
            if (warning)
                *warning = "the mail password file is missing or readable by others: no login";
            s.smtp.user.clear();
        } else {
            std::ifstream in(passwordFile);
            std::getline(in, s.smtp.password);
            // getline drops the line feed only; from a file with CRLF line ends the carriage
            // return would stay as part of the password.
            if (!s.smtp.password.empty() && s.smtp.password.back() == '\r')
                s.smtp.password.pop_back();
        }
    }
    return s;
}

std::string ReportSubject(const char* subject, const char* text) {
    // A subject that is given but empty is kept; only a null one is replaced from the text.
    if (subject)
        return subject;
    std::string first = text ? text : "";
    first = first.substr(0, first.find_first_of("\r\n"));
    return first.substr(0, 200);
}

std::string SmsAddress(const std::string& recipient, const std::string& gateway) {
    const std::string address = platform::mail::AddressOf(recipient);
    if (!address.empty())
        return address;
    std::string number;
    for (char c : recipient) {
        // "+49 (30) 12-34" becomes "+49301234". A plus sign counts only before the first digit; a
        // later one, or a letter, makes the whole recipient unusable.
        if (c >= '0' && c <= '9')
            number += c;
        else if (c == '+' && number.empty())
            number += c;
        else if (c != ' ' && c != '-' && c != '(' && c != ')')
            return {};
    }
    if (number.empty() || number == "+" || gateway.empty())
        return {};
    return platform::mail::AddressOf(number + "@" + gateway);
}

int SendReportMail(const char* subject, const char* attachment, const char* text, int event,
                   const ReportSettingsView& record, const ReportMailSettings& mail) {
    if (!record.sendByEmail || !AnyFor(record.email, event))
        return 1;
    platform::mail::Message message;
    message.subject = ReportSubject(subject, text);
    message.body = text ? text : "";
    message.attachmentPath = attachment ? attachment : "";
    return SendEach(record.email, event, mail, message, false);
}

int SendReportSms(const char* text, int event, const ReportSettingsView& record,
                  const ReportMailSettings& mail) {
    if (!record.sendToSms || !AnyFor(record.sms, event))
        return 1;
    platform::mail::Message message;
    // The text of an SMS travels as the subject; the body is not set.
    message.subject = text ? text : "";
    return SendEach(record.sms, event, mail, message, true);
}
