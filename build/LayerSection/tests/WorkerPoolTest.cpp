#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace worker_pool_test {

namespace {

// Tasks that wait until `expected` of them run at once and then stay a
// little longer, so that a worker that should not work would join them: the
// most that ran together tells how many workers took them.
struct Overlap {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0;

    void Run(int expected) {
        std::unique_lock<std::mutex> lock(mutex);
        most = std::max(most, ++running);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return running >= expected; });
        changed.wait_for(lock, std::chrono::milliseconds(50), [] { return false; });
        --running;
    }
};

int MostAtOnce(CWorkerPool& pool, int tasks, int expected) {
    Overlap overlap;
    CTaskGroup group;
    for (int i = 0; i < tasks; ++i)
        group.Run(pool, [&] { overlap.Run(expected); });
    EXPECT_TRUE(group.WaitFor(std::chrono::seconds(30)));
    return overlap.most;
}

} // namespace

// A pool that lends workers runs its tasks on the others only, and works on
// all of them again once they are given back; lending never strands a task.
TEST(WorkerPool, OnlyTheWorkingWorkersTakeTasks) {
    CWorkerPool pool(4);
    struct Row {
        int asked, working;
    };
    // Lending some, at least one works, at most all work, all again.
    for (const Row& row : {Row{4, 4}, Row{2, 2}, Row{0, 1}, Row{9, 4}}) {
        SCOPED_TRACE(row.asked);
        pool.SetWorking(row.asked);
        EXPECT_EQ(pool.Working(), row.working);
        EXPECT_EQ(MostAtOnce(pool, 4, row.working), row.working);
    }
}

// Tasks queued while workers are lent all run, whichever worker the queue's
// wake-ups reach first, and a pool destroyed while lending runs them too.
TEST(WorkerPool, TasksQueuedWhileLendingAllRun) {
    std::atomic<int> done{0};
    {
        CWorkerPool pool(6);
        pool.SetWorking(1);
        CTaskGroup group;
        for (int i = 0; i < 200; ++i)
            group.Run(pool, [&] { ++done; });
        EXPECT_TRUE(group.WaitFor(std::chrono::seconds(20)));
        EXPECT_EQ(done.load(), 200);
        pool.SetWorking(3);
        for (int i = 0; i < 100; ++i)
            pool.Submit([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 300);
}

} // namespace worker_pool_test
