// Any bytes as an SLC file, read and sliced.
#include "ModelSliceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return SliceModelInput(data, size, true);
}
