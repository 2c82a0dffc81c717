#pragma once
// The engine's conversation with the printer: connecting, sending control commands and slice
// packets with their acknowledgement, resend and time-out rules, reading every reply, and the
// waits of a build (next-slice request with pause and resume, end of the job).
//
// Thread rule: one thread at a time owns a CPrinterLink (the caller's thread while connecting
// and preparing, then the build thread: hand it over by moving its std::unique_ptr). The stop,
// pause and pending-query requests are atomics that any thread may set while another owns it.

#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/PrinterReplies.h"
#include "LayerSection/TcpIpComm.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// Error codes the link reports (the engine's numbering).
enum PrinterLinkError : int {
    kLinkNoError = 0,
    kLinkErrorNoConnection = 1010, // "Failed to connect to 3D Printer"
    kLinkErrorSend = 1011,         // a write, pause or resume failed
    kLinkErrorAckTimeout = 1012,   // a slice packet's acknowledgement did not come
    kLinkErrorConnection = 1013,   // a wrong byte, a broken or oversized frame
};

// What the link tells its owner. Every call comes on the thread that owns the link.
class IPrinterLinkEvents {
public:
    virtual ~IPrinterLinkEvents() = default;
    // A build-log line.
    virtual void Log(const std::string& line) { (void)line; }
    // A line about the job as a whole (the printer stopped or ended it): the job log keeps it as
    // well as the build log.
    virtual void JobLog(const std::string& line) { Log(line); }
    // The printer model of a machine type, for the log line of the printer's version reply;
    // empty when the owner knows no models.
    virtual std::string MachineName(int machineType) {
        (void)machineType;
        return {};
    }
    // A job status to report: 0 running again, 4 paused, 6 failed.
    virtual void OnJobStatus(int status) { (void)status; }
    // A reply frame was applied to the state.
    virtual void OnReply(char letter) { (void)letter; }
    // Called about every 10 ms inside the waits of a build, so the owner can serve queries other
    // threads left pending (status, material data) through this same link.
    virtual void ServePending() {}
};

struct PrinterLinkSettings {
    int acknowledgeMs = 12000;  // [Timeout] Acknowledge
    int maxTry = 1;             // [Timeout] Max Try
    int waitMs = 600000;        // [Timeout] Wait: next-slice request and end of job
    int frameTimeoutMs = 10000; // a started reply frame must arrive whole within this
    int connectTimeoutMs = 5000;
    int connectAttempts = 3;
    int connectRetryDelayMs = 1000;
    int statusPollMs = 4000; // status requests during the next-slice wait
    int printerType = 0;     // machine type: decides whether 'O' carries its mode byte
    // A query of the printer's data that goes unanswered is told the operator
    // ("Previous or default settings will be used.") unless the engine's
    // messages are off. A printed job asks so; the exports as their caller
    // says.
    bool showMessage = true;
    std::string backupFolder; // where the printer's configuration backup is written
    // [Protocol] WaitforFirstSliceRequest: the printer asks for a job's first
    // packet too. Off: the first packet goes as soon as the header is
    // accepted; every later one waits for the printer's request.
    bool waitForFirstRequest = false;
};

class CPrinterLink {
public:
    explicit CPrinterLink(PrinterLinkSettings settings, IPrinterLinkEvents* events = nullptr);
    ~CPrinterLink();

    // Working without a printer: every send succeeds, the next-slice wait answers at once.
    void SetOffline(bool offline) { m_bOffline = offline; }
    bool IsOffline() const { return m_bOffline; }

    // Opens the link (up to connectAttempts tries, connectRetryDelayMs apart) and resets the
    // protocol version to 3 until the printer's version reply. False: error 1010.
    bool Connect(const std::string& address, int port);
    // Uses a link opened elsewhere (tests, a printer reached through another route).
    void Attach(std::unique_ptr<TTcpIpComm> comm);
    bool IsConnected() const { return m_pComm && m_pComm->IsConnected(); }
    // Closes the link; the state stays readable.
    void Drop();

    // Sends a control command and waits for its acknowledgement (resending on NAK or silence up
    // to maxTry writes). True only when the printer answered ACK (or off-line).
    bool SendControlPackage(char letter, const std::uint8_t* payload = nullptr,
                            std::size_t bytes = 0);
    // Sends a whole slice packet frame and waits for ACK or 30. Failures set error 1011, 1012
    // or 1013, the stop request and report job status 6.
    bool SendSlicePackage(const std::uint8_t* packet, std::size_t bytes);

    // Reads at most one byte or one whole reply frame and applies it. `result`: 255 nothing,
    // 2 a frame, else the single byte. With reportBadStart a stray byte is error 1013.
    bool RcvCommand(std::uint8_t& result, bool reportBadStart = false);

    // Polls until a reply frame with the letter arrives (true), timeoutMs pass, the job ends,
    // a stop is requested, or the link drops.
    bool WaitForReply(char letter, int timeoutMs);

    // Connect-time queries. QueryVersion: 'N'; QueryPrinterData: 'O' for a mode number;
    // QueryMaterialData: 'V' (protocol 4 or more); RequestBackupFile: 'S' (the backup itself
    // arrives later as a reply and is written to backupFolder/"EMBEDED_CFG.zip").
    bool QueryVersion();
    bool QueryPrinterData(int modeNumber);
    bool QueryMaterialData(int modeNumber, const std::vector<std::string>& names);
    bool RequestBackupFile();

    // Status 'A' (and with withBuildStatus on protocol 4 or more, 'W'): true when a status with
    // valid weights came back.
    bool ReadPrinterStatus(bool withBuildStatus);

    // Job header: 'Y' with the flexible parameters when there are any (protocol above 5), then
    // 'I' (or 'Q' for a continued job) with the header payload.
    bool SendJobHeader(const std::vector<std::uint8_t>& header, bool continued, float delaySeconds,
                       int uvSetting);

    // 1 when the printer asked for the next slice (or off-line), 0 otherwise; serves pause
    // requests ('E' ... 'H') and polls the status every statusPollMs once a status was asked.
    int WaitForGetSliceCmd();
    // Waits for the printer's end of job ('D' or 'P') within waitMs; always drops the link.
    // Returns whether the job ended (true off-line).
    bool WaitForJobEnd();

    // The job is ending (its end command was sent): a printer stop now only closes it. Set by
    // WaitForJobEnd; cleared by SendJobHeader.
    void SetJobEnding(bool ending) { m_bJobEnding = ending; }
    // The slice a continued job starts from: a printer stop naming slice -1 means the one before.
    void SetContinueSlice(int slice) { m_nContinueSlice = slice; }

    // Any thread.
    void RequestStop() { m_bStop = true; }
    void ClearStop() { m_bStop = false; }
    bool IsStopRequested() const { return m_bStop; }
    void RequestPause(bool pause) { m_bPauseRequest = pause; }

    const CPrinterState& State() const { return m_State; }
    CPrinterState& State() { return m_State; }
    int GetError() const { return m_nError; }
    const std::string& GetErrorText() const { return m_sErrorText; }
    void ClearError();
    int GetLastSentSlice() const { return m_nLastSentSlice; }
    int GetPausedSeconds() const { return m_nPausedSeconds; }
    PrinterLinkSettings& Settings() { return m_Settings; }

private:
    bool ReceiveExactly(std::uint8_t* dst, std::size_t bytes);
    bool ReadFrame(std::uint8_t& result);
    void HandleReply(char letter, const std::vector<std::uint8_t>& payload);
    bool WriteBackup(const std::vector<std::uint8_t>& payload);
    void Fail(int code, const std::string& text);
    void Log(const std::string& line);
    void ServePending();
    bool PauseAndResume();

    PrinterLinkSettings m_Settings;
    IPrinterLinkEvents* m_pEvents;
    IPrinterLinkEvents m_NoEvents;
    std::unique_ptr<TTcpIpComm> m_pComm;
    CPrinterState m_State;
    bool m_bOffline = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bPauseRequest{false};
    int m_nError = 0;
    std::string m_sErrorText;
    int m_nLastSentSlice = -1;
    int m_nContinueSlice = 0;
    bool m_bJobEnding = false;
    int m_nPausedSeconds = 0;
    unsigned m_nFrames[256] = {}; // reply frames handled, per letter
    char m_cLastFrame = 0;        // letter of the last reply frame
    bool m_bLastSliceConsumed = true;
    std::int64_t m_nLastStatusRequestMs = 0; // steady clock; 0 before the first request
};
