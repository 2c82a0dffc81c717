/*
 * Answers help requests and turns argument texts into checked values. ParsePort narrows ParseInt,
 * which narrows ParseInt64, while ParseNumber works alone on a stream. The parsers write their
 * result only after every check has passed, so a caller's default survives a refusal.
 */
#include "platform/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

namespace platform::cmdline {

bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

int ShowUsage(const char* usage, bool asked, int wrongExit) {
    std::fputs(usage, asked ? stdout : stderr);
    std::fflush(asked ? stdout : stderr);
    return asked ? 0 : wrongExit;
}

bool ParseInt64(const char* text, long long lo, long long hi, long long& value) {
    if (text == nullptr || *text == '\0')
        return false;
    // strtoll reports overflow only through errno, so a stale value must be cleared first.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// The int limits hold even when the caller's range is wider: 3000000000 is refused with hi at
// 4000000000.
bool ParseInt(const char* text, long long lo, long long hi, int& value) {
    long long v = 0;
    if (!ParseInt64(text, lo, hi, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = int(v);
    return true;
}

bool ParsePort(const char* text, int& port) {
    return ParseInt(text, 0, 65535, port);
}

bool ParseNumber(const char* text, double lo, double hi, double& value) {
    if (text == nullptr || *text == '\0')
        return false;
    // A point is the decimal separator whatever the process locale.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    // The stream must have reached the end: "1.5x" stops at the x and is refused.
    if (in.fail() || !in.eof() || !std::isfinite(v) || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// Matches whole words, case included; for a word listed twice the first index is returned.
int ParseChoice(const std::string& text, std::initializer_list<const char*> words) {
    int index = 0;
    for (const char* word : words) {
        if (text == word)
            return index;
        ++index;
    }
    return -1;
}

} // namespace platform::cmdline
