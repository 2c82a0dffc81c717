// Coat shells: the ShellModel that a set-up builds from the record's coats or
// wall-coat records, its feeding, and the steps of the per-layer coat pass
// that work on the coat bitmaps.
#include "SliceMgr.h"
#include "SlicerMath.h"

#include "ShellCore/ShellManager.h"
#include "ShellCore/ShellModel.h"
#include "platform/Debug.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A wall-coat level as the record holds it (36 bytes, little-endian):
// start, end (mm), matte flag, glossy thickness x y z, matte thickness x y z.
struct WallLevel {
    float m_fStart = 0;
    float m_fEnd = 0;
    bool m_bMatte = false;
    ShellLib::Point3D<float> m_Sides[2]; // glossy, matte
};

// Levels a record may hold: one more than the level bounds of a wall-coat
// job. A longer record would write past the job's level table.
constexpr int kMaxLevels = ShellLib::kMaxWallLevels + 1;

WallLevel ReadLevel(const WallCoatEntry& entry) {
    static_assert(sizeof(WallCoatEntry) == 36);
    uint8_t bytes[36];
    std::memcpy(bytes, &entry, sizeof(bytes));
    auto f = [&](int offset) {
        float v;
        std::memcpy(&v, bytes + offset, sizeof(v));
        return v;
    };
    int32_t matte;
    std::memcpy(&matte, bytes + 8, sizeof(matte));
    WallLevel level;
    level.m_fStart = f(0);
    level.m_fEnd = f(4);
    level.m_bMatte = matte != 0;
    level.m_Sides[0] = {f(12), f(16), f(20)};
    level.m_Sides[1] = {f(24), f(28), f(32)};
    return level;
}

// The levels of one record sorted by their start; false for an entry count
// outside 1..kMaxLevels or a bound that is not a number (which could not be
// ordered).
bool ReadRecord(const WallCoatRecord& record, std::array<WallLevel, kMaxLevels>& levels, int& n) {
    const int32_t count = record.EntryCount;
    if (count < 1 || count > kMaxLevels)
        return false;
    n = count;
    for (int i = 0; i < n; ++i) {
        levels[i] = ReadLevel(record.Entries[i]);
        if (!std::isfinite(levels[i].m_fStart) || !std::isfinite(levels[i].m_fEnd))
            return false;
    }
    std::stable_sort(
        levels.begin(), levels.begin() + n,
        [](const WallLevel& a, const WallLevel& b) { return a.m_fStart < b.m_fStart; });
    return true;
}

} // namespace

// Rules of the records, the first WallCoatCount of them:
//   - records of two or more levels start at or below 0 and have no gaps (an
//     end equals the next start); they all share the level count and starts
//     of the first such record, whose starts from the second level on become
//     the job's level bounds;
//   - coat k takes record k: a matte side when any level is matte, the last
//     level's thickness beyond the bounds and the others' below them;
//   - the count is refused beyond the ten records the record holds and
//     beyond CoatCount: only the first CoatCount records are copied into the
//     slicer's record, the rest are not the caller's, and the coat bitmaps
//     number CoatCount.
bool CSliceMgr::CheckWallCoats(ShellLib::WallCoatJob& job) const {
    const SliceProperties& p = *m_pProps;
    const int32_t count = p.WallCoatCount;
    if (count <= 0)
        return false;
    if (count > SliceProperties::kMaxCoats || count > p.ClampedCoatCount()) {
        platform::debug::Print("CheckWallCoats: %d wall coats for %d coats refused\r\n", int(count),
                               p.ClampedCoatCount());
        return false;
    }
    std::array<std::array<WallLevel, kMaxLevels>, SliceProperties::kMaxCoats> records;
    std::array<int, SliceProperties::kMaxCoats> sizes{};
    for (int k = 0; k < count; ++k)
        if (!ReadRecord(p.WallCoats[k], records[k], sizes[k]))
            return false;

    ShellLib::WallCoatJob out;
    int levelRecord = -1;
    for (int k = 0; k < count; ++k) {
        const auto& levels = records[k];
        const int n = sizes[k];
        if (n < 2)
            continue;
        if (levels[0].m_fStart > 0)
            return false;
        for (int i = 0; i + 1 < n; ++i)
            if (levels[i].m_fEnd != levels[i + 1].m_fStart)
                return false;
        if (levelRecord < 0) {
            levelRecord = k;
            out.m_nLevelCount = n - 1;
            for (int i = 1; i < n; ++i)
                out.m_fLevelBounds[i - 1] = levels[i].m_fStart;
            continue;
        }
        if (n != sizes[levelRecord])
            return false;
        for (int i = 1; i < n; ++i)
            if (levels[i].m_fStart != out.m_fLevelBounds[i - 1])
                return false;
    }

    out.m_nCount = count;
    for (int k = 0; k < count; ++k) {
        const auto& levels = records[k];
        const int n = sizes[k];
        ShellLib::WallCoatEntry& entry = out.m_Entries[k];
        entry.m_bUseMatte = std::any_of(levels.begin(), levels.begin() + n,
                                        [](const WallLevel& l) { return l.m_bMatte; });
        for (int s = 0; s < (entry.m_bUseMatte ? 2 : 1); ++s) {
            ShellLib::WallCoatSide& side = entry.m_Sides[s];
            side.m_bCheckWall = n > 1;
            side.m_Thickness = levels[n - 1].m_Sides[s];
            for (int i = 0; i + 1 < n; ++i)
                side.m_LevelThickness[i] = levels[i].m_Sides[s];
        }
    }
    job = out;
    return true;
}

bool CSliceMgr::SetUpCoatShells() {
    m_pShellModel.reset();
    m_nShellCount = 0;
    m_TwoMaterialShells = false;
    if (!m_pShellManager) {
        platform::debug::Print("Coat shells: no tray shell manager, coats from the Z-buffer\r\n");
        return false;
    }
    const SliceProperties& p = *m_pProps;
    const int W = slicermath::RoundUp32(p.Width);
    const int H = std::max(p.Height, 0);
    const bool filterSupport = float(p.ThickenModelX) < 0.01f;
    ShellLib::ShellManager* manager = m_pShellManager.get();

    ShellLib::WallCoatJob wall;
    if (CheckWallCoats(wall)) {
        if (wall.GetCheckWallShellNum() > 0) {
            m_pShellModel = std::make_unique<ShellLib::ShellModel>(manager, wall, W, H, m_NumSlices,
                                                                   filterSupport);
        } else {
            ShellLib::ShellJob job;
            wall.ExportShellJob(job);
            m_pShellModel = std::make_unique<ShellLib::ShellModel>(manager, job, W, H, m_NumSlices,
                                                                   filterSupport);
        }
        m_nShellCount = wall.CoatCount();
        m_TwoMaterialShells = wall.GetUseMatte();
    } else {
        const int coats = p.ClampedCoatCount();
        ShellLib::ShellJob job(1, &coats, nullptr);
        ShellLib::ShellJobEntry& entry = job.m_Entries[0];
        for (int i = 0; i < coats; ++i)
            entry.m_Layers[i].m_Thickness = {p.CoatValue1[i], p.CoatValue2[i], p.CoatValue3[i]};
        // Coat 0 against the second material (support) has its own thickness
        // when any of its three values differs.
        const ShellLib::Point3D<float> second = {p.Coat0Value4, p.Coat0Value5, p.Coat0Value6};
        if (second.x != p.CoatValue1[0] || second.y != p.CoatValue2[0] ||
            second.z != p.CoatValue3[0]) {
            ShellLib::ShellJobLayer& outer = entry.m_Layers[0];
            outer.m_nOverrideCount = 1;
            outer.m_nOverrideMaterials[0] = 1;
            outer.m_OverrideThickness[0] = second;
            m_TwoMaterialShells = true;
        }
        m_nShellCount = job.GetTotalShellNum();
        m_pShellModel =
            std::make_unique<ShellLib::ShellModel>(manager, job, W, H, m_NumSlices, filterSupport);
    }
    if (AnyCompound(p))
        m_pShellModel->SetCoatingResolution(150, 0, 0);
    else
        m_pShellModel->SetCoatingResolution(manager->GetResolutionX(), manager->GetResolutionY(),
                                            manager->GetResolutionY());
    return true;
}

bool CSliceMgr::PutShellSlice(int layer, int material, const uint8_t* bits) {
    if (!m_pShellModel || !bits)
        return false;
    const bool ok =
        m_pShellModel->PutModelSlice(layer, material, reinterpret_cast<const uint32_t*>(bits));
    platform::debug::Print("PutModelSlice: aSliceIdx=%d, aMatIdx=%d,  %s!\r\n", layer, material,
                           ok ? "SUCCESS" : "FAIL");
    return ok;
}

bool CSliceMgr::ShellCoatLayer() {
    if (!m_pShellModel || !m_pModel || !m_pCoats || m_nShellCount > m_nCoatBlocks)
        return false;
    PutShellSlice(m_CurLayer, 0, m_pModel);
    if (m_TwoMaterialShells)
        PutShellSlice(m_CurLayer, 1, m_pThird);
    platform::debug::Print("ShellSlice: aSliceIdx=%d\r\n", m_CurLayer);
    const std::size_t bytes = LayerBytes();
    std::vector<uint32_t*> shells(std::size_t(std::max(m_nShellCount, 1)));
    for (int i = 0; i < m_nShellCount; ++i)
        shells[i] = reinterpret_cast<uint32_t*>(m_pCoats.get() + std::size_t(i) * bytes);
    if (m_pShellModel->ShellSlice(m_CurLayer, shells.data()))
        return true;
    // A layer that could not be shelled has no coats; the bitmaps must not
    // hand the previous layer's coats to the caller.
    std::fill_n(m_pCoats.get(), bytes * std::size_t(m_nCoatBlocks), uint8_t(0));
    return false;
}

void CSliceMgr::ClipCoatsToModel(const uint8_t* model) {
    if (!m_pCoats || !model)
        return;
    const std::size_t bytes = LayerBytes();
    for (int c = 0; c < m_nCoatBlocks; ++c) {
        uint8_t* coat = m_pCoats.get() + std::size_t(c) * bytes;
        for (std::size_t i = 0; i < bytes; ++i)
            coat[i] &= model[i];
    }
}

void CSliceMgr::RemoveCoatsFromModel(uint8_t* model) const {
    if (!m_pCoats || !model)
        return;
    const std::size_t bytes = LayerBytes();
    for (int c = 0; c < m_nCoatBlocks; ++c) {
        const uint8_t* coat = m_pCoats.get() + std::size_t(c) * bytes;
        for (std::size_t i = 0; i < bytes; ++i)
            model[i] &= uint8_t(~coat[i]);
    }
}

void CSliceMgr::RestoreCompoundCoats(uint8_t* model, uint8_t* third) const {
    if (!m_pCoats || !model || m_nCoatBlocks < 1)
        return;
    const std::size_t bytes = LayerBytes();
    const uint8_t* outer = m_pCoats.get();
    if (m_nCoatBlocks >= 2 && third) {
        const uint8_t* second = outer + bytes;
        for (std::size_t i = 0; i < bytes; ++i) {
            model[i] &= uint8_t(~second[i]);
            third[i] |= second[i];
        }
    }
    for (std::size_t i = 0; i < bytes; ++i) {
        model[i] |= outer[i];
        if (third)
            third[i] &= uint8_t(~outer[i]);
    }
}
