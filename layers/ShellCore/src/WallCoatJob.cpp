/*
 * Reads a coat job's settings safely within its fixed arrays and hands its thicknesses on to a
 * plain shell job, with the clamped coat count serving as the loop limit for the queries and the
 * export alike.
 */
#include "ShellCore/WallCoatJob.h"

#include <algorithm>

namespace ShellLib {

int WallCoatJob::LevelCount() const {
    return std::clamp(int(m_nLevelCount), 0, kMaxWallLevels);
}

int WallCoatJob::CoatCount() const {
    return std::clamp(int(m_nCount), 0, kMaxWallCoats);
}

bool WallCoatJob::GetUseMatte() const {
    for (int i = 0; i < CoatCount(); ++i)
        if (m_Entries[i].m_bUseMatte)
            return true;
    return false;
}

// Returns a count, not an index: every coat before the last checked one is included, even if it
// has no check itself. With the check set on coats 0 and 2 the result is 3.
int WallCoatJob::GetCheckWallShellNum() const {
    int last = 0;
    for (int i = 0; i < CoatCount(); ++i) {
        const WallCoatEntry& entry = m_Entries[i];
        if (entry.m_Sides[0].m_bCheckWall || (entry.m_bUseMatte && entry.m_Sides[1].m_bCheckWall))
            last = i + 1;
    }
    return last;
}

void WallCoatJob::ExportShellJob(ShellJob& job) const {
    job.m_nCount = 1;
    ShellJobEntry& target = job.m_Entries[0];
    target.m_nShellCount = CoatCount();
    for (int i = 0; i < CoatCount(); ++i) {
        const WallCoatEntry& entry = m_Entries[i];
        ShellJobLayer& layer = target.m_Layers[i];
        layer.m_Thickness = entry.m_Sides[0].m_Thickness;
        if (entry.m_bUseMatte) {
            layer.m_nOverrideCount = 1;
            layer.m_nOverrideMaterials[0] = 1;
            layer.m_OverrideThickness[0] = entry.m_Sides[1].m_Thickness;
        }
    }
}

} // namespace ShellLib
