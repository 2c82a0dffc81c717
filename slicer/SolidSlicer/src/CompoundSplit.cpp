// The two-material split of a compound model layer: the layer lies in the
// band of CompositeA or CompositeB, and that record's grid shares the model's
// pixels out between the bitmap of the pixels that stay and the bitmap of the
// pixels that move.
#include "GridCells.h"
#include "GridPattern.h"

#include <cstring>

using namespace gridcells;

namespace {

// Selector 0 is the model, 4 support, any other value third. A selector
// whose bitmap the caller did not give keeps its pixels in the model.
uint8_t* Target(uint8_t selector, uint8_t* model, uint8_t* support, uint8_t* third) {
    if (selector == 0)
        return model;
    if (selector == 4)
        return support ? support : model;
    return third ? third : model;
}

constexpr uint8_t kVanish = 3;
constexpr int kStripeA = 4;
constexpr int kStripeB = 5;

} // namespace

bool CGridPattern::SplitCompound(const SliceProperties& props, int bytes, int layer, uint8_t* model,
                                 uint8_t* support, uint8_t* third) {
    if (!IsUsable())
        return Refuse("the layer frame holds no pixel");
    if (!model)
        return Refuse("the model bitmap is missing");
    if (bytes < 0 || std::size_t(bytes) < m_nLayerBytes)
        return Refuse("the bitmaps are shorter than the layer frame");
    m_sReason.clear();
    const CompositeGrid first = props.CompositeA;
    const CompositeGrid second = props.CompositeB;
    if (!(first.PhaseZ > 0.01f))
        return true;
    const double t = props.LayerThickness;
    if (!(t > 0) || !std::isfinite(t))
        return Refuse("the layer thickness is not a positive number");

    // The band of the layer. A pair whose bands stay below one layer together
    // has no cycle: every layer then lies in the first record's band.
    const float firstPhase = first.PhaseZ;
    const float secondPhase = second.PhaseZ;
    const int64_t period = Trunc((firstPhase + secondPhase) / t);
    const int64_t firstBand = Trunc(firstPhase / t);
    const bool inFirst = period < 1 || FloorMod(layer, period) < firstBand;
    const CompositeGrid record = inFirst ? first : second;
    const int kind = inFirst ? kCompositeA : kCompositeB;
    uint8_t* stay = Target(record.Material1, model, support, third);

    // The model's pixels are taken out into C.
    const std::size_t n = std::size_t(bytes);
    m_Scratch.resize(n);
    uint8_t* c = m_Scratch.data();
    std::memcpy(c, model, n);
    std::memset(model, 0, n);

    const double spaceX = record.SpaceX;
    const double spaceY = record.SpaceY;
    if (spaceX > 0.001 || spaceY > 0.001) {
        const uint8_t movedSelector = record.Material2;
        uint8_t* moved = Target(movedSelector, model, support, third);
        bool done = true;
        if (movedSelector == kVanish) {
            m_Dropped.assign(m_nLayerBytes, 0);
            done = ApplyGridPattern(props, c, m_Dropped.data(), layer, kind, 2);
        } else if (third && (stay == third || moved == third)) {
            const int32_t pattern = props.SplitPattern;
            if (pattern == kStripeA)
                done = ApplyStripeGridA(props, c, moved, layer, 0, kind);
            else if (pattern == kStripeB)
                done = ApplyStripeGridB(props, c, moved, layer, 0, kSupportGrid);
            else
                done = ApplyGridPattern(props, c, moved, layer, kind, pattern);
        } else {
            done = ApplyGridPattern(props, c, moved, layer, kind, 1);
        }
        if (!done) {
            // A refused grid moved nothing: the model gets its pixels back.
            const std::string reason = m_sReason;
            std::memcpy(model, c, n);
            return Refuse(reason.c_str());
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        stay[i] |= c[i];
    return true;
}
