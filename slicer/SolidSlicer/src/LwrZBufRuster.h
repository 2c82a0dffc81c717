#pragma once
// Scan conversion of the lower surface: a pixel filled in this layer but not
// in the layer below takes the layer's own index.
// Thread rule: one thread at a time.
#include "ZBufRuster.h"

#include <vector>

class CLwrZBufRuster : public CZBufRuster {
public:
    void Init(int width, int height, double pixelX, double pixelY, double originX, double originY,
              int smart, uint16_t* buffer) override;
    void FillSpan(int row, int first, int last, int openEdge, int closeEdge) override;
    // The current layer's mask becomes the previous one; call after each layer.
    void NextLayer();

private:
    std::vector<uint8_t> m_PreviousMask;
    std::vector<uint8_t> m_CurrentMask;
};
