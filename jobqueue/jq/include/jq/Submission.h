#pragma once
// The name a job queue client gives each job it submits (in the record's
// sText2), so that a job sent again after a lost answer is known as the one
// the server already holds.
#include <cstring>
#include <string>

namespace jq {

inline constexpr const char* kSubmissionPrefix = "LocalJQ:";

// The prefix and 32 hexadecimal digits.
inline bool IsSubmissionId(const std::string& text) {
    const std::size_t prefix = std::strlen(kSubmissionPrefix);
    if (text.size() != prefix + 32 || text.compare(0, prefix, kSubmissionPrefix) != 0)
        return false;
    for (std::size_t i = prefix; i < text.size(); ++i)
        if (!std::strchr("0123456789abcdef", text[i]))
            return false;
    return true;
}

} // namespace jq
