#include "PlacementChecker.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxScene.h"

#include <algorithm>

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

// `node` is `group` or lies inside it.
bool IsWithin(const QxNode* node, const QxNode* group) {
    for (const QxNode* n = node; n; n = n->GetParentNode())
        if (n == group)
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

const std::optional<QxBBox>& CPlacementChecker::OtherBox(QxNode* candidate) const {
    auto found = m_Boxes.find(candidate);
    if (found == m_Boxes.end()) {
        QxBBox box;
        const bool ok =
            bVxGetBoundingBox(candidate, box, m_bObjectCoordinate ? 1 : 0, true, true, nullptr);
        found = m_Boxes.emplace(candidate, ok ? std::optional<QxBBox>(box) : std::nullopt).first;
    }
    return found->second;
}

// Every shown model of type 1 other than helpers, slaves and the tray;
// a model with model children stands for nothing itself: its children do.
void CPlacementChecker::Collect(QxNode* node) const {
    if (node->GetType() != QxNode::kTypeGroup || !node->GetVisibleFlag() || !bVxIsObjectNode(node))
        return;
    if (placement_checker::HasModelChild(node)) {
        for (int i = 0; i < node->GetChildCount(); ++i)
            Collect(node->GetChild(i));
        return;
    }
    if (const std::optional<QxBBox>& box = OtherBox(node))
        m_Candidates.push_back(
            {node, *box, placement_checker::TrayMatrix(node, nullptr), pGetAssemblyNode(node)});
}

const std::vector<CPlacementChecker::Candidate>&
CPlacementChecker::Candidates(QxScene* scene) const {
    if (!m_bCollected) {
        m_bCollected = true;
        const QxNode* root = scene->GetFirstTopNode();
        for (int i = 0; root && i < root->GetChildCount(); ++i)
            Collect(root->GetChild(i));
    }
    return m_Candidates;
}

bool CPlacementChecker::IsColliding(QxNode* node, const QxMatrix* matrix) const {
    QxBBox box;
    QxMatrix m;
    // A model whose build box cannot be had collides with nothing. Where it
    // stands (no candidate matrix) its box is the one the others see.
    if (!matrix) {
        const std::optional<QxBBox>& own = OtherBox(node);
        if (!own)
            return false;
        box = *own;
    } else if (!bVxGetBoundingBox(node, box, m_bObjectCoordinate ? 1 : 0, true, true, matrix)) {
        return false;
    }
    if (m_bObjectCoordinate)
        m = placement_checker::TrayMatrix(node, matrix);
    const QxNode* assembly = pGetAssemblyNode(node);
    for (const Candidate& c : Candidates(node->GetScene())) {
        // Parts of one assembly never collide with each other, and the
        // models of a moving group or assembly move with it: where they
        // stand now is no obstacle to it.
        if (placement_checker::IsWithin(c.node, node) || (assembly && c.assembly == assembly))
            continue;
        if (std::any_of(m_Companions.begin(), m_Companions.end(), [&c](const QxNode* moving) {
                return placement_checker::IsWithin(c.node, moving);
            }))
            continue;
        if (m_bObjectCoordinate ? QxBBox::bIntersect(box, m, c.box, c.matrix)
                                : box.bIntersect(c.box))
            return true;
    }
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
