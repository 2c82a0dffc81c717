/*
 * Sets up the Z stacks and radius tables for a job's shells and then feeds the stacks with model
 * bitmaps as a window slides up through the slices. The first PrepareSlice initialises everything;
 * from then on each PrepareSlice is followed by PutModelSlice calls in the order ExpectedPut
 * computes, until the model is ready. Preparing the next slice after a ready one continues the run
 * and needs one new slice per active material, while any other slice clears the stacks and refills
 * the whole window. Stacks that see less far than the look-ahead get their slices later, through
 * the SliceQueue.
 */
#include "SimpleShellModel.h"

#include "Pixels.h"
#include "ShellCore/ShellManager.h"
#include "SliceQueue.h"
#include "ZStackArray.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>
#include <utility>

namespace ShellLib {
namespace {

// Cells a window of each method can see ahead.
int MaskBits(ZStackMethod method) {
    switch (method) {
    case ZStackMethod::Z16:
        return 8;
    case ZStackMethod::Z32:
        return 22;
    case ZStackMethod::Z64:
        return 52;
    case ZStackMethod::RL:
        break;
    }
    return 0;
}

// Slices below the start of a run give a negative value, which works too: -4 % 2 is 0 and -3 % 2
// is -1, so only true multiples pass.
bool IsMultiple(int value, int step) {
    return step == 1 || value % step == 0;
}

} // namespace

// Unusable arguments do not throw here; they leave m_bValid false, and PrepareSlice and CanPut
// then refuse to work. A width of 33 becomes 64. The bound on width keeps width + 31 from
// overflowing, and the last test keeps the bytes of one bitmap within an int, which the queue's
// slice size relies on.
SimpleShellModel::SimpleShellModel(ShellManager* manager, const ShellJob& job, int width,
                                   int height, int sliceCount, uint8_t* heightMap)
    : m_pManager(manager), m_Job(job), m_bWallFree(heightMap == nullptr), m_pHeightMap(heightMap) {
    // The bitmaps' rows are padded to whole words whatever width says.
    m_nWidth = width > 0 && width <= INT32_MAX - 31 ? (width + 31) / 32 * 32 : 0;
    m_nHeight = std::max(0, height);
    m_nSliceCount = std::max(0, sliceCount);
    m_bValid = manager != nullptr &&
               IsUsableResolution(manager->GetResolutionX(), manager->GetResolutionY(),
                                  manager->GetResolutionZ()) &&
               m_nWidth > 0 && m_nHeight > 0 && m_nSliceCount > 0 &&
               int64_t(m_nWidth) * m_nHeight / 8 <= INT32_MAX;
}

// Defined here because the header only forward-declares ZStackArray and SliceQueue, and a
// unique_ptr needs the complete type to delete its object.
SimpleShellModel::~SimpleShellModel() = default;

// The limits are one more than the cells in MaskBits, so the whole steps that fit in depth also
// fit in the cells: depth 17 at step 2 is below 18, has 8 whole steps and gets Z16.
ZStackMethod SimpleShellModel::CalcZStackMethod(int depth, int step) {
    if (depth < 9 * step)
        return ZStackMethod::Z16;
    if (depth < 23 * step)
        return ZStackMethod::Z32;
    if (depth < 53 * step)
        return ZStackMethod::Z64;
    return ZStackMethod::RL;
}

// The z step grows with the depth so that a shell still fits a bit-mask cell. With u[2] = 4, a
// shell of 30 layers is below 36 and gets z step 4, hence Z16.
Point3D<int> SimpleShellModel::LookupStep(int a, int pairs, const int u[3]) {
    // Deep windows are sampled coarsely; with several stacks to keep, also
    // in x and y (never finer than every second column).
    const bool coarseXY = u[0] * u[1] > 1;
    if (a < 9)
        return {1, 1, 1};
    if (a < 23) {
        if (pairs < 2)
            return {1, 1, 1};
        return coarseXY ? Point3D<int>{u[0], u[1], 1} : Point3D<int>{2, 1, 1};
    }
    if (a < 9 * u[2])
        return {1, 1, u[2]};
    if (a < 23 * u[2])
        return coarseXY ? Point3D<int>{u[0], u[1], u[2]} : Point3D<int>{2, 1, u[2]};
    // The z step a / 53 + 1 makes 53 * step greater than a, so CalcZStackMethod does not fall
    // through to RL. For a = 100 the step is 2 and 100 < 106 selects Z64.
    return {2 * u[0], 2 * u[1], a / 53 + 1};
}

int SimpleShellModel::GetZLookupHeight() const {
    if (!m_pManager)
        return 0;
    // Millimetres times layers per inch, divided by 25.4 mm per inch, gives layers.
    const float layers = m_Job.GetMaxZHeight() * m_pManager->GetResolutionZ() / 25.4f;
    return RoundHalfUp(layers);
}

void SimpleShellModel::SetCoatingResolution(float rx, float ry, float rz) {
    if (!m_pManager)
        return;
    const float smallest = std::min(
        {m_pManager->GetResolutionX(), m_pManager->GetResolutionY(), m_pManager->GetResolutionZ()});
    // A value of zero or less means "not given": x falls back to the smallest device resolution, y
    // and z to whatever x ended up with. Initialise calls this with zeros only if no caller has
    // set the values before.
    m_fCoatingRes[0] = rx > 0 ? rx : smallest;
    m_fCoatingRes[1] = ry > 0 ? ry : m_fCoatingRes[0];
    m_fCoatingRes[2] = rz > 0 ? rz : m_fCoatingRes[0];
    m_bCoatingSet = true;
}

int SimpleShellModel::GetActiveMaterials(const int*& list) const {
    list = m_nActiveList;
    return m_nActiveCount;
}

const uint32_t* SimpleShellModel::GetCurrentBitmap(int material) const {
    return material >= 0 && material < kMaxShellMaterials ? m_pCurrent[material] : nullptr;
}

bool SimpleShellModel::IsActive(int material) const {
    return std::find(m_nActiveList, m_nActiveList + m_nActiveCount, material) !=
           m_nActiveList + m_nActiveCount;
}

// ---------------------------------------------------------------------------
// Initialisation

void SimpleShellModel::Initialise() {
    // Set before anything can fail, so a failed attempt is not repeated; PrepareSlice then stops
    // at m_bFailed.
    m_bInitialised = true;
    if (!m_bValid)
        return;
    try {
        // The order of the following steps matters: the pixel sizes feed the layer thicknesses,
        // the look-ahead and uniform steps feed the stacks, and the radius tables read the z step
        // of the finished stacks.
        m_fPix[0] = 25.4f / m_pManager->GetResolutionX();
        m_fPix[1] = 25.4f / m_pManager->GetResolutionY();
        m_fPix[2] = 25.4f / m_pManager->GetResolutionZ();
        m_nZLook = std::max(0, GetZLookupHeight());
        InitShellLayers();
        // Must come before the stacks and tables, whose sizes and steps derive from these
        // thicknesses.
        if (!HasSensibleThicknesses()) {
            m_bFailed = true;
            return;
        }
        if (!m_bCoatingSet)
            SetCoatingResolution(0, 0, 0);
        const float smallest = std::min({m_pManager->GetResolutionX(), m_pManager->GetResolutionY(),
                                         m_pManager->GetResolutionZ()});
        const float res[3] = {m_pManager->GetResolutionX(), m_pManager->GetResolutionY(),
                              m_pManager->GetResolutionZ()};
        // Ratio of each axis to the coarsest one: resolutions of 600, 300 and 1200 give steps 2, 1
        // and 4, which sample about equal distances on all axes.
        for (int axis = 0; axis < 3; ++axis)
            m_nUniformSteps[axis] = std::max(1, RoundHalfUp(res[axis] / smallest));
        InitStacks();
        // A material counts as active when it takes part in a significant layer on either side, as
        // the entry or as the material the layer refers to. The list comes out in ascending order,
        // and that is the order in which the puts of one slice must arrive.
        for (int k = 0; k < kMaxShellMaterials; ++k) {
            bool active = false;
            for (int j = 0; j < kMaxShellMaterials && !active; ++j)
                for (int i = 0; i < kMaxShells && !active; ++i)
                    active = m_ShellLayers[k][i][j].m_bSignificant ||
                             m_ShellLayers[j][i][k].m_bSignificant;
            if (active)
                m_nActiveList[m_nActiveCount++] = k;
        }
        for (int j = 0; j < kMaxShellMaterials; ++j)
            for (int i = 0; i < kMaxShells; ++i)
                for (int k = 0; k < kMaxShellMaterials; ++k)
                    if (m_ShellLayers[j][i][k].m_bSignificant)
                        InitRadiusTable(j, i, k);
        // Without a wall model there is no shared map, so the model allocates one byte per pixel
        // itself, all zero at first.
        if (m_bWallFree) {
            m_OwnHeightMap.assign(std::size_t(m_nWidth) * m_nHeight, 0);
            m_pHeightMap = m_OwnHeightMap.data();
        }
    } catch (const std::bad_alloc&) {
        m_bFailed = true;
    } catch (const std::length_error&) {
        m_bFailed = true;
    }
}

void SimpleShellModel::InitShellLayers() {
    std::set<std::pair<int, bool>> pairs;
    for (int j = 0; j < m_Job.EntryCount(); ++j) {
        for (int i = 0; i < m_Job.ShellCount(j); ++i) {
            for (int k = 0; k < kMaxShellMaterials; ++k) {
                ShellLayer& layer = m_ShellLayers[j][i][k];
                bool defined = false;
                m_Job.GetShellThickness(j, i, k, layer.m_Thickness, defined);
                const Point3D<float>& t = layer.m_Thickness;
                // Half a pixel on one axis is enough to count, because that is where rounding
                // yields a first pixel.
                layer.m_bSignificant = defined && (t.x >= m_fPix[0] / 2 || t.y >= m_fPix[1] / 2 ||
                                                   t.z >= m_fPix[2] / 2);
                layer.m_nZPixels = defined ? std::max(0, RoundHalfUp(t.z / m_fPix[2])) : 0;
                // The pair names the stack list the layer will use, since k == j selects list 2k
                // and anything else 2k + 1. The set size is therefore the number of lists in use,
                // which LookupStep takes into account when choosing steps.
                if (layer.m_nZPixels > 0)
                    pairs.insert({k, k == j});
            }
        }
    }
    m_nShellPairCount = int(pairs.size());
}

bool SimpleShellModel::HasSensibleThicknesses() const {
    for (int j = 0; j < m_Job.EntryCount(); ++j)
        for (int i = 0; i < m_Job.ShellCount(j); ++i)
            for (int k = 0; k < kMaxShellMaterials; ++k) {
                const Point3D<float>& t = m_ShellLayers[j][i][k].m_Thickness;
                if (!IsSensibleLength(t.x, m_fPix[0]) || !IsSensibleLength(t.y, m_fPix[1]) ||
                    !IsSensibleLength(t.z, m_fPix[2]))
                    return false;
            }
    return true;
}

void SimpleShellModel::InitStacks() {
    // One spec per shell layer with a z thickness, in entry, shell, material
    // order; list 2m marks what lies outside material m, list 2m+1 material m.
    for (int j = 0; j < kMaxShellMaterials; ++j) {
        for (int i = 0; i < kMaxShells; ++i) {
            for (int k = 0; k < kMaxShellMaterials; ++k) {
                ShellLayer& layer = m_ShellLayers[j][i][k];
                const int a = layer.m_nZPixels;
                if (a <= 0)
                    continue;
                const Point3D<int> step = LookupStep(a, m_nShellPairCount, m_nUniformSteps);
                StackSpec spec;
                spec.m_nStepX = step.x;
                spec.m_nStepY = step.y;
                spec.m_nStepZ = step.z;
                spec.m_Method = CalcZStackMethod(a, step.z);
                // Holds the shell's own depth for now, because the merge below compares depths;
                // the final loop replaces it with the distance the stack really sees.
                spec.m_nReach = a;
                std::vector<StackSpec>& list = m_StackLists[2 * k + (k == j ? 0 : 1)];
                layer.m_nStackIndex = int(list.size());
                list.push_back(std::move(spec));
            }
        }
    }

    // Shells with equal needs share one stack: a spec that samples at least
    // as finely and sees at least as far serves the shallower shell too.
    for (int j = 0; j < kMaxShellMaterials; ++j) {
        for (int i = 0; i < kMaxShells; ++i) {
            for (int k = 0; k < kMaxShellMaterials; ++k) {
                ShellLayer& layer = m_ShellLayers[j][i][k];
                if (layer.m_nZPixels <= 0)
                    continue;
                std::vector<StackSpec>& list = m_StackLists[2 * k + (k == j ? 0 : 1)];
                int reference = layer.m_nStackIndex;
                // The reference moves on to each spec that covers the current one, itself
                // included. Among equal specs the last in the list wins, so all of their layers
                // settle on the same one.
                for (int s = 0; s < int(list.size()); ++s) {
                    const StackSpec& r = list[reference];
                    const StackSpec& c = list[s];
                    if (c.m_nStepX <= r.m_nStepX && c.m_nStepY <= r.m_nStepY &&
                        c.m_nStepZ <= r.m_nStepZ && c.m_nReach >= r.m_nReach)
                        reference = s;
                }
                if (reference != layer.m_nStackIndex && !list[reference].m_bDisabled) {
                    // The spec is only flagged, not erased, since the layers refer to specs by
                    // their index in the list.
                    list[layer.m_nStackIndex].m_bDisabled = true;
                    layer.m_nStackIndex = reference;
                }
            }
        }
    }

    int demand = 0;
    for (int list = 0; list < kListCount; ++list) {
        for (StackSpec& spec : m_StackLists[list]) {
            if (spec.m_bDisabled)
                continue;
            // The window is limited by the cells of the method and by the look-ahead. Z16 at step
            // 4 sees 32 layers, or 20 when the look-ahead is 20.
            spec.m_nReach = std::min(spec.m_nStepZ * MaskBits(spec.m_Method), m_nZLook);
            if (m_nZLook - spec.m_nReach >= 1)
                demand += m_nZLook - spec.m_nReach;
            spec.m_pArray =
                std::make_unique<ZStackArray>(m_nWidth, m_nHeight, spec.m_nStepX, spec.m_nStepY,
                                              spec.m_nStepZ, spec.m_Method, list % 2 == 0);
        }
    }
    if (demand > 0)
        m_pQueue = std::make_unique<SliceQueue>(int(int64_t(m_nWidth) * m_nHeight / 8), demand);
}

// Uses the index left by the merge, so several layers may get the same spec. Null means the layer
// has no z thickness in pixels.
SimpleShellModel::StackSpec* SimpleShellModel::LayerStack(int entry, int shell, int material) {
    const ShellLayer& layer = m_ShellLayers[entry][shell][material];
    if (layer.m_nZPixels <= 0 || layer.m_nStackIndex < 0)
        return nullptr;
    return &m_StackLists[2 * material + (material == entry ? 0 : 1)][layer.m_nStackIndex];
}

void SimpleShellModel::InitRadiusTable(int j, int i, int k) {
    const ShellLayer& layer = m_ShellLayers[j][i][k];
    const StackSpec* stack = LayerStack(j, i, k);
    // The step of the shared stack, which can be finer than the one first chosen for this shell.
    // Row r stands for r of these steps, so table and stack must agree.
    const int o = stack ? stack->m_nStepZ : 1;
    const float x = layer.m_Thickness.x;
    const float y = layer.m_Thickness.y;
    const float z = layer.m_Thickness.z;
    const float pixX = m_fPix[0];
    const float pixY = m_fPix[1];
    const float pixZ = m_fPix[2];
    auto table = std::make_unique<RadiusTable>();
    RadiusRow* rows = table->m_Rows;
    // A z thickness of zero gives no rows beyond row 0, and the loop that divides by z * z is not
    // entered. Rows past rowCount keep radius 0.
    const int rowCount = std::clamp(FloorToInt(z / (float(o) * pixZ)), 0, 255);
    rows[0].m_nRx = std::max(0, RoundHalfUp(x / pixX));
    rows[0].m_nRy = std::max(0, RoundHalfUp(y / pixY));
    for (int r = 1; r <= rowCount; ++r) {
        // Cross-section of the ellipsoid r stack steps away from its centre.
        const float dz = float(r * o) * pixZ;
        // The radius shrinks by sqrt(1 - dz² / z²): with x = z = 1 mm and dz = 0.6 mm it is 0.8
        // mm. Near the pole, float rounding can push the value slightly below zero, so it is
        // clamped before the root.
        const float k2 = z * z - dz * dz;
        const float qx = x * x / (z * z) * k2;
        const float qy = y * y / (z * z) * k2;
        rows[r].m_nRx = std::max(0, RoundHalfUp(std::sqrt(std::max(0.0f, qx)) / pixX));
        rows[r].m_nRy = std::max(0, RoundHalfUp(std::sqrt(std::max(0.0f, qy)) / pixY));
    }
    // Records where the radii change, separately for x and y. For rx values 5, 5, 4, 4, 2 row 0
    // gets end-equal 2 and end-less 4. If the radius drops by more than one at once, both ends are
    // the same row.
    for (int r = 0; r < 256; ++r) {
        int endX = r + 1;
        while (endX < 256 && rows[endX].m_nRx == rows[r].m_nRx)
            ++endX;
        int lessX = endX;
        while (lessX < 256 && rows[lessX].m_nRx == rows[r].m_nRx - 1)
            ++lessX;
        int endY = r + 1;
        while (endY < 256 && rows[endY].m_nRy == rows[r].m_nRy)
            ++endY;
        int lessY = endY;
        while (lessY < 256 && rows[lessY].m_nRy == rows[r].m_nRy - 1)
            ++lessY;
        rows[r].m_nEndEqualX = endX;
        rows[r].m_nEndLessX = lessX;
        rows[r].m_nEndEqualY = endY;
        rows[r].m_nEndLessY = lessY;
    }
    m_RadiusTables[j][i][k] = std::move(table);
}

// ---------------------------------------------------------------------------
// Slices and puts

void SimpleShellModel::PrepareSlice(int slice) {
    if (!m_bInitialised)
        Initialise();
    if (!m_bValid || m_bFailed)
        return;
    // Evaluated before the state below is overwritten. A run continues only if the previous slice
    // received all its puts; otherwise the stacks would lack layers and have to be refilled.
    const bool inRun = m_bReady && m_nCurrentSlice >= 0 && slice == m_nCurrentSlice + 1;
    m_nCurrentSlice = slice;
    // The run start fixes the phase of the z sampling: a stack with step z takes only slices a
    // multiple of z away from it.
    if (!inRun)
        m_nRunStart = slice;
    m_bInRun = inRun;
    m_nLastPutSlice = -1;
    m_nActivePos = -1;
    m_bReady = false;
    // Only the prepared slice's bitmaps are borrowed; older ones may be gone.
    std::fill(std::begin(m_pCurrent), std::end(m_pCurrent), nullptr);
    if (!inRun) {
        if (m_pQueue)
            m_pQueue->Clear();
        for (auto& list : m_StackLists)
            for (StackSpec& spec : list)
                if (spec.m_pArray)
                    spec.m_pArray->InitCells();
    } else if (m_pQueue) {
        UpdateFromQueue(slice);
    }
}

void SimpleShellModel::UpdateFromQueue(int s) {
    // Stacks that see fewer layers ahead than the look-ahead take the slice
    // that has just come within their reach from the queue.
    for (int d = 1; d < m_nZLook; ++d) {
        for (int m = 0; m < kMaxShellMaterials; ++m) {
            bool fetched = false;
            const uint32_t* bits = nullptr;
            for (int list : {2 * m, 2 * m + 1}) {
                for (StackSpec& spec : m_StackLists[list]) {
                    if (spec.m_bDisabled || spec.m_nReach != d ||
                        !IsMultiple(s - m_nRunStart, spec.m_nStepZ))
                        continue;
                    if (!fetched) {
                        // Fetched once and shared by both lists of the material, because a fetch
                        // can remove the entry. The pointer holds only until the next fetch, so it
                        // is used up before the loop moves on. A slice that is not stored gives
                        // null.
                        bits = m_pQueue->Fetch(s + d, m);
                        fetched = true;
                    }
                    spec.m_pArray->Update(d / spec.m_nStepZ, true, bits);
                }
            }
        }
    }
    // Slice s + 1 is no longer needed: the next call starts at distance 1 and so asks for s + 2 or
    // later. At most one entry per material is dropped, in the ascending order in which they were
    // put.
    for (int m = 0; m < kMaxShellMaterials; ++m) {
        int slice = 0;
        int material = 0;
        if (m_pQueue->Oldest(slice, material) && slice == s + 1 && material == m)
            m_pQueue->DropOldest();
    }
}

// With look-ahead 5 and 100 slices, a run starting at slice 10 expects slices 5 to 15, each with
// all active materials in list order. Slice 11 then needs only slice 16. At slice 96 the window
// passes the top, and slice 96 itself is expected instead.
void SimpleShellModel::ExpectedPut(int& slice, int& pos) const {
    const int c = m_nCurrentSlice;
    pos = 0;
    if (m_nActivePos < 0) {
        // First put after PrepareSlice: the bottom of the window at the start
        // of a run, the new top slice within a run.
        if (m_bInRun)
            slice = c + m_nZLook < m_nSliceCount ? c + m_nZLook : c;
        else
            slice = std::max(0, c - m_nZLook);
    } else if (m_nActivePos + 1 < m_nActiveCount) {
        slice = m_nLastPutSlice;
        pos = m_nActivePos + 1;
    } else {
        slice = m_nLastPutSlice + 1;
    }
}

bool SimpleShellModel::CanPut(int t, int m) const {
    if (!m_bInitialised || !m_bValid || m_bFailed || m_nActiveCount == 0 || !IsActive(m))
        return false;
    // Once the window is complete, only the current slice may still be put. Within a run this is
    // how its bitmap becomes known, as the put that completed the window was usually a slice
    // further up.
    if (m_bReady)
        return t == m_nCurrentSlice;
    int slice = 0;
    int pos = 0;
    ExpectedPut(slice, pos);
    return t == slice && m == m_nActiveList[pos];
}

bool SimpleShellModel::PutModelSlice(int t, int m, const uint32_t* bits) {
    if (!bits || !CanPut(t, m))
        return false;
    const int c = m_nCurrentSlice;
    // The stacks saw this slice earlier, so only the pointer is kept. The caller's bitmap is not
    // copied and has to stay alive while the slice is current.
    if (m_bReady) {
        m_pCurrent[m] = bits;
        return true;
    }

    // Within a run the slice itself stands for the empty layer above the
    // model's top once the window has passed it: the stacks that would have
    // seen that layer move on over an empty one instead of standing still.
    const bool standIn = m_bInRun && t == c;
    const uint32_t* stackBits = standIn ? nullptr : bits;
    const int seen = standIn && c + m_nZLook >= m_nSliceCount ? c + m_nZLook : t;

    // At the start of a run a stack takes each slice within its reach on both sides; later it
    // takes only the one at its far edge. With reach 8, starting at 10, slices 2 to 18 go in
    // directly and 19 comes from the queue when slice 11 is prepared.
    auto isDirect = [&](const StackSpec& spec, int slice) {
        return m_bInRun ? slice == c + spec.m_nReach
                        : c - spec.m_nReach <= slice && slice <= c + spec.m_nReach;
    };

    // Keep the slice for later stacks first: a pool that cannot take it
    // refuses the whole put, so no stack sees a slice another one misses.
    if (m_pQueue && !standIn) {
        bool needed = false;
        for (int list : {2 * m, 2 * m + 1})
            for (const StackSpec& spec : m_StackLists[list])
                if (!spec.m_bDisabled && IsMultiple(t - m_nRunStart, spec.m_nStepZ) &&
                    !isDirect(spec, t) && t > c + spec.m_nReach)
                    needed = true;
        // The put position has not moved yet, so after a refusal the same put is still the
        // expected one.
        if (needed && !m_pQueue->Put(t, m, bits))
            return false;
    }

    int expectedSlice = 0;
    int position = 0;
    // Has to run before the two members below change, since it derives the position from them.
    ExpectedPut(expectedSlice, position);
    m_nActivePos = position;
    m_nLastPutSlice = t;
    if (t == c)
        m_pCurrent[m] = bits;

    for (int list : {2 * m, 2 * m + 1}) {
        for (StackSpec& spec : m_StackLists[list]) {
            if (spec.m_bDisabled || !IsMultiple(seen - m_nRunStart, spec.m_nStepZ) ||
                !isDirect(spec, seen))
                continue;
            // The first argument is the distance from the current slice in stack steps, negative
            // below it: at the start of a run at slice 10, slice 6 with step 2 gives -2.
            spec.m_pArray->Update((seen - c) / spec.m_nStepZ, m_bInRun, stackBits);
        }
    }

    // The window is complete with the last active material of its top slice. Near the model's top
    // a run gets slice c in place of that slice, which needs the second condition.
    if (m_nActivePos == m_nActiveCount - 1) {
        const bool lastOfWindow = t == std::min(m_nSliceCount - 1, c + m_nZLook);
        const bool topStandIn = m_bInRun && c + m_nZLook >= m_nSliceCount && t == c;
        if (lastOfWindow || topStandIn)
            m_bReady = true;
    }
    return true;
}

} // namespace ShellLib
