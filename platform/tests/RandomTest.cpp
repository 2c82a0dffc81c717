#include "platform/Random15.h"

#include <gtest/gtest.h>

#include <array>

namespace random_test {

using platform::random::Random15;

// The recurrence written out independently: the classic 32-bit C runtime's rand
// with its default seed 1 starts 41, 18467, 6334, 26500, 19169.
TEST(Random15, UnseededDrawsTheClassicRuntimeSequence) {
    Random15 r;
    const std::array<int, 5> expected{41, 18467, 6334, 26500, 19169};
    for (int v : expected)
        EXPECT_EQ(r.Next(), v);
}

TEST(Random15, SameSeedSameDrawsAndEveryDrawInRange) {
    Random15 a(12345), b(12345), c(12346);
    int differ = 0;
    long sum = 0;
    for (int i = 0; i < 100000; ++i) {
        int x = a.Next();
        ASSERT_EQ(x, b.Next());
        ASSERT_GE(x, 0);
        ASSERT_LE(x, Random15::kMax);
        differ += x != c.Next();
        sum += x;
    }
    EXPECT_GT(differ, 99000);
    // Mean of a uniform draw over 0..32767 is 16383.5; 100000 draws put the
    // sample mean within a few hundredths of a percent of the range.
    EXPECT_NEAR(double(sum) / 100000, 16383.5, 100);
}

TEST(Random15, MixedSeedsDependOnEveryInput) {
    using platform::random::MixSeed;
    EXPECT_EQ(MixSeed(7, 3, 9), MixSeed(7, 3, 9));
    EXPECT_NE(MixSeed(7, 3, 9), MixSeed(8, 3, 9));
    EXPECT_NE(MixSeed(7, 3, 9), MixSeed(7, 4, 9));
    EXPECT_NE(MixSeed(7, 3, 9), MixSeed(7, 3, 10));
}

} // namespace random_test
