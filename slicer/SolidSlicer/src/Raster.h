#pragma once
// Scan-line rasteriser: fills the inside of an unordered set of edges into a
// 1-bit layer bitmap it owns (row 0 lowest, leftmost pixel in the most
// significant bit, rows padded to 32 pixels). Pixel (k, r) has its centre at
// (originX + (k + 0.5) pixelX, originY + (r + 0.5) pixelY).
//
// The smart rule starts every span at the first crossing it meets and counts
// crossings of the same direction up and of the other direction down, so the
// result does not depend on how the contours are oriented. When it fills
// nothing on a raster that allows it, the raster falls back once, for good, to
// the even-odd rule and notes that in the file "w" of the temporary folder.
//
// Thread rule: one thread at a time; different rasters may be filled at once.
#include "RasterEdge.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class CRaster {
public:
    CRaster() = default;
    virtual ~CRaster();
    CRaster(const CRaster&) = delete;
    CRaster& operator=(const CRaster&) = delete;

    // Rounds width up to a multiple of 32 and allocates the zeroed bitmap. A
    // raster whose bitmap could not be allocated (Bits() null) fills nothing.
    void Init(int width, int height, double pixelX, double pixelY, double originX, double originY,
              int smart, int initialSense);

    // Fills the edges of one layer; snaps their y values in place.
    void Rasterize(RasterEdge* edges, int count);

    // Fills pixels first..last of one row (clipped to the raster).
    virtual void FillSpan(int row, int first, int last, int openEdge, int closeEdge);

    unsigned char* Bits() const { return m_pBits; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    std::size_t RowBytes() const { return std::size_t(m_nWidth) / 8; }
    bool IsFilled() const { return m_bFilled != 0; }
    int Smart() const { return m_nSmart; }
    void SetRetryAllowed(bool allowed) { m_bRetryAllowed = allowed; }

protected:
    void SetFrame(int width, int height, double pixelX, double pixelY, double originX,
                  double originY, int smart, int initialSense);

    uint8_t m_bFilled = 0;
    uint8_t m_bRetryAllowed = 0;
    double m_dScanY = 0;
    unsigned char* m_pBits = nullptr; // own bitmap, or the caller's cells in the Z-buffer classes
    int m_nWidth = 0;
    int m_nHeight = 0;
    double m_dPixelX = 0;
    double m_dPixelY = 0;
    double m_dOriginX = 0;
    double m_dOriginY = 0;
    int m_nSmart = 0;
    int m_nInitialSense = 0;

private:
    struct ActiveEntry {
        int edge;
        double x;
        double step;
        int direction;
    };
    struct EdgeEnd {
        int edge;
        float y;
    };

    void RasterizeOnce(RasterEdge* edges, int count);
    void EmitSpans(int row);
    void NoteFallback() const;

    // Work arrays, kept between layers so a layer costs no allocation.
    std::vector<float> m_Slopes;
    std::vector<uint8_t> m_Up;
    std::vector<EdgeEnd> m_Tops;
    std::vector<EdgeEnd> m_Bottoms;
    std::vector<ActiveEntry> m_Active;
    std::vector<int> m_Slots;
};
