/*
 * Holds the one current source of job state and makes the last job's report from it on request.
 * The source is called anew for each report, and its state goes through SendBuildReport to the
 * delivery functions. One mutex guards the source and stays locked while it runs, so a source must
 * not call the set, forget or read functions here: it would wait for itself.
 */
#include "report/JobReport.h"

#include "VxBuildProperies/ReportDelivery.h"

#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    const void* owner = nullptr;
    std::function<ReportJobState()> source;
};

// Built on first use, so it is ready even for callers that run during static initialisation.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

void SetJobReportSource(const void* owner, std::function<ReportJobState()> source) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.owner = owner;
    r.source = std::move(source);
}

void ForgetJobReportSource(const void* owner) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // An owner that a newer job has replaced must not remove its successor's source.
    if (r.owner != owner)
        return;
    r.owner = nullptr;
    r.source = nullptr;
}

bool CurrentJobReportState(ReportJobState& state) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (!r.source)
        return false;
    state = r.source();
    return true;
}

ReportDelivery PropertiesReportDelivery() {
    ReportDelivery d;
    d.sendEmail = [](const char* text, const char* subject, const char* attachment, int event) {
        return ::SendEmail(text, subject, attachment, event);
    };
    d.sendPrint = [](const char* first, const char* second, const char* picture) {
        return ::SendPrint(first, second, picture);
    };
    d.sendSms = [](const char* text, int event) { return ::SendSms(text, event); };
    return d;
}

bool SendLastJobReport(const char* picturePath, const ReportDelivery& delivery) {
    ReportJobState state;
    if (!CurrentJobReportState(state))
        return false;
    // An empty path is no picture.
    const char* picture = picturePath && *picturePath ? picturePath : nullptr;
    return SendBuildReport(state, picture, delivery);
}

extern "C" int bSendRepEmail(const char* picturePath) {
    // No exception may leave through the C interface; a failure while composing or sending reads
    // as not delivered.
    try {
        return SendLastJobReport(picturePath, PropertiesReportDelivery()) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
