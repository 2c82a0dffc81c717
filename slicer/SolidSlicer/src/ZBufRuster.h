#pragma once
// Scan conversion into a caller-owned 16-bit height map: every filled pixel
// is raised to one below the layer's index (upper surface).
// Thread rule: one thread at a time.
#include "Raster.h"

class CZBufRuster : public CRaster {
public:
    ~CZBufRuster() override;

    // Takes `buffer` (width rounded up to 32, times height cells; not owned)
    // and clears it.
    virtual void Init(int width, int height, double pixelX, double pixelY, double originX,
                      double originY, int smart, uint16_t* buffer);
    void FillSpan(int row, int first, int last, int openEdge, int closeEdge) override;

    uint16_t m_nHeightValue = 0; // index of the layer being filled; set before each Rasterize

protected:
    uint16_t* Cells() const { return reinterpret_cast<uint16_t*>(m_pBits); }
};
