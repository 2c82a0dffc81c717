#pragma once
// The client's core: the one link to the job queue server, the mirrored
// queue and (own) history, the outbox of jobs not yet on the server. It
// lives on the daemon's main thread, which alone touches the link; the bus
// thread hands it requests as tasks and answers list calls from the
// snapshot, which the core replaces whole under its lock.
// Thread rule: main thread; Snap() from any thread.
#include "ClientSettings.h"
#include "Outbox.h"
#include "ServerProbe.h"

#include "jq/LinkClient.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The figures a caller hands in with a job (floats in thousandths of a gram).
struct AddJobRequest {
    std::string path;
    std::string title;
    float modelCmptn[3] = {};
    float spprtCmptn = 0.0f;
    int time = 0;
    float height = 0.0f;
    int numSlices = 0;
    int mode = 0;
    std::string resin;
    std::string support;
    // A file the user dropped on the window: copied, never moved or deleted.
    bool keepFile = false;
    // Sent while no printer was chosen: the user was offered the printer
    // choice first (a window answered). Without it nobody could be asked.
    bool choiceOffered = false;
};

// What the list calls answer, replaced whole after every read of the server.
struct ClientSnapshot {
    bool connected = false;
    bool demoOnly = false;
    // No printer to send to: the no-printer mode, or none chosen yet.
    bool noPrinter = false;
    // A connect to the server is under way (it may take the link's time-out).
    bool connecting = false;
    std::string error;
    std::string model;    // the printer's model name as last read ("" before)
    int printerType = -1; // the type of that machine record (-1 before)
    // The server's status text as last read: "N % built Job Finish: DATE at
    // HH:MM" while a job is built, else empty.
    std::string serverStatus;
    // The server's error text as last read: why its printer is not used (it
    // does not answer) or how its last build failed; empty when all is well.
    std::string serverError;
    std::string queueImage;   // GetJobQueue(0): the queue
    std::string historyImage; // GetJobQueue(1): the user's own finished jobs
};

// What the core tells the program around it, on the main thread; any may
// be empty.
struct ClientHooks {
    // One line a client event ("link up ...", "held ...", "sent ...").
    std::function<void(const std::string& line)> print;
    // Packs a tray file into a packed tray; false with a reason.
    std::function<bool(const std::string& tray, const std::string& pack, std::string& error)> pack;
    // Unpacks a packed tray into `folder`; the tray's path in `tray`.
    std::function<bool(const std::string& pack, const std::string& folder, std::string& tray)>
        unpack;
    // A sound of the station's by file name ("JQ_Print Started.WAV").
    std::function<void(const std::string& wave)> sound;
    // A desktop alert: its text and how long it stays (ms; -1 until closed).
    std::function<void(const std::string& text, int ms)> alert;
    // The alert with this text that stays until closed is over: it goes.
    std::function<void(const std::string& text)> alertGone;
    // One line of the station's log.
    std::function<void(const std::string& line)> log;
    // A failure's text, once for each text that differs from the last one.
    std::function<void(const std::string& text)> showError;
    // The lists or the link's state changed (the snapshot is new).
    std::function<void()> listsChanged;
    // A transfer to or from the server: the caption of its progress (empty:
    // the window's own) and the share done (0 to 1), at each whole percent;
    // -1 once the transfer ended.
    std::function<void(const std::string& caption, double done)> transfer;
    // The no-printer mode was chosen.
    std::function<void()> noPrinter;
    // The user is offered the choice of a printer (the station has none, or
    // its server is away or of a version this client refuses).
    std::function<void()> choosePrinter;
    // The build options named the printer's current model material (empty:
    // none named) and support material (empty: none).
    std::function<void(const std::string& resin, const std::string& support)> currentMaterials;
    // The station's containers with no printer chosen: how many (the waste's
    // included: 3, or 4 on a material-mixing printer) and the full weights
    // of a cartridge and of the waste container, grams.
    std::function<void(int& count, uint32_t& cartridge, uint32_t& waste)> stationContainers;
};

class CClientCore {
public:
    CClientCore(ClientSettings settings, std::string clientVersion, ClientHooks hooks);
    ~CClientCore();

    // The jobs held from before (they go out at the first poll).
    void Load();
    // The poll: the link, the queue and the history, then the held jobs.
    void Poll();
    // While the server is away: when the broken-link alert falls due (the
    // main loop looks then, between two polls), else nothing.
    std::optional<std::chrono::steady_clock::time_point> BrokenAlertDue() const;
    // The broken-link alert once the link is down for more than 5 s.
    void CheckBroken();
    // Ends the link (shutdown).
    void Stop();

    // The server's number of the job; 0 when it is held for later; -1 when
    // refused (Error() says why); -410 when the server refused it because the
    // printer holds other materials.
    int AddJob(const AddJobRequest& request);
    // 1 when the server was told, else 0; a negative id is refused ("Bad
    // ID") and, without a printer, nothing is sent.
    int DeleteJob(int id);
    // Ends the running transfer (any thread): a job being sent is not sent
    // and its outbox entry goes; a job being fetched for editing is given
    // back; a picture is not shown. Nothing when no transfer runs.
    void CancelTransfer();
    // Another printer: "HOST" or "HOST:PORT" (empty or "Unknown": none
    // chosen, the no-printer mode). The link to the old server ends, the
    // choice is written to the ini, the lists are read from the new server.
    // -1 for an address that is none (the old server stays), else 1 when the
    // link is up, 0 when not.
    int SetPrinter(const std::string& address);
    // Job command bytes 1 (as the studio's delete) and 4-7, 26-29: 1 once
    // handled; a negative id is refused ("Bad ID", 0) and, without a
    // printer, nothing is sent (0).
    int Command(uint8_t command, int id, int slice);
    // The start-up after the first poll: the printer's machine record and,
    // with a link, the build options (the printer's current materials).
    void StartUp();
    // Offers the user the choice of a printer (the window's dialog).
    void OfferPrinterChoice();
    // The choice could not be offered (no window to ask, `why`): the
    // station keeps its printer, which loses nothing; logged once a reason.
    void PrinterChoiceUnanswered(const std::string& why);
    // The printer's machine record (553 bytes) read from the server into
    // `record` and installed in the properties library, so that every
    // reader in this process sees the printer's type; true when it came
    // from the server. Without a printer the station's own record is
    // answered (true). A failed read with `warn` and a printer chosen tells
    // the user and answers the library's current record (the printer's last
    // one, else the station's), the error emptied.
    bool ReadMachineParams(std::vector<uint8_t>& record, bool warn);
    // The machine record for the automation object: as ReadMachineParams
    // with `warn`; empty when the error stays (no printer address at all).
    std::vector<uint8_t> MachineVar();
    // The build options as the automation object answers them; empty on
    // failure. Without a printer, and for the resin and mix records below,
    // the station's own.
    std::vector<uint8_t> BuildOptions();
    // The material status, 12 bytes a cartridge; three words 3500, 0, 0 a
    // cartridge in the no-printer mode.
    std::vector<uint8_t> ResinsStatus();
    // Connects when the link is down; whether it is up.
    bool IsConnected();

    // Edited jobs. The job is taken for editing and unpacked into an edit
    // folder of its own; the tray's path, empty on failure (the edit is
    // then given back).
    std::string GetEditCommand(int id);
    // The edited job goes back with its package (`request.path`) and new
    // figures: 1 sent. A job not being edited: 0, nothing sent; a missing
    // file: the edit is discarded, 0. Only this job's edit folder goes.
    int ConfirmEditedJob(int id, const AddJobRequest& request);
    // The keep-alive of an edit: 1 when the server was told.
    int SetContEdited(int id);
    // The job's package for a preview, in a new file; its path or empty.
    std::string GetPreviewCommand(int id);

    // Server queries: the 9576-byte record of "resin" or "resin,support";
    // a composite material's 9023-byte record; the composite materials of
    // the base materials; the station's tray templates. Empty on failure.
    std::vector<uint8_t> ResinParams(const std::string& text, uint8_t mode);
    std::vector<uint8_t> ComplexResinParams(const std::vector<std::string>& bases,
                                            const std::string& name, uint8_t mode);
    bool ComplexResins(const std::vector<std::string>& bases, std::vector<std::string>& out);
    std::vector<uint8_t> TraysData();

    // For the window: the printer's status record (41 bytes) and a job's
    // tray picture; empty on failure.
    std::vector<uint8_t> MachineStatus();
    std::vector<uint8_t> TrayPicture(int id);
    // A job's tray as the server reads it (a CJobProperties object: its
    // models' records and the job's figures); empty on failure.
    std::vector<uint8_t> JobProperties(int id);
    const ClientSettings& Settings() const { return m_Settings; }

    const std::string& Error() const { return m_sError; }
    std::size_t HeldCount() const { return m_Held.size(); }
    // The snapshot is never changed once published: readers keep it as
    // long as they like.
    std::shared_ptr<const ClientSnapshot> Snap() const;
    // Replaces the snapshot with the current state (after every request).
    void Publish();

    // The owner a job gets: the user's login name.
    static std::string LoginName();

private:
    bool ReadMachineRecord(std::vector<uint8_t>& record, bool warn);
    // Connects when the link is down; `quiet` (the poll) keeps a failure's
    // text without showing it.
    bool EnsureLink(bool quiet);
    // The link given up after `error`; shown once a distinct text unless
    // `quiet`.
    void LinkLost(const std::string& error, bool quiet = false);
    // Takes a queue and a history read from the server: the snapshot, and
    // the held jobs found there.
    void TakeLists(const jq::QueuePart& queue, const jq::QueuePart* history);
    // Delivers a held job; true when the server has it (its number in `number`).
    bool Deliver(const OutboxEntry& entry, int& number);
    // A job the server will not queue (`reason`: its message number): out of
    // the held list and the outbox, the caller told; false.
    bool Refused(const OutboxEntry& entry, int reason, const std::string& error);
    void SendHeld();
    // A request of the server: false in the no-printer mode, without a
    // link, or when `request` fails (then as RequestFailed with
    // `refusalKeepsLink`, else the link is given up).
    bool Ask(const std::function<bool()>& request, bool refusalKeepsLink);
    // A failed request: the link stays when the server only refused (the
    // link is in step), else it is given up.
    void RequestFailed();
    // Reads the queue and history without sending held jobs.
    bool RefreshLists();
    const myel* QueueJob(int id) const;
    void DropEdit(int id);
    bool Fill(const std::string& source, const std::string& package, bool tray, bool keep,
              std::string& error);
    // A refused request: -1, the reason shown as the error.
    int Refuse(const std::string& error);
    // A negative job id: "Bad ID" for the caller and the window; 0.
    int RefuseId();
    // A job command answered without a printer: nothing sent, no error; 0.
    int Unsent();

    // Sounds and alerts of the user's own running job, once a job.
    void Announce(int previousRunning);
    void Print(const std::string& line) const;
    void Log(const std::string& line) const;
    // "Error in REQUEST" with the failure's text: a request that failed.
    void LogFailure(const char* request) const;
    // Gives an edit back to the server; false (the link dropped, logged)
    // when that failed.
    bool GiveBackEdit(int id);
    // A job kept while no printer is chosen: the user is told why.
    int HoldWithoutPrinter(const OutboxEntry& entry);
    // A failure's text: the error, shown once a distinct text.
    void ReportError(const std::string& text);

    // Sends a job's record and package, with progress and cancel; false when
    // it did not reach the server (`cancelled` when the user ended it).
    bool Transfer(const OutboxEntry& entry, jq::QueuePart& queue, bool& cancelled);
    // The progress routine of a transfer shown with `caption` (the window's
    // progress dialog); EndWatch after the transfer: whether the user
    // cancelled it.
    jq::CLinkClient::Progress Watch(const std::string& caption);
    bool EndWatch(const std::string& caption, bool done);
    // The link closed by a cancel: it is opened again by the next request.
    void Reopen();
    // A cancelled transfer: the link is opened again; the job's number when
    // the server has it after all, else -1 (the job is dropped).
    int Cancelled(const std::string& id);

    ClientSettings m_Settings;
    ClientHooks m_Hooks;
    // Knocks at the server's port while the link is down.
    CServerProbe m_Probe;
    std::atomic<bool> m_bTransferring{false};
    std::atomic<bool> m_bCancel{false};
    // The edit folder of each job this client has out for editing.
    std::map<int, std::string> m_Edits;
    jq::CLinkClient m_Link;
    COutbox m_Outbox;
    std::vector<OutboxEntry> m_Held;
    bool m_bAnnouncedUp = false;
    bool m_bDownAnnounced = false; // "link down" printed since the link was last up
    // When a link that was up went (the server may be away from then on).
    std::optional<std::chrono::steady_clock::time_point> m_tLost;
    // The link broke (the next connect alerts that it is back), since when,
    // and whether the broken-link alert was shown.
    bool m_bAlertPending = false;
    std::chrono::steady_clock::time_point m_tBroken{};
    bool m_bBrokenShown = false;
    bool m_bConnecting = false;
    std::string m_sChoiceUnanswered; // the last reason logged
    std::string m_sLastShownError;
    int m_nRunningJob = -1;
    bool m_bPrintAnnounced = false;
    std::string m_sError;
    std::string m_sLogin;
    // The last lists read (own history only), as the snapshot shows them.
    std::vector<myel> m_Queue;
    std::vector<myel> m_History;

    mutable std::mutex m_SnapMutex;
    std::shared_ptr<const ClientSnapshot> m_pSnap = std::make_shared<ClientSnapshot>();
    // The model of the machine record last installed or kept by
    // ReadMachineParams: the window's title names it.
    std::string m_sModel;
    int m_nPrinterType = -1;
    std::string m_sServerStatus;
    std::string m_sServerError;
};
