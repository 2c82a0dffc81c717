#pragma once
// Wall coats: bands inside a model that follow its outline, each with a glossy
// side (where the outline borders empty space) and, optionally, a matte side
// (where it borders support). A wall-checked coat thins where the model's wall
// is thin: below level bound k+1 only the coat of level k is kept.
//
// Thread rule: a value; no shared state.
#include "ShellCore/Point3D.h"
#include "ShellCore/ShellCoreExport.h"
#include "ShellCore/ShellJob.h"

#include <cstdint>

namespace ShellLib {

inline constexpr int kMaxWallLevels = 5;
inline constexpr int kMaxWallCoats = 10;

struct WallCoatSide {
    // This coat takes part in the thin-wall check.
    bool m_bCheckWall = false;
    // Used at and beyond the last level bound (mm).
    Point3D<float> m_Thickness;
    // Used below level bound k+1 for level k (mm).
    Point3D<float> m_LevelThickness[kMaxWallLevels];
};

struct WallCoatEntry {
    // This coat also has a matte side.
    bool m_bUseMatte = false;
    // Side 0 glossy (towards empty space), side 1 matte (towards support).
    WallCoatSide m_Sides[2];
};

class SHELLCORE_API WallCoatJob {
public:
    WallCoatJob() = default;

    // True when any used coat has a matte side.
    bool GetUseMatte() const;
    // 1-based number of the last used coat whose glossy side (or matte side,
    // when it has one) is wall-checked; 0 when none.
    int GetCheckWallShellNum() const;
    bool CheckWall() const { return GetCheckWallShellNum() > 0; }

    // Writes one entry (material 0) with one shell per coat: the glossy
    // thickness, and the matte thickness as an override towards material 1.
    // job must be default-constructed: other fields are left as they are.
    void ExportShellJob(ShellJob& job) const;

    // Counts clamped to their ranges.
    int LevelCount() const;
    int CoatCount() const;

    int32_t m_nLevelCount = 0;
    // Ascending bounds (mm) that separate the thickness levels.
    float m_fLevelBounds[kMaxWallLevels] = {};
    int32_t m_nCount = 0;
    // Entry i is the i-th coat from the surface inwards.
    WallCoatEntry m_Entries[kMaxWallCoats];
};

} // namespace ShellLib
