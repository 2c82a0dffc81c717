#pragma once
// Process records per material name (additional and composite materials).
//
// Thread rule: any thread (one lock).
#include "VxBuildProperies/MainFrame_Var.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CMaterialLists {
public:
    void SetAdditional(const std::string& name, const MainFrame_Var& record);
    void SetComplex(const std::string& name, const MainFrame_Var& record);
    // Stores the record without listing the name.
    void Store(const std::string& name, const MainFrame_Var& record);
    bool Get(const std::string& name, MainFrame_Var& out) const;
    bool Has(const std::string& name) const;
    void ResetAdditional();
    void EmptyComplex();
    std::vector<std::string> AdditionalNames() const;
    std::vector<std::string> CompositeNames() const;

private:
    mutable std::mutex m_Mutex;
    std::map<std::string, MainFrame_Var> m_Records;
    std::vector<std::string> m_Additional;
    std::vector<std::string> m_Composite;
};

// The job's material that prints the carpet (an index of `jobMaterials`): the
// last one after the first whose record in the lists is more suitable for the
// carpet (m_iSutableforCarpet) than `current`, the record in use; 0 when none
// is or the job has one material.
int CarpetChannel(const CMaterialLists& lists, const std::vector<std::string>& jobMaterials,
                  const MainFrame_Var& current);

// The record a model of `material` is sliced with: the material's stored
// record with the job's resolutions (and, for a further or mixed material,
// the job's mode and pedestal), else the job's record.
MainFrame_Var ModelRecordFor(const CMaterialLists& lists, const std::string& material,
                             const MainFrame_Var& current, bool otherChannel);
