/*
 * Implements the nodes of the scene tree: walking it, changing it, building simple solids, writing
 * meshes to files and reading properties and boxes. Changes of matrix, parent, visibility and data
 * check their arguments first and are then carried out by QxSceneEdit; for a new matrix, parent or
 * mesh the scene's event sinks are asked in between and can refuse. A new node gets its matrix,
 * mesh and data before QxSceneEdit::Insert hands it to the tree. Positions in the tray come from
 * multiplying matrices from a node outwards through its parents.
 */
#include "qxscene/QxNode.h"

#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include "MeshFiles.h"
#include "ParallelTasks.h"
#include "PartOutput.h"
#include "ReaderPlugins.h"
#include "SceneEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// A marker to compare with, not to dereference: all address bits are set, which keeps it distinct
// from nullptr.
QxNode* const QxNode::kAfterLast = reinterpret_cast<QxNode*>(~std::uintptr_t(0));

namespace {

// The reserved keys. SetPropertyUserData without a section refuses them, so they change through
// SetSysData, which in turn accepts no others.
const char* const kQxNodeSysKeys[] = {"LockMode", "ObjName", "Units",
                                      "Material", "Color",   "OrgFname"};

// Joins the two parts as "section@key", the single key under which QxSceneEdit::SetData is given a
// sectioned entry.
std::string QxNodeSectioned(const char* section, const char* key) {
    return std::string(section ? section : "") + "@" + (key ? key : "");
}

// The title of a path: its last component without the extension.
std::string QxNodeFileTitle(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes, and a leading dot is kept: "part.v2.stl" gives "part.v2",
    // while ".stl" stays ".stl".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

// The first point sets the box instead of widening it, so what the box held before does not matter
// as long as `any` starts false.
void QxNodeAddPoint(QxBBox& box, bool& any, float x, float y, float z) {
    if (!any) {
        box.minX = box.maxX = x, box.minY = box.maxY = y, box.minZ = box.maxZ = z;
        any = true;
        return;
    }
    box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
    box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
    box.minZ = std::min(box.minZ, z), box.maxZ = std::max(box.maxZ, z);
}

// Whether `m` maps boxes to boxes (no rotation or shear), so the corners of
// a mesh's box give the exact box of the mapped mesh.
bool QxNodeIsAxisAligned(const QxMatrix& m) {
    // Scaling, mirroring and moving pass. The comparisons are exact, so a tiny leftover of a
    // rotation counts as one and sends CollectBox to the vertices, which costs time but not
    // accuracy.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != c && m.Cell(r, c) != 0)
                return false;
    return m.Cell(0, 3) == 0 && m.Cell(1, 3) == 0 && m.Cell(2, 3) == 0 && m.Cell(3, 3) == 1;
}

// The box of the mesh's vertices moved by `m`, on the processors in bands
// whose boxes are merged (the smallest and largest values, whatever the
// order); false for a mesh without vertices.
bool QxNodeMeshBox(const QxPolygonList& mesh, const QxMatrix& m, QxBBox& out) {
    const int32_t count = mesh.GetVertexCount();
    constexpr int32_t kBand = 65536;
    // Rounds up: 100000 vertices give (100000 + 65535) / 65536 = 2 bands, the second one ending at
    // vertex 100000. The sum is 64-bit because a count near the int32 limit would overflow.
    const std::size_t bands = std::size_t((int64_t(count) + kBand - 1) / kBand);
    std::vector<QxBBox> boxes(bands);
    // Chars and not bools, because std::vector<bool> packs neighbours into one word and bands
    // finishing together would then race on it.
    std::vector<char> found(bands, 0);
    qxscene::ParallelTasks(bands, [&](std::size_t band) {
        QxBBox b;
        bool any = false;
        const int32_t end = int32_t(std::min<int64_t>(int64_t(band + 1) * kBand, count));
        for (int32_t i = int32_t(band) * kBand; i < end; ++i) {
            const float* p = mesh.GetVertex(i);
            float x = p[0], y = p[1], z = p[2];
            m.WorldTransform(x, y, z);
            QxNodeAddPoint(b, any, x, y, z);
        }
        boxes[band] = b;
        found[band] = any;
    });
    bool any = false;
    for (std::size_t band = 0; band < bands; ++band)
        if (found[band]) {
            // Two opposite corners are enough to merge a box, as each holds all three of its
            // extremes on one side. Bands without points are skipped, since their boxes were never
            // set.
            QxNodeAddPoint(out, any, boxes[band].minX, boxes[band].minY, boxes[band].minZ);
            QxNodeAddPoint(out, any, boxes[band].maxX, boxes[band].maxY, boxes[band].maxZ);
        }
    return any;
}

} // namespace

QxNode::QxNode(QxScene* scene, int type, int subType)
    : m_pScene(scene), m_nType(type), m_nSubType(subType) {}

QxNode::~QxNode() = default;

// A polygon list directly under a model is that model's own geometry, unless InsertPolyList marked
// it as a node of its own. SetParentNode and RemoveNode refuse such a child, so it stays with its
// model.
bool QxNode::IsGeometryChild() const {
    return m_nType == kTypePolygonList && !m_bOwnNode && m_pParent && m_pParent->IsModel();
}

// Document 3 and node 17 give "3;17".
QxItemID QxNode::GetItemID() const {
    const std::string text =
        std::to_string(m_pScene->GetDocumentNumber()) + ";" + std::to_string(m_nNumber);
    return QxItemID(text.c_str());
}

// Searches the parent's children from the front, so every step to a sibling takes time in
// proportion to their number. A node without a parent gives -1, which GetNextNode and GetPrevNode
// rely on before they touch m_pParent.
int QxNode::IndexInParent() const {
    if (!m_pParent)
        return -1;
    const auto& siblings = m_pParent->m_Children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            return int(i);
    return -1;
}

QxNode* QxNode::GetFirstChild() const {
    return m_Children.empty() ? nullptr : m_Children.front().get();
}

QxNode* QxNode::GetLastChild() const {
    return m_Children.empty() ? nullptr : m_Children.back().get();
}

QxNode* QxNode::GetNextNode() const {
    const int i = IndexInParent();
    if (i < 0 || i + 1 >= m_pParent->GetChildCount())
        return nullptr;
    return m_pParent->GetChild(i + 1);
}

QxNode* QxNode::GetPrevNode() const {
    const int i = IndexInParent();
    return i > 0 ? m_pParent->GetChild(i - 1) : nullptr;
}

// Depth-first order: first the children, then the next sibling of the nearest ancestor that has
// one. The climb ends at `top`, so the siblings of `top` are not visited; a null `top` lets the
// walk run to the end of the whole tree.
QxNode* QxNode::GetNextInTree(const QxNode* top) const {
    if (!m_Children.empty())
        return m_Children.front().get();
    for (const QxNode* n = this; n && n != top; n = n->m_pParent)
        if (QxNode* next = n->GetNextNode())
            return next;
    return nullptr;
}

// --- changes ---

QxError QxNode::SetPropertyMatrix(const QxMatrix& m) {
    // An equal matrix is a success without a question to the sinks or an edit.
    if (m == m_Matrix)
        return QxErrorNone;
    QxNode* self = this;
    if (!m_pScene->Ask([&](QxEvents& e) { return e.OnNodeChangingMatrix(self, m); }))
        return QxErrorFailed;
    QxSceneEdit::SetMatrix(*m_pScene, *this, m);
    return QxErrorNone;
}

QxError QxNode::SetParentNode(QxNode* parent, const QxNode* after) {
    // The root has no parent and cannot move, a node stays within its scene, and only a group that
    // is not a model can receive it.
    if (!parent || !m_pParent || parent->m_pScene != m_pScene || IsGeometryChild() ||
        parent->IsModel() || parent->m_nType != kTypeGroup)
        return QxErrorFailed;
    // Climbs from the new parent to the root: meeting this node there would mean hanging it below
    // itself, which would cut the branch off the tree in a loop.
    for (const QxNode* n = parent; n; n = n->m_pParent)
        if (n == this)
            return QxErrorFailed;
    const int index = QxSceneEdit::IndexAfter(*parent, after, this);
    // Dropping a node where it already stands succeeds before any sink is asked.
    if (parent == m_pParent && index == IndexInParent())
        return QxErrorNone;
    QxNode* self = this;
    if (!m_pScene->Ask([&](QxEvents& e) { return e.OnNodeChangingParent(self, parent); }))
        return QxErrorFailed;
    QxSceneEdit::Move(*m_pScene, *this, *parent, index);
    return QxErrorNone;
}

QxError QxNode::RemoveNode() {
    if (!m_pParent || IsGeometryChild())
        return QxErrorFailed;
    QxSceneEdit::Remove(*m_pScene, *this);
    return QxErrorNone;
}

// Flags are compared as truth values, so 5 on a visible node changes nothing.
QxError QxNode::SetVisibleFlag(int visible) {
    if ((visible != 0) != m_bVisible)
        QxSceneEdit::SetVisible(*m_pScene, *this, visible != 0);
    return QxErrorNone;
}

// Kept as text such as "&255:128:0", the form GetPropertyColor parses.
QxError QxNode::SetPropertyColor(const QxColor& color) {
    char text[32];
    std::snprintf(text, sizeof text, "&%d:%d:%d", color.red, color.green, color.blue);
    return SetSysData("Color", text);
}

QxError QxNode::SetPropertyUserData(const char* key, const char* value) {
    if (!key || !*key || IsSysData(key))
        return QxErrorFailed;
    // The change is tried on a copy, so that a key or value which QxNodeData refuses is reported
    // before QxSceneEdit touches the node.
    QxNodeData probe = m_Data;
    if (probe.SetUserData(key, value) != 0)
        return QxErrorFailed;
    // A null or empty value is passed on as no value, exactly what RemovePropertyUserData passes
    // to take an entry away.
    QxSceneEdit::SetData(*m_pScene, *this, key,
                         value && *value ? std::optional<std::string>(value) : std::nullopt);
    return QxErrorNone;
}

QxError QxNode::SetPropertyUserData(const char* section, const char* key, const char* value) {
    // Without a section this is the plain call, including its refusal of reserved keys. With one,
    // "Color" is an ordinary key, because it is stored apart from the reserved "Color".
    if (!section || !*section)
        return SetPropertyUserData(key, value);
    if (!key || !*key)
        return QxErrorFailed;
    QxNodeData probe = m_Data;
    if (probe.SetUserData(section, key, value) != 0)
        return QxErrorFailed;
    QxSceneEdit::SetData(*m_pScene, *this, QxNodeSectioned(section, key),
                         value && *value ? std::optional<std::string>(value) : std::nullopt);
    return QxErrorNone;
}

// Removing a key that is not there is a failure and causes no edit; `old` serves only to find that
// out.
QxError QxNode::RemovePropertyUserData(const char* key) {
    std::string old;
    if (!key || IsSysData(key) || m_Data.GetUserData(key, old) != 0)
        return QxErrorFailed;
    QxSceneEdit::SetData(*m_pScene, *this, key, std::nullopt);
    return QxErrorNone;
}

QxError QxNode::RemovePropertyUserData(const char* section, const char* key) {
    if (!section || !*section)
        return RemovePropertyUserData(key);
    std::string old;
    if (m_Data.GetUserData(section, key, old) != 0)
        return QxErrorFailed;
    QxSceneEdit::SetData(*m_pScene, *this, QxNodeSectioned(section, key), std::nullopt);
    return QxErrorNone;
}

// The counterpart of SetPropertyUserData for reserved keys: the same trial on a copy and the same
// meaning of an empty value, but limited to what IsWritable allows.
QxError QxNode::SetSysData(const char* key, const char* value) {
    if (!IsWritable(key))
        return QxErrorFailed;
    QxNodeData probe = m_Data;
    if (probe.SetUserData(key, value) != 0)
        return QxErrorFailed;
    QxSceneEdit::SetData(*m_pScene, *this, key,
                         value && *value ? std::optional<std::string>(value) : std::nullopt);
    return QxErrorNone;
}

// The unit is given in micrometres: 1000 stands for a millimetre, 25400 for an inch.
QxError QxNode::SetNodeUnits(int micrometresPerUnit) {
    if (micrometresPerUnit <= 0)
        return QxErrorFailed;
    return SetSysData("Units", std::to_string(micrometresPerUnit).c_str());
}

namespace {

// One dialog shared by all nodes, created on first use so that it does not depend on the order in
// which static objects are set up. It is empty until SetUnitsDialog fills it.
QxNode::UnitsDialog& QxNodeUnitsDialog() {
    static QxNode::UnitsDialog dialog;
    return dialog;
}

} // namespace

void QxNode::SetUnitsDialog(UnitsDialog dialog) {
    QxNodeUnitsDialog() = std::move(dialog);
}

// Returns 1 when units were set and 2 when the dialog declined or the value was refused. A
// proposal of 0 or less starts from the current units, and without a dialog the starting value is
// applied directly.
int QxNode::OpenUnitsDialog(int proposal) {
    int units = proposal > 0 ? proposal : GetNodeUnits();
    const UnitsDialog& dialog = QxNodeUnitsDialog();
    if (dialog && !dialog(*this, units))
        return 2;
    return SetNodeUnits(units) == QxErrorNone ? 1 : 2;
}

// --- insertion ---

// A model takes children only while its reader fills it (before it is added
// to the scene): a reader of a scene or an assembly file inserts the file's
// nodes into the model, which then stands for the whole file.
bool QxNode::TakesChildren() const {
    // A model counts as being in the scene once FindNode returns this very node for its number.
    return m_nType == kTypeGroup && (!IsModel() || m_pScene->FindNode(m_nNumber) != this);
}

// A null matrix keeps the one MakeModelNode gave the node. When the file cannot be made into a
// node, the tree is unchanged and the reason is left in the scene's m_sError.
QxNode* QxNode::InsertFile(const char* path, const QxMatrix* matrix, const QxNodeData* data,
                           const QxNode* after) {
    if (!TakesChildren())
        return nullptr;
    std::string error;
    std::unique_ptr<QxNode> node = qxscene::MakeModelNode(*m_pScene, path, data, error);
    if (!node) {
        m_pScene->m_sError = error;
        return nullptr;
    }
    if (matrix)
        node->m_Matrix = *matrix;
    return QxSceneEdit::Insert(*m_pScene, *this, after, std::move(node));
}

QxNode* QxNode::InsertGroupNode(const QxMatrix* matrix, const QxNodeData* data,
                                const QxNode* after) {
    if (!TakesChildren())
        return nullptr;
    std::unique_ptr<QxNode> node = QxSceneEdit::MakeNode(*m_pScene, kTypeGroup, kSubGroup);
    if (matrix)
        node->m_Matrix = *matrix;
    if (data)
        node->m_Data = *data;
    return QxSceneEdit::Insert(*m_pScene, *this, after, std::move(node));
}

QxNode* QxNode::InsertPolygonList(std::shared_ptr<const QxPolygonList> mesh, const QxMatrix* matrix,
                                  const QxNode* after) {
    // A model in the scene takes one polygon list: its mesh (readers give it
    // this way).
    if (!mesh || m_nType != kTypeGroup || (IsModel() && GetModelMesh() && !TakesChildren()))
        return nullptr;
    // m_bOwnNode is not set here, so under a model the new node becomes its geometry child, the
    // one GetModelMesh and Reload look for.
    std::unique_ptr<QxNode> node = QxSceneEdit::MakeNode(*m_pScene, kTypePolygonList, kSubNone);
    node->m_pMesh = std::move(mesh);
    if (matrix)
        node->m_Matrix = *matrix;
    return QxSceneEdit::Insert(*m_pScene, *this, after, std::move(node));
}

QxNode* QxNode::InsertPolyList(std::shared_ptr<const QxPolygonList> mesh, const QxMatrix* matrix,
                               const QxNodeData* data, const QxNode* after) {
    if (!mesh || !TakesChildren())
        return nullptr;
    std::unique_ptr<QxNode> node = QxSceneEdit::MakeNode(*m_pScene, kTypePolygonList, kSubNone);
    node->m_pMesh = std::move(mesh);
    // Keeps the list a separate node even under a model: it can be moved and removed, and the
    // model's units do not scale it.
    node->m_bOwnNode = true;
    if (matrix)
        node->m_Matrix = *matrix;
    if (data)
        node->m_Data = *data;
    return QxSceneEdit::Insert(*m_pScene, *this, after, std::move(node));
}

QxNode* QxNode::InsertBox(const QxBBox& box, const QxMatrix* matrix, const QxNode* after) {
    if (!TakesChildren())
        return nullptr;
    std::unique_ptr<QxNode> node = QxSceneEdit::MakeNode(*m_pScene, kTypeBox, kSubNone);
    node->m_pMesh = qxscene::UnitCube();
    // The unit cube is scaled and moved onto the box, so that the box is all
    // the tray file needs to keep: its matrix.
    QxMatrix m;
    // Scale first, then move: for x from 10 to 30 the cube is stretched by 20 and shifted by 10,
    // so 0 lands on 10 and 1 on 30. In the other order the shift would be stretched too. The
    // caller's matrix is multiplied on last and so acts on the placed box.
    m.Scale(box.maxX - box.minX, box.maxY - box.minY, box.maxZ - box.minZ);
    m.WorldTranslate(box.minX, box.minY, box.minZ);
    if (matrix)
        m *= *matrix;
    node->m_Matrix = m;
    return QxSceneEdit::Insert(*m_pScene, *this, after, std::move(node));
}

namespace {

// Triangles of welded vertices, each turned to face away from `centre` (the
// solids are convex around it).
struct QxNodeSolid {
    std::vector<float> vertices;
    std::vector<QxPolygonList::Triangle> triangles;
    // Returns the index of the new vertex, three floats to each: after the first call the vector
    // holds 3 floats, and 3 / 3 - 1 is 0.
    int32_t Add(double x, double y, double z) {
        vertices.insert(vertices.end(), {float(x), float(y), float(z)});
        return int32_t(vertices.size() / 3 - 1);
    }
    // Takes the normal from the corner order and its dot product with the way from `centre` to the
    // middle of the face. A negative result means the normal points inwards, and swapping two
    // corners turns it round. Callers can therefore pass corners in either order, provided that
    // `centre` lies inside the solid.
    void Face(int32_t a, int32_t b, int32_t c, const double centre[3]) {
        const float *p = &vertices[3 * std::size_t(a)], *q = &vertices[3 * std::size_t(b)],
                    *r = &vertices[3 * std::size_t(c)];
        const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
        double out = 0;
        for (int k = 0; k < 3; ++k)
            out += n[k] * ((p[k] + q[k] + r[k]) / 3.0 - centre[k]);
        triangles.push_back(out >= 0 ? QxPolygonList::Triangle{{a, b, c}}
                                     : QxPolygonList::Triangle{{a, c, b}});
    }
};

// A cylinder or cone from a (radius r) to b (radius r at the top too, or an
// apex); rings of `n` corners about the axis.
std::shared_ptr<const QxPolygonList> QxNodeTube(const float a[3], const float b[3], double r,
                                                bool apex, int n) {
    const double w0[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double h = std::sqrt(w0[0] * w0[0] + w0[1] * w0[1] + w0[2] * w0[2]);
    // Written as negated comparisons so that NaN is refused as well. A zero height would leave no
    // axis to divide by, and fewer than three corners enclose nothing.
    if (!(h > 0) || !(r > 0) || !std::isfinite(h + r) || n < 3)
        return nullptr;
    const double w[3] = {w0[0] / h, w0[1] / h, w0[2] / h};
    // Any direction across the axis, then the third one.
    const double pick[3] = {std::fabs(w[0]) < 0.9 ? 1.0 : 0.0, std::fabs(w[0]) < 0.9 ? 0.0 : 1.0,
                            0};
    // The helper axis is x unless the tube runs mostly along x, then y; this keeps the cross
    // product well away from zero length. For an axis of (0, 0, 1) it gives u = (0, -1, 0) and
    // below v = (1, 0, 0).
    double u[3] = {pick[1] * w[2] - pick[2] * w[1], pick[2] * w[0] - pick[0] * w[2],
                   pick[0] * w[1] - pick[1] * w[0]};
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& c : u)
        c /= lu;
    const double v[3] = {w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2],
                         w[0] * u[1] - w[1] * u[0]};
    QxNodeSolid solid;
    // A point inside the solid, for Face to turn the triangles by: halfway up a cylinder, a
    // quarter of the way up a cone, where its centre of mass lies.
    const double centre[3] = {a[0] + w0[0] / (apex ? 4 : 2), a[1] + w0[1] / (apex ? 4 : 2),
                              a[2] + w0[2] / (apex ? 4 : 2)};
    std::vector<int32_t> low(static_cast<std::size_t>(n)), high(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * i / n, c = r * std::cos(t), s = r * std::sin(t);
        low[std::size_t(i)] = solid.Add(a[0] + c * u[0] + s * v[0], a[1] + c * u[1] + s * v[1],
                                        a[2] + c * u[2] + s * v[2]);
        if (!apex)
            high[std::size_t(i)] = solid.Add(b[0] + c * u[0] + s * v[0], b[1] + c * u[1] + s * v[1],
                                             b[2] + c * u[2] + s * v[2]);
    }
    const int32_t top = apex ? solid.Add(b[0], b[1], b[2]) : -1;
    for (int i = 0; i < n; ++i) {
        // The remainder joins the last corner back to the first, so the seam uses the same
        // vertices and the surface closes.
        const std::size_t j = std::size_t((i + 1) % n), k = std::size_t(i);
        if (apex) {
            solid.Face(low[k], low[j], top, centre);
        } else {
            solid.Face(low[k], low[j], high[j], centre);
            solid.Face(low[k], high[j], high[k], centre);
        }
        // The flat ends are fans from corner 0, which leave out the first and last step because
        // those would repeat a corner. With n = 4 the steps 1 and 2 give the triangles 0-1-2 and
        // 0-2-3.
        if (i > 0 && i + 1 < n) {
            solid.Face(low[0], low[k], low[j], centre);
            if (!apex)
                solid.Face(high[0], high[k], high[j], centre);
        }
    }
    return std::make_shared<const QxPolygonList>(std::move(solid.vertices),
                                                 std::move(solid.triangles));
}

// Builds a sphere from two poles and rings - 1 circles of `n` corners between them. With n = 8
// there are 4 rings, hence 3 circles, 2 + 3 * 8 = 26 vertices and 48 triangles. From 3 to 5
// corners leave a single circle, so the poles' triangles alone form the solid.
std::shared_ptr<const QxPolygonList> QxNodeSphere(const float c[3], double r, int n) {
    if (!(r > 0) || !std::isfinite(r) || n < 3)
        return nullptr;
    const int rings = std::max(2, n / 2);
    QxNodeSolid solid;
    const double centre[3] = {c[0], c[1], c[2]};
    const int32_t north = solid.Add(c[0], c[1], c[2] + r);
    std::vector<std::vector<int32_t>> ring(std::size_t(rings - 1));
    for (int j = 1; j < rings; ++j) {
        // The angle is counted from the north pole, and its end values are left out: there the
        // circle would shrink to a point, which the poles already supply as one vertex each.
        const double phi = M_PI * j / rings, z = r * std::cos(phi), s = r * std::sin(phi);
        for (int i = 0; i < n; ++i) {
            const double t = 2 * M_PI * i / n;
            ring[std::size_t(j - 1)].push_back(
                solid.Add(c[0] + s * std::cos(t), c[1] + s * std::sin(t), c[2] + z));
        }
    }
    const int32_t south = solid.Add(c[0], c[1], c[2] - r);
    for (int i = 0; i < n; ++i) {
        const std::size_t k = std::size_t(i), j = std::size_t((i + 1) % n);
        solid.Face(north, ring.front()[k], ring.front()[j], centre);
        solid.Face(south, ring.back()[j], ring.back()[k], centre);
        // Each belt between two neighbouring circles is made of four-cornered patches, cut into
        // two triangles along the same diagonal.
        for (std::size_t q = 0; q + 1 < ring.size(); ++q) {
            solid.Face(ring[q][k], ring[q + 1][k], ring[q + 1][j], centre);
            solid.Face(ring[q][k], ring[q + 1][j], ring[q][j], centre);
        }
    }
    return std::make_shared<const QxPolygonList>(std::move(solid.vertices),
                                                 std::move(solid.triangles));
}

} // namespace

QxNode* QxNode::InsertSphere(const float centre[3], float radius, const QxMatrix* matrix,
                             const QxNode* after, int segments) {
    // Without this test InsertPolygonList would accept the solid in a model that has no mesh yet
    // and make it that model's geometry. The cylinder and the cone refuse models for the same
    // reason.
    if (IsModel())
        return nullptr;
    auto mesh = QxNodeSphere(centre, radius, segments);
    return mesh ? InsertPolygonList(std::move(mesh), matrix, after) : nullptr;
}

QxNode* QxNode::InsertCylinder(const float a[3], const float b[3], float radius,
                               const QxMatrix* matrix, const QxNode* after, int segments) {
    if (IsModel())
        return nullptr;
    auto mesh = QxNodeTube(a, b, radius, false, segments);
    return mesh ? InsertPolygonList(std::move(mesh), matrix, after) : nullptr;
}

QxNode* QxNode::InsertCone(const float a[3], const float b[3], float radius, const QxMatrix* matrix,
                           const QxNode* after, int segments) {
    if (IsModel())
        return nullptr;
    auto mesh = QxNodeTube(a, b, radius, true, segments);
    return mesh ? InsertPolygonList(std::move(mesh), matrix, after) : nullptr;
}

// Takes `count` points of three floats and copies them, so the caller's array may go afterwards.
// One infinite or NaN coordinate refuses the whole line before a node is made.
QxNode* QxNode::InsertPolyLine(const float* points, int count, const QxMatrix* matrix,
                               const QxNode* after) {
    if (!points || count < 2 || IsModel() || !TakesChildren())
        return nullptr;
    auto line = std::make_shared<std::vector<float>>(points, points + 3 * std::size_t(count));
    for (float c : *line)
        if (!std::isfinite(c))
            return nullptr;
    std::unique_ptr<QxNode> node = QxSceneEdit::MakeNode(*m_pScene, kTypePolyLine, kSubNone);
    node->m_pLine = std::move(line);
    if (matrix)
        node->m_Matrix = *matrix;
    return QxSceneEdit::Insert(*m_pScene, *this, after, std::move(node));
}

// Reads the file into a temporary node and takes only its mesh. This happens before the sinks are
// asked and before anything changes, so a file that is missing or holds no mesh leaves the model
// with the mesh it had.
QxError QxNode::Reload() {
    const std::string path = GetPropertyFileName();
    if (!IsModel() || path.empty()) {
        m_pScene->m_sError = "only a model read from a file can be read again";
        return QxErrorFailed;
    }
    std::string error;
    const std::unique_ptr<QxNode> fresh =
        qxscene::MakeModelNode(*m_pScene, path, nullptr, error, true);
    const std::shared_ptr<const QxPolygonList> mesh = fresh ? fresh->GetModelMesh() : nullptr;
    if (!mesh) {
        m_pScene->m_sError = fresh ? "\"" + path + "\" holds no mesh" : error;
        return QxErrorFailed;
    }
    QxNode* self = this;
    if (!m_pScene->Ask([&](QxEvents& e) { return e.OnNodeReplacing(self); }))
        return QxErrorFailed;
    for (const auto& child : m_Children)
        if (child->IsGeometryChild()) {
            // The existing child is kept and only its mesh is exchanged, so the node and its
            // number survive the reload.
            QxSceneEdit::SetMesh(*m_pScene, *child, mesh, *this);
            return QxErrorNone;
        }
    // A model whose file could not be read when its tray was opened.
    QxBatchCommands batch(m_pScene, "Reload");
    // Accepted even though the model is in the scene, because it has no mesh at this point.
    if (!InsertPolygonList(mesh, nullptr, nullptr))
        return QxErrorFailed;
    m_pScene->Notify([&](QxEvents& e) { e.OnNodeReplaced(self); });
    return QxErrorNone;
}

// The new name has to be in place before Reload, which asks GetPropertyFileName what to read; when
// reading fails the old name comes back. Without `reload` the name alone changes and the mesh
// stays as it is.
QxError QxNode::SetPropertyFileName(const char* path, int reload) {
    if (!IsModel() || !path || !*path) {
        m_pScene->m_sError = "only a model stands for a file";
        return QxErrorFailed;
    }
    const std::string old = m_sFileName;
    m_sFileName = path;
    if (!reload)
        return QxErrorNone;
    const QxError error = Reload();
    if (error != QxErrorNone)
        m_sFileName = old;
    return error;
}

QxError QxNode::WriteToFile(const char* path, int flags) {
    const std::string target = path ? path : "";
    const std::string ext = qxscene::ModelFileExtension(target);
    // A plug-in for the extension comes first and its failure is final: there is no fallback to
    // the STL writer below.
    if (qxscene::HasPluginReader(ext)) {
        // The plug-in of the extension writes its own files.
        const std::unique_ptr<QCModelFilePluginAPI> plugin = qxscene::MakePluginReader(ext);
        if (plugin && plugin->Write(target.c_str(), this, nullptr))
            return QxErrorNone;
        m_pScene->m_sError = "\"" + target + "\" was not written by the reader of \"." + ext + "\"";
        return QxErrorFailed;
    }
    if (ext != "stl") {
        m_pScene->m_sError = "\"" + target + "\" is not a file a model can be written as";
        return QxErrorFailed;
    }
    qxscene::CutMesh whole;
    for (const QxNode* n = this; n; n = n->GetNextInTree(this)) {
        // A model stands for its geometry child, whose mesh FromNode would otherwise add a second
        // time.
        const bool mesh = n->IsModel() || (n->m_nType == kTypePolygonList && !n->IsGeometryChild());
        if (!mesh)
            continue;
        bool helper = false, selected = !(flags & kWriteSelected);
        // Climbs from the mesh to the node being written, that one included. A draw mask other
        // than 0 or all ones on the way leaves the mesh out, but the mask of the written node
        // itself is ignored. Under kWriteSelected a mesh goes in when it or any node on this path
        // is selected.
        for (const QxNode* a = n; a; a = a == this ? nullptr : a->m_pParent) {
            helper = helper || (a != this && a->m_nDrawMask != ~0u && a->m_nDrawMask != 0);
            selected = selected || m_pScene->IsSelectedNode(a);
        }
        if (helper || !selected)
            continue;
        const qxscene::CutMesh placed = qxscene::FromNode(*n, n->GetTrayMatrix());
        // Each mesh counts its vertices from 0, so its indices are shifted by those already
        // collected: after a mesh of 8 vertices, the triangle 0-1-2 of the next becomes 8-9-10.
        const int32_t base = int32_t(whole.vertices.size() / 3);
        whole.vertices.insert(whole.vertices.end(), placed.vertices.begin(), placed.vertices.end());
        for (int32_t v : placed.triangles)
            whole.triangles.push_back(base + v);
    }
    if (whole.Empty()) {
        m_pScene->m_sError = "the node holds no mesh to write";
        return QxErrorFailed;
    }
    std::string error;
    if (!qxscene::WriteBinaryStl(*qxscene::ToPolygonList(whole), target, error)) {
        m_pScene->m_sError = error;
        return QxErrorFailed;
    }
    return QxErrorNone;
}

// Opens a run of insertions on a group that is in the scene. Runs can nest, and only the outermost
// tells the sinks. The node's number is noted so that InsertEnd can tell which runs are open.
QxError QxNode::InsertStart() {
    if (m_nType != kTypeGroup || !m_pScene->FindNode(m_nNumber))
        return QxErrorFailed;
    QxNode* self = this;
    if (m_pScene->m_nAddDepth++ == 0)
        m_pScene->Notify([&](QxEvents& e) { e.OnNodeAddStart(self); });
    m_pScene->m_InsertsOpen.push_back(m_nNumber);
    return QxErrorNone;
}

// Closes the newest run this node opened and fails if it has none, so a surplus call cannot push
// the depth below zero. The sinks hear of the end when the last run closes, with the node that
// closed it.
QxError QxNode::InsertEnd() {
    auto& open = m_pScene->m_InsertsOpen;
    const auto it = std::find(open.rbegin(), open.rend(), m_nNumber);
    if (it == open.rend())
        return QxErrorFailed;
    // A reverse iterator's base() is one element further on, hence the step before converting:
    // with 4, 9, 4 open, node 4 removes the last entry.
    open.erase(std::next(it).base());
    QxNode* self = this;
    if (--m_pScene->m_nAddDepth == 0)
        m_pScene->Notify([&](QxEvents& e) { e.OnNodeAddEnd(self); });
    return QxErrorNone;
}

// --- reads ---

QxError QxNode::GetPropertyMatrix(QxMatrix& out, int flag) const {
    // A nonzero flag asks for the matrix relative to the parent, zero for the one relative to the
    // tray.
    out = flag ? m_Matrix : GetTrayMatrix();
    return QxErrorNone;
}

// The node's own matrix acts first and each parent's after it, working outwards, so the order of
// the products must be kept.
QxMatrix QxNode::GetTrayMatrix() const {
    QxMatrix m = m_Matrix;
    for (const QxNode* p = m_pParent; p; p = p->m_pParent)
        m *= p->m_Matrix;
    return m;
}

// Brings a model's mesh from the units of its file to millimetres: 25400 micrometres give a scale
// of 25.4, the default 1000 gives 1. A geometry child uses its model's units; other nodes are not
// scaled.
QxMatrix QxNode::GetMeshMatrix() const {
    QxMatrix m;
    const QxNode* owner = IsGeometryChild() ? m_pParent : this;
    if (owner->IsModel()) {
        const float scale = float(owner->GetNodeUnits()) / 1000.0f;
        m.Scale(scale, scale, scale);
    }
    return m;
}

// A mesh held by the node itself comes first; otherwise a model answers with that of its first
// geometry child that has one.
std::shared_ptr<const QxPolygonList> QxNode::GetModelMesh() const {
    if (m_pMesh)
        return m_pMesh;
    if (IsModel())
        for (const auto& child : m_Children)
            if (child->IsGeometryChild() && child->m_pMesh)
                return child->m_pMesh;
    return nullptr;
}

// Adds this branch to `box`, with `toFrame` leading from the node's content to the wanted frame,
// the node's own matrix already included if it is to count. Visibility is not looked at, so hidden
// nodes widen the box too. A mesh without triangles adds nothing, even if it has vertices.
void QxNode::CollectBox(QxBBox& box, bool& any, const QxMatrix& toFrame) const {
    if (m_pMesh && m_pMesh->GetTriangleCount() > 0) {
        QxMatrix m = GetMeshMatrix();
        m *= toFrame;
        if (QxNodeIsAxisAligned(m)) {
            const QxBBox& b = m_pMesh->GetBBox();
            // The bits of `corner` choose the larger or smaller side on each axis: 5 is binary 101
            // and takes maxX, minY and maxZ.
            for (int corner = 0; corner < 8; ++corner) {
                float x = corner & 1 ? b.maxX : b.minX, y = corner & 2 ? b.maxY : b.minY,
                      z = corner & 4 ? b.maxZ : b.minZ;
                m.WorldTransform(x, y, z);
                QxNodeAddPoint(box, any, x, y, z);
            }
        } else {
            // Under a rotation the turned corners of the mesh's box can reach beyond the mesh, so
            // the vertices themselves are measured.
            QxBBox own;
            bool found = false;
            {
                // The method is const but fills the memo, so callers on several threads need the
                // lock. It is held during the measuring, and a second caller then finds the result
                // instead of repeating the work.
                std::lock_guard<std::mutex> lock(m_BoxLock);
                const BoxMemo& memo = m_BoxMemo;
                // The memo holds for one mesh under one matrix. It refers to the mesh weakly and
                // does not keep it alive; when neither pointer orders before the other they share
                // an owner, so a replaced mesh is measured again.
                if (memo.matrix == m && !memo.mesh.owner_before(m_pMesh) &&
                    !m_pMesh.owner_before(memo.mesh) && !memo.mesh.expired()) {
                    own = memo.box;
                    found = memo.any;
                } else {
                    found = QxNodeMeshBox(*m_pMesh, m, own);
                    m_BoxMemo = {m_pMesh, m, own, found};
                }
            }
            // The box's two corners widen the box as its vertices would.
            if (found) {
                QxNodeAddPoint(box, any, own.minX, own.minY, own.minZ);
                QxNodeAddPoint(box, any, own.maxX, own.maxY, own.maxZ);
            }
        }
    }
    if (m_pLine)
        for (std::size_t i = 0; i + 3 <= m_pLine->size(); i += 3) {
            float x = (*m_pLine)[i], y = (*m_pLine)[i + 1], z = (*m_pLine)[i + 2];
            toFrame.WorldTransform(x, y, z);
            QxNodeAddPoint(box, any, x, y, z);
        }
    for (const auto& child : m_Children) {
        // The child's matrix acts first, then the way from this node to the frame; the other order
        // would misplace children of turned or scaled groups.
        QxMatrix m = child->m_Matrix;
        m *= toFrame;
        child->CollectBox(box, any, m);
    }
}

// With `flag` zero the box is in the tray, and `extra` takes the place of the node's own matrix,
// which allows a position to be tried out without moving the node. With `flag` set the box is in
// the node's own coordinates, or in those `extra` leads to. A branch without points fails and
// resets `out`.
QxError QxNode::GetPropertyBoundingBox(QxBBox& out, int flag, const QxMatrix* extra) const {
    QxMatrix frame;
    if (extra)
        frame = *extra;
    else if (!flag)
        frame = m_Matrix;
    if (!flag && m_pParent)
        frame *= m_pParent->GetTrayMatrix();
    QxBBox box;
    bool any = false;
    CollectBox(box, any, frame);
    out = any ? box : QxBBox();
    return any ? QxErrorNone : QxErrorFailed;
}

// Touching the border counts as inside, while a node without a box counts as outside.
int QxNode::bInsideBoundingBox(const QxBBox& box) const {
    QxBBox own;
    if (GetPropertyBoundingBox(own, 0) != QxErrorNone)
        return 0;
    return box.minX <= own.minX && own.maxX <= box.maxX && box.minY <= own.minY &&
           own.maxY <= box.maxY && box.minZ <= own.minZ && own.maxZ <= box.maxZ;
}

// One hidden ancestor is enough to hide the node, whatever its own flag says.
bool QxNode::IsShown() const {
    for (const QxNode* n = this; n; n = n->m_pParent)
        if (!n->m_bVisible)
            return false;
    return true;
}

QxError QxNode::GetPropertyColor(QxColor& out) const {
    std::string text;
    if (m_Data.GetUserData("Color", text) != 0)
        return QxErrorFailed;
    int r = 0, g = 0, b = 0;
    char tail = 0;
    // The trailing %c catches text after the third number: "&255:0:128" reads three values,
    // "&255:0:128x" reads four and is refused. `out` is written only after the ranges have been
    // checked.
    if (std::sscanf(text.c_str(), "&%d:%d:%d%c", &r, &g, &b, &tail) != 3 || r < 0 || r > 255 ||
        g < 0 || g > 255 || b < 0 || b > 255)
        return QxErrorFailed;
    out.red = uint8_t(r), out.green = uint8_t(g), out.blue = uint8_t(b);
    return QxErrorNone;
}

QxError QxNode::GetPropertyFileName(std::string& out) const {
    out = GetPropertyFileName();
    return QxErrorNone;
}

// A node without a file name answers with that of its nearest ancestor that has one, so a geometry
// child gives its model's file.
std::string QxNode::GetPropertyFileName() const {
    for (const QxNode* n = this; n; n = n->m_pParent)
        if (!n->m_sFileName.empty())
            return n->m_sFileName;
    return {};
}

QxError QxNode::GetPropertyUserData(const char* key, std::string& out) const {
    return QxError(m_Data.GetUserData(key, out));
}

QxError QxNode::GetPropertyUserData(const char* section, const char* key, std::string& out) const {
    if (!section || !*section)
        return GetPropertyUserData(key, out);
    return QxError(m_Data.GetUserData(section, key, out));
}

QxError QxNode::GetUserDataSectionNames(std::vector<std::string>& out) const {
    return QxError(m_Data.GetUserDataSectionNames(out));
}

QxError QxNode::GetUserDataSection(const char* section, std::vector<std::string>& out,
                                   int keysOnly) const {
    return QxError(m_Data.GetUserDataSection(section, out, keysOnly));
}

QxError QxNode::GetSysData(const char* key, std::string& out) const {
    if (!IsSysData(key))
        return QxErrorFailed;
    return QxError(m_Data.GetUserData(key, out));
}

// The comparison is exact and respects case: "color" is ordinary user data.
bool QxNode::IsSysData(const char* key) {
    if (!key)
        return false;
    for (const char* sys : kQxNodeSysKeys)
        if (std::strcmp(sys, key) == 0)
            return true;
    return false;
}

bool QxNode::IsWritable(const char* key) {
    // "OrgFname" follows the file the node was made from.
    return IsSysData(key) && std::strcmp(key, "OrgFname") != 0;
}

unsigned QxNode::GetLockMode() const {
    std::string text;
    if (m_Data.GetUserData("LockMode", text) != 0)
        return 0;
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    // Written both as "0x1001" and as decimal: reading only decimal would take
    // the hexadecimal form for 0 and drop every lock.
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    // The base is fixed at 10 instead of left to strtoul, which would take a leading zero for
    // octal: "010" is 10 here, and "0x1001" is 4097.
    return unsigned(std::strtoul(hex ? p + 2 : p, nullptr, hex ? 16 : 10));
}

int QxNode::GetNodeUnits() const {
    std::string text;
    if (m_Data.GetUserData("Units", text) != 0)
        return 1000;
    // Text that is no number reads as 0 and, like any value outside 1 to 100000000, falls back to
    // 1000, so GetMeshMatrix does not get a scale of zero or below.
    const long units = std::strtol(text.c_str(), nullptr, 10);
    return units > 0 && units <= 100000000 ? int(units) : 1000;
}

QxError QxNode::GetNodeName(std::string& out) const {
    out.clear();
    // Uses the node's own file name and not an inherited one, so a child without a name is not
    // given the title of its ancestor's file.
    if (m_Data.GetUserData("ObjName", out) != 0 || out.empty())
        out = QxNodeFileTitle(m_sFileName);
    QxNode* self = const_cast<QxNode*>(this);
    std::string name = out;
    // The sinks come last, after the stored name or the file title has been chosen. What `name`
    // holds afterwards is the result, and the answer of Ask itself is not used.
    m_pScene->Ask([&](QxEvents& e) { return e.OnGetNodeName(self, name) ? 0 : 1; });
    out = name;
    return QxErrorNone;
}
