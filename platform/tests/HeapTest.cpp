#include "platform/Heap.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace heap_test {

namespace {

using platform::heap::HeapSpanAt;
using platform::heap::Span;

// A mapping list as the kernel writes it: the main heap, a thread's heap
// with its reservation, a file, a shared block, and a reservation that does
// not follow its neighbour.
const char* const kMaps =
    "55d0a0000000-55d0a0021000 r--p 00000000 fd:01 1234   /usr/bin/prog\n"
    "55d0a1000000-55d0a1400000 rw-p 00000000 00:00 0      [heap]\n"
    "7f0000000000-7f0000200000 rw-p 00000000 00:00 0 \n"
    "7f0000200000-7f0004000000 ---p 00000000 00:00 0 \n"
    "7f0010000000-7f0010100000 rw-p 00000000 00:00 0\n"
    "7f0010200000-7f0010300000 ---p 00000000 00:00 0\n"
    "7f0020000000-7f0020100000 rw-s 00000000 00:01 77     /dev/zero (deleted)\n"
    "7f0030000000-7f0030100000 rw-p 00001000 fd:01 99     /usr/lib/libx.so\n"
    "7f0040000000-7f0040100000 rw-p 00000000 00:00 0      [stack]\n";

struct SpanCase {
    const char* name;
    std::uintptr_t address;
    Span expected;
};

class HeapSpan : public testing::TestWithParam<SpanCase> {};

TEST_P(HeapSpan, FindsTheMappingAndItsReservation) {
    const SpanCase& c = GetParam();
    const Span span = HeapSpanAt(kMaps, c.address);
    EXPECT_EQ(span.begin, c.expected.begin);
    EXPECT_EQ(span.end, c.expected.end);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, HeapSpan,
    testing::Values(
        SpanCase{"MainHeap", 0x55d0a1234567, {0x55d0a1000000, 0x55d0a1400000}},
        SpanCase{"ThreadHeapWithItsReservation", 0x7f00001fffff, {0x7f0000000000, 0x7f0004000000}},
        SpanCase{"ReservationApartIsLeftOut", 0x7f0010000000, {0x7f0010000000, 0x7f0010100000}},
        SpanCase{"SharedBlockIsNoHeap", 0x7f0020000010, {}},
        SpanCase{"FileIsNoHeap", 0x7f0030000010, {}}, SpanCase{"StackIsNoHeap", 0x7f0040000010, {}},
        SpanCase{"InsideAReservationIsNoHeap", 0x7f0000300000, {}},
        SpanCase{"EndIsOutside", 0x55d0a1400000, {}}, SpanCase{"Unmapped", 0x1000, {}}),
    [](const testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

TEST(HeapSpanText, ToleratesEmptyAndBrokenLists) {
    EXPECT_TRUE(HeapSpanAt(nullptr, 0x1000).IsEmpty());
    EXPECT_TRUE(HeapSpanAt("", 0x1000).IsEmpty());
    EXPECT_TRUE(HeapSpanAt("garbage\n2000-1000 rw-p 0 0:0 0\nzz-yy\n", 0x1800).IsEmpty());
}

// The kernel's flags of the mapping that starts at `begin` ("hg": huge
// pages advised), from the process's own detailed mapping list.
std::string FlagsOfMappingAt(std::uintptr_t begin) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-')
            inside = from == begin;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

// Whether the process runs on the address sanitizer's allocator. Asked of the
// running process: the test's own sources may be compiled without the
// sanitizer while the libraries and the allocator carry it.
bool SanitizedHeap() {
    return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
}

bool SystemHasHugePages() {
    return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
}

// The advice lands on the heap that holds the calling thread's next block,
// on the main thread and on a thread of its own heap alike.
void ExpectAdvisedHeapHoldsOwnBlocks() {
    const Span span = platform::heap::AdviseHugePages();
    ASSERT_FALSE(span.IsEmpty());
    // The address sanitizer's allocator keeps a region per block size,
    // mapped piece by piece: the next block need not share the probe's.
    if (!SanitizedHeap()) {
        std::unique_ptr<char[]> block(new char[4096]);
        const auto at = reinterpret_cast<std::uintptr_t>(block.get());
        EXPECT_GE(at, span.begin);
        EXPECT_LT(at, span.end);
    }
    EXPECT_NE(FlagsOfMappingAt(span.begin).find(" hg"), std::string::npos)
        << FlagsOfMappingAt(span.begin);
    // Advice again over the same heap is harmless.
    EXPECT_FALSE(platform::heap::AdviseHugePages().IsEmpty());
}

TEST(HeapAdvice, MainThreadHeapIsAdvised) {
    if (!SystemHasHugePages())
        GTEST_SKIP() << "no transparent huge pages on this system";
    ExpectAdvisedHeapHoldsOwnBlocks();
}

TEST(HeapAdvice, AThreadsOwnHeapIsAdvised) {
    if (!SystemHasHugePages())
        GTEST_SKIP() << "no transparent huge pages on this system";
    std::thread worker([] {
        // Blocks held first, so that the thread's heap exists.
        std::unique_ptr<char[]> held(new char[1 << 16]);
        ExpectAdvisedHeapHoldsOwnBlocks();
    });
    worker.join();
}

// The mapping of the heap that holds a block the main thread takes now.
Span MainHeapSpan() {
    std::unique_ptr<char[]> probe(new char[4096]);
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return HeapSpanAt(text.str().c_str(), reinterpret_cast<std::uintptr_t>(probe.get()));
}

// In the process of the case below: advice asked by a worker of the one heap,
// then by the main thread; says what became of the heap and exits.
void AdviseFromWorkerThenMain() {
    mallopt(M_ARENA_MAX, 1);
    Span fromWorker{1, 2};
    std::thread worker([&fromWorker] {
        std::unique_ptr<char[]> held(new char[1 << 16]);
        fromWorker = platform::heap::AdviseHugePages();
    });
    worker.join();
    const Span heap = MainHeapSpan();
    const bool left = fromWorker.IsEmpty() && !heap.IsEmpty() &&
                      FlagsOfMappingAt(heap.begin).find(" hg") == std::string::npos;
    const Span fromMain = platform::heap::AdviseHugePages();
    const bool advised = !fromMain.IsEmpty() && fromMain.begin == heap.begin &&
                         FlagsOfMappingAt(fromMain.begin).find(" hg") != std::string::npos;
    std::fprintf(stderr, "worker left the heap: %d, main advised it: %d\n", left, advised);
    std::_Exit(left && advised ? 0 : 1);
}

// A program that keeps one heap for all its threads (as the window's
// program does): a worker that the main heap serves leaves that heap
// unadvised, the main thread's own call still advises it. In a process of
// its own, started afresh, where the one-heap setting still takes hold (it
// counts only before a thread's first block).
TEST(HeapAdviceDeathTest, AWorkerLeavesTheSharedMainHeapAlone) {
    if (!SystemHasHugePages())
        GTEST_SKIP() << "no transparent huge pages on this system";
    if (SanitizedHeap())
        GTEST_SKIP() << "the address sanitizer's allocator has no main heap";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AdviseFromWorkerThenMain(), testing::ExitedWithCode(0),
                "worker left the heap: 1, main advised it: 1");
}

// Pages given back from inside a block of 64 pages filled with a mark:
// exactly the whole pages inside the range go (not resident, zeros when
// read again); every other byte keeps its mark.
struct ReleaseCase {
    const char* name;
    std::size_t from; // in bytes from the block's start
    std::size_t bytes;
};

class HeapRelease : public testing::TestWithParam<ReleaseCase> {};

TEST_P(HeapRelease, GivesBackTheWholePagesInside) {
    const ReleaseCase& c = GetParam();
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t kPages = 64;
    std::unique_ptr<unsigned char, decltype(&std::free)> block(
        static_cast<unsigned char*>(std::aligned_alloc(page, kPages * page)), &std::free);
    ASSERT_TRUE(block);
    std::memset(block.get(), 0xAB, kPages * page);
    const std::size_t from = c.from * page / 4096, bytes = c.bytes * page / 4096;
    const std::size_t first = (from + page - 1) / page, last = (from + bytes) / page;
    const std::size_t released = last > first ? last - first : 0;
    EXPECT_EQ(platform::heap::ReleasePages(block.get() + from, bytes), released * page);
    std::vector<unsigned char> resident(kPages);
    ASSERT_EQ(::mincore(block.get(), kPages * page, resident.data()), 0);
    int wrong = 0;
    for (std::size_t i = 0; i < kPages; ++i) {
        const bool gone = i >= first && i < first + released;
        wrong += bool(resident[i] & 1) == gone;
    }
    EXPECT_EQ(wrong, 0) << "pages resident against expectation";
    wrong = 0;
    for (std::size_t i = 0; i < kPages * page; ++i) {
        const bool gone = i / page >= first && i / page < first + released;
        wrong += block.get()[i] != (gone ? 0 : 0xAB);
    }
    EXPECT_EQ(wrong, 0) << "bytes changed against expectation";
}

// Offsets and lengths in 4 KB pages' bytes, scaled to the system's page.
INSTANTIATE_TEST_SUITE_P(
    Blocks, HeapRelease,
    testing::Values(ReleaseCase{"WholePages", 8 * 4096, 10 * 4096},
                    ReleaseCase{"UnalignedEnds", 8 * 4096 + 24, 10 * 4096},
                    ReleaseCase{"ArrayTail", 3 * 4096 + 1000, 61 * 4096 - 1000},
                    ReleaseCase{"InsideOnePage", 5 * 4096 + 10, 4000},
                    ReleaseCase{"Nothing", 7 * 4096, 0}),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

TEST(HeapReleaseNull, ReleasesNothing) {
    EXPECT_EQ(platform::heap::ReleasePages(nullptr, 1 << 20), 0u);
}

} // namespace

} // namespace heap_test
