/*
 * Collects material figures from engine events and turns them into the forms others read. OnEvent
 * updates the state, Bytes and FromBytes carry it as 32 bytes, and ResinsStatusWords and
 * MachineStatusRecord build status answers from it. Both answers give weights only once the
 * figures are available and the remaining amounts are known.
 */
#include "jq/MaterialFigures.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kFiguresAvailable = 1036;
constexpr uint32_t kMaterialAlert = 1037;
constexpr uint32_t kMaterialRequired = 1038;
constexpr uint32_t kMaterialLeft = 1039;

constexpr std::size_t kMachineStatusBytes = 41;
// Each state byte is followed directly by its four-byte weight: 27 to 30 for the model, 32 to 35
// for the support. The weights are not aligned, which is why they are written byte by byte.
constexpr std::size_t kModelTankState = 26, kModelWeight = 27, kSupportTankState = 31,
                      kSupportWeight = 32, kWasteState = 36;
constexpr uint8_t kTankPresent = 1, kWeighingDisabled = 2;

void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(at[i]) << (8 * i);
    return v;
}

// Grams as the engine rounds them; never below 0.
uint32_t Grams(float g) {
    // Adding 0.49 rounds an exact half down: 12.5 gives 12 and 12.6 gives 13. NaN fails the
    // comparison and gives 0.
    return g > 0 ? uint32_t(g + 0.49f) : 0;
}

} // namespace

bool CMaterialFigures::OnEvent(uint32_t id, int64_t wParam, int64_t lParam) {
    switch (id) {
    case kFiguresAvailable:
        available = wParam != 0;
        // Losing the figures also drops the remaining amounts and the alerts, which would be out
        // of date. The required amounts stay.
        if (!available) {
            leftKnown = false;
            leftModel = leftSupport = 0;
            alertBits = 0;
        }
        return true;
    case kMaterialAlert: {
        const uint8_t bits = uint8_t(wParam & 0xFF);
        // A value above 1 sets or clears just its own bits: with 2 set, an event of 4 with lParam
        // 1 gives 6. A value of 0 or 1 replaces the whole set.
        if (bits > 1)
            alertBits = lParam ? uint8_t(alertBits | bits) : uint8_t(alertBits & ~bits);
        else
            alertBits = bits;
        return true;
    }
    case kMaterialRequired:
        requiredKnown = true;
        requiredModel = int32_t(wParam < 0 ? 0 : wParam);
        requiredSupport = int32_t(lParam < 0 ? 0 : lParam);
        return true;
    case kMaterialLeft:
        // The engine reports the weights only when the printer weighed them.
        available = true;
        leftKnown = true;
        leftModel = int32_t(wParam < 0 ? 0 : wParam);
        leftSupport = int32_t(lParam < 0 ? 0 : lParam);
        return true;
    default:
        return false;
    }
}

// Eight words, least significant byte first. FromBytes reads them by position, so the order must
// change in both places together.
std::string CMaterialFigures::Bytes() const {
    const uint32_t words[8] = {available ? 1u : 0u,       alertBits,
                               requiredKnown ? 1u : 0u,   uint32_t(requiredModel),
                               uint32_t(requiredSupport), leftKnown ? 1u : 0u,
                               uint32_t(leftModel),       uint32_t(leftSupport)};
    std::string bytes(sizeof words, '\0');
    for (int i = 0; i < 8; ++i)
        PutU32(reinterpret_cast<uint8_t*>(bytes.data()) + 4 * i, words[i]);
    return bytes;
}

bool CMaterialFigures::FromBytes(const std::string& bytes, CMaterialFigures& out) {
    // A wrong size is refused before `out` is touched.
    if (bytes.size() != 32)
        return false;
    uint32_t w[8];
    for (int i = 0; i < 8; ++i)
        w[i] = GetU32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * i);
    out.available = w[0] != 0;
    out.alertBits = uint8_t(w[1]);
    out.requiredKnown = w[2] != 0;
    out.requiredModel = int32_t(w[3]);
    out.requiredSupport = int32_t(w[4]);
    out.leftKnown = w[5] != 0;
    out.leftModel = int32_t(w[6]);
    out.leftSupport = int32_t(w[7]);
    return true;
}

std::vector<uint32_t> ResinsStatusWords(const CMaterialFigures& figures, float cartridgeFull,
                                        float wasteFull, float usedModel, float usedSupport) {
    if (!figures.available || !figures.leftKnown)
        return {};
    // Three groups of three: full, left and used for model, support and waste. The waste group has
    // no weight left to give and carries 0xFFFFFFFF there.
    return {Grams(cartridgeFull), uint32_t(figures.leftModel),   Grams(usedModel),
            Grams(cartridgeFull), uint32_t(figures.leftSupport), Grams(usedSupport),
            Grams(wasteFull),     uint32_t(int32_t(-1)),         0};
}

int MachineStatusRecord(const CMaterialFigures& figures, std::vector<uint8_t>& record) {
    // The record gets its full size and zeros even when -1 is returned.
    record.assign(kMachineStatusBytes, 0);
    if (!figures.available || !figures.leftKnown)
        return -1;
    record[kModelTankState] = kTankPresent;
    PutU32(&record[kModelWeight], uint32_t(figures.leftModel));
    record[kSupportTankState] = kTankPresent;
    PutU32(&record[kSupportWeight], uint32_t(figures.leftSupport));
    record[kWasteState] = kWeighingDisabled;
    return 1;
}
