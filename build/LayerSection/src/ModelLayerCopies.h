#pragma once
// Copies of the models' layers for the windows that show them (the build
// monitor's model previews). The workers rewrite a model's planes for the
// next layer as soon as a layer is handed out, so a window never reads the
// model's own planes: the composing thread copies them once a layer is
// composed and placed, before any worker starts on the next one, and a few
// recent layers are kept, since the layer a window shows (the one packed or
// sent) lags behind the one composed.
//
// Thread rule: Keep and Clear on the composing thread; Take and IsOn from any
// thread (one lock; a copy is handed out, never a reference).
#include "LayerPlanes.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// One model's layer as it was placed into the tray layer.
struct ModelLayerCopy {
    std::string nodeId;
    std::string name;
    bool excluded = false;
    float topHeight = 0; // mm
    // The model's slice rectangle in tray pixels, from the tray's origin.
    PixelRect sliceRect;
    // Where its layer lies in the tray planes (rows halved when the tray is
    // interleaved); the planes below are this wide and high.
    PixelRect trayRect;
    // 0 first material, 1 support grid, 2 support, 3 and 4 further
    // materials; rows of PlaneRowBytes(trayRect.Width()). Empty when the
    // model takes no part in the layer (excluded, or below the height).
    std::vector<uint8_t> planes[5];
    int planeCount = 0;
};

// The models' layers of one tray layer, in the engine's model order.
struct ModelLayersOfSlice {
    int slice = -1;
    float height = 0; // mm
    std::vector<ModelLayerCopy> models;
};

class CModelLayerCopies {
public:
    // Layers kept: the composing thread runs at most this far ahead of the
    // layer being sent (the hand-offs between composing, packing and sending,
    // and the layer composed ahead).
    static constexpr std::size_t kKept = 8;

    void SetOn(bool on) { m_bOn = on; }
    bool IsOn() const { return m_bOn; }
    // Keeps the layer, dropping the oldest beyond kKept and any earlier copy
    // of the same slice.
    void Keep(ModelLayersOfSlice layer);
    // The copies of `slice`; an empty list (slice -1) when it is not kept.
    ModelLayersOfSlice Take(int slice) const;
    // The layer kept last.
    ModelLayersOfSlice Last() const;
    void Clear();

private:
    std::atomic<bool> m_bOn{false};
    mutable std::mutex m_Mutex;
    std::deque<ModelLayersOfSlice> m_Layers;
};
