#pragma once
// The height maps of one model over the pixel grid of its layer bitmaps.
//
// A cell is an unsigned 16-bit count of layers above the model's bottom. In the
// upper Z-buffer (and every map merged into it) a cell h > 0 means material
// over that pixel in layers 0 .. h - 1, 0 means nothing; the underside map holds
// 1 + the layer of the lowest down-facing surface. Masks compare cells as signed
// 16-bit values. Every map has m_Width x m_Height cells, row 0 first (lowest y),
// m_Width a multiple of 32; pixel (c, r) is sampled at its centre.
//
// The preparation fills the upper map from the model, fills the maps of the
// down-facing surfaces, widens support around overhangs and around the model's
// walls, lays the carpet, computes the insertion heights and merges it all into
// the upper map; slicing then asks for layer footprints, distance-map masks and
// bands, insertion rules, volumes and the slice rectangle.
//
// Thread rule: one thread at a time (the thread running its slicer's call).
// Long loops report through ReportPrepProgress, which throws the text "Cancel"
// after a cancel; every array stays owned by the object (or by a local owner
// of the pass), so nothing leaks and the object stays valid.
#include "SlowArray.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace slicerparallel {
class LoopTeam;
}

class Database;
class SLCDatabase;
struct GridCornerTables;
class SliceProperties;

// A polygon in pixel space for the scan converter: X and Y in pixels (pixel c
// spans X from c to c + 1), Z in mm.
struct ZBufPolygon {
    static constexpr int kMaxVertices = 10;
    struct Point {
        double x, y, z;
    };
    int count = 0;
    Point v[kMaxVertices];
};

// A cell position of the height lists. Rows and columns are 16-bit unsigned:
// frames wider or taller than 65535 pixels are not thickened.
#pragma pack(push, 1)
struct PixLoc {
    uint16_t row;
    uint16_t col;
};
#pragma pack(pop)
static_assert(sizeof(PixLoc) == 4);

// One cell of an insertion kernel: offsets in columns and rows, the same as
// one cell index offset over the frame, and the kernel's height there in
// layers.
#pragma pack(push, 1)
struct KernelCell {
    int32_t dx;
    int32_t dy;
    int32_t offset; // dx + dy * width
    uint16_t height;
};
#pragma pack(pop)
static_assert(sizeof(KernelCell) == 14);
static_assert(offsetof(KernelCell, offset) == 8);
static_assert(offsetof(KernelCell, height) == 12);

// One of the eight neighbour steps of the insertion slope limit: the step, its
// length in mm and the most layers the insertion top may rise over it.
struct SlopeStep {
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t offset = 0;
    double distance = 0;
    uint16_t rise = 0;
};

class CZBuffer {
public:
    static constexpr int kFillUpper = 1;        // cell = max(cell, h)
    static constexpr int kFillConservative = 5; // the same, every crossed row and column touched
    static constexpr int kFillUnderside = 6;    // cell = min over h + 1, 0 = none

    // Which distance map LayerMapMask reads.
    enum class LayerMap { Long, Short };

    // One list per height 0 .. m_LayerCount of the non-plateau cells of a map.
    using HeightLists = std::vector<std::unique_ptr<SlowArray<PixLoc>>>;

    // Empty object (used by the orientation search).
    CZBuffer();
    // Grid, pixel sizes, layer thickness and bottom from the record; no arrays.
    explicit CZBuffer(const SliceProperties& props);
    ~CZBuffer();
    CZBuffer(const CZBuffer&) = delete;
    CZBuffer& operator=(const CZBuffer&) = delete;

    // Takes the prepared maps of `prepared` (a preparation of the same model
    // and record, finished and unchanged since: see CanBeShared) instead of
    // preparing again: the upper map with its summary, the insertion and
    // carpet maps are shared read-only, the settings copied. The distance
    // maps and the work area stay this object's own: the maps as
    // SetUpLayerMaps made them (nothing written since), so they are known to
    // be 0. Layers cut with either object are the same.
    void ShareFrom(const CZBuffer& prepared);
    // Marks the maps as a finished preparation left them; anything that
    // changes them afterwards (RemoveCarpetGrid, a new preparation) clears it.
    void MarkAsPrepared() { m_AsPrepared = true; }
    // Marked, and holding no map of the preparation's own that sharing would
    // leave out (the lower map a quick preparation keeps).
    bool CanBeShared() const {
        return m_AsPrepared && (!m_pLower || m_pLower == m_pCoatBlock.get());
    }

    // ---- Filling from a mesh (fill modes, row snapping, scan conversion) ----

    // A new zeroed upper map of width x height cells; carpet value 0.
    void ResetUpper(int width, int height);
    // Every triangle into `target` (width x height cells) with the current fill
    // mode. Vertices come from the grid form when present, else the float form.
    // Progress stage 2.
    void FillUpper(const Database& db, int width, int height, double originX, double originY,
                   double pixelX, double pixelY, uint16_t* target);
    // Down-facing triangles within maxAngle degrees of horizontal (all of them
    // when maxAngle <= 0), fill mode 1. Progress stage 3.
    void FillLower(const Database& db, int width, int height, double originX, double originY,
                   double pixelX, double pixelY, uint16_t* target, double maxAngle);
    // Down-facing triangles tilted between minAngle and angle degrees, with
    // conservative coverage. Progress stage 4.
    void FillVertical(const Database& db, int width, int height, double originX, double originY,
                      double pixelX, double pixelY, uint16_t* target, double angle,
                      double minAngle);
    // Down-facing triangles into the underside map (fill mode 6). No progress.
    void FillUnderside(const Database& db, int width, int height, double originX, double originY,
                       double pixelX, double pixelY, uint16_t* target);
    // The orientation search's height map: grid fields from the arguments, a
    // fresh upper map filled from the float vertices. No progress. A large
    // model is filled in parts on `team` when one is given, else on the
    // slicer's part threads.
    void FillForOrientation(const Database& db, int width, int height, double pixelX, double pixelY,
                            double layerThickness, double originX, double originY, double bottom,
                            int layerCount, slicerparallel::LoopTeam* team = nullptr);
    // Scan-converts one polygon (at most 10 vertices; more are ignored) into
    // `target` with the current fill mode.
    void ScanPolygon(const ZBufPolygon& polygon, int width, int height, uint16_t* target) const;

    // ---- Preparations ----

    // All height maps of a mesh model. Writes the normalised thickening values
    // back into props. A model that covers no pixel leaves the upper map empty.
    void PrepareModel(const Database& db, SliceProperties& props, int layerCount,
                      double thinWallRef);
    // The same for an SLC contour model.
    void PrepareFromSlc(SLCDatabase& slc, SliceProperties& props, int layerCount,
                        double thinWallRef);
    // Adopts a caller's upper map (m_Width x m_Height cells from props) and runs
    // the passes that need no geometry.
    void PrepareFromBuffer(std::unique_ptr<uint16_t[]> zbuf, SliceProperties& props,
                           int layerCount);

    // Footprint of layer n: bit set where the cell (signed) is above n; MSB
    // first, m_Width x m_Height / 8 bytes. False, out untouched, when n is above
    // m_LayerCount. src defaults to the upper map.
    bool LayerMask(uint8_t* out, int n, const uint16_t* src = nullptr) const;

    // The lowest and the highest cell of every run of 32 cells of the upper
    // map (run k of row r at index r * m_Width / 32 + k), so that a per-layer
    // rule settles a whole run with one compare where the layer does not cut
    // through it. The upper map must not change while a summary stands: the
    // slice manager makes it once the map is final, RemoveCarpetGrid makes it
    // again, and ResetUpper and the preparations drop it. Null when not made.
    void SummariseUpper();
    const uint16_t* UpperRunMin() const {
        return m_UpperRunMin.empty() ? nullptr : m_UpperRunMin.data();
    }
    const uint16_t* UpperRunMax() const {
        return m_UpperRunMax.empty() ? nullptr : m_UpperRunMax.data();
    }
    // With the summary, each row's stretches of neighbouring runs that hold a
    // column (a cell above 0), with their highest cell: a per-layer rule
    // visits only the stretches that reach above the layer, so its cost
    // follows the footprint, not the frame. Row r's stretches are
    // UpperStretches()[UpperRowStretches()[r] .. UpperRowStretches()[r + 1]);
    // null without the summary.
    struct RunStretch {
        uint32_t first; // the first run of the stretch, counted in its row
        uint32_t end;   // one past its last run
        uint32_t at;    // the runs of all stretches before it
        uint16_t top;   // its highest cell
    };
    const RunStretch* UpperStretches() const {
        return m_UpperRowStretches.empty() ? nullptr : m_UpperStretches.data();
    }
    const uint32_t* UpperRowStretches() const {
        return m_UpperRowStretches.empty() ? nullptr : m_UpperRowStretches.data();
    }
    // The runs of all stretches, and a number that changes with every summary
    // made (in the process), so that data kept per stretch run knows its
    // summary.
    uint32_t UpperStretchRuns() const { return m_UpperStretchRuns; }
    uint64_t UpperSummaryId() const { return m_UpperSummaryId; }

    // ---- Support thickening and the machinery of the widening passes ----

    // Non-plateau cells of `map` per height, within the margins; total listed.
    void BuildHeightLists(const uint16_t* map, HeightLists& lists, int64_t& total, int rowMargin,
                          int colMargin) const;
    // Flattens one- and two-cell peaks of a map (the lower map when null) before
    // thickening. Progress stage 9.
    void FilterLower(int colMargin, int rowMargin, uint16_t* map = nullptr);
    // Raises the target cells of an elliptical stamp to P, stopping at cells of
    // `block` that reach P.
    void StampBlocked(int row, int col, int rowRadius, int colRadius, uint8_t octants,
                      const int* profile, uint16_t* target, uint16_t P,
                      const uint16_t* block) const;
    // The same without the column probes; `limit` (may be null) cuts rows and
    // spans like the blocking map. recomputeProfile rebuilds the profile as a
    // circle in millimetres for the row radius.
    void Stamp(int row, int col, int rowRadius, int colRadius, uint8_t octants, const int* profile,
               uint16_t* target, uint16_t P, const uint16_t* limit, bool recomputeProfile) const;
    // Plain support thickening of the lower map by thX, thY mm. With
    // modelNotThickened a one-layer border of that width is laid around the
    // footprint. Progress stage 5.
    void ThickenSupport(double thX, double thY, bool modelNotThickened);
    // Thin-support thickening: as the plain one, and support walls thinner than
    // a width that grows from w0 (height 0) to wRef (at height ref mm) are
    // widened. Progress stage 7.
    void ThickenThinSupport(double th, double w0, double wRef, double probe, double ref);
    // Raises the eight neighbours of every listed cell of `map` to its value.
    void Dilate1(uint16_t* map);

    // ---- Model thickening and thin walls ----

    // Pushes every wall of `target` (the upper map, or the vertical map with the
    // upper map as its limit) outwards by tx, ty mm up to the wall's height.
    // With wallStart or wallRange set (mm) the widening grows with the wall's
    // drop: wallStart + (tx - wallStart) / wallRange * drop, and drops below
    // minDrop mm are left alone. sx, sy (mm, 0 = none) lay a one-layer border
    // of the support width around the footprint. Progress stage 5.
    void ThickenModel(double tx, double ty, double sx, double sy, uint16_t* target, float wallStart,
                      float wallRange, float minDrop);
    // Model thickening of the upper map that keeps thin walls free: walls
    // thinner than thinWidth mm that stand more than 20 layers above the
    // material beside them are surrounded only up to their foot. wallHeight
    // (mm) spares walls standing on an overhang; clean (mm) widens the thin-wall
    // areas. Reads the lower map and the vertical map where they exist.
    // Progress stages 8 and 5.
    void ThickenModelStyle1(double tx, double ty, double sx, double sy, double thinWidth,
                            double wallHeight, double clean);
    // Widens upright walls of the upper map thinner than maxThick mm and at
    // least minHeight mm tall towards their open sides.
    void ThickenVerticalWalls(double tx, double ty, double maxThick, double minHeight);
    // Grey dilation of `map` by dx, dy mm (a circle in mm for the row radius);
    // with `block`, stamps stop at cells of `block` that reach their height.
    // Progress stage 5.
    void GrowMap(double dx, double dy, uint16_t* map, const uint16_t* block);
    // Raises the target cells below P of an elliptical stamp whose profile and
    // diagonals use the integer percent ratio trunc(100 rx / ry); `profile`
    // is scratch, rebuilt on every call.
    void StampPercent(int row, int col, int rowRadius, int colRadius, uint8_t octants,
                      std::vector<int>& profile, uint16_t* target, uint16_t P) const;

    // ---- Carpet ----

    // Sets the carpet value to c and raises every upper cell within dx, dy mm of
    // a wall of height 2 or more to at least c. Progress stage 6.
    void ThickenCarpet(double dx, double dy, uint16_t c);
    // Takes the carpet band out again: every cell the carpet pass raised that
    // still holds the carpet value gets back the height it has without the
    // carpet. Columns of model or support that are as tall as the carpet stay.
    void RemoveCarpetGrid();

    // ---- Insertion ----

    // The insertion heights of a mesh model from the record's insertion
    // settings; switches insertion off when an array cannot be allocated or a
    // kernel radius is below 0.01 mm.
    void SetUpInsertion(const Database& db, const SliceProperties& props);
    // The cells of an ellipsoid with radii a, b (mm, along X and Y) and height
    // c (mm), heights in layers, ordered by column then row offset. False, and
    // no kernel, when a radius is below 0.01 mm or the kernel cannot be held.
    bool BuildEllipsoidKernel(double a, double b, double c, std::vector<KernelCell>& kernel) const;
    // target = source lowered by the kernel standing on every non-empty
    // source cell (erosion by a non-flat element); target != source.
    void ErodeByKernel(const std::vector<KernelCell>& kernel, uint16_t* target,
                       const uint16_t* source) const;
    // The same with empty source cells eroding too.
    void ErodeByKernelAll(const std::vector<KernelCell>& kernel, uint16_t* target,
                          const uint16_t* source) const;
    void BuildSlopeTable();
    // Lowers `values` to the largest map not above it in which no cell that
    // takes part (mask or upper map non-zero) stands above a neighbour that
    // takes part by more than the rise of that step.
    void LimitSlope(uint16_t* values, const uint16_t* mask);
    // Insertion top, bottom and (with hollow) hollow heights from the underside.
    void BuildInsertion(bool hollow);
    // Layer n of the insertion: model pixels between the insertion bottom and
    // top move to the support bitmap, pixels at or below the bottom become
    // model. Bitmaps of m_Width x m_Height bits, MSB first.
    void ApplyInsertion(int n, uint8_t* model, uint8_t* support) const;
    // The same with the hollow insertion and its grid below the bottom layers.
    void ApplyHollowInsertion(int n, uint8_t* model, uint8_t* support) const;

    // Octant flags of a centre cell: bit k set when octant k is already filled,
    // both of its cells beside the centre reaching P in `map` (the second form:
    // both non-zero).
    uint8_t OctantFlags(const uint16_t* map, int row, int col, uint16_t P) const;
    uint8_t OctantFlagsNonZero(const uint16_t* map, int row, int col) const;
    // Half-widths of a stamp, rows 0 .. ry from its top edge.
    static std::vector<int> PlainProfile(int rx, int ry);
    static std::vector<int> InnerEdgeProfile(double s, int ry);

    // ---- Layer distance maps and band masks ----

    // Allocates and clears the distance maps; returns m_MaxDepth.
    uint16_t SetUpLayerMaps(uint16_t longDepth, uint16_t shortDepth, uint16_t coatDepth);
    void ClearLayerMaps();
    // To be called by anything but the two calls around it that writes a
    // distance map (the preparation borrows the coat block): the ageing then
    // visits every cell until the maps are cleared again.
    void MarkLayerMapsUnknown();
    // Ages the map of depth d by one layer (when decrement) and sets the pixels
    // of `bits` to d. The coat maps are chosen last; with them the second coat
    // map follows `bitsB` when given.
    void UpdateLayerMaps(const uint8_t* bits, const uint8_t* bitsB, bool decrement, uint16_t d);
    // Whether UpdateLayerMaps of depth d reads `bitsB` (it ages the coat maps).
    bool LayerMapsReadSecond(uint16_t d) const {
        return d != 0 && m_pCoatBlock && std::min(d, m_MaxDepth) == m_CoatDepth;
    }
    // Bitmap of the pixels the chosen map still counts; out untouched without it.
    void LayerMapMask(uint8_t* out, LayerMap which, uint16_t n) const;
    // The band within the elliptical distance (a along X, b along Y, mm) of the
    // edges of `in`, both sides. False when memory runs out.
    bool EdgeBand(double a, double b, const uint8_t* in, uint8_t* out, uint8_t* scratch);
    // The mask pair of random fill and coats (see the layer maps' description).
    // `holder` keeps the byte map U between calls; false without coat maps.
    bool BandMasks(uint8_t* A, uint8_t* B, std::unique_ptr<uint8_t[]>& holder, uint8_t* scratch,
                   double a, double b, uint16_t c, bool combine);
    // The coarse coat band of `src` for a coat x mm thick, r pixels wide.
    void CoatBand(uint8_t* src, uint8_t* dst, double x, int r, uint8_t* scratch);

    // ---- Volume and slice rectangle ----

    // Volume (mm^3) of the upper map's columns between z0 and z1 mm above the
    // bottom; from 0 to 0 the whole column. out receives 0.
    double VolumeBetween(float& out, double z0, double z1) const;
    // Occupied rows, bands and right extent of the layer at z (see GetSliceRect).
    // With the upper map's summary it visits only the runs that reach above
    // the layer, without making the layer's mask.
    bool SliceRect(int32_t& firstRow, int32_t* bandStarts, int32_t& rightExtent, int32_t* bandEnds,
                   float z, int gap) const;

    int32_t m_ProgressId = 0;
    // The maps a preparation leaves for the layers (upper, insertion, carpet
    // marks) may be held by several objects at once (ShareFrom): every holder
    // only reads them; a pass that changes one after the preparation takes a
    // copy of its own first when another holds it too.
    std::shared_ptr<uint16_t[]> m_pUpper;
    // The lower map: owned by m_pLowerOwned, or the coat block while the
    // preparation runs.
    uint16_t* m_pLower = nullptr;
    std::unique_ptr<uint16_t[]> m_pLowerOwned;
    std::unique_ptr<uint16_t[]> m_pVertical;
    std::unique_ptr<uint16_t[]> m_pWork; // scratch of the widening passes
    std::shared_ptr<uint16_t[]> m_pHollow;
    std::shared_ptr<uint16_t[]> m_pUnderside;
    std::shared_ptr<uint16_t[]> m_pInsertTop;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    double m_PixelX = 0;
    double m_PixelY = 0;
    double m_LayerT = 0;
    int32_t m_LayerCount = 0;
    double m_Bottom = 0;
    int32_t m_FillMode = kFillUpper;
    uint16_t m_CarpetValue = 0;
    bool m_Insertion = false;
    bool m_Changed = false;
    bool m_HollowGrid = false;

    // Insertion settings, in layers and pixels.
    int32_t m_InsertionBottomLayers = 0;
    int32_t m_GridStepX = 0;
    int32_t m_GridStepY = 0;
    int32_t m_GridWallX = 0;
    int32_t m_GridWallY = 0;
    double m_SlopeDeg = 0;
    double m_SlopeRad = 0;
    std::vector<KernelCell> m_OuterKernel;
    std::vector<KernelCell> m_HollowKernel;
    std::vector<KernelCell> m_OutlineKernel;
    SlopeStep m_SlopeTable[8];

    // The cells the carpet pass raised (one bit a cell, MSB first) and, for
    // those that were not empty, the height each has without the carpet.
    struct CarpetCell {
        uint32_t index;
        uint16_t below;
    };
    std::shared_ptr<uint8_t[]> m_pCarpetMarks;
    std::vector<CarpetCell> m_CarpetBelow;

    // Distance maps: cells of bytes when the depth is below 256, else 16-bit.
    // They come zeroed from the system (calloc) and are cleared only where
    // they hold something, so a map's memory follows what the layers put in
    // it rather than the frame.
    struct FreeCells {
        void operator()(uint16_t* cells) const noexcept;
    };
    using MapCells = std::unique_ptr<uint16_t[], FreeCells>;
    MapCells m_pShortMap;
    MapCells m_pLongMap;
    uint8_t* m_pCoatMap = nullptr; // second half of the coat block
    MapCells m_pCoatBlock;
    uint16_t m_LongDepth = 0;
    uint16_t m_ShortDepth = 0;
    uint16_t m_CoatDepth = 0;
    uint16_t m_MaxDepth = 0;

private:
    // Per distance map, one flag a stretch of cells (see the layer maps): 1
    // when the stretch is known to be all 0, 2 when all its cells hold the
    // value the map's ageing sets, so that the ageing passes it by; 0 unknown.
    enum QuietOf { kQuietShort, kQuietLong, kQuietCoat, kQuietSecond, kQuietMaps };
    std::vector<uint8_t> m_QuietStretches[kQuietMaps];
    // The coat block (both coat maps) as a preparation borrows it for its
    // lower map: whether it is known to hold only zeros, marking it unknown
    // (it is about to be written) or all zero again.
    bool CoatBlockQuiet() const;
    void MarkCoatBlock(bool allZero);
    // Set by a preparation pass that writes the coat block other than as the
    // lower map's passes do (the carpet's snapshot); cleared as a
    // preparation starts.
    bool m_bCoatBlockWritten = false;

    bool m_AsPrepared = false;

    std::vector<uint16_t> m_UpperRunMin;
    std::vector<uint16_t> m_UpperRunMax;
    std::vector<RunStretch> m_UpperStretches;
    std::vector<uint32_t> m_UpperRowStretches;
    uint32_t m_UpperStretchRuns = 0;
    uint64_t m_UpperSummaryId = 0;
    uint16_t m_UpperTop = 0; // the highest cell under the summary

    std::size_t CellCount() const { return std::size_t(m_Width) * std::size_t(m_Height); }
    bool CanListCells() const { return m_Width <= 65535 && m_Height <= 65535; }
    uint16_t Cell(const uint16_t* map, int row, int col) const {
        return map[std::size_t(row) * m_Width + col];
    }
    // True when one of the eight neighbours is below P (outside the frame counts).
    bool AnyNeighbourBelow(const uint16_t* map, int row, int col, uint16_t P) const {
        if (row <= 0 || row >= m_Height - 1 || col <= 0 || col >= m_Width - 1)
            return true;
        const std::ptrdiff_t w = m_Width;
        const uint16_t* p = map + row * w + col;
        return p[-w - 1] < P || p[-w] < P || p[-w + 1] < P || p[-1] < P || p[1] < P ||
               p[w - 1] < P || p[w] < P || p[w + 1] < P;
    }
    // Whether cell (row offset k, column offset j) of a stamp lies in a filled
    // octant; d is the diagonal's column offset on that row.
    static bool IsSkipped(uint8_t octants, int k, int j, int d);
    void StampRows(int row, int col, int rowRadius, int up, int down, int leftLimit, int rightLimit,
                   uint8_t octants, const int* profile, uint16_t* target, uint16_t P,
                   const uint16_t* block) const;

    // Mesh fill.
    enum class Selection { All, Lower, Vertical, Underside };
    void FillTriangles(const Database& db, bool gridForm, int width, int height, double originX,
                       double originY, double pixelX, double pixelY, uint16_t* target,
                       Selection selection, double tan2Low, double tan2High, int stage,
                       int32_t firstTriangle = 0, int32_t endTriangle = -1,
                       const GridCornerTables* tables = nullptr) const;
    // FillTriangles over grid corners through the grid's tables.
    void FillGridTriangles(const Database& db, const GridCornerTables& tables, int width,
                           int height, uint16_t* target, Selection selection, double tan2Low,
                           double tan2High, int stage, int32_t first, int32_t end) const;

    // Support thickening.
    struct ThinWall;
    int MeasureWall(int row, int col, int dRow, int dCol, int g, int depth, int wMax, int w0,
                    int ref) const;
    int MeasureThinWall(int row, int col, int h, const ThinWall& p, uint8_t& octants) const;
    bool RadiusTwoProbe(int row, int col, uint16_t P, const std::vector<int>& widths) const;

    // Model thickening, thin walls and carpet.
    struct ThinWallCheck;
    struct LineLevel {
        int level;
        int width;
    };
    void LayBaseBorder(double sx, double sy, const uint16_t* F, uint16_t* target) const;
    LineLevel ThinLineLevel(const uint16_t* map, int row, int col, int dRow, int dCol, int window,
                            int wallLayers) const;
    int ThinWallLevel(const uint16_t* map, int row, int col, const ThinWallCheck& p) const;
    uint8_t MeasureVerticalWall(const uint16_t* C, int row, int col, int H, int hL, int wX, int wY,
                                int wD, double& f) const;
    void RecordCarpetCells(const uint16_t* snapshot);

    // Insertion.
    void ReleaseInsertion();
    template <bool FromEmpty>
    void Erode(const std::vector<KernelCell>& kernel, uint16_t* target,
               const uint16_t* source) const;
    void ApplyInsertionRows(int n, uint8_t* model, uint8_t* support, bool hollowRule,
                            bool gridRule) const;

    void DropUpperSummary() {
        m_UpperRunMin.clear();
        m_UpperRunMax.clear();
        m_UpperStretches.clear();
        m_UpperRowStretches.clear();
        m_UpperStretchRuns = 0;
        m_UpperSummaryId = 0;
        m_UpperTop = 0;
    }
    // The slice rectangle of layer n from the summary, as SliceRect says; false
    // when the summary cannot tell it the way the layer's mask would (see
    // the definition).
    bool SummarySliceRect(int32_t& firstRow, int32_t* bandStarts, int32_t& rightExtent,
                          int32_t* bandEnds, int n, int gap, bool& found) const;

    // Preparation steps.
    void StartPreparation(const SliceProperties& props);
    // Grid, pixel sizes, layer thickness and bottom from the record.
    void TakeFrame(const SliceProperties& props, int layerCount);
    bool HasMaterial() const;
    void MergeInto(uint16_t* upper, const uint16_t* other) const;
    void AddCoverLayers(int add, const uint16_t* lower, int minDrop);
    void ReleaseLower(bool ownedByCall);

    // Layer maps.
    uint8_t* SecondCoatMap() const { return reinterpret_cast<uint8_t*>(m_pCoatBlock.get()); }
    void BandMasksWith(uint8_t* A, uint8_t* B, uint8_t* U, uint8_t* scratch, double a, double b,
                       uint16_t c, bool combine);
};

// Moves a Y coordinate that lies within 0.05 pixel of a row centre to 0.05 pixel
// below that centre (rounded to single precision); others are returned as given.
double SnapToRowCentre(double v, double origin, double pitch);
