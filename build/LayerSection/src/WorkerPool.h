#pragma once
// A persistent pool of worker threads, sized once (by default by the
// processor count), and task groups that wait for their tasks with a time
// limit. The build engine renders each model's layer as one task and waits
// for the layer's group; a group that timed out is waited for again, without
// a limit, before anything its tasks touch is freed.
//
// Thread rule: any thread. A task must not wait for its own group.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CWorkerPool {
public:
    // threads <= 0: one per logical processor.
    explicit CWorkerPool(int threads = 0);
    // Runs the queued tasks to their end, then joins the threads.
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    void Submit(std::function<void()> task);
    // Queues `task` before the tasks waiting: work a thread waits for now.
    void SubmitFirst(std::function<void()> task);
    int Threads() const { return int(m_Threads.size()); }
    // Only the first `count` workers (1 to Threads()) take tasks; the others
    // finish the task they run and then wait until they are let work again.
    // A job whose own threads keep a core busy beside the pool's work lends
    // it this way, instead of every core running a worker as well.
    void SetWorking(int count);
    int Working() const;

private:
    void Loop(int index);

    mutable std::mutex m_Mutex;
    std::condition_variable m_Ready;  // a task was queued, or the pool stops
    std::condition_variable m_Parked; // more workers may work, or the pool stops
    std::deque<std::function<void()>> m_Queue;
    bool m_bStopping = false;
    int m_nWorking = 0;
    std::vector<std::thread> m_Threads;
};

class CTaskGroup {
public:
    CTaskGroup();
    // Queues `task` on the pool as a member of this group.
    void Run(CWorkerPool& pool, std::function<void()> task);
    // True when every task of the group has ended within `wait`.
    bool WaitFor(std::chrono::milliseconds wait);
    // Waits without a limit.
    void Wait();
    std::size_t Running() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable done;
        std::size_t running = 0;
    };
    std::shared_ptr<State> m_pState;
};
