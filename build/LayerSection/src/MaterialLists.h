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
    // Every material with a stored record, listed or not.
    std::vector<std::string> StoredNames() const;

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

// 1 when the tray at `trayPath` may be built under one UV lamp: the record
// in use (`record`) and the records of the models' materials decide, with
// the tray's and the models' sizes; 0 otherwise and for a tray that cannot
// be read. `lampMode` (may be null) receives 2 when the materials leave the
// lamps to the sizes, else 0.
int SingleLampDecision(const MainFrame_Var& record, const float trayBox[6],
                       const CMaterialLists& lists, const std::string& trayPath, int* lampMode);

struct EngineSettings;
// A job whose tray one UV lamp can cure is built in the one-lamp variant of
// its mode (iJobType + 8), so that its materials' records are read for that
// variant. True when the settings were changed.
bool ApplySingleLampMode(EngineSettings& settings, const CMaterialLists& lists,
                         const std::string& trayPath);
