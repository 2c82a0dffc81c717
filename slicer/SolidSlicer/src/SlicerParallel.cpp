#include "SlicerParallel.h"

#include <system_error>

namespace slicerparallel {

PartThreads& PartThreads::Get() {
    static PartThreads threads;
    return threads;
}

PartThreads::PartThreads() {
    const unsigned wanted = std::min(std::max(1u, std::thread::hardware_concurrency()), 8u) - 1;
    for (unsigned i = 0; i < wanted; ++i) {
        try {
            m_Threads.emplace_back([this] { Loop(); });
        } catch (const std::system_error&) {
            break; // fewer threads; the callers run the rest themselves
        }
    }
}

PartThreads::~PartThreads() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stop = true;
    }
    m_Wake.notify_all();
    for (std::thread& t : m_Threads)
        t.join();
}

void PartThreads::Submit(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Tasks.push_back(std::move(task));
    }
    m_Wake.notify_one();
}

bool PartThreads::RunOne() {
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Tasks.empty())
            return false;
        task = std::move(m_Tasks.front());
        m_Tasks.pop_front();
    }
    task();
    return true;
}

void PartThreads::Loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_Stop || !m_Tasks.empty(); });
            if (m_Tasks.empty())
                return; // stopping, nothing left
            task = std::move(m_Tasks.front());
            m_Tasks.pop_front();
        }
        task();
    }
}

} // namespace slicerparallel
