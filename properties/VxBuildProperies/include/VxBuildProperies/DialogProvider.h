#pragma once
// The dialogs that the exports below show live in the window library
// (VxBuildProperiesUi): this library does not link it. A program that shows
// windows loads the window library, which registers its entries here when it
// loads (RegisterDialogProvider; null withdraws them). Without them each
// export gives the result of a dialog that was not shown: CheckPassword false,
// GetModelPropPage null, the others nothing.
//
// Thread rule: the exports and the entries run on the caller's window thread;
// registering is safe from any thread.
#include "VxBuildProperies/ModelProp.h"
#include "VxBuildProperies/VxBuildProperiesExport.h"

#include <cstdint>

struct ReportSettingsView;
class CBuildReport;
class CModelProp;

// What the job information sheet shows (the caller keeps it for the call).
struct JobInfoView {
    const ModelProp* models = nullptr; // one record per model
    int32_t modelCount = 0;
    float consumption1Mg = 0; // first model material
    float consumption2Mg = 0; // second model material, 0 in a one-material job
    float supportMg = 0;
    int32_t buildSeconds = 0;
    float cubeX = 0, cubeY = 0, cubeZ = 0;   // mm
    int32_t multiMaterial = 0;               // the current machine runs several model materials
    const char* const* trayResins = nullptr; // the tray's material names
    int32_t trayResinCount = 0;
    int32_t printerType = 0; // the current machine's printer type
    // How the job ended when it failed ("Error: TEXT", as the job lists show
    // it); null or empty: no line.
    const char* failure = nullptr;
    // Said in place of the model count when the tray's models could not be
    // read now (null or empty: the count is shown).
    const char* trayNote = nullptr;
};

struct DialogProvider {
    // The service code dialog of `kind`; true when it ends with OK.
    // codeOfDay: the day's number for that kind; debugMode: accept anything.
    bool (*CheckPassword)(int kind, int codeOfDay, int debugMode) = nullptr;
    // The job information sheet, modal.
    void (*ShowJobProp)(const JobInfoView* view) = nullptr;
    // A new model page (a CModelProp) for the record; the caller deletes it.
    void* (*GetModelPropPage)(const ModelProp* record) = nullptr;
    // The help window at `address` (empty: the local help index) titled
    // `title`, modeless; a previous help window is closed first.
    void (*ShowHelp)(const char* address, const char* title) = nullptr;
    // The notification settings, modal, editing `settings`; reminders: also
    // the low-material reminders, kept in `machineIni`; `init` (may be null)
    // is called with the dialog before it shows. 1 when it ended with OK (the
    // caller then stores the settings), else 0.
    int (*BuildReportModal)(ReportSettingsView* settings, const char* machineIni, int reminders,
                            void (*init)(CBuildReport*)) = nullptr;
    // The alert window of a program with a main window: `text` under
    // `title` with the theme icon `icon`, at the bottom right of the work
    // area, closing after closeTimeMs (negative: when the user closes it);
    // `owner` (a QWidget*) may be null. The alert's widget, or null when the
    // program has no main window.
    void* (*ShowDesktopAlert)(void* owner, const char* text, const char* title, const char* icon,
                              int closeTimeMs) = nullptr;
    // Opens a file with the desktop's program for it, as a double click
    // would; nothing is reported back.
    void (*OpenWithDesktop)(const char* path) = nullptr;
    // A message box with `text` and one button, modal; returns when it closes.
    void (*ShowMessage)(const char* text) = nullptr;
};

// The record ShowJobPropJQ receives from the job queue programs. In-process
// only: the first field is a pointer (on a 32-bit build the record would be
// 36 bytes; here the pointer takes 8).
struct TrayPropData {
    const ModelProp* models = nullptr; // one record per model; the caller owns them
    int32_t modelCount = 0;
    float consumption1Mg = 0; // first model material
    float consumption2Mg = 0; // second model material (0 in a one-material job)
    float supportMg = 0;
    int32_t buildSeconds = 0;
    float cubeX = 0, cubeY = 0, cubeZ = 0; // the building cube, mm
};

// The entries are copied; null withdraws every entry.
extern "C" VXBUILDPROPERIES_API void RegisterDialogProvider(const DialogProvider* provider);

extern "C" {
// The service code dialog of `kind` (non-zero: the support code); true when it
// ends with OK, that is the day's code was typed (anything in debug mode,
// machine ini [Optional] "Debug Mode" = 1).
VXBUILDPROPERIES_API bool CheckPassword(int kind);
// The job information sheet of a job, modal.
VXBUILDPROPERIES_API void ShowJobPropJQ(const TrayPropData* data);
// A new model page for the record; the caller deletes it (null without the
// window library).
VXBUILDPROPERIES_API CModelProp* GetModelPropPage(const ModelProp* record);
// Looks for a newer version and shows the update page: a web page in the
// user's browser, a page of the station's own help in the help window.
// Without an update address nothing happens; a failed look shows "No internet
// connection was found\nor Applications Server is down\n\n" and no window.
VXBUILDPROPERIES_API void Check4Updates();
// The notification settings dialog, modal; flags non-zero also shows the
// low-material reminders. On OK the station's report settings are stored
// ("rcp.cfg").
VXBUILDPROPERIES_API void BuildReportModal(void (*init)(CBuildReport*), int flags);
// The station's one road for desktop alerts, switched by "VxStudio.ini"
// [View] "DesktopAlert" (default 0: off, null returned, nothing shown).
// In a program with a main window (the window library loaded) the alert is
// a window of its own at the bottom right of the work area, owned by `owner`
// (a QWidget*, may be null); elsewhere it is a notification of the desktop's
// notification service on the session bus. `icon`: a theme icon name (null:
// the information icon). closeTime: milliseconds it stays (callers give 5000),
// negative until the user closes it. Returns the alert's handle (the window,
// or the notification's id as a pointer-sized value; never to be freed), null
// when the switch is off or nothing could be shown.
VXBUILDPROPERIES_API void* SetDesktopAlert(void* owner, const char* text, const char* title,
                                           const char* icon, int closeTime);
// The station's help, opened with the desktop's program for it (in a
// program with windows): "Varno Studio Help/Error_messages.chm" (the
// troubleshooting guide), ".../JOBMANAGER.hlp" (the job manager's help) and
// ".../VARNO-STUDIO.hlp" (the tray application's), all in the folder of the
// running program. A missing file shows whatever the desktop shows for it.
VXBUILDPROPERIES_API void TroubleSDialog();
VXBUILDPROPERIES_API void HelpDialogJQ();
VXBUILDPROPERIES_API void HelpDialogVS();
// Starts the tips of the day, the program "tipoftheday" beside this library,
// and returns at once; nothing when it is not there.
VXBUILDPROPERIES_API void ShowTOTD();
}
