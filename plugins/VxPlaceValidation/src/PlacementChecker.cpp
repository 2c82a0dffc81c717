#include "PlacementChecker.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxScene.h"

std::atomic<int>& VxSuppressionCounter() {
    static std::atomic<int> counter{0};
    return counter;
}

CTrayLimits::CTrayLimits(const QxScene* scene) {
    bVxGetTrayBoundingBox(scene, m_Tray, true);
    m_fOffset[0] = VxGetProfileFloat("VxConstraints", "TrayOffsetX", 0);
    m_fOffset[1] = VxGetProfileFloat("VxConstraints", "TrayOffsetY", 0);
    m_fOffset[2] = VxGetProfileFloat("VxConstraints", "TrayOffsetZ", 0);
}

QxBBox CTrayLimits::Inner() const {
    QxBBox inner = m_Tray;
    const float x = m_fOffset[0] - 0.01f, y = m_fOffset[1] - 0.01f, z = m_fOffset[2] - 0.01f;
    inner.Deflate(x, y, z, x, y, z);
    return inner;
}

CPlacementChecker::CPlacementChecker(const QxScene* scene)
    : m_bOutsideTray(VxGetProfileInt("VxConstraints", "bObjectOutSideTray", 0) != 0),
      m_bCollision(VxGetProfileInt("VxConstraints", "bObjectCollision", 0) != 0),
      m_bObjectCoordinate(VxGetProfileInt("VxConstraints", "bObjectCoordinate", 0) != 0),
      m_Limits(scene) {}

namespace placement_checker {

// The matrix from a node's frame to the tray frame with `own` in place of
// its own matrix.
QxMatrix TrayMatrix(const QxNode* node, const QxMatrix* own) {
    QxMatrix m;
    node->GetPropertyMatrix(m, 1);
    if (own)
        m = *own;
    if (const QxNode* parent = node->GetParentNode())
        m *= parent->GetTrayMatrix();
    return m;
}

bool HasModelChild(const QxNode* node) {
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (node->GetChild(i)->GetType() == QxNode::kTypeGroup)
            return true;
    return false;
}

} // namespace placement_checker

bool CPlacementChecker::IsOutside(const QxNode* node, const QxMatrix* matrix) const {
    QxBBox box;
    if (node->GetPropertyBoundingBox(box, 0, matrix) != QxErrorNone)
        return true;
    const QxBBox inner = m_Limits.Inner();
    return !(inner.minX <= box.minX && box.maxX <= inner.maxX && inner.minY <= box.minY &&
             box.maxY <= inner.maxY && inner.minZ <= box.minZ && box.maxZ <= inner.maxZ);
}

bool CPlacementChecker::Collides(QxNode* moving, const QxBBox& box, const QxMatrix& m,
                                 const QxNode* assembly, QxNode* candidate) const {
    if (candidate == moving || candidate->GetType() != QxNode::kTypeGroup ||
        !candidate->GetVisibleFlag() || !bVxIsObjectNode(candidate))
        return false;
    if (assembly && pGetAssemblyNode(candidate) == assembly)
        return false;
    if (placement_checker::HasModelChild(candidate)) {
        for (int i = 0; i < candidate->GetChildCount(); ++i)
            if (Collides(moving, box, m, assembly, candidate->GetChild(i)))
                return true;
        return false;
    }
    QxBBox other;
    if (m_bObjectCoordinate) {
        if (!bVxGetBoundingBox(candidate, other, 1, true, true, nullptr))
            return false;
        return QxBBox::bIntersect(box, m, other, placement_checker::TrayMatrix(candidate, nullptr));
    }
    if (!bVxGetBoundingBox(candidate, other, 0, true, true, nullptr))
        return false;
    return box.bIntersect(other) != 0;
}

bool CPlacementChecker::IsColliding(QxNode* node, const QxMatrix* matrix) const {
    QxBBox box;
    QxMatrix m;
    // A model whose build box cannot be had collides with nothing.
    if (!bVxGetBoundingBox(node, box, m_bObjectCoordinate ? 1 : 0, true, true, matrix))
        return false;
    if (m_bObjectCoordinate)
        m = placement_checker::TrayMatrix(node, matrix);
    const QxNode* assembly = pGetAssemblyNode(node);
    const QxNode* root = node->GetScene()->GetFirstTopNode();
    for (int i = 0; root && i < root->GetChildCount(); ++i)
        if (Collides(node, box, m, assembly, root->GetChild(i)))
            return true;
    return false;
}

bool CPlacementChecker::Violates(QxNode* node, const QxMatrix* matrix) const {
    return Code(node, matrix) != 0;
}

int CPlacementChecker::Code(QxNode* node, const QxMatrix* matrix) const {
    if (!node || node->GetType() != QxNode::kTypeGroup || !bVxIsObjectNode(node))
        return 0;
    const bool outside = m_bOutsideTray && IsOutside(node, matrix);
    const bool colliding = m_bCollision && IsColliding(node, matrix);
    return (outside ? 1 : 0) | (colliding ? 2 : 0);
}
