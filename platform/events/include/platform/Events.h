#pragma once
// Events between threads: a library reports to a receiver that a host
// registered (a window, the job queue daemon's main loop, a test), and the
// receiver handles each event on its own thread, in the order they came.
//
//   Post: queued, never blocks the caller (no wait for the receiver, no
//         bound on the queue that could make it wait).
//   Send: queued, then waits at most the given time for the receiver's
//         answer; a Send on the receiver's own thread is handled at once.
//
// Events carry values only (numbers and a text copied into the event), never
// pointers into the sender's memory, so a later event never changes an
// earlier one.
//
// A sender holds a Target: a weak handle that stays safe after the receiver
// has gone (Post answers false, Send no answer), as a window handle of a
// destroyed window does.
//
// Thread rule: Post, Send and Close from any thread; Pump and WaitAndPump
// only on the receiver's thread (the one that created it, or that called
// Bind last). The handler runs on that thread and may Post or Send itself.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::events {

struct Event {
    uint32_t id = 0;    // the message number (1034 job status, ...)
    int64_t wParam = 0; // first value
    int64_t lParam = 0; // second value
    std::string text;   // optional text, owned by the event
};

// The answer of a handled event (what a sent event returns to its sender).
using Handler = std::function<int64_t(const Event&)>;

class Receiver {
public:
    // Bound to the calling thread.
    static std::shared_ptr<Receiver> Create(Handler handler);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Makes the calling thread the one that handles events.
    void Bind();

    // false when the receiver is closed.
    bool Post(Event event);
    // The handler's answer, or nothing when the receiver is closed, closes
    // before handling the event, or does not handle it within `wait`. An
    // event whose sender stopped waiting is still handled (its answer is
    // dropped), as the receiver cannot know who still listens.
    std::optional<int64_t> Send(Event event, std::chrono::milliseconds wait);

    // Handles every queued event (also those queued by the handler while it
    // runs); returns how many.
    std::size_t Pump();
    // Waits up to `wait` for a first event, then pumps; returns how many.
    std::size_t WaitAndPump(std::chrono::milliseconds wait);

    // Refuses new events and drops the queued ones (their senders get no
    // answer at once). The destructor closes.
    void Close();
    bool IsOpen() const;
    std::size_t Pending() const;

private:
    friend class Target;
    struct State;
    explicit Receiver(Handler handler);
    // Sends through the state alone, so that a waiting sender does not keep
    // the receiver itself alive (its owner may destroy it meanwhile).
    static std::optional<int64_t> SendTo(const std::shared_ptr<State>& state, Event event,
                                         std::chrono::milliseconds wait);
    std::shared_ptr<State> m_pState;
};

// What a sender keeps: a weak handle to a receiver; empty by default.
class Target {
public:
    Target() = default;
    explicit Target(const std::shared_ptr<Receiver>& receiver) : m_Receiver(receiver) {}

    // true while the receiver exists and is open.
    bool IsAlive() const;
    bool Post(Event event) const;
    std::optional<int64_t> Send(Event event, std::chrono::milliseconds wait) const;
    void Reset() { m_Receiver.reset(); }

private:
    std::weak_ptr<Receiver> m_Receiver;
};

} // namespace platform::events
