// The delivery exports: each delivery goes out for the caller's record (when
// one is set) and then for the library's own, and the result says whether
// both arrived.
#include "VxBuildProperies/ReportDelivery.h"

#include "report/ReportPrint.h"
#include "report/ReportSend.h"

#include "platform/Folders.h"

#include <atomic>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Null until SetReportSettingsReader is called; up to then Read gives a default view for every
// record.
std::atomic<ReportSettingsReader> g_Reader{nullptr};
// Not owned: the caller has to keep the record alive for as long as it is set here.
std::atomic<CReportInfo*> g_CallerRecord{nullptr};

ReportSettingsView Read(const CReportInfo* record) {
    const ReportSettingsReader reader = g_Reader.load();
    return reader ? reader(record) : ReportSettingsView{};
}

ReportMailSettings MailSettings() {
    return ReadReportMailSettings(platform::folders::IniFolder() + "/VxStudio.ini");
}

// Runs `fn` for the caller's record and then the library's own.
template <typename Fn> int ForBothRecords(Fn fn) {
    int result = 1;
    if (CReportInfo* caller = g_CallerRecord.load())
        result = fn(Read(caller));
    // `fn` stands before `result`, so the library's own delivery goes out even when the caller's
    // has failed. A caller's 0 and an own 1 give 0.
    return fn(Read(nullptr)) && result ? 1 : 0;
}

// The desktop's mail composer with the report filled in; 0 without a desktop.
int ComposeOnDesktop(const char* text, const char* subject, const char* attachment) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return 0;
    // The arguments reach the program as they are, with no shell between, so quotes and line
    // breaks in the text need no escaping.
    std::vector<std::string> args = {"xdg-email"};
    if (subject)
        args.insert(args.end(), {"--subject", subject});
    if (text)
        args.insert(args.end(), {"--body", text});
    if (attachment && *attachment)
        args.insert(args.end(), {"--attach", attachment});
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must not change from here until the
    // program is started.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    int status = 0;
    // A signal can interrupt the wait; only another error ends it.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

} // namespace

void SetReportSettingsReader(ReportSettingsReader reader) {
    g_Reader.store(reader);
}

extern "C" int SendEmail(const char* text, const char* subject, const char* attachmentPath,
                         int event) {
    // Event 0 opens the composer for the user and leaves both records and the mail settings
    // unread.
    if (event == 0)
        return ComposeOnDesktop(text, subject, attachmentPath);
    // Read once for each call, so both deliveries use the same settings and a changed ini counts
    // from the next call on.
    const ReportMailSettings mail = MailSettings();
    return ForBothRecords([&](const ReportSettingsView& record) {
        return SendReportMail(subject, attachmentPath, text, event, record, mail);
    });
}

extern "C" int SendSms(const char* text, int event) {
    const ReportMailSettings mail = MailSettings();
    return ForBothRecords(
        [&](const ReportSettingsView& record) { return SendReportSms(text, event, record, mail); });
}

extern "C" int SendPrint(const char* firstText, const char* secondText, const char* picturePath) {
    return ForBothRecords([&](const ReportSettingsView& record) {
        return PrintReport(firstText, secondText, picturePath, record, ReportPrintSettings{});
    });
}

extern "C" CReportInfo* SetClentReportInfo(CReportInfo* record) {
    // Null ends the deliveries for a caller's record; the library's own still go out.
    g_CallerRecord.store(record);
    return record;
}
