/*
 * Supplies default colours and slot names for materials, and turns view directions and drawing
 * tools into names and back. Colours and slot names share one layout: the model materials first,
 * then two fixed entries. The lookups use a name's position in its table as its number, so
 * reordering a table changes what stored numbers mean.
 */
#include "ZMdesign/UnitSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zmd {

namespace unit_settings {

constexpr const char* kDirectionNames[] = {"Top", "Front", "Left"};
constexpr const char* kToolNames[] = {"Select",          "Point",   "Line",         "Rectangle",
                                      "Solid Rectangle", "Ellipse", "Solid Ellipse"};

} // namespace unit_settings

void CopyUnitSettings(UnitSettings& destination, const UnitSettings& source) {
    destination = source;
}

// With modelCount 3, slots 0 to 2 take the model colours and 3 and 4 the fixed ones; later slots
// keep their values. The array needs kMaxModelMaterials + 2 entries.
void ResetMaterialColors(ViewSettings& settings, int modelCount) {
    const int n = std::clamp(modelCount, 0, kMaxModelMaterials);
    for (int i = 0; i < n; ++i)
        settings.MaterialColors[i] = {settings.ModelColors[i], 0.6f};
    settings.MaterialColors[n] = {0x40C0C0, 0.4f};
    settings.MaterialColors[n + 1] = {0xE06060, 0.5f};
}

void SetMaterialSlotNames(MaterialSlotNames& names, int count) {
    const int n = std::clamp(count, 0, kMaxModelMaterials);
    for (int i = 0; i < n; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "Model%d", i + 1);
        names[i] = text;
    }
    names[n] = "Support";
    names[n + 1] = "Air";
}

const char* ViewDirectionName(int direction) {
    return direction >= 0 && direction < 3 ? unit_settings::kDirectionNames[direction] : "";
}

// The match is exact, including case; index becomes -1 on failure.
bool ParseViewDirection(const std::string& text, int& index) {
    for (int i = 0; i < 3; ++i)
        if (text == unit_settings::kDirectionNames[i]) {
            index = i;
            return true;
        }
    index = -1;
    return false;
}

const char* DrawToolName(int tool) {
    return tool >= 0 && tool < kToolCount ? unit_settings::kToolNames[tool] : "";
}

int FindDrawTool(const std::string& name) {
    for (int i = 0; i < kToolCount; ++i)
        if (name == unit_settings::kToolNames[i])
            return i;
    return -1;
}

int GetMaterialClass(const std::string& name) {
    std::string lower = name;
    // tolower is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("rimba") != std::string::npos || lower.find("pellix") != std::string::npos
               ? 2
               : 1;
}

} // namespace zmd
