#pragma once
// The printer's status record as the link delivers it to the job queue's
// clients (41 bytes, packed, little-endian), read into its fields.
// Thread rule: any thread.
#include "jq/jqExport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jq {

struct PrinterStatusRecord {
    uint8_t state =
        0; // 0 idle, 1 pre-print, 2 printing, 3 stopping, 4 stopped, 5 pausing, 6 paused
    uint8_t subState = 0; // 0 normal, 1 standby 1, 2 standby 2
    uint8_t door = 0;     // 0 open, 1 closed, 2 closed and locked, 3 open and locked
    uint8_t lamps = 0;    // bit 0 the left lamp, bit 1 the right one
    int32_t job = 0;      // the job being printed, 0 none
    float height = 0;     // mm
    int32_t slice = 0;
    bool modelValid = false;
    int32_t model = 0; // grams
    bool supportValid = false;
    int32_t support = 0;
    bool wasteValid = false;
    int32_t waste = 0;
};
inline constexpr std::size_t kPrinterStatusBytes = 41;

// False for anything but exactly one record.
JQ_API bool ReadPrinterStatus(const std::vector<uint8_t>& bytes, PrinterStatusRecord& out);

} // namespace jq
