// The material window's figures as the server's window program receives
// them over the bus: any bytes. What is read is written back the same.
#include "jq/EstimateFigures.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CEstimateFigures figures;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!CEstimateFigures::FromBytes(bytes, figures))
        return 0;
    CEstimateFigures again;
    if (!CEstimateFigures::FromBytes(figures.Bytes(), again) || again.Bytes() != figures.Bytes())
        __builtin_trap();
    return 0;
}
