// Any bytes as a bitmap to import into a slice: the reader answers with a
// slice-sized buffer of slots 0 .. 3, or with a reason. Never a crash, an
// overrun or a cost out of proportion to the file.
#include "ZMdesign/ImportExport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& [w, h] : {std::pair{7, 5}, std::pair{64, 1}}) {
        zmd::BitmapCells cells;
        std::string error;
        if (!zmd::DecodeBitmapCells(data, size, w, h, cells, error)) {
            if (error.empty())
                __builtin_trap(); // a refusal always says why
            continue;
        }
        if (cells.cells.size() != std::size_t(w) * h)
            __builtin_trap();
        for (uint8_t c : cells.cells)
            if (c > 3)
                __builtin_trap();
    }
    return 0;
}
