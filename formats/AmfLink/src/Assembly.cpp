/*
 * Takes ownership of parts in the order they are added, passing over null ones, and builds tree
 * nodes.
 */
#include "AmfLink/Assembly.h"
#include "AmfLink/StlTree.h"

CAssembly::~CAssembly() = default;

void CAssembly::AddTreeNode(std::unique_ptr<CExtModel> part) {
    if (part)
        m_Parts.push_back(std::move(part));
}

CStlTree::CStlTree(std::string stlPath, std::string material)
    : m_sStlPath(std::move(stlPath)), m_sMaterial(std::move(material)) {}
