#include "LinkBase/VxNode.h"

#include <cstdlib>
#include <memory>

VxNode::VxNode() = default;
VxNode::VxNode(const VxNode&) {}
VxNode& VxNode::operator=(const VxNode&) {
    return *this;
}
VxNode::~VxNode() = default;

int VxNode::IsNullNode() {
    return GetInfo() == nullptr;
}

int VxNode::IsAssemblyNode() {
    std::string value;
    if (GetPropertyUserData("VxAssembly", value) != QxErrorNone)
        return 0;
    return std::atoi(value.c_str()) != 0;
}

int VxNode::GetGeometry(int, Database**, GeometryCallback callback) {
    // Without a callback a single model has nobody to read it: that is a
    // failure, not a call through nothing.
    if (!IsAssemblyNode())
        return callback ? callback(this, false) : 0;
    std::unique_ptr<VxNode> child(GetFirstChild());
    while (child && !child->IsNullNode()) {
        if (!WalkAssembly(child.get(), callback))
            break;
        child.reset(child->GetNextNode());
    }
    return 1;
}

// An assembly or a top node is a container whose children are walked in order;
// anything else (a model, a plain group) is one leaf. Returns 0 when a callback
// asked to stop.
int VxNode::WalkAssembly(VxNode* node, const GeometryCallback& callback) {
    const bool container =
        node->NodeType() == QxNodeTypeGroup &&
        (node->NodeSubType() == QxNodeSubTypeAssembly || node->NodeSubType() == QxNodeSubTypeTop);
    if (!container)
        return callback ? callback(node, true) : 1;
    std::unique_ptr<VxNode> child(node->GetFirstChild());
    while (child && !child->IsNullNode()) {
        if (!WalkAssembly(child.get(), callback))
            return 0;
        child.reset(child->GetNextNode());
    }
    return 1;
}
