#pragma once
// An AMF document (ISO/ASTM 52915) as the loader uses it: objects, their
// meshes, vertices in millimetres and volumes with their material names.
// Colours, textures, edges, composites and constellations are not kept.
#include "Facets.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace amflink {

struct AmfVolume {
    bool hasMaterial = false;
    std::string material; // "[Void]" for id 0, else the material's name metadata
    std::vector<std::array<uint32_t, 3>> triangles;
};

struct AmfMesh {
    std::vector<Point3f> vertices; // millimetres
    std::vector<AmfVolume> volumes;
};

struct AmfDocument {
    std::vector<std::vector<AmfMesh>> objects;
};

// Parses the XML text of a document and checks it as the standard says
// (units, volumes with triangles, vertex indices inside the mesh, known
// material ids, numbers). False with `error`.
bool ParseAmf(const char* text, std::size_t size, AmfDocument& document, std::string& error);

// Reads `path`: a plain document, or a zip archive holding one (the entry
// named like the archive's own file name, else its only ".amf" entry), read
// in memory.
bool ReadAmfFile(const std::string& path, AmfDocument& document, std::string& error);

} // namespace amflink
