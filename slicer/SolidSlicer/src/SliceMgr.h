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
    // it), with the record's scale. The slicing state is not rebuilt.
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

    // The model's own random source (layer passes draw from it).
    void SetRandomSeed(uint32_t seed) { m_Random.Seed(seed); }
    int Rand() { return m_Random.Next(); }

    // Frees the mesh slicer, the Z-buffer object, the window, the scratch and
    // coat bitmaps; keeps the model, the record and the offset models.
    void FreeSliceData();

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

private:
    // Placement steps of PrepareModel.
    void TakeCallerMatrix(const float* matrix);
    void PlaceMesh(Database& db, const float* matrix, const SliceProperties& props,
                   float orientLimit, float trayX, float trayY, bool full, float* T);
    double TurnFootprint(Database& db, const SliceProperties& props, float orientLimit, float trayX,
                         float trayY);
    bool QuantizeForSlicing(Database& db, const SliceProperties& props, bool full, bool check,
                            float sx, float sy, float sz, bool& checkOnly);
    bool FitSlicingRect(SliceProperties& props, bool full, int& layers);
    // Slicing set-ups.
    bool SetUpSlicing(int layers, const SliceProperties& props, double thinWallRef, bool full);
    int SetUpSlcSlicing(int layers, const SliceProperties& props, double thinWallRef, bool full);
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
    std::size_t LayerBytes() const;
    bool Fail(std::string reason);
    int Failed(const char* where, const char* text);

    std::string m_sReason;
    CModelRandom m_Random;
};

// Appends one converted offset table to the log "Lut.txt" in the temporary
// folder, only while debugging is enabled; nothing happens when the file
// cannot be opened.
void DumpLut(const char* modelName, const char* tableName, float resolution, int n,
             const float* extents, const float* offsets, int converted, const int* table,
             const std::string& message);
