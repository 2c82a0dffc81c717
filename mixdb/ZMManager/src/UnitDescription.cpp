/*
 * Appends to a single string in one pass, so the order of the statements is the order of the
 * lines. The record, the cells and the outcome flags all come from a read the caller made earlier,
 * and nothing here opens a file.
 */
#include "UnitDescription.h"

#include "platform/Format.h"

#include <algorithm>
#include <map>

using platform::format::Format;

namespace zm {

std::string DescribeUnit(const std::string& title, const ZMUnitRecord& u,
                         const std::vector<uint8_t>* cells, const ZMUnitReadInfo& info,
                         bool signatureChecked) {
    std::string s = "file=" + title + "\n";
    s += Format("encoded=%d\nsigned=%d\n", info.encoded ? 1 : 0, info.signedFile ? 1 : 0);
    if (info.signedFile && signatureChecked)
        s += std::string("signature=") + (info.signatureMatches ? "matches" : "differs") + "\n";
    // The clamp keeps the loops inside the eight-entry material arrays whatever count the record
    // carries.
    const int count = std::clamp(u.materialCount, 0, 8);
    for (int i = 0; i < count; ++i)
        s += Format("Model%d=%s\n", i + 1, u.materials[i].c_str());
    s += "Text=" + u.text + "\n";
    s += Format("Color=%x\nHidden=%d\nRandom=%d\n", u.color, u.visible ? 0 : 1, u.random ? 1 : 0);
    if (u.random) {
        for (int i = 0; i < count; ++i)
            s += Format("Random Model%d Share=%.3f\n", i + 1, double(u.randomShares[i]));
        s += Format("Random Support Share=%.3f\n", double(u.randomSupportShare));
    }
    for (int i = 0; i < 3; ++i)
        if (!u.coatingNames[i].empty())
            s +=
                Format("Coating=%s, %.1f\n", u.coatingNames[i].c_str(), double(u.coatingValues[i]));
    static const char* const keys[] = {"Model1", "Model2", "Model3", "Support", "Air"};
    for (int i = 0; i < 5; ++i)
        s += Format("%s=%d\n", keys[i], u.distribution[i]);
    s += Format("Size=%d,%d,%d\n", u.sizeX, u.sizeY, u.sizeZ);
    s += Format("DPI=%.2f,%.2f\n", double(u.dpiX), double(u.dpiY));
    // An inch has 25400 micrometres, so a dpiZ of 1270 prints as 20.00. The caller must pass a
    // dpiZ other than zero.
    s += Format("Thickness=%.2f\n", double(25400.0f / u.dpiZ));
    if (cells) {
        // The ordered map gives ascending values and leaves out absent ones: cells 4, 0, 4 print
        // "cells 0=1", then "cells 4=2".
        std::map<int, int> counts;
        for (uint8_t c : *cells)
            ++counts[c];
        for (const auto& [value, n] : counts)
            s += Format("cells %d=%d\n", value, n);
    }
    return s;
}

} // namespace zm
