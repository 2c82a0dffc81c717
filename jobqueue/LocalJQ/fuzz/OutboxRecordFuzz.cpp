// The outbox's record reader on any bytes: a record that a crash, a full
// disk or another program left damaged is refused, never trusted.
#include "Outbox.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CJobInfo job;
    COutbox::ParseRecord(std::vector<uint8_t>(data, data + size), job);
    return 0;
}
