#pragma once
// The engine behind one slicer object: one model, its placement, its height
// maps and everything the layer passes need, from the loading of the model to
// its last layer.
//
// Life of a manager:
//   constructed  -> LoadMeshModel / LoadSlcModel / PrepareModel /
//                   SetUpZBufSlicing (placement and slicing set-up)
//   set up       -> layers are produced; ApplyProperties, CopyModel and a
//                   rescale tear the slicing state down and set it up again
//   destroyed    -> frees everything it owns.
// A preparation that fails returns 0 and keeps the reason (Reason()); the
// manager stays destructible and the caller deletes it. Cancel arrives as the
// thrown text "Cancel" from the progress hook inside the long loops; the
// preparations catch it like any other failure.
//
// Units: lengths in mm, pixel sizes from the record, layer thickness t. Layer
// bitmaps are W x H pixels, W a multiple of 32, 1 bit a pixel, W / 8 bytes a
// row, row 0 first, leftmost pixel in the most significant bit.
//
// Thread rule: one thread at a time. Everything that changes results is the
// manager's own (record copy, database with its grid steps, height maps,
// random source), so managers of different models may be prepared and sliced
// at once on different threads. Shared are only the process-wide progress and
// cancel state and the tray's shell manager, which locks itself.
#include "ModelRandom.h"
#include "SolidSlicer/SliceProperties.h"

// The coat shells own a ShellModel of the shell library.
#include "ShellCore/ShellModel.h"
// The layer window keeps raster sets and a grid engine of its own.
#include "GridPattern.h"
#include "LayerRasterSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZBuffer;
class Database;
class LayerRasterSet;
class PixelOffsetter;
class SLCDatabase;
class SliceSegments;
class TriangleZIndex;

namespace PixOffset {
struct PixOffJob;
class PixOffsetModel;
class VacancyModel;
} // namespace PixOffset

class CSliceMgr {
public:
    CSliceMgr();
    ~CSliceMgr();
    CSliceMgr(const CSliceMgr&) = delete;
    CSliceMgr& operator=(const CSliceMgr&) = delete;

    // ---- Loading, placement and slicing set-up ----

    // Reads a mesh file and prepares it (no footprint rotation). 1 done, 0
    // failed or cancelled; `layers` receives the model's layer count. The
    // caller's matrix is 16 floats, column-major as the scene gives it; props
    // receives OriginX, OriginY, BottomZ, Width and Height.
    int LoadMeshModel(const char* path, int& layers, const float* matrix, SliceProperties* props,
                      bool full, float thinWallRef);
    // The same for an SLC contour file.
    int LoadSlcModel(const char* path, int& layers, const float* matrix, SliceProperties* props,
                     bool full, float thinWallRef);
    // Places a mesh (float form) and sets slicing up. The manager owns `db`
    // from the call on, whatever the result. orientLimit: turn the footprint
    // to fit the tray only for limits below a quarter turn (radians); check:
    // run the mesh check with steps (checkStepX, Y, Z) instead of slicing.
    int PrepareModel(std::unique_ptr<Database> db, int& layers, const float* matrix,
                     SliceProperties* props, float orientLimit, float trayX, float trayY,
                     float thinWallRef, bool full, bool reserved, bool check, float checkStepX,
                     float checkStepY, float checkStepZ);
    // Set-up without a model over a caller's upper map of Width (rounded up to
    // 32) x Height cells, adopted. Returns the slice count, 0 on failure.
    int SetUpZBufSlicing(std::unique_ptr<uint16_t[]> zbuf, int layers, SliceProperties* props,
                         bool full);

    // A new record: the slicing rectangle is computed again (and written into
    // props) and the model rescaled, resized or the record only copied. Needs a mesh model; false
    // (Reason() set, nothing changed) without one or when the set-up fails.
    bool ApplyProperties(SliceProperties* props);
    // Copies the record and asks for a rebuild of the layer window.
    void CopyProperties(const SliceProperties* props);
    // Takes only the fields the material estimates read (interface and fine
    // outline widths, fill fractions, coats, the phase of CompositeB).
    void CopyEstimateFields(const SliceProperties& props);
    // Moves the database to a new matrix (caller form, as PrepareModel takes
    // it), with the record's scale. The slicing state is dropped, not
    // rebuilt: slices are refused until a new preparation.
    int ApplyMatrix(const float* matrix);
    // Takes a copy of another manager's prepared mesh and matrix and sets
    // slicing up again. 1 done, 0 when the other has no mesh or the set-up fails.
    int CopyModel(const CSliceMgr& other);

    // ---- Digital offset and vacancy set-up ----

    // Builds the offset job, the air-gap job (when the air gap is in force),
    // the PixOffsetModel and the VacancyModel from the record; every converted
    // table is logged (see DumpLut). True.
    bool SetUpPixOffset(const char* modelName);

    // ---- Sizes, volumes, bounds, outline fill ----

    // One layer bitmap: bytes = ((W + 31) / 32) * 4 * H.
    void GetBufferSize(int& bytes, int& width, int& height) const;
    // Model bounds in mm; zero bounds for a manager without a model.
    void GetModelBounds(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                        double& maxZ);
    int64_t GetDatabaseBytes() const;
    // Estimate of the bytes held by the slicing state.
    int64_t GetBufferBytes() const;
    double GetModelVolume() const;
    double GetVolumeBetween(double from, double to) const;
    // Volume of the Z-buffer column between two heights (mm); 0, 0 asks for
    // the whole column.
    double GetSupportVolume(float& out, double from, double to) const;
    // Interface band volume; outFine receives the fine-outline band volume.
    // Cached per height range and record (see m_BandVolumes).
    double GetBandVolumes(double& outFine, double from, double to);
    // The model shell volume Sm and the support shell volume Ss of the last
    // GetBandVolumes.
    double GetModelShellVolume() const { return m_BandVolumes[2]; }
    double GetSupportShellVolume() const { return m_BandVolumes[3]; }
    // Volume of coats 0 to i together.
    double GetCoatVolume(int i, double from, double to) const;
    bool GetSliceRect(int32_t& firstRow, int32_t* bandStarts, int32_t& rightExtent,
                      int32_t* bandEnds, float z, int gap) const;
    // Fills the outline band of the layer with support: support gets the band
    // outside the model, third loses the band, model is kept. With record set
    // the model plus band also enters the distance maps.
    bool FillOutline(uint8_t* model, uint8_t* support, uint8_t* third, bool record);

    // ---- Buffers and simple queries ----

    // Scratch bitmaps, W * H / 8 bytes, allocated and zeroed on first
    // request; the same array on every later call. Manager-owned.
    uint8_t* GetTempArray(bool first);
    // Coat bitmap i while i < CoatCount, else null. Manager-owned.
    uint8_t* GetCoatBuffer(int i) const;
    void SetFineGridBuff(uint8_t* buffer) { m_pFineGrid = buffer; }
    void SetOutlineBuff(uint8_t* buffer) { m_pOutline = buffer; }
    int GetWidth() const { return m_Width; }
    int GetNumSlices() const { return m_NumSlices; }
    float GetThickening() const { return m_Thickening; }
    float GetOBBAngle() const { return m_BoxAngle; }
    const float* GetTansformMatrix() const { return m_Transform; }
    const float* GetMatrix() const { return m_Matrix; }
    void SetSliceType(int type) { m_SliceType = type; }
    int GetLastSliceType() const { return m_SliceType; }
    int GetNumTriangles() const;
    int GetNumVertices() const;
    // Heights of the upper Z-buffer (W x H cells), or null.
    uint16_t* GetZBuffer() const;
    int GetQueueSize() const;
    const SliceProperties& Props() const { return *m_pProps; }
    Database* GetDatabase() const { return m_pDatabase.get(); }
    SLCDatabase* GetSlcDatabase() const { return m_pSlcDatabase.get(); }
    CZBuffer* GetZBuf() const { return m_pZBuf.get(); }
    // Why the last preparation or set-up failed; empty after a success.
    const std::string& Reason() const { return m_sReason; }
    // The build tray's size in mm, which every later preparation must fit;
    // 0 (the default) stands for the largest tray (SliceMgrLoad.cpp).
    void SetTrayLimit(double x, double y) {
        m_TrayLimitX = x;
        m_TrayLimitY = y;
    }
    // A full set-up of a mesh that stops at its height maps: what a
    // placement reads of the model (its footprint, type-4 layers, the slice
    // rectangles, the bounds) is as a full set-up makes it, but the height
    // index of the triangles and their areas, which only the cut of model
    // layers and the volumes read, are never built.
    void SetFootprintOnly(bool only) { m_bFootprintOnly = only; }

    // The model's own random source (layer passes draw from it).
    void SetRandomSeed(uint32_t seed) { m_Random.Seed(seed); }
    int Rand() { return m_Random.Next(); }

    // Frees the mesh slicer, the Z-buffer object, the window, the scratch and
    // coat bitmaps; keeps the model, the record and the offset models.
    void FreeSliceData();

    // ---- Finishing passes of a model layer (SliceMgrFinish.cpp, SliceMgrRandomFill.cpp) ----

    // Insertion, offsets, vacancies, air gap, less-density band, coats and the
    // compound split on the current layer (m_pModel, m_pSupport, m_pThird).
    // Returns m_CurLayer when that is 0 or below (only the insertion ran),
    // else 0. The results of the offset passes are not looked at.
    int FinishSlice();
    // Model offset, then (when asked) vacancies and the air gap, through the
    // PixOffset models with DigitalOffset, else through m_pOffsetter fed with
    // the contours of m_pCurContours. Bitmaps of the full frame. True, or
    // false when a pass failed (the bitmaps keep what the passes had done).
    bool OffsetSlice(uint8_t* model, uint8_t* support, uint8_t* third, bool vacancy, bool airGap);
    // Vacancy and air-gap steps of a finished layer (the coat pass and
    // DoVacancy). With the low-resolution offsetter the bitmaps are in its
    // frame (see LowResolutionFrame). 1 done or nothing to do, 0 on failure.
    int OffsetSupport(uint8_t* model, uint8_t* support, uint8_t* third, bool airGap);
    // The same; the bitmap operations cover only the first `rows` rows
    // (bounded by the frame the passes work in).
    int OffsetSupport(uint8_t* model, uint8_t* support, uint8_t* third, int rows, bool airGap);
    // Outline in Z of the fine grid: third keeps the pixels of the short
    // distance map and m_pOutlineZ receives those of the long one, both
    // within the layer's support and third. m_pOutlineZ then points at the
    // caller's fine-grid bitmap or at m_OutlineZOwn, never to be freed through
    // the pointer. 1 done, 0 nothing to do.
    int UnionOutlineZ();
    // The less-density band near the surface: a share of the band's model and
    // support pixels is left out. Draws from this model's random source,
    // seeded with 0 for every layer, so every layer of every model on any
    // thread draws the same sequence. 0.
    int RandomFill();
    // Turns the clear pixels of a layer bitmap (W x H) into a random share x
    // of set pixels and clears the set ones. values (one byte a pixel, may be
    // null) are distances in pixels within the graded band: the share grows
    // from 0 at distance 0 to x at LessGradOutlineXY; distance 0 and the
    // band's end take a regular pattern along each row.
    void DitherBits(uint8_t* bitmap, double x, const uint8_t* values);
    // The frame the low-resolution offsetter works in: width (a multiple of
    // 32) and height; the full frame without SubSampledOffset.
    void LowResolutionFrame(int& width, int& height) const;

    // Distance bytes of the less-density band (BandMasks keeps them here
    // between layers), for a frame of m_nBandHolderCells cells.
    std::unique_ptr<uint8_t[]> m_pBandHolder;
    std::size_t m_nBandHolderCells = 0;
    // The outline-Z bitmap when the caller gave no fine-grid bitmap.
    std::vector<uint8_t> m_OutlineZOwn;

    // ---- State (names as the layer passes use them) ----

    // Band volumes (mm^3): interface, fine outline, model less-density band,
    // support less-density band; valid while m_bBandVolumesValid and the
    // range they were computed for is asked again.
    double m_BandVolumes[4] = {0, 0, 0, 0};
    bool m_bBandVolumesValid = false;
    double m_BandFrom = 0;
    double m_BandTo = 0;
    int32_t m_Width = 0;
    float m_Thickening = 0;
    float m_BoxAngle = 0;
    float m_Transform[16];
    std::unique_ptr<PixelOffsetter> m_pOffsetter;
    std::unique_ptr<PixelOffsetter> m_pOffsetterLow;
    std::unique_ptr<PixOffset::PixOffsetModel> m_pPixOffsetModel;
    std::unique_ptr<PixOffset::PixOffJob> m_pOffsetJob;
    std::unique_ptr<PixOffset::PixOffJob> m_pAirGapJob;
    std::unique_ptr<PixOffset::VacancyModel> m_pVacancyModel;
    int32_t m_CheckCount[3] = {0, 0, 0};
    int32_t m_SliceType = -1;
    bool m_VacancyActive = false;
    std::unique_ptr<TriangleZIndex> m_pMeshSlicer;
    // The layer window: m_WindowSize slots, m_WindowFill in use.
    std::vector<std::unique_ptr<SliceSegments>> m_Window;
    std::unique_ptr<CZBuffer> m_pZBuf;
    std::unique_ptr<Database> m_pDatabase;
    // The normals' x and y of every triangle as the last full preparation
    // read them, two floats a triangle: that set-up reuses those words of the
    // mesh (the height index's slots, the projected areas).
    std::vector<float> m_Facing;
    std::unique_ptr<SLCDatabase> m_pSlcDatabase;
    // Current-layer bitmaps: the caller's, never owned here.
    uint8_t* m_pModel = nullptr;
    uint8_t* m_pSupport = nullptr;
    uint8_t* m_pThird = nullptr;
    uint8_t* m_pOutlineZ = nullptr;
    SliceSegments* m_pCurContours = nullptr; // a window entry
    std::unique_ptr<SliceProperties> m_pProps;
    float m_Matrix[16];
    int32_t m_WindowFill = 0;
    int32_t m_WindowSize = 0;
    bool m_Restart = false;
    bool m_Rebuild = true;
    int32_t m_CurLayer = -5;
    int32_t m_Direction = 1;
    int32_t m_PrevDirection = 1;
    int32_t m_NumSlices = 0;
    int32_t m_BottomLayer = 0;
    int32_t m_LookUp = 0;
    int32_t m_LookDown = 0;
    int32_t m_OutlineDepth = 0;
    int32_t m_ShellDepth = 0;
    int32_t m_CoatLayers = 0;
    int32_t m_VacancyLayers = 0;
    int32_t m_SliceMode = 3;
    // min x, max x, min y, max y, min z, max z; max z 0 = not yet known.
    double m_Bounds[6] = {0, 0, 0, 0, 0, 0};
    double m_TrayLimitX = 0, m_TrayLimitY = 0;
    bool m_bFootprintOnly = false;
    uint8_t* m_pFineGrid = nullptr; // caller's
    uint8_t* m_pOutline = nullptr;  // caller's
    // Work area of 2 W H + 64 bytes, owned by the Z-buffer object (its work
    // block); m_pHeights2 is its second half. Both null while no Z-buffer
    // object holds one.
    uint16_t* m_pHeights = nullptr;
    uint8_t* m_pHeights2 = nullptr;
    std::unique_ptr<uint8_t[]> m_pTemp1;
    std::unique_ptr<uint8_t[]> m_pCoats;
    int32_t m_nCoatBlocks = 0;
    std::unique_ptr<uint8_t[]> m_pTemp2;
    bool m_TwoMaterialShells = false;

    // ---- Coat shells: the tray's shell manager and the model's ShellModel ----

    // The tray's shell manager, shared by every model of the tray and kept
    // alive here while this model's ShellModel measures with it. Takes effect
    // at the next set-up; without one the coats come from the Z-buffer's coat
    // band.
    void SetShellManager(std::shared_ptr<ShellLib::ShellManager> manager) {
        m_pShellManager = std::move(manager);
    }
    ShellLib::ShellManager* GetShellManager() const { return m_pShellManager.get(); }
    ShellLib::ShellModel* GetShellModel() const { return m_pShellModel.get(); }
    // The record's wall-coat records as a wall-coat job. False, with job
    // untouched, when there are none or they are not consistent (see the
    // definition for the rules).
    bool CheckWallCoats(ShellLib::WallCoatJob& job) const;
    // Feeds one layer bitmap to the ShellModel (material 0 model, 1 support or
    // third). False without a ShellModel, for a null bitmap or an out-of-order
    // put. The bitmap of the prepared layer is borrowed until it is shelled.
    bool PutShellSlice(int layer, int material, const uint8_t* bits);
    // Puts the current layer's model (and third, with two-material shells)
    // and shells it into the coat bitmaps. False, with every coat bitmap
    // cleared, when the layer could not be shelled.
    bool ShellCoatLayer();
    // Every coat bitmap keeps only pixels of model.
    void ClipCoatsToModel(const uint8_t* model);
    // The compound split works on the model without its coats; afterwards the
    // outer coat is printed as model and the second coat with third.
    void RemoveCoatsFromModel(uint8_t* model) const;
    void RestoreCompoundCoats(uint8_t* model, uint8_t* third) const;
    // Builds m_pShellModel for the set-up; false (and no ShellModel) without a
    // tray shell manager.
    bool SetUpCoatShells();
    // The coat pass of the current layer (m_pModel, m_pSupport, m_pThird),
    // for slice types -1, 8 and 9 of a model with coats: the coats through
    // the ShellModel, or through the Z-buffer's coat band without one, and
    // the vacancy and air-gap pass. data: the caller's third-material bitmap
    // or null (its pixels then stay with the model). The vacancy pass's
    // result (1 done, 0 failed); 0 when there is nothing to do or the layer
    // bitmaps are missing.
    int CoatSlice(uint8_t* data);
    // The compound split of a layer through the layer grid: the pixels that
    // the composite records move go to the support or third bitmap. 1 done,
    // 0 refused (the bitmaps are then as they were).
    int SplitCompound(int bytes, int layer, uint8_t* model, uint8_t* support, uint8_t* third);
    // Steps of the Z-buffer coat band after the vacancy pass, and its phase
    // grid that shares coat 0 out between the band's two targets.
    void CoatBandSlice(uint8_t* data);
    void CoatPhaseGrid(uint8_t* data);
    // Declared before the ShellModel, which measures with it: it goes last.
    std::shared_ptr<ShellLib::ShellManager> m_pShellManager;
    std::unique_ptr<ShellLib::ShellModel> m_pShellModel;
    // Coat bitmaps a ShellSlice writes (shells of the job or wall coats).
    int32_t m_nShellCount = 0;

    // ---- Layer window and per-height production (SliceMgrWindow.cpp, SliceMgrSlice.cpp) ----

    // The layer at height z into model, support and third (W * H / 8 bytes
    // each) by slice type (-1, 1 to 9, 11). 1 produced; 0 nothing produced
    // (a pedestal height too close to the bottom) or refused (no set-up, no
    // bitmaps); -1 a height outside the model. The bitmaps of the latest call
    // are the manager's current bitmaps until the next call.
    int MakeSlice(float z, uint8_t* model, uint8_t* support, uint8_t* third, int type);
    // The same into three new zeroed bitmaps (new[]) that the caller frees
    // with delete[]; with a result of 0 there are none (all null). With a
    // negative result the caller still gets them, and the manager keeps no
    // pointer to them.
    int MakeSliceAlloc(float z, uint8_t** model, uint8_t** support, uint8_t** third, int type);
    // The layers of a manager that has a Z-buffer but no model database.
    int MakeZBufSlice(float z, uint8_t* model, uint8_t* support, uint8_t* third, int type);
    // Carpet layers: kind = slice type - 6.
    int FinishCarpetBase(int kind, uint8_t* model, uint8_t* support, uint8_t* third);
    // Erodes a bitmap by d mm, in whole bytes plus a shift of the end bytes
    // along rows. False, unchanged, when fewer than two rows hold pixels.
    bool ShrinkSlice(uint8_t* bitmap, float d);
    // Moves the window to the layer of height z and rasterises that layer
    // into the current bitmaps (then finishes it). 1; -1 outside the model;
    // 0 without a slicing set-up or current bitmaps.
    int PrepareSlice(double z);
    // Window slot `slot` into the current bitmaps, from `raster` when it
    // already holds that layer. True.
    bool RasterizeSlice(LayerRasterSet* raster, int slot);

    std::unique_ptr<SliceSegments> CutModelAt(float height);
    // The cut of window layer `layer` (counted from the bottom).
    std::unique_ptr<SliceSegments> CutWindowLayer(int layer);
    LayerRasterSet& LayerRaster(int which);
    void InitLayerRaster(LayerRasterSet& set, int layer, uint8_t assemble);
    LayerRasterSet& RasterizeWindowLayer(LayerRasterSet& set, SliceSegments& segs, int layer,
                                         uint8_t* outline);
    // The union of a set's model and second bitmaps, to be read only (it may
    // be the set's own model bitmap).
    uint8_t* UnionOf(LayerRasterSet& set);
    // A rasterised layer into the distance map of that depth code, or into
    // the ShellModel at the coat depth.
    void PutToDepth(LayerRasterSet& set, int layer, int depth, bool withSecond);
    void PushEmptyDepth(int depth, bool decrement);
    uint8_t* OwnOutlineZ();
    CGridPattern& LayerGrid();
    uint8_t* SliceScratch();
    void ClearCoatBitmaps();
    void TopFootprint(uint8_t* support);
    int DecideSliceType(double& z, int n, int type, bool baseShiftRule);

    // Raster sets reused from layer to layer (0 cuts, 1 outline look-ahead,
    // 2 current layer) and the work area each was made with.
    std::unique_ptr<LayerRasterSet> m_pLayerRasters[3];
    uint8_t* m_pRasterWork[3] = {nullptr, nullptr, nullptr};
    // The cut of a current layer the window had no slot for.
    std::unique_ptr<SliceSegments> m_pLooseCut;
    std::unique_ptr<CGridPattern> m_pLayerGrid;
    std::vector<uint8_t> m_UnionBits;
    std::vector<uint8_t> m_OutlineZStore;
    std::vector<uint8_t> m_SliceScratch;

private:
    // Placement steps of PrepareModel.
    void TakeCallerMatrix(const float* matrix);
    void PlaceMesh(Database& db, const float* matrix, const SliceProperties& props,
                   float orientLimit, float trayX, float trayY, bool full, float* T);
    // boxMatrix and box (when given) receive the last matrix the model's
    // box was made for, and that box.
    bool PlacementMatrix(const Database& db, const SliceProperties& props, bool full, float* T,
                         float* boxMatrix = nullptr, double* box = nullptr);
    bool PlaceHeldMesh(Database& db, const float* matrix, const SliceProperties& props, bool full,
                       float* T);
    double TurnFootprint(Database& db, const SliceProperties& props, float orientLimit, float trayX,
                         float trayY);
    bool QuantizeForSlicing(Database& db, const SliceProperties& props, bool full, bool check,
                            float sx, float sy, float sz, bool& checkOnly);
    bool FitSlicingRect(SliceProperties& props, bool full, int& layers);
    // Slicing set-ups.
    // With `prepared` (a Z-buffer object prepared from the same mesh and
    // record) its maps are shared instead of preparing them again.
    bool SetUpSlicing(int layers, const SliceProperties& props, double thinWallRef, bool full,
                      const CZBuffer* prepared = nullptr);
    // Whether a copy may share the Z-buffer object's maps: a full mesh set-up
    // whose maps are as it left them, and whose record is still the one it
    // was made with, prepared with the thin-wall reference a copy uses.
    bool CanSharePreparation(double thinWallRef) const;
    int SetUpSlcSlicing(int layers, const SliceProperties& props, double thinWallRef, bool full);
    // The steps every model set-up begins with; the manager's record.
    SliceProperties& BeginSetUp(int layers, const SliceProperties& props, bool full,
                                bool growShell);
    void ResizeSlicing(int layers, const SliceProperties& props);
    bool RescaleModel(SliceProperties& props);
    void SetUpDepths(const SliceProperties& props);
    void SetUpLookRange(bool full, bool growShell);
    void SetUpWorkArea(bool full);
    void AllocateWindow();
    bool SetUpOffsetters();
    bool InitOffsetter(PixelOffsetter& offsetter, int width, int height, double px, double py,
                       double band);
    void ResetSlicingCursor();
    // What the start of a slice call settles.
    struct SliceStart {
        double z = 0;          // the cutting height
        int n = 0;             // the layer index counted from height 0
        int a = 0;             // the first cover layer
        std::size_t bytes = 0; // of one layer bitmap
        int saved = 0;         // the slice type before the call
        int type = 0;          // the slice type of the layer
    };
    // Checks the set-up and the height, adopts the bitmaps (see MakeSlice) and
    // decides the slice type. 1 with `start` filled; else the call's result.
    int StartSlice(float zIn, uint8_t*& model, uint8_t*& support, uint8_t*& third, int type,
                   bool fromMesh, SliceStart& start);
    // Empties model and third, the coats with them, and puts the top
    // footprint into support: how every cover layer starts.
    void BeginCoverSlice(uint8_t* model, uint8_t* support, uint8_t* third);
    std::size_t LayerBytes() const;
    bool Fail(std::string reason);
    int Failed(const char* where, const char* text);

    std::string m_sReason;
    // The record and thin-wall reference the last full mesh set-up ended
    // with (CanSharePreparation); null when there is none.
    std::unique_ptr<SliceProperties> m_pPreparedRecord;
    double m_PreparedThinWallRef = 0;
    CModelRandom m_Random;
};

// Appends one converted offset table to the log "Lut.txt" in the temporary
// folder, only while debugging is enabled; nothing happens when the file
// cannot be opened.
void DumpLut(const char* modelName, const char* tableName, float resolution, int n,
             const float* extents, const float* offsets, int converted, const int* table,
             const std::string& message);

// True when the record shares the model out to two materials (a compound model).
inline bool AnyCompound(const SliceProperties& p) {
    return p.CompositeA.Material1 || p.CompositeA.Material2 || p.CompositeB.Material1 ||
           p.CompositeB.Material2;
}
