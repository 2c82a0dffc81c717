/*
 * Runs queued tasks on a fixed set of threads and counts them in groups that a caller can wait
 * for. Both submit calls feed one shared queue, from which each thread's loop takes the front
 * task. Lowering the working count parks the threads with the highest indexes on a condition
 * variable of their own. A group wraps its tasks so that they count themselves in and out of a
 * state shared by the group's copies.
 */
#include "WorkerPool.h"

#include <algorithm>

CWorkerPool::CWorkerPool(int threads) {
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Set before the first thread starts, since Loop compares its index with this count at once;
    // at 0 the workers would park.
    m_nWorking = threads;
    m_Threads.reserve(std::size_t(threads));
    for (int i = 0; i < threads; ++i)
        m_Threads.emplace_back([this, i] { Loop(i); });
}

CWorkerPool::~CWorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
    }
    m_Ready.notify_all();
    // Parked workers wait on this other condition variable; without this call their joins would
    // not return.
    m_Parked.notify_all();
    for (std::thread& t : m_Threads)
        t.join();
}

void CWorkerPool::Submit(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Queue.push_back(std::move(task));
    }
    m_Ready.notify_one();
}

void CWorkerPool::SubmitFirst(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Queue.push_front(std::move(task));
    }
    m_Ready.notify_one();
}

void CWorkerPool::SetWorking(int count) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // With 8 threads, 0 becomes 1 and 12 becomes 8, so worker 0 is never parked.
        m_nWorking = std::clamp(count, 1, Threads());
    }
    m_Parked.notify_all();
}

int CWorkerPool::Working() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nWorking;
}

void CWorkerPool::Loop(int index) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            for (;;) {
                // A stopping pool runs what is queued on every worker.
                if (m_bStopping) {
                    if (m_Queue.empty())
                        return;
                    break;
                }
                if (index >= m_nWorking) {
                    // A wake-up meant for a task goes on to a working worker.
                    if (!m_Queue.empty())
                        m_Ready.notify_one();
                    m_Parked.wait(lock);
                    continue;
                }
                if (!m_Queue.empty())
                    break;
                m_Ready.wait(lock);
            }
            task = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        // Runs with the lock released, so a task may submit more work. A task queued without a
        // group must not throw: nothing catches it here, and the program would end.
        task();
    }
}

CTaskGroup::CTaskGroup() : m_pState(std::make_shared<State>()) {}

void CTaskGroup::Run(CWorkerPool& pool, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        // Counted before queuing, so a Wait right after Run cannot see zero while the task is
        // still queued.
        ++m_pState->running;
    }
    // The task holds the group's state, not the group: a group object may go
    // while its tasks still run (they are waited for through another copy).
    pool.Submit([state = m_pState, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            // Tasks report their failures themselves; nothing leaves a worker.
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        if (--state->running == 0)
            state->done.notify_all();
    });
}

bool CTaskGroup::WaitFor(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_pState->mutex);
    // An empty group gives true at once; after false the tasks simply go on.
    return m_pState->done.wait_for(lock, wait, [&] { return m_pState->running == 0; });
}

void CTaskGroup::Wait() {
    std::unique_lock<std::mutex> lock(m_pState->mutex);
    m_pState->done.wait(lock, [&] { return m_pState->running == 0; });
}

std::size_t CTaskGroup::Running() const {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->running;
}
