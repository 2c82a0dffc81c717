#include "platform/Scan.h"

#include <clocale>
#include <gtest/gtest.h>

namespace scan_test {

TEST(Scan, ReadsNumbersInTheCLocaleWhateverTheProcessUses) {
    // A process locale with a decimal comma must not change stored numbers.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    float a = 0, b = 0, c = 0;
    EXPECT_EQ(platform::scan::Scan("1.5, -2.25 ,3e-005", "%g , %g , %g", &a, &b, &c), 3);
    EXPECT_EQ(a, 1.5f);
    EXPECT_EQ(b, -2.25f);
    EXPECT_EQ(c, 3e-5f);
    if (old)
        std::setlocale(LC_NUMERIC, "C");
    int n = 0;
    EXPECT_EQ(platform::scan::Scan("x", "%d", &n), 0);
    EXPECT_EQ(platform::scan::Scan("", "%d", &n), -1);
    EXPECT_EQ(platform::scan::Scan(nullptr, "%d", &n), -1);
}

} // namespace scan_test
