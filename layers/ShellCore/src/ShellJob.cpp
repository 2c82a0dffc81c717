/*
 * Holds shell thicknesses per material in fixed-size tables and answers questions about them.
 * Counts are clamped again on reading, so a count field that is out of range cannot lead past the
 * tables. Shells are numbered in one flat sequence, entry after entry, and thicknesses add up from
 * shell 0 outwards.
 */
#include "ShellCore/ShellJob.h"

#include <algorithm>

namespace ShellLib {

ShellJob::ShellJob(int count, const int* shellCounts, const float* thicknesses) {
    m_nCount = std::clamp(count, 0, kMaxShellMaterials);
    int next = 0;
    for (int a = 0; shellCounts && a < m_nCount; ++a) {
        ShellJobEntry& entry = m_Entries[a];
        entry.m_nShellCount = std::clamp(shellCounts[a], 0, kMaxShells);
        for (int n = 0; n < entry.m_nShellCount; ++n) {
            // The thickness list is packed: next runs on across entries and moves only for shells
            // that are kept.
            const float t = thicknesses ? thicknesses[next++] : 0.0f;
            entry.m_Layers[n].m_Thickness = {t, t, t};
        }
    }
}

int ShellJob::EntryCount() const {
    return std::clamp(int(m_nCount), 0, kMaxShellMaterials);
}

int ShellJob::ShellCount(int a) const {
    if (a < 0 || a >= EntryCount())
        return 0;
    return std::clamp(int(m_Entries[a].m_nShellCount), 0, kMaxShells);
}

int ShellJob::GetShellIdx(int a) const {
    int index = 0;
    for (int i = 0; i < std::min(a, EntryCount()); ++i)
        index += ShellCount(i);
    return index;
}

int ShellJob::GetTotalShellNum() const {
    return GetShellIdx(kMaxShellMaterials);
}

// Sums layers 0 to n of entry a as measured against material b. A layer without an override for b
// contributes its own thickness, so layers of 1.0 and 0.5 with an override of 0.2 on the second
// give 1.2. On bad indexes the outputs stay untouched.
bool ShellJob::GetShellThickness(int a, int n, int b, Point3D<float>& thickness,
                                 bool& defined) const {
    if (a < 0 || a >= EntryCount() || n < 0 || n >= ShellCount(a) || b < 0 ||
        b >= kMaxShellMaterials)
        return false;
    Point3D<float> sum;
    bool named = false;
    for (int i = 0; i <= n; ++i) {
        const ShellJobLayer& layer = m_Entries[a].m_Layers[i];
        Point3D<float> t = layer.m_Thickness;
        if (b != a) {
            const int overrides = std::clamp(int(layer.m_nOverrideCount), 0, kMaxShellMaterials);
            for (int o = 0; o < overrides; ++o) {
                if (layer.m_nOverrideMaterials[o] == b) {
                    t = layer.m_OverrideThickness[o];
                    named = true;
                    break;
                }
            }
        }
        sum.x += t.x;
        sum.y += t.y;
        sum.z += t.z;
    }
    thickness = sum;
    defined = b == a || named;
    return true;
}

float ShellJob::GetMaxZHeight() const {
    float largest = 0.0f;
    for (int a = 0; a < EntryCount(); ++a) {
        if (ShellCount(a) == 0)
            continue;
        for (int b = 0; b < kMaxShellMaterials; ++b) {
            Point3D<float> t;
            bool defined = false;
            // The defined flag can be ignored here, because a pair without overrides just repeats
            // the entry's own sum.
            if (GetShellThickness(a, ShellCount(a) - 1, b, t, defined))
                largest = std::max(largest, t.z);
        }
    }
    return largest;
}

} // namespace ShellLib
