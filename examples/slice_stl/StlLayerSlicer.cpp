/*
 * Turns a model file into one raster per layer. Prepare reads the model, moves it to the origin,
 * snaps its vertices to a grid and builds an index by height; Layer then cuts the indexed
 * triangles at one height and rasterizes the segments. Layer relies on the index and sizes that
 * Prepare sets, so Prepare must have returned true first. The raster returned belongs to the
 * slicer and is replaced by the next call to Layer.
 */
#include "StlLayerSlicer.h"

#include <algorithm>
#include <cmath>

bool CStlLayerSlicer::Fail(std::string reason) {
    m_sError = std::move(reason);
    return false;
}

bool CStlLayerSlicer::Prepare(const std::string& path, double dpiX, double dpiY, double layerMm) {
    // Written as a negated test so that a NaN is refused too.
    if (!(dpiX > 0 && dpiY > 0 && layerMm > 0))
        return Fail("resolution and layer thickness must be positive");
    if (m_Database.ReadModelFile(path.c_str()) != Database::kRead)
        return Fail(m_Database.ReadError());

    double minX, maxX, minY, maxY, minZ, maxZ;
    m_Database.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    // The shift stands in the last column and brings the lowest corner to zero.
    const float toOrigin[16] = {1, 0, 0, float(-minX), 0, 1, 0, float(-minY),
                                0, 0, 1, float(-minZ), 0, 0, 0, 1};
    m_Database.Transform(toOrigin);
    m_Database.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    m_Database.m_dOriginX = minX;
    m_Database.m_dOriginY = minY;

    m_dPixelX = 25.4 / dpiX;
    m_dPixelY = 25.4 / dpiY;
    m_dLayer = layerMm;
    // Half a pixel in x, a quarter in y (half when the model is long), half a
    // layer in z, as the slice set-up quantises.
    const double q = (maxY - minY) / (m_dPixelY / 4) >= 65536 ? 2 : 4;
    const double stepX = m_dPixelX / 2, stepY = m_dPixelY / q, stepZ = layerMm / 2;
    if ((maxX - minX) / stepX >= 65535 || (maxY - minY) / stepY >= 65535 || maxZ / stepZ >= 65535)
        return Fail("the model is too large for this resolution");
    m_Database.QuantizeVertices(float(stepX), float(stepY), float(stepZ), float(stepZ));

    m_nWidth = int(std::ceil((maxX - minX) / m_dPixelX)) + 1;
    m_nHeight = int(std::ceil((maxY - minY) / m_dPixelY)) + 1;
    // The extra eighth absorbs rounding: height 1.0 with layers of 0.1 gives 10.125, cut to 10,
    // plus 1 is 11 layers.
    m_nLayers = int(std::trunc((maxZ + layerMm / 8) / layerMm)) + 1;
    m_pIndex = std::make_unique<TriangleZIndex>(&m_Database);
    m_pIndex->Build(layerMm, 0.0);
    return true;
}

const CRaster& CStlLayerSlicer::Layer(int layer) {
    // The first two layers are both cut one layer above the bottom.
    const float height = float(std::max(layer, 1) * m_dLayer);
    m_pIndex->Advance(height);
    m_Segments.ReserveSegments(m_pIndex->GetActiveCount());
    // Drops the previous layer's segments before the new cut.
    m_Segments = SliceSegments();
    m_Segments.ReserveSegments(m_pIndex->GetActiveCount());
    m_Database.CutLayer(height, m_pIndex->GetActiveCount(), m_pIndex->GetActive(), &m_Segments);
    m_pRaster = std::make_unique<CRaster>();
    m_pRaster->Init(m_nWidth, m_nHeight, m_dPixelX, m_dPixelY, m_Database.m_dOriginX,
                    m_Database.m_dOriginY, 1, 0);
    m_pRaster->Rasterize(m_Segments.Segments(), m_Segments.SegmentCount());
    return *m_pRaster;
}
