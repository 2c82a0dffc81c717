#include "VxGen/VxNodes.h"

#include "qxscene/QxScene.h"

QxNode* pGetMasterNode(const QxNode* node) {
    const QxNode* assembly = pGetAssemblyNode(node);
    std::string id;
    if (!assembly || assembly->GetPropertyUserData("Assembly Color Master", id) != QxErrorNone ||
        id.empty())
        return nullptr;
    // The document parts are swapped whole: document numbers of different
    // lengths ("9;" and "10;") must not leave a digit behind.
    const std::string own = node->GetItemID().GetString();
    const std::size_t ownEnd = own.find(';'), storedEnd = id.find(';');
    if (ownEnd != std::string::npos && storedEnd != std::string::npos)
        id.replace(0, storedEnd, own, 0, ownEnd);
    return node->GetScene()->FindNode(QxItemID(id.c_str()));
}

std::string sVxGetMasterMaterial(const QxNode* node) {
    return sVxGetMaterial(pGetMasterNode(node));
}
