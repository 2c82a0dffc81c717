/*
 * Wraps scene nodes as VxNode objects and computes their boxes and triangles from the model files
 * instead of from loaded geometry. Navigation and property calls go straight to the wrapped node,
 * and a wrapper without a node answers with failure or an empty value. Boxes are cached in the
 * wrapper and as text in the node's user data; attaching reads that text, and setting a matrix
 * invalidates it on the node, below it and above it. Assembly boxes are built from the children's
 * boxes, recursively down to the files.
 */
#include "QxBridge/VxNode_NoUseGeom.h"

#include "QxBridge/QxBridge.h"
#include "QxBridge/VxMatrix_NoUseGeom.h"

#include "ModelGeometry.h"

#include "_QxScene/QxNode_.h"
#include "platform/Format.h"
#include "platform/Scan.h"

#include <cstdlib>
#include <memory>

namespace {

// User data key of the cached box, six numbers with the minimum corner first. ReadCache,
// WriteCache and the zero text in ForgetCachedBox must keep the same layout.
constexpr const char* kBoxKey = "BBX";

// "VxAssembly" reads as exactly 1: the node encloses its parts' placement.
bool IsEnclosingAssembly(const QxNode_* node) {
    // strtol stops at the first character that is no digit, so "1 x" counts as 1, while "2" and an
    // empty text do not.
    std::string value;
    if (node->GetPropertyUserData("VxAssembly", value) != QxErrorNone)
        return false;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    return end != value.c_str() && n == 1;
}

// Zeros in "BBX" mark a node whose box must be computed again; nodes that
// never cached a box are left without the key.
void ForgetCachedBox(QxNode_* node) {
    std::string ignored;
    if (node->GetPropertyUserData(kBoxKey, ignored) == QxErrorNone)
        node->SetPropertyUserData(kBoxKey, "0.000000, 0.000000, 0.000000,0.000000, 0.000000, "
                                           "0.000000");
}

void ForgetSubtreeBoxes(QxNode_* node) {
    // Covers everything below the node but not the node itself, whose cache the caller handles.
    for (QxNode_* child = node->GetFirstChild(); child; child = child->GetNextNode()) {
        ForgetCachedBox(child);
        ForgetSubtreeBoxes(child);
    }
}

// A null node gets a wrapper too, so navigation never returns a null pointer and loops end on
// IsNullNode. The caller owns the wrapper.
VxNode* Wrap(QxNode_* node) {
    return new VxNode_NoUseGeom(node);
}

} // namespace

namespace vx_node_no_use_geom {

// The model file's numbers in millimetres, then `matrix` (row vectors).
QxMatrix InUnits(const QxNode_& node, const QxMatrix& matrix) {
    QxMatrix m;
    const float units = node.UnitsScale();
    // The unit scale is applied before the node's matrix, so a translation already in millimetres
    // is not scaled: with a scale of 25.4, a shift of 10 stays 10.
    m.Scale(units, units, units);
    m *= matrix;
    return m;
}

} // namespace vx_node_no_use_geom

VxNode_NoUseGeom::VxNode_NoUseGeom(QxNode_* node) {
    Attach(node);
}

VxNode_NoUseGeom::~VxNode_NoUseGeom() = default;

void VxNode_NoUseGeom::Attach(QxNode_* node) {
    m_pNode = node;
    // The cached box belongs to the node, so it must be read again whenever the wrapper changes
    // nodes.
    ReadCache();
}

void VxNode_NoUseGeom::ReadCache() {
    m_Box.Empty();
    std::string text;
    if (!m_pNode || m_pNode->GetPropertyUserData(kBoxKey, text) != QxErrorNone)
        return;
    // Scanned into a local box so that a text with fewer than six numbers leaves m_Box empty, not
    // half filled.
    VxBox b;
    if (platform::scan::Scan(text.c_str(), "%f, %f, %f,%f, %f, %f", &b.minX, &b.minY, &b.minZ,
                             &b.maxX, &b.maxY, &b.maxZ) == 6)
        m_Box = b;
}

void VxNode_NoUseGeom::WriteCache() {
    if (!m_pNode)
        return;
    // %f keeps six decimals, so a box read back later may differ slightly from the one computed.
    const std::string text =
        platform::format::Format("%f, %f, %f,%f, %f, %f", m_Box.minX, m_Box.minY, m_Box.minZ,
                                 m_Box.maxX, m_Box.maxY, m_Box.maxZ);
    m_pNode->SetPropertyUserData(kBoxKey, text.c_str());
}

VxNode* VxNode_NoUseGeom::GetParentNode() {
    return Wrap(m_pNode ? m_pNode->GetParentNode() : nullptr);
}
VxNode* VxNode_NoUseGeom::GetFirstChild() {
    return Wrap(m_pNode ? m_pNode->GetFirstChild() : nullptr);
}
VxNode* VxNode_NoUseGeom::GetLastChild() {
    return Wrap(m_pNode ? m_pNode->GetLastChild() : nullptr);
}
VxNode* VxNode_NoUseGeom::GetNextNode() {
    return Wrap(m_pNode ? m_pNode->GetNextNode() : nullptr);
}
VxNode* VxNode_NoUseGeom::GetPrevNode() {
    return Wrap(m_pNode ? m_pNode->GetPrevNode() : nullptr);
}

QxError VxNode_NoUseGeom::GetPropertyFileName(std::string& out) const {
    if (!m_pNode)
        return QxErrorFailed;
    return m_pNode->GetPropertyFileName(out);
}

std::string VxNode_NoUseGeom::GetPropertyFileName() const {
    return m_pNode ? m_pNode->GetPropertyFileName() : std::string();
}

QxError VxNode_NoUseGeom::SetPropertyFileName(const char* path) {
    return m_pNode ? m_pNode->SetPropertyFileName(path) : QxErrorFailed;
}

// Gives the placement through all enclosing assemblies. The nearest one is found here and the
// recursion adds those above it: a part in A inside B gets own * A * B. Groups not marked as
// enclosing are passed over and their matrices do not count.
QxError VxNode_NoUseGeom::GetPropertyMatrix(VxMatrix& out, int option) {
    if (!m_pNode)
        return QxErrorFailed;
    QxNode_* assembly = m_pNode->GetParentNode();
    while (assembly && !IsEnclosingAssembly(assembly))
        assembly = assembly->GetParentNode();
    QxMatrix own;
    m_pNode->GetPropertyMatrix(own);
    if (!assembly) {
        out.SetData(own.m_fCells);
        return QxErrorNone;
    }
    std::unique_ptr<VxMatrix> outer(::GetVxMatrix());
    if (!outer || VxNode_NoUseGeom(assembly).GetPropertyMatrix(*outer, option) != QxErrorNone)
        return QxErrorFailed;
    // The own matrix must stand on the left: with row vectors the part is placed in its assembly
    // first, then moved with it.
    out.SetData(own.m_fCells);
    out *= *outer;
    return QxErrorNone;
}

QxError VxNode_NoUseGeom::SetPropertyMatrix(const VxMatrix& m) {
    if (!m_pNode)
        return QxErrorFailed;
    // Emptied and written back first, so that the text stored on the node no longer holds the box
    // of the old placement.
    m_Box.Empty();
    WriteCache();
    // The boxes of the parts below and of the assemblies above move with it.
    ForgetSubtreeBoxes(m_pNode);
    for (QxNode_* up = m_pNode->GetParentNode(); up; up = up->GetParentNode())
        ForgetCachedBox(up);
    QxMatrix q;
    ReadMatrixCells(m, q.m_fCells);
    m_pNode->SetPropertyMatrix(q);
    return QxErrorNone;
}

int VxNode_NoUseGeom::GetVisibleFlag() const {
    return m_pNode ? m_pNode->GetVisibleFlag() : 0;
}

void VxNode_NoUseGeom::SetVisibleFlag(int visible) {
    if (m_pNode)
        m_pNode->SetVisibleFlag(visible);
}

QxNodeType VxNode_NoUseGeom::NodeType() const {
    return m_pNode ? m_pNode->NodeType() : QxNodeTypeOther;
}

QxNodeSubType VxNode_NoUseGeom::NodeSubType() const {
    return m_pNode ? m_pNode->NodeSubType() : QxNodeSubTypeOther;
}

// True only for groups of the file subtype; an assembly group gives 0.
int VxNode_NoUseGeom::IsGroupNode() {
    return NodeType() == QxNodeTypeGroup && NodeSubType() == QxNodeSubTypeFile;
}

int VxNode_NoUseGeom::IsBoxNode() {
    return NodeType() == QxNodeTypeBox;
}
void* VxNode_NoUseGeom::GetInfo() {
    return m_pNode;
}
std::string VxNode_NoUseGeom::GetId() {
    return m_pNode ? m_pNode->ID().GetString() : std::string();
}

QxError VxNode_NoUseGeom::RemovePropertyUserData(const char* key) {
    return m_pNode ? m_pNode->RemovePropertyUserData(key) : QxErrorFailed;
}

QxError VxNode_NoUseGeom::RemovePropertyUserData(const char* section, const char* key) {
    return m_pNode ? m_pNode->RemovePropertyUserData(section, key) : QxErrorFailed;
}

// Colours are not supported here: both calls fail and leave the argument alone, so
// SetAssemblyNodeColor has no effect on these nodes.
QxError VxNode_NoUseGeom::SetPropertyColor(VxColor&) {
    return QxErrorFailed;
}
QxError VxNode_NoUseGeom::GetPropertyColor(VxColor&) {
    return QxErrorFailed;
}

QxError VxNode_NoUseGeom::GetPropertyBoundingBox(VxBox& out, float* m16) {
    if (!m_pNode)
        return QxErrorFailed;
    if (NodeSubType() == QxNodeSubTypeAssembly) {
        // An assembly is always passed on with a matrix, identity when none is given. The overload
        // taking a VxMatrix therefore neither answers from the cache nor stores its result there
        // on this path.
        std::unique_ptr<VxMatrix> m(::GetVxMatrix());
        if (!m)
            return QxErrorFailed;
        if (m16)
            m->SetData(m16);
        else
            m->Ident();
        return GetPropertyBoundingBox(out, 0, m.get());
    }
    return LeafBox(out, m16);
}

// The box of a model from its file. The cache is the box under the node's own
// matrix: it answers only when no other matrix is asked for, and only such a
// box is stored in it.
QxError VxNode_NoUseGeom::LeafBox(VxBox& out, const float* m16) {
    out.Empty();
    if (!m16 && !m_Box.IsEmpty()) {
        out = m_Box;
        WriteCache();
        return QxErrorNone;
    }
    // A given matrix replaces the node's whole placement, including that of its assemblies; it is
    // not combined with it.
    VxMatrix_NoUseGeom matrix;
    if (m16)
        matrix.SetData(m16);
    else if (GetPropertyMatrix(matrix, 0) != QxErrorNone)
        return QxErrorFailed;
    // Order matters: InUnits works on row vectors, so the units go in before the transpose.
    matrix.m_Matrix = vx_node_no_use_geom::InUnits(*m_pNode, matrix.m_Matrix);
    matrix.m_Matrix.Transpose(); // column-vector form for the model readers
    std::string slc;
    const bool isSlc =
        m_pNode->GetPropertyUserData("SLC", slc) == QxErrorNone && std::atoi(slc.c_str()) == 1;
    VxBox box;
    const std::string file = m_pNode->GetPropertyFileName();
    const bool read = isSlc ? SlcFileBox(file, matrix.m_Matrix.m_fCells, box)
                            : ModelFileBox(file, matrix.m_Matrix.m_fCells, box);
    if (!read)
        return QxErrorFailed;
    out = box;
    if (!m16) {
        m_Box = box;
        WriteCache();
    }
    return QxErrorNone;
}

// For an assembly, merges the boxes of its children; other nodes are handed to the file-based
// overload. Children whose box cannot be had are skipped, and the call fails only when none
// succeeded.
QxError VxNode_NoUseGeom::GetPropertyBoundingBox(VxBox& out, int option, const VxMatrix* m) {
    if (!m_pNode)
        return QxErrorFailed;
    out.Empty();
    if (!m && !m_Box.IsEmpty()) {
        out = m_Box;
        return QxErrorNone;
    }
    if (NodeSubType() != QxNodeSubTypeAssembly) {
        float cells[16];
        if (m)
            ReadMatrixCells(*m, cells);
        // This cannot loop: the other overload calls back here only for assemblies, which never
        // reach this line.
        return GetPropertyBoundingBox(out, m ? cells : nullptr);
    }
    std::unique_ptr<VxMatrix> accumulator(::GetVxMatrix());
    if (!accumulator)
        return QxErrorFailed;
    int succeeded = 0;
    std::unique_ptr<VxNode> child(GetFirstChild());
    for (; !child->IsNullNode(); child.reset(child->GetNextNode())) {
        std::unique_ptr<VxMatrix> working(::GetVxMatrix());
        bool applied = false;
        // Under a given matrix each child needs a placement of its own: its full matrix,
        // multiplied by the given matrix after that was divided by this assembly's full matrix. If
        // a step fails, or no matrix was given, the child is asked with null and uses its own
        // placement and cache.
        if (m && option == 0 && working &&
            child->GetPropertyMatrix(*accumulator, 0) == QxErrorNone &&
            GetPropertyMatrix(*working, 1) == QxErrorNone) {
            // The division changes its left side in place, so it works on a fresh copy and `m`
            // stays intact for the next child.
            std::unique_ptr<VxMatrix> given(::GetVxMatrix());
            if (given) {
                float cells[16];
                ReadMatrixCells(*m, cells);
                given->SetData(cells);
                *given /= *working;
                *accumulator *= *given;
                applied = true;
            }
        }
        VxBox childBox;
        if (child->GetPropertyBoundingBox(childBox, option,
                                          applied ? accumulator.get() : nullptr) != QxErrorNone)
            continue;
        ++succeeded;
        if (option == 0) {
            out.Add(&childBox);
        } else if (child->GetPropertyMatrix(*accumulator, 0) != QxErrorNone) {
            accumulator->Ident();
        }
    }
    // Only a box under the nodes' own placement may be cached. The stored text stands until a
    // matrix set on this node, above it or below it overwrites it.
    if (!m) {
        m_Box = out;
        WriteCache();
    }
    return succeeded > 0 ? QxErrorNone : QxErrorFailed;
}

// Returns -1 without a node, a target or a file name, otherwise the code of ReadNodeGeometry.
// Unlike the box functions it applies only the node's own matrix, not those of enclosing
// assemblies. Without applyMatrix the unit scale still applies.
int VxNode_NoUseGeom::GetGeometry(int id, Database** db, bool applyMatrix) {
    std::string file;
    if (!m_pNode || !db || GetPropertyFileName(file) != QxErrorNone || file.empty())
        return -1;
    QxMatrix own;
    m_pNode->GetPropertyMatrix(own);
    if (!applyMatrix)
        own.Ident();
    own = vx_node_no_use_geom::InUnits(*m_pNode, own);
    // An identity is passed on as null, which spares the reader a transform of every vertex.
    const bool transform = !own.IsIdent();
    // The transpose moves the translation from elements 12 to 14 to elements 3, 7 and 11, where
    // the readers expect it.
    own.Transpose();
    return ReadNodeGeometry(file, id, transform ? own.m_fCells : nullptr, db);
}

// Does nothing with its arguments; callers always get null.
void* VxNode_NoUseGeom::SetSlcNodeGeometry(SLCDatabase*, SlcProgress, void*) {
    return nullptr;
}

QxError VxNode_NoUseGeom::GetPropertyUserData(const char* section, const char* key,
                                              std::string& out) {
    return m_pNode ? m_pNode->GetPropertyUserData(section, key, out) : QxErrorFailed;
}

QxError VxNode_NoUseGeom::GetPropertyUserData(const char* key, std::string& out) {
    return m_pNode ? m_pNode->GetPropertyUserData(key, out) : QxErrorFailed;
}

QxError VxNode_NoUseGeom::SetPropertyUserData(const char* section, const char* key,
                                              const char* value) {
    return m_pNode ? m_pNode->SetPropertyUserData(section, key, value) : QxErrorFailed;
}

QxError VxNode_NoUseGeom::SetPropertyUserData(const char* key, const char* value) {
    return m_pNode ? m_pNode->SetPropertyUserData(key, value) : QxErrorFailed;
}

QxError VxNode_NoUseGeom::RemoveNode() {
    if (!m_pNode)
        return QxErrorFailed;
    m_pNode->RemoveNode();
    // The wrapper outlives the removed node, so it drops the pointer; later calls then fail or
    // give empty values instead of reaching the removed node.
    m_pNode = nullptr;
    m_Box.Empty();
    return QxErrorNone;
}

// No selection state is kept: unselecting always reports 1, and every node counts as selected.
int VxNode_NoUseGeom::UnselectNode() {
    return 1;
}
int VxNode_NoUseGeom::IsSelectedNode() {
    return 1;
}

// Same effect as RemoveNode, but without a result and harmless on a wrapper that has no node.
void VxNode_NoUseGeom::DeleteNode() {
    if (m_pNode)
        m_pNode->RemoveNode();
    m_pNode = nullptr;
    m_Box.Empty();
}

// The colour index is ignored, as this class stores no colours.
void VxNode_NoUseGeom::SetDfltColor(int) {}
