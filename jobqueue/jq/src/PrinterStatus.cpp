/*
 * Decodes a fixed-size printer status message into a PrinterStatusRecord, taking its 32-bit values
 * as little-endian at fixed byte offsets.
 */
#include "jq/PrinterStatus.h"

#include <cstring>

namespace jq {

namespace {
int32_t PrinterStatusInt(const std::vector<uint8_t>& b, std::size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}
} // namespace

bool ReadPrinterStatus(const std::vector<uint8_t>& b, PrinterStatusRecord& out) {
    // The exact size is checked before any byte is indexed; on a mismatch out keeps its old
    // contents.
    if (b.size() != kPrinterStatusBytes)
        return false;
    out.state = b[0];
    out.subState = b[1];
    out.door = b[4];
    out.lamps = b[5];
    out.job = PrinterStatusInt(b, 6);
    const int32_t height = PrinterStatusInt(b, 14);
    // These four bytes are the bit pattern of the height, so they are copied over, not converted
    // as a number.
    std::memcpy(&out.height, &height, sizeof out.height);
    out.slice = PrinterStatusInt(b, 18);
    out.modelValid = b[26] != 0;
    out.model = PrinterStatusInt(b, 27);
    out.supportValid = b[31] != 0;
    out.support = PrinterStatusInt(b, 32);
    out.wasteValid = b[36] != 0;
    out.waste = PrinterStatusInt(b, 37);
    return true;
}

} // namespace jq
