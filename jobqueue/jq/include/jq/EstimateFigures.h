#pragma once
// What the server's material consumption window shows of the job being
// built, as the build engine has it when it tells the window of an event:
// the tanks, what the job used so far and its estimate (mg), the
// end-of-material prediction and the reminder. The server sends it with
// every event of the window; the operator's window program keeps it for the
// window.
// Thread rule: a value.
#include "jq/jqExport.h"

#include <array>
#include <cstdint>
#include <string>

struct JQ_API CEstimateFigures {
    static constexpr int kChannels = 8;
    int32_t channels = 1; // model-material channels shown (1..8)
    std::array<float, kChannels> tankMg{}, consumedMg{}, estimateMg{};
    float supportTankMg = 0, supportConsumedMg = 0, supportEstimateMg = 0;
    int32_t endFlags = 0; // bit 0 model, bit 1 support, bit 2 a further model material
    bool extraMaterials = false;
    int64_t readyTime = 0; // seconds since 1970
    int64_t endTimeS = 0;  // after readyTime; 0: no tank runs out
    int32_t jobStatus = 9;
    int32_t weightReminderG = 0;
    bool tankStatusUnavailable = false;

    // 37 little-endian 32-bit words (floats as their bits, times as two
    // words, low first).
    std::string Bytes() const;
    // Only a whole record is read; a channel count outside 1..8 and weights
    // that are no finite number or below 0 are refused.
    static bool FromBytes(const std::string& bytes, CEstimateFigures& out);
};
