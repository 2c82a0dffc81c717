/*
 * Spreads numbered tasks over one shared pool, or loops on the caller's thread when the pool is
 * taken.
 */
#include "ParallelTasks.h"

#include "qxscene/QxBandPool.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace qxscene {

void ParallelTasks(std::size_t tasks, const std::function<void(std::size_t)>& fn) {
    static std::atomic<bool> busy{false};
    // The exchange comes last, so a call turned away by its count leaves the flag alone.
    if (tasks <= 1 || tasks > std::size_t(INT_MAX) || busy.exchange(true)) {
        for (std::size_t t = 0; t < tasks; ++t)
            fn(t);
        return;
    }
    static QxBandPool pool(int(std::max(1u, std::thread::hardware_concurrency())));
    struct Release {
        ~Release() { busy.store(false); }
    } release;
    pool.Run(int(tasks), [&fn](int t) { fn(std::size_t(t)); });
}

} // namespace qxscene
