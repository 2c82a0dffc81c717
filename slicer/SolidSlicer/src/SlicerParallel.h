#pragma once
// Work over a large array cut into parts that run on threads of their own:
// the per-item loops of a model's preparation (its normals, bounds,
// transforms, snapping and height-map fill), each of whose items is
// independent of the others, so that the parts give what one loop gives.
//
// The first part runs on the calling thread (it alone may report progress
// and so be cancelled); the others on the slicer's part threads, or on the
// calling thread when it finds them still waiting. An exception of any part
// is thrown again once every part has ended.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace slicerparallel {

// The processors this process may run on (its affinity, which a user can
// narrow), at least 1.
int UsableProcessors();

// The parts for `count` items when each part is worth at least `grain`
// items: 1 for small arrays, at most the processors the process may use
// (and 8).
inline int PartsFor(int64_t count, int64_t grain) {
    // Asked once: the answer comes from the system each time.
    static const int64_t threads = UsableProcessors();
    return int(
        std::clamp<int64_t>(count / std::max<int64_t>(grain, 1), 1, std::min<int64_t>(threads, 8)));
}

// The first item of part `part` of `parts`.
inline int64_t PartBegin(int64_t count, int parts, int part) {
    return count * part / parts;
}

// The threads the parts run on, started at the first call that has parts
// for them and kept until the process ends: a preparation runs a dozen
// loops in parts, and starting threads for each costs more than a loop on a
// busy machine. Any thread may hand parts to them at once.
class PartThreads {
public:
    static PartThreads& Get();
    // How many threads there are (0 when none could be started).
    int Count() const { return int(m_Threads.size()); }
    void Submit(std::function<void()> task);
    // Runs one waiting task on the calling thread; false when none waits.
    bool RunOne();

private:
    PartThreads();
    ~PartThreads();
    void Loop();
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Tasks;
    std::vector<std::thread> m_Threads;
    bool m_Stop = false;
};

// work(part, begin, end) for every part of [0, count).
template <class Work> void RunParts(int parts, int64_t count, Work&& work) {
    if (parts <= 1 || PartThreads::Get().Count() == 0) {
        for (int part = 0; part < std::max(parts, 1); ++part)
            work(part, PartBegin(count, std::max(parts, 1), part),
                 PartBegin(count, std::max(parts, 1), part + 1));
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(parts));
    std::mutex mutex;
    std::condition_variable done;
    int left = parts - 1;
    auto run = [&](int part) {
        try {
            work(part, PartBegin(count, parts, part), PartBegin(count, parts, part + 1));
        } catch (...) {
            errors[std::size_t(part)] = std::current_exception();
        }
    };
    PartThreads& threads = PartThreads::Get();
    for (int part = 1; part < parts; ++part)
        threads.Submit([&, part] {
            run(part);
            std::lock_guard<std::mutex> lock(mutex);
            if (--left == 0)
                done.notify_one();
        });
    run(0);
    // The parts not yet taken are run here too, so that a call never waits
    // on threads busy with other calls' parts.
    while (threads.RunOne()) {
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return left == 0; });
    }
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// work(begin, end) over [0, count) in parts of at least `grain` items.
template <class Work> void ForEachPart(int64_t count, int64_t grain, Work&& work) {
    RunParts(PartsFor(count, grain), count,
             [&](int, int64_t begin, int64_t end) { work(begin, end); });
}

// A team for one long run of many short loops (the orientation search turns
// a model hundreds of times, each turn tens of microseconds of work): its
// threads stay awake a moment between loops instead of waiting on a lock,
// which would cost more than the loop. The caller takes parts too and waits
// only for parts a member has taken, so a member that never runs (a busy
// machine) slows a loop but never holds it up.
class LoopTeam {
public:
    // Starts up to `members` threads besides the caller (fewer when the
    // system gives fewer).
    explicit LoopTeam(int members);
    ~LoopTeam();
    LoopTeam(const LoopTeam&) = delete;
    LoopTeam& operator=(const LoopTeam&) = delete;
    int Members() const { return int(m_Threads.size()); }
    // work(part, worker) for every part of [0, parts), parts < 65536, where
    // worker is 0 for the caller and 1 .. Members() for the members (what a
    // worker keeps for itself, a part at a time); returns when all have
    // ended. `work` must not throw.
    void Run(int parts, const std::function<void(int, int)>& work);

private:
    void Loop(int worker);
    // Takes and runs parts of loop `loop` until none is left.
    void Take(uint32_t loop, int worker);
    // The loop's number (high 32 bits), its next part and its part count
    // (16 bits each).
    std::atomic<uint64_t> m_Next{0};
    std::atomic<uint32_t> m_Loop{0};
    std::atomic<int> m_Done{0};
    std::atomic<bool> m_Stop{false};
    const std::function<void(int, int)>* m_Work = nullptr;
    std::vector<std::thread> m_Threads;
};

} // namespace slicerparallel
