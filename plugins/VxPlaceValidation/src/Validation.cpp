// The whole-tray validation: every leaf model tested where it stands and
// coloured by what it breaks.
#include "PlacementChecker.h"
#include "VxPlaceValidation/VxPlaceValidation.h"

#include "VxGen/VxColors.h"
#include "VxGen/VxNodes.h"

#include "qxscene/QxScene.h"

namespace validation {

// Children of other types don't count, so a group without model children is itself a leaf and gets
// a code.
bool IsLeafModel(const QxNode* node) {
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (node->GetChild(i)->GetType() == QxNode::kTypeGroup)
            return false;
    return true;
}

// Appends to `codes` without clearing it and only ever turns `valid` false, so the caller starts
// with true. A hidden node is skipped with everything below it.
void Walk(const CPlacementChecker& checker, QxNode* parent, std::vector<VxPlacementCode>* codes,
          bool& valid) {
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        QxNode* node = parent->GetChild(i);
        if (node->GetType() != QxNode::kTypeGroup || !node->GetVisibleFlag() ||
            !bVxIsObjectNode(node))
            continue;
        if (!IsLeafModel(node)) {
            Walk(checker, node, codes, valid);
            continue;
        }
        const int code = checker.Code(node, nullptr);
        // Indexed by the code, 1 outside plus 2 colliding, so entry 0 is never read. Defaults pack
        // red lowest: 33023 is 255 + 128 * 256, red 255 and green 128.
        static const char* const kColorKeys[] = {nullptr, "Color1", "Color2", "Color3"};
        static const int kColorDefaults[] = {0, 255, 16711680, 33023};
        if (code)
            node->SetPropertyColor(GetColor(kColorKeys[code], kColorDefaults[code]));
        else
            SetNodeDfltColor(node, true);
        if (codes)
            codes->push_back({node, code});
        valid = valid && code == 0;
    }
}

} // namespace validation

int VxPlacementValidation(QxScene* scene, std::vector<VxPlacementCode>* codes) {
    if (!scene)
        return 0;
    QxNode* root = scene->GetFirstTopNode();
    if (!root)
        return 1;
    scene->UnselectAllNodes();
    // One checker serves the whole walk because it measures each model once; a fresh one per call
    // picks up moves made since.
    const CPlacementChecker checker(scene);
    bool valid = true;
    validation::Walk(checker, root, codes, valid);
    return valid ? 1 : 0;
}
