/*
 * Drives a 3D printer over TCP with framed requests, single-byte acknowledgements and reply
 * frames. SendControlPackage and SendSlicePackage write a frame and read through RcvCommand until
 * it is acknowledged; reply frames met on the way go through ReadFrame to HandleReply, which
 * updates m_State and the frame counters that WaitForReply watches. Reading happens inside
 * whichever call is waiting, so a reply can end the job or drop the link under it. A job runs from
 * Connect and SendJobHeader through WaitForGetSliceCmd and SendSlicePackage in turn to
 * WaitForJobEnd, with m_bStop and bJobEnd cutting the waits short.
 */
#include "LayerSection/PrinterLink.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace PrinterProtocol;

namespace {

using Clock = std::chrono::steady_clock;

// Deadlines are built on the steady clock, so a change of the system time neither stretches nor
// cuts a wait.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// Reading is polled: a reader waits for bytes at most this long before it looks at its flags.
constexpr int kPollMs = 10;

// Both values are passed as long, so the format must use long conversions such as %ld. A format
// with one conversion simply ignores b, and text beyond 255 characters is cut.
std::string FormatLongs(const char* format, long a, long b = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

} // namespace

// A null event sink is replaced by m_NoEvents, so the other methods call m_pEvents without a
// check.
CPrinterLink::CPrinterLink(PrinterLinkSettings settings, IPrinterLinkEvents* events)
    : m_Settings(std::move(settings)), m_pEvents(events ? events : &m_NoEvents) {}

CPrinterLink::~CPrinterLink() = default;

void CPrinterLink::Log(const std::string& line) {
    m_pEvents->Log(line);
}

void CPrinterLink::ServePending() {
    m_pEvents->ServePending();
}

void CPrinterLink::ClearError() {
    m_nError = 0;
    m_sErrorText.clear();
}

// Records and reports the error but neither sets m_bStop nor drops the link: callers that want the
// job to end do that themselves.
void CPrinterLink::Fail(int code, const std::string& text) {
    m_nError = code;
    m_sErrorText = text;
    Log(text);
    m_pEvents->OnJobStatus(6);
}

// Drops the old link first and falls back to protocol 3, which holds until an 'N' reply states the
// printer's own version. The delay comes before each repeated attempt, so three attempts wait
// twice. Failure sets the error fields directly, without the job status that Fail would send.
bool CPrinterLink::Connect(const std::string& address, int port) {
    Drop();
    m_State.protocolVersion = 3;
    m_State.bProtocolAbove3 = false;
    for (int attempt = 0; attempt < m_Settings.connectAttempts; ++attempt) {
        if (attempt > 0) {
            Log("Failed to connect to 3D Printer, trying again...\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(m_Settings.connectRetryDelayMs));
        }
        m_pComm = std::make_unique<TTcpIpComm>(port, address, m_Settings.connectTimeoutMs);
        if (m_pComm->IsConnected()) {
            m_pComm->SetLog([this](const std::string& line) { Log(line); });
            return true;
        }
        Log(m_pComm->LastError());
    }
    Log("Failed to connect to 3D Printer\r\n");
    m_pComm.reset();
    m_nError = kLinkErrorNoConnection;
    m_sErrorText = "Failed to connect to 3D Printer";
    return false;
}

// Takes over a connection made elsewhere. Unlike Connect it leaves m_State alone, so a protocol
// version already known stays in force.
void CPrinterLink::Attach(std::unique_ptr<TTcpIpComm> comm) {
    m_pComm = std::move(comm);
    if (m_pComm)
        m_pComm->SetLog([this](const std::string& line) { Log(line); });
}

// Can be called again without harm once the link is gone. It may run inside RcvCommand through a
// reply, so code that has just read must check the connection again before it uses m_pComm.
void CPrinterLink::Drop() {
    if (m_pComm) {
        // A link whose socket is already gone (the printer closed it) has nothing left to close.
        if (m_pComm->IsConnected())
            Log("Close Socket with Embedded...");
        m_pComm.reset();
    }
}

// Sends one control frame and returns true when the printer acknowledges it. Silence or a NAK
// sends the same frame again, up to maxTry times, while a lost link ends the call at once. Offline
// it reports success without sending, so callers that would then wait for a reply must test
// m_bOffline themselves.
bool CPrinterLink::SendControlPackage(char letter, const std::uint8_t* payload, std::size_t bytes) {
    if (m_bOffline)
        return true;
    std::size_t length = ControlPayloadLength(letter, bytes, m_Settings.printerType);
    // The letter fixes the payload length: a shorter payload is filled up with zeros, a longer one
    // is cut.
    std::vector<std::uint8_t> body(length, 0);
    if (payload != nullptr)
        std::copy(payload, payload + std::min(bytes, length), body.begin());
    std::vector<std::uint8_t> frame = BuildFrame(letter, body.data(), body.size());
    std::uint8_t rc = 255;
    for (int attempt = 0; attempt < m_Settings.maxTry; ++attempt) {
        if (!IsConnected() || !m_pComm->Write(frame.data(), frame.size())) {
            Drop();
            return false;
        }
        rc = 255;
        std::int64_t deadline = NowMs() + AcknowledgeTimeoutMs(letter, m_Settings.acknowledgeMs);
        while (IsConnected() && NowMs() < deadline) {
            // 'D' and 'A' go on waiting after a stop, so these two can still be acknowledged when
            // the job has been halted. Other letters give up here.
            if (m_bStop && letter != 'D' && letter != 'A')
                return false;
            if (RcvCommand(rc, false)) {
                if (rc == 2 || rc == 0)
                    continue; // a reply frame or a zero byte: keep waiting for the acknowledgement
                break;
            }
            if (!IsConnected()) {
                Drop();
                return false;
            }
            m_pComm->WaitReadable(kPollMs);
        }
        // The wait can run out just after a reply frame or a zero byte. Neither is an
        // acknowledgement, so both count as silence and lead to another attempt.
        if (rc == 2 || rc == 0)
            rc = 255;
        if (rc != 255 && rc != kNak)
            break;
    }
    if (rc != kAck)
        Log(FormatLongs("SendControlPackage returns false because of rcp = %ld", rc));
    return rc == kAck;
}

// Sends a slice packet that is already framed. Only a NAK repeats it; silence until the deadline,
// a failed write or an unexpected answer sets m_bStop and so ends the job, which is stricter than
// SendControlPackage.
bool CPrinterLink::SendSlicePackage(const std::uint8_t* packet, std::size_t bytes) {
    if (m_bOffline)
        return true;
    if (bytes == 0 || packet == nullptr || !m_pComm)
        return false;
    std::uint8_t rc = 255;
    for (int attempt = 0; attempt < m_Settings.maxTry; ++attempt) {
        if (m_bStop)
            return rc == kAck || rc == kAckSlice;
        if (!IsConnected() || !m_pComm->Write(packet, bytes)) {
            Fail(kLinkErrorSend, "TCP/IP Error while sending slice package");
            m_bStop = true;
            Drop();
            return false;
        }
        // Noted before the acknowledgement arrives, because a 'D' reply read during the wait
        // compares its stop slice with this number. Packets under 12 bytes leave the earlier
        // number in place.
        if (bytes >= 12)
            m_nLastSentSlice = GetI16(packet + 10);
        rc = 255;
        std::int64_t deadline = NowMs() + m_Settings.acknowledgeMs;
        while (IsConnected() && NowMs() < deadline && !m_bStop) {
            m_pComm->WaitReadable(kPollMs);
            if (RcvCommand(rc, false) && rc != 2)
                break;
            // The reply frame has been handled already. Its marker is cleared so that a deadline
            // passing now is seen as a timeout and not as an answer.
            if (rc == 2)
                rc = 255;
        }
        // A reply handled during the wait may have dropped the link. Returning without Fail keeps
        // the error text that ReadFrame or HandleReply may have recorded.
        if (!m_pComm)
            return false;
        if (!IsConnected()) {
            Drop();
            return false;
        }
        // A stop during the wait is no error: the result just tells whether the acknowledgement
        // had been read by then.
        if (m_bStop)
            return rc == kAck || rc == kAckSlice;
        if (rc == 255) {
            Fail(kLinkErrorAckTimeout, "'Acknowledge' timeout expired!\r\n");
            Log("'Acknowledge' timeout expired: ABORT\r\n");
            m_bStop = true;
            return false;
        }
        if (rc != kNak)
            break;
    }
    if (rc == kAck || rc == kAckSlice)
        return true;
    Fail(kLinkErrorConnection, FormatLongs("Connection Error: %ld", rc));
    m_bStop = true;
    return false;
}

// Takes one byte if there is one, without waiting for it. A start byte makes it read and handle
// the whole frame, and result becomes 2; another byte is handed back as it is. It returns false
// when nothing came or the frame broke off.
bool CPrinterLink::RcvCommand(std::uint8_t& result, bool reportBadStart) {
    result = 255;
    if (!IsConnected())
        return false;
    int b = m_pComm->ReadByte();
    if (b < 0)
        return false;
    result = static_cast<std::uint8_t>(b);
    if (result != kSoh) {
        // The stray byte is reported but still returned as received, so the caller's loop carries
        // on.
        if (reportBadStart)
            Fail(kLinkErrorConnection,
                 FormatLongs("Connection Error: %ld was received instead of SOH (Start of header)",
                             b));
        return true;
    }
    return ReadFrame(result);
}

// One deadline covers the whole request and is not renewed by partial data. ReadFrame calls this
// for the header and again for each piece of the payload, so each of them gets its own
// frameTimeoutMs.
bool CPrinterLink::ReceiveExactly(std::uint8_t* dst, std::size_t bytes) {
    std::int64_t deadline = NowMs() + m_Settings.frameTimeoutMs;
    std::size_t got = 0;
    while (got < bytes) {
        if (!IsConnected())
            return false;
        std::size_t n = m_pComm->Read(dst + got, bytes - got);
        got += n;
        if (got == bytes)
            break;
        std::int64_t left = deadline - NowMs();
        if (left <= 0) {
            Log("Timeout while waiting 4 command data");
            return false;
        }
        // Waits at most 100 ms at a time, so a closed connection is noticed long before a distant
        // deadline.
        m_pComm->WaitReadable(static_cast<int>(std::min<std::int64_t>(left, 100)));
    }
    return true;
}

bool CPrinterLink::ReadFrame(std::uint8_t& result) {
    // A frame that breaks off, names no letter or announces more than its letter may carry is a
    // printer we no longer understand: the link drops with a reason instead of guessing where the
    // next frame starts.
    std::uint8_t header[6];
    if (!ReceiveExactly(header, sizeof header)) {
        Fail(kLinkErrorConnection, "Connection Error: reply frame header cut short");
        Drop();
        return false;
    }
    char letter = static_cast<char>(header[0]);
    // The signed length follows the letter directly, in bytes 1 to 4 of the header; byte 5 is read
    // but not used.
    std::int32_t length = GetI32(header + 1);
    if (letter < 'A' || letter > 'Z') {
        Fail(kLinkErrorConnection,
             FormatLongs("Connection Error: reply frame with letter %ld", header[0]));
        Drop();
        return false;
    }
    if (length < 0 || std::size_t(length) > ReplyPayloadCap(letter)) {
        Fail(kLinkErrorConnection,
             FormatLongs("Connection Error: reply %ld announces %ld bytes", letter, length));
        Drop();
        return false;
    }
    // The payload is collected as it arrives, so a large announced length costs memory only for
    // the bytes that really come.
    std::vector<std::uint8_t> payload;
    std::size_t want = std::size_t(length);
    std::size_t chunk = 64 * 1024;
    // Grows by at most 64 KB a turn: 150000 bytes are read as 65536, 65536 and 18928. An empty
    // payload skips the loop and is handled as well.
    while (payload.size() < want) {
        std::size_t old = payload.size();
        std::size_t n = std::min(chunk, want - old);
        payload.resize(old + n);
        if (!ReceiveExactly(payload.data() + old, n)) {
            Fail(kLinkErrorConnection,
                 FormatLongs("Connection Error: reply %ld cut short", letter));
            Drop();
            return false;
        }
    }
    // The value 2 tells the senders that a frame was consumed, which does not count as their
    // acknowledgement.
    result = 2;
    HandleReply(letter, payload);
    return true;
}

// Turns one reply into state, log lines and events. It runs within whatever wait was reading, and
// its effects on m_bStop, bJobEnd and the link are what end that wait. Payload lengths are checked
// before fixed fields are read, so short replies fill in only what they carry.
void CPrinterLink::HandleReply(char letter, const std::vector<std::uint8_t>& payload) {
    const std::uint8_t* p = payload.data();
    std::size_t n = payload.size();
    std::time_t now = std::time(nullptr);
    m_cLastFrame = letter;
    switch (letter) {
    case 'A':
        ApplyStatusReply(p, n, now, m_State, [this](const std::string& l) { Log(l); });
        break;
    case 'C':
        // Kept as a flag because the request may arrive during another wait, for instance while a
        // status is read; WaitForGetSliceCmd finds it later.
        m_State.bSliceRequested = true;
        m_bLastSliceConsumed = false;
        Log("Received CMD_SLICE");
        break;
    case 'D': {
        // Each field needs its own minimum length: 5 bytes give the reason, 7 the slice, 15 the
        // pass counts. A missing slice number becomes -1 and is replaced further down.
        if (n >= 15) {
            m_State.totalPasses = GetI32(p + 7);
            m_State.printedPasses = GetI32(p + 11);
        }
        m_State.printerStopSlice = n >= 7 ? GetI16(p + 5) : -1;
        m_State.stopReason = n >= 5 ? p[4] : 0;
        m_State.bPrinterStopped = true;
        m_pEvents->JobLog("Printer stopped at " + PrinterTimeText(now) +
                          FormatLongs(", Reason1 : %ld on slice %ld", m_State.stopReason,
                                      m_State.printerStopSlice));
        // While the job ends the stop is its last word; during a build only printers of protocol
        // 6 and above mean by it that the job is over (older ones report and go on).
        bool ends = m_bJobEnding || m_State.protocolVersion >= 6;
        if (!m_bJobEnding && m_State.protocolVersion >= 6)
            m_bStop = true;
        // A printer cannot have stopped beyond what it was sent: with slice 40 sent last and 45
        // reported, the error is recorded and the stop slice becomes 40. A stop at 30 is kept, and
        // -1 becomes the slice before m_nContinueSlice.
        if (m_nLastSentSlice < m_State.printerStopSlice) {
            m_sErrorText =
                FormatLongs("Error: Printer stopped at slice %ld while Zuz Erevevu lastly "
                            "sent slice %ld! ",
                            m_State.printerStopSlice, m_nLastSentSlice);
            m_State.printerStopSlice = static_cast<std::int16_t>(m_nLastSentSlice);
            Log(m_sErrorText);
            m_pEvents->OnJobStatus(6);
        } else if (m_State.printerStopSlice == -1) {
            m_State.printerStopSlice = static_cast<std::int16_t>(m_nContinueSlice - 1);
        }
        if (ends) {
            m_State.bJobEnd = true;
            Drop();
        }
        break;
    }
    case 'N': {
        CPrinterVersion version;
        if (!ParsePrinterVersion(p, n, version)) {
            Log(FormatLongs("Printer version reply of %ld bytes is too short: ignored", long(n)));
            break;
        }
        m_State.protocolVersion = version.protocolVersion;
        m_State.bProtocolAbove3 = version.protocolVersion > 3;
        Log("Printer " + m_pEvents->MachineName(version.machineType) + " (" +
            std::to_string(version.machineType) + ") on IP " +
            (m_pComm ? m_pComm->GetAddress() : std::string()) + ", ver. " + version.softwareText +
            ", received at " + PrinterTimeText(now));
        Log("Protocol version " + version.protocolText + ":");
        m_State.version = version;
        break;
    }
    case 'O': {
        CPrinterData data;
        if (ParsePrinterData(p, n, m_State.protocolVersion, data)) {
            m_State.printerData = data;
            for (const std::string& line : PrinterDataLogLines(data, now))
                Log(line);
        } else
            Log(FormatLongs("Printer data reply of %ld bytes is too short: ignored", long(n)));
        break;
    }
    case 'P':
        // There is no reason byte here, so the slice and the pass counts sit one byte lower than
        // in 'D'.
        if (n >= 14) {
            m_State.totalPasses = GetI32(p + 6);
            m_State.printedPasses = GetI32(p + 10);
        }
        m_State.printerStopSlice = n >= 6 ? GetI16(p + 4) : -1;
        m_State.bJobEnd = true;
        m_pEvents->JobLog(
            "Printer stopped at " + PrinterTimeText(now) +
            FormatLongs(", Reason : End of Model, on slice %ld", m_State.printerStopSlice));
        Drop();
        break;
    case 'R':
        m_State.endOfLiquidType = n >= 5 ? p[4] : 0;
        Log("End of Liquid Received at " + PrinterTimeText(now) +
            FormatLongs(", Type of Liquid: %ld", m_State.endOfLiquidType));
        break;
    case 'S':
        if (n == 0) {
            Log("Unknown command received: ID: 53, length: 0");
            break;
        }
        if (!WriteBackup(payload))
            Log("The printer's configuration backup could not be written");
        break;
    case 'U':
        m_State.onlineTime = now;
        Log("Received CMD_ONLINE");
        break;
    case 'V': {
        CPrinterData data;
        if (ParseMaterialData(p, n, data)) {
            m_State.materialData = data;
            Log(MaterialDataLogLine(data));
        } else
            Log(FormatLongs("Material data reply of %ld bytes is too short: ignored", long(n)));
        break;
    }
    case 'W':
        if (n >= 12) {
            m_State.buildTotalPasses = GetI32(p + 4);
            m_State.buildActualPasses = GetI32(p + 8);
        }
        Log("Build Status Received at " + PrinterTimeText(now) +
            FormatLongs(", TotalNumberOfPasses: %ld, ActualNumberOfPasses %ld",
                        m_State.buildTotalPasses, m_State.buildActualPasses));
        break;
    default:
        // Returning here keeps unknown letters out of the frame counters and away from OnReply.
        Log(FormatLongs("Unknown command received: ID: %lx, length: %ld", letter, long(n)));
        return;
    }
    // A known letter counts even when its payload was too short to use, so WaitForReply tells that
    // a reply came, not that its data was taken over.
    ++m_nFrames[static_cast<std::uint8_t>(letter)];
    m_pEvents->OnReply(letter);
}

// Writes to a temporary file beside the target and renames it, so a failed write leaves the
// earlier backup untouched. The process id in the name keeps two processes from writing the same
// temporary file.
bool CPrinterLink::WriteBackup(const std::vector<std::uint8_t>& payload) {
    namespace fs = std::filesystem;
    if (m_Settings.backupFolder.empty())
        return false;
    std::error_code ec;
    fs::create_directories(m_Settings.backupFolder, ec);
    fs::path target = fs::path(m_Settings.backupFolder) / "EMBEDED_CFG.zip";
    fs::path temp = target;
    temp += ".tmp" + std::to_string(getpid());
    {
        // The inner block closes the stream before the rename. A failed open, write or flush stays
        // in the stream's state, so the single test after the flush covers all three.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
        out.flush();
        if (!out) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Compares the letter's frame counter with its value on entry, so only a reply read from now on
// counts. A stop, the end of the job or a lost link ends the wait early.
bool CPrinterLink::WaitForReply(char letter, int timeoutMs) {
    unsigned before = m_nFrames[static_cast<std::uint8_t>(letter)];
    std::int64_t deadline = NowMs() + timeoutMs;
    while (IsConnected() && !m_bStop && !m_State.bJobEnd) {
        std::uint8_t rc;
        // Everything already received is read before the deadline is looked at, so a reply that
        // has arrived is not lost to a late check.
        while (RcvCommand(rc, false)) {
            if (m_nFrames[static_cast<std::uint8_t>(letter)] != before)
                return true;
        }
        if (NowMs() >= deadline)
            return false;
        if (IsConnected())
            m_pComm->WaitReadable(kPollMs);
    }
    return m_nFrames[static_cast<std::uint8_t>(letter)] != before;
}

// The reply sets the protocol version that other calls depend on: material data and build status
// need at least 4, the flexible parameters more than 5. Until then the 3 set by Connect keeps them
// switched off.
bool CPrinterLink::QueryVersion() {
    if (!SendControlPackage('N')) {
        Log("Request for PrinterVersion failed.");
        return false;
    }
    Log("Request for PrinterVersion...");
    return m_bOffline || WaitForReply('N', m_Settings.acknowledgeMs);
}

bool CPrinterLink::QueryPrinterData(int modeNumber) {
    // The mode travels as a single byte, so it must lie within 0 to 255: 257 would go out as 1.
    std::uint8_t mode = static_cast<std::uint8_t>(modeNumber);
    if (!SendControlPackage('O', &mode, 1)) {
        Log("Request for PrinterData failed.");
        return false;
    }
    Log("Request for PrinterData...");
    return m_bOffline || WaitForReply('O', m_Settings.acknowledgeMs);
}

bool CPrinterLink::QueryMaterialData(int modeNumber, const std::vector<std::string>& names) {
    if (m_State.protocolVersion < 4 || names.empty())
        return false;
    std::vector<std::uint8_t> payload = MaterialDataPayload(modeNumber, names);
    if (!SendControlPackage('V', payload.data(), payload.size())) {
        Log("Request for MaterialPrinterData failed.");
        return false;
    }
    Log("Request for MaterialPrinterData...");
    bool ok = m_bOffline || WaitForReply('V', m_Settings.acknowledgeMs);
    Log(ok ? "Success" : "Failed");
    return ok;
}

// True means the request was acknowledged, not that the file is here. The 'S' reply is written by
// HandleReply during some later read. Offline gives false, since no file can come.
bool CPrinterLink::RequestBackupFile() {
    if (m_bOffline)
        return false;
    bool ok = SendControlPackage('S');
    Log(ok ? "Request for Backup File..." : "Request for Backup File failed.");
    return ok;
}

bool CPrinterLink::ReadPrinterStatus(bool withBuildStatus) {
    // Raised before asking and tested after each reply: a status reply that leaves it set makes
    // the call fail.
    m_State.bWeightsInvalid = true;
    if (m_bOffline || m_State.bJobEnd)
        return false;
    bool sent = SendControlPackage('A');
    // Also noted when the request failed, because WaitForGetSliceCmd counts its polling period
    // from this time.
    m_nLastStatusRequestMs = NowMs();
    if (!sent) {
        Log("Request for PrinterStatus failed.");
        return false;
    }
    if (!WaitForReply('A', m_Settings.acknowledgeMs) || m_State.bWeightsInvalid)
        return false;
    if (withBuildStatus && m_State.protocolVersion >= 4) {
        if (!SendControlPackage('W')) {
            Log("Request forBuildStatus failed.");
            return false;
        }
        if (!WaitForReply('W', m_Settings.acknowledgeMs) || m_State.bWeightsInvalid)
            return false;
    }
    return true;
}

bool CPrinterLink::SendJobHeader(const std::vector<std::uint8_t>& header, bool continued,
                                 float delaySeconds, int uvSetting) {
    // Clears what the previous job left behind, so an old end, stop or slice request cannot act on
    // the new one. m_bStop is not cleared here, and while it is set the header cannot be
    // acknowledged.
    m_State.printerStopSlice = -2;
    m_State.endOfLiquidType = 0;
    m_State.bJobEnd = false;
    m_State.bSliceRequested = false;
    m_State.bPrinterStopped = false;
    m_bJobEnding = false;
    m_nLastSentSlice = -1;
    // Sent ahead of the job header, and only if at least one value is set: a delay of -1 with UV 0
    // sends nothing, a delay of 0 does. A failure is logged and the job still starts.
    if (!(delaySeconds < 0 && uvSetting <= 0) && IsConnected() && m_State.protocolVersion > 5) {
        char line[96];
        std::snprintf(line, sizeof line, "Flexible parameter: delay = %f(-1 = embedded default)",
                      double(delaySeconds));
        Log(line);
        std::snprintf(line, sizeof line, "Flexible parameter: UV = %d(-1 = embedded default)",
                      uvSetting > 0 ? uvSetting : -1);
        Log(line);
        std::vector<std::uint8_t> flex = FlexibleParamsPayload(delaySeconds, uvSetting);
        bool ok = SendControlPackage('Y', flex.data(), flex.size());
        Log(ok ? "Flexible parames array sent" : "Error while sending the flexible parames array");
    }
    if (!SendControlPackage(continued ? 'Q' : 'I', header.data(), header.size())) {
        Fail(kLinkErrorSend, "Failed to start model!");
        Drop();
        return false;
    }
    return true;
}

// Returns false only when the job ended or the link was lost during the pause. A failed pause or
// resume returns true with m_bStop set, so the caller must look at that flag too.
bool CPrinterLink::PauseAndResume() {
    if (!SendControlPackage('E')) {
        m_bPauseRequest = false;
        if (!m_bStop) {
            m_bStop = true;
            Fail(kLinkErrorSend, "Not Paused: Connection Error!");
        }
        return true;
    }
    auto started = Clock::now();
    Log("Pause");
    m_pEvents->OnJobStatus(4);
    // Keeps reading during the pause so that a job end or stop from the printer is noticed. The
    // pause lasts until m_bPauseRequest is cleared from outside this method.
    while (m_bPauseRequest && !m_bStop && !m_State.bJobEnd && IsConnected()) {
        std::uint8_t rc;
        RcvCommand(rc, true);
        ServePending();
        if (IsConnected())
            m_pComm->WaitReadable(kPollMs);
    }
    m_bPauseRequest = false;
    m_nPausedSeconds += static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count());
    if (m_bStop)
        return true;
    if (m_State.bJobEnd || !IsConnected()) {
        Drop();
        return false;
    }
    // A stop makes the resume request return false; testing m_bStop as well keeps that from being
    // reported as a connection error.
    if (SendControlPackage('H') || m_bStop) {
        m_pEvents->OnJobStatus(0);
        Log("Run");
        return true;
    }
    m_bStop = true;
    m_nError = kLinkErrorSend;
    m_sErrorText = "Not Runned: Connection Error!";
    Log(m_sErrorText);
    return true;
}

// Returns 1 when the next slice may be sent and 0 when the wait ran out or the job is stopped or
// over. Each turn does one thing, a status poll, a pause or a read, and then checks all conditions
// afresh.
int CPrinterLink::WaitForGetSliceCmd() {
    if (m_State.bJobEnd || m_bStop)
        return 0;
    if (m_bOffline)
        return 1;
    std::int64_t deadline = NowMs() + m_Settings.waitMs;
    // A pause asked for is served even when the printer's request came
    // already (while its status was read after the last layer): a printer
    // that asks at once would otherwise never see the pause.
    while ((!m_State.bSliceRequested || m_bPauseRequest) && !m_bStop) {
        if (m_State.bJobEnd) {
            Drop();
            return 0;
        }
        if (!IsConnected() || NowMs() >= deadline)
            break;
        // A time of 0 means no status was asked for yet, and polling stays off until then.
        if (m_nLastStatusRequestMs != 0 &&
            NowMs() - m_nLastStatusRequestMs > m_Settings.statusPollMs) {
            // The time moves on even when the request fails, so a printer that refuses status
            // requests is asked once a poll period, not in a loop.
            SendControlPackage('A');
            m_nLastStatusRequestMs = NowMs();
            continue;
        }
        if (m_bPauseRequest) {
            if (!PauseAndResume())
                return 0;
            continue;
        }
        std::uint8_t rc;
        if (!RcvCommand(rc, true)) {
            ServePending();
            if (IsConnected())
                m_pComm->WaitReadable(kPollMs);
        }
    }
    // Tested before the request flag: a slice request that came ahead of the job's end is no
    // longer answered.
    if (m_State.bJobEnd || !IsConnected()) {
        Drop();
        return 0;
    }
    if (m_bStop)
        return 0;
    if (m_State.bSliceRequested) {
        m_State.bSliceRequested = false;
        m_bLastSliceConsumed = true;
        return 1;
    }
    // Reached when the wait has run out with the flag down. A 'C' read before SendJobHeader
    // cleared the flag is still the last frame and not consumed, so it is honoured once.
    if (m_cLastFrame == 'C' && !m_bLastSliceConsumed) {
        m_bLastSliceConsumed = true;
        Log("Request from Embedded;");
        return 1;
    }
    return 0;
}

// From here on a 'D' reply ends the job whatever the protocol version. The link is dropped in
// every case, and online the result tells whether the printer itself reported the end.
bool CPrinterLink::WaitForJobEnd() {
    m_bJobEnding = true;
    if (m_bOffline) {
        Drop();
        return true;
    }
    if (!m_State.bJobEnd) {
        // An earlier stop would end the loop at once, so it is cleared; one set during the wait
        // still ends it.
        m_bStop = false;
        std::int64_t deadline = NowMs() + m_Settings.waitMs;
        while (!m_State.bJobEnd && !m_bStop && IsConnected() && NowMs() < deadline) {
            std::uint8_t rc;
            if (!RcvCommand(rc, false) && IsConnected())
                m_pComm->WaitReadable(kPollMs);
        }
    }
    Drop();
    return m_State.bJobEnd;
}
