// The records of the tray's further materials for the engine, and what a
// station takes from the printer it reaches through the job queue client
// program.
#include "VxStudio/StudioDoc.h"
#include "VxStudio/StudioMessages.h"

#include "EngineProperties.h"
#include "LayerSectionApp.h"
#include "MaterialLists.h"
#include "MaterialNames.h"

#include "LayerSection/MaterialLists.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "ZMManager/IZMManager.h"
#include "platform/Format.h"
#include "platform/Profile.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

namespace tray_material_params {

using material_names::SameName;

std::string SceneText(const QxScene& scene, const char* section, const char* key) {
    std::string value;
    if (scene.GetUserData(section, key, value) != QxErrorNone)
        value.clear();
    return value;
}

std::string NodeText(QxNode* node, const std::string& key) {
    std::string value;
    if (node->GetPropertyUserData(key.c_str(), value) != QxErrorNone)
        value.clear();
    return value;
}

// The materials a model is printed in: its own, then its coatings ("Coating
// Material", "Coating Material1", ... up to its "Do Coating" count).
std::vector<std::string> ModelMaterials(QxNode* node) {
    std::vector<std::string> names{sVxGetMaterial(node)};
    const int coats = std::atoi(NodeText(node, "Do Coating").c_str());
    for (int i = 0; i < coats; ++i) {
        const std::string key = i == 0 ? std::string("Coating Material")
                                       : platform::format::Format("Coating Material%d", i);
        const std::string coat = NodeText(node, key);
        if (!coat.empty())
            names.push_back(coat);
    }
    return names;
}

std::string CurrentName(int (*read)(char*, int)) {
    char name[101] = {};
    read(name, int(sizeof name));
    return name;
}

// A record's material name field (at most `size` bytes, zero-ended or not).
std::string RecordName(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

// Whether the mix database offers `material` among the mixes of `bases`.
bool OffersMix(const std::vector<std::string>& bases, const std::string& material) {
    std::vector<std::string> mixes;
    return GetComplexRisins(bases, mixes, false) &&
           std::any_of(mixes.begin(), mixes.end(), [&](const std::string& entry) {
               return SameName(entry.substr(0, entry.find('\n')), material);
           });
}

// Whether the bases of `mask` (bits into `all`) make the mix `material`,
// a smaller set tried first; each set is asked of the database once (the
// sets of eight bases would otherwise be asked tens of thousands of times).
bool IsMixOf(const std::vector<std::string>& all, uint32_t mask, const std::string& material,
             std::map<uint32_t, bool>& known) {
    if (const auto seen = known.find(mask); seen != known.end())
        return seen->second;
    bool mix = false;
    if (std::popcount(mask) > 2)
        for (std::size_t i = 0; i < all.size() && !mix; ++i)
            if (mask & (1u << i))
                mix = IsMixOf(all, mask & ~(1u << i), material, known);
    if (!mix) {
        std::vector<std::string> bases;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (mask & (1u << i))
                bases.push_back(all[i]);
        mix = OffersMix(bases, material);
    }
    known[mask] = mix;
    return mix;
}

} // namespace tray_material_params

void CVarnoStudioDoc::ResinParamsUnreached() {
    // Without any server the station's records serve silently; a server
    // that is there but failed the call leaves the user with them unawares.
    if (m_pServer && m_pServer->IsAvailable())
        m_Ui.Message(studio::msg::kResinParamsFailed, studio::msg::kResinParamsFailedText);
}

bool CVarnoStudioDoc::FindComplexResinBases(const std::string& material,
                                            std::vector<std::string>& bases) {
    // Sets of more bases than the mask holds are asked as they stand.
    constexpr std::size_t kMaxTried = 16;
    if (material.empty() || bases.empty())
        return false;
    const uint32_t all = bases.size() > kMaxTried ? 0 : (1u << bases.size()) - 1;
    std::map<uint32_t, bool> known;
    if (all != 0 && bases.size() > 2)
        for (std::size_t i = 0; i < bases.size(); ++i)
            if (tray_material_params::IsMixOf(bases, all & ~(1u << i), material, known)) {
                bases.erase(bases.begin() + std::ptrdiff_t(i));
                return true;
            }
    return tray_material_params::OffersMix(bases, material);
}

bool CVarnoStudioDoc::GetComplexResinParams(const std::vector<std::string>& bases,
                                            const std::string& mix, int mode, bool light) {
    if (mode == 255)
        mode = GetDefaultType() & 1;
    if (!m_pServer || bases.empty())
        return false;
    std::vector<uint8_t> bytes;
    if (!m_pServer->GetComplexResinParams(bases, mix, mode, light, bytes).reached) {
        ResinParamsUnreached();
        return false;
    }
    // No record (or a reply of another size, which holds none) changes
    // nothing.
    MainFrame_Var record;
    if (bytes.size() != sizeof record)
        return true;
    std::memcpy(&record, bytes.data(), sizeof record);
    if (!light)
        SetComplexLiquidParams(mix.c_str(), &record);
    QxScene& scene = GetScene();
    QxUndoPause pause(&scene);
    const int coats = std::clamp(int(record.iCoating), 0, kMaxCoatings);
    scene.SetUserData(mix.c_str(), "Do Coating", std::to_string(coats).c_str());
    scene.SetUserData(mix.c_str(), "Do Hollow", std::to_string(int(record.doHollow)).c_str());
    for (int i = 0; i < coats; ++i) {
        const std::string suffix = i == 0 ? std::string() : std::to_string(i);
        const float* thick = record.coatPhaseThick[i];
        scene.SetUserData(mix.c_str(), ("Coating Material" + suffix).c_str(),
                          tray_material_params::RecordName(record.coatMaterials[i],
                                                           sizeof record.coatMaterials[i])
                              .c_str());
        scene.SetUserData(
            mix.c_str(), ("Coating Thickness" + suffix).c_str(),
            platform::format::Format("%.2f, %.2f, %.2f", thick[0], thick[1], thick[2]).c_str());
    }
    return true;
}

bool CVarnoStudioDoc::LoadAdditionalResinParams(const std::string& resin, int mode) {
    const int type = m_Station.machineType;
    if (type < 5 || type == 7)
        mode = 0;
    if (!m_pServer)
        return false;
    std::vector<uint8_t> records;
    if (!m_pServer->GetResinParams(resin, "", mode, records).reached) {
        ResinParamsUnreached();
        return false;
    }
    // No records (or a reply of another size, which holds none) leave the
    // station's.
    if (records.size() != sizeof(MainFrame_Var) + sizeof(Machine_Var))
        return true;
    MainFrame_Var record;
    std::memcpy(&record, records.data(), sizeof record);
    // The job's shrink compensation holds for every material of it.
    MainFrame_Var current;
    GetMainFrameVar(&current, nullptr);
    record.Scale_FactorX = current.Scale_FactorX;
    record.Scale_FactorY = current.Scale_FactorY;
    record.Scale_FactorZ = current.Scale_FactorZ;
    SetAdditionalLiquidParams(resin.c_str(), &record);
    return true;
}

void CVarnoStudioDoc::LoadTrayMaterialRecords() {
    QxScene& scene = GetScene();
    const int jobType = GetJobType();
    const int slots = GetNumofMaterialsSupported(m_Station.machineType);
    for (int i = 2; i <= slots; ++i) {
        const std::string name = tray_material_params::SceneText(
            scene, "Resin Type", platform::format::Format("Resin%d", i).c_str());
        if (!name.empty())
            LoadAdditionalResinParams(name, jobType);
    }
    std::vector<std::string> bases, job;
    TrayJobMaterials(bases, job);
    // The models' own materials and coatings (while several materials are
    // built at all).
    if (!bVxGetMultiMaterialMode())
        return;
    for (QxNode* node : Models())
        if (!LoadModelMaterialRecords(node, bases, job))
            return;
}

void CVarnoStudioDoc::TrayJobMaterials(std::vector<std::string>& bases,
                                       std::vector<std::string>& job) {
    bases = material_names::Distinct(GetTrayMaterials());
    // The job's materials in the database's order (it sorts them): a mix's
    // composition indexes them.
    job = bases;
    if (GetNumofMaterialsSupported(m_Station.machineType) > 2 && bases.size() > 2) {
        MainFrame_Var current;
        GetMainFrameVar(&current, nullptr);
        MixDatabase().SetJobParametersEx(job, current.ResolutionX, current.ResolutionY,
                                         current.ResolutionZ);
    }
}

void CVarnoStudioDoc::LoadModelMaterialParams(QxNode* node) {
    if (!node || !bVxGetMultiMaterialMode())
        return;
    std::vector<std::string> bases, job;
    TrayJobMaterials(bases, job);
    LoadModelMaterialRecords(node, bases, job);
}

bool CVarnoStudioDoc::LoadModelMaterialRecords(QxNode* node, const std::vector<std::string>& bases,
                                               const std::vector<std::string>& job) {
    // A further material of the tray takes its records once, a mix of the
    // tray's materials its records made of its bases. The model's mix test
    // leaves out of its list a base its first mix does without; its
    // coatings are tested against what is left.
    const int jobType = GetJobType();
    std::vector<std::string> list = bases;
    for (const std::string& name : tray_material_params::ModelMaterials(node)) {
        if (name.empty() || IsAdditionalLiquidAdded(name.c_str()))
            continue;
        const auto found = std::find_if(list.begin(), list.end(), [&](const std::string& b) {
            return tray_material_params::SameName(b, name);
        });
        if (found != list.end()) {
            if (found != list.begin())
                LoadAdditionalResinParams(name, jobType);
            continue;
        }
        if (!FindComplexResinBases(name, list))
            continue;
        std::vector<std::string> parts = list;
        if (list.size() > 2) {
            std::vector<uint16_t> composition;
            if (MixDatabase().GetMatComp(name, composition) != kZMOk || composition.empty())
                return false;
            parts.clear();
            for (const uint16_t index : composition) {
                // A composition naming no job material ends the load.
                if (index >= job.size())
                    return false;
                parts.push_back(job[index]);
            }
        }
        GetComplexResinParams(parts, name, jobType, false);
    }
    return true;
}

void CVarnoStudioDoc::LoadTrayMaterialParams(int /*flag*/) {
    EmptyComplexLiquidParamsList();
    ResetAdditionalLiquidParams();
    LoadTrayMaterialRecords();
    // A tray one lamp can cure is built in the one-lamp variant of its job
    // type: its materials' records are those of that variant.
    const int jobType = GetJobType();
    const std::string path = GetPathName();
    if ((jobType & 8) != 0 || path.empty())
        return;
    // Decided on the station's records the engine prepares the tray with
    // (the engine may not have been given any yet: its empty record would
    // call every tray a one-lamp tray).
    const EngineSettings station = StationEngineSettings(path);
    if (SingleLampDecision(station.record, station.trayBox, TheApp().Materials(), path, nullptr) !=
        1)
        return;
    QxScene& scene = GetScene();
    QxUndoPause pause(&scene);
    scene.SetUserData("Job Properties", "Job Type", std::to_string(jobType | 8).c_str());
    LoadTrayMaterialRecords();
    scene.SetUserData("Job Properties", "Job Type", std::to_string(jobType).c_str());
}

void CVarnoStudioDoc::FollowRemoteMaterials(const std::vector<std::string>& tray) {
    // A client program that takes the printer's current materials into the
    // station's configuration as it reads the build options changes them
    // here: a change the user is told of like the further materials'.
    const std::string resin = tray_material_params::CurrentName(&GetCurrentResin);
    const std::string support = tray_material_params::CurrentName(&GetCurrentSupport);
    std::vector<uint8_t> options;
    m_pServer->GetBuildOptions(options);
    if (!tray_material_params::SameName(resin,
                                        tray_material_params::CurrentName(&GetCurrentResin)) ||
        !tray_material_params::SameName(support,
                                        tray_material_params::CurrentName(&GetCurrentSupport)))
        m_bMaterialChanged = true;
    if (bVxGetMultiMaterialMode()) {
        const int slots = GetNumofMaterialsSupported(m_Station.machineType);
        std::vector<std::string> list = tray;
        if (int(list.size()) < slots)
            list.resize(std::size_t(slots));
        // The further materials the current material's records name (the
        // printer's), else the tray's.
        Machine_Var record;
        if (m_AppMachine.size() == sizeof record)
            std::memcpy(&record, m_AppMachine.data(), sizeof record);
        else if (const Machine_Var* own = ::GetMashineVar())
            record = *own;
        const std::string named[2] = {
            tray_material_params::RecordName(record.m_sAdditionalModel,
                                             sizeof record.m_sAdditionalModel),
            tray_material_params::RecordName(record.m_sAdditionalModel2,
                                             sizeof record.m_sAdditionalModel2)};
        for (int k = 1; k < std::min(slots, 3); ++k) {
            std::string& entry = list[std::size_t(k)];
            if (!named[k - 1].empty())
                entry = named[k - 1];
            char loaded[128] = {};
            GetCurrentResin2(loaded, int(sizeof loaded), k + 1);
            // An empty slot names no material to take.
            if (entry.empty() || tray_material_params::SameName(loaded, entry))
                continue;
            WriteCurrentResin2(entry.c_str(), k + 1);
            if (std::size_t(k) < m_Station.loaded.size())
                m_Station.loaded[std::size_t(k)] = entry;
            m_bMaterialChanged = true;
        }
    }
    // Told once: a later refresh alerts again only for a new change.
    if (m_bMaterialChanged && m_pServer->SetAllert().reached)
        m_bMaterialChanged = false;
}

void CVarnoStudioDoc::ReadBackPlacementDistance() {
    MainFrame_Var current;
    GetMainFrameVar(&current, nullptr);
    std::string ini;
    VarnoIniFileName(ini);
    if (ini.empty())
        return;
    const std::string text = platform::profile::GetString(
        ini, "ResinParams", "APDistance",
        platform::format::Format("%.2f", current.m_fAutoLayoutDist), 30);
    current.m_fAutoLayoutDist = float(platform::profile::ParseDouble(text));
    SetMainFrmVar(&current, nullptr);
}

int CVarnoStudioDoc::TrayResinHollowFlag(const std::string& material) {
    std::vector<std::string> bases = material_names::Distinct(GetTrayMaterials());
    if (bases.size() > 2)
        bases.resize(2);
    if (material.empty() || !m_pServer ||
        std::none_of(bases.begin(), bases.end(), [&](const std::string& b) {
            return tray_material_params::SameName(b, material);
        }))
        return -1;
    // The coating command's state is checked at every refresh of the
    // window: the server is asked once per material.
    if (const auto known = m_HollowAnswers.find(material); known != m_HollowAnswers.end())
        return known->second;
    std::vector<uint8_t> records;
    if (!m_pServer->GetResinParams(material, GetTraySupport(), 3, records).reached)
        return -1;
    int hollow = -1;
    if (records.size() == sizeof(MainFrame_Var) + sizeof(Machine_Var)) {
        MainFrame_Var record;
        std::memcpy(&record, records.data(), sizeof record);
        hollow = record.doHollow;
    }
    m_HollowAnswers[material] = hollow;
    return hollow;
}
