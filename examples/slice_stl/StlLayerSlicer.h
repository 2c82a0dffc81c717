#pragma once
// Cuts one STL model into 1-bit layer bitmaps: reads it, lays its bounding
// box's lower corner on the origin, snaps it to the slicing grid and yields
// one filled layer at a time, bottom first. Memory stays at the mesh plus one
// layer whatever the model's height. Thread rule: one thread at a time.
#include "Raster.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "TriangleZIndex.h"

#include <memory>
#include <string>

class CStlLayerSlicer {
public:
    // Reads and prepares the model; false with Error() set when it cannot.
    bool Prepare(const std::string& path, double dpiX, double dpiY, double layerMm);

    int LayerCount() const { return m_nLayers; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    double PixelX() const { return m_dPixelX; }
    double PixelY() const { return m_dPixelY; }
    // Cuts and fills layer `layer` (0 = bottom); the raster lives until the
    // next call.
    const CRaster& Layer(int layer);
    const std::string& Error() const { return m_sError; }
    const Database& Model() const { return m_Database; }

private:
    bool Fail(std::string reason);

    Database m_Database;
    std::unique_ptr<TriangleZIndex> m_pIndex;
    std::unique_ptr<CRaster> m_pRaster;
    SliceSegments m_Segments;
    double m_dPixelX = 0, m_dPixelY = 0, m_dLayer = 0;
    int m_nWidth = 0, m_nHeight = 0, m_nLayers = 0;
    std::string m_sError;
};
