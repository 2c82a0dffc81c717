// The plotter example's plane reader on arbitrary bytes.
#include "PlaneBitmap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlaneBitmap plane;
    std::string error;
    if (ReadPlaneBitmap({data, size}, plane, error) &&
        plane.bits.size() != std::size_t(plane.width + 31) / 32 * 4 * std::size_t(plane.height))
        __builtin_trap();
    return 0;
}
