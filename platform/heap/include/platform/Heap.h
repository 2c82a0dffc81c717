#pragma once
// The C library heap as the system's long jobs want it. Thread rule: any
// thread; each call looks at the heap of the calling thread.

#include <cstddef>
#include <cstdint>

namespace platform::heap {

// A stretch of addresses, [begin, end).
struct Span {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool IsEmpty() const { return end <= begin; }
};

// Asks the kernel to back the heap that serves the calling thread's blocks
// with 2 MB pages as it is touched (transparent huge pages, where the system
// leaves them to a program's advice). A job that keeps many megabytes alive
// at once (a tray's prepared models) otherwise faults every 4 KB page in on
// its own, and on virtual machines each such fault costs tens of
// microseconds. Covers the heap as far as it reaches now, with what it has
// reserved beyond (a thread's heap reserves its whole range at once; the
// main heap grows, so call again as a job goes on). Advice only: what the
// heap holds never changes. Returns the advised span, empty when the heap
// was not found or the system refused. The main heap is advised only on the
// main thread: a thread it serves (one heap for all threads) gets an empty
// span and the heap stays as it is.
Span AdviseHugePages();

// Advises that the block [p, p + bytes), not yet touched, be backed by 2 MB
// pages as it is: one large buffer (a file read whole, a mesh) otherwise
// faults in 4 KB at a time. Blocks under 4 MB are left alone (the whole
// pages inside the block are advised). Advice only.
void AdviseHugePages(const void* p, std::size_t bytes);

// Gives the whole pages inside [p, p + bytes) back to the system: the end
// of a block whose contents are no longer wanted (an array cut short) stops
// counting in the program's memory without a shorter copy made beside it.
// The block stays the caller's: a released page reads as zeros when touched
// again. Returns the bytes released.
std::size_t ReleasePages(void* p, std::size_t bytes);

// The mapping of this process that holds `address` and any inaccessible
// reservation right after it (how a thread's heap keeps room to grow), from
// the mapping list in the text form of /proc/self/maps; only a private
// mapping of no file, or the main heap, counts. Empty when none holds it.
Span HeapSpanAt(const char* mapsText, std::uintptr_t address);

} // namespace platform::heap
