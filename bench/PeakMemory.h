#pragma once
// The process's peak resident memory for the benchmarks' memory figures.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace benchmemory {

// Starts the peak again (Linux keeps it as VmHWM; writing 5 to clear_refs
// resets it), so that each run reports its own peak, not the largest of the
// runs before it.
inline void ResetPeakMemory() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The peak since the last ResetPeakMemory, in MB; without /proc, the peak of
// the whole process.
inline double PeakMemoryMb() {
    double kb = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                kb = std::atof(line + 6);
        std::fclose(f);
    }
    if (kb < 0) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        kb = double(usage.ru_maxrss);
    }
    return kb / 1024.0;
}

} // namespace benchmemory
