/*
 * Delivers events to a handler on the thread that pumps the queue. Post queues and returns at
 * once; Send also waits, for a limited time, for the handler's result. A sent event carries a
 * promise: Pump fulfils it, and Close breaks it by discarding the item. Queue, owner and open flag
 * sit behind one mutex in a State shared with waiting senders. The pumping thread must be the
 * creator or call Bind first, because a Send from the owner runs the handler directly instead of
 * queueing.
 */
#include "platform/Events.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace platform::events {

namespace {

// A queued event; a sent one carries the promise its sender waits on.
struct Item {
    Event event;
    std::shared_ptr<std::promise<int64_t>> answer;
};

} // namespace

struct Receiver::State {
    // Set once at construction and then read without the lock.
    Handler handler;
    mutable std::mutex mutex;
    std::condition_variable ready;
    std::deque<Item> queue;
    std::thread::id owner;
    bool open = true;
};

Receiver::Receiver(Handler handler) : m_pState(std::make_shared<State>()) {
    m_pState->handler = std::move(handler);
    m_pState->owner = std::this_thread::get_id();
}

std::shared_ptr<Receiver> Receiver::Create(Handler handler) {
    return std::shared_ptr<Receiver>(new Receiver(std::move(handler)));
}

Receiver::~Receiver() {
    Close();
}

void Receiver::Bind() {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->owner = std::this_thread::get_id();
}

bool Receiver::Post(Event event) {
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        if (!m_pState->open)
            return false;
        m_pState->queue.push_back(Item{std::move(event), nullptr});
    }
    m_pState->ready.notify_all();
    return true;
}

std::optional<int64_t> Receiver::Send(Event event, std::chrono::milliseconds wait) {
    return SendTo(m_pState, std::move(event), wait);
}

// No value means closed, timed out or dropped; an absent or throwing handler counts as 0. After a
// timeout the item stays queued and may still be handled.
std::optional<int64_t> Receiver::SendTo(const std::shared_ptr<State>& state, Event event,
                                        std::chrono::milliseconds wait) {
    auto answer = std::make_shared<std::promise<int64_t>>();
    std::future<int64_t> future = answer->get_future();
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        if (!state->open)
            return std::nullopt;
        if (state->owner == std::this_thread::get_id()) {
            // The receiver's own thread: waiting would wait for itself.
            lock.unlock();
            // The lock is already released because the handler may post to this receiver. This
            // event overtakes those still queued.
            try {
                return state->handler ? state->handler(event) : 0;
            } catch (...) {
                return 0;
            }
        }
        // The queued item holds the only promise: dropping it answers nothing.
        state->queue.push_back(Item{std::move(event), std::move(answer)});
    }
    state->ready.notify_all();
    // A broken promise also makes the future ready, so Close ends the wait early and get throws.
    if (future.wait_for(wait) != std::future_status::ready)
        return std::nullopt;
    try {
        return future.get();
    } catch (const std::future_error&) { // dropped by Close
        return std::nullopt;
    }
}

// The handler runs without the lock so that it can post or close. Events it posts here are handled
// in this same call, which returns only once the queue is empty.
std::size_t Receiver::Pump() {
    std::size_t handled = 0;
    for (;;) {
        Item item;
        {
            std::lock_guard<std::mutex> lock(m_pState->mutex);
            if (m_pState->queue.empty())
                return handled;
            item = std::move(m_pState->queue.front());
            m_pState->queue.pop_front();
        }
        int64_t result = 0;
        try {
            if (m_pState->handler)
                result = m_pState->handler(item.event);
        } catch (...) {
            // A handler that throws answers 0; the queue goes on.
        }
        if (item.answer)
            item.answer->set_value(result);
        ++handled;
    }
}

std::size_t Receiver::WaitAndPump(std::chrono::milliseconds wait) {
    {
        std::unique_lock<std::mutex> lock(m_pState->mutex);
        // The condition also covers an event queued before the wait began and a spurious wake-up;
        // Close ends the wait too.
        m_pState->ready.wait_for(lock, wait,
                                 [&] { return !m_pState->queue.empty() || !m_pState->open; });
    }
    return Pump();
}

void Receiver::Close() {
    // Declared outside the locked block so that the dropped events are destroyed after the mutex
    // is released.
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->open = false;
        dropped.swap(m_pState->queue);
    }
    m_pState->ready.notify_all();
    // Destroying the promises tells waiting senders there is no answer.
}

bool Receiver::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->open;
}

std::size_t Receiver::Pending() const {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->queue.size();
}

bool Target::IsAlive() const {
    std::shared_ptr<Receiver> receiver = m_Receiver.lock();
    return receiver && receiver->IsOpen();
}

bool Target::Post(Event event) const {
    std::shared_ptr<Receiver> receiver = m_Receiver.lock();
    return receiver && receiver->Post(std::move(event));
}

std::optional<int64_t> Target::Send(Event event, std::chrono::milliseconds wait) const {
    // Only the state is kept during the wait; the strong reference ends with the if. The receiver
    // can thus be destroyed meanwhile, and its Close releases this sender.
    std::shared_ptr<Receiver::State> state;
    if (std::shared_ptr<Receiver> receiver = m_Receiver.lock())
        state = receiver->m_pState;
    if (!state)
        return std::nullopt;
    return Receiver::SendTo(state, std::move(event), wait);
}

} // namespace platform::events
