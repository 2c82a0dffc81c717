/*
 * Turns the kernel's memory text into total, available, swap and load figures and writes them to
 * the job's log. LogMemoryStatus gets them through ReadMemoryStatus, which hands the text to
 * ParseMemoryStatus; when either fails, no memory lines are logged.
 */
#include "MemoryStatus.h"

#include "LayerSectionApp.h"

#include "platform/Format.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// /proc/meminfo is a few kilobytes; anything longer is not read further.
constexpr std::size_t kMaxMemInfo = 64 * 1024;

} // namespace

bool ParseMemoryStatus(const std::string& meminfo, MemoryStatus& out) {
    long total = -1, available = -1, free = -1, swapFree = 0;
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        char* end = nullptr;
        const long value = std::strtol(line.c_str() + colon + 1, &end, 10);
        // Without digits after the colon, strtol leaves end where it started; the line is skipped
        // and the figure keeps its earlier value.
        if (end == line.c_str() + colon + 1 || value < 0)
            continue;
        if (key == "MemTotal")
            total = value;
        else if (key == "MemAvailable")
            available = value;
        else if (key == "MemFree")
            free = value;
        else if (key == "SwapFree")
            swapFree = value;
    }
    if (total <= 0)
        return false;
    // Older kernels tell no available figure: the free memory stands for it.
    long avail = available >= 0 ? available : free >= 0 ? free : 0;
    // Keeps the load below from going negative.
    if (avail > total)
        avail = total;
    out.totalKb = total;
    out.freeKb = avail;
    out.freeSwapKb = swapFree;
    // Worked in double so that the product cannot overflow a 32-bit long; the fraction is cut off:
    // 8000 total with 3000 available gives 62.
    out.loadPercent = long((double(total - avail) * 100.0) / double(total));
    return true;
}

bool ReadMemoryStatus(MemoryStatus& out) {
    std::ifstream file("/proc/meminfo", std::ios::binary);
    if (!file)
        return false;
    std::string text(kMaxMemInfo, '\0');
    file.read(text.data(), std::streamsize(text.size()));
    // Files under /proc report no size, so the buffer is offered at its cap and then cut to the
    // bytes that came.
    text.resize(std::size_t(file.gcount()));
    return ParseMemoryStatus(text, out);
}

void CLayerSectionApp::LogMemoryStatus() {
    if (m_bEstimateOnly || m_bShowOnly)
        return;
    MemoryStatus status;
    if (!ReadMemoryStatus(status))
        return;
    using platform::format::Format;
    m_Log.DebugLine(Format("%ld percent of memory is in use.\n", status.loadPercent));
    m_Log.Trace(Format("There are %ld total Kbytes of physical memory.\n", status.totalKb));
    m_Log.Trace(Format("There are %ld free Kbytes of physical memory.\n", status.freeKb));
    m_Log.Trace(Format("There are %ld free Kbytes of paging file.\n", status.freeSwapKb));
}
