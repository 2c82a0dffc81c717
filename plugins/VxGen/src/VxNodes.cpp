/*
 * Finds out and sets what a scene node is: tray, slave, assembly or part, and of which material.
 * These roles are texts in the node's user data, read through UserData, which turns a null node or
 * a missing entry into empty text. Questions about assemblies, groups and inherited materials
 * climb the parent chain. Locks are changed through bVxModifyLockMode, which touches only the bits
 * it is given.
 */
#include "VxGen/VxNodes.h"

#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxScene.h"

#include "_QxScene/QxNodeData.h"

#include <cstdio>

namespace vx_nodes {

std::string UserData(const QxNode* node, const char* key) {
    std::string value;
    if (!node || node->GetPropertyUserData(key, value) != QxErrorNone)
        return {};
    return value;
}

int UserInt(const QxNode* node, const char* key) {
    int value = 0;
    return std::sscanf(UserData(node, key).c_str(), "%d", &value) == 1 ? value : 0;
}

bool IsGroup(const QxNode* node) {
    return node && node->GetType() == QxNode::kTypeGroup && node->GetSubType() == QxNode::kSubGroup;
}

} // namespace vx_nodes

bool bVxIsTrayNode(const QxNode* node) {
    return node && vx_nodes::UserData(node, "VxType") == "Tray";
}

bool IsTrayNode(const QxNode* node) {
    return bVxIsTrayNode(node);
}

// Looks only at the direct children of the first top node. A marked tray wins over a plain box
// even when the box comes earlier, which is why there are two passes.
QxNode* pVxGetTrayNode(const QxScene* scene) {
    const QxNode* root = scene ? scene->GetFirstTopNode() : nullptr;
    if (!root)
        return nullptr;
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (bVxIsTrayNode(root->GetChild(i)))
            return root->GetChild(i);
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (root->GetChild(i)->GetType() == QxNode::kTypeBox)
            return root->GetChild(i);
    return nullptr;
}

bool bVxIsObjectNode(const QxNode* node, bool shownOnly) {
    // The toolkit draws every node with all mask bits unless a helper asked
    // for fewer.
    return node && (node->GetDrawMask() == ~0u || node->GetDrawMask() == 0) &&
           !bVxIsSlaveNode(node) && !bVxIsTrayNode(node) && (!shownOnly || node->IsShown());
}

// Without ancestors the step sets node to null, so the loop tests just the node itself.
bool bVxIsAssemblyNode(const QxNode* node, bool ancestors) {
    for (; node; node = ancestors ? node->GetParentNode() : nullptr)
        if (vx_nodes::UserInt(node, "VxAssembly") != 0)
            return true;
    return false;
}

// Starts at the parent, so the node's own mark doesn't count.
bool bVxIsAssemblyChildNode(const QxNode* node, bool ancestors) {
    return node && bVxIsAssemblyNode(node->GetParentNode(), ancestors);
}

bool bVxIsPartofAssembly(const QxNode* node) {
    return bVxIsAssemblyChildNode(node, true);
}

// Starts at the parent, so a node is never its own assembly. Directly nested assemblies give the
// outer one: for a part in B, with B in A, the result is A. Null when no assembly lies above.
QxNode* pGetAssemblyNode(const QxNode* node) {
    QxNode* found = node ? node->GetParentNode() : nullptr;
    while (found && !bVxIsAssemblyNode(found))
        found = found->GetParentNode();
    while (found && bVxIsAssemblyNode(found->GetParentNode()))
        found = found->GetParentNode();
    return found;
}

// Gives the nearest group above the node, or null; the node itself is not considered.
QxNode* pGetGroupNode(const QxNode* node) {
    QxNode* parent = node ? node->GetParentNode() : nullptr;
    while (parent && !vx_nodes::IsGroup(parent))
        parent = parent->GetParentNode();
    return parent;
}

// "VxSlave" holds the master's item ID as text, and an empty one means no slave. A null master
// accepts a slave of any master.
bool bVxIsSlaveNode(const QxNode* node, const char* master) {
    const std::string slave = vx_nodes::UserData(node, "VxSlave");
    return !slave.empty() && (!master || slave == master);
}

// A null type matches nothing here, while in pVxGetMasterNode it matches every type.
bool bVxIsSlaveNodeType(const QxNode* node, const char* type, const char* master) {
    return node && type && vx_nodes::UserData(node, "VxType") == type &&
           bVxIsSlaveNode(node, master);
}

QxNode* pVxGetMasterNode(const QxNode* node, const char* type) {
    if (!node || (type && vx_nodes::UserData(node, "VxType") != type))
        return nullptr;
    const std::string master = vx_nodes::UserData(node, "VxSlave");
    return master.empty() ? nullptr : node->GetScene()->FindNode(QxItemID(master.c_str()));
}

bool IsOrientationLocked(const QxNode* node) {
    return vx_nodes::UserInt(node, "Lock Orientation") != 0;
}

bool IsSLC(const QxNode* node) {
    return vx_nodes::UserInt(node, "SLC") != 0;
}

// The nearest material that isn't empty wins, so with ancestors a part takes its parent's. A null
// node gives empty text, which sVxGetMasterMaterial relies on when there is no master.
std::string sVxGetMaterial(const QxNode* node, bool ancestors) {
    for (; node; node = ancestors ? node->GetParentNode() : nullptr) {
        std::string material = vx_nodes::UserData(node, "VxMaterial");
        if (!material.empty())
            return material;
    }
    return {};
}

unsigned eVxGetLockMode(const QxNode* node) {
    // Read the toolkit's way, hexadecimal and decimal alike: a slave's
    // "0x1001" read as decimal would come back as 0, unlocking it.
    return node ? node->GetLockMode() : 0;
}

// Clearing comes before setting, so a bit in both masks ends up set. With 0x1001, clearing 1 and
// setting 2 gives 0x1002. When nothing changes it returns true without writing.
bool bVxModifyLockMode(QxNode* node, unsigned clear, unsigned set) {
    if (!node)
        return false;
    const unsigned before = eVxGetLockMode(node);
    const unsigned after = (before & ~clear) | set;
    if (after == before)
        return true;
    // A node without locks gets empty text, others a decimal number.
    const std::string text = after ? std::to_string(int(after)) : std::string();
    return node->SetSysData("LockMode", text.c_str()) == QxErrorNone;
}

// Locks or unlocks by where the node stands in the tree now, so it must be called after a move.
// Bit 0 and those above 9 keep their state.
bool bVxSetAssemblyChildNode(QxNode* node) {
    constexpr unsigned kAssemblyLocks = 1022; // bits 1 to 9: moves, turns, scales
    return bVxIsAssemblyChildNode(node, true) ? bVxModifyLockMode(node, 0, kAssemblyLocks)
                                              : bVxModifyLockMode(node, kAssemblyLocks, 0);
}

// The mark is written before the name: if naming fails, the result is false but the node is
// already an assembly.
bool bVxSetAssemblyNode(QxNode* node) {
    if (!node || node->SetPropertyUserData("VxAssembly", "1") != QxErrorNone)
        return false;
    const std::string name = node->GetScene()->GetUniqueObjName("Assembly");
    return node->SetSysData("ObjName", name.c_str()) == QxErrorNone;
}

const char* bGetSetMaterialName() {
    return "Set Material";
}

bool bVxSetMaterial(QxNode* node, const char* material) {
    if (!node)
        return false;
    QxBatchCommands batch(node->GetScene(), bGetSetMaterialName());
    // A null material is stored as empty, which sVxGetMaterial treats as not set.
    if (node->SetPropertyUserData("VxMaterial", material ? material : "") != QxErrorNone)
        return false;
    // The assembly-scale colours fall back on this entry. Once it is gone, parts without a master
    // material are no longer compared with the old default.
    if (QxNode* assembly = pGetAssemblyNode(node))
        assembly->RemovePropertyUserData("Default Assembly Color Master");
    return true;
}

QxNode* pVxAddSlaveNode(QxNode* parent, const char* type, const char* master, unsigned drawMask,
                        const QxNodeData* baseData) {
    if (!parent)
        return nullptr;
    // Works on a copy, so the caller's data stays unchanged; type and slave mark replace those in
    // the base data.
    QxNodeData data = baseData ? *baseData : QxNodeData();
    data.SetUserData("VxType", type ? type : "");
    data.SetUserData("VxSlave", master ? master : "");
    // Nodes with draw mask 2 start locked, with bits 0 and 12 set.
    if (drawMask == 2)
        data.SetUserData("LockMode", "0x1001");
    QxNode* node = parent->InsertGroupNode(nullptr, &data, QxNode::kAfterLast);
    if (node)
        node->SetDrawMask(drawMask);
    return node;
}

// Wraps the node in a new assembly under the same parent. Without a parent there is nowhere to put
// the group, and the result is null.
QxNode* pVxAddAssemblyNode(QxNode* node, const char* name) {
    QxNode* parent = node ? node->GetParentNode() : nullptr;
    if (!parent)
        return nullptr;
    QxMatrix matrix;
    // The group is created with the node's matrix and the node gets a fresh one below, as
    // otherwise the placement would count twice.
    node->GetPropertyMatrix(matrix, 1);
    QxNodeData data;
    data.SetUserData("VxAssembly", "1");
    const std::string unique =
        node->GetScene()->GetUniqueObjName(name && *name ? name : "Assembly");
    data.SetUserData("ObjName", unique.c_str());
    data.SetUserData("Units", std::to_string(node->GetNodeUnits()).c_str());
    QxNode* assembly = parent->InsertGroupNode(&matrix, &data, node);
    if (!assembly)
        return nullptr;
    if (node->SetParentNode(assembly, nullptr) != QxErrorNone ||
        node->SetPropertyMatrix(QxMatrix()) != QxErrorNone) {
        assembly->RemoveNode();
        return nullptr;
    }
    return assembly;
}
