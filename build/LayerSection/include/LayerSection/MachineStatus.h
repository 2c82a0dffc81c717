#pragma once
// The printer status record as the printer sends it inside its status reply and as the engine
// hands it to callers of GetMachineStatus and to the job queue's clients: 41 bytes, packed,
// little-endian. The first 26 bytes are the printer's own values, passed on uninterpreted.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct CMachineStatus {
    std::uint8_t statusBytes[6];   // 0: printer status values
    std::int32_t statusValues[5];  // 6: printer status values
    std::uint8_t modelTankState;   // 26: 1 present, 2 weighing disabled, other: removed
    std::uint32_t modelWeight;     // 27: grams
    std::uint8_t supportTankState; // 31: as the model tank
    std::uint32_t supportWeight;   // 32: grams
    std::uint8_t wasteState;       // 36: 1 present, 0 removed, 2 weighing disabled
    std::uint32_t wasteWeight;     // 37: grams
};
#pragma pack(pop)

static_assert(sizeof(CMachineStatus) == 41);
static_assert(offsetof(CMachineStatus, statusValues) == 6);
static_assert(offsetof(CMachineStatus, modelTankState) == 26);
static_assert(offsetof(CMachineStatus, modelWeight) == 27);
static_assert(offsetof(CMachineStatus, supportTankState) == 31);
static_assert(offsetof(CMachineStatus, supportWeight) == 32);
static_assert(offsetof(CMachineStatus, wasteState) == 36);
static_assert(offsetof(CMachineStatus, wasteWeight) == 37);

// Tank states of the record.
enum : std::uint8_t { kTankRemoved = 0, kTankPresent = 1, kTankWeighingDisabled = 2 };
