/*
 * Puts a simple shell model and, for wall-checked coat jobs, a wall model behind one interface.
 * For each slice the caller runs PrepareSlice, then PutModelSlice for the materials, then
 * ShellSlice. The simple model fills the shell bitmaps first and the wall model continues on the
 * same bitmaps. Material 1 can pass through a support filter on its way in.
 */
#include "ShellCore/ShellModel.h"

#include "ShellCore/SupportFilter.h"
#include "SimpleShellModel.h"
#include "WallShellModel.h"

#include "platform/Debug.h"
#include "platform/Folders.h"

#include <algorithm>

namespace ShellLib {
namespace {

// Rounds up to whole 32-pixel words, so 33 becomes 64. Widths that are not positive, or where
// adding 31 would overflow, give 0 and therefore empty buffers.
int PaddedWidth(int width) {
    return width > 0 && width <= INT32_MAX - 31 ? (width + 31) / 32 * 32 : 0;
}

std::size_t Pixels(int width, int height) {
    return width > 0 && height > 0 ? std::size_t(PaddedWidth(width)) * std::size_t(height) : 0;
}

// Where the wall model leaves its view of each layer for developers: the
// temporary folder, and only when debugging is switched on.
std::string DiagnosticFolder() {
    return platform::debug::IsEnabled() ? platform::folders::TempFolder() : std::string();
}

} // namespace

ShellModel::ShellModel(ShellManager* manager, const ShellJob& job, int width, int height,
                       int sliceCount, bool filterSupport)
    : m_nWidth(width), m_nHeight(height) {
    m_pSimpleModel =
        std::make_unique<SimpleShellModel>(manager, job, width, height, sliceCount, nullptr);
    const ShellJobLayer& outer = job.m_Entries[0].m_Layers[0];
    const bool measuresSupport =
        job.EntryCount() > 1 ||
        (job.ShellCount(0) > 0 && outer.m_nOverrideCount > 0 && outer.m_nOverrideMaterials[0] == 1);
    // One bit per pixel, hence the division by 32 for words. A buffer left empty is what switches
    // the filter off in PutModelSlice.
    if (filterSupport && measuresSupport)
        m_FilteredSupport.assign(Pixels(width, height) / 32, 0u);
}

ShellModel::ShellModel(ShellManager* manager, const WallCoatJob& job, int width, int height,
                       int sliceCount, bool filterSupport)
    : m_nWidth(width), m_nHeight(height) {
    ShellJob exported;
    job.ExportShellJob(exported);
    if (!job.CheckWall()) {
        // The wall model grows its later coats from the last wall-checked
        // one; without any, the coats are the exported job's plain shells.
        m_pSimpleModel = std::make_unique<SimpleShellModel>(manager, exported, width, height,
                                                            sliceCount, nullptr);
    } else {
        // Both models receive this same pointer, so the map must be sized before they are built
        // and must not be resized while they live.
        m_HeightMap.assign(Pixels(width, height), 0);
        uint8_t* map = m_HeightMap.empty() ? nullptr : m_HeightMap.data();
        m_pSimpleModel =
            std::make_unique<SimpleShellModel>(manager, exported, width, height, sliceCount, map);
        m_pWallModel =
            std::make_unique<WallShellModel>(manager, job, width, height, map, DiagnosticFolder());
    }
    if (filterSupport && job.GetUseMatte())
        m_FilteredSupport.assign(Pixels(width, height) / 32, 0u);
}

ShellModel::~ShellModel() = default;

int ShellModel::GetZLookupHeight() const {
    return m_pSimpleModel->GetZLookupHeight();
}

int ShellModel::GetActiveMaterials(const int*& list) const {
    return m_pSimpleModel->GetActiveMaterials(list);
}

void ShellModel::SetCoatingResolution(float rx, float ry, float rz) {
    m_pSimpleModel->SetCoatingResolution(rx, ry, rz);
}

void ShellModel::PrepareSlice(int slice) {
    m_pSimpleModel->PrepareSlice(slice);
    // The wall model is initialised with the first prepared slice, after the simple model has
    // prepared; later slices skip this once it reports itself initialised.
    if (m_pWallModel && !m_pWallModel->IsInitialised())
        m_pWallModel->Initialise();
}

bool ShellModel::PutModelSlice(int slice, int material, const uint32_t* bits) {
    // A refused put changes nothing, not even the filtered support that the
    // prepared slice may still be reading.
    if (!bits || !m_pSimpleModel->CanPut(slice, material))
        return false;
    // Only the pointer is kept, so with filtering on, material 0 must be put before material 1 of
    // the same slice and its bitmap must stay valid until then.
    if (material == 0)
        m_pLastModelSlice = bits;
    if (material == 1 && !m_FilteredSupport.empty()) {
        // The single buffer is rewritten for each slice, and the simple model is given it in place
        // of the caller's bitmap.
        FilterSupport(m_nWidth, m_nHeight, m_pLastModelSlice, bits, m_FilteredSupport.data());
        bits = m_FilteredSupport.data();
    }
    return m_pSimpleModel->PutModelSlice(slice, material, bits);
}

bool ShellModel::ShellSlice(int slice, uint32_t** shells) {
    if (!m_pSimpleModel->ShellSlice(slice, shells))
        return false;
    if (!m_pWallModel)
        return true;
    // Runs only after the simple model has succeeded, since it takes that model's current bitmaps
    // for materials 0 and 1 along with the shells just filled.
    return m_pWallModel->ProcessSlice(m_pSimpleModel->GetCurrentBitmap(0),
                                      m_pSimpleModel->GetCurrentBitmap(1), shells);
}

} // namespace ShellLib
