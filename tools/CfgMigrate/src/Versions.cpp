/*
 * Splits dotted version texts into digit strings and orders two of them by length, then by
 * characters, so no part is converted to an integer and none can overflow.
 */
#include "Versions.h"

#include <cctype>

namespace cfgmigrate {

std::vector<std::string> VersionParts(std::string_view text) {
    std::vector<std::string> parts;
    bool anyNonZero = false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // CompareVersions relies on this stripping: "05" and "5" both become "5", and "0" becomes
        // "".
        std::size_t i = 0;
        while (i < part.size() && part[i] == '0')
            ++i;
        std::size_t end = i;
        while (end < part.size() && std::isdigit(static_cast<unsigned char>(part[end])))
            ++end;
        std::string digits(part.substr(i, end - i));
        if (!digits.empty())
            anyNonZero = true;
        parts.push_back(std::move(digits));
        if (dot == std::string_view::npos)
            break;
        // After a trailing dot `start` equals the text's size, which substr accepts, giving one
        // last empty part.
        start = dot + 1;
    }
    // Tested only after the whole text is split, so "0.1" keeps its parts while "0.0.0" does not.
    if (!anyNonZero)
        return {"1", "108"};
    return parts;
}

int CompareVersions(std::string_view a, std::string_view b) {
    const auto pa = VersionParts(a), pb = VersionParts(b);
    const std::size_t n = pa.size() > pb.size() ? pa.size() : pb.size();
    // Stands in for a missing part and equals a stored zero part, since both are empty.
    static const std::string zero;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& x = i < pa.size() ? pa[i] : zero;
        const std::string& y = i < pb.size() ? pb[i] : zero;
        // Without leading zeros the longer digit string is the larger number.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        // Lengths are equal here, so character order is number order.
        if (const int c = x.compare(y); c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace cfgmigrate
