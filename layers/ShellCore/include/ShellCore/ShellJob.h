#pragma once
// What shells to build inside each material of a model: up to ten materials,
// up to ten nested shells each (shell 0 outermost), every shell an ellipsoid
// thickness in millimetres towards empty space and, optionally, a thickness
// of its own towards named neighbouring materials.
//
// A plain value: copied by value into every model that uses it. The caller may
// fill the fields directly (the slicer writes the thicknesses itself); counts
// outside 0..10 are read as the nearest bound.
//
// Thread rule: a value; no shared state.
#include "ShellCore/Point3D.h"
#include "ShellCore/ShellCoreExport.h"

#include <cstdint>

namespace ShellLib {

inline constexpr int kMaxShellMaterials = 10;
inline constexpr int kMaxShells = 10;

// One shell of one material.
struct ShellJobLayer {
    // Towards empty space and every material not listed below (mm).
    Point3D<float> m_Thickness;
    int32_t m_nOverrideCount = 0;
    int32_t m_nOverrideMaterials[kMaxShellMaterials] = {};
    Point3D<float> m_OverrideThickness[kMaxShellMaterials];
};

// The shells inside the region of one material.
struct ShellJobEntry {
    int32_t m_nShellCount = 0;
    ShellJobLayer m_Layers[kMaxShells];
};

class SHELLCORE_API ShellJob {
public:
    ShellJob() = default;
    // count entries; entry a gets shellCounts[a] shells. thicknesses, when not
    // null, holds every shell of every entry in entry order, the same value in
    // x, y and z; when null all thicknesses are 0.
    ShellJob(int count, const int* shellCounts, const float* thicknesses);

    // Position of entry a's first shell in the flat numbering of all shells.
    int GetShellIdx(int a) const;
    int GetTotalShellNum() const;

    // Cumulative thickness of shells 0..n of material a measured towards
    // material b (b == a: towards empty space). defined tells whether any of
    // those shells names b (always true for b == a). False, writing nothing,
    // when a, n or b is out of range.
    bool GetShellThickness(int a, int n, int b, Point3D<float>& thickness, bool& defined) const;

    // Largest cumulative z thickness over all entries and materials (mm), or 0.
    float GetMaxZHeight() const;

    // Counts clamped to 0..10, as every reader of the job sees them.
    int EntryCount() const;
    int ShellCount(int a) const;

    int32_t m_nCount = 0;
    ShellJobEntry m_Entries[kMaxShellMaterials];
};

} // namespace ShellLib
