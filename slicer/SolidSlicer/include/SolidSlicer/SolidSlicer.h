#pragma once
// The exported slicer: one CSolidSlicer object per model, prepared once from a
// model file, a scene node or a caller's height map, then asked for the model,
// support and third bitmaps of every layer, and the free functions that hold
// the process-wide slicer state (build mode, the tray's shell manager, the
// node database) next to those of ProcessState.h.
//
// Entry kinds: preparation (Init), slicing (GetSlice) and height-map
// preparation (InitzBuf) each admit at most one caller per logical processor
// at a time; further callers wait for a free slot. Cancel (SetCancel) stops
// waiting preparations at the door and running ones at their next progress
// report.
//
// Errors: results, never exceptions, with one kept exception: Init, InitzBuf
// and the constructor that runs Init throw the integer -1 when something
// escapes the preparation itself (in practice: no memory for the manager).
// The build engine catches it to report the model as failed with its own
// message; an unreadable model or a cancel is the result 0, not a throw.
//
// Layer bitmaps: 1 bit a pixel, width rounded up to 32 pixels, row 0 first,
// the leftmost pixel in the most significant bit; GetSliceSize gives the size.
//
// Thread rule: one thread at a time per object; objects of different models
// may be prepared and sliced at once on different threads. The free functions
// may be called from any thread.
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SliceProperties.h"
#include "SolidSlicer/SolidSlicerExport.h"

#include <cstdint>
#include <memory>

class CSliceMgr;
class Database;
class VxMatrix;
class VxNode;

class SOLIDSLICER_API CSolidSlicer {
public:
    CSolidSlicer();
    // Runs Init (path, dataPath, matrix, props, thinWallRef, false, true) and
    // keeps its result (GetInitResult).
    CSolidSlicer(const char* path, const char* dataPath, float* matrix, SliceProperties* props,
                 float thinWallRef);
    virtual ~CSolidSlicer();
    // A slicer owns its prepared model and every slice buffer; copying it
    // would leave two owners of one manager. Copy the prepared mesh with Copy.
    CSolidSlicer(const CSolidSlicer&) = delete;
    CSolidSlicer& operator=(const CSolidSlicer&) = delete;

    // ---- Preparation (non-zero done, 0 failed or cancelled) ----

    // From an STL (isSlc false) or SLC file. matrix: 16 floats, column-major
    // as the scene gives it. props receives OriginX, OriginY, BottomZ, Width
    // and Height. full: the complete slicing set-up, else only what estimates
    // need. dataPath is not used (callers pass "").
    int Init(const char* path, const char* dataPath, float* matrix, SliceProperties* props,
             float thinWallRef, bool isSlc, bool full);
    // As Init with full, for a placement that reads the model's footprint
    // alone: the bounds, the height map, the slice rectangles and the type-4
    // layers come out as Init makes them, in less time and memory, since
    // nothing that only the cut of model layers or the volumes need is
    // built. Any other layer answers 0: prepare with Init to slice the
    // model. An SLC file is prepared as Init prepares it.
    int InitFootprint(const char* path, float* matrix, SliceProperties* props, float thinWallRef,
                      bool isSlc);
    // From the triangles of a scene node handle, read through the scene
    // binders registered by the scene bridge (SceneBinders.h); 0 when none is
    // registered, the node is null or has no geometry. matrix is in and out:
    // with reorient it receives the minimum-support turn, the model keeping
    // its bottom height. check: run the mesh check with the three steps
    // instead of slicing (IsValid reports it). May be called again on the same
    // object: it replaces the prepared model.
    int InitFromNode(void* node, const char* dataPath, float* matrix, SliceProperties* props,
                     float orientLimit, bool full, bool reservedFlag, bool check, float checkStepX,
                     float checkStepY, float checkStepZ, bool reorient, float thinWallRef);
    // From a caller's height map of Width (rounded up to 32) x Height cells of
    // props, adopted: the slicer frees it with delete[]. count is in and out:
    // the layers above the bottom in, the slice count out. Sets the coat count
    // of props to 0. True when the slice count is positive.
    int InitzBuf(short* zbuf, int& count, SliceProperties* props, bool full);
    // Copies the prepared mesh of `other` into this object (which gets a
    // manager of its own when it has none) and sets slicing up again; 0 when
    // `other` has no mesh. While `other`'s height maps are as its preparation
    // left them, with the same record, the copy holds them with `other`
    // instead of preparing them again (the memory and time of one
    // preparation); both only read them, and a pass that changes them
    // (RemoveCarpetGrid) changes its own object's alone. Otherwise the two
    // are independent: each may be sliced on its own thread, changed or
    // destroyed first. `other` is not in use on another thread during the call.
    int Copy(const CSolidSlicer& other);

    // ---- Slicing ----

    // Fills the three layer bitmaps of height z (mm). type -1 lets the slicer
    // choose; 4 and 11 are requests (third only; redraw the last type).
    // 1 produced, 0 nothing produced or failed, negative: z outside the model.
    // When *model is null the slicer allocates the three bitmaps (new[] of
    // GetSliceSize bytes each, zeroed): the caller frees them with delete[],
    // a negative result included; with a result of 0 there are none and the
    // three pointers are null. The bitmaps of a call stay in use by the slicer until the next
    // GetSlice (the passes after slicing work on them): the caller keeps them
    // alive until then.
    int GetSlice(float z, unsigned char** model, unsigned char** support, unsigned char** third,
                 int type);
    void SetSliceType(int type);
    int GetLastSliceType() const;
    void SetHeight(float z) { m_fHeight = z; }
    float GetHeight() const { return m_fHeight; }
    void SetTaySize(float x, float y);
    // Moves the model to a new matrix (16 floats in the caller's form); 1.
    // The layers made for the old placement go: GetSlice answers 0 until the
    // model is prepared again.
    int SetMatrix(float* matrix);
    // 16 floats owned by the slicer; null without a manager.
    const float* GetMatrix() const;
    const float* GetTansformMatrix() const;
    // whole 0: only the fields the material estimates read; otherwise the
    // whole record and a new slice set-up. 1.
    int SetProperties(SliceProperties* props, int whole);
    int GetInitResult() const { return m_nInitResult; }

    // ---- Queries (pointers owned by the slicer, valid until it is destroyed
    // or prepared again) ----

    CSliceMgr* GetSliceMgr() const { return m_pSliceMgr.get(); }
    // Model bounds in mm; zero bounds without a manager.
    void GetBoundBox(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                     double& maxZ);
    // Extents of GetBoundBox; 0.
    int GetModelSizes(float& x, float& y, float& z);
    // bytes = ((width + 31) / 32) * 4 * height; zeros without a manager.
    void GetSliceSize(int& bytes, int& width, int& height) const;
    int GetWidth() const;
    int GetNumTriangles() const;
    int GetNumVertices() const;
    int64_t GetDBSize() const;
    int64_t GetBuffersSize() const;
    int GetNumSlices() const;
    float GetOBBAngle() const;
    // Shows the footprint hull of the prepared mesh and its tray-fit angle in
    // the test window of HullWindowProvider.h; returns when the window closes.
    // Nothing without a prepared mesh or a registered window.
    void TestConvexHull();
    float GetThickening() const;
    // The model's height map (width x height 16-bit cells, layers above the
    // bottom), owned by the slicer. Read it only: the slicer keeps data
    // derived from it for the layers it still has to make.
    uint16_t* GetZBuffer() const;
    int GetQueueSize() const;
    // One of two scratch layer bitmaps, zeroed when first asked for.
    unsigned char* GetTempArray(bool which);
    // Coat bitmap i of the last layer while i is below the record's coat
    // count, else null.
    unsigned char* GetCoatBuffer(int i) const;
    // Occupied rows and extents of the layer at height z from the model's
    // height map (see SliceRect.h for the band arrays); non-zero with material.
    int GetSliceRect(int32_t& firstRow, int32_t* bandStarts, int32_t& rightExtent,
                     int32_t* bandEnds, float z, int gap) const;
    // a = 3 x node bad count + the mesh check's bad edges, b = its
    // orientation count; non-zero when both are 0.
    int IsValid(uint32_t& a, uint32_t& b) const;

    // ---- Passes after slicing (same thread as GetSlice, after it) ----

    // Hands edited bitmaps back and finishes the current layer.
    void AfterGridProcessing(unsigned char* model, unsigned char* support, unsigned char* third);
    // Caller-owned bitmaps later slices write into; kept alive by the caller.
    void SetFineGridBuff(unsigned char* buffer);
    void SetOutlineBuff(unsigned char* buffer);
    // 1 when the outline fill succeeded; 0 without a manager or on failure.
    int FillOutlineXY(unsigned char* model, unsigned char* support, unsigned char* third,
                      bool priming);
    void CalcOutlineZ(unsigned char* model, unsigned char* support, unsigned char* third);
    void CalcHollowZ(unsigned char* third);
    // The vacancy pass over the first `rows` rows; no vacancies under coats.
    bool DoVacancy(unsigned char* model, unsigned char* support, unsigned char* third, int rows);
    // Two-material split; without a prepared model a temporary manager made
    // from props does the work.
    void CalcCompoundMat(int bytes, int layer, unsigned char* model, unsigned char* out1,
                         unsigned char* out2, SliceProperties* props);
    void RemoveCarpetGrid();
    // Volumes in mm^3 of the whole model. third is always 0; interface and
    // fineOutline and coats may be null (coats: CoatCount entries).
    void CalculateVolumes(float* model, float* total, float* third, double* interface,
                          double* fineOutline, double* coats);
    void CalculateVolumesFromHeight(float* model, float* total, float* third, double from,
                                    double to, double* interface, double* fineOutline,
                                    double* coats);

    // ---- The node database ----

    // Collects a scene node's triangles (an assembly's whole subtree) into
    // m_pDB, appending to a database already there; non-zero when m_pDB
    // exists afterwards. Not guarded: the caller runs it while no
    // InitFromNode collects, and sets m_pDB to null first.
    static int AddNode2DB(void* node);
    // The node database; OrientMinSupport consumes and frees it.
    static Database* m_pDB;

private:
    static std::unique_ptr<CSliceMgr> NewSliceMgr();
    int PrepareFromFile(const char* path, float* matrix, SliceProperties* props, float thinWallRef,
                        bool isSlc, bool full, bool footprintOnly = false);
    void ReorientNodeModel(VxNode& node, Database& db, float* matrix);
    int SliceInto(float z, unsigned char** model, unsigned char** support, unsigned char** third,
                  int type);
    void ReadSliceSize();

    int m_nInitResult = 0;
    std::unique_ptr<CSliceMgr> m_pSliceMgr;
    float m_fHeight = -1000.0f;
    float m_fTraySizeX = 0;
    float m_fTraySizeY = 0;
    int m_nNodeBadCount = 0;
    int m_nSliceBytes = 0;
    int m_nSliceWidth = 0;
    int m_nSliceHeight = 0;
};

// ---- Process-wide free functions ----

SOLIDSLICER_API int IsBuildMode();
// 1 in the job queue server: scene nodes are read through the light scene
// graph; 0 through the outside toolkit's bridge. Only the low byte of mode
// counts. Hosts look it up by name at start, hence the C name.
extern "C" SOLIDSLICER_API void SetBuildMode(int mode);

namespace ShellLib {
class ShellManager;
}
// Replaces the tray's shell manager (resolutions in dpi; z is 25.4 divided by
// the Z resolution as the build engine passes it) and returns it; owned by
// the library. Models prepared from then on share it; one prepared earlier
// keeps the manager it was given. Null when it cannot be made.
SOLIDSLICER_API ShellLib::ShellManager* InitTrayforBuild(float x, float y, float z);
SOLIDSLICER_API void FreeTray();

// Writes the support grid of slice type `type` at height z into target, the
// support bitmap `mask` deciding where; both bitmaps of props' Width x Height.
SOLIDSLICER_API void ApplyGrid(float z, SliceProperties* props, unsigned char* target,
                               unsigned char* mask, int type);

// Turns the node database CSolidSlicer::m_pDB about Z for the least support
// and writes the turn into the 16-float matrix in place; frees the database.
// 0 at once without a database, and 0 after a cancel (or a failure) of the
// search, the matrix untouched; else 1. limit: the height limit of the
// search (callers pass 0: least height first). The three angle references
// are not written.
SOLIDSLICER_API int OrientMinSupport(double limit, double& angleX, double& angleY, double& angleZ,
                                     float* matrix);
