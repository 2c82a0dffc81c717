/*
 * Answers the VxScene interface by handing each call to the QxScene of one document. Without a
 * scene the calls do no work: they return QxErrorFailed, an empty string, null, or a wrapper
 * around a null node. The node getters share one wrapper, m_Current, and re-point it on every
 * call, while FindNode allocates a wrapper of its own. SetDocument moves the object to another
 * document and empties the shared wrapper.
 */
#include "BridgeQuintrel/VxSceneUseGeom.h"

#include "qxscene/QxDocument.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxUI.h"

namespace vx_scene_use_geom {

// A null document and a document that is no QxDocument end alike: dynamic_cast gives null for
// both, and so the scene is null.
QxScene* SceneOf(CDocument* document) {
    auto* doc = dynamic_cast<QxDocument*>(document);
    return doc ? &doc->GetScene() : nullptr;
}

} // namespace vx_scene_use_geom

VxSceneUseGeom::VxSceneUseGeom(CDocument* document)
    : m_pScene(vx_scene_use_geom::SceneOf(document)) {}

VxSceneUseGeom::VxSceneUseGeom(const VxSceneUseGeom& other)
    : VxScene(other), m_pScene(other.m_pScene), m_Current(other.m_Current) {}

VxSceneUseGeom& VxSceneUseGeom::operator=(const VxSceneUseGeom& other) {
    m_pScene = other.m_pScene;
    m_Current = other.m_Current;
    return *this;
}

VxSceneUseGeom::~VxSceneUseGeom() = default;

// The address returned is the same for every getter, so a later call changes what an earlier
// result shows. After GetFirstSelectedNode and then GetActiveNode, both pointers give the active
// node.
VxNode* VxSceneUseGeom::Current(QxNode* node) {
    m_Current.Attach(node);
    return &m_Current;
}

std::string VxSceneUseGeom::GetModelFileName() {
    return m_pScene ? m_pScene->GetModelFileName() : std::string();
}
QxError VxSceneUseGeom::OpenNewModelFile(const char*) {
    return m_pScene ? m_pScene->OpenNewModelFile() : QxErrorFailed;
}
QxError VxSceneUseGeom::OpenModelFile(const char* path) {
    return m_pScene && path ? m_pScene->OpenModelFile(path) : QxErrorFailed;
}
QxError VxSceneUseGeom::SaveModelFile(const char* path) {
    return m_pScene && path ? m_pScene->SaveModelFile(path, QxScene::kLastRead) : QxErrorFailed;
}
QxError VxSceneUseGeom::CloseModelFile() {
    return m_pScene ? m_pScene->CloseModelFile() : QxErrorFailed;
}
QxError VxSceneUseGeom::PackModel(const char* path) const {
    return m_pScene ? QxUI::PackModel(*m_pScene, path) : QxErrorFailed;
}
QxError VxSceneUseGeom::UnPackModel(const char* packPath, const char* folder) {
    // The toolkit's answer: a pack that did not unpack is not a success.
    return m_pScene && packPath ? QxUI::UnPackModel(*m_pScene, packPath, folder ? folder : "")
                                : QxErrorFailed;
}
QxError VxSceneUseGeom::UnselectAllNodes() {
    return m_pScene ? m_pScene->UnselectAllNodes() : QxErrorFailed;
}
// On failure the old scene is gone too: m_pScene is null and later calls fail. The wrapper is
// emptied so that it does not go on showing a node of the previous scene.
QxError VxSceneUseGeom::SetDocument(CDocument* document) {
    m_pScene = vx_scene_use_geom::SceneOf(document);
    m_Current.Attach(nullptr);
    return m_pScene ? QxErrorNone : QxErrorFailed;
}
VxNode& VxSceneUseGeom::GetFirstTopNode() {
    return *Current(m_pScene ? m_pScene->GetFirstTopNode() : nullptr);
}
// The caller owns the wrapper and deletes it through the reference's address. One is allocated
// even when the id is null or not found, and it then holds a null node.
VxNode& VxSceneUseGeom::FindNode(const char* id) {
    return *new VxNode_UseGeom(m_pScene && id ? m_pScene->FindNode(QxItemID(id)) : nullptr);
}
QxError VxSceneUseGeom::RemoveUserData(const char* section, const char* key) {
    return m_pScene ? m_pScene->RemoveUserData(section, key) : QxErrorFailed;
}
QxError VxSceneUseGeom::GetUserData(const char* section, const char* key, std::string& out) {
    return m_pScene ? m_pScene->GetUserData(section, key, out) : QxErrorFailed;
}
QxError VxSceneUseGeom::SetUserData(const char* section, const char* key, const char* value) {
    return m_pScene ? m_pScene->SetUserData(section, key, value) : QxErrorFailed;
}
QxError VxSceneUseGeom::GetUserDataSectionNames(std::vector<std::string>& out) {
    return m_pScene ? m_pScene->GetUserDataSectionNames(out) : QxErrorFailed;
}
QxError VxSceneUseGeom::GetUserDataSection(const char* section, std::vector<std::string>& out,
                                           int option) {
    return m_pScene ? m_pScene->GetUserDataSection(section, out, option) : QxErrorFailed;
}
VxNode* VxSceneUseGeom::GetActiveNode() {
    return Current(m_pScene ? m_pScene->GetActiveNode() : nullptr);
}
VxNode* VxSceneUseGeom::GetActiveSelectedNode() {
    return Current(m_pScene ? m_pScene->GetActiveSelectedNode() : nullptr);
}
VxNode* VxSceneUseGeom::GetFirstSelectedNode() {
    return Current(m_pScene ? m_pScene->GetFirstSelectedNode() : nullptr);
}
// `previous` is usually m_Current itself, so its node must be read before Current re-points the
// wrapper. A null wrapper or a wrapper of null ends the walk.
VxNode* VxSceneUseGeom::GetNextSelectedNode(VxNode* previous) {
    auto* node = previous ? static_cast<QxNode*>(previous->GetInfo()) : nullptr;
    return Current(m_pScene && node ? m_pScene->GetNextSelectedNode(node) : nullptr);
}
VxNode* VxSceneUseGeom::GetObjectPropertyDialogNode() {
    return Current(m_pScene ? m_pScene->GetObjectPropertyDialogNode() : nullptr);
}
// The window is ignored; the answer is that of GetObjectPropertyDialogNode.
VxNode* VxSceneUseGeom::GetPropertyDialogNode(CWnd*) {
    return Current(m_pScene ? m_pScene->GetObjectPropertyDialogNode() : nullptr);
}
void* VxSceneUseGeom::GetSceneInfo() {
    return m_pScene;
}
