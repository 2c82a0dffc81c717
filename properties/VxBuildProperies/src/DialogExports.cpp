// The exports that show a dialog: they gather what the dialog shows from the
// current records and settings and hand it to the window library's entries.
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/ReportInfo.h"
#include "VxBuildProperies/SceneExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "ReportSettings.h"
#include "VxBuildProperiesApp.h"

#include "platform/Debug.h"
#include "platform/Notify.h"
#include "platform/Profile.h"
#include "platform/Prompt.h"

#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A function-local static is built on first use, so a provider can register even while other
// libraries' static objects are still being set up.
std::mutex& ProviderMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers hold ProviderMutex for as long as they use the returned reference.
DialogProvider& RegisteredDialogs() {
    static DialogProvider provider;
    return provider;
}

// Hands out a copy so that the lock is released before a dialog opens; a modal window would
// otherwise block registration and the other exports until it closed.
DialogProvider CurrentDialogs() {
    std::lock_guard<std::mutex> lock(ProviderMutex());
    return RegisteredDialogs();
}

ReportSettingsView ViewOfRecord(const CReportInfo& info) {
    ReportSettingsView view;
    view.sendByEmail = info.SendByEmail;
    view.sendToPrinter = info.SendToPrinter;
    view.sendToSms = info.SendToSms;
    view.doSoundAlert = info.DoSoundAlert;
    view.soundDevice = info.SoundDevice;
    view.printerName = info.PrinterName;
    for (const RepItemData& item : info.EmailRecipients)
        view.email.push_back({item.Address, item.Events});
    for (const RepItemData& item : info.SmsRecipients)
        view.sms.push_back({item.Address, item.Events});
    return view;
}

// The reverse of ViewOfRecord. Both lists are emptied before refilling, since appending to the old
// recipients would repeat them on each OK.
void StoreView(const ReportSettingsView& view, CReportInfo& info) {
    info.SendByEmail = view.sendByEmail;
    info.SendToPrinter = view.sendToPrinter;
    info.SendToSms = view.sendToSms;
    info.DoSoundAlert = view.doSoundAlert;
    info.SoundDevice = view.soundDevice;
    info.PrinterName = view.printerName;
    info.EmailRecipients.clear();
    for (const ReportRecipientView& r : view.email)
        info.EmailRecipients.emplace_back(r.address, r.events);
    info.SmsRecipients.clear();
    for (const ReportRecipientView& r : view.sms)
        info.SmsRecipients.emplace_back(r.address, r.events);
}

// The notification's text: the blank lines and blanks that widened the old
// alert window around a short text are dropped, line ends become the
// desktop's.
std::string AlertBody(const char* text) {
    // A null text counts as empty. Only the outer blanks go: "\r\n Done\r\nNext \r\n" becomes
    // "Done", a line end and "Next".
    std::string body;
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '\r')
            body += *p;
    const std::size_t first = body.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    return body.substr(first, body.find_last_not_of(" \t\n") - first + 1);
}

// The folder of the running program.
std::string ProgramFolder() {
    // The link names the executable itself, so the result does not depend on the working
    // directory; a failed read gives an empty string.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

void OpenHelpFile(const char* name) {
    const DialogProvider provider = CurrentDialogs();
    if (!provider.OpenWithDesktop)
        return;
    const std::string path = ProgramFolder() + "/Varno Studio Help/" + name;
    provider.OpenWithDesktop(path.c_str());
}

} // namespace

extern char** environ;

// Stores a copy of the function table, so the caller's struct may go afterwards, but the functions
// must stay callable. Null installs an empty table, after which the exports do nothing or use
// their fallback.
void RegisterDialogProvider(const DialogProvider* provider) {
    std::lock_guard<std::mutex> lock(ProviderMutex());
    RegisteredDialogs() = provider ? *provider : DialogProvider{};
}

// With no password window registered the answer is false. The kind reaches the window unchanged,
// while the password is chosen only by whether it is zero; of the Debug Mode values, only 1 counts
// as on.
bool CheckPassword(int kind) {
    const DialogProvider provider = CurrentDialogs();
    if (!provider.CheckPassword)
        return false;
    const std::string& ini = CVxBuildProperiesApp::Get().MachineIniPath();
    const int debugMode = platform::profile::GetInt(ini, "Optional", "Debug Mode", 0) == 1;
    return provider.CheckPassword(kind, GetJQPassword(kind != 0), debugMode);
}

void ShowJobPropJQ(const TrayPropData* data) {
    const DialogProvider provider = CurrentDialogs();
    if (!provider.ShowJobProp || !data)
        return;
    JobInfoView view;
    view.models = data->models;
    // A null model array forces the count to 0, so that the window is not told to walk a missing
    // array.
    view.modelCount = data->models ? data->modelCount : 0;
    view.consumption1Mg = data->consumption1Mg;
    view.consumption2Mg = data->consumption2Mg;
    view.supportMg = data->supportMg;
    view.buildSeconds = data->buildSeconds;
    view.cubeX = data->cubeX;
    view.cubeY = data->cubeY;
    view.cubeZ = data->cubeZ;
    view.multiMaterial = bVxGetMultiMaterialMode() != 0;
    std::vector<std::string> resins;
    GetTrayResins(resins, -1, false, false);
    // The view carries bare pointers into resins, so that list must be complete before they are
    // taken and must stay unchanged until ShowJobProp returns.
    std::vector<const char*> names;
    for (const std::string& name : resins)
        names.push_back(name.c_str());
    view.trayResins = names.data();
    view.trayResinCount = int32_t(names.size());
    view.printerType = GetMashineVer();
    provider.ShowJobProp(&view);
}

CModelProp* GetModelPropPage(const ModelProp* record) {
    const DialogProvider provider = CurrentDialogs();
    if (!provider.GetModelPropPage || !record)
        return nullptr;
    // The cast is not checked at run time: the provider has to hand out a genuine CModelProp.
    return static_cast<CModelProp*>(provider.GetModelPropPage(record));
}

// Any non-empty setting, even "0", lets the check run. A failed link lookup ends with the message
// alone; a lookup that succeeds but reports an error shows the message and then the help window.
void Check4Updates() {
    const DialogProvider provider = CurrentDialogs();
    const std::string& ini = CVxBuildProperiesApp::Get().MachineIniPath();
    if (platform::profile::GetString(ini, "General", "Check4Updates", "", 257).empty())
        return;
    const char* const noConnection =
        "No internet connection was found\nor Applications Server is down\n\n";
    std::string link, error;
    if (!GetUpdateLink(GetVersionString(""), link, error)) {
        platform::prompt::ShowMessage(noConnection);
        return;
    }
    // The published version could not be read: the operator is told, and the
    // help window still opens (on its own page when no link came).
    if (!error.empty())
        platform::prompt::ShowMessage(noConnection);
    if (provider.ShowHelp)
        provider.ShowHelp(link.c_str(), "Check for Updates");
}

// The window edits a copy of the report record, so any result other than 1 leaves the record as it
// was. After a 1 the record is updated before saving, and a failed save is not rolled back here.
void BuildReportModal(void (*init)(CBuildReport*), int flags) {
    const DialogProvider provider = CurrentDialogs();
    if (!provider.BuildReportModal)
        return;
    CReportInfo* info = GetReportInfo();
    ReportSettingsView view = ViewOfRecord(*info);
    const std::string& ini = CVxBuildProperiesApp::Get().MachineIniPath();
    if (provider.BuildReportModal(&view, ini.c_str(), flags != 0, init) != 1)
        return;
    StoreView(view, *info);
    // The operator has just pressed OK: a failure to store the settings is
    // told in a window of the program, where they will see it.
    std::string message;
    if (SaveReportSettings(message))
        return;
    if (provider.ShowMessage)
        provider.ShowMessage(message.c_str());
    else
        platform::prompt::ShowMessage(message);
}

// Off unless DesktopAlert is non-zero. The provider's window is tried first; the desktop
// notification serves when there is no provider function or it returns null. The result is either
// that window or a notification number cast to a pointer, so callers must not dereference it
// without knowing which.
void* SetDesktopAlert(void* owner, const char* text, const char* title, const char* icon,
                      int closeTime) {
    const std::string& ini = CVxBuildProperiesApp::Get().StationIniPath();
    if (platform::profile::GetInt(ini, "View", "DesktopAlert", 0) == 0)
        return nullptr;
    const char* iconName = icon && *icon ? icon : "dialog-information";
    const DialogProvider provider = CurrentDialogs();
    if (provider.ShowDesktopAlert)
        if (void* window = provider.ShowDesktopAlert(owner, text ? text : "", title ? title : "",
                                                     iconName, closeTime))
            return window;
    platform::notify::DesktopNotification notification;
    notification.appName = program_invocation_short_name;
    notification.icon = iconName;
    // Notification services show the summary first and may hide a
    // notification without one: an untitled alert is titled by its program.
    notification.summary = title && *title ? title : notification.appName;
    notification.body = AlertBody(text);
    notification.expireMs = closeTime < 0 ? 0 : closeTime;
    std::string error;
    const uint32_t id = platform::notify::ShowDesktopNotification(notification, &error);
    if (id == 0) {
        platform::debug::Print("SetDesktopAlert: %s\n", error.c_str());
        return nullptr;
    }
    return reinterpret_cast<void*>(uintptr_t(id));
}

void TroubleSDialog() {
    OpenHelpFile("Error_messages.chm");
}

void HelpDialogJQ() {
    OpenHelpFile("JOBMANAGER.hlp");
}

void HelpDialogVS() {
    OpenHelpFile("VARNO-STUDIO.hlp");
}

void ShowTOTD() {
    Dl_info info{};
    // dladdr names the binary that holds this function, so the tips program is looked for beside
    // the library rather than beside the running program.
    if (!dladdr(reinterpret_cast<void*>(&ShowTOTD), &info) || !info.dli_fname)
        return;
    const std::string program =
        (std::filesystem::path(info.dli_fname).parent_path() / "tipoftheday").string();
    if (access(program.c_str(), X_OK) != 0)
        return;
    // posix_spawn takes its arguments as writable char pointers, hence this copy; the null in argv
    // ends the list.
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so anything but 0 means there is no child to
    // wait for.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return;
    // The tips live on their own; their end is only collected.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}
