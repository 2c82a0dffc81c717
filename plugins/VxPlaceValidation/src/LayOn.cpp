#include "LayOn.h"

#include "PlacementChecker.h"
#include "VxPlaceValidation/VxPlaceValidation.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"

#include "qxscene/QxScene.h"

#include <cmath>

int LayOnNode(const QxBBox& tray, QxNode* node, int mode) {
    if (mode == 0 || !node)
        return 0;
    QxBBox box;
    if (!bVxGetBoundingBox(node, box, 0, false, false, nullptr))
        return 0;
    const float dz = tray.minZ - box.minZ;
    if (std::fabs(dz) < 0.001f || (mode == 2 && dz < 0))
        return 0;
    // Down along the tray's z, which inside a turned group is not the
    // group's own z: the move is made in the tray frame and brought back
    // into the parent's.
    QxMatrix m = node->GetTrayMatrix();
    m.WorldTranslate(0, 0, dz);
    if (const QxNode* parent = node->GetParentNode())
        m = m / parent->GetTrayMatrix();
    return node->SetPropertyMatrix(m) == QxErrorNone ? 1 : 0;
}

namespace lay_on {

QxBBox TrayBox(const QxScene* scene) {
    QxBBox tray;
    bVxGetTrayBoundingBox(scene, tray, true);
    return tray;
}

// Groups are walked into unless they are assemblies; models, assemblies and
// other nodes of type 1 are laid on as a whole; the tray, the helpers the
// drawing sinks keep (slaves, masked nodes) and every other node are
// skipped.
int Walk(const QxBBox& tray, QxNode* parent, int mode) {
    int moved = 0;
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        QxNode* node = parent->GetChild(i);
        const int sub = node->GetSubType();
        if (node->GetType() != QxNode::kTypeGroup ||
            (sub != QxNode::kSubGroup && sub != QxNode::kSubRoot && sub != QxNode::kSubModel) ||
            !bVxIsObjectNode(node))
            continue;
        const bool group = sub == QxNode::kSubGroup || sub == QxNode::kSubRoot;
        if (group && !bVxIsAssemblyNode(node))
            moved += Walk(tray, node, mode);
        else
            moved += LayOnNode(tray, node, mode);
    }
    return moved;
}

} // namespace lay_on

int VxPlacementLayOn(QxNode* node) {
    return node ? LayOnNode(lay_on::TrayBox(node->GetScene()), node, 1) : 0;
}

int VxPlacementLayOnSelection(QxScene* scene) {
    if (!scene)
        return 0;
    const QxBBox tray = lay_on::TrayBox(scene);
    for (QxNode* n = scene->GetFirstSelectedNode(); n; n = scene->GetNextSelectedNode(n))
        LayOnNode(tray, n, 1);
    return 1;
}

int VxPlacementLayOnAllMode(QxScene* scene, int mode) {
    if (!scene || !scene->GetFirstTopNode())
        return 0;
    return lay_on::Walk(lay_on::TrayBox(scene), scene->GetFirstTopNode(), mode);
}

int VxPlacementLayOnAll(QxScene* scene) {
    if (!scene)
        return 0;
    VxPlacementLayOnAllMode(scene, 1);
    return 1;
}
