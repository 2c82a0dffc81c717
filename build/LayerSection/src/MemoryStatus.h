#pragma once
// The system's memory figures as the debug log records them.
//
// Thread rule: any thread.
#include <string>

struct MemoryStatus {
    long loadPercent = 0; // memory in use
    long totalKb = 0;     // physical memory
    long freeKb = 0;      // physical memory available
    long freeSwapKb = 0;  // swap space left
};

// Reads the figures from the text of /proc/meminfo ("Key:   value kB" lines);
// false when the total is missing or zero.
bool ParseMemoryStatus(const std::string& meminfo, MemoryStatus& out);
// The figures of this machine now; false when they cannot be read.
bool ReadMemoryStatus(MemoryStatus& out);
