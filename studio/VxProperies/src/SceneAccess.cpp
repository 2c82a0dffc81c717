/*
 * Reads values, selected models and materials from a scene. SceneValue and NodeValue turn a failed
 * read into an empty string, which NodeInt and TrayMaterials take as absent. SelectedModels
 * flattens the selection through AddModels, and PropertyModel falls back on its first entry.
 */
#include "SceneAccess.h"

#include "VxBuildProperies/MaterialExports.h"

#include "platform/Profile.h"
#include "qxscene/QxScene.h"

#include <algorithm>
#include <strings.h>

namespace scene_access {

namespace {

void AddModels(QxNode* node, std::vector<QxNode*>& out) {
    if (node->IsModel()) {
        // A group and a model inside it may both be selected; this search keeps the model from
        // being listed twice.
        if (std::find(out.begin(), out.end(), node) == out.end())
            out.push_back(node);
        return;
    }
    for (QxNode* child = node->GetFirstChild(); child; child = child->GetNextNode())
        AddModels(child, out);
}

// Ignores case, so VeroClear and veroclear count as one material, and TrayMaterials keeps the
// spelling it met first.
bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&name](const std::string& entry) {
        return strcasecmp(entry.c_str(), name.c_str()) == 0;
    });
}

} // namespace

std::string SceneValue(const QxScene& scene, const char* section, const char* key) {
    std::string out;
    // Clearing on failure keeps the result empty whatever the call left in out.
    if (scene.GetUserData(section, key, out) != QxErrorNone)
        out.clear();
    return out;
}

std::string NodeValue(const QxNode& node, const char* key) {
    std::string out;
    if (node.GetPropertyUserData(key, out) != QxErrorNone)
        out.clear();
    return out;
}

int NodeInt(const QxNode& node, const char* key, int fallback) {
    const std::string text = NodeValue(node, key);
    return text.empty() ? fallback : platform::profile::ParseInt(text, fallback);
}

std::vector<QxNode*> SelectedModels(const QxScene& scene) {
    std::vector<QxNode*> models;
    for (QxNode* node = scene.GetFirstSelectedNode(); node; node = scene.GetNextSelectedNode(node))
        AddModels(node, models);
    return models;
}

QxNode* PropertyModel(const QxScene& scene) {
    QxNode* node = scene.GetObjectPropertyDialogNode();
    // The property dialog's node may be null or no model, and then the selection decides.
    if (node && node->IsModel())
        return node;
    const std::vector<QxNode*> selected = SelectedModels(scene);
    return selected.empty() ? nullptr : selected.front();
}

std::vector<std::string> TrayMaterials(const QxScene& scene) {
    std::vector<std::string> out;
    for (const char* key : {"Color", "Resin2", "Resin3"}) {
        const std::string name = SceneValue(scene, "Resin Type", key);
        if (!name.empty() && !Contains(out, name))
            out.push_back(name);
    }
    if (out.empty()) {
        char current[256] = {};
        GetCurrentResin(current, int(sizeof(current)));
        // The buffer starts zeroed, so if no name is written the list stays empty instead of
        // gaining a blank entry.
        if (current[0])
            out.emplace_back(current);
    }
    return out;
}

} // namespace scene_access
