#ifndef VXSTUDIO_MATERIAL_NAMES_H
#define VXSTUDIO_MATERIAL_NAMES_H
// Material names as the station compares them: without regard to case.
#include <algorithm>
#include <string>
#include <strings.h>
#include <vector>

namespace material_names {

inline bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The names once each (the first spelling kept), empty ones left out.
inline std::vector<std::string> Distinct(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names)
        if (!name.empty() && std::none_of(out.begin(), out.end(),
                                          [&](const std::string& o) { return SameName(o, name); }))
            out.push_back(name);
    return out;
}

} // namespace material_names

#endif
