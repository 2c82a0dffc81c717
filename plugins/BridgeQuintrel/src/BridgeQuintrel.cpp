/*
 * Hands out bridge objects for toolkit scenes, nodes and matrices, and registers these entry
 * points while the library's static objects are initialised. Scene lookups go through SceneFor,
 * which keeps one wrapper per toolkit scene in a shared map guarded by a mutex. A CSceneGone made
 * along with the wrapper removes the map entry again when it is destroyed.
 */
#include "BridgeQuintrel/BridgeQuintrel.h"

#include "BridgeQuintrel/VxMatrix_UseGeom.h"
#include "BridgeQuintrel/VxSceneUseGeom.h"

#include "QxBridge/Providers.h"
#include "VxPlaceValidation/VxPlaceValidation.h"

#include "LinkBase/VxBox.h"
#include "qxscene/QxDocument.h"
#include "qxscene/QxEvents.h"
#include "qxscene/QxScene.h"

#include <map>
#include <memory>
#include <mutex>

namespace bridge_quintrel {

struct Scenes {
    std::mutex mutex;
    std::map<QxScene*, std::unique_ptr<VxSceneUseGeom>> byScene;
};

Scenes& AllScenes() {
    // Built on first call, so it is ready even when static initialisation elsewhere asks for it.
    static Scenes scenes;
    return scenes;
}

// Deleted with its scene: the scene's bridge scene goes with it.
class CSceneGone : public QxEvents {
public:
    explicit CSceneGone(QxScene* scene) : QxEvents(scene, 1, 1), m_pScene(scene) {}
    ~CSceneGone() override {
        Scenes& s = AllScenes();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.byScene.erase(m_pScene);
    }

private:
    QxScene* m_pScene;
};

VxScene* SceneFor(QxScene* scene) {
    if (!scene)
        return nullptr;
    Scenes& s = AllScenes();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto& held = s.byScene[scene];
    if (!held) {
        held = std::make_unique<VxSceneUseGeom>(scene);
        // The mutex is not recursive and ~CSceneGone takes it too, so it is not held while the
        // toolkit is entered.
        lock.unlock();
        new CSceneGone(scene);
    }
    // The reference outlives the lock because a std::map does not move its elements when others
    // are inserted.
    return held.get();
}

const bool kRegistered = [] {
    // Static because its address is what gets registered, so it has to outlast this initialiser.
    static const BridgeQuintrelExports exports{&GetScenebyDoc, &GetSceneEx, &GetVxMatrix,
                                               &GetNodeEx, &VxPlacementAutoLayout1};
    RegisterBridgeQuintrel(&exports);
    return true;
}();

} // namespace bridge_quintrel

VxScene* GetScenebyDoc(CDocument* document) {
    auto* doc = dynamic_cast<QxDocument*>(document);
    return doc ? bridge_quintrel::SceneFor(&doc->GetScene()) : nullptr;
}

VxScene* GetSceneEx(void* toolkitScene) {
    // The cast is unchecked: the pointer must have been a QxScene* when it became void*.
    return bridge_quintrel::SceneFor(static_cast<QxScene*>(toolkitScene));
}

VxMatrix* GetVxMatrix() {
    return new VxMatrix_UseGeom();
}

VxNode* GetNodeEx(void* toolkitNode) {
    return new VxNode_UseGeom(static_cast<QxNode*>(toolkitNode));
}

int VxPlacementAutoLayout1(VxScene* scene, const VxBox* box) {
    if (!scene)
        return 0;
    QxBBox area;
    if (box) {
        area.minX = box->minX, area.minY = box->minY, area.minZ = box->minZ;
        area.maxX = box->maxX, area.maxY = box->maxY, area.maxZ = box->maxZ;
    }
    return VxPlacementAutoLayout(static_cast<QxScene*>(scene->GetSceneInfo()), &area);
}
