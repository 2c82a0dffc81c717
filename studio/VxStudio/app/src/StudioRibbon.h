#pragma once
// The program's side of the ribbon: the ribbon built for this station and
// its settings, the tray-material rules working on the active tray, the
// object-material combo filled from the tray core's list, the estimate
// elements and the status text of an estimate.
// Thread rule: main thread.
#include "VxRibbon/RibbonEstimates.h"
#include "VxRibbon/StudioRibbon.h"
#include "VxRibbon/TrayMaterials.h"

#include "qxscene/QxBatchCommands.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

class CVarnoStudioApp;
class CStudioTrayDoc;

class CStudioRibbon : public IVxMaterialHost {
public:
    CStudioRibbon(CVarnoStudioApp* app, CVxRibbonBar& bar);

    // Builds the ribbon and fills the tray-material combos from the
    // station's loaded materials.
    void Create();
    CVxStudioRibbon& Layout() { return *m_pLayout; }
    CVxTrayMaterials& Materials() { return *m_pMaterials; }

    // The combos follow the tray: its materials chosen, the object-material
    // combo refilled.
    void FillMaterialCombos(CStudioTrayDoc* doc);
    // The combos again from the job queue server's resin status (a server
    // found after the start), then the tray's materials.
    void ReloadMaterialCombos();
    // An estimate written to the tray (single-material mode) and shown in
    // the estimate elements; the status text.
    std::string ShowEstimate(CStudioTrayDoc* doc, const VxEstimateFigures& figures);
    // The estimate elements from the tray's stored figures.
    void UpdateEstimates(CStudioTrayDoc* doc);
    // The selected model in the model-settings category (shown, filled or
    // hidden) when the selection or its size changed.
    void UpdateSelection(CStudioTrayDoc* doc);
    // A size typed into 40006-40008: the model scaled about its middle.
    void OnDimension(CStudioTrayDoc* doc, int id);
    bool OnUpdateDimension(CStudioTrayDoc* doc, int id) const;
    // A material item of the object-material drop-down (65236-65335).
    void OnObjectMaterialItem(int command);
    // The object-material palette shows the selection's material: nothing
    // for "Different Models"; a material it lacks (or none) selects its
    // first item, whose material the selected models then take. False when
    // the models were given nothing.
    bool SyncPalette(CStudioTrayDoc* doc, const std::string& material);
    // The combos' materials written into the tray's slots (internal names):
    // the first's into "Color", the second's into "Resin2" and, on a printer
    // of three model materials, the third's into "Resin3", each only when
    // chosen; on a printer of several supports the support's into
    // "Support".
    void StoreTrayResins(CStudioTrayDoc* doc);
    // The tray's materials as the ribbon shows them, each once: the
    // drop-down's materials usable alone.
    std::vector<std::string> TrayMaterialsAlone(CStudioTrayDoc* doc);
    // A typed size scales all three axes (Uniform Scale, 40009) until the
    // user turns it off: a model keeps its proportions by default.
    bool m_bUniformScale = true;
    // While a pass of the ribbon's update runs, the job types a material
    // builds in are asked of the station's records once: every mode button
    // asks them, and the answer reads the machine's parameter files.
    class UpdatePass {
    public:
        explicit UpdatePass(CStudioRibbon& ribbon) : m_Ribbon(ribbon) {
            m_Ribbon.m_bInUpdatePass = true;
        }
        ~UpdatePass() {
            m_Ribbon.m_bInUpdatePass = false;
            m_Ribbon.m_PassModes.clear();
        }
        UpdatePass(const UpdatePass&) = delete;
        UpdatePass& operator=(const UpdatePass&) = delete;

    private:
        CStudioRibbon& m_Ribbon;
    };

    // IVxMaterialHost
    bool HasTrayDocument() override;
    bool MultiMaterialMode() override;
    int MaterialsSupported() override;
    std::string DisplayName(const std::string& name) override;
    std::string InternalName(const std::string& display) override;
    void SetCurrentResin(const std::string& name, int mode) override;
    unsigned EnabledModes(const std::string& name) override;
    bool AssignSlot(const std::string& name, int slot) override;
    void SetSupport(const std::string& name) override;
    void SetSceneUserData(const std::string& section, const std::string& key,
                          const std::string& value) override;
    int GetJobType() override;
    void SetJobType(int jobType) override;
    void SetMaterialMode(int mode, const std::string& name) override;
    void SetMaterialsChanged() override;
    std::string MaterialMessage() override;
    void ClearMaterialMessage() override;
    void UnselectAll() override;
    void ShowAlert(int alert, int elementId) override;
    void WriteDrawWaitMode(int value) override;
    void RememberMaterial(const std::string& name) override;
    std::string CurrentSupport() override;
    void BeginMaterialCommand() override;
    void EndMaterialCommand() override;

private:
    CVarnoStudioApp* m_pApp;
    CVxRibbonBar& m_Bar;
    std::unique_ptr<CVxStudioRibbon> m_pLayout;
    std::unique_ptr<CVxTrayMaterials> m_pMaterials;
    std::map<std::string, std::string> m_Internal; // display name -> internal name
    std::string m_sMaterialMessage;
    std::string m_sShownSelection; // what the model category shows now
    // A material command's changes of the tray: one undo step.
    std::unique_ptr<QxBatchCommands> m_pMaterialBatch;
    bool m_bInUpdatePass = false;
    // The modes asked in the update pass running now, by material and job type.
    std::map<std::pair<std::string, int>, unsigned> m_PassModes;
};
