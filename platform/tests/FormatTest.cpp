/*
 * Fixes the exact text of printf-style formatting: exponents have at least three digits, and the
 * decimal sign is a point in any locale.
 */
#include "platform/Format.h"

#include <clocale>
#include <gtest/gtest.h>

namespace format_test {

// Long arguments count as 32 bits: 4294967297 is 2^32 + 1, so %ld leaves 1. Width includes the
// longer exponent: 2.000E+000 has 10 characters and gets 4 spaces for a width of 14. 0.125 is an
// exact tie and goes to the even digit, 0.12.
TEST(Format, WritesTheOriginalLibrarysBytes) {
    struct Row {
        std::string got, expected;
    } rows[] = {
        {platform::format::Format("%12.9E", 15.0), "1.500000000E+001"},
        {platform::format::Format("%12.9E", -0.5), "-5.000000000E-001"},
        {platform::format::Format("%e", 1e-100), "1.000000e-100"},
        {platform::format::Format("%g", 1e20), "1e+020"},
        {platform::format::Format("%14.3E|", 2.0), "    2.000E+000|"},
        {platform::format::Format("%-12.1e|", 2.0), "2.0e+000    |"},
        {platform::format::Format("%ld", 4294967297L), "1"},
        {platform::format::Format("%5d|%-3s|%%|%c", 42, "ab", 'z'), "   42|ab |%|z"},
        {platform::format::Format("%08.3f", -1.5), "-001.500"},
        {platform::format::Format("%.2f", 0.125), "0.12"},
        {platform::format::Format("%lu", 4294967295UL), "4294967295"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.got, row.expected);
}

TEST(Format, IgnoresTheProcessLocale) {
    // Null means that the locale is not installed; the check then runs in the current one and
    // there is nothing to restore.
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(platform::format::Format("%.1f", 2.5), "2.5");
    if (german)
        std::setlocale(LC_NUMERIC, "C");
}

} // namespace format_test
