#include "ModelGeometry.h"

#include "LinkBase/VxBox.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/SLCDatabase.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace {

VxBox BoxOf(double minX, double maxX, double minY, double maxY, double minZ, double maxZ) {
    return VxBox(float(minX), float(minY), float(minZ), float(maxX), float(maxY), float(maxZ));
}

// Appends `part` after the vertices and triangles of `into`, raising the part's
// vertex indices by the old vertex count. Both must be in float form.
bool Append(Database& into, Database& part) {
    // Meshes only noted are copied first: their triangles are appended.
    if (into.TakeDeferred() != Database::kRead || part.TakeDeferred() != Database::kRead)
        return false;
    if ((!into.m_pVertices && into.m_nVertices > 0) || (!part.m_pVertices && part.m_nVertices > 0))
        return false;
    const int64_t vertices = int64_t(into.m_nVertices) + part.m_nVertices;
    const int64_t triangles = int64_t(into.m_nTriangles) + part.m_nTriangles;
    if (vertices >= INT_MAX || triangles >= INT_MAX)
        return false;
    // One spare vertex, as the readers leave, for four-float loads at the end.
    std::unique_ptr<Vertex[]> v(new (std::nothrow) Vertex[std::size_t(vertices) + 1]());
    std::unique_ptr<Triangle[]> t(new (std::nothrow) Triangle[std::size_t(triangles) + 1]());
    if (!v || !t)
        return false;
    std::copy_n(into.m_pVertices.get(), into.m_nVertices, v.get());
    std::copy_n(part.m_pVertices.get(), part.m_nVertices, v.get() + into.m_nVertices);
    std::copy_n(into.m_pTriangles.get(), into.m_nTriangles, t.get());
    for (int32_t i = 0; i < part.m_nTriangles; ++i) {
        Triangle tri = part.m_pTriangles[i];
        tri.i0 += into.m_nVertices;
        tri.i1 += into.m_nVertices;
        tri.i2 += into.m_nVertices;
        t[into.m_nTriangles + i] = tri;
    }
    into.m_pVertices = std::move(v);
    into.m_nVertices = into.m_nVertexCapacity = int32_t(vertices);
    into.m_pTriangles = std::move(t);
    into.m_nTriangles = into.m_nTriangleCapacity = int32_t(triangles);
    return true;
}

} // namespace

bool ModelFileBox(const std::string& file, const float* matrix, VxBox& box) {
    try {
        Database db(-1);
        if (double b[6]; db.HeldTransformedBounds(file.c_str(), matrix, b)) {
            box = BoxOf(b[0], b[1], b[2], b[3], b[4], b[5]);
            return true;
        }
        if (db.ReadModelPoints(file.c_str()) != Database::kRead || db.m_nVertices <= 0)
            return false;
        double minX, maxX, minY, maxY, minZ, maxZ;
        db.GetTransformedBounds(minX, maxX, minY, maxY, minZ, maxZ, matrix);
        box = BoxOf(minX, maxX, minY, maxY, minZ, maxZ);
        return true;
    } catch (...) {
        // A cancelled or exhausted read is a box that cannot be given.
        return false;
    }
}

bool SlcFileBox(const std::string& file, const float* matrix, VxBox& box) {
    try {
        SLCDatabase slc(-1);
        if (!slc.ReadSlcFile(file.c_str()) || slc.LayerCount() <= 0)
            return false;
        double minX, maxX, minY, maxY, minZ, maxZ;
        slc.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
        slc.GetTransformedExtents(minX, maxX, minY, maxY, minZ, maxZ, matrix);
        box = BoxOf(minX, maxX, minY, maxY, minZ, maxZ);
        return true;
    } catch (...) {
        return false;
    }
}

// A node's triangles as the scene gives them: over the shared corners of the
// mesh the application holds, read from the file only where it holds none.
int ReadNodeGeometry(const std::string& file, int id, const float* matrix, Database** db) {
    const bool appending = *db != nullptr;
    try {
        if (appending) {
            Database part(id);
            if (part.ReadModelMesh(file.c_str()) != Database::kRead)
                return 1;
            if (matrix)
                part.Transform(matrix);
            return Append(**db, part) ? 0 : 1;
        }
        *db = new Database(id);
        if ((*db)->ReadModelMesh(file.c_str()) != Database::kRead)
            return -2;
        if (matrix)
            (*db)->Transform(matrix);
        return 0;
    } catch (const std::bad_alloc&) {
        return appending ? 1 : -2;
    }
}
