/*
 * Lets the properties library, which reads from a process-wide current scene, take build
 * parameters from a tray that is already in memory. The tree is wrapped in a CTreeScene, that
 * scene is made current while LoadTrayParams runs, and the previous one is put back. The tree
 * overload of ReadTrayParams ends in the scene overload, so the rule that the record keeps its Y
 * resolution is held in one place.
 */
#include "TrayParams.h"

#include "TrayScan.h"

#include "LinkBase/VxScene.h"
#include "QxBridge/VxNode_NoUseGeom.h"
#include "VxBuildProperies/SceneExports.h"

// The previous scene is taken in the initialiser, before the body replaces it. Scopes can nest, as
// each puts back the scene it found.
CurrentSceneScope::CurrentSceneScope(VxScene* scene) : m_pPrevious(GetCurrentScene()) {
    SetScene(scene);
}

CurrentSceneScope::~CurrentSceneScope() {
    SetScene(m_pPrevious);
}

namespace trayparams {

// A tray as read, seen as a scene that answers its user data and nothing
// else: the tray is not opened again, and the process's document stays as
// it is.
class CTreeScene : public VxScene {
public:
    // Keeps a reference to the tree and a plain pointer to its root, so the tree must outlive this
    // scene.
    explicit CTreeScene(const TrayTree& tree) : m_Tree(tree), m_Root(tree.root.get()) {}

    std::string GetModelFileName() override { return {}; }
    QxError OpenNewModelFile(const char*) override { return QxErrorFailed; }
    QxError OpenModelFile(const char*) override { return QxErrorFailed; }
    QxError SaveModelFile(const char*) override { return QxErrorFailed; }
    QxError CloseModelFile() override { return QxErrorFailed; }
    QxError PackModel(const char*) const override { return QxErrorFailed; }
    QxError UnPackModel(const char*, const char*) override { return QxErrorFailed; }
    QxError UnselectAllNodes() override { return QxErrorNone; }
    QxError SetDocument(CDocument*) override { return QxErrorFailed; }
    VxNode& GetFirstTopNode() override { return m_Root; }
    VxNode& FindNode(const char*) override { return *new VxNode_NoUseGeom(); }
    QxError RemoveUserData(const char*, const char*) override { return QxErrorFailed; }
    QxError GetUserData(const char* section, const char* key, std::string& out) override {
        return m_Tree.SceneValue(section, key, out) ? QxErrorNone : QxErrorFailed;
    }
    QxError SetUserData(const char*, const char*, const char*) override { return QxErrorFailed; }
    QxError GetUserDataSectionNames(std::vector<std::string>&) override { return QxErrorFailed; }
    QxError GetUserDataSection(const char*, std::vector<std::string>&, int) override {
        return QxErrorFailed;
    }
    VxNode* GetActiveNode() override { return nullptr; }
    VxNode* GetActiveSelectedNode() override { return nullptr; }
    VxNode* GetFirstSelectedNode() override { return nullptr; }
    VxNode* GetNextSelectedNode(VxNode*) override { return nullptr; }
    VxNode* GetObjectPropertyDialogNode() override { return nullptr; }
    VxNode* GetPropertyDialogNode(CWnd*) override { return nullptr; }
    void* GetSceneInfo() override { return nullptr; }

private:
    const TrayTree& m_Tree;
    VxNode_NoUseGeom m_Root;
};

} // namespace trayparams

bool ReadTrayParams(const TrayTree& tree, MainFrame_Var& record, std::string* error) {
    trayparams::CTreeScene scene(tree);
    return ReadTrayParams(scene, record, error);
}

bool ReadTrayParams(VxScene& scene, MainFrame_Var& record, std::string* error) {
    const float buildResY = record.BuildResY, resolutionY = record.ResolutionY;
    bool read;
    {
        // Ends with the inner block, so the previous scene also comes back when loading throws.
        const CurrentSceneScope current(&scene);
        read = LoadTrayParams(&record, error);
    }
    // Put back whether or not loading succeeded: a record that came with BuildResY 300 leaves with
    // 300, even if the tray set 600.
    record.BuildResY = buildResY;
    record.ResolutionY = resolutionY;
    return read;
}
