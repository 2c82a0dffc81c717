#pragma once
// Work over a large array cut into parts that run on threads of their own:
// the per-item loops of a model's preparation (its normals, bounds,
// transforms, snapping and height-map fill), each of whose items is
// independent of the others, so that the parts give what one loop gives.
//
// Part 0 runs on the calling thread (it alone may report progress and so be
// cancelled); the others on threads started for the call. An exception of
// any part is thrown again once every part has ended.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace slicerparallel {

// The parts for `count` items when each part is worth at least `grain`
// items: 1 for small arrays, at most the processor's threads (and 8).
inline int PartsFor(int64_t count, int64_t grain) {
    // Asked once: the answer is read from the system's files each time.
    static const int64_t threads = std::max(1u, std::thread::hardware_concurrency());
    return int(
        std::clamp<int64_t>(count / std::max<int64_t>(grain, 1), 1, std::min<int64_t>(threads, 8)));
}

// The first item of part `part` of `parts`.
inline int64_t PartBegin(int64_t count, int parts, int part) {
    return count * part / parts;
}

// work(part, begin, end) for every part of [0, count).
template <class Work> void RunParts(int parts, int64_t count, Work&& work) {
    if (parts <= 1) {
        work(0, int64_t(0), count);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(parts));
    auto run = [&](int part) {
        try {
            work(part, PartBegin(count, parts, part), PartBegin(count, parts, part + 1));
        } catch (...) {
            errors[std::size_t(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(std::size_t(parts - 1));
    for (int part = 1; part < parts; ++part) {
        try {
            workers.emplace_back(run, part);
        } catch (const std::system_error&) {
            run(part); // no thread to be had: this one does the part
        }
    }
    run(0);
    for (std::thread& w : workers)
        w.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// work(begin, end) over [0, count) in parts of at least `grain` items.
template <class Work> void ForEachPart(int64_t count, int64_t grain, Work&& work) {
    RunParts(PartsFor(count, grain), count,
             [&](int, int64_t begin, int64_t end) { work(begin, end); });
}

} // namespace slicerparallel
