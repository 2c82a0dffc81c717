/*
 * Sorts material names into classes and builds, splits and checks the folder names made from them.
 * Class look-ups need the exact name, while the family test accepts a part of it in either case.
 * Joining sorts, so a set gives one folder name whatever its order.
 */
#include "MixNames.h"

#include <algorithm>
#include <cctype>

namespace zm {

int MaterialFamily(const std::string& name) {
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("rimba") != std::string::npos || lower.find("pellix") != std::string::npos
               ? 2
               : 1;
}

int GenericClass(const std::string& name) {
    static const char* const names[] = {"Generic", "Generic Hard", "Generic Soft", "Support",
                                        "Air"};
    for (int i = 0; i < 5; ++i)
        if (name == names[i])
            return i;
    return -1;
}

int AnyClass(const std::string& name) {
    static const char* const names[] = {"Any Model", "Any Hard", "Any Soft"};
    for (int i = 0; i < 3; ++i)
        if (name == names[i])
            return i;
    return -1;
}

std::string JoinedName2(const std::string& a, const std::string& b) {
    return a <= b ? a + kJoin + b : b + kJoin + a;
}

std::string JoinedNameN(std::vector<std::string> names) {
    // A single name is paired with itself: "A" gives "A_+_A", the same folder as the pair A, A.
    if (names.size() == 1)
        return JoinedName2(names[0], names[0]);
    if (names.size() == 2)
        return JoinedName2(names[0], names[1]);
    std::sort(names.begin(), names.end());
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i)
        joined += (i ? kJoin : "") + names[i];
    return joined;
}

bool SplitPairFolder(const std::string& folder, std::string& first, std::string& rest) {
    const std::size_t at = folder.find(kJoin);
    if (at == std::string::npos)
        return false;
    first = folder.substr(0, at);
    // 3 is the length of kJoin and must change with it. "A_+_B_+_C" gives "A" and "B_+_C", so a
    // folder of three names also passes.
    rest = folder.substr(at + 3);
    return !rest.empty() && first <= rest;
}

bool IsSafeName(const std::string& name, bool allowEmpty) {
    if (name.empty())
        return allowEmpty;
    if (name.find("..") != std::string::npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast, UTF-8 bytes would be negative where char is signed and be refused as
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
    });
}

} // namespace zm
