/*
 * Moves a region's pixels into the plane of the material it prints in, by OR so that pixels
 * already there stay. The job's own materials are tried first, then its mixes, and support takes
 * the rest.
 */
#include "MixMaterials.h"
#include "Model.h"

#include "platform/Format.h"

#include <cstring>

bool MixMaterials(const RegionMix& mix, const std::string& material, uint8_t* region, int width,
                  int rows, float z, uint8_t* const planes[3], uint8_t* support, std::size_t bytes,
                  std::string& error) {
    if (!region || material.empty())
        return true;
    uint8_t* out = support;
    if (mix.materials)
        for (std::size_t k = 0; k < mix.materials->size() && k < 3; ++k)
            if ((*mix.materials)[k] == material && planes[k]) {
                out = planes[k];
                break;
            }
    if (out == support && mix.composites && IsCompositeMaterial(*mix.composites, material)) {
        if (mix.server) {
            // The region itself stands in for the first plane: the share the server leaves in it
            // is added to planes[0] by the OR below.
            uint8_t* targets[3] = {region, planes[1], planes[2]};
            if (mix.server->ProcessModelSliceEx(material, width, rows, z, targets, support) !=
                kZMOk) {
                error = platform::format::Format("Unknown material %s used", material.c_str());
                return false;
            }
        }
        out = planes[0];
    }
    if (out)
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] |= region[i];
    std::memset(region, 0, bytes);
    return true;
}
