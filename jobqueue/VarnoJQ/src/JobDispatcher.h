#pragma once
// The server's messages, handled one after another on the main thread in
// the order they arrive, so that the queue has one owner and every change
// to it is ordered. Senders on other threads (link connections, the automation
// object, the build engine) post or send platform::events events; records
// travel as archive bytes in the event's text, never as pointers, and the
// answer is the event's reply.
// Thread rule: Handle on the main thread only.
#include "platform/Events.h"

#include <cstdint>
#include <memory>

class CTestApp;
class CReplyBox;

namespace jqmsg {
constexpr uint32_t kJobCommand = 1025;  // wParam key; lParam command | slice << 16
constexpr uint32_t kAddJob = 1026;      // text: a "CJobInfo" object; reply: number or -1
constexpr uint32_t kDeleteJob = 1027;   // wParam key; reply: 1 when deleted
constexpr uint32_t kSetJobState = 1028; // wParam key; lParam state
// wParam key; lParam a reply box ticket under which the "CJobProperties"
// object is left; text kWithHistory: a job of the history is found too.
constexpr uint32_t kJobProperties = 1029;
inline constexpr const char* kWithHistory = "history";
constexpr uint32_t kClientEnded = 1033;   // a link connection ended
constexpr uint32_t kBuildStatus = 1034;   // wParam engine status; lParam slice
constexpr uint32_t kMonitorClosed = 1035; // the engine's slice monitor closed
constexpr uint32_t kStartEditing = 1046;  // wParam key
constexpr uint32_t kConfirmEdit = 1047;   // wParam key; text: a "CJobInfo" object or empty
constexpr uint32_t kJobState = 1049;      // wParam key; reply: state, 9 when absent
constexpr uint32_t kKeepEditAlive = 1050; // wParam key
constexpr uint32_t kDeleteForTray = 1060; // wParam key
// Our own: the 1 s tick and the request to stop the daemon (for good: it
// does not start itself again).
constexpr uint32_t kTick = 0x10000;
constexpr uint32_t kQuit = 0x10001;
// The automation object's Exit: the server ends, asking the operator first
// when a job prints; reply a CTestApp::ExitAnswer.
constexpr uint32_t kExitJobManager = 0x1001F;
// Our own: a client agrees to the restart the server wants after a job
// (SafeReboot): the server ends and starts itself again when it is idle;
// reply 1 when it restarts, 0 when no restart may happen now.
constexpr uint32_t kRestartNow = 0x10017;
// Our own: one model-material channel's grams (wParam the channel) as the
// build engine has them; reply the grams still required in the low 32 bits
// and the grams left in its tank in the high 32 bits.
constexpr uint32_t kLiquid2Values = 0x10018;
// The queue or history part for a link connection: wParam the reply box's
// ticket under which the bytes are left.
constexpr uint32_t kQueuePart = 0x10002;
constexpr uint32_t kHistoryPart = 0x10003;
// The queue image (lParam 0) or the history image (1) for the automation
// object: wParam the reply box's ticket.
constexpr uint32_t kQueueImage = 0x10004;
// The automation object returns a job it edited: wParam key; text a
// "CJobInfo" holding the edited fields; reply 1 when taken.
constexpr uint32_t kConfirmRosterEdit = 0x10005;
// Whether the restart after a job may happen now (pending, and the server
// idle); reply 1 or 0.
constexpr uint32_t kRebootPending = 0x10006;
// A job's preview picture (lParam 1: with the build's progress; 2: with it
// for the current job, or, while none is current, for a stopped or failed
// job that printed) or a packed file of it: wParam key, the path left in
// the reply box under the ticket given as text (decimal); reply 1 when
// there is one, else 0.
constexpr uint32_t kPreviewPath = 0x10007; // message 1044 of the window
constexpr int64_t kProgressOfItsBuild = 2;
constexpr uint32_t kPackagePath = 0x10008; // message 1045 of the window
// A direct-printing service's job ticket: text "TICKET\0JOBID\0MAIL";
// reply the queued job's number, or 0, -8, -10 (not queued), -1 (ignored).
constexpr uint32_t kKelmoraRequest = 0x10009;
// The build engine's material figures (see MaterialFigures.h): 1036
// available, 1037 alert bits, 1038 grams required, 1039 grams left.
constexpr uint32_t kFiguresAvailable = 1036;
constexpr uint32_t kMaterialAlert = 1037;
constexpr uint32_t kMaterialRequired = 1038;
constexpr uint32_t kMaterialLeft = 1039;
// The build engine: the printer holds other materials than the station had.
constexpr uint32_t kOtherMaterials = 1040;
// The printer's status record (41 bytes) and the material status words
// (4 bytes each) for a client: lParam the reply box ticket; reply the
// record's result, or 1 when the words were filled.
constexpr uint32_t kMachineStatus = 1053;
constexpr uint32_t kResinsStatus = 1064;
// Our own: the material figures as they stand (CMaterialFigures::Bytes):
// wParam the reply box ticket.
constexpr uint32_t kMaterialFigures = 0x1000A;
// The automation object's edit command: wParam key, lParam the reply box
// ticket under which the tray's path is left; reply 1 when the job was
// taken for editing.
constexpr uint32_t kEditCommand = 1059;
// The build engine for the automation object: a job is under way on the
// printer (reply 1/0), and its messages switched off (wParam non-zero) or
// on.
constexpr uint32_t kEngineBusy = 0x1000D;
constexpr uint32_t kNoMessages = 0x1000E;
// Our own, from the server's window: a queue job On schedule from lParam
// (seconds since 1970; 0: Waiting again), or marked Waiting; wParam key;
// reply 1 when done.
constexpr uint32_t kScheduleJob = 0x1000B;
constexpr uint32_t kMarkWaiting = 0x1000C;
// Our own, from the server's window: the operator's bitmap-series import
// (text: the path); reply the queued job's number, or 0 (not a series),
// -8 (invalid description), -10 (not queued).
constexpr uint32_t kImportBitmaps = 0x1000F;
// The engine's debug mode (wParam 1: switched first); reply the mode.
constexpr uint32_t kDebugMode = 0x10010;
// The operator's "Material Consumptions...": the engine opens its material
// window (in the operator's window program); reply 1 when it is open.
constexpr uint32_t kShowEstimateDialog = 0x1001B;
// The service archive packed into the path given as text; reply 1 when made.
constexpr uint32_t kPackServiceData = 0x10011;
// The operator's preview of a queue job's layers (text: "from step delayMs");
// reply 1 started, 0 refused, -8 invalid series.
constexpr uint32_t kPreviewJob = 0x10012;
// The running preview (wParam 0 hold, 1 play, 2 end); reply 1 when one runs.
constexpr uint32_t kPreviewPlay = 0x10013;
// The operator's outgoing slices (wParam 1 on, 0 off, -1 unchanged); reply
// the flag afterwards.
constexpr uint32_t kShowOutgoing = 0x10014;
// The operator's estimate of a queue job: wParam key; reply 1 when
// estimated.
constexpr uint32_t kEstimateJob = 0x10015;
// A job to be reviewed in the server's window: wParam key, the tray's path
// left in the reply box under the ticket given as text (decimal); reply 1
// when there is one.
constexpr uint32_t kReviewJob = 0x10016;
// The tray application gives up the edit of a job: the job being edited
// (and only such a job) goes to the history. wParam key; reply 1 when done.
constexpr uint32_t kCancelRosterEdit = 0x10019;
// A job a link client is about to send (text: its "CJobInfo" object): reply
// 0 when it may come, else the message number of the reason it would not be
// queued (410).
constexpr uint32_t kCheckNewJob = 0x1001A;
// The station's report settings and configuration are read again, the
// build engine takes them between jobs (and the run loop looks at the
// engine once more).
constexpr uint32_t kRefresh = 1066;
// The automation object's Connect: the server error text is emptied.
constexpr uint32_t kConnect = 1031;
// The 3D progress (lParam 1 on, 0 off, -1 unchanged); reply the flag
// afterwards.
constexpr uint32_t kShow3dProgress = 1067;
// Our own, from the server's window: the export of a queue or history job
// (wParam key) as a packed tray written to the path given as text (empty:
// only whether it can be); reply 1 written (exportable), 0 not, -1 not while
// a job is under way, -2 a bitmap series.
constexpr uint32_t kExportJob = 0x1001D;
// lParam a reply box ticket under which the server error text is left:
// what the server's window shows of the printer and the last build.
constexpr uint32_t kServerError = 0x1001C;
// lParam a reply box ticket under which the station's printer model name,
// a NUL and its current materials are left: what the server's window titles
// itself with.
constexpr uint32_t kPrinterNames = 0x1001E;

// The dialogs of the server's window a client may ask for (ShowJQWindow).
constexpr int kDialogReportSettings = 5;

// Job commands in the low word of kJobCommand's lParam.
enum JobCommand : int {
    kCmdStop = 4,
    kCmdRestart = 5,
    kCmdContinue = 6,
    kCmdPause = 7,
    kCmdToHead = 26,
    kCmdToEnd = 27,
    kCmdUp = 28,
    kCmdDown = 29,
    kCmdReport = 34,
};
} // namespace jqmsg

class CJobDispatcher {
public:
    explicit CJobDispatcher(CTestApp& app) : m_App(app) {}
    void SetReplyBox(std::shared_ptr<CReplyBox> box) { m_pBox = std::move(box); }

    int64_t Handle(const platform::events::Event& event);
    // A stop was asked for, or the server wants to end (a restart after a job).
    bool QuitRequested() const;
    int ClientCount() const { return m_nClients; }
    void ClientAccepted() { ++m_nClients; }

private:
    int64_t AddJob(const std::string& bytes);
    int64_t CheckNewJob(const std::string& bytes);
    void JobCommand(int key, int command, int slice);
    void ReplaceHead(int key);
    int64_t DeleteQueueJob(int key);
    int64_t DeleteForTray(int key);
    int64_t ResinsStatus(int64_t ticket);
    int64_t ConfirmRosterEdit(int key, const std::string& bytes);
    int64_t CancelRosterEdit(int key);
    std::string JobPropertiesBytes(int key, bool history);

    CTestApp& m_App;
    std::shared_ptr<CReplyBox> m_pBox;
    int m_nClients = 0;
};
