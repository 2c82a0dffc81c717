#pragma once
// The scene interface's scene over a toolkit scene: the scene of one
// document, and the one node wrapper that the node queries of the scene
// re-point (valid until the next such query).
// Thread rule: the scene's thread.
#include "BridgeQuintrel/BridgeQuintrelExport.h"
#include "BridgeQuintrel/VxNode_UseGeom.h"

#include "LinkBase/VxScene.h"

class QxScene;

class BRIDGEQUINTREL_API VxSceneUseGeom : public VxScene {
public:
    explicit VxSceneUseGeom(QxScene* scene = nullptr) : m_pScene(scene) {}
    // The scene of a toolkit document (none for another document).
    explicit VxSceneUseGeom(CDocument* document);
    VxSceneUseGeom(const VxSceneUseGeom& other);
    VxSceneUseGeom& operator=(const VxSceneUseGeom& other);
    ~VxSceneUseGeom() override;

    std::string GetModelFileName() override;
    QxError OpenNewModelFile(const char* path) override;
    QxError OpenModelFile(const char* path) override;
    QxError SaveModelFile(const char* path) override;
    QxError CloseModelFile() override;
    QxError PackModel(const char* path) const override;
    // Unpacks into `folder` and opens the tray; the toolkit's result.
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

private:
    VxNode* Current(QxNode* node);

    QxScene* m_pScene;
    VxNode_UseGeom m_Current;
};
