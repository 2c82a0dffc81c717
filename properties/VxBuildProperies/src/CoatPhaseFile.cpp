/*
 * Turns the text of a coating file into the coating part of a process record. ReadCoatPhaseFile
 * derives the file's path from the parameter file's, has it decoded into memory and passes the
 * text to ReadCoatPhaseText. That function walks the lines with the current material and its last
 * range as state, so a line acts on what the lines before it opened and their order matters. The
 * thicknesses are derived once all lines are read.
 */
#include "CoatPhaseFile.h"

#include "platform/Scan.h"

#include <cstring>

namespace {

bool Fail(std::string* reason, const std::string& why) {
    if (reason)
        *reason = why;
    return false;
}

// The glossy and matte thicknesses of the last range of a section (0 when the
// material gave no range and no thickness).
void DeriveThicknesses(const ShellSection& section, float* thick) {
    if (section.range_num <= 0) {
        std::memset(thick, 0, 6 * sizeof(float));
        return;
    }
    const WallRange& r = section.range[section.range_num - 1];
    // Slots 0 to 2 take the glossy x, y, z and slots 3 to 5 the matte ones. With X = 0.5 under
    // Glossy and X = 0.3 under Matte, thick[0] is 0.5 and thick[3] is 0.3; a UM_All range repeats
    // its glossy value.
    for (int axis = 0; axis < 3; ++axis) {
        thick[axis] = r.fGlossy[axis];
        thick[3 + axis] = r.iUseMode == UM_All ? r.fGlossy[axis] : r.fMatte[axis];
    }
}

// The finish in force when the thickness line is read picks the target: UM_All fills both arrays,
// so a finish line has to stand before the thicknesses it is meant for.
void ApplyThickness(WallRange& r, int axis, float value) {
    if (r.iUseMode != UM_Matte)
        r.fGlossy[axis] = value;
    if (r.iUseMode != UM_Glossy)
        r.fMatte[axis] = value;
}

} // namespace

bool ReadCoatPhaseText(const std::string& text, MainFrame_Var& frame, std::string* reason) {
    // Ranges are cleared first, so that reading the same file again never
    // adds to the ranges of the previous read.
    std::memset(static_cast<void*>(frame.shell_section), 0, sizeof(frame.shell_section));
    int m = -1;
    std::size_t at = 0;
    int lineNumber = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // Lines are read up to 199 characters, as the file has always been read.
        std::string line = text.substr(at, std::min<std::size_t>(end - at, 199));
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 3)
            continue;
        int n = 0;
        char name[100] = {};
        if (platform::scan::Scan(line.c_str(), "Material_%d = %99s", &n, name) == 2) {
            // Numbers must run 0, 1, 2 without gaps or repeats: after Material_0, m is 0 and only
            // Material_1 passes. This also rejects negative numbers, and the limit keeps m below
            // kMaxCoatings.
            if (n >= kMaxCoatings || n != m + 1)
                return Fail(reason, "line " + std::to_string(lineNumber) +
                                        ": coating material out of order");
            ++m;
            // strlen leaves out the terminating null, so the cleared bytes behind the name are
            // what end it.
            std::memset(frame.coatMaterials[m], 0, sizeof(frame.coatMaterials[m]));
            std::memcpy(frame.coatMaterials[m], name, std::strlen(name));
            continue;
        }
        if (m < 0)
            continue;
        ShellSection& section = frame.shell_section[m];
        float from = 0, to = 0;
        bool isRange = false;
        // The two-sided form is tried first because the open-ended pattern below would match its
        // beginning too: "2 < Wall width < 5" would then become 2 to 100.
        if (platform::scan::Scan(line.c_str(), "%f < Wall width < %f", &from, &to) == 2) {
            isRange = true;
        } else if (platform::scan::Scan(line.c_str(), "Wall width < %f", &to) == 1) {
            from = 0;
            isRange = true;
        } else if (platform::scan::Scan(line.c_str(), "%f < Wall width", &from) == 1) {
            to = 100;
            isRange = true;
        }
        if (isRange) {
            if (section.split_range == SR_False)
                return Fail(reason, "line " + std::to_string(lineNumber) +
                                        ": a range after the single range was opened");
            if (section.range_num >= kMaxWallRanges)
                return Fail(reason, "line " + std::to_string(lineNumber) + ": more than " +
                                        std::to_string(kMaxWallRanges) + " ranges");
            section.split_range = SR_True;
            WallRange& r = section.range[section.range_num++];
            r.fFrom = from;
            r.fTo = to;
            continue;
        }
        // Any other line of three or more characters, with no range line before it, opens the
        // material's single range, whose limits stay 0. From then on a range line is an error.
        if (section.split_range == SR_Undefined) {
            section.split_range = SR_False;
            section.range_num = 1;
        }
        WallRange& r = section.range[section.range_num - 1];
        float value = 0;
        if (line.find("Glossy") != std::string::npos)
            r.iUseMode = UM_Glossy;
        else if (line.find("Matte") != std::string::npos)
            r.iUseMode = UM_Matte;
        else if (platform::scan::Scan(line.c_str(), " X = %f", &value) == 1)
            ApplyThickness(r, 0, value);
        else if (platform::scan::Scan(line.c_str(), " Y = %f", &value) == 1)
            ApplyThickness(r, 1, value);
        else if (platform::scan::Scan(line.c_str(), " Z = %f", &value) == 1)
            ApplyThickness(r, 2, value);
    }
    // Failed reads return before this point, so the counts and derived thicknesses then keep their
    // earlier values although the sections are already cleared.
    frame.shell_section_num = frame.iCoating = m + 1;
    for (int n = 0; n <= m; ++n) {
        float thick[6]; // the record's floats are not aligned: derive into a copy
        DeriveThicknesses(frame.shell_section[n], thick);
        std::memcpy(frame.coatPhaseThick[n], thick, sizeof(thick));
    }
    return true;
}

bool ReadCoatPhaseFile(const std::string& path, MainFrame_Var& frame,
                       const platform::encoded::Key& key, std::string* reason) {
    std::string zmx = path;
    bool any = false;
    for (std::size_t at = zmx.find(".cmt"); at != std::string::npos; at = zmx.find(".cmt", at)) {
        zmx.replace(at, 4, ".zmx");
        any = true;
    }
    if (!any)
        return Fail(reason, path + ": not a material-mix parameter file");
    std::string text, error;
    if (!platform::encoded::ReadFile(zmx, key, text, error))
        return Fail(reason, error);
    if (!ReadCoatPhaseText(text, frame, reason)) {
        if (reason)
            *reason = zmx + ": " + *reason;
        return false;
    }
    return true;
}
