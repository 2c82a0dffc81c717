// The printer's material figures as the server's window program receives
// them over the bus: any bytes. What is read is written and read back the
// same.
#include "jq/MaterialFigures.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CMaterialFigures figures;
    if (!CMaterialFigures::FromBytes(std::string(reinterpret_cast<const char*>(data), size),
                                     figures))
        return 0;
    CMaterialFigures again;
    if (!CMaterialFigures::FromBytes(figures.Bytes(), again) || again.Bytes() != figures.Bytes())
        __builtin_trap();
    return 0;
}
