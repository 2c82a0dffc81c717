// Scene nodes as models: the binders the scene bridge registers, the build
// mode that picks the bridge, and the collection of a node's triangles into a
// database for InitFromNode, AddNode2DB and the orientation search.
#include "SolidSlicer/SolidSlicer.h"

#include "OrientCall.h"
#include "SliceMgr.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/SceneBinders.h"

#include "LinkBase/VxBox.h"
#include "LinkBase/VxMatrix.h"
#include "LinkBase/VxNode.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

Database* CSolidSlicer::m_pDB = nullptr;

namespace {

struct SceneState {
    std::mutex mutex;
    bool registered = false;
    SlicerSceneBinders binders{};
    std::atomic<int> buildMode{0};
    // Guards m_pDB while InitFromNode collects into it.
    std::mutex collection;
};

SceneState& Scene() {
    static SceneState state;
    return state;
}

bool Binders(SlicerSceneBinders& out) {
    SceneState& s = Scene();
    std::lock_guard<std::mutex> lock(s.mutex);
    out = s.binders;
    return s.registered;
}

// A new wrapper of the handle, or null for a null node or without binders.
std::unique_ptr<VxNode> WrapNode(void* handle) {
    SlicerSceneBinders b;
    if (!Binders(b) || !b.GetNode)
        return nullptr;
    std::unique_ptr<VxNode> node(b.GetNode(handle));
    if (node && node->IsNullNode())
        node.reset();
    return node;
}

std::unique_ptr<VxMatrix> NewMatrix() {
    SlicerSceneBinders b;
    if (!Binders(b) || !b.GetVxMatrix)
        return nullptr;
    return std::unique_ptr<VxMatrix>(b.GetVxMatrix());
}

// Reads every leaf of the node's subtree into *db: the parts of an assembly
// under their own matrices, a single model untransformed. A cancel (or any
// failure) while reading leaves no database: false, *db freed and null, so
// that nothing is thrown out of the exports and no half-read model stays
// for the next node to be added to.
bool CollectGeometry(VxNode& node, Database** db) {
    try {
        node.GetGeometry(0, db, [db](VxNode* leaf, bool inAssembly) {
            leaf->GetGeometry(0, db, inAssembly);
            return *db != nullptr ? 1 : 0;
        });
        return true;
    } catch (...) {
        delete *db;
        *db = nullptr;
        return false;
    }
}

} // namespace

VxNode* NewSceneNode(void* handle) {
    return WrapNode(handle).release();
}

void RegisterSceneBinders(const SlicerSceneBinders* binders) {
    SceneState& s = Scene();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.registered = binders != nullptr;
    s.binders = binders ? *binders : SlicerSceneBinders{};
}

int IsBuildMode() {
    return Scene().buildMode;
}

void SetBuildMode(int mode) {
    // Hosts that declare the argument as a byte leave the upper bits of the
    // register undefined: only the low byte is the mode.
    mode &= 0xFF;
    Scene().buildMode = mode;
    SlicerSceneBinders b;
    if (Binders(b) && b.UseSceneGeometry)
        b.UseSceneGeometry(!mode);
}

int CSolidSlicer::InitFromNode(void* handle, const char* /*dataPath*/, float* matrix,
                               SliceProperties* props, float orientLimit, bool full,
                               bool reservedFlag, bool check, float checkStepX, float checkStepY,
                               float checkStepZ, bool reorient, float thinWallRef) {
    m_pSliceMgr.reset();
    ReadSliceSize();
    m_nInitResult = 0;
    std::unique_ptr<VxNode> node = WrapNode(handle);
    if (!node)
        return 0;
    m_pSliceMgr = NewSliceMgr();
    std::unique_ptr<Database> db;
    {
        std::lock_guard<std::mutex> lock(Scene().collection);
        m_pDB = nullptr;
        CollectGeometry(*node, &m_pDB);
        db.reset(m_pDB);
        m_pDB = nullptr;
    }
    if (!db) {
        m_pSliceMgr.reset();
        return 0;
    }
    // No producer of databases counts bad nodes; the count enters IsValid.
    m_nNodeBadCount = 0;
    if (reorient && matrix)
        ReorientNodeModel(*node, *db, matrix);
    node.reset();
    int layers = 0;
    m_nInitResult = m_pSliceMgr->PrepareModel(
        std::move(db), layers, matrix, props, orientLimit, m_fTraySizeX, m_fTraySizeY, thinWallRef,
        full, reservedFlag, check, checkStepX, checkStepY, checkStepZ);
    ReadSliceSize();
    return m_nInitResult;
}

// Turns the model for the least support and keeps its bottom where it was.
void CSolidSlicer::ReorientNodeModel(VxNode& node, Database& db, float* matrix) {
    std::unique_ptr<VxMatrix> turned = NewMatrix(), original = NewMatrix();
    if (!turned || !original)
        return;
    turned->SetData(matrix);
    original->SetData(matrix);
    if (!OrientNodeDatabase(db, matrix))
        return;
    turned->SetData(matrix);
    auto* turnedCells = static_cast<float*>(turned->GetData());
    auto* originalCells = static_cast<float*>(original->GetData());
    if (!turnedCells || !originalCells)
        return;
    VxBox after, before;
    node.GetPropertyBoundingBox(after, turnedCells);
    node.GetPropertyBoundingBox(before, originalCells);
    turned->Translate(0.0f, 0.0f, before.minZ - after.minZ);
    std::copy_n(static_cast<const float*>(turned->GetData()), 16, matrix);
}

int CSolidSlicer::AddNode2DB(void* handle) {
    std::unique_ptr<VxNode> node = WrapNode(handle);
    if (!node)
        return m_pDB != nullptr;
    // The database collected here is only ever oriented, and the search
    // snaps it onto a coarse grid at once: the first model's held mesh is
    // only noted (the search takes it from there). A model added to it
    // needs the copy to be added to.
    if (m_pDB) {
        int copied = Database::kOutOfMemory;
        try {
            copied = m_pDB->TakeDeferred();
        } catch (...) {
        }
        if (copied != Database::kRead) {
            delete m_pDB;
            m_pDB = nullptr;
            node->DeleteNode();
            return 0;
        }
    }
    const Database::DeferHeldTakes defer(m_pDB == nullptr);
    const bool read = CollectGeometry(*node, &m_pDB);
    node->DeleteNode();
    return read && m_pDB != nullptr;
}

int OrientMinSupport(double limit, double& /*angleX*/, double& /*angleY*/, double& /*angleZ*/,
                     float* matrix) {
    if (!CSolidSlicer::m_pDB)
        return 0;
    std::unique_ptr<Database> db(CSolidSlicer::m_pDB);
    CSolidSlicer::m_pDB = nullptr;
    // A cancelled search answers 0 so that the caller gives up rather than
    // take the untouched matrix for a turned one. The half-turned database
    // goes all the same: left in place, the next node collected would be
    // added to it.
    if (matrix && OrientDatabase(*db, limit, matrix) < 0)
        return 0;
    return 1;
}
