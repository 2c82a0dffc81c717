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

// A size line of /proc/self/status ("VmRSS:", "VmHWM:"...) in MB; -1 when
// there is none.
inline double StatusMb(const char* field) {
    double kb = -1;
    const std::size_t length = std::strlen(field);
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, length) == 0)
                kb = std::atof(line + length);
        std::fclose(f);
    }
    return kb < 0 ? -1 : kb / 1024.0;
}

// The peak since the last ResetPeakMemory, in MB; without /proc, the peak of
// the whole process.
inline double PeakMemoryMb() {
    const double mb = StatusMb("VmHWM:");
    if (mb >= 0)
        return mb;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace benchmemory
