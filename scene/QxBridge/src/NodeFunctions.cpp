// The user-data conventions of the system on scene nodes: the tray, slaves,
// assemblies, materials and build styles.
#include "QxBridge/QxBridge.h"

#include "BridgeState.h"
#include "MachineIni.h"
#include "MainFrameFields.h"

#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Scan.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Gives an empty string for a null node, a failed lookup and a key stored empty alike. Callers
// that must tell a missing key from an empty value use HasData.
std::string Data(VxNode* node, const char* key) {
    std::string value;
    if (!node || node->IsNullNode() || node->GetPropertyUserData(key, value) != QxErrorNone)
        return {};
    return value;
}

bool HasData(VxNode* node, const char* key, std::string& value) {
    return node && !node->IsNullNode() && node->GetPropertyUserData(key, value) == QxErrorNone;
}

// A missing mark or text without a leading number reads as 0 and counts as no mark; any other
// number counts, so "2" marks an assembly as "1" does.
bool AssemblyMark(VxNode* node) {
    return std::atoi(Data(node, "VxAssembly").c_str()) != 0;
}

// Reads the node without a check of its own, so the caller must have ruled out a null pointer
// first.
bool IsContainer(VxNode* node) {
    return node->NodeType() == QxNodeTypeGroup && (node->NodeSubType() == QxNodeSubTypeAssembly ||
                                                   node->NodeSubType() == QxNodeSubTypeTop);
}

} // namespace

int bVxIsTrayNode(VxNode* node) {
    return Data(node, "VxType") == "Tray";
}

int IsTrayNode(VxNode* node) {
    return bVxIsTrayNode(node);
}

// A null `master` accepts a slave of any master. Otherwise the stored name must match exactly, and
// a node without "VxSlave" is never a slave.
int bVxIsSlaveNode(VxNode* node, const char* master) {
    const std::string slave = Data(node, "VxSlave");
    return !slave.empty() && (!master || slave == master);
}

// Defined by exclusion: every real node that is neither slave nor tray passes, groups included.
int bVxIsObjectNode(VxNode* node) {
    return node && !node->IsNullNode() && !bVxIsSlaveNode(node, nullptr) && !bVxIsTrayNode(node);
}

int bVxIsAssemblyNode(VxNode* node, int searchUp) {
    if (!node || node->IsNullNode())
        return 0;
    if (AssemblyMark(node))
        return 1;
    return searchUp ? bVxIsPartofAssembly(node) : 0;
}

int bVxIsPartofAssembly(VxNode* node) {
    if (!node || node->IsNullNode())
        return 0;
    // Each step up yields a new wrapper that the caller must delete. The chain ends in a wrapper
    // whose IsNullNode is true, not in a null pointer, and reset asks for the next parent before
    // it deletes the current wrapper.
    std::unique_ptr<VxNode> up(node->GetParentNode());
    for (; !up->IsNullNode(); up.reset(up->GetParentNode()))
        if (AssemblyMark(up.get()))
            return 1;
    return 0;
}

// Returns the outermost assembly of the unbroken marked run above the node, as a wrapper the
// caller owns. With marked A inside marked B inside unmarked C, the result is B, even if a marked
// node stands above C.
VxNode* pGetAssemblyNode(VxNode* node) {
    if (!node || node->IsNullNode())
        return nullptr;
    std::unique_ptr<VxNode> assembly(node->GetParentNode());
    while (!assembly->IsNullNode() && !AssemblyMark(assembly.get()))
        assembly.reset(assembly->GetParentNode());
    if (assembly->IsNullNode())
        return nullptr;
    for (;;) {
        std::unique_ptr<VxNode> parent(assembly->GetParentNode());
        if (parent->IsNullNode() || !AssemblyMark(parent.get()))
            return assembly.release();
        assembly = std::move(parent);
    }
}

// Finds the nearest assembly group by node type and subtype; the "VxAssembly" mark plays no part
// here. The caller owns the result.
VxNode* pGetGroupNode(VxNode* node) {
    if (!node || node->IsNullNode())
        return nullptr;
    std::unique_ptr<VxNode> up(node->GetParentNode());
    for (; !up->IsNullNode(); up.reset(up->GetParentNode()))
        if (up->NodeType() == QxNodeTypeGroup && up->NodeSubType() == QxNodeSubTypeAssembly)
            return up.release();
    return nullptr;
}

// Consumes `node` only when a real next node exists. At the end of the list `node` stays the
// caller's, who then holds it and the returned null wrapper as well.
VxNode* pVxGetNextNode(VxNode* node) {
    if (!node)
        return nullptr;
    VxNode* next = node->GetNextNode();
    if (next && !next->IsNullNode())
        delete node;
    return next;
}

// Same ownership rule as pVxGetNextNode: the argument is deleted only when a real parent is
// returned.
VxNode* pVxGetParentNode(VxNode* node) {
    if (!node)
        return nullptr;
    VxNode* parent = node->GetParentNode();
    if (parent && !parent->IsNullNode())
        delete node;
    return parent;
}

// Looks only at direct children of the first top node. A child marked as tray wins wherever it
// stands; without one the first box is returned, or null when there is no box either.
VxNode* pVxGetTrayNode(VxScene* scene) {
    if (!scene)
        return nullptr;
    VxNode& top = scene->GetFirstTopNode();
    if (top.IsNullNode())
        return nullptr;
    std::unique_ptr<VxNode> firstBox;
    std::unique_ptr<VxNode> child(top.GetFirstChild());
    while (child && !child->IsNullNode()) {
        if (bVxIsTrayNode(child.get()))
            return child.release();
        // The next sibling is fetched first because `child` may be moved into firstBox just below
        // and would then be null.
        std::unique_ptr<VxNode> next(child->GetNextNode());
        if (!firstBox && child->NodeType() == QxNodeTypeBox)
            firstBox = std::move(child);
        child = std::move(next);
    }
    return firstBox.release();
}

int bVxSetMaterial(VxNode* node, const char* name) {
    if (!node || node->IsNullNode())
        return 0;
    return node->SetPropertyUserData("VxMaterial", name) == QxErrorNone ? 1 : 0;
}

// The node's own material comes first. With searchUp the nearest ancestor holding a non-empty one
// decides, so an inner group overrides an outer one.
std::string sVxGetMaterial(VxNode* node, int searchUp) {
    if (!node || node->IsNullNode())
        return {};
    std::string material = Data(node, "VxMaterial");
    if (!material.empty() || !searchUp)
        return material;
    std::unique_ptr<VxNode> up(node->GetParentNode());
    for (; !up->IsNullNode(); up.reset(up->GetParentNode())) {
        material = Data(up.get(), "VxMaterial");
        if (!material.empty())
            return material;
    }
    return {};
}

// The outermost assembly names its master part, whose own material is returned without looking
// further up. Each missing link gives an empty string.
std::string sVxGetMasterMaterial(VxScene* scene, VxNode* node) {
    if (!scene)
        return {};
    std::unique_ptr<VxNode> assembly(pGetAssemblyNode(node));
    if (!assembly)
        return {};
    const std::string master = Data(assembly.get(), "Assembly Color Master");
    if (master.empty())
        return {};
    // The wrapper behind the returned reference is taken over here and deleted on return.
    std::unique_ptr<VxNode> masterNode(&scene->FindNode(master.c_str()));
    return sVxGetMaterial(masterNode.get(), 0);
}

int bVxSetMaterialColor(const char* material, VxColor color) {
    if (!material || !*material)
        return 0;
    const std::string value =
        platform::format::Format("%d,%d,%d", int(color.red), int(color.green), int(color.blue));
    return platform::profile::WriteString(MachineIniPath(), "VxMaterials", material, value) ? 1 : 0;
}

int bVxGetMaterialColor(const char* material, VxColor& color) {
    if (!material || !*material)
        return 0;
    std::string text = platform::profile::GetString(MachineIniPath(), "VxMaterials", material, "");
    if (text.size() > 64)
        return 0;
    int rgb[3] = {0, 0, 0};
    char extra = 0;
    // The trailing %c catches leftovers: "10,20,30" converts 3 items and passes, "10,20,30x"
    // converts 4 and is refused. `color` is written only after all three values have passed the
    // range check.
    if (platform::scan::Scan(text.c_str(), "%d,%d,%d%c", &rgb[0], &rgb[1], &rgb[2], &extra) != 3)
        return 0;
    for (int value : rgb)
        if (value < 0 || value > 255)
            return 0;
    color.red = uint8_t(rgb[0]);
    color.green = uint8_t(rgb[1]);
    color.blue = uint8_t(rgb[2]);
    return 1;
}

// Only marked assemblies are descended into. An unmarked group gets the colour itself, and the
// node passed in is not coloured.
void SetAssemblyNodeColor(VxNode* node, VxColor& color) {
    if (!node || node->IsNullNode())
        return;
    std::unique_ptr<VxNode> child(node->GetFirstChild());
    for (; !child->IsNullNode(); child.reset(child->GetNextNode())) {
        if (bVxIsAssemblyNode(child.get(), 0))
            SetAssemblyNodeColor(child.get(), color);
        else
            child->SetPropertyColor(color);
    }
}

// A part answers with its own "Build Style", else with the default of the current record. A
// container answers with the style its children share: 2 and 2 give 2, while 2 and 1 give -1, as
// does an empty container.
int GetNodeStyle(VxNode* node) {
    if (!node || node->IsNullNode())
        return -1;
    if (!IsContainer(node)) {
        std::string style;
        if (HasData(node, "Build Style", style))
            return std::atoi(style.c_str());
        const MainFrame_Var* record = CurrentMainFrame();
        return record ? MainFrameFields::Read(record).Style : -1;
    }
    std::unique_ptr<VxNode> child(node->GetFirstChild());
    if (child->IsNullNode())
        return -1;
    bool first = true;
    int common = -1;
    for (; !child->IsNullNode(); child.reset(child->GetNextNode())) {
        // A slave or tray child settles the answer as 0 at once, unless children before it already
        // differed and gave -1.
        if (!Data(child.get(), "VxSlave").empty() || bVxIsTrayNode(child.get()))
            return 0;
        const int style = GetNodeStyle(child.get());
        if (!first && style != common)
            return -1;
        common = style;
        first = false;
    }
    return common;
}

double GetNodeThick(VxNode* node) {
    const MainFrame_Var* record = CurrentMainFrame();
    if (!record)
        return 0.0;
    const MainFrameFields f = MainFrameFields::Read(record);
    const int s = GetNodeStyle(node);
    // The check also keeps the index inside the four-element arrays. A style of -1 falls through
    // to the maximum over all styles, so thickenings of 0.2 and 0.5 in different styles give 0.5.
    if (s >= 0 && s <= 3)
        return std::max(f.thickening_supp[s], f.thickening_model[s]);
    // Children of several styles: the box must hold the thickest of them.
    float thickest = 0;
    for (int i = 0; i < 4; ++i)
        thickest = std::max({thickest, f.thickening_supp[i], f.thickening_model[i]});
    return thickest;
}

// Stricter than AssemblyMark: only the number 1 counts, so "2" is not an SLC node.
bool IsSLC(VxNode* node) {
    std::string value;
    return HasData(node, "SLC", value) && std::atoi(value.c_str()) == 1;
}
