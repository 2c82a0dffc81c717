#pragma once
// A named group of parts inserted as one assembly; it owns its parts.
// Move-only: a part list has one owner. Thread rule: one thread at a time.
#include "AmfLink/AmfLinkExport.h"
#include "AmfLink/ExtModel.h"

#include <memory>
#include <string>
#include <vector>

class AMFLINK_API CAssembly {
public:
    using PartList = std::vector<std::unique_ptr<CExtModel>>;

    CAssembly() = default;
    CAssembly(const CAssembly&) = delete;
    CAssembly& operator=(const CAssembly&) = delete;
    CAssembly(CAssembly&&) noexcept = default;
    CAssembly& operator=(CAssembly&&) noexcept = default;
    virtual ~CAssembly();

    // The parts in the order added; lives as long as the assembly.
    PartList* GetAssembly() { return &m_Parts; }
    const PartList* GetAssembly() const { return &m_Parts; }
    // Takes ownership of `part` (null is ignored).
    void AddTreeNode(std::unique_ptr<CExtModel> part);
    std::string GetModelName() const { return m_sName; }
    void SetModelName(std::string name) { m_sName = std::move(name); }

private:
    PartList m_Parts;
    std::string m_sName;
};
