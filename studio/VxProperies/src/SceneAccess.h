#pragma once
// What the dialogs read and change of a tray scene: its user values, its
// selected models and the property dialog's model.
// Thread rule: the scene's thread.
#include <string>
#include <vector>

class QxNode;
class QxScene;

namespace scene_access {

// The scene's value of a section and key; empty when absent.
std::string SceneValue(const QxScene& scene, const char* section, const char* key);
// A model's own value of a key; empty when absent.
std::string NodeValue(const QxNode& node, const char* key);
// A value as an integer; `fallback` when absent or empty.
int NodeInt(const QxNode& node, const char* key, int fallback);
// The selected models: selected model nodes and the models inside selected
// groups, each once, in selection order.
std::vector<QxNode*> SelectedModels(const QxScene& scene);
// The property dialog's model, else the first selected model; null when
// neither is a model.
QxNode* PropertyModel(const QxScene& scene);
// The tray's model materials ("Resin Type" "Color", "Resin2", "Resin3"),
// each once; the station's current material when the tray names none.
std::vector<std::string> TrayMaterials(const QxScene& scene);

} // namespace scene_access
