/*
 * Checks the command-line readers against accepted and refused words. A number counts only when
 * the whole word is one and lies within the bounds given; the integer and port tests also look at
 * the result variable after a refusal, which must keep its old value. The help test checks which
 * words ask for help and that "--" ends the search.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using platform::cmdline::ParseInt;
using platform::cmdline::ParseNumber;
using platform::cmdline::ParsePort;

struct PortRow {
    const char* text;
    bool ok;
    int port;
};

// Ports are 0-65535 exactly: a larger number must not wrap round to another
// port, and a number with trailing characters is no port.
TEST(CommandLineTest, PortsAreReadWholeAndWithinTheirRange) {
    const PortRow rows[] = {{"0", true, 0},           {"1", true, 1},       {"65535", true, 65535},
                            {"65536", false, -1},     {"99999", false, -1}, {"-1", false, -1},
                            {"80x", false, -1},       {"", false, -1},      {"x", false, -1},
                            {"4294967376", false, -1}};
    for (const PortRow& row : rows) {
        // port starts at -1, which no accepted row has, so a refused row shows that nothing was
        // stored. 4294967376 is 2^32 + 80 and would pass as port 80 if cut to 32 bits.
        int port = -1;
        EXPECT_EQ(ParsePort(row.text, port), row.ok) << row.text;
        EXPECT_EQ(port, row.port) << row.text;
    }
}

TEST(CommandLineTest, IntegersAndNumbersAreReadWhole) {
    int v = 7;
    EXPECT_TRUE(ParseInt("15", 0, 15, v));
    EXPECT_EQ(v, 15);
    EXPECT_FALSE(ParseInt("16", 0, 15, v));
    EXPECT_FALSE(ParseInt("x", 0, 15, v));
    EXPECT_FALSE(ParseInt("99999999999999999999", 0, 1LL << 40, v));
    EXPECT_EQ(v, 15);
    double d = 0;
    // The point is the decimal separator in any process locale.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_TRUE(ParseNumber("0.25", 0, 1, d));
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(d, 0.25);
    for (const char* bad : {"", "nan", "inf", "1e999", "0.5mm", "2", "-0.1"})
        EXPECT_FALSE(ParseNumber(bad, 0, 1, d)) << bad;
}

TEST(CommandLineTest, HelpIsAskedBeforeTheEndOfOptionsOnly) {
    const std::vector<std::vector<std::string>> asks = {{"p", "--help"}, {"p", "x", "-h"}};
    const std::vector<std::vector<std::string>> not_asks = {
        {"p"}, {"p", "--", "--help"}, {"p", "--helpful"}};
    auto run = [](std::vector<std::string> words) {
        // argv points into words, which lives until the call has returned.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        return platform::cmdline::AsksForHelp(int(argv.size()), argv.data());
    };
    for (const auto& a : asks)
        EXPECT_TRUE(run(a));
    for (const auto& a : not_asks)
        EXPECT_FALSE(run(a));
}

} // namespace
