#pragma once
// The job queue link's way to the queue: each request of a connection
// becomes a message to the main thread's dispatcher: posted when the
// connection needs no answer, sent (waiting for the answer) when it does, so
// that the queue is only ever touched on the main thread. Replies that are
// bytes (the queue and history parts) are left by the dispatcher in a reply
// box under a ticket that the message carries.
// Thread rule: any thread (the connections').
#include "jq/LinkServer.h"
#include "platform/Events.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CReplyBox {
public:
    int64_t NewTicket() { return ++m_nTicket; }
    void Put(int64_t ticket, std::string bytes);
    // The bytes left under the ticket (removed), or empty.
    std::string Take(int64_t ticket);

private:
    std::atomic<int64_t> m_nTicket{0};
    std::mutex m_Mutex;
    std::map<int64_t, std::string> m_Replies;
};

class CLinkBridge : public jq::ILinkQueue {
public:
    CLinkBridge(platform::events::Target target, std::shared_ptr<CReplyBox> box,
                std::chrono::milliseconds wait = std::chrono::seconds(30))
        : m_Target(std::move(target)), m_pBox(std::move(box)), m_Wait(wait) {}

    void DeleteJob(int key) override;
    void JobCommand(int key, int command, int slice) override;
    int AddJob(const std::string& jobBytes) override;
    int CheckNewJob(const std::string& jobBytes) override;
    void SetJobState(int key, int state) override;
    int JobState(int key) override;
    void ConfirmEdit(int key, const std::string& jobBytes) override;
    void KeepEditAlive(int key) override;
    void DeleteForTray(int key) override;
    std::string QueuePart() override { return Part(false); }
    std::string HistoryPart() override { return Part(true); }
    void ConnectionEnded() override;

    // Through the main thread: what the core knows of its jobs.
    void JobProperties(int key, CJobProperties& props) override;
    std::string TrayPicture(int key) override;
    std::string JobPackage(int key) override;
    void StartEditing(int key) override;
    // The printer's status and the material status words, from the build
    // engine's material reports the core keeps (41 bytes; result -1 while
    // nothing is known), and the figures themselves.
    int MachineStatus(std::vector<uint8_t>& status) override;
    std::vector<uint32_t> ResinsStatus() override;
    std::string MaterialFigures();
    // The automation object's edit command: the tray's path of a job taken
    // for editing, or empty.
    std::string EditPath(int key);
    // A job to be reviewed in the server's window: its tray's path (a packed
    // job is unpacked first), or empty; `readyMm` (may be null) the height
    // it printed so far (below 0: none).
    std::string ReviewPath(int key, double* readyMm = nullptr);

    // The station's materials, from the properties library (any thread;
    // LinkStation.cpp).
    int MachineVar(uint8_t mode, std::vector<uint8_t>& record) override;
    int BuildOptions(CBuildOptions& options) override;
    void SetBuildResin(const std::string& material) override;
    int ResinParams(const std::string& text, uint8_t mode, std::vector<uint8_t>& record) override;
    std::vector<uint8_t> TraysData() override;
    bool ComplexResins(const std::vector<std::string>& bases,
                       std::vector<std::string>& out) override;
    int ComplexResinParams(const std::vector<std::string>& bases, const std::string& name,
                           uint8_t mode, std::vector<uint8_t>& record) override;

private:
    std::string Part(bool history);
    // Sends `message` (wParam key, lParam a reply box ticket) and takes the
    // bytes the main thread left under the ticket; empty without an answer.
    std::string Ask(uint32_t message, int key, int64_t* reply = nullptr);
    std::string Path(uint32_t message, int key);

    platform::events::Target m_Target;
    std::shared_ptr<CReplyBox> m_pBox;
    std::chrono::milliseconds m_Wait;
};
