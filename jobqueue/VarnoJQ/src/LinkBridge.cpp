/*
 * Carries queue requests from connection threads to the main thread and brings the answers back,
 * without touching the queue here. Calls that need no result are posted; the others are sent and
 * block for at most m_Wait. A number comes back as the event's reply, while bytes take a detour:
 * the caller draws a ticket, sends it along, and takes what was left under it once the send
 * returns. A send that got no answer is turned into a fallback value, so callers see a plain
 * result and no timeout.
 */
#include "LinkBridge.h"

#include "JobDispatcher.h"

#include "jq/JobStates.h"
#include "jq/LinkClient.h"
#include "platform/ArchiveReader.h"

#include <charconv>
#include <span>

void CReplyBox::Put(int64_t ticket, std::string bytes) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Replies[ticket] = std::move(bytes);
}

// Moves the bytes out before erasing their entry, so a ticket pays out once; a second Take finds
// nothing and returns empty.
std::string CReplyBox::Take(int64_t ticket) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Replies.find(ticket);
    if (it == m_Replies.end())
        return {};
    std::string bytes = std::move(it->second);
    m_Replies.erase(it);
    return bytes;
}

void CLinkBridge::DeleteJob(int key) {
    m_Target.Post({jqmsg::kDeleteJob, key, 0, {}});
}

// Packs both numbers into lParam: command 7 with slice 3 gives 7 | 3 << 16 = 196615. The command
// must fit the low 16 bits, or it would run into the slice.
void CLinkBridge::JobCommand(int key, int command, int slice) {
    m_Target.Send({jqmsg::kJobCommand, key, int64_t(command) | (int64_t(slice) << 16), {}}, m_Wait);
}

int CLinkBridge::AddJob(const std::string& jobBytes) {
    const auto number = m_Target.Send({jqmsg::kAddJob, 0, 0, jobBytes}, m_Wait);
    // A main loop that did not answer in time still handles the job later.
    if (!number)
        return 0;
    if (*number <= 0)
        return -1;
    // Sent, not posted, so that the job is normally already waiting when the caller learns its
    // number.
    m_Target.Send({jqmsg::kSetJobState, *number, jq::kStateWaiting, {}}, m_Wait);
    return static_cast<int>(*number);
}

// No answer in time counts as 0, the same as no objection.
int CLinkBridge::CheckNewJob(const std::string& jobBytes) {
    const auto reason = m_Target.Send({jqmsg::kCheckNewJob, 0, 0, jobBytes}, m_Wait);
    return reason ? static_cast<int>(*reason) : 0;
}

void CLinkBridge::SetJobState(int key, int state) {
    m_Target.Post({jqmsg::kSetJobState, key, state, {}});
}

int CLinkBridge::JobState(int key) {
    const auto state = m_Target.Send({jqmsg::kJobState, key, 0, {}}, m_Wait);
    return state ? static_cast<int>(*state) : jq::kStateDeletedRunning;
}

void CLinkBridge::ConfirmEdit(int key, const std::string& jobBytes) {
    m_Target.Send({jqmsg::kConfirmEdit, key, 0, jobBytes}, m_Wait);
}

void CLinkBridge::KeepEditAlive(int key) {
    m_Target.Post({jqmsg::kKeepEditAlive, key, 0, {}});
}

void CLinkBridge::DeleteForTray(int key) {
    m_Target.Post({jqmsg::kDeleteForTray, key, 0, {}});
}

void CLinkBridge::ConnectionEnded() {
    m_Target.Post({jqmsg::kClientEnded, 0, 0, {}});
}

std::string CLinkBridge::Part(bool history) {
    const int64_t ticket = m_pBox->NewTicket();
    const auto answer =
        m_Target.Send({history ? jqmsg::kHistoryPart : jqmsg::kQueuePart, ticket, 0, {}}, m_Wait);
    std::string bytes = m_pBox->Take(ticket);
    if (!answer || bytes.empty()) // no answer in time: an empty list, never a hang
        bytes = jq::QueuePartBytes(CJobQueue(), -1);
    return bytes;
}

// The ticket is emptied even when no answer came, so bytes already left there don't stay in the
// box. `reply` is then overwritten with 0, whatever the caller preset.
std::string CLinkBridge::Ask(uint32_t message, int key, int64_t* reply) {
    const int64_t ticket = m_pBox->NewTicket();
    const auto answer = m_Target.Send({message, key, ticket, {}}, m_Wait);
    std::string bytes = m_pBox->Take(ticket);
    if (reply)
        *reply = answer.value_or(0);
    return answer ? bytes : std::string();
}

int CLinkBridge::MachineStatus(std::vector<uint8_t>& status) {
    int64_t result = -1;
    const std::string bytes = Ask(jqmsg::kMachineStatus, 0, &result);
    status.assign(bytes.begin(), bytes.end());
    // Callers get exactly 41 bytes: a shorter record is padded with zeros, a longer one cut.
    status.resize(41, 0);
    // Empty bytes decide the -1, since Ask reports a missing answer as 0.
    return bytes.empty() ? -1 : int(result);
}

// Builds each word from four bytes, lowest first: 01 02 00 00 becomes 0x0201 = 513. The cast to
// uint8_t keeps bytes from 0x80 up from being sign-extended over the higher bits. Leftover bytes
// are dropped, so 10 bytes give 2 words.
std::vector<uint32_t> CLinkBridge::ResinsStatus() {
    const std::string bytes = Ask(jqmsg::kResinsStatus, 1);
    std::vector<uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            words[i] |= uint32_t(uint8_t(bytes[4 * i + b])) << (8 * b);
    return words;
}

std::string CLinkBridge::EditPath(int key) {
    int64_t taken = 0;
    const std::string path = Ask(jqmsg::kEditCommand, key, &taken);
    return taken ? path : std::string();
}

std::string CLinkBridge::MaterialFigures() {
    const int64_t ticket = m_pBox->NewTicket();
    const auto answer = m_Target.Send({jqmsg::kMaterialFigures, ticket, 0, {}}, m_Wait);
    std::string bytes = m_pBox->Take(ticket);
    return answer ? bytes : std::string();
}

void CLinkBridge::JobProperties(int key, CJobProperties& props) {
    const std::string bytes = Ask(jqmsg::kJobProperties, key);
    platform::archive::ArchiveReader ar(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // A failed read may have filled some fields, so the whole object is reset.
    if (bytes.empty() || !props.ReadObject(ar))
        props = CJobProperties();
}

// The core's preview (without the build's progress) and packed copy; the
// path comes back in the reply box under the ticket given as text.
std::string CLinkBridge::Path(uint32_t message, int key) {
    const int64_t ticket = m_pBox->NewTicket();
    const auto found = m_Target.Send({message, key, 0, std::to_string(ticket)}, m_Wait);
    std::string path = m_pBox->Take(ticket);
    return found && *found ? path : std::string();
}

std::string CLinkBridge::TrayPicture(int key) {
    return Path(jqmsg::kPreviewPath, key);
}

// The reply may hold the path, a NUL and the height as text: "a", NUL, "12.5" gives path "a" and
// 12.5. Without a NUL, or with text that is no number, the height stays -1.
std::string CLinkBridge::ReviewPath(int key, double* readyMm) {
    std::string path = Path(jqmsg::kReviewJob, key);
    double ready = -1;
    if (const auto nul = path.find('\0'); nul != std::string::npos) {
        const char* first = path.data() + nul + 1;
        if (std::from_chars(first, path.data() + path.size(), ready).ec != std::errc())
            ready = -1;
        // Cut only after parsing, because `first` points into this same string.
        path.resize(nul);
    }
    if (readyMm)
        *readyMm = ready;
    return path;
}

std::string CLinkBridge::JobPackage(int key) {
    return Path(jqmsg::kPackagePath, key);
}

void CLinkBridge::StartEditing(int key) {
    m_Target.Send({jqmsg::kStartEditing, key, 0, {}}, m_Wait);
}
