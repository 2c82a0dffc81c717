#pragma once
// Meshes that the host program already holds for model files. A tray
// application shows every model it inserted, so its scene has read the file
// once; the slicer's STL reader then takes the triangles from there instead
// of reading and parsing the file a second time. A host that registers no
// source (the job queue server, the command-line programs) reads files as
// before.
// Thread rule: the source is called from any thread that reads a model;
// SetHeldMeshSource before the first read, or while none runs.
#include "SolidSlicer/SolidSlicerExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A binary STL file's facets as the host holds them: shared corners
// (x, y, z floats, exactly as the file gives them) and three corner indices
// per facet, in the file's facet order. `keep` keeps the arrays alive while
// the slicer copies them.
struct HeldMesh {
    const float* vertices = nullptr;
    int32_t vertexCount = 0;
    const int32_t* corners = nullptr;
    int32_t facetCount = 0;
    std::shared_ptr<const void> keep;
};

// Answers with the mesh of the file at `path` when the host holds it and the
// file is unchanged since it was read; false otherwise.
using HeldMeshSource = std::function<bool(const std::string& path, HeldMesh& mesh)>;

// Replaces the process's source (an empty function: none).
SOLIDSLICER_API void SetHeldMeshSource(HeldMeshSource source);
