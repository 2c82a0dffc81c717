#include "platform/Cpu.h"

#include <gtest/gtest.h>
#include <sched.h>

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
