#include "platform/Cpu.h"

#include <sched.h>
#include <thread>

namespace platform::cpu {

int LogicalProcessorCount() {
    // The affinity mask is what a process may really use (containers, taskset);
    // fall back to the hardware count when it cannot be read.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int>(hw) : 1;
}

bool HasSse() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse");
#else
    return false;
#endif
}

bool HasSse2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

} // namespace platform::cpu
