#pragma once
// The tray-material combos (40101-40104) and the build mode: filling the
// combos from the job queue server's resin status, what a choice does (the
// current material, the job type, single- against multi-material jobs, the
// compatibility check and its alerts), the update rules of the mode buttons
// and the texts that name the loaded materials. The program supplies the
// tray and the application through IVxMaterialHost.
// Thread rule: main thread.
#include "VxRibbon/RibbonBar.h"

#include <string>
#include <vector>

// What the rules ask of the program; names are internal material names
// unless said otherwise.
class VXRIBBON_API IVxMaterialHost {
public:
    virtual ~IVxMaterialHost() = default;
    virtual bool HasTrayDocument() = 0;
    // The application's multi-material mode: the second and third combos.
    virtual bool MultiMaterialMode() = 0;
    // Model materials the printer loads.
    virtual int MaterialsSupported() = 0;
    virtual std::string DisplayName(const std::string& name) = 0;
    virtual std::string InternalName(const std::string& display) = 0;
    // Makes the material current for the job type `mode` (255 any).
    virtual void SetCurrentResin(const std::string& name, int mode) = 0;
    // The build modes (bits 0-7) the material allows; the current
    // material's with an empty name.
    virtual unsigned EnabledModes(const std::string& name) = 0;
    // Gives slot `slot` of the tray the material (an empty name assigns
    // nothing); false when the tray's materials cannot go together.
    virtual bool AssignSlot(const std::string& name, int slot) = 0;
    virtual void SetSupport(const std::string& name) = 0;
    virtual void SetSceneUserData(const std::string& section, const std::string& key,
                                  const std::string& value) = 0;
    virtual int GetJobType() = 0;
    virtual void SetJobType(int jobType) = 0;
    // 1 a single-material job of `name`, 3 a multi-material job.
    virtual void SetMaterialMode(int mode, const std::string& name) = 0;
    virtual void SetMaterialsChanged() = 0;
    // The tray's material message (a reason the material was not taken).
    virtual std::string MaterialMessage() = 0;
    virtual void ClearMaterialMessage() = 0;
    virtual void UnselectAll() = 0;
    // A desktop alert (237, 248, 3005, 3008) at the element with this id.
    virtual void ShowAlert(int alert, int elementId) = 0;
    // "VxStudio.ini" [VxOptions] DrawWaitMode.
    virtual void WriteDrawWaitMode(int value) = 0;
    // The material's description and colour kept for the material lists.
    virtual void RememberMaterial(const std::string& name) = 0;
    // The machine's current support (for the support combo's choice).
    virtual std::string CurrentSupport() = 0;
    // Around every material command: the undo batch "Set Tray Material";
    // the end refills the object-material combo and updates the views.
    virtual void BeginMaterialCommand() = 0;
    virtual void EndMaterialCommand() = 0;
};

// The job queue server's resin status: loaded model materials, supports and
// the index of the current model material (-2 when the server gave nothing).
struct VXRIBBON_API VxResinStatus {
    std::vector<std::string> models;
    std::vector<std::string> supports;
    int index = -2;
};

class VXRIBBON_API CVxTrayMaterials {
public:
    static constexpr int kModel1 = 40101, kModel2 = 40102, kModel3 = 40103, kSupport = 40104;
    static constexpr int kSingle = 1244, kMulti = 1245, kFirstMode = 1110;
    // Modes in which one material can be built alone.
    static constexpr unsigned kAloneModes = 0x13;
    static constexpr int kAlertDifferent = 248, kAlertIdentical = 237, kAlertMultiOnly = 3005,
                         kAlertTogether = 3008;

    CVxTrayMaterials(CVxRibbonBar& bar, IVxMaterialHost& host) : m_Bar(bar), m_Host(host) {}

    // Fills the combos from the resin status.
    void CreateMaterialCombos(const VxResinStatus& status);
    // 40101-40104, 1110-1118, 1244-1245.
    void OnMaterialCommand(int id);
    void SetJobType(int jobType, bool fromCommand);
    // The mode buttons, 1244 and 1245; false for another id.
    bool OnUpdate(VxCmdUI& ui) const;

    bool IsSingleMaterialJob() const { return m_bSingleMaterialJob; }
    void SetSingleMaterialJob(bool single) { m_bSingleMaterialJob = single; }
    int GetJobType() const { return m_nJobType; }
    bool IsMaterialConflict() const { return m_bMaterialConflict; }
    const std::string& Material() const { return m_strMaterial; }
    const std::string& SecondMaterial() const { return m_strSecondMaterial; }
    // The combo of a command, null when the ribbon has none.
    CVxRibbonElement* Combo(int id) const;

private:
    void ConflictPath(bool& remembered);
    void ModelCommand(int id);
    void SlotCommand(int id);
    void ModeSwitch(int id);
    bool Alone(const std::string& display);

    CVxRibbonBar& m_Bar;
    IVxMaterialHost& m_Host;
    bool m_bSingleMaterialJob = false;
    int m_nJobType = 0;
    bool m_bMaterialConflict = false;
    std::string m_strMaterial;
    std::string m_strSecondMaterial;
};

// What the texts of the loaded materials are made of (display names).
struct VXRIBBON_API VxLoadedMaterials {
    std::string current; // the machine's current model material
    std::string second, third;
    int count = 1;
    int machineType = 0;
    bool multiSupport = false;
    std::string support;      // the current support
    std::string printerModel; // the printer type's model name
    std::string supportEntry; // the support combo's current entry
};

// The main window's caption: "Varno Studio: MODEL,     Loaded materials: ...".
VXRIBBON_API std::string LoadedMaterialsCaption(const VxLoadedMaterials& m);
// The text of menu item 40324 ("Currently Loaded: ...").
VXRIBBON_API std::string CurrentlyLoadedText(const VxLoadedMaterials& m);
