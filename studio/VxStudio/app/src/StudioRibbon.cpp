#include "StudioRibbon.h"
#include "TrayPaneEvents.h"

#include "StudioApp.h"
#include "StudioCommands.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "VxRibbon/MaterialGroups.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxGen/VxColors.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "jq/StationRecords.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdlib>

namespace studio_ribbon {

// What the ribbon's content depends on: the station, its printer and the
// settings files.
VxRibbonSetup ReadSetup(const StationInfo& station) {
    VxRibbonSetup s;
    s.multiMaterial = bVxGetMultiMaterialMode() != 0;
    s.advanced = bVxGetAdvancedMode() != 0;
    s.mixingPrinter = IsZMMachine(station.machineType, false);
    s.threeMaterials = IsTrivaneMachine(station.machineType);
    s.multiSupport = IsMultiSupportPrinter() != 0;
    s.materialsSupported = station.modelSlots;
    s.selectMode = eVxGetSelectMode();
    s.modeName = [](int mode) {
        std::string name;
        return GetModeName(mode, name, true) ? name : std::string();
    };
    platform::profile::Document machine;
    if (machine.Load(platform::folders::DataFolder() + "/Config/varno.ini")) {
        s.insertVrml = machine.GetInt("Machine Settings", "InsertVRML", 1) == 1;
        s.insertAmf = machine.GetInt("Machine Settings", "InsertAMF", 0) == 1;
        s.insertDxd = machine.GetInt("Machine Settings", "InsertDXD", 0) == 1;
    }
    const std::string studioIni = platform::folders::IniFolder() + "/VxStudio.ini";
    s.withSamples = platform::profile::GetInt(studioIni, "Quintrel", "WithSamples", 0) != 0;
    s.withDebugMenu = platform::profile::GetInt(studioIni, "Quintrel", "WithDebugMenu", 0) != 0;
    return s;
}

void AddUnique(std::vector<std::string>& list, const std::string& name) {
    if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end())
        list.push_back(name);
}

VxBox BoxOf(const QxNode& node, const QxMatrix* matrix = nullptr) {
    QxBBox b;
    VxBox out;
    if (node.GetPropertyBoundingBox(b, 0, matrix) != QxErrorNone)
        return out;
    out.min[0] = b.minX;
    out.min[1] = b.minY;
    out.min[2] = b.minZ;
    out.max[0] = b.maxX;
    out.max[1] = b.maxY;
    out.max[2] = b.maxZ;
    return out;
}

// The job queue server's resin status (its build options: the materials
// its station lists and the index of the current one), then the materials
// this station has loaded; without a server the station's own stand alone.
VxResinStatus LoadedStatus(const StationInfo& station, IJobServer* server) {
    VxResinStatus status;
    std::vector<uint8_t> bytes;
    std::vector<std::string> models, supports;
    int index = -1;
    if (server && server->GetBuildOptions(bytes).reached && !bytes.empty() &&
        jq::ParseBuildOptions(bytes, models, supports, &index)) {
        for (const std::string& m : models)
            AddUnique(status.models, m);
        for (const std::string& m : supports)
            AddUnique(status.supports, m);
    } else {
        index = -1;
    }
    const std::size_t fromServer = status.models.size();
    for (const std::string& m : station.loaded)
        AddUnique(status.models, m);
    AddUnique(status.supports, station.support);
    if (status.models.empty()) {
        status.index = -2;
        return status;
    }
    // The server's index names an entry of its own list; else the station's
    // current material is chosen.
    if (index >= 0 && std::size_t(index) < fromServer) {
        status.index = index;
    } else {
        const std::string current = station.loaded.empty() ? std::string() : station.loaded.front();
        const auto at = std::find(status.models.begin(), status.models.end(), current);
        status.index = at == status.models.end() ? 0 : int(at - status.models.begin());
    }
    return status;
}

// The tray's model materials a model can be made of alone, in slot order
// without repeats: a slot the tray keeps for its mixes only gives its place
// to the next slot's material, as the engine reads the job's materials.
std::vector<std::string> AloneMaterials(CStudioTrayDoc& doc) {
    const std::vector<std::string> trayResins = doc.GetTrayMaterials();
    const QxScene& scene = doc.GetScene();
    const auto value = [&scene](const char* key) {
        std::string text;
        scene.GetUserData("Resin Type", key, text);
        return text;
    };
    const auto mixesOnly = [&value](const char* key) { return value(key) == "1"; };
    std::string first = trayResins.empty() ? std::string() : trayResins.front();
    std::string second, third;
    if (trayResins.size() > 1) {
        second = value("Resin2");
        if (mixesOnly("UseResin2InZMonly"))
            second.clear();
        if (mixesOnly("UseResinInZMonly")) {
            first = second;
            second.clear();
        }
    }
    if (trayResins.size() > 2) {
        third = value("Resin3");
        if (mixesOnly("UseResin3InZMonly"))
            third.clear();
        if (mixesOnly("UseResin2InZMonly")) {
            second = third;
            third.clear();
        }
    }
    std::vector<std::string> alone;
    for (const std::string& name : {first, second, third})
        AddUnique(alone, name);
    return alone;
}

// The ribbon counts a node's units per metre (millimetres 1000, inches
// 39.37); the scene keeps the micrometres of one unit.
double UnitsPerMetre(const QxNode& node) {
    return 1e6 / node.GetNodeUnits();
}

// A model material chosen: the room the automatic placement keeps, as the
// current material's record holds it, goes into the station's settings
// first ("%.2f" millimetres), where the records read next take it from.
void StorePlacementDistance() {
    MainFrame_Var current;
    GetMainFrameVar(&current, nullptr);
    std::string ini;
    VarnoIniFileName(ini);
    if (!ini.empty())
        platform::profile::WriteString(ini, "ResinParams", "APDistance",
                                       platform::format::Format("%.2f", current.m_fAutoLayoutDist));
}

} // namespace studio_ribbon

CStudioRibbon::CStudioRibbon(CVarnoStudioApp* app, CVxRibbonBar& bar) : m_pApp(app), m_Bar(bar) {}

void CStudioRibbon::Create() {
    const StationInfo station = ReadStationInfo();
    m_pLayout = std::make_unique<CVxStudioRibbon>(studio_ribbon::ReadSetup(station));
    m_pLayout->Create(m_Bar);
    // One build mode of those a material can be built alone in offers no
    // choice: the mode group goes.
    if (!m_pLayout->Setup().multiMaterial) {
        const unsigned alone = m_pLayout->Setup().enabledModes & CVxTrayMaterials::kAloneModes;
        m_pLayout->UpdateModeGroup(m_Bar, (alone & (alone - 1)) == 0);
    }
    m_pMaterials = std::make_unique<CVxTrayMaterials>(m_Bar, *this);
    m_pMaterials->CreateMaterialCombos(studio_ribbon::LoadedStatus(station, m_pApp->JobServer()));
}

void CStudioRibbon::FillMaterialCombos(CStudioTrayDoc* doc) {
    if (!doc)
        return;
    const std::vector<std::string> tray = doc->GetTrayMaterials();
    // The combos hold the station's materials and the tray's own.
    const int ids[] = {CVxTrayMaterials::kModel1, CVxTrayMaterials::kModel2,
                       CVxTrayMaterials::kModel3};
    for (int slot = 0; slot < 3; ++slot)
        if (CVxRibbonElement* c = m_pMaterials->Combo(ids[slot])) {
            for (const std::string& m : tray)
                if (std::find(c->items.begin(), c->items.end(), DisplayName(m)) == c->items.end())
                    c->AddItem(DisplayName(m));
            if (std::size_t(slot) < tray.size())
                c->SelectText(DisplayName(tray[std::size_t(slot)]));
        }
    if (CVxRibbonElement* s = m_pMaterials->Combo(CVxTrayMaterials::kSupport)) {
        const std::string entry = "Support " + DisplayName(doc->GetTraySupport());
        if (!s->SelectText(entry)) {
            s->AddItem(entry);
            s->SelectText(entry);
        }
    }
    for (CVxRibbonElement* object : m_Bar.FindAll(40012)) {
        VxMaterialLists lists;
        for (const std::string& m : tray)
            studio_ribbon::AddUnique(lists.tray, m);
        lists.alone = studio_ribbon::AloneMaterials(*doc);
        lists.available = doc->GetAvailableResinsList(lists.tray.size() > 2);
        std::string ordered;
        doc->GetScene().GetUserData("Resin Type", "Ordered List", ordered);
        lists.ordered = std::atoi(ordered.c_str()) == 1;
        lists.machineMaterials = doc->Station().modelSlots;
        lists.display = [this](const std::string& name) { return DisplayName(name); };
        ::FillMaterialCombos(*object, lists, true);
    }
    m_Bar.Notify(CVxRibbonBar::Change::State);
}

void CStudioRibbon::ReloadMaterialCombos() {
    m_pMaterials->CreateMaterialCombos(
        studio_ribbon::LoadedStatus(ReadStationInfo(), m_pApp->JobServer()));
    FillMaterialCombos(m_pApp->GetStudioDoc(true));
}

std::string CStudioRibbon::ShowEstimate(CStudioTrayDoc* doc, const VxEstimateFigures& figures) {
    // In single-material mode the tray keeps the figures the ribbon shows.
    VxUserDataWriter write;
    if (doc && !MultiMaterialMode())
        write = [doc](const std::string& section, const std::string& key,
                      const std::string& value) {
            doc->GetScene().SetUserData(section.c_str(), key.c_str(), value.c_str());
        };
    const std::string status = UpdateStatusInfo(figures, write);
    UpdateEstimates(doc);
    return status;
}

void CStudioRibbon::UpdateEstimates(CStudioTrayDoc* doc) {
    if (!doc)
        return;
    // The tray's materials each once: a tray of one material on a printer
    // of several slots names it as its only one.
    VxEstimateTray tray;
    for (const std::string& m : doc->GetTrayMaterials())
        if (!m.empty() &&
            std::find(tray.resins.begin(), tray.resins.end(), m) == tray.resins.end()) {
            tray.resins.push_back(m);
            tray.resinDisplays.push_back(DisplayName(m));
        }
    tray.support = doc->GetTraySupport();
    tray.read = [doc](const std::string& section, const std::string& key, std::string& out) {
        return doc->GetScene().GetUserData(section.c_str(), key.c_str(), out) == QxErrorNone;
    };
    for (int id : {40000, 40001, 40002, 40003, 40005})
        UpdateEstimate(m_Bar, id, tray);
}

void CStudioRibbon::OnObjectMaterialItem(int command) {
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true);
    if (!doc)
        return;
    const std::vector<std::string> alone = TrayMaterialsAlone(doc);
    for (CVxRibbonElement* combo : m_Bar.FindAll(40012))
        ::OnObjectMaterialItem(*combo, command, alone);
    m_Bar.Notify(CVxRibbonBar::Change::State);
}

bool CStudioRibbon::SyncPalette(CStudioTrayDoc* doc, const std::string& material) {
    std::string given;
    for (CVxRibbonElement* palette : m_Bar.FindAll(40012)) {
        if (material == studio_cmd::kDifferentModels) {
            palette->selected = -1;
            continue;
        }
        if (!material.empty() && palette->SelectText(DisplayName(material)))
            continue;
        if (palette->items.empty())
            continue;
        palette->selected = 0;
        given = InternalName(palette->items.front());
    }
    m_Bar.Notify(CVxRibbonBar::Change::State);
    if (given.empty() || !doc)
        return false;
    // The selected models take the palette's material: one step to undo.
    QxScene& scene = doc->GetScene();
    QxBatchCommands batch(&scene, bGetSetMaterialName());
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        if (bVxIsObjectNode(n) && n->IsModel())
            bVxSetMaterial(n, given.c_str());
    doc->SetModifiedFlag(true);
    return true;
}

void CStudioRibbon::StoreTrayResins(CStudioTrayDoc* doc) {
    if (!doc)
        return;
    QxScene& scene = doc->GetScene();
    // The tray takes what the ribbon shows already: nothing for the user to
    // undo.
    QxUndoPause pause(&scene);
    bool changed = false;
    const auto chosen = [this](int id) {
        const CVxRibbonElement* c = m_pMaterials->Combo(id);
        return c ? InternalName(c->SelectedText()) : std::string();
    };
    const auto store = [&scene, &changed](const char* key, const std::string& name) {
        std::string now;
        if (name.empty() ||
            (scene.GetUserData("Resin Type", key, now) == QxErrorNone && now == name))
            return;
        scene.SetUserData("Resin Type", key, name.c_str());
        changed = true;
    };
    store("Color", chosen(CVxTrayMaterials::kModel1));
    store("Resin2", chosen(CVxTrayMaterials::kModel2));
    if (IsTrivaneMachine(GetTrayMachineVer()))
        store("Resin3", chosen(CVxTrayMaterials::kModel3));
    if (m_pLayout->Setup().multiSupport) {
        // The support items read "Support " and the material's name.
        const CVxRibbonElement* c = m_pMaterials->Combo(CVxTrayMaterials::kSupport);
        const std::string text = c ? c->SelectedText() : std::string();
        const std::size_t blank = text.find(' ');
        if (blank != std::string::npos)
            store("Support", InternalName(text.substr(blank + 1)));
    }
    if (changed)
        doc->SetModifiedFlag(true);
}

std::vector<std::string> CStudioRibbon::TrayMaterialsAlone(CStudioTrayDoc* doc) {
    std::vector<std::string> alone;
    if (doc)
        for (const std::string& m : studio_ribbon::AloneMaterials(*doc))
            studio_ribbon::AddUnique(alone, DisplayName(m));
    return alone;
}

bool CStudioRibbon::HasTrayDocument() {
    return m_pApp->GetStudioDoc(true) != nullptr;
}

bool CStudioRibbon::MultiMaterialMode() {
    return m_pLayout->Setup().multiMaterial;
}

int CStudioRibbon::MaterialsSupported() {
    return m_pLayout->Setup().materialsSupported;
}

std::string CStudioRibbon::DisplayName(const std::string& name) {
    std::string display;
    GetGuiMaterialName(display, name.c_str());
    if (display.empty())
        display = name;
    m_Internal[display] = name;
    return display;
}

std::string CStudioRibbon::InternalName(const std::string& display) {
    const auto it = m_Internal.find(display);
    return it == m_Internal.end() ? display : it->second;
}

void CStudioRibbon::SetCurrentResin(const std::string& name, int) {
    // The tray's materials are the slots; the station's current material is
    // the printer's and changes only there. Without a name the station's
    // material is applied again: its record as its files now say, the
    // combos of the materials loaded, the tray's choices and the caption.
    if (!name.empty())
        return;
    ReloadMainFrmVar();
    m_pMaterials->CreateMaterialCombos(
        studio_ribbon::LoadedStatus(ReadStationInfo(), m_pApp->JobServer()));
    FillMaterialCombos(m_pApp->GetStudioDoc(true));
    if (CVarnoMainFrame* frame = m_pApp->Frame())
        frame->UpdateLoadedMaterialsText();
    m_Bar.Notify(CVxRibbonBar::Change::State);
}

unsigned CStudioRibbon::EnabledModes(const std::string& name) {
    // The tray's first material stands for the current one.
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true);
    std::string resin = name;
    if (resin.empty() && doc && !doc->GetTrayMaterials().empty())
        resin = doc->GetTrayMaterials().front();
    if (resin.empty())
        return m_pLayout->Setup().enabledModes;
    const int jobType = doc ? doc->GetJobType() : 0;
    if (!m_bInUpdatePass)
        return unsigned(CVarnoStudioDoc::MaterialModes(resin, jobType)) & 0xFFu;
    const auto key = std::make_pair(resin, jobType);
    const auto known = m_PassModes.find(key);
    if (known != m_PassModes.end())
        return known->second;
    const unsigned modes = unsigned(CVarnoStudioDoc::MaterialModes(resin, jobType)) & 0xFFu;
    m_PassModes.emplace(key, modes);
    return modes;
}

bool CStudioRibbon::AssignSlot(const std::string& name, int slot) {
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true);
    if (!doc)
        return false;
    if (name.empty())
        return true;
    if (slot == 0)
        studio_ribbon::StorePlacementDistance();
    if (doc->AssignResin(name, slot)) {
        // The tray holds a material it builds with now (the core refuses a
        // choice that leaves none).
        m_pApp->m_bMaterialWarning = false;
        return true;
    }
    m_sMaterialMessage = doc->GetError();
    return false;
}

void CStudioRibbon::SetSupport(const std::string& name) {
    if (CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true))
        if (!doc->SetSupportMaterial(InternalName(name)))
            m_pApp->Dialogs().Report(doc->GetError());
}

void CStudioRibbon::SetSceneUserData(const std::string& section, const std::string& key,
                                     const std::string& value) {
    if (CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true))
        doc->GetScene().SetUserData(section.c_str(), key.c_str(), value.c_str());
}

int CStudioRibbon::GetJobType() {
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true);
    return doc ? doc->GetJobType() : 0;
}

void CStudioRibbon::SetJobType(int jobType) {
    // The tray's "Job Type" (written by the ribbon) is the job type the
    // engine estimates and prepares in: the records of the tray's first
    // material in that type go to it now.
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true);
    if (!doc)
        return;
    const std::vector<std::string> tray = doc->GetTrayMaterials();
    doc->SetCurrentResin(tray.empty() ? std::string() : tray.front(), jobType);
}

void CStudioRibbon::SetMaterialMode(int mode, const std::string& name) {
    // One material alone (1) or several (3): the material's records in the
    // tray's job type when it is of that kind, else in the mode's own.
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true);
    if (!doc || name.empty())
        return;
    const int jobType = doc->GetJobType();
    const bool sameKind = jobType != 255 && (jobType >= 2) == (mode >= 2);
    doc->SetCurrentResin(name, sameKind ? jobType : mode);
}

void CStudioRibbon::SetMaterialsChanged() {}

std::string CStudioRibbon::MaterialMessage() {
    return {};
}

void CStudioRibbon::ClearMaterialMessage() {
    m_sMaterialMessage.clear();
}

void CStudioRibbon::UnselectAll() {
    if (CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true))
        doc->GetScene().UnselectAllNodes();
}

void CStudioRibbon::ShowAlert(int alert, int elementId) {
    // An alert that goes by itself beside the element the choice concerns,
    // never a modal box.
    CVarnoMainFrame* frame = m_pApp->Frame();
    frame->ShowPopupMessage(alert, frame->ElementCorner(elementId),
                            CVarnoMainFrame::kWarningCaption);
}

void CStudioRibbon::WriteDrawWaitMode(int value) {
    platform::profile::WriteString(platform::folders::IniFolder() + "/VxStudio.ini", "VxOptions",
                                   "DrawWaitMode", std::to_string(value));
}

void CStudioRibbon::RememberMaterial(const std::string& name) {
    std::string description;
    const std::uint32_t colour = CVarnoStudioDoc::GetResinDesc(name, description);
    if (!description.empty())
        bVxSetMaterialDescription(name.c_str(), description.c_str());
    bVxSetMaterialColor(name.c_str(), VxColorOfInt(int(colour)));
}

std::string CStudioRibbon::CurrentSupport() {
    return ReadStationInfo().support;
}

void CStudioRibbon::BeginMaterialCommand() {
    if (CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true))
        m_pMaterialBatch =
            std::make_unique<QxBatchCommands>(&doc->GetScene(), CTrayPaneEvents::kSetTrayMaterial);
}

void CStudioRibbon::EndMaterialCommand() {
    m_pMaterialBatch.reset();
    CStudioTrayDoc* doc = m_pApp->GetStudioDoc(true);
    FillMaterialCombos(doc);
    if (doc)
        doc->UpdateViews(CVarnoStudioDoc::kHintRedrawNow);
}

void CStudioRibbon::UpdateSelection(CStudioTrayDoc* doc) {
    QxNode* node = doc ? doc->GetScene().GetFirstSelectedNode() : nullptr;
    VxSelection selection;
    std::string key;
    if (node) {
        selection.isModel = bVxIsObjectNode(node, true);
        node->GetNodeName(selection.name);
        selection.units = studio_ribbon::UnitsPerMetre(*node);
        selection.box = studio_ribbon::BoxOf(*node);
        key = selection.name + '\n' + std::to_string(selection.units);
        for (int a = 0; a < 3; ++a)
            key += ' ' + std::to_string(selection.box.Size(a));
    }
    if (key == m_sShownSelection)
        return;
    m_sShownSelection = key;
    UpdateSelectionInfo(m_Bar, node ? &selection : nullptr, true,
                        [this](int index) { return m_pLayout->SetActiveCategory(m_Bar, index); });
}

void CStudioRibbon::OnDimension(CStudioTrayDoc* doc, int id) {
    QxNode* node = doc ? doc->GetScene().GetFirstSelectedNode() : nullptr;
    CVxRibbonElement* edit = m_Bar.FindElement(-1, id);
    if (!node || !edit)
        return;
    QxMatrix matrix;
    node->GetPropertyMatrix(matrix);
    const VxDimensionChange change =
        ::OnDimension(id, edit->editText, studio_ribbon::UnitsPerMetre(*node),
                      studio_ribbon::BoxOf(*node), m_bUniformScale, [&](const double scale[3]) {
                          QxMatrix scaled = matrix;
                          scaled.Scale(float(scale[0]), float(scale[1]), float(scale[2]));
                          return studio_ribbon::BoxOf(*node, &scaled);
                      });
    edit->editText = change.editText;
    if (change.changed) {
        matrix.Scale(float(change.scale[0]), float(change.scale[1]), float(change.scale[2]));
        matrix.WorldTranslate(float(change.shift[0]), float(change.shift[1]), 0);
        node->SetPropertyMatrix(matrix);
        doc->SetModifiedFlag(true);
        doc->UpdateAllViews();
        m_sShownSelection.clear();
    }
    m_Bar.Notify(CVxRibbonBar::Change::State);
}

bool CStudioRibbon::OnUpdateDimension(CStudioTrayDoc* doc, int) const {
    QxNode* node = doc ? doc->GetScene().GetFirstSelectedNode() : nullptr;
    return node && DimensionEnabled(int(eVxGetLockMode(node)));
}
