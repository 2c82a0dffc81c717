#pragma once
// Splitting and joining the material lists the job records carry.
// Thread rule: any thread.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <strings.h>

namespace job_texts {

inline std::string Trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Material names compare without regard to case.
inline bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The parts of `list` between commas, empty ones included.
inline std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        out.push_back(list.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

// A figure from a job record as a whole number, rounded half up: a record
// with an absurd value (huge, infinite, not a number) shows the nearest
// representable one, never an undefined conversion.
inline int RoundedInt(double value) {
    if (std::isnan(value))
        return 0;
    const double rounded = std::trunc(value + 0.5);
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return int(rounded);
}

// An int32 sum or difference of record fields, kept in range.
inline int Clamped(long long value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int(value);
}

} // namespace job_texts
