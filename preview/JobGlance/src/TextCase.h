// Names and extensions the job preview compares are compared without case.
#pragma once

#include <cctype>
#include <string>

namespace jobglance {

inline std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace jobglance
