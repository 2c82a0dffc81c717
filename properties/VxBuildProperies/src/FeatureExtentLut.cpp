/*
 * Turns the matching lines of an ini section into two parallel rows of lookup points, extents and
 * offsets. Points are gathered in file order in local vectors, checked against their neighbours,
 * and copied to the caller after the checks have passed, which is why an error leaves the rows
 * untouched. The order of lines in the file therefore matters: nothing is sorted here. `log` must
 * hold a callable function, since success and errors alike are reported through it.
 */
#include "FeatureExtentLut.h"

#include "VxBuildProperies/MainFrame_Var.h"

#include "platform/Format.h"
#include "platform/Scan.h"

#include <cstring>
#include <vector>

namespace {

// The settings files were written for a whole-section buffer of 32000
// characters; a section that fills it is treated as missing.
constexpr std::size_t kSectionBuffer = 32000;

// Shortens a name for the log, accepting both slash styles; a display name without ".ini" is not
// taken for a path and comes back whole.
std::string WithoutFolder(const std::string& name) {
    if (name.find(".ini") == std::string::npos)
        return name;
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

int ReadFeatureExtentLut(const platform::profile::Document& doc, const std::string& section,
                         float* extentRow, const std::string& tableName,
                         const std::string& displayName, float* offsetRow, bool isX,
                         const std::function<void(const std::string&)>& log) {
    using platform::format::Format;
    const std::vector<std::string> entries = doc.Entries(section);
    std::size_t used = 0;
    // Counts one extra character per entry for its terminator. A total of 31998 or more makes the
    // section count as missing.
    for (const std::string& entry : entries)
        used += entry.size() + 1;
    if (used >= kSectionBuffer - 2)
        return 0;

    const std::string prefix = "Feature Extent " + tableName;
    const char* axes = isX ? "xX" : "yY";
    std::vector<float> extents, offsets;
    bool tooMany = false;
    for (const std::string& line : entries) {
        if (line.find(prefix) == std::string::npos)
            continue;
        // The axis word is taken whole, whatever its length, so that a long
        // word is reported as a wrong axis rather than overrunning a buffer.
        const std::size_t wordAt = line.find_first_not_of(" \t", line.find(prefix) + prefix.size());
        // For table T, the line "Feature Extent T X 0.5 = 0.1" gives the axis "X" and the rest "
        // 0.5 = 0.1", read as extent 0.5 and offset 0.1.
        const std::size_t wordEnd =
            wordAt == std::string::npos ? line.size() : line.find_first_of(" \t=", wordAt);
        const std::string axis = wordAt == std::string::npos
                                     ? std::string()
                                     : line.substr(wordAt, std::min(wordEnd, line.size()) - wordAt);
        float extent = 0, offset = 0;
        const std::string rest = wordEnd < line.size() ? line.substr(wordEnd) : std::string();
        if (axis.empty() || platform::scan::Scan(rest.c_str(), "%f = %f", &extent, &offset) < 2) {
            log(Format("[%s] LUT Error: Too few parameters, Line: %s", section.c_str(),
                       line.c_str()));
            return -2;
        }
        if (axis.size() != 1 || !std::strchr("xXyY", axis[0])) {
            log(Format("[%s] LUT Error: Wrong parameter: %s, Line: %s", section.c_str(),
                       axis.c_str(), line.c_str()));
            return -2;
        }
        // Lines of the other axis are dropped after the syntax checks, so an unreadable Y line
        // also fails a call for X.
        if (!std::strchr(axes, axis[0]))
            continue;
        // Tested after the axis filter, so the limit applies to points of the requested axis. The
        // loop goes on, and later lines still have their syntax checked.
        if (extents.size() == std::size_t(kLutPoints)) {
            tooMany = true;
            continue;
        }
        extents.push_back(extent);
        offsets.push_back(offset);
    }
    if (tooMany)
        log(Format("[%s] LUT Error: more than %d points in %s %s, the rest left out",
                   section.c_str(), kLutPoints, tableName.c_str(), isX ? "X" : "Y"));
    for (std::size_t i = 1; i < extents.size(); ++i) {
        const float dExtent = extents[i] - extents[i - 1], dOffset = offsets[i] - offsets[i - 1];
        // Both values must rise, and the offset no faster than the extent. From (0.1, 0.05) to
        // (0.3, 0.15) the steps are 0.2 and 0.1, which passes; an offset of 0.3 would step by 0.25
        // and return -3. A single point has no neighbour and passes.
        if (dExtent <= 0 || dOffset <= 0 || dOffset > dExtent) {
            log(Format("[%s] LUT Error: Lut not monotonous or too steep: (%f, %f) (%f, %f)",
                       section.c_str(), extents[i - 1], offsets[i - 1], extents[i], offsets[i]));
            return -3;
        }
    }
    if (extents.empty()) {
        if (displayName.find(".ini") != std::string::npos)
            log(Format("%s %s Lut Missing in section [%s]", tableName.c_str(), isX ? "X" : "Y",
                       section.c_str()));
        return 0;
    }
    // Zeroes the whole rows first, so entries after the last point read as 0 and no points of an
    // earlier table remain.
    std::memset(extentRow, 0, sizeof(float) * kLutPoints);
    std::memset(offsetRow, 0, sizeof(float) * kLutPoints);
    std::memcpy(extentRow, extents.data(), sizeof(float) * extents.size());
    std::memcpy(offsetRow, offsets.data(), sizeof(float) * offsets.size());
    log(Format("%s %s %d lines read from section [%s] of file %s", tableName.c_str(),
               isX ? "X" : "Y", int(extents.size()), section.c_str(),
               WithoutFolder(displayName).c_str()));
    return int(extents.size());
}
