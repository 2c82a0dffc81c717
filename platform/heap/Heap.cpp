#include "platform/Heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace platform::heap {

namespace {

struct Mapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::string perms;
    std::string path;
};

// One line of the mapping list: "begin-end perms offset dev inode [path]".
bool ParseMapping(const std::string& line, Mapping& m) {
    unsigned long long begin = 0, end = 0;
    char perms[8] = {};
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %*s %*s %*s %n", &begin, &end, perms, &pathAt) <
            3 ||
        end <= begin)
        return false;
    m.begin = std::uintptr_t(begin);
    m.end = std::uintptr_t(end);
    m.perms = perms;
    m.path = pathAt > 0 && std::size_t(pathAt) <= line.size() ? line.substr(std::size_t(pathAt))
                                                              : std::string();
    while (!m.path.empty() && (m.path.back() == ' ' || m.path.back() == '\n'))
        m.path.pop_back();
    return true;
}

// Where blocks live: writable, private, of no file.
bool IsHeapLike(const Mapping& m) {
    return m.perms.size() >= 4 && m.perms.rfind("rw", 0) == 0 && m.perms[3] == 'p' &&
           (m.path.empty() || m.path == "[heap]");
}

bool IsReservation(const Mapping& m) {
    return m.perms.rfind("---p", 0) == 0 && m.path.empty();
}

// Whether `address` lies in the main heap, the one the program's break grows.
bool InMainHeap(const std::string& mapsText, std::uintptr_t address) {
    std::istringstream in(mapsText);
    std::string line;
    Mapping m;
    while (std::getline(in, line))
        if (ParseMapping(line, m) && address >= m.begin && address < m.end)
            return m.path == "[heap]";
    return false;
}

} // namespace

Span HeapSpanAt(const char* mapsText, std::uintptr_t address) {
    std::istringstream in(mapsText ? mapsText : "");
    std::string line;
    Mapping m;
    while (std::getline(in, line)) {
        if (!ParseMapping(line, m) || address < m.begin || address >= m.end)
            continue;
        if (!IsHeapLike(m))
            return {};
        Span span{m.begin, m.end};
        // A thread's heap: its reserved, not yet accessible rest follows.
        Mapping next;
        while (std::getline(in, line) && ParseMapping(line, next) && next.begin == span.end &&
               IsReservation(next))
            span.end = next.end;
        return span;
    }
    return {};
}

Span AdviseHugePages() {
    // A block above the thread caches' sizes comes from the calling thread's
    // own heap (a small one may be a block another heap lent this thread).
    const std::unique_ptr<void, decltype(&std::free)> probe(std::malloc(4096), &std::free);
    if (!probe)
        return {};
    const auto address = reinterpret_cast<std::uintptr_t>(probe.get());
    std::ifstream maps("/proc/self/maps");
    if (!maps)
        return {};
    std::stringstream text;
    text << maps.rdbuf();
    const std::string mapsText = text.str();
    const Span span = HeapSpanAt(mapsText.c_str(), address);
    if (span.IsEmpty())
        return {};
    // The main heap is the main thread's: in a program with a window, the
    // window's. Another thread that the main heap serves (a program that
    // keeps one heap for all its threads) leaves it as it is: the kernel
    // gathers advised pages into 2 MB ones in the background at the lowest
    // priority, holding the lock on the whole process's address space, and
    // on a busy computer every page fault of the window waits behind it for
    // tens of milliseconds.
    if (::gettid() != ::getpid() && InMainHeap(mapsText, address))
        return {};
    if (madvise(reinterpret_cast<void*>(span.begin), span.end - span.begin, MADV_HUGEPAGE) != 0)
        return {};
    return span;
}

void AdviseHugePages(const void* p, std::size_t bytes) {
    constexpr std::size_t kWorthIt = std::size_t(4) << 20;
    if (!p || bytes < kWorthIt)
        return;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (std::uintptr_t(p) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(p) + bytes) & ~(page - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::size_t ReleasePages(void* p, std::size_t bytes) {
    if (!p)
        return 0;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (std::uintptr_t(p) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(p) + bytes) & ~(page - 1);
    if (end <= begin || madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0)
        return 0;
    return end - begin;
}

} // namespace platform::heap
