#pragma once
// The job queue link's way to the queue: each request of a connection
// becomes a message to the main thread's dispatcher, posted or sent as the
// design's connections post or send their window messages. Replies that are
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
    void SetJobState(int key, int state) override;
    int JobState(int key) override;
    void ConfirmEdit(int key, const std::string& jobBytes) override;
    void KeepEditAlive(int key) override;
    void DeleteForTray(int key) override;
    std::string QueuePart() override { return Part(false); }
    std::string HistoryPart() override { return Part(true); }
    void ConnectionEnded() override;

private:
    std::string Part(bool history);

    platform::events::Target m_Target;
    std::shared_ptr<CReplyBox> m_pBox;
    std::chrono::milliseconds m_Wait;
};
