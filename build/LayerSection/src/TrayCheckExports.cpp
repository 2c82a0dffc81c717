#include "LayerSection/TrayChecks.h"

#include "LayerSection/JobPreview.h"
#include "LayerSectionApp.h"
#include "TrayChecks.h"

#include "LinkBase/Document.h"
#include "QxBridge/QxBridge.h"
#include "_QxScene/QxNode_.h"

#include <filesystem>

int CheckJob_JQCom(VxScene* scene) {
    if (!scene)
        return -2;
    try {
        return CheckTray(*scene, StationMaterialRules(TheApp(), *scene));
    } catch (...) {
        return -2;
    }
}

int CheckJob(CDocument* document) {
    return CheckJob_JQCom(document ? GetScene(document) : nullptr);
}

int ValidateNode(VxNode* node, CDocument* document) {
    if (!node)
        return 1;
    try {
        // (The document's path only: reading its scene again would replace
        // the node the caller holds.)
        const std::string folder =
            document ? std::filesystem::path(document->GetPathName()).parent_path().string()
                     : std::string();
        return ValidateModelNode(TheApp(), *node, folder);
    } catch (...) {
        return -1;
    }
}

int IsValidateNode(VxNode* node, unsigned* openEdges, unsigned* oppositeNormals) {
    if (!node)
        return 0;
    try {
        return IsValidatedNode(*node, openEdges, oppositeNormals);
    } catch (...) {
        return 0;
    }
}

int OnExcludeNode(VxNode* node, int exclude) {
    if (!node || node->IsNullNode())
        return 0;
    try {
        // The light scene's node is named by its place in the tray, which
        // every reading of the tray file shares; the toolkit's by its id.
        const void* info = node->GetInfo();
        const std::string name = !bUseSceneGeometry() && info
                                     ? JobPreviewNodeKey(static_cast<const QxNode_*>(info))
                                     : node->GetId();
        TheApp().SetModelsExcluded(name, exclude != 0);
    } catch (...) {
    }
    return 0;
}

int RemoveInsideNodes(CDocument* document) {
    VxScene* scene = document ? GetScene(document) : nullptr;
    if (!scene)
        return 0;
    try {
        return RemoveBuiltNodes(*scene);
    } catch (...) {
        return 0;
    }
}
