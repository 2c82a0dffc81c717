#pragma once
// The engine behind ShellModel: for every shell of every material it turns
// the shell's ellipsoid (x, y, z in mm) into work done one layer at a time:
//
//  - per pixel column and relevant material, a Z stack keeps the distance in
//    layers to the nearest layer where the column is marked (outside the
//    material, or inside a neighbouring material);
//  - per shell, a radius table gives the ellipse radii of the ellipsoid's
//    cross-section at each such distance;
//  - a layer's shell is the union of the ellipses stamped around every pixel
//    with its own radii, restricted to the material, plus the pixels whose z
//    distance is within the shell's z thickness.
//
// Built on an external height map (shared with a wall model) it leaves the
// lateral shell to the wall model and keeps the shells cumulative; built on
// its own map it turns each material's shells into rings.
//
// Order rules of the puts: see ShellModel.h. A put that breaks them, and a
// shell pass on a slice that is not ready, return false and change nothing.
//
// Thread rule: one thread at a time. The manager may be shared.
#include "ShellCore/Point3D.h"
#include "ShellCore/ShellJob.h"
#include "ShellCore/ZStack.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ShellLib {

class EllipseBrushSet;
class ShellManager;
class SliceQueue;
class ZStackArray;

class SimpleShellModel {
public:
    struct ShellLayer {
        Point3D<float> m_Thickness; // cumulative, mm
        bool m_bSignificant = false;
        int32_t m_nZPixels = 0;
        int32_t m_nStackIndex = -1; // in its stack list
    };

    struct StackSpec {
        int32_t m_nStepX = 1;
        int32_t m_nStepY = 1;
        int32_t m_nStepZ = 1;
        ZStackMethod m_Method = ZStackMethod::Z16;
        // The creating shell's z pixels; after initialisation the number of
        // layers ahead the stack can see.
        int32_t m_nReach = 0;
        bool m_bDisabled = false; // merged into another spec
        std::unique_ptr<ZStackArray> m_pArray;
    };

    struct RadiusRow {
        int32_t m_nRx = 0;
        int32_t m_nRy = 0;
        int32_t m_nEndEqualX = 256; // first later row with another rx
        int32_t m_nEndEqualY = 256;
        int32_t m_nEndLessX = 256; // from there, first row whose rx is not rx - 1
        int32_t m_nEndLessY = 256;
    };

    struct RadiusTable {
        RadiusRow m_Rows[256];
        // Brush sets of the rows, fetched from the manager on first use.
        std::array<const EllipseBrushSet*, 256> m_Brushes{};
    };

    static constexpr int kListCount = 2 * kMaxShellMaterials;

    // heightMap: width x height bytes shared with a wall model, or null for a
    // model that owns its map (no wall model).
    SimpleShellModel(ShellManager* manager, const ShellJob& job, int width, int height,
                     int sliceCount, uint8_t* heightMap);
    ~SimpleShellModel();
    SimpleShellModel(const SimpleShellModel&) = delete;
    SimpleShellModel& operator=(const SimpleShellModel&) = delete;

    // Cell type for a window of depth layers sampled every step layers.
    static ZStackMethod CalcZStackMethod(int depth, int step);
    // (step x, step y, step z) of the stack of a shell of zPixels layers.
    static Point3D<int> LookupStep(int zPixels, int shellPairCount, const int uniformSteps[3]);

    int GetZLookupHeight() const;
    void SetCoatingResolution(float rx, float ry, float rz);
    int GetActiveMaterials(const int*& list) const;

    void PrepareSlice(int slice);
    // Whether PutModelSlice(slice, material, ...) would be taken now.
    bool CanPut(int slice, int material) const;
    bool PutModelSlice(int slice, int material, const uint32_t* bits);
    bool ShellSlice(int slice, uint32_t** shells);

    // The bitmap put for material of the prepared slice, or null.
    const uint32_t* GetCurrentBitmap(int material) const;
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    const ShellJob& GetJob() const { return m_Job; }
    bool IsInitialised() const { return m_bInitialised; }
    bool IsReady() const { return m_bReady; }
    bool IsWallFree() const { return m_bWallFree; }
    bool HasFailed() const { return m_bFailed; }
    int GetCurrentSlice() const { return m_nCurrentSlice; }

    // Views for the library's own tests.
    const ShellLayer& GetShellLayer(int entry, int shell, int material) const {
        return m_ShellLayers[entry][shell][material];
    }
    const std::vector<StackSpec>& GetStackList(int list) const { return m_StackLists[list]; }
    const RadiusTable* GetRadiusTable(int entry, int shell, int material) const {
        return m_RadiusTables[entry][shell][material].get();
    }
    const int* GetUniformSteps() const { return m_nUniformSteps; }
    int GetShellPairCount() const { return m_nShellPairCount; }
    const float* GetCoatingResolution() const { return m_fCoatingRes; }
    SliceQueue* GetSliceQueue() const { return m_pQueue.get(); }

private:
    void Initialise();
    void InitShellLayers();
    // False when a thickness is not a number or reaches beyond kMaxShellPixels:
    // such a job is refused rather than shelled with tables of any size.
    bool HasSensibleThicknesses() const;
    void InitStacks();
    void InitRadiusTable(int entry, int shell, int material);
    bool IsActive(int material) const;
    // The slice and active-list position the next put must have.
    void ExpectedPut(int& slice, int& pos) const;
    // The stack spec a shell layer reads, or null without a stack.
    StackSpec* LayerStack(int entry, int shell, int material);
    void UpdateFromQueue(int slice);

    // One (shell, material) pass of ShellSlice.
    void FillHeights(int entry, int shell, int material);
    bool FillShell(int entry, int shell, int material, uint32_t* out);
    void BuildMaskSums(const uint32_t* mask);
    bool MaskNear(int y, int word, int rowReach, int wordReach) const;

    int m_nWidth = 0; // padded to 32
    int m_nHeight = 0;
    int m_nSliceCount = 0;
    ShellManager* m_pManager = nullptr;
    ShellJob m_Job;
    float m_fCoatingRes[3] = {0, 0, 0};
    bool m_bCoatingSet = false;
    int m_nCurrentSlice = -1;
    int m_nLastPutSlice = -1;
    int m_nActivePos = -1;
    int m_nRunStart = 0;
    int m_nUniformSteps[3] = {1, 1, 1};
    bool m_bInRun = false;
    bool m_bWallFree = true;
    bool m_bReady = false;
    bool m_bInitialised = false;
    bool m_bValid = false;  // sizes usable
    bool m_bFailed = false; // initialisation ran out of memory
    int m_nShellPairCount = 0;
    int m_nZLook = 0;
    float m_fPix[3] = {0, 0, 0}; // mm per pixel in x, y, z
    int m_nActiveCount = 0;
    int m_nActiveList[kMaxShellMaterials] = {};
    ShellLayer m_ShellLayers[kMaxShellMaterials][kMaxShells][kMaxShellMaterials];
    std::vector<StackSpec> m_StackLists[kListCount];
    std::vector<uint8_t> m_OwnHeightMap;
    uint8_t* m_pHeightMap = nullptr;
    const uint32_t* m_pCurrent[kMaxShellMaterials] = {};
    std::unique_ptr<RadiusTable> m_RadiusTables[kMaxShellMaterials][kMaxShells][kMaxShellMaterials];
    std::unique_ptr<SliceQueue> m_pQueue;

    // Scratch of the shell passes.
    std::vector<int> m_RowDist;
    std::vector<int> m_MaskSums;        // (height + 1) x (row words + 1) prefix sums
    std::vector<uint32_t> m_BorderBits; // per word: columns near the left and right edges
};

} // namespace ShellLib
