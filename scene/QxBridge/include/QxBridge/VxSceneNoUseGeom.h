#pragma once
// The scene interface's scene over the light scene graph. Every object works
// on the one light document of the process; the scene-held node wrapper is a
// member that each scene-held query re-points.
// Thread rule: one thread at a time (the document is shared by the process).
#include "QxBridge/QxBridgeExport.h"
#include "QxBridge/VxNode_NoUseGeom.h"

#include "LinkBase/VxScene.h"
#include "_QxScene/QxScene_.h"

class QXBRIDGE_API VxSceneNoUseGeom : public VxScene {
public:
    VxSceneNoUseGeom();
    // Also opens the document's path name.
    explicit VxSceneNoUseGeom(CDocument* document);
    VxSceneNoUseGeom(const VxSceneNoUseGeom& other);
    ~VxSceneNoUseGeom() override;

    std::string GetModelFileName() override;
    QxError OpenNewModelFile(const char* path) override;
    QxError OpenModelFile(const char* path) override;
    // Saves in the form of the last file read.
    QxError SaveModelFile(const char* path) override;
    QxError CloseModelFile() override;
    QxError PackModel(const char* path) const override;
    QxError UnPackModel(const char* packPath, const char* folder) override;
    QxError UnselectAllNodes() override;
    QxError SetDocument(CDocument* document) override;
    VxNode& GetFirstTopNode() override;
    VxNode& FindNode(const char* id) override;
    QxError RemoveUserData(const char* section, const char* key) override;
    QxError GetUserData(const char* section, const char* key, std::string& out) override;
    QxError SetUserData(const char* section, const char* key, const char* value) override;
    QxError GetUserDataSectionNames(std::vector<std::string>& out) override;
    QxError GetUserDataSection(const char* section, std::vector<std::string>& out,
                               int option) override;
    VxNode* GetActiveNode() override;
    VxNode* GetActiveSelectedNode() override;
    VxNode* GetFirstSelectedNode() override;
    VxNode* GetNextSelectedNode(VxNode* previous) override;
    VxNode* GetObjectPropertyDialogNode() override;
    VxNode* GetPropertyDialogNode(CWnd* window) override;
    void* GetSceneInfo() override;

    // The reason of the last failed document operation.
    std::string GetLastError() const { return m_Scene.GetLastError(); }

private:
    VxNode_NoUseGeom& HeldRoot();

    QxScene_ m_Scene;
    VxNode_NoUseGeom m_Node;
};
