#pragma once
// Work handed to the daemon's main thread: the bus thread posts a task, the
// main loop runs tasks in order between its polls. A task that the main
// thread never runs (the daemon stopped first) is dropped with the queue.
// Thread rule: Post and Quit from any thread; RunUntil on the main thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class CClientCore;

class CTaskQueue {
public:
    using Task = std::function<void(CClientCore&)>;

    void Post(Task task) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Tasks.push_back(std::move(task));
        }
        m_Changed.notify_one();
    }
    void Quit() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bQuit = true;
        }
        m_Changed.notify_one();
    }
    bool QuitRequested() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bQuit;
    }
    // Runs tasks until `until` or a quit; false once a quit was asked for.
    bool RunUntil(CClientCore& core, std::chrono::steady_clock::time_point until) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            if (m_bQuit)
                return false;
            if (!m_Tasks.empty()) {
                Task task = std::move(m_Tasks.front());
                m_Tasks.pop_front();
                lock.unlock();
                task(core);
                lock.lock();
                continue;
            }
            if (m_Changed.wait_until(lock, until) == std::cv_status::timeout && m_Tasks.empty())
                return !m_bQuit;
        }
    }
    // Runs what is left (at shutdown, so that no caller waits in vain).
    void Drain(CClientCore& core) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (!m_Tasks.empty()) {
            Task task = std::move(m_Tasks.front());
            m_Tasks.pop_front();
            lock.unlock();
            task(core);
            lock.lock();
        }
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Task> m_Tasks;
    bool m_bQuit = false;
};
