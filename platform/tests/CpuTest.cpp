#include "platform/Cpu.h"
#include "platform/PromptWakeUps.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace cpu_test {

TEST(Cpu, ProcessorCountMatchesAffinityMask) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(platform::cpu::LogicalProcessorCount(), CPU_COUNT(&set));
}

TEST(Cpu, Sse2ImpliesSse) {
    if (platform::cpu::HasSse2()) {
        EXPECT_TRUE(platform::cpu::HasSse());
    }
}

// A thread asking for prompt wake-ups keeps its nice level (raising it back
// would need privileges, and a niced job must stay niced) and gets its old
// slice back afterwards; where the kernel has no custom slices nothing
// changes.
TEST(Cpu, PromptWakeUpsKeepTheNiceLevelAndGiveTheSliceBack) {
    std::thread([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, 0, 5), 0);
        const std::uint64_t before = platform::cpu::ThreadSliceNs();
        {
            platform::cpu::PromptWakeUps prompt;
            EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 5);
            EXPECT_EQ(platform::cpu::ThreadSliceNs(),
                      prompt.IsActive() ? platform::cpu::PromptWakeUps::kSliceNs : before);
        }
        EXPECT_EQ(platform::cpu::ThreadSliceNs(), before);
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 5);
    }).join();
}

} // namespace cpu_test
