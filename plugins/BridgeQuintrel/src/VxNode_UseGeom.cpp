/*
 * Forwards the slicer's node interface to one toolkit node and converts meshes in both directions.
 * Queries and edits go straight to the node and fall back to values such as QxErrorFailed, zero or
 * an empty string when there is none. GetGeometry finds the polygon list child, composes the
 * matrices and, under a process-wide lock, builds new arrays that it moves into the database.
 * SetSlcNodeGeometry goes the other way: it gathers walls and caps layer by layer in local vectors
 * and inserts the finished mesh in one step.
 */
#include "BridgeQuintrel/VxNode_UseGeom.h"

#include "BridgeQuintrel/VxMatrix_UseGeom.h"

#include "VxGen/VxColors.h"

#include "qxscene/QxLoops.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include "SolidSlicer/Database.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/RasterEdge.h"
#include "SolidSlicer/SLCDatabase.h"
#include "SolidSlicer/SLCLayer.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace vx_node_use_geom {

// One lock shared by every wrapper, whichever node or database it works on. Being recursive, it
// can be taken again by the thread that already holds it.
std::recursive_mutex& GeometryLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Wraps null as well, so navigation past the last node still answers an object that must be
// deleted. The end is recognised by its GetInfo() being null, not by the returned pointer.
VxNode* Wrap(QxNode* node) {
    return new VxNode_UseGeom(node);
}

// Null gives the identity, so callers that must tell "no matrix" from an identity check the
// pointer themselves.
QxMatrix MatrixOf(const float* m16) {
    QxMatrix m;
    if (m16)
        std::memcpy(m.Data(), m16, sizeof(float) * 16);
    return m;
}

void ToVxBox(const QxBBox& b, VxBox& out) {
    out = VxBox(b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ);
}

// The node's mesh lives in a child of its own; the first polygon list found is used and any later
// one ignored. The node must not be null.
const QxNode* GeometryChild(const QxNode* node) {
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (node->GetChild(i)->GetType() == QxNode::kTypePolygonList)
            return node->GetChild(i);
    return nullptr;
}

// The unit normal of a triangle; the database's mark for one without area.
void Normal(const Vertex& a, const Vertex& b, const Vertex& c, Triangle& t) {
    // Widened to double before subtracting, so that short edges far from the origin lose less
    // precision. Corners (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,1): counter-clockwise seen
    // from the side it faces.
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Written as a negation so that a NaN length, from corners that are not finite, also takes
    // this branch.
    if (!(length > 0)) {
        t.nx = t.ny = t.nz = kDegenerateNormal;
        return;
    }
    t.nx = float(nx / length), t.ny = float(ny / length), t.nz = float(nz / length);
}

// Layers with more contour points than this keep their walls only: the
// caps' ear clipping grows with the square of the points (worse for spiky
// outlines), and a display mesh is not worth a stalled read.
constexpr uint32_t kMaxSlcCapPoints = 5000;

// One layer's contours chained from its edges (each edge runs on from where
// the one before ended; a loop closes where it comes back to its first
// point), triangulated as a split closes its cuts and laid at the layer's
// bottom (facing down) and top (facing up): with the walls every layer is a
// closed prism, so the display mesh encloses the layers' area times their
// height exactly.
void AddSlcCaps(const RasterEdge* edges, uint32_t count, float z0, float z1,
                std::vector<float>& vertices, std::vector<QxPolygonList::Triangle>& triangles) {
    if (count > kMaxSlcCapPoints)
        return;
    // The points are a flat list of x, y pairs shared by all loops of the layer; a loop holds
    // point numbers, not offsets into the list.
    std::vector<double> points;
    std::vector<std::vector<int32_t>> loops;
    for (uint32_t e = 0; e < count;) {
        const RasterEdge& first = edges[e];
        std::vector<int32_t> loop;
        for (;;) {
            // The only place where e advances: each loop takes at least one edge, so the outer
            // loop is sure to end.
            const RasterEdge& edge = edges[e++];
            // A point repeated (a zero-length edge) is taken once.
            if (loop.empty() || points[points.size() - 2] != edge.x0 || points.back() != edge.y0) {
                points.insert(points.end(), {double(edge.x0), double(edge.y0)});
                loop.push_back(int32_t(points.size() / 2 - 1));
            }
            // Exact comparison, so the ends must match to the bit. A square (0,0) to (1,0) to
            // (1,1) to (0,1) and back closes on its fourth edge with four points, because only
            // start points are stored.
            const bool closed = edge.x1 == first.x0 && edge.y1 == first.y0;
            if (closed || e == count || edges[e].x0 != edge.x1 || edges[e].y0 != edge.y1)
                break;
        }
        // One or two points enclose no area. Their coordinates stay in the list, since removing
        // them would shift the numbers used by later loops.
        if (loop.size() >= 3)
            loops.push_back(std::move(loop));
    }
    std::vector<int32_t> flat;
    qxscene::TriangulateLoops(points, loops, flat);
    if (flat.empty())
        return;
    // Every point is laid down twice, first the whole set at z0, then at z1. With 16 vertices
    // already present and 4 points, the bottom set starts at 16 and the top set at 20.
    const int32_t n = int32_t(points.size() / 2);
    const int32_t bottom = int32_t(vertices.size() / 3), top = bottom + n;
    for (const float z : {z0, z1})
        for (int32_t k = 0; k < n; ++k)
            vertices.insert(vertices.end(), {float(points[2 * std::size_t(k)]),
                                             float(points[2 * std::size_t(k) + 1]), z});
    for (std::size_t t = 0; t + 2 < flat.size(); t += 3) {
        triangles.push_back({{top + flat[t], top + flat[t + 1], top + flat[t + 2]}});
        // The last two corners are swapped, which reverses the winding and turns this copy
        // downwards.
        triangles.push_back({{bottom + flat[t], bottom + flat[t + 2], bottom + flat[t + 1]}});
    }
}

} // namespace vx_node_use_geom

VxNode_UseGeom& VxNode_UseGeom::operator=(const VxNode_UseGeom& other) {
    // Both wrappers now refer to the same toolkit node; no node is copied or released.
    m_pNode = other.m_pNode;
    return *this;
}

VxNode_UseGeom::~VxNode_UseGeom() = default;

VxNode* VxNode_UseGeom::GetParentNode() {
    return vx_node_use_geom::Wrap(m_pNode ? m_pNode->GetParentNode() : nullptr);
}
VxNode* VxNode_UseGeom::GetFirstChild() {
    return vx_node_use_geom::Wrap(m_pNode ? m_pNode->GetFirstChild() : nullptr);
}
VxNode* VxNode_UseGeom::GetLastChild() {
    return vx_node_use_geom::Wrap(m_pNode ? m_pNode->GetLastChild() : nullptr);
}
VxNode* VxNode_UseGeom::GetNextNode() {
    return vx_node_use_geom::Wrap(m_pNode ? m_pNode->GetNextNode() : nullptr);
}
VxNode* VxNode_UseGeom::GetPrevNode() {
    return vx_node_use_geom::Wrap(m_pNode ? m_pNode->GetPrevNode() : nullptr);
}

QxError VxNode_UseGeom::GetPropertyFileName(std::string& out) const {
    return m_pNode ? m_pNode->GetPropertyFileName(out) : QxErrorFailed;
}
std::string VxNode_UseGeom::GetPropertyFileName() const {
    return m_pNode ? m_pNode->GetPropertyFileName() : std::string();
}
// The model reads the new file at once, so that what the slicer collects
// from it next is that file's mesh; a file that cannot be read leaves the
// model as it was.
QxError VxNode_UseGeom::SetPropertyFileName(const char* path) {
    return m_pNode && path ? m_pNode->SetPropertyFileName(path, 1) : QxErrorFailed;
}

QxError VxNode_UseGeom::GetPropertyMatrix(VxMatrix& out, int option) {
    if (!m_pNode)
        return QxErrorFailed;
    QxMatrix m;
    const QxError error = m_pNode->GetPropertyMatrix(m, option);
    // Written whatever the toolkit answered, so the caller must look at the returned error before
    // using the matrix. Without a node, out is left alone.
    out.SetData(m.Data());
    return error;
}

QxError VxNode_UseGeom::SetPropertyMatrix(const VxMatrix& m) {
    const auto* floats = static_cast<const float*>(m.GetData());
    // A matrix without data is refused here, as MatrixOf would turn it into an identity and reset
    // the node's placement.
    if (!m_pNode || !floats)
        return QxErrorFailed;
    return m_pNode->SetPropertyMatrix(vx_node_use_geom::MatrixOf(floats));
}

int VxNode_UseGeom::GetVisibleFlag() const {
    return m_pNode ? m_pNode->GetVisibleFlag() : 0;
}
void VxNode_UseGeom::SetVisibleFlag(int visible) {
    if (m_pNode)
        m_pNode->SetVisibleFlag(visible);
}
QxNodeType VxNode_UseGeom::NodeType() const {
    // The number is taken over unchanged, so the interface's enum has to keep the same values as
    // the toolkit's types; the subtype below works the same way.
    return m_pNode ? QxNodeType(m_pNode->GetType()) : QxNodeTypeOther;
}
QxNodeSubType VxNode_UseGeom::NodeSubType() const {
    return m_pNode ? QxNodeSubType(m_pNode->GetSubType()) : QxNodeSubTypeOther;
}
int VxNode_UseGeom::IsGroupNode() {
    return m_pNode && m_pNode->IsModel();
}
int VxNode_UseGeom::IsBoxNode() {
    return m_pNode && m_pNode->GetType() == QxNode::kTypeBox;
}
void* VxNode_UseGeom::GetInfo() {
    // The toolkit node itself, still owned by the toolkit; code that gets it as void* casts it
    // back to QxNode*.
    return m_pNode;
}
std::string VxNode_UseGeom::GetId() {
    return m_pNode ? m_pNode->GetItemID().GetString() : std::string();
}
QxError VxNode_UseGeom::RemovePropertyUserData(const char* key) {
    return m_pNode ? m_pNode->RemovePropertyUserData(key) : QxErrorFailed;
}
QxError VxNode_UseGeom::RemovePropertyUserData(const char* section, const char* key) {
    return m_pNode ? m_pNode->RemovePropertyUserData(section, key) : QxErrorFailed;
}
QxError VxNode_UseGeom::SetPropertyColor(VxColor& color) {
    QxColor c;
    c.red = color.red, c.green = color.green, c.blue = color.blue;
    return m_pNode ? m_pNode->SetPropertyColor(c) : QxErrorFailed;
}
QxError VxNode_UseGeom::GetPropertyColor(VxColor& color) {
    QxColor c;
    // Any toolkit error is reported as QxErrorFailed, and the caller's colour is then left
    // untouched.
    if (!m_pNode || m_pNode->GetPropertyColor(c) != QxErrorNone)
        return QxErrorFailed;
    color.red = c.red, color.green = c.green, color.blue = c.blue;
    return QxErrorNone;
}

QxError VxNode_UseGeom::GetPropertyBoundingBox(VxBox& out, int option, const VxMatrix* m) {
    if (!m_pNode)
        return QxErrorFailed;
    // A matrix object without data counts as no matrix: the toolkit then gets null rather than an
    // identity.
    const auto* floats = m ? static_cast<const float*>(m->GetData()) : nullptr;
    const QxMatrix extra = vx_node_use_geom::MatrixOf(floats);
    QxBBox box;
    const QxError error = m_pNode->GetPropertyBoundingBox(box, option, floats ? &extra : nullptr);
    vx_node_use_geom::ToVxBox(box, out);
    return error;
}

QxError VxNode_UseGeom::GetPropertyBoundingBox(VxBox& out, float* m16) {
    if (!m_pNode)
        return QxErrorFailed;
    const QxMatrix extra = vx_node_use_geom::MatrixOf(m16);
    QxBBox box;
    const QxError error = m_pNode->GetPropertyBoundingBox(box, 0, m16 ? &extra : nullptr);
    vx_node_use_geom::ToVxBox(box, out);
    return error;
}

int VxNode_UseGeom::GetGeometry(int id, Database** db, bool applyMatrix) {
    if (!m_pNode || !db)
        return -1;
    const QxNode* geometry = vx_node_use_geom::GeometryChild(m_pNode);
    const auto& mesh = geometry ? geometry->GetPolygonList() : nullptr;
    if (!mesh)
        return -1;
    // The vertices as the toolkit places them in the node's frame (the mesh's
    // units), then in its parent's with the node's own matrix.
    QxMatrix m = m_pNode->GetMeshMatrix();
    QxMatrix own;
    geometry->GetPropertyMatrix(own, 1);
    // The order matters with row vectors, where the factor on the right acts last. Scaling by 10
    // and then moving by 5 takes x = 1 to 15; the other way round it would be 60.
    m *= own;
    QxMatrix nodeMatrix;
    m_pNode->GetPropertyMatrix(nodeMatrix, 1);
    // Without applyMatrix the vertices stay in the node's own frame.
    if (applyMatrix && !nodeMatrix.IsIdent())
        m *= nodeMatrix;
    const bool transform = !m.IsIdent();

    // Held until the return, so reading the index list and exchanging the database's arrays are
    // one step for other threads that come through here.
    std::lock_guard<std::recursive_mutex> lock(vx_node_use_geom::GeometryLock());
    std::vector<int32_t> list;
    mesh->GetPolyListData(list);
    const int32_t vertices = mesh->GetVertexCount();
    // A triangle takes three corners and a negative entry, so a list of 9 entries has room for (9
    // - 1) / 4 = 2. This sizes the new array, and the loop below stops at it.
    const int32_t places = int32_t((list.size() - 1) / 4);
    const bool fresh = *db == nullptr;
    Database* target = *db;
    try {
        if (fresh)
            target = new Database(id);
        const int32_t oldV = fresh ? 0 : target->m_nVertices;
        const int32_t oldT = fresh ? 0 : target->m_nTriangles;
        // Old and new contents are put together in fresh arrays and handed over only when
        // complete, so running out of memory leaves an existing database as it was.
        auto v = std::make_unique<Vertex[]>(std::size_t(oldV) + vertices + 1);
        auto t = std::make_unique<Triangle[]>(std::size_t(oldT) + places);
        if (oldV)
            std::memcpy(v.get(), target->m_pVertices.get(), sizeof(Vertex) * std::size_t(oldV));
        if (oldT)
            std::memcpy(t.get(), target->m_pTriangles.get(), sizeof(Triangle) * std::size_t(oldT));
        for (int32_t i = 0; i < vertices; ++i) {
            float x = mesh->GetVertex(i)[0], y = mesh->GetVertex(i)[1], z = mesh->GetVertex(i)[2];
            if (transform)
                m.WorldTransform(x, y, z);
            // Stored behind the old vertices and already transformed, as the normals below are
            // computed from these positions.
            v[std::size_t(oldV + i)] = {x, y, z};
        }
        // Polygons of the index list: the first three corners of each make a
        // triangle; fewer corners, or more, are counted as dropped.
        int dropped = 0;
        int32_t written = 0;
        std::size_t at = 0;
        // The entries 0, 1, 2, 3, -1 give the triangle 0, 1, 2 and one dropped corner.
        while (at < list.size() && written < places) {
            int32_t corner[3];
            int n = 0;
            while (at < list.size() && list[at] >= 0) {
                if (n < 3)
                    corner[n] = list[at];
                else
                    ++dropped;
                ++n;
                ++at;
            }
            // Tells the end of the list from a polygon that is too short: a short one counts as
            // one drop, however many corners it had, but at the final entry it is not counted.
            const bool last = at + 1 >= list.size();
            ++at; // the negative entry
            if (n < 3) {
                if (!last)
                    ++dropped;
                continue;
            }
            Triangle& tri = t[std::size_t(oldT + written)];
            // The mesh numbers its vertices from 0, so appending to a database of 100 vertices
            // turns corner 0 into 100.
            tri.i0 = corner[0] + oldV, tri.i1 = corner[1] + oldV, tri.i2 = corner[2] + oldV;
            vx_node_use_geom::Normal(v[std::size_t(tri.i0)], v[std::size_t(tri.i1)],
                                     v[std::size_t(tri.i2)], tri);
            ++written;
        }
        // From here on no memory is allocated, so the arrays and their counts change together.
        target->m_pVertices = std::move(v);
        target->m_nVertices = target->m_nVertexCapacity = oldV + vertices;
        target->m_pTriangles = std::move(t);
        target->m_nTriangles = oldT + written;
        // The capacity covers all places allocated, which can be more than the triangles written
        // when polygons were too short.
        target->m_nTriangleCapacity = oldT + places;
        if (fresh) {
            // Set only for a new database; an existing one keeps its setting. The caller's pointer
            // is filled in last, once the database is complete.
            target->m_bUseSse = IsPentium3CPU() ? 1 : 0;
            *db = target;
        }
        return dropped;
    } catch (const std::bad_alloc&) {
        // Only a database made in this call is deleted. If its own construction failed, target is
        // still null and the delete does nothing.
        if (fresh) {
            delete target;
            *db = nullptr;
        }
        return -1;
    }
}

void* VxNode_UseGeom::SetSlcNodeGeometry(SLCDatabase* slc, SlcProgress progress, void* context) {
    // The scene is not touched until the insertion at the end, so a cancelled read needs no
    // undoing.
    if (!m_pNode || !slc)
        return nullptr;
    std::vector<float> vertices;
    std::vector<QxPolygonList::Triangle> triangles;
    const int32_t layers = slc->LayerCount();
    for (int32_t i = 0; i < layers; ++i) {
        // Reports the share of layers already done: with 4 layers 0, 0.25, 0.5 and 0.75, never 1.
        if (progress && progress(context, float(i) / float(layers > 0 ? layers : 1)))
            return nullptr;
        SLCLayer* layer = slc->Layer(i);
        // Layers at 1, 2 and 4 get walls from 1 to 2, 2 to 4 and 4 to 6. A single layer has no
        // neighbour to measure from and uses the database's layer thickness.
        const float z0 = layer->m_Z;
        // A layer stands up to the next one; the last as high as the one below.
        const float z1 = i + 1 < layers ? slc->Layer(i + 1)->m_Z
                         : i > 0        ? z0 + (z0 - slc->Layer(i - 1)->m_Z)
                                        : z0 + float(slc->m_LayerThickness);
        uint32_t count = 0;
        const std::unique_ptr<RasterEdge[]> edges = layer->GetEdges(count);
        for (uint32_t e = 0; e < count; ++e) {
            const RasterEdge& edge = edges[e];
            // Each wall has four vertices of its own: start and end at the bottom, then end and
            // start at the top. Two triangles share the diagonal from base to base + 2.
            const int32_t base = int32_t(vertices.size() / 3);
            vertices.insert(vertices.end(), {edge.x0, edge.y0, z0, edge.x1, edge.y1, z0, edge.x1,
                                             edge.y1, z1, edge.x0, edge.y0, z1});
            // Wound so that the face looks to the right of the edge: outwards
            // of a contour running counter-clockwise, into a hole's opening.
            triangles.push_back({{base, base + 1, base + 2}});
            triangles.push_back({{base, base + 2, base + 3}});
        }
        // Adds its own vertices behind the walls' and takes its base from the vector's size, so it
        // may run only after this layer's walls are complete.
        vx_node_use_geom::AddSlcCaps(edges.get(), count, z0, z1, vertices, triangles);
    }
    // The vectors are moved into the mesh, which is immutable from here on, and are not to be used
    // again.
    auto mesh = std::make_shared<const QxPolygonList>(std::move(vertices), std::move(triangles));
    return m_pNode->InsertPolygonList(std::move(mesh), nullptr, QxNode::kAfterLast);
}

QxError VxNode_UseGeom::GetPropertyUserData(const char* section, const char* key,
                                            std::string& out) {
    return m_pNode ? m_pNode->GetPropertyUserData(section, key, out) : QxErrorFailed;
}
QxError VxNode_UseGeom::GetPropertyUserData(const char* key, std::string& out) {
    return m_pNode ? m_pNode->GetPropertyUserData(key, out) : QxErrorFailed;
}
QxError VxNode_UseGeom::SetPropertyUserData(const char* section, const char* key,
                                            const char* value) {
    return m_pNode ? m_pNode->SetPropertyUserData(section, key, value) : QxErrorFailed;
}
QxError VxNode_UseGeom::SetPropertyUserData(const char* key, const char* value) {
    return m_pNode ? m_pNode->SetPropertyUserData(key, value) : QxErrorFailed;
}
QxError VxNode_UseGeom::RemoveNode() {
    return m_pNode ? m_pNode->RemoveNode() : QxErrorFailed;
}
int VxNode_UseGeom::UnselectNode() {
    // Turns the toolkit's error code into 1 for success and 0 for failure or no node.
    return m_pNode && m_pNode->GetScene()->UnselectNode(m_pNode) == QxErrorNone;
}
int VxNode_UseGeom::IsSelectedNode() {
    return m_pNode && m_pNode->GetScene()->IsSelectedNode(m_pNode);
}
void VxNode_UseGeom::DeleteNode() {
    // Only lets go of the pointer: the toolkit node stays in its scene, and this wrapper becomes
    // the null node. RemoveNode is the call that acts on the node itself.
    m_pNode = nullptr;
}
void VxNode_UseGeom::SetDfltColor(int recurse) {
    SetNodeDfltColor(m_pNode, recurse != 0);
}
