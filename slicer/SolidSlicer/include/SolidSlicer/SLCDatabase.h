#pragma once
// An SLC contour model in memory: the header values (units, extents, layer
// thickness) and the layers in file order, each with its closed contours.
// Everything is held in millimetres.
//
// Database objects are handed by pointer to the scene bridges, so the record's
// layout is fixed: packed, fields in the order below, checked by the asserts at
// the end. Owned parts are plain pointers for that reason; the destructor
// releases them.
//
// Thread rule: one thread at a time. Reading and the Z-buffer fills report to
// the process-wide preparation progress, which throws the text "Cancel" when
// the slicer has been cancelled; the database stays valid when that happens.
#include "SolidSlicer/SLCLayer.h"
#include "SolidSlicer/SolidSlicerExport.h"

#include <cstddef>
#include <cstdint>

class ContourWalker;
class SliceSegments;

#pragma pack(push, 1)
class SOLIDSLICER_API SLCDatabase {
public:
    static constexpr int kReadErrorSize = 160;

    // modelId is passed with the progress reports; -1 reads without progress.
    explicit SLCDatabase(int32_t modelId);
    ~SLCDatabase();
    SLCDatabase(const SLCDatabase&) = delete;
    SLCDatabase& operator=(const SLCDatabase&) = delete;

    // Reads an SLC file and appends its layers. False when the file cannot be
    // opened or is not a sound SLC file; ReadError() then says why and the
    // database is left as it was. Every count and size in the file is checked
    // against the file's length before it is used.
    bool ReadSlcFile(const char* path);
    const char* ReadError() const { return m_szReadError; }

    // Recomputes the extents from the layers (z from the first layer to the last
    // one plus a thickness, x and y from the stored points), stores and returns
    // them. Without points x and y stay at +1e16 / -1e16; without layers all six do.
    void GetBounds(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                   double& maxZ);
    // The stored extents mapped through a row-major 4x4 matrix (scale m[0],
    // m[5], m[10], translation m[3], m[7], m[11]); the database is not changed.
    void GetTransformedExtents(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                               double& maxZ, const float* matrix) const;
    // Maps extents, thickness, heights and points in place by the same terms.
    void Transform(const float* matrix);

    // Moves the current layer to the one for height z; false when none fits.
    bool FindLayer(float z);
    // Gives `segments` the height z and a deep copy of the contours of the layer
    // for z; false, nothing changed, when there is none.
    bool TakeLayerContours(float z, SliceSegments* segments);
    // Volume (mm^3) of a band `width` mm wide along the contours between two
    // heights; high 0 means the top of the model.
    double GetBandVolume(double low, double high, double width);

    // Fill the caller's upper or lower Z-buffer: ((width + 31) & ~31) x height
    // 16-bit cells, row 0 at originY. The upper fill also sets m_Volume and
    // m_TopIndex; call it before the lower fill, whose progress uses m_TopIndex.
    void FillUpperZBuffer(int32_t width, int32_t height, double originX, double originY,
                          double bottom, double pixelX, double pixelY, double layerThickness,
                          uint16_t* cells);
    void FillLowerZBuffer(int32_t width, int32_t height, double originX, double originY,
                          double bottom, double pixelX, double pixelY, double layerThickness,
                          uint16_t* cells);

    // Walk over every contour of every layer: a walker on the first layer's
    // contours, then one contour further per call. The walker belongs to the
    // database; null at the end (or without layers). The first contour of each
    // layer after the first is reported one thickness higher than the others.
    ContourWalker* GetFirstLayer(double& z);
    ContourWalker* GetNextLayer(double& z);

    // Height index of a layer in a Z-buffer frame: (z - bottom) / thickness + 0.5
    // truncated, kept within 0..65535.
    static uint16_t HeightIndex(float z, double bottom, double thickness);

    int32_t LayerCount() const { return m_nLayers; }
    SLCLayer* Layer(int32_t index) const { return m_Layers[index]; }

    int32_t m_ContourCount; // contour records read (empty contours count)
    int32_t m_PointCount;   // point records read, closing points included
    double m_Volume;        // mm^3, accumulated by FillUpperZBuffer
    uint8_t m_IsInch;       // the header named inch units
    float m_MinX, m_MaxX, m_MinY, m_MaxY, m_MinZ, m_MaxZ;
    float m_LayerThickness;
    int32_t m_ModelId;        // -1: no progress while reading
    ContourWalker* m_pWalker; // owned; the walk's walker
    int32_t m_TopIndex;       // height index of the last layer, set by the upper fill
    SLCLayer** m_Layers;      // owned array of owned layers, file order
    int32_t m_nLayers;
    int32_t m_nLayerCapacity;
    int32_t m_Current; // index of the current layer; -1 without layers
    double m_ZStep;    // layer thickness of the last Z-buffer fill; 0 before
    double m_ZOrigin;  // bottom of the last Z-buffer fill; 0 before
    char m_szReadError[kReadErrorSize];

private:
    void AppendLayer(SLCLayer* layer);
    // Grows the layer array to hold `capacity` layers in one step.
    void ReserveLayers(int32_t capacity);
};
#pragma pack(pop)

static_assert(offsetof(SLCDatabase, m_PointCount) == 4);
static_assert(offsetof(SLCDatabase, m_Volume) == 8);
static_assert(offsetof(SLCDatabase, m_IsInch) == 16);
static_assert(offsetof(SLCDatabase, m_MinX) == 17);
static_assert(offsetof(SLCDatabase, m_MaxZ) == 37);
static_assert(offsetof(SLCDatabase, m_LayerThickness) == 41);
static_assert(offsetof(SLCDatabase, m_ModelId) == 45);
static_assert(offsetof(SLCDatabase, m_pWalker) == 49);
static_assert(offsetof(SLCDatabase, m_TopIndex) == 57);
static_assert(offsetof(SLCDatabase, m_Layers) == 61);
static_assert(offsetof(SLCDatabase, m_Current) == 77);
static_assert(offsetof(SLCDatabase, m_ZStep) == 81);
static_assert(offsetof(SLCDatabase, m_ZOrigin) == 89);
static_assert(sizeof(SLCDatabase) == 97 + SLCDatabase::kReadErrorSize);
