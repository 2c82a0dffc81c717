#pragma once
// The shells of one model, computed slice by slice from its stack of layer
// bitmaps: the facade through which the slicer feeds and shells every slice.
//
// Order of use, for every slice s in increasing order:
//   PrepareSlice(s);
//   PutModelSlice(t, m, bits) for the slices the model needs (at the start of
//     a run: max(0, s - z) .. min(n - 1, s + z); within a run: s + z while it
//     is below n, else s itself), each material of GetActiveMaterials in
//     ascending order;
//   PutModelSlice(s, m, bits) again for every active material;
//   ShellSlice(s, shells).
// z is GetZLookupHeight(), n the slice count. Only the bitmaps of slice s are
// kept (borrowed): they must stay valid until ShellSlice(s) returns. Other
// slices are consumed during the put.
//
// Bitmaps are layer bitmaps: 1 bit a pixel, rows of width pixels padded to 32,
// row 0 first, the leftmost pixel in the most significant bit of each
// big-endian 32-bit word.
//
// Failures are results: a refused put or shell pass returns false; nothing
// throws.
//
// Thread rule: one thread at a time. The manager may be shared with models on
// other threads.
#include "ShellCore/ShellCoreExport.h"
#include "ShellCore/ShellJob.h"
#include "ShellCore/WallCoatJob.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ShellLib {

class ShellManager;
class SimpleShellModel;
class WallShellModel;

class SHELLCORE_API ShellModel {
public:
    // Shells of a ShellJob. With filterSupport, support bitmaps are trimmed
    // (FilterSupport) before use when the job measures anything against
    // support. manager must outlive the model.
    ShellModel(ShellManager* manager, const ShellJob& job, int width, int height, int sliceCount,
               bool filterSupport);
    // Wall coats of a WallCoatJob. A job without wall-checked coats gives the
    // plain shells of its exported ShellJob.
    ShellModel(ShellManager* manager, const WallCoatJob& job, int width, int height, int sliceCount,
               bool filterSupport);
    ~ShellModel();
    ShellModel(const ShellModel&) = delete;
    ShellModel& operator=(const ShellModel&) = delete;

    // Slices above and below the current one that take part in its shells.
    int GetZLookupHeight() const;
    // The active materials in ascending order (valid after the first
    // PrepareSlice); list points into the model.
    int GetActiveMaterials(const int*& list) const;
    // Resolution the coats are meant for; 0 takes the manager's smallest
    // resolution for x and x for y and z.
    void SetCoatingResolution(float rx, float ry, float rz);

    void PrepareSlice(int slice);
    // False when the slice or material is out of order, or when the slice
    // could not be kept for later (out of memory): the put is then not taken
    // and the slice will not shell until it is put again.
    bool PutModelSlice(int slice, int material, const uint32_t* bits);
    // shells has one bitmap per shell (shell n of entry a at
    // GetShellIdx(a) + n; for wall coats one per coat). False, with the
    // bitmaps untouched, when slice is not the prepared one or a slice it
    // needs is missing.
    bool ShellSlice(int slice, uint32_t** shells);

    bool HasWallModel() const { return m_pWallModel != nullptr; }
    bool HasFilteredSupport() const { return !m_FilteredSupport.empty(); }

    // The engines, for the library's own tests.
    SimpleShellModel* GetSimpleModel() const { return m_pSimpleModel.get(); }
    WallShellModel* GetWallModel() const { return m_pWallModel.get(); }

private:
    std::unique_ptr<SimpleShellModel> m_pSimpleModel;
    std::unique_ptr<WallShellModel> m_pWallModel;
    std::vector<uint32_t> m_FilteredSupport;
    const uint32_t* m_pLastModelSlice = nullptr;
    std::vector<uint8_t> m_HeightMap;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

} // namespace ShellLib
