// The printer status reader on any bytes a client is handed: only a whole
// record is read.
#include "jq/PrinterStatus.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    jq::PrinterStatusRecord record;
    jq::ReadPrinterStatus(std::vector<uint8_t>(data, data + size), record);
    return 0;
}
