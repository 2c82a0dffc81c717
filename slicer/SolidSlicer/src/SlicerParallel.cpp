/*
 * Provides two ways to spread work over threads. PartThreads is a process-wide queue under a
 * mutex, where pool threads and callers of RunOne take tasks from the front. LoopTeam avoids the
 * lock for short loops: Run publishes a numbered loop in atomics, and the caller and the members
 * claim its parts through Take until none is left. In both, the calling thread does a share of the
 * work, so failing to start threads costs speed, not results.
 */
#include "SlicerParallel.h"

#include <chrono>

#include <sched.h>
#include <system_error>

namespace slicerparallel {

PartThreads& PartThreads::Get() {
    static PartThreads threads;
    return threads;
}

PartThreads::PartThreads() {
    // As many as the process may use: on a narrowed affinity more threads
    // would only take turns with the window's.
    const unsigned wanted = unsigned(std::min(UsableProcessors(), 8)) - 1;
    // One fewer than the processors, since the caller works too: 4 processors give 3 threads, 32
    // give 7 and 1 gives none.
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
        // The flag is set under the mutex so that a thread between testing its condition and
        // falling asleep cannot miss the wake-up.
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
    // Runs after the lock is released, so other threads can take or submit tasks meanwhile. The
    // task may belong to another caller's loop.
    task();
    return true;
}

void PartThreads::Loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_Stop || !m_Tasks.empty(); });
            // The stop flag alone does not end the thread: tasks still queued at shutdown are run
            // first.
            if (m_Tasks.empty())
                return; // stopping, nothing left
            task = std::move(m_Tasks.front());
            m_Tasks.pop_front();
        }
        task();
    }
}

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

LoopTeam::LoopTeam(int members) {
    for (int i = 0; i < members; ++i) {
        try {
            // Worker 0 is the caller, so members count from 1. Stopping at the first failure keeps
            // the numbers contiguous up to Members().
            m_Threads.emplace_back([this, i] { Loop(i + 1); });
        } catch (const std::system_error&) {
            break; // fewer members; the caller takes the rest
        }
    }
}

LoopTeam::~LoopTeam() {
    // The flag must be set before the loop number changes: members leave their wait on the new
    // number and test the flag straight after.
    m_Stop.store(true);
    m_Loop.fetch_add(1, std::memory_order_release);
    m_Loop.notify_all();
    for (std::thread& t : m_Threads)
        t.join();
}

namespace {

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void LoopTeam::Take(uint32_t loop, int worker) {
    for (;;) {
        uint64_t v = m_Next.load(std::memory_order_acquire);
        // A member that arrives late finds a newer loop number here and leaves, rather than
        // running a part under the wrong loop.
        if (uint32_t(v >> 32) != loop)
            return;
        const uint32_t next = uint32_t(v >> 16) & 0xffff, parts = uint32_t(v) & 0xffff;
        if (next >= parts)
            return;
        // Adding 1 << 16 raises only the next-part field. With 3 parts it goes 0, 1, 2, 3 and the
        // claims stop at 3. A failed exchange means another thread claimed first, or a spurious
        // failure, so the state is read again.
        if (!m_Next.compare_exchange_weak(v, v + (uint64_t(1) << 16), std::memory_order_acq_rel))
            continue;
        // The part is ours: the loop's work stays in place until it is done.
        (*m_Work)(int(next), worker);
        m_Done.fetch_add(1, std::memory_order_release);
    }
}

void LoopTeam::Loop(int worker) {
    // Matches the initial value of m_Loop, so a thread that starts after the first Run has begun
    // still joins that loop.
    uint32_t seen = 0;
    for (;;) {
        // Awake a while (the next loop usually follows within microseconds),
        // then asleep until a loop comes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        uint32_t loop = m_Loop.load(std::memory_order_acquire);
        for (int spins = 0; loop == seen; ++spins) {
            Pause();
            // The clock is read only every 64 spins, to keep the polling cheap.
            if ((spins & 63) == 63 && std::chrono::steady_clock::now() > until) {
                m_Loop.wait(seen, std::memory_order_acquire);
                spins = 0;
            }
            loop = m_Loop.load(std::memory_order_acquire);
        }
        if (m_Stop.load())
            return;
        // A member that slept through several loops jumps to the latest; the others have already
        // finished the ones it missed.
        seen = loop;
        Take(loop, worker);
    }
}

void LoopTeam::Run(int parts, const std::function<void(int, int)>& work) {
    if (parts <= 0)
        return;
    if (m_Threads.empty() || parts == 1) {
        for (int part = 0; part < parts; ++part)
            work(part, 0);
        return;
    }
    // Only one thread may be in Run at a time, and the work must not call Run on the same team:
    // there is a single work pointer and a single counter.
    const uint32_t loop = m_Loop.load(std::memory_order_relaxed) + 1;
    m_Work = &work;
    m_Done.store(0, std::memory_order_relaxed);
    // The order matters. The work and the cleared counter must be in place before m_Next offers
    // parts, and m_Next must be set before m_Loop wakes the members, or a member could find the
    // old loop number in Take and skip this loop.
    m_Next.store((uint64_t(loop) << 32) | uint32_t(parts), std::memory_order_release);
    m_Loop.store(loop, std::memory_order_release);
    m_Loop.notify_all();
    Take(loop, 0);
    // Waits for finished parts, not for members. The acquire load pairs with the release in Take,
    // so what the parts wrote is visible to the caller on return.
    for (int spins = 0; m_Done.load(std::memory_order_acquire) != parts; ++spins) {
        Pause();
        if ((spins & 1023) == 1023)
            std::this_thread::yield(); // a member was taken off its processor mid-part
    }
}

} // namespace slicerparallel
