#pragma once
// What the whole designer shares: the number of model materials it works
// with, their slot names, the list of selectable basic materials, the default
// `UnitSettings` that new and opened units start from (kept in the profile
// "ZMdesign.ini" between runs), the machine it prepares materials for, the
// log, and the questions it asks the user.
//
// Thread rule: one thread (the designer's only one).
#include "ZMdesign/DesignerLog.h"
#include "ZMdesign/UnitSettings.h"
#include "ZMdesign/ZMdesignCoreExport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IZMManager;

namespace zmd {

struct MaterialEntry {
    int nClass = 0;
    std::string sName;
};

// Answers to the designer's OK/Cancel questions; without one every question
// is answered Cancel, so nothing changes that the user did not agree to.
using ConfirmHandler = std::function<bool(const std::string& text)>;

// The printer the designer prepares materials for, as the job queue server
// describes it.
struct MachineInfo {
    int nModelCount = 0; // 0: no machine known
    std::string sName;
    int nType = 0;
    float dpiX = 600.0f, dpiY = 300.0f;
    float layerMicrons = 28.0f;
    std::vector<std::string> materials;
};

class ZMDESIGNCORE_API CDesigner {
public:
    // `iniFolder` holds "ZMdesign.ini"; `database` the mix database (owned).
    CDesigner(std::string iniFolder, std::unique_ptr<IZMManager> database);
    ~CDesigner();
    CDesigner(const CDesigner&) = delete;
    CDesigner& operator=(const CDesigner&) = delete;

    // Takes the machine the job queue server named: the model-material count,
    // the slot names, the material list; the machine name goes to the database.
    void SetMachine(const MachineInfo& machine);
    const MachineInfo& Machine() const { return m_Machine; }

    int ModelMaterialCount() const { return m_nModelMaterialCount; }
    // Switches the designer to n (1 .. 3) model materials and reloads the
    // stored settings for that count.
    void SetModelMaterialCount(int n);
    const MaterialSlotNames& SlotNames() const { return m_SlotNames; }
    const std::vector<MaterialEntry>& MaterialList() const { return m_MaterialList; }

    // Every model-material name of `settings` must be one of the material
    // list; one that is not becomes "Generic" (1 or 2 model materials) or the
    // first listed material (3). False when a name was replaced. An empty list
    // (no machine known) keeps every name. Run on a new unit and on a change
    // of the count, never on an opened unit, which keeps its file's names.
    bool ValidateModelMaterials(UnitSettings& settings) const;

    UnitSettings& Settings() { return m_Settings; }
    const UnitSettings& Settings() const { return m_Settings; }
    std::string ProfilePath() const;
    void LoadUnitSettings();
    bool SaveUnitSettings() const;

    IZMManager& Database() { return *m_pDatabase; }
    CDesignerLog& Log() { return m_Log; }

    void SetConfirmHandler(ConfirmHandler handler) { m_Confirm = std::move(handler); }
    bool Confirm(const std::string& text) const { return m_Confirm && m_Confirm(text); }

private:
    void BuildMaterialList();

    std::string m_sIniFolder;
    std::unique_ptr<IZMManager> m_pDatabase;
    MachineInfo m_Machine;
    int m_nModelMaterialCount = 0;
    MaterialSlotNames m_SlotNames;
    std::vector<MaterialEntry> m_MaterialList;
    UnitSettings m_Settings;
    CDesignerLog m_Log;
    ConfirmHandler m_Confirm;
};

// The profile store of a `UnitSettings` in the ini file at `path`: one
// section per key below "Configuration"; only the names of the current count
// of model materials are read or written. Loading leaves every field whose
// section or value is missing, or whose text names nothing, as it was.
ZMDESIGNCORE_API void LoadUnitSettingsFrom(const std::string& path, int modelCount,
                                           const MaterialSlotNames& slotNames,
                                           UnitSettings& settings);
ZMDESIGNCORE_API bool SaveUnitSettingsTo(const std::string& path, int modelCount,
                                         const MaterialSlotNames& slotNames,
                                         const UnitSettings& settings);
// The lines the profile holds for `settings`, as SaveUnitSettingsTo writes them.
ZMDESIGNCORE_API std::string FormatUnitSettings(int modelCount, const MaterialSlotNames& slotNames,
                                                const UnitSettings& settings);

} // namespace zmd
