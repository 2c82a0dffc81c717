/*
 * Presents a QxScene_ member through the VxScene interface. File, packing and user data calls are
 * handed straight on and their results returned as they come. Node calls other than FindNode share
 * the one wrapper m_Node, which is attached anew on every call, so a reference kept from an
 * earlier call shows whatever node was attached last. No selection is kept: the active, first
 * selected and dialog nodes are all the first top node.
 */
#include "QxBridge/VxSceneNoUseGeom.h"

#include "LinkBase/Document.h"

#include <cstdio>

VxSceneNoUseGeom::VxSceneNoUseGeom() = default;

// The result of the open is not reported from here; SetDocument does the same open and returns it.
// A null document leaves the scene unopened.
VxSceneNoUseGeom::VxSceneNoUseGeom(CDocument* document) {
    if (document)
        m_Scene.OpenModelFile(document->GetPathName().c_str());
}

VxSceneNoUseGeom::VxSceneNoUseGeom(const VxSceneNoUseGeom& other)
    : VxScene(other), m_Scene(other.m_Scene), m_Node(other.m_Node) {}

VxSceneNoUseGeom::~VxSceneNoUseGeom() = default;

std::string VxSceneNoUseGeom::GetModelFileName() {
    return m_Scene.GetModelFileName();
}
QxError VxSceneNoUseGeom::OpenNewModelFile(const char* path) {
    return m_Scene.OpenNewModelFile(path);
}
QxError VxSceneNoUseGeom::OpenModelFile(const char* path) {
    return m_Scene.OpenModelFile(path);
}

QxError VxSceneNoUseGeom::SaveModelFile(const char* path) {
    return m_Scene.SaveModelFile(path, QxScene_::kLastRead);
}

QxError VxSceneNoUseGeom::CloseModelFile() {
    return m_Scene.CloseModelFile();
}
QxError VxSceneNoUseGeom::PackModel(const char* path) const {
    return m_Scene.PackModel(path);
}

QxError VxSceneNoUseGeom::UnPackModel(const char* packPath, const char* folder) {
    return m_Scene.UnPackModel(packPath, folder);
}

QxError VxSceneNoUseGeom::UnselectAllNodes() {
    return QxErrorNone;
}

QxError VxSceneNoUseGeom::SetDocument(CDocument* document) {
    if (!document)
        return QxErrorFailed;
    return m_Scene.OpenModelFile(document->GetPathName().c_str());
}

VxNode_NoUseGeom& VxSceneNoUseGeom::HeldRoot() {
    m_Node.Attach(m_Scene.GetFirstTopNode());
    return m_Node;
}

VxNode& VxSceneNoUseGeom::GetFirstTopNode() {
    return HeldRoot();
}

// The wrapper is new on each call and belongs to the caller, also when nothing was found: the
// reference then is to a null node that still has to be deleted.
VxNode& VxSceneNoUseGeom::FindNode(const char* id) {
    return *new VxNode_NoUseGeom(m_Scene.FindNode(QxItemID(id)));
}

QxError VxSceneNoUseGeom::RemoveUserData(const char* section, const char* key) {
    return m_Scene.RemoveUserData(section, key);
}

QxError VxSceneNoUseGeom::GetUserData(const char* section, const char* key, std::string& out) {
    return m_Scene.GetUserData(section, key, out);
}

QxError VxSceneNoUseGeom::SetUserData(const char* section, const char* key, const char* value) {
    return m_Scene.SetUserData(section, key, value);
}

QxError VxSceneNoUseGeom::GetUserDataSectionNames(std::vector<std::string>& out) {
    return m_Scene.GetUserDataSectionNames(out);
}

QxError VxSceneNoUseGeom::GetUserDataSection(const char* section, std::vector<std::string>& out,
                                             int option) {
    return m_Scene.GetUserDataSection(section, out, option);
}

VxNode* VxSceneNoUseGeom::GetActiveNode() {
    return &HeldRoot();
}
VxNode* VxSceneNoUseGeom::GetActiveSelectedNode() {
    return &HeldRoot();
}
VxNode* VxSceneNoUseGeom::GetFirstSelectedNode() {
    return &HeldRoot();
}

// Callers pass the previous result's node handle in the wrapper's place; a
// wrapper passed as such is read through GetInfo. Only a live node of the
// registry is taken as a handle, so neither form is misread.
VxNode* VxSceneNoUseGeom::GetNextSelectedNode(VxNode* previous) {
    QxNode_* node = nullptr;
    if (previous) {
        // Formatting the address reads nothing behind it, so the kind of object need not be known
        // yet. GetInfo is called only after the lookup has failed to give back the same address.
        char id[32];
        std::snprintf(id, sizeof id, "%p", static_cast<void*>(previous));
        QxNode_* asHandle = m_Scene.FindNode(QxItemID(id));
        node = asHandle == reinterpret_cast<QxNode_*>(previous)
                   ? asHandle
                   : static_cast<QxNode_*>(previous->GetInfo());
    }
    // The node was read out before this step because previous may be m_Node itself. Past the end
    // the result is a null node, not a null pointer.
    m_Node.Attach(m_Scene.GetNextSelectedNode(node));
    return &m_Node;
}

VxNode* VxSceneNoUseGeom::GetObjectPropertyDialogNode() {
    return &HeldRoot();
}
VxNode* VxSceneNoUseGeom::GetPropertyDialogNode(CWnd*) {
    return &HeldRoot();
}
void* VxSceneNoUseGeom::GetSceneInfo() {
    return &m_Scene;
}
