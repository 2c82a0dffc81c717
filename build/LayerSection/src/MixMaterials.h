#pragma once
// A region printed as a material: the fine grid, outline or support that a
// record names a material for. The region prints in the job's material of
// that name, is split by the material-mix server over the job's materials
// and the support when it names a mix, and stays support otherwise (the
// support material the records name is the printer's support resin).
#include "ZMManager/IZMManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a region's material is looked up in.
struct RegionMix {
    // The server that splits mixes (null: a job of one material).
    IZMManager* server = nullptr;
    // The job's model materials in plane order, and its mixes.
    const std::vector<std::string>* materials = nullptr;
    const std::vector<std::string>* composites = nullptr;
};

// Places `region` (a layer `width` pixels wide, a multiple of 32, by `rows`,
// `bytes` long) as `material`: into planes[k] for the job's material k, split
// over planes[0..2] (null: the job has no such material) and `support` for a
// mix, else into `support`. The region is cleared. False, with the reason in
// `error` and the region kept, when the server does not know the mix.
bool MixMaterials(const RegionMix& mix, const std::string& material, uint8_t* region, int width,
                  int rows, float z, uint8_t* const planes[3], uint8_t* support, std::size_t bytes,
                  std::string& error);

// A material name of a record's fixed-size text field (not always ended by
// a zero).
template <std::size_t N> std::string RecordText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n])
        ++n;
    return std::string(field, n);
}
