#pragma once
// A tree node of STL paths for callers; the children are the caller's and
// never freed by the node. Move-only. Thread rule: one thread at a time.
#include "AmfLink/AmfLinkExport.h"

#include <string>
#include <vector>

class AMFLINK_API CStlTree {
public:
    CStlTree() = default;
    CStlTree(std::string stlPath, std::string material);
    CStlTree(const CStlTree&) = delete;
    CStlTree& operator=(const CStlTree&) = delete;
    CStlTree(CStlTree&&) noexcept = default;
    CStlTree& operator=(CStlTree&&) noexcept = default;
    ~CStlTree() = default;

    std::string GetStlPath() const { return m_sStlPath; }
    std::string GetMaterial() const { return m_sMaterial; }
    void SetInternalTree(std::vector<CStlTree*>* children) { m_pChildren = children; }
    std::vector<CStlTree*>* GetInternalTree() const { return m_pChildren; }

private:
    std::string m_sStlPath;
    std::string m_sMaterial;
    std::vector<CStlTree*>* m_pChildren = nullptr;
};
