// Model-file plug-in entry points: an SLC file into a scene node's display
// geometry, and an STL file written out as a text mesh.
#include "SolidSlicer/ModelFileEntry.h"

#include "SolidSlicer/Database.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SLCDatabase.h"
#include "SolidSlicer/SceneBinders.h"
#include "platform/Debug.h"

#include "LinkBase/VxNode.h"

#include <cstring>
#include <memory>
#include <new>

// Defined with the scene binders: a new wrapper of a node handle, or null.
VxNode* NewSceneNode(void* handle);

namespace {

// The node asks before each contour whether to stop; the plug-in's callback
// answers.
int AskReader(void* context, float /*fraction*/) {
    auto* callback = static_cast<IModelFileReadCallback*>(context);
    return callback ? callback->IsAbortRequested() : 0;
}

bool Put(FILE* out, const char* text, int length) {
    return length > 0 && std::fwrite(text, 1, std::size_t(length), out) == std::size_t(length);
}

// The mesh as text; false when the stream refused a line.
bool WriteTextMesh(const Database& db, FILE* out) {
    char line[96];
    if (!Put(out, line,
             std::snprintf(line, sizeof line, "%d %d\r\n", db.m_nVertices, 4 * db.m_nTriangles)))
        return false;
    for (int32_t i = 0; i < db.m_nVertices; ++i) {
        const Vertex& v = db.m_pVertices[i];
        if (!Put(out, line,
                 std::snprintf(line, sizeof line, "%g %g %g\r\n", double(v.x), double(v.y),
                               double(v.z))))
            return false;
    }
    for (int32_t k = 0; k < db.m_nTriangles; ++k) {
        const Triangle& t = db.m_pTriangles[k];
        if (!Put(out, line,
                 std::snprintf(line, sizeof line, "%d\r\n%d\r\n%d\r\n-1\r\n", int(t.i0), int(t.i1),
                               int(t.i2))))
            return false;
    }
    return true;
}

void* ParseSlcIntoNode(const char* path, float* sizeX, float* sizeY, float* sizeZ, void* node,
                       IModelFileReadCallback* callback) {
    // Model id -1 keeps this read out of the preparation progress.
    SLCDatabase slc(-1);
    if (!path || !slc.ReadSlcFile(path)) {
        if (callback)
            callback->ReadFailed(path ? slc.ReadError() : "no file named");
        return nullptr;
    }
    std::unique_ptr<VxNode> wrapper(NewSceneNode(node));
    if (!wrapper)
        return nullptr;
    void* handle = wrapper->SetSlcNodeGeometry(&slc, &AskReader, callback);
    if (!handle)
        return nullptr;
    wrapper->DeleteNode();
    double minX, maxX, minY, maxY, minZ, maxZ;
    slc.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    if (sizeX)
        *sizeX = float(maxX - minX);
    if (sizeY)
        *sizeY = float(maxY - minY);
    if (sizeZ)
        *sizeZ = float(maxZ - minZ);
    return handle;
}

} // namespace

void* Parse_SLC_File(const char* path, float* sizeX, float* sizeY, float* sizeZ, void* node,
                     IModelFileReadCallback* callback) {
    // Nothing is thrown across this export: a reader or node that throws
    // makes the answer null, as for a file that cannot be read.
    try {
        return ParseSlcIntoNode(path, sizeX, sizeY, sizeZ, node, callback);
    } catch (...) {
        platform::debug::Print("Exception\r\n");
        return nullptr;
    }
}

int WriteSTLtoASM(const char* path, FILE* out, IModelFileWriteCallback* /*callback*/) {
    if (!out)
        return 0;
    try {
        auto db = std::make_unique<Database>(0);
        db->m_bUseSse = IsPentium3CPU() ? 1 : 0;
        // A file that cannot be read is a failure, not an empty mesh: a
        // caller would otherwise take "0 0" for the model.
        if (db->ReadModelFile(path ? path : "") != Database::kRead) {
            platform::debug::Print("Exception %s\r\n", db->ReadError().c_str());
            return 0;
        }
        return WriteTextMesh(*db, out) ? 1 : 0;
    } catch (const char* text) {
        platform::debug::Print("Exception %s\r\n", text ? text : "");
        return 0;
    } catch (...) {
        platform::debug::Print("Exception\r\n");
        return 0;
    }
}
