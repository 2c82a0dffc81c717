// Height maps of an SLC model: every layer's contours scan-converted into the
// caller's 16-bit cells, the upper surface from the top layer down, the lower
// surface from the bottom layer up.
#include "SolidSlicer/SLCDatabase.h"

#include "LwrZBufRuster.h"
#include "PrepProgress.h"
#include "RasterEdge.h"

namespace {

// Every 100th layer below the top, by 16-bit distance from it.
void ReportLayer(int modelId, uint16_t top, uint16_t index) {
    // A report falls where the distance is a multiple of 100, the top layer included: with top
    // 250, index 50 gives d = 200 and reports 200 / 250 = 0.8. A top of 0 reports 0 instead of
    // dividing by zero.
    const uint16_t d = uint16_t(top - index);
    if (d % 100 == 0)
        ReportPrepProgress(2, modelId, top ? float(d) / float(top) : 0.0f);
}

// The edge array is owned here and freed on return, so each layer's edges live only for its own
// Rasterize call. The height value is set before that call.
void RasterizeLayer(CZBufRuster& raster, SLCLayer& layer, uint16_t index) {
    uint32_t count = 0;
    std::unique_ptr<RasterEdge[]> edges = layer.GetEdges(count);
    raster.m_nHeightValue = index;
    raster.Rasterize(edges.get(), int(count));
}

} // namespace

void SLCDatabase::FillUpperZBuffer(int32_t width, int32_t height, double originX, double originY,
                                   double bottom, double pixelX, double pixelY,
                                   double layerThickness, uint16_t* cells) {
    m_ZStep = layerThickness;
    m_ZOrigin = bottom;
    CZBufRuster raster;
    raster.Init(width, height, pixelX, pixelY, originX, originY, 1, cells);
    m_Volume = 0;
    m_TopIndex = 0;
    // Without layers there is no top layer to index; volume and top index stay 0.
    if (m_nLayers == 0)
        return;
    const uint16_t top = HeightIndex(m_Layers[m_nLayers - 1]->m_Z, bottom, layerThickness);
    // Kept for FillLowerZBuffer, which measures its progress from it and does not compute it
    // itself.
    m_TopIndex = top;
    for (int32_t i = m_nLayers - 1; i >= 1; --i) {
        SLCLayer& layer = *m_Layers[i];
        // Area is weighted with the member m_LayerThickness, while the layerThickness argument
        // sets the height indices.
        m_Volume += layer.GetArea() * m_LayerThickness;
        const uint16_t index = HeightIndex(layer.m_Z, bottom, layerThickness);
        RasterizeLayer(raster, layer, index);
        ReportLayer(m_ModelId, top, index);
    }
    // Layer 0 is drawn outside the loop, so it adds nothing to m_Volume and reports no progress.
    RasterizeLayer(raster, *m_Layers[0], HeightIndex(m_Layers[0]->m_Z, bottom, layerThickness));
}

void SLCDatabase::FillLowerZBuffer(int32_t width, int32_t height, double originX, double originY,
                                   double bottom, double pixelX, double pixelY,
                                   double layerThickness, uint16_t* cells) {
    m_ZStep = layerThickness;
    m_ZOrigin = bottom;
    CLwrZBufRuster raster;
    raster.Init(width, height, pixelX, pixelY, originX, originY, 1, cells);
    for (int32_t i = 0; i < m_nLayers; ++i) {
        SLCLayer& layer = *m_Layers[i];
        const uint16_t index = HeightIndex(layer.m_Z, bottom, layerThickness);
        RasterizeLayer(raster, layer, index);
        raster.NextLayer();
        ReportLayer(m_ModelId, uint16_t(m_TopIndex), index);
    }
}
