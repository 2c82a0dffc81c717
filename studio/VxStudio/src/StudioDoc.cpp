#include "VxStudio/StudioDoc.h"

#include "VxStudio/StudioMessages.h"

#include "MaterialNames.h"
#include "PackageMaterials.h"
#include "SceneMeshes.h"
#include "StudioImport.h"

#include "EngineProperties.h"
#include "ErrorTexts.h"
#include "LayerSectionApp.h"
#include "estimate/EstimateStore.h"

#include "LayerSection/Estimates.h"
#include "LayerSection/LayerSection.h"
#include "LayerSection/Orientation.h"
#include "LayerSection/Placement.h"
#include "LayerSection/PrinterStatus.h"
#include "LayerSection/TrayChecks.h"
#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/SceneExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/TrayData.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxGen/VxBoxes.h"
#include "VxGen/VxColors.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "VxPlaceValidation/VxPlaceValidation.h"
#include "ZMManager/IZMManager.h"
#include "_QxScene/QZip.h"
#include "_QxScene/QxScene_.h"
#include "jq/TrayLock.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxUI.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <mutex>
#include <optional>
#include <strings.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace studio_doc {

// The support the printers come with: its models are built as their
// records say about hollowing.
constexpr const char* kDefaultSupport = "KRM404";

using material_names::SameName;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string Extension(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return Lower(ext.empty() ? ext : ext.substr(1));
}

// A file's path from the root (a relative one taken from the current
// folder); empty for none.
std::string FullPath(const char* path) {
    if (!path || !*path)
        return {};
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? std::string(path) : full.lexically_normal().string();
}

bool IsTrayExtension(const std::string& ext) {
    return ext == "vtf" || ext == "vrntf";
}
bool IsPackedExtension(const std::string& ext) {
    return ext == "vzf" || ext == "vrnzf";
}

// The scene's user data, empty when absent.
std::string SceneValue(const QxScene& scene, const char* section, const char* key) {
    std::string value;
    if (scene.GetUserData(section, key, value) != QxErrorNone)
        value.clear();
    return value;
}

// The slot keys of the tray's model materials: "Color", "Resin2" ...
std::string ResinKey(int slot) {
    return slot == 0 ? std::string("Color") : platform::format::Format("Resin%d", slot + 1);
}

// The model (or support) materials the configured printer model knows;
// empty when its configuration lists none (then any name is taken).
std::vector<std::string> KnownResins(bool support = false) {
    std::vector<std::string> names;
    char buffer[256] = {};
    ResinSearch* search = GetFirstResin(buffer, int(sizeof buffer), support);
    if (!search)
        return names;
    do {
        if (*buffer)
            names.emplace_back(buffer);
    } while (GetNextResin(buffer, int(sizeof buffer), search));
    return names;
}

// Whether the station knows the material (any name when it lists none).
bool IsKnownResin(const std::string& name, bool support = false) {
    const std::vector<std::string> known = KnownResins(support);
    return !name.empty() &&
           (known.empty() || std::any_of(known.begin(), known.end(),
                                         [&](const std::string& k) { return SameName(k, name); }));
}

// A material's name as the user reads it.
std::string DisplayName(const std::string& name) {
    std::string shown;
    GetGuiMaterialName(shown, name.c_str());
    return shown.empty() ? name : shown;
}

// `text` with each "%s" replaced by the next of `values`.
std::string FillIn(std::string text, const std::vector<std::string>& values) {
    std::size_t at = 0;
    for (const std::string& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

// `text` with every "%1" and "%2" replaced.
std::string FillInUnits(std::string text, const std::string& first, const std::string& second) {
    for (const auto& [mark, value] : {std::pair{"%1", &first}, std::pair{"%2", &second}})
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + value->size()))
            text.replace(at, 2, *value);
    return text;
}

// A node and the models under it take `units`.
void SetUnitsBelow(QxNode* node, int units) {
    for (QxNode* n = node; n; n = n->GetNextInTree(node))
        if (n == node || (n->IsModel() && !n->IsGeometryChild()))
            n->SetNodeUnits(units);
}

// Moves `group` so that the pivot of its box (the middle of its floor) is
// where the pivot of its first part's box is: applied in the group's own
// frame, before its matrix.
void PlaceAssemblyAtFirstPart(QxNode* group) {
    QxNode* first = group ? group->GetFirstChild() : nullptr;
    QxBBox whole, part;
    if (!first || group->GetPropertyBoundingBox(whole, 1) != QxErrorNone ||
        first->GetPropertyBoundingBox(part, 0) != QxErrorNone)
        return;
    // The part's box in the group's frame: the tray frame through the
    // group's inverse.
    QxMatrix toGroup = group->GetTrayMatrix();
    if (!toGroup.Inverse())
        return;
    float ax = 0, ay = 0, az = 0, cx = 0, cy = 0, cz = 0;
    whole.GetPivot(QxBBox::kPivotPaste, ax, ay, az);
    part.GetPivot(QxBBox::kPivotPaste, cx, cy, cz);
    toGroup.WorldTransform(cx, cy, cz);
    if (ax == cx && ay == cy && az == cz)
        return;
    QxMatrix moved;
    moved.Translate(cx - ax, cy - ay, cz - az);
    QxMatrix own;
    group->GetPropertyMatrix(own);
    moved *= own;
    group->SetPropertyMatrix(moved);
}

// The check of an inserted model's (or assembly's) size against the
// station's smallest and largest likely part: a part far outside them was
// probably drawn in other units, and the user is offered those. `chosen`
// keeps the answer for each file of one insertion (-1: only told), so that
// copies of a file are asked once. 1 when the user was asked.
int CheckInsertedUnits(IStudioUi& ui, QxNode* node, std::map<std::string, int>& chosen) {
    std::string key = Lower(node->GetPropertyFileName());
    std::replace(key.begin(), key.end(), '/', '\\');
    if (const auto known = chosen.find(key); known != chosen.end()) {
        if (known->second > 0)
            SetUnitsBelow(node, known->second);
        return 0;
    }
    const float minSize = VxGetProfileFloat("VxOptions", "InsertMinSize", 0);
    const float maxSize = VxGetProfileFloat("VxOptions", "InsertMaxSize", 0);
    QxBBox box;
    if ((minSize <= 0 && maxSize <= 0) || node->GetPropertyBoundingBox(box, 0) != QxErrorNone ||
        !(box.maxX >= box.minX && box.maxY >= box.minY && box.maxZ >= box.minZ))
        return 0;
    // Units are micrometres a unit here: a longer unit is a larger number.
    // The box stands on the tray in millimetres; the extents are taken in
    // the model's own units, then in the tray's.
    const int own = node->GetNodeUnits();
    const QxNode* root = node;
    while (root->GetParentNode())
        root = root->GetParentNode();
    const int tray = root->GetNodeUnits();
    double smallest = std::min({box.maxX - box.minX, box.maxY - box.minY, box.maxZ - box.minZ});
    double largest = std::max({box.maxX - box.minX, box.maxY - box.minY, box.maxZ - box.minZ});
    smallest = QxUI::ConvertToUnits(smallest * 1000 / own, own, tray);
    largest = QxUI::ConvertToUnits(largest * 1000 / own, own, tray);
    const bool small = minSize > 0 && minSize > largest;
    if (!small && !(maxSize > 0 && smallest > maxSize))
        return 0;
    // The unit that brings the part within the limit; else the table's last
    // on that side, which may be the part's own already.
    int proposal = small ? QxUI::FindUnits(double(own) * minSize / largest, 0)
                         : QxUI::FindUnits(double(own) * maxSize / smallest, 1);
    int step = 0;
    if (proposal <= 0) {
        proposal = small ? QxUI::FindLargestUnits() : QxUI::FindSmallestUnits();
        step = proposal == own ? 2 : 1;
    }
    using namespace studio::msg;
    static const std::pair<int, const char*> kMessages[2][3] = {
        {{kUnitsVerySmall, kUnitsVerySmallText},
         {kUnitsTooSmall, kUnitsTooSmallText},
         {kUnitsLargest, kUnitsLargestText}},
        {{kUnitsVeryBig, kUnitsVeryBigText},
         {kUnitsTooBig, kUnitsTooBigText},
         {kUnitsSmallest, kUnitsSmallestText}}};
    const int id = kMessages[small ? 0 : 1][step].first;
    const char* const text = kMessages[small ? 0 : 1][step].second;
    const std::string message =
        FillInUnits(text, QxUI::GetUnitsName(proposal), QxUI::GetUnitsName(own));
    if (proposal == own) {
        ui.Message(id, message);
        chosen[key] = -1;
        return 0;
    }
    if (ui.Question(id, message, IStudioUi::kYesNo) == IStudioUi::kAnswerYes &&
        node->OpenUnitsDialog(proposal) == 1)
        SetUnitsBelow(node, node->GetNodeUnits());
    chosen[key] = node->GetNodeUnits();
    return 1;
}

std::string CurrentText(int (*get)(char*, int)) {
    char buffer[101] = {};
    get(buffer, int(sizeof buffer));
    return buffer;
}

// The section of a job type's estimate in the scene's user data.
const char* EstimationSection(int jobType) {
    switch (jobType) {
    case 0:
        return "Estimations HQ";
    case 1:
        return "Estimations HS";
    case 2:
        return "Estimations HQ_DJ";
    case 3:
    case 5:
        return "Estimations HS_DJ";
    case 4:
        return "Estimations Draft";
    default:
        return nullptr;
    }
}

// The job types the station builds a material in (a bit a type): the
// printer's and the material's own, as the job queue server answers them
// for that material in `jobType`; the printer's alone into `printerModes`.
int EnabledModes(const std::string& resin, int jobType, int* printerModes = nullptr) {
    MainFrame_Var frame;
    Machine_Var machine;
    frame.iJobType = uint8_t(jobType);
    GetResinParams(resin.c_str(), &frame, &machine, "");
    if (printerModes)
        *printerModes = machine.m_iEnableModes;
    return frame.m_iEnableModes;
}

// Whether a printer building the job types `printer` (a bit a type) uses
// a material building `material` only in its mixes: it builds mixed jobs
// (type 3), the material not. (On a printer that builds no mixes no
// material is so marked: each would be, and no job could take any.)
bool OnlyInMixes(int material, int printer) {
    return (printer & 8) && !(material & 8);
}

// The same by the station's own records of the material.
bool UsedOnlyInMixes(const std::string& resin, int jobType) {
    int printer = 0;
    const int material = EnabledModes(resin, jobType, &printer);
    return OnlyInMixes(material, printer);
}

// The key marking slot `slot`'s material as one the printer uses only in
// its material mixes.
std::string UseOnlyKey(int slot) {
    return slot == 0 ? std::string("UseResinInZMonly")
                     : platform::format::Format("UseResin%dInZMonly", slot + 1);
}

// A consumption as the tray keeps it: grams to a tenth, rounded up from
// the half (the queue server reads it back as milligrams, x 1000).
std::string TrayGrams(double grams) {
    return platform::format::Format("%.1f", grams + 0.05);
}

// The engine's reading of the tray paired with the document's nodes by
// their numbers; with `all`, false when the document lacks one of them.
bool PairEngineNodes(QxScene_& engine, QxScene& scene,
                     std::vector<std::pair<QxNode_*, QxNode*>>& pairs, bool all) {
    pairs.clear();
    QxNode_* top = engine.GetFirstTopNode();
    if (!top)
        return false;
    std::vector<QxNode_*> pending{top};
    while (!pending.empty()) {
        QxNode_* node = pending.back();
        pending.pop_back();
        for (QxNode_* child = node->GetFirstChild(); child; child = child->GetNextNode()) {
            pending.push_back(child);
            std::string number;
            if (child->GetPropertyUserData("QxNumber", number) != QxErrorNone)
                continue;
            QxNode* own = scene.FindNode(std::atoi(number.c_str()));
            if (!own && all)
                return false;
            if (own)
                pairs.emplace_back(child, own);
        }
    }
    return true;
}

// The station's machine ini names `type` as its printer's machine type.
void FollowMachineType(int type) {
    std::string ini;
    VarnoIniFileName(ini);
    if (ini.empty() ||
        platform::profile::GetInt(ini, "Machine Settings", "Machine Type", 2) == type)
        return;
    platform::profile::WriteString(ini, "Machine Settings", "Machine Type", std::to_string(type));
}

// `node`, now placed by `mine`, turned as a copy of the same file was
// (`turned`, that copy's matrix): the copy's own size along each of its axes
// kept (the length of each row, rows being the model's axes), and its box's
// left, back and bottom where they were, as the orientation keeps the first
// copy's. False when its box cannot be had.
bool TurnedLike(const QxNode* node, const QxMatrix& mine, const QxMatrix& turned, QxMatrix& out) {
    out = mine;
    for (int row = 0; row < 3; ++row) {
        double size = 0, other = 0;
        for (int col = 0; col < 3; ++col) {
            size += double(mine.Cell(row, col)) * mine.Cell(row, col);
            other += double(turned.Cell(row, col)) * turned.Cell(row, col);
        }
        if (!(other > 0))
            return false;
        const double factor = std::sqrt(size / other);
        for (int col = 0; col < 3; ++col)
            out.Cell(row, col) = float(turned.Cell(row, col) * factor);
    }
    QxBBox before, after;
    if (!GetNodePropertyBoundingBox(node, before, 0, &mine) ||
        !GetNodePropertyBoundingBox(node, after, 0, &out))
        return false;
    // Row vectors: the translation is the fourth row.
    out.Cell(3, 0) += before.minX - after.minX;
    out.Cell(3, 1) += before.maxY - after.maxY;
    out.Cell(3, 2) += before.minZ - after.minZ;
    return true;
}

} // namespace studio_doc

StationInfo ReadStationInfo() {
    StationInfo s;
    const Machine_Var* machine = GetMashineVar();
    s.machineType = machine ? machine->PrinterType : 0;
    if (s.machineType <= 0) {
        platform::profile::Document ini;
        if (ini.Load(platform::folders::DataFolder() + "/Config/varno.ini"))
            s.machineType = ini.GetInt("Machine Settings", "Machine Type", 0);
    }
    char name[256] = {};
    GetMashineType(name, s.machineType, false, false);
    s.machineName = name;
    s.modelSlots = std::clamp(GetNumofMaterialsSupported(s.machineType), 1, 3);
    s.loaded.push_back(studio_doc::CurrentText(&GetCurrentResin));
    for (int n = 2; n <= s.modelSlots; ++n) {
        char buffer[101] = {};
        GetCurrentResin2(buffer, int(sizeof buffer), n);
        s.loaded.push_back(*buffer ? std::string(buffer) : s.loaded.front());
    }
    s.support = studio_doc::CurrentText(&GetCurrentSupport);
    return s;
}

struct CVarnoStudioDoc::TrayTemplates {
    bool loaded = false;
    TrayTemplateMap map;
};

CVarnoStudioDoc::CVarnoStudioDoc(IStudioUi& ui, IJobServer* server)
    : m_Ui(ui), m_pServer(server), m_Station(ReadStationInfo()),
      m_pTrays(std::make_unique<TrayTemplates>()) {
    // The tray plug-ins' sinks keep models inside the tray and apart and
    // lay them on the floor; the scene owns them. New models are placed by
    // the document itself, in the tray the engine builds (see InsertModels).
    VxCreateCollisionEvents(this);
    VxCreateAutoLayOnEvents(this);
    studio_doc::ShareSceneMeshes();
    m_bAutoZoom = VxGetProfileInt("VxOptions", "EnableAutoZoom", 0) != 0;
}

// The edit's keep-alive: a thread that tells the server when the edit
// starts and then every period that the edit goes on, until it is stopped.
// A server that answers 0 no longer holds the edit (or cannot reach the
// printer): that is kept for the host to act on.
struct CVarnoStudioDoc::KeepAlive {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<bool> refused{false};
    std::thread thread;

    KeepAlive(IJobServer& server, int jobId) {
        thread = std::thread([this, &server, jobId] {
            std::unique_lock<std::mutex> lock(mutex);
            do {
                lock.unlock();
                const JobServerReply reply = server.SetContEdited(jobId);
                if (reply.reached && reply.error.empty() && reply.value == 0)
                    refused = true;
                lock.lock();
            } while (!wake.wait_for(lock, std::chrono::milliseconds(kKeepAliveMs),
                                    [this] { return stop; }));
        });
    }
    ~KeepAlive() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
};

CVarnoStudioDoc::~CVarnoStudioDoc() {
    StopKeepAlive();
    if (!m_sEngineDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_sEngineDir, ec);
    }
    // The engine's prepared models of an estimate are let go with the tray
    // (it never waits: the document asks nothing while a job prepares).
    TheApp().FreeTrayResources();
}

bool CVarnoStudioDoc::Ask(int id, const char* text, IStudioUi::Buttons buttons) {
    const int answer = m_Ui.Question(id, text, buttons);
    return answer == IStudioUi::kAnswerYes || answer == IStudioUi::kAnswerOk;
}

// --- files ---

bool CVarnoStudioDoc::NewTray(const char* given) {
    const std::string full = studio_doc::FullPath(given);
    const char* path = given && *given ? full.c_str() : given;
    // With several materials on, a printer loaded with two or three
    // different model materials makes a tray of them all: a multi-material
    // job, in that family's tray; otherwise a job of the one material.
    const int jobType = bVxGetMultiMaterialMode() && LoadedModelMaterials() >= 2 ? 3 : 1;
    std::string templatePath;
    const CTrayData* record =
        LoadTraysData() ? FindTemplate(m_Station.loaded.front(), jobType, &templatePath) : nullptr;
    // A new tray is its material's template (the tray node with the
    // station's boxes for it), or empty when the station has none.
    if (!record || !OnOpenDocument(templatePath.c_str())) {
        record = nullptr;
        OnNewDocument();
    }
    QxScene& scene = GetScene();
    if (record) {
        for (const char* key :
             {"Model Consumtion", "Second Model Consumtion", "Third Model Consumtion",
              "Support Consumtion", "Building Time", "x", "y", "z"})
            scene.RemoveUserData("Estimations", key);
        ApplyTrayData(record);
    }
    for (int slot = 0; slot < m_Station.modelSlots; ++slot)
        if (!m_Station.loaded[std::size_t(slot)].empty())
            scene.SetUserData("Resin Type", studio_doc::ResinKey(slot).c_str(),
                              m_Station.loaded[std::size_t(slot)].c_str());
    if (!m_Station.support.empty())
        scene.SetUserData("Resin Type", "Support", m_Station.support.c_str());
    scene.SetUserData("Job Properties", "Job Type", std::to_string(jobType).c_str());
    // Loaded materials that cannot make a job together are said at once;
    // the tray is made all the same, for the user to choose others.
    if (!StoreUseOnlyMarks(0)) {
        m_Ui.Message(studio::msg::kMaterialsNotTogether, studio::msg::kMaterialsNotTogetherText);
        m_sError.clear();
    }
    SetTrayNodeColor(&scene);
    scene.Undo().Clear();
    m_bEmptyTray = true;
    // With an engine copy the new tray only takes its name (none without
    // one): nothing is on disk until the user saves it.
    if (m_bEngineCopy) {
        m_sProposedPath.clear();
        NameTray(path ? path : "");
        if (!SaveForEngine())
            return false;
    } else if (!SaveTray(path)) {
        return false;
    }
    // The printer's parameters for the new tray (and the host's modes).
    return RefreshMachineParams() && StoreTrayParams();
}

int CVarnoStudioDoc::LoadedModelMaterials() const {
    // The current material and the station's second and third (a slot left
    // empty repeats the first), compared without regard to case.
    const std::size_t slots = std::min<std::size_t>(m_Station.loaded.size(), 3);
    return int(material_names::Distinct(
                   {m_Station.loaded.begin(), m_Station.loaded.begin() + std::ptrdiff_t(slots)})
                   .size());
}

namespace {

// The engine's reading of the tray failed: the reader's reason goes with it.
std::string EngineReadError(const QxScene_* light) {
    const std::string reason = light ? light->GetLastError() : std::string();
    return "the engine cannot read the tray" + (reason.empty() ? "" : ": " + reason);
}

} // namespace

QxScene_* CVarnoStudioDoc::WriteTrayParams() {
    // The properties library writes into the engine's reading of the tray
    // file.
    VxScene* light = ::GetScene(EngineDocument());
    auto* info = light ? static_cast<QxScene_*>(light->GetSceneInfo()) : nullptr;
    if (!info) {
        m_sError = "the engine cannot read the tray";
        return nullptr;
    }
    SetScene(light);
    SaveTrayParams();
    SetScene(nullptr);
    return info;
}

bool CVarnoStudioDoc::StoreTrayParams() {
    return WriteTrayParams() && ReopenFromDisk() && SaveForEngine();
}

bool CVarnoStudioDoc::RefreshTrayParams() {
    if (!SaveForEngine())
        return false;
    // The engine's reading of the saved tray, with the station's parameters
    // written into it, is engine work: a host with windows goes on meanwhile.
    QxScene_* info = nullptr;
    RunEngineWork([this, &info] { info = WriteTrayParams(); });
    if (!info)
        return false;
    // The tray's entries the library wrote or changed come over one by one:
    // the document is not read again, so its undo history stays, and
    // storing the station's parameters is no step to undo.
    QxScene& scene = GetScene();
    QxUndoPause pause(&scene);
    std::vector<std::string> sections, keys;
    info->GetUserDataSectionNames(sections);
    for (const std::string& section : sections) {
        info->GetUserDataSection(section.c_str(), keys, 1);
        for (const std::string& key : keys) {
            std::string value, mine;
            if (info->GetUserData(section.c_str(), key.c_str(), value) == QxErrorNone &&
                (scene.GetUserData(section.c_str(), key.c_str(), mine) != QxErrorNone ||
                 mine != value))
                scene.SetUserData(section.c_str(), key.c_str(), value.c_str());
        }
    }
    return true;
}

bool CVarnoStudioDoc::LoadTraysData() {
    if (m_pTrays->loaded)
        return !m_pTrays->map.empty();
    m_pTrays->loaded = true;
    std::vector<uint8_t> bytes;
    if (!m_pServer || !m_pServer->GetTraysData(bytes).reached || bytes.empty()) {
        int size = 0;
        std::unique_ptr<unsigned char[]> data(::GetTraysData(&size));
        if (data && size > 0)
            bytes.assign(data.get(), data.get() + size);
    }
    std::string error;
    if (!bytes.empty() && !LoadTrayTemplates(bytes, m_pTrays->map, error)) {
        // Trays are then made without templates; the log says why.
        m_pTrays->map.clear();
        WriteLogStr(("The tray templates cannot be read: " + error).c_str(), 0);
    }
    return !m_pTrays->map.empty();
}

const CTrayData* CVarnoStudioDoc::FindTemplate(const std::string& resin, int mode,
                                               std::string* path) {
    if (resin.empty() || !LoadTraysData())
        return nullptr;
    char file[1024] = {};
    GetResinTray(resin.c_str(), m_Station.machineType, mode, file, int(sizeof file));
    const auto it =
        m_pTrays->map.find(studio_doc::Lower(std::filesystem::path(file).filename().string()));
    if (it == m_pTrays->map.end())
        return nullptr;
    if (path)
        *path = file;
    return &it->second;
}

std::string CVarnoStudioDoc::GetTrayTemplate() {
    std::string path;
    if (!pVxGetTrayNode(&GetScene()) ||
        !FindTemplate(GetTrayMaterials().front(), GetJobType() == 3 ? 3 : 1, &path))
        return {};
    return path;
}

bool CVarnoStudioDoc::ApplyTrayData(const CTrayData* record) {
    QxScene& scene = GetScene();
    QxNode* tray = pVxGetTrayNode(&scene);
    if (!record || !tray)
        return true;
    QxBBox old;
    bVxGetTrayBoundingBox(tray, old, true);
    auto corner = [](const float* v) {
        return platform::format::Format("%g , %g , %g", double(v[0]), double(v[1]), double(v[2]));
    };
    tray->SetPropertyUserData("VxTrayMin", corner(record->box).c_str());
    tray->SetPropertyUserData("VxTrayMax", corner(record->box + 3).c_str());
    tray->SetPropertyUserData("VxTrayMaxV", corner(record->boxV + 3).c_str());
    // The tray is drawn from the template's own file; one that cannot be
    // read keeps the drawing the tray had.
    if (!record->fileName.empty())
        static_cast<void>(tray->SetPropertyFileName(record->fileName.c_str(), 1));
    // The models keep their distance from the tray's far edge.
    if (old.maxY != record->box[4]) {
        const float shift = std::trunc(record->box[4] - old.maxY);
        QxNode* root = scene.GetFirstTopNode();
        for (int i = 0; root && i < root->GetChildCount(); ++i) {
            QxNode* node = root->GetChild(i);
            QxMatrix matrix;
            if (!bVxIsObjectNode(node) || node->GetType() != QxNode::kTypeGroup ||
                node->GetPropertyMatrix(matrix) != QxErrorNone)
                continue;
            matrix.WorldTranslate(0, shift, 0);
            node->SetPropertyMatrix(matrix);
        }
    }
    tray->Show();
    RedrawTray();
    SetModifiedFlag(true);
    SendViewCommand(kViewZoomWorkArea);
    return true;
}

void CVarnoStudioDoc::ApplyMaterialTemplate() {
    const std::vector<std::string> materials = GetTrayMaterials();
    const int mode = GetJobType() == 3 ? 3 : 1;
    const CTrayData* first = FindTemplate(materials.front(), mode, nullptr);
    if (!first)
        return;
    CTrayData record = *first;
    // A tray of several materials is what every material's tray allows.
    // (Narrowed on a copy: the station's record stays as it was for the
    // next assignment.)
    auto narrow = [](float* box, const float* other) {
        const bool inside = box[0] >= other[0] && box[1] >= other[1] && box[2] >= other[2] &&
                            box[3] <= other[3] && box[4] <= other[4] && box[5] <= other[5];
        const bool around = other[0] >= box[0] && other[1] >= box[1] && other[2] >= box[2] &&
                            other[3] <= box[3] && other[4] <= box[4] && other[5] <= box[5];
        if (inside)
            return;
        if (around) {
            std::copy(other, other + 6, box);
            return;
        }
        for (int i = 0; i < 3; ++i) {
            box[i] = std::max(box[i], other[i]);
            box[i + 3] = std::min(box[i + 3], other[i + 3]);
        }
    };
    if (mode == 3)
        for (std::size_t i = 1; i < materials.size(); ++i)
            if (const CTrayData* other = FindTemplate(materials[i], 3, nullptr)) {
                narrow(record.box, other->box);
                narrow(record.boxV, other->boxV);
            }
    ApplyTrayData(&record);
}

bool CVarnoStudioDoc::OpenTray(const char* given) {
    m_sError.clear();
    // The tray's models are named relative to the tray's folder: the tray
    // is known by its full path, whatever folder the caller works in.
    const std::string full = studio_doc::FullPath(given);
    const char* path = full.c_str();
    const std::string ext = studio_doc::Extension(path);
    if (studio_doc::IsPackedExtension(ext)) {
        std::string error;
        if (QxUI::UnPackModel(GetScene(), path, "", &error) != QxErrorNone) {
            m_sError = error.empty() ? GetScene().GetLastError() : error;
            return false;
        }
        SetPathName(GetScene().GetModelFileName().c_str());
        SetModifiedFlag(false);
    } else if (studio_doc::IsTrayExtension(ext)) {
        if (!OnOpenDocument(path)) {
            m_sError = GetScene().GetLastError();
            return false;
        }
    } else if (QxScene::GetFileType(path) == QxScene::kFileModel ||
               QxScene::GetFileType(path) == QxScene::kFileAssemblyPackage) {
        return OpenModelAsTray(path);
    } else {
        m_sError = std::string(studio::msg::kNotSupportedText);
        return false;
    }
    m_sFileJobType = studio_doc::SceneValue(GetScene(), "Job Properties", "Job Type");
    // A tray of another printer is reconciled with the printer the server
    // reports.
    if (!RefreshMachineParams() || !ReconcileOnOpen())
        return false;
    ReportUnreadModels();
    ClearPlacementMarks();
    // The figures of another build are not this tray's.
    for (const char* key : {"Model Consumtion", "Second Model Consumtion", "Support Consumtion",
                            "Building Time", "x", "y", "z"})
        GetScene().RemoveUserData("Estimations", key);
    // A tray saved with its plate hidden opens with the plate shown.
    if (QxNode* plate = pVxGetTrayNode(&GetScene()); plate && !plate->IsShown())
        plate->Show();
    SetTrayNodeColor(&GetScene());
    GetScene().Undo().Clear();
    CountModels();
    SetModifiedFlag(false);
    return true;
}

int CVarnoStudioDoc::CheckLoadMemory(long long kilobytes) {
    if (VxGetProfileInt("LoadModelCheckMemory", "Check", 0) == 0)
        return IStudioUi::kAnswerYes;
    const double needed =
        VxGetProfileFloat("LoadModelCheckMemory", "SizeThershold", 0) +
        VxGetProfileFloat("LoadModelCheckMemory", "SizeFactor", 1) * double(kilobytes);
    if (needed == 0)
        return 1;
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages < 0 || pageSize <= 0)
        return IStudioUi::kAnswerNo;
    const double freeKb = double(pages) * double(pageSize) / 1024;
    const double available = VxGetProfileFloat("LoadModelCheckMemory", "AvailPhys", 1) * freeKb;
    if (available == 0 || available >= needed)
        return 1;
    const bool load = Ask(studio::msg::kMemoryShort, studio::msg::kMemoryShortText);
    m_bLoadPastMemory = load;
    m_bLoadPastMemoryDeclined = m_bLoadPastMemoryDeclined || !load;
    return load ? 1 : IStudioUi::kAnswerNo;
}

void CVarnoStudioDoc::ReportUnreadModels() {
    // A model whose file is gone or unreadable stays in the tray without
    // geometry; the user hears of it now, by its file, not later as bad
    // geometry of a check.
    std::string listed;
    for (QxNode* model : Models()) {
        const std::string file = model->GetPropertyFileName();
        if (file.empty())
            continue;
        std::error_code ec;
        std::filesystem::path shown(file);
        if (shown.is_relative())
            shown = std::filesystem::path(GetPathName()).parent_path() / shown;
        if (!std::filesystem::exists(shown, ec))
            listed += "\n" + shown.string() + " (not found)";
        else if (strcasecmp(studio_doc::Extension(file).c_str(), "stl") == 0 &&
                 !model->GetModelMesh() && !m_bLoadPastMemoryDeclined)
            listed += "\n" + file + " (cannot be read)";
    }
    if (!listed.empty())
        m_Ui.Message(studio::msg::kModelFilesUnread,
                     std::string(studio::msg::kModelFilesUnreadText) + listed);
}

bool CVarnoStudioDoc::ReportMissingModelFiles(const char* work) {
    // The engine skips a model whose file is gone: a tray of such models
    // would read to it as empty, or its check and estimate would fail on
    // another model. The user hears which files are missing instead.
    std::string listed;
    for (QxNode* model : Models()) {
        std::filesystem::path file(model->GetPropertyFileName());
        if (file.is_relative())
            file = std::filesystem::path(GetPathName()).parent_path() / file;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec))
            listed += "\n" + file.string();
    }
    if (listed.empty())
        return false;
    std::string text = studio::msg::kModelFilesMissingText;
    text.replace(text.find("%1"), 2, work);
    m_Ui.Message(studio::msg::kModelFilesMissing, text + listed);
    return true;
}

bool CVarnoStudioDoc::OpenModelAsTray(const char* path) {
    namespace fs = std::filesystem;
    // A model made a tray is always placed on it.
    InsertOptions placed;
    placed.place = true;
    fs::path tray(path);
    tray.replace_extension(".vrntf");
    std::error_code ec;
    // With an engine copy the model is no tray file: the new tray has no
    // file until the user saves it, and its first save asks where, the
    // model's folder proposed. Nothing beside the model is touched now.
    if (m_bEngineCopy) {
        if (!NewTray(nullptr) || InsertModels({path}, placed).empty())
            return false;
        m_sProposedPath = tray.string();
        SetTitle(tray.stem().string().c_str());
        SetModifiedFlag(true);
        return true;
    }
    // A tool working on files saves the tray beside the model. A tray saved
    // there before is the user's: it is replaced only when they agree.
    if (fs::exists(tray, ec) &&
        !Ask(studio::msg::kOverwrite, studio::msg::kOverwriteText, IStudioUi::kOkCancel)) {
        m_sError.clear(); // declined: nothing more to tell
        return false;
    }
    // The tray is made under a name of its own beside it and takes the
    // tray's name only with the model in it: a model that cannot be read
    // leaves no tray behind and the one saved before as it was.
    const fs::path scratch = tray.parent_path() / ("." + tray.stem().string() + ".opening.vrntf");
    bool made = NewTray(scratch.string().c_str()) && !InsertModels({path}, placed).empty();
    if (made)
        made = SaveTray(tray.string().c_str());
    fs::remove(scratch, ec);
    return made;
}

bool CVarnoStudioDoc::ReconcileOnOpen() {
    QxScene& scene = GetScene();
    const std::string stored = studio_doc::SceneValue(scene, "Tray", "Machine Version");
    const int current = m_Station.machineType;
    const int version = stored.empty() ? current : std::atoi(stored.c_str());
    // Models of materials the station cannot build take its default.
    if (version <= 1 || current <= 0) {
        RefreshMaterialList(false);
        return true;
    }
    // A tray of this printer keeps its materials, the user's choice, unless
    // the station lacks one of them (more model materials than it has
    // slots, or a material it does not know) or, with one model material,
    // has another one or another support loaded: that is asked about now,
    // not lost on the way.
    if (version == current) {
        std::vector<std::string> resins;
        for (int slot = 0; slot < 8; ++slot) {
            const std::string name =
                studio_doc::SceneValue(scene, "Resin Type", studio_doc::ResinKey(slot).c_str());
            if (slot > 0 && name.empty())
                break;
            resins.push_back(name);
        }
        bool lacks = false;
        for (std::size_t j = 0; j < resins.size(); ++j)
            lacks = lacks || (!resins[j].empty() && !studio_doc::IsKnownResin(resins[j])) ||
                    (int(j) >= std::max(1, m_Station.modelSlots) && !resins[j].empty() &&
                     !studio_doc::SameName(resins[j], resins.front()));
        const std::string support = studio_doc::SceneValue(scene, "Resin Type", "Support");
        lacks = lacks || (!support.empty() && !studio_doc::IsKnownResin(support, true));
        // With one model material the printer builds with what it has
        // loaded: a tray prepared with another first material or support is
        // asked about now, not first met at Build.
        if (m_bAskLoadedMaterials && !bVxGetMultiMaterialMode() && !m_Station.loaded.empty())
            lacks = lacks ||
                    (!resins.front().empty() &&
                     !studio_doc::SameName(resins.front(), m_Station.loaded.front())) ||
                    (!support.empty() && !m_Station.support.empty() &&
                     !studio_doc::SameName(support, m_Station.support));
        if (!lacks) {
            RefreshMaterialList(false);
            return true;
        }
    }
    // While reconciling, the tray's materials are those it names, not the
    // station's slots.
    m_bConverting = true;
    const bool reconciled = ReconcileTrayMaterials(version, current);
    if (reconciled) {
        if (version != current)
            scene.SetUserData("Tray", "Machine Version",
                              platform::format::Format("%d", current).c_str());
        RefreshMaterialList(version != current);
    }
    m_bConverting = false;
    if (reconciled)
        return true;
    char made[256] = {}, now[256] = {};
    GetMashineType(made, version, false, false);
    GetMashineType(now, current, false, false);
    m_Ui.Message(studio::msg::kOtherSystem,
                 studio_doc::FillIn(studio::msg::kOtherSystemText, {made, now}));
    // The message said it all: the open ends without another word.
    m_sError.clear();
    return false;
}

bool CVarnoStudioDoc::ReconcileTrayMaterials(int /*trayVersion*/, int currentVersion) {
    QxScene& scene = GetScene();
    std::vector<std::string> resins;
    for (int slot = 0; slot < 8; ++slot) {
        const std::string name =
            studio_doc::SceneValue(scene, "Resin Type", studio_doc::ResinKey(slot).c_str());
        if (slot > 0 && name.empty())
            break;
        resins.push_back(name);
    }
    // The tray's job type must be one the station builds its material in;
    // otherwise a mixing printer takes the mixes' type and any other the
    // first type it allows.
    auto fitJobType = [&] {
        int jobType = GetJobType();
        const int modes =
            studio_doc::EnabledModes(m_Station.loaded.front(), jobType < 8 ? jobType : 1);
        if (jobType == 5 || (jobType < 8 && ((modes >> jobType) & 1)))
            return;
        if (IsZMMachine(currentVersion, false)) {
            jobType = 3;
        } else {
            jobType = 0;
            while (jobType < 8 && !((modes >> jobType) & 1))
                ++jobType;
        }
        scene.SetUserData("Job Properties", "Job Type",
                          platform::format::Format("%d", jobType).c_str());
    };
    // Materials past the station's model slots cannot be kept on it.
    const std::size_t slots = std::size_t(std::max(1, m_Station.modelSlots));
    std::vector<std::string> extra;
    for (std::size_t j = slots; j < resins.size(); ++j)
        if (!resins[j].empty() && !studio_doc::SameName(resins[j], resins.front()) &&
            std::none_of(extra.begin(), extra.end(),
                         [&](const std::string& e) { return studio_doc::SameName(e, resins[j]); }))
            extra.push_back(resins[j]);
    // Dropped, those materials go only with the user's word; the tray
    // then holds what the station's slots take.
    auto dropExtra = [&] {
        if (extra.empty())
            return true;
        std::string names;
        for (const std::string& e : extra)
            names += (names.empty() ? "" : ", ") + studio_doc::DisplayName(e);
        std::string text = studio::msg::kTrayMaterialsUnknownText;
        text.replace(text.find("%1"), 2, names);
        if (!Ask(studio::msg::kTrayMaterialsUnknown, text.c_str()))
            return false;
        for (std::size_t j = slots; j < resins.size(); ++j)
            scene.RemoveUserData("Resin Type", studio_doc::ResinKey(int(j)).c_str());
        return true;
    };
    if (bVxGetMultiMaterialMode()) {
        if (!dropExtra())
            return false;
        // Several materials: the tray's materials take the printer's slots.
        for (std::size_t j = 0; j < resins.size() && int(j) < m_Station.modelSlots; ++j)
            if (!resins[j].empty())
                AssignResin(resins[j], int(j));
        fitJobType();
        return true;
    }
    UpdateMaterialCount();
    fitJobType();
    const std::string& machine = m_Station.loaded.front();
    std::string first = resins.front();
    std::string support = studio_doc::SceneValue(scene, "Resin Type", "Support");
    const bool modelDiffers =
        (!first.empty() && !studio_doc::SameName(first, machine)) || !extra.empty();
    const bool supportDiffers = !support.empty() && !m_Station.support.empty() &&
                                !studio_doc::SameName(support, m_Station.support);
    if (!modelDiffers && !supportDiffers)
        return true;
    std::string listed;
    for (const std::string& r : resins)
        if (!r.empty())
            listed += (listed.empty() ? "" : ", ") + studio_doc::DisplayName(r);
    using studio_doc::DisplayName;
    using studio_doc::FillIn;
    bool takeMachine = false;
    if (modelDiffers && supportDiffers)
        takeMachine = Ask(studio::msg::kBothDiffer,
                          FillIn(studio::msg::kBothDifferText,
                                 {listed, DisplayName(support), DisplayName(machine),
                                  DisplayName(m_Station.support)})
                              .c_str());
    else if (modelDiffers)
        takeMachine =
            Ask(studio::msg::kModelDiffers,
                FillIn(studio::msg::kModelDiffersText, {listed, DisplayName(machine)}).c_str());
    else
        takeMachine = Ask(studio::msg::kSupportDiffers,
                          FillIn(studio::msg::kSupportDiffersText,
                                 {DisplayName(support), DisplayName(m_Station.support)})
                              .c_str());
    // A kept material the station cannot print becomes the station's only
    // when the user agrees; otherwise the tray is not opened.
    auto keepOrTake = [&](std::string& name, const std::string& station, bool isSupport) {
        if (takeMachine) {
            name = station;
            return true;
        }
        if (studio_doc::IsKnownResin(name, isSupport))
            return true;
        std::string text = studio::msg::kTrayMaterialsUnknownText;
        text.replace(text.find("%1"), 2, DisplayName(name));
        if (!Ask(studio::msg::kTrayMaterialsUnknown, text.c_str()))
            return false;
        name = station;
        return true;
    };
    if (modelDiffers && !keepOrTake(first, machine, false))
        return false;
    // Kept, the materials the station has no slot for go only with the
    // user's word (taking the station's material drops them).
    if (!takeMachine && !dropExtra())
        return false;
    if (takeMachine)
        for (std::size_t j = slots; j < resins.size(); ++j)
            scene.RemoveUserData("Resin Type", studio_doc::ResinKey(int(j)).c_str());
    if (supportDiffers && !keepOrTake(support, m_Station.support, true))
        return false;
    if (!studio_doc::SameName(first, resins.front()) && !AssignResin(first, 0))
        return false;
    if (supportDiffers)
        SetSupportMaterial(support);
    return true;
}

bool CVarnoStudioDoc::SaveTray(const char* path) {
    m_sError.clear();
    const std::string target = path && *path ? std::string(path) : GetPathName();
    if (target.empty()) {
        m_sError = "the tray has no file name";
        return false;
    }
    OnTraySaving(true);
    const bool saved = OnSaveDocument(target.c_str());
    OnTraySaving(false);
    if (!saved) {
        m_sError = GetScene().GetLastError();
        return false;
    }
    m_sFileJobType = studio_doc::SceneValue(GetScene(), "Job Properties", "Job Type");
    return true;
}

void CVarnoStudioDoc::UseEngineCopy() {
    m_bEngineCopy = true;
    if (!m_sEngineDir.empty())
        return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varno-trayXXXXXX";
    if (mkdtemp(pattern.data()))
        m_sEngineDir = pattern;
    m_pEngineDoc = std::make_unique<CDocument>();
}

std::string CVarnoStudioDoc::EnginePath() const {
    if (!m_bEngineCopy)
        return GetPathName();
    if (m_sEngineDir.empty())
        return {};
    // The copy keeps the tray's own kind of file.
    const std::string ext = studio_doc::Extension(GetPathName());
    return m_sEngineDir + "/tray." + (studio_doc::IsTrayExtension(ext) ? ext : "vrntf");
}

CDocument* CVarnoStudioDoc::EngineDocument() {
    if (!m_bEngineCopy)
        return this;
    m_pEngineDoc->SetPathName(EnginePath().c_str());
    return m_pEngineDoc.get();
}

bool CVarnoStudioDoc::SaveForEngine() {
    if (!m_bEngineCopy)
        return SaveTray();
    m_sError.clear();
    const std::string path = EnginePath();
    if (path.empty()) {
        m_sError = "no folder for the engine's copy of the tray";
        return false;
    }
    OnTraySaving(true);
    const bool saved = GetScene().WriteCopy(path.c_str()) == QxErrorNone;
    OnTraySaving(false);
    if (!saved) {
        m_sError = GetScene().GetLastError();
        return false;
    }
    return true;
}

bool CVarnoStudioDoc::ComputeAssemblyScales() {
    // The engine reads the tray from its file: it must see the parts and
    // masters the user has just changed.
    if (!SaveForEngine() || !CalcAssemblyScales(EngineDocument()))
        return false;
    // The engine wrote into its own reading of the file: the document's
    // assemblies take what it chose, and lose one it no longer gives.
    VxScene* light = ::GetScene(static_cast<void*>(nullptr));
    auto* info = light ? static_cast<QxScene_*>(light->GetSceneInfo()) : nullptr;
    std::vector<std::pair<QxNode_*, QxNode*>> pairs;
    if (!info || !studio_doc::PairEngineNodes(*info, GetScene(), pairs, false))
        return false;
    for (const auto& [engine, own] : pairs) {
        if (!bVxIsAssemblyNode(own))
            continue;
        std::string master;
        if (engine->GetPropertyUserData("Default Assembly Color Master", master) == QxErrorNone)
            own->SetPropertyUserData("Default Assembly Color Master", master.c_str());
        else
            own->RemovePropertyUserData("Default Assembly Color Master");
    }
    return true;
}

bool CVarnoStudioDoc::ConfirmOverwrite() {
    if (GetPathName().empty())
        return true;
    return Ask(studio::msg::kOverwrite, studio::msg::kOverwriteText, IStudioUi::kOkCancel);
}

void CVarnoStudioDoc::NameTray(const std::string& path) {
    GetScene().SetModelFileName(path.c_str());
    SetPathName(path.c_str());
    const std::size_t slash = path.find_last_of('/');
    SetTitle((slash == std::string::npos ? path : path.substr(slash + 1)).c_str());
}

bool CVarnoStudioDoc::PackTray(const char* path, int& files) {
    files = 0;
    if (!SaveTray())
        return false;
    std::string error;
    if (QxUI::PackModel(GetScene(), path, &error) != QxErrorNone) {
        m_sError = error;
        return false;
    }
    std::vector<std::string> names;
    QZip zip;
    zip.GetEntryNames(path, names);
    files = int(names.size());
    return true;
}

// The engine changed the tray in its own reading of the file (placement,
// marks): that reading is written back and the document reads it again.
bool CVarnoStudioDoc::ReopenFromDisk() {
    const std::string path = EnginePath();
    VxScene* light = ::GetScene(static_cast<void*>(nullptr));
    if (!light || light->SaveModelFile(path.c_str()) != QxErrorNone) {
        m_sError = "the engine's tray cannot be written";
        return false;
    }
    // Read from the engine's copy, the tray stays the user's file, changed
    // or not as it was.
    const std::string own = GetPathName();
    const bool modified = IsModified();
    if (!OnOpenDocument(path.c_str())) {
        m_sError = GetScene().GetLastError();
        return false;
    }
    if (m_bEngineCopy) {
        NameTray(own);
        SetModifiedFlag(modified);
    }
    CountModels();
    return true;
}

// --- models ---

std::vector<QxNode*> CVarnoStudioDoc::Models() const {
    std::vector<QxNode*> models;
    const QxNode* root = GetScene().GetFirstTopNode();
    for (QxNode* node = root ? root->GetFirstChild() : nullptr; node;
         node = node->GetNextInTree(root)) {
        if (!node->IsModel() || node->IsGeometryChild() || bVxIsTrayNode(node))
            continue;
        const std::string file = node->GetPropertyFileName();
        if (file.empty() || studio_doc::IsTrayExtension(studio_doc::Extension(file)))
            continue;
        models.push_back(node);
    }
    return models;
}

bool CVarnoStudioDoc::IsMultiMaterialRun() const {
    return bVxGetMultiMaterialMode() != 0;
}

int CVarnoStudioDoc::CountModels() {
    const std::vector<QxNode*> models = Models();
    int n = int(models.size());
    if (IsMultiMaterialRun()) {
        n = 0;
        for (QxNode* node : models)
            n += bVxIsPartofAssembly(node) ? 0 : 1;
        const QxNode* root = GetScene().GetFirstTopNode();
        for (QxNode* node = root ? root->GetFirstChild() : nullptr; node;
             node = node->GetNextInTree(root))
            n += bVxIsAssemblyNode(node) ? 1 : 0;
    }
    m_bEmptyTray = n == 0;
    // The models loaded past the memory warning are gone: the next ones
    // are asked about, and turned, as on a tray of its own.
    if (n == 0)
        m_bLoadPastMemory = false;
    return n;
}

void CVarnoStudioDoc::FitWorkArea() {
    if (std::exchange(m_bSkipNextFit, false))
        return;
    if (!m_bAutoZoom) {
        CountModels();
        return;
    }
    QxScene& scene = GetScene();
    QxBBox models;
    for (QxNode* node : Models()) {
        QxBBox box;
        if (node->GetPropertyBoundingBox(box, 0) != QxErrorNone || box.IsEmpty())
            continue;
        if (models.IsEmpty())
            models = box;
        else
            models.Add(box);
    }
    QxBBox area; // empty: the scene's default work area
    QxBBox tray;
    // A tray without its own node has the station's tray box.
    bVxGetTrayBoundingBox(&scene, tray, true);
    if (!models.IsEmpty() && !tray.IsEmpty()) {
        float trayX = 0, trayY = 0, trayZ = 0, x = 0, y = 0, z = 0;
        tray.Size(trayX, trayY, trayZ);
        models.Size(x, y, z);
        if (2 * trayX * trayY > x * y) {
            // Below the models down to where the next print pass ends, a
            // margin around them.
            const float reach = Height2NextPass(z, this) + 2;
            models.Inflate(10, 10, reach - z, 10, 3, 3);
            tray.Inflate(300, 300, 300, 300, 300, 300);
            if (tray.minX <= models.minX && tray.minY <= models.minY && tray.minZ <= models.minZ &&
                models.maxX <= tray.maxX && models.maxY <= tray.maxY && models.maxZ <= tray.maxZ)
                area = models;
        } else {
            m_bSkipNextFit = true;
        }
    }
    scene.SetWorkArea(area);
    // Models spread wider than twice the tray: the views show the whole
    // default work area from their standard view.
    if (m_bSkipNextFit)
        UpdateViews(kHintStandardView);
    CountModels();
}

std::vector<QxNode*> CVarnoStudioDoc::InsertModels(const std::vector<std::string>& files,
                                                   const InsertOptions& options) {
    m_sError.clear();
    m_sErrorFile.clear();
    std::vector<QxNode*> inserted;
    QxScene& scene = GetScene();
    QxNode* root = scene.GetFirstTopNode();
    // Every file is read before the tray changes: a file that cannot be
    // read leaves the tray as it was.
    std::vector<ExternalModel> imports;
    for (const std::string& file : files) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            m_sErrorFile = file;
            m_sError = "no such file";
            return {};
        }
        if (!studio_import::KindOfExtension(studio_doc::Extension(file)).empty()) {
            ExternalModel model;
            if (!LoadExternalModel(file, model))
                return {};
            imports.push_back(std::move(model));
            continue;
        }
        if (QxScene::GetFileType(file.c_str()) != QxScene::kFileModel &&
            QxScene::GetFileType(file.c_str()) != QxScene::kFileAssemblyPackage) {
            m_sErrorFile = file;
            m_sError = studio::msg::kNotSupportedText;
            return {};
        }
    }
    // The packages' materials are checked before anything is read.
    std::vector<std::string> defaultPackages;
    for (const std::string& file : files) {
        if (QxScene::GetFileType(file.c_str()) != QxScene::kFileAssemblyPackage)
            continue;
        bool defaults = false;
        if (!CheckAssemblyMaterials(file, defaults)) {
            m_sErrorFile = file;
            return {};
        }
        if (defaults)
            defaultPackages.push_back(file);
    }
    const std::vector<std::string> trayMaterials = GetTrayMaterials();
    const std::string material = trayMaterials.empty() ? std::string() : trayMaterials.front();
    // A package's insertion is not recorded for undo: its nodes are
    // unpacked and moved about, which no undo step could take back whole.
    std::optional<QxUndoPause> undoPaused;
    if (std::any_of(files.begin(), files.end(), [](const std::string& file) {
            return QxScene::GetFileType(file.c_str()) == QxScene::kFileAssemblyPackage;
        }))
        undoPaused.emplace(&scene);
    QxBatchCommands batch(&scene, "Insert Model");
    // One assembly a copy, each holding one copy of every file; a single
    // file makes none. Nothing drops onto the tray while the assemblies are
    // being filled: a part laid on alone would leave its assembly.
    const bool assembly = options.assembly && files.size() > 1;
    const int copies = std::max(1, options.copies);
    std::vector<QxNode*> assemblies;
    int savedLayOn = -1;
    auto restoreLayOn = [&] {
        if (savedLayOn >= 0)
            eVxSetAutoLayOnMode(std::exchange(savedLayOn, -1));
    };
    if (assembly) {
        savedLayOn = eVxSetAutoLayOnMode(0);
        for (int copy = 0; copy < copies; ++copy) {
            QxNode* group = root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
            if (!group) {
                m_sError = scene.GetLastError();
                for (auto it = assemblies.rbegin(); it != assemblies.rend(); ++it)
                    (*it)->RemoveNode();
                restoreLayOn();
                return {};
            }
            bVxSetAssemblyNode(group);
            if (!material.empty())
                bVxSetMaterial(group, material.c_str());
            assemblies.push_back(group);
        }
    }
    auto targetOf = [&](int copy) { return assembly ? assemblies[std::size_t(copy)] : root; };
    std::vector<QxNode*> groups; // the import's assembly groups
    auto dropInserted = [&] {
        root->InsertEnd();
        // The caller never saves a failed insertion; the document drops
        // what it took so far.
        for (auto it = inserted.rbegin(); it != inserted.rend(); ++it)
            (*it)->RemoveNode();
        for (auto it = groups.rbegin(); it != groups.rend(); ++it)
            (*it)->RemoveNode();
        for (auto it = assemblies.rbegin(); it != assemblies.rend(); ++it)
            (*it)->RemoveNode();
        restoreLayOn();
    };
    // The model files' meshes are read off the window's thread: a file of a
    // million facets takes a good part of a second. The nodes made below
    // take the meshes held here; a file that fails here fails there too,
    // with its reason.
    std::vector<std::shared_ptr<const QxPolygonList>> held;
    {
        std::vector<std::string> meshFiles;
        for (const std::string& file : files)
            if (studio_doc::Extension(file) == "stl")
                meshFiles.push_back(std::filesystem::absolute(file).lexically_normal().string());
        if (!meshFiles.empty())
            RunEngineWork([&meshFiles, &held] {
                for (const std::string& file : meshFiles) {
                    std::string unused;
                    held.push_back(QxPolygonList::ReadHeld(file, unused));
                }
                // The reading's working memory goes back before the
                // orientation and the placement make their own copies.
                malloc_trim(0);
            });
    }
    root->InsertStart();
    std::map<std::string, int> unitsChosen; // per file of this insertion
    auto nextImport = imports.begin();
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string& file = files[index];
        if (nextImport != imports.end() && nextImport->path == file) {
            for (int copy = 0; copy < copies; ++copy)
                if (!InsertAssemblies(*nextImport, inserted, groups)) {
                    dropInserted();
                    return {};
                }
            ++nextImport;
            if (options.fileDone)
                options.fileDone(index);
            continue;
        }
        const std::string absolute = std::filesystem::absolute(file).lexically_normal().string();
        for (int copy = 0; copy < copies; ++copy) {
            QxNode* target = targetOf(copy);
            QxNode* node =
                target->InsertFile(absolute.c_str(), nullptr, nullptr, QxNode::kAfterLast);
            if (!node) {
                m_sErrorFile = file;
                m_sError = scene.GetLastError();
                dropInserted();
                return {};
            }
            if (QxScene::GetFileType(absolute.c_str()) == QxScene::kFileAssemblyPackage) {
                // A package's models stand on the tray themselves, with
                // their own materials (the tray's first when they have none
                // or one the station does not know and the user took the
                // defaults); the package's node goes.
                const bool defaults = std::find(defaultPackages.begin(), defaultPackages.end(),
                                                file) != defaultPackages.end();
                std::vector<QxNode*> parts;
                while (node->GetChildCount() > 0 && !node->GetChild(0)->IsGeometryChild()) {
                    QxNode* part = node->GetChild(0);
                    if (part->SetParentNode(target, QxNode::kAfterLast) != QxErrorNone)
                        break;
                    parts.push_back(part);
                }
                node->RemoveNode();
                for (QxNode* part : parts) {
                    for (QxNode* n = part; n; n = n->GetNextInTree(part)) {
                        if (!n->IsModel() || n->IsGeometryChild())
                            continue;
                        const std::string own = sVxGetMaterial(n, false);
                        if (!material.empty() &&
                            (own.empty() || (defaults && !studio_doc::IsKnownResin(own))))
                            bVxSetMaterial(n, material.c_str());
                    }
                    if (assembly)
                        bVxSetAssemblyChildNode(part);
                    inserted.push_back(part);
                }
                continue;
            }
            // The units the user chose for the files; the size check may
            // still propose others.
            if (options.units > 0)
                node->SetNodeUnits(options.units);
            if (assembly)
                bVxSetAssemblyChildNode(node);
            else
                studio_doc::CheckInsertedUnits(m_Ui, node, unitsChosen);
            if (!material.empty())
                bVxSetMaterial(node, material.c_str());
            inserted.push_back(node);
        }
        if (options.fileDone)
            options.fileDone(index);
    }
    // An assembly is checked whole (its parts were drawn together); when
    // the user was asked, the other copies take the first one's answer.
    if (!assemblies.empty() && assemblies.front()->GetChildCount() > 0 &&
        studio_doc::CheckInsertedUnits(m_Ui, assemblies.front(), unitsChosen) == 1)
        for (std::size_t i = 1; i < assemblies.size(); ++i)
            studio_doc::SetUnitsBelow(assemblies[i], assemblies.front()->GetNodeUnits());
    // Each assembly stands where its first part would have stood alone:
    // the middle of its floor where the part's was.
    for (QxNode* group : assemblies)
        studio_doc::PlaceAssemblyAtFirstPart(group);
    // The assemblies, now whole, drop onto the tray as the lay-on mode
    // says.
    if (savedLayOn > 0)
        for (QxNode* group : assemblies)
            VxPlacementLayOn(group);
    restoreLayOn();
    root->InsertEnd();
    CountModels();
    // A failure after the models went in takes them out again: the tray is
    // left as it was, in the document and in its file.
    std::vector<int> groupNumbers;
    for (QxNode* group : groups)
        groupNumbers.push_back(group->GetNumber());
    for (QxNode* group : assemblies)
        groupNumbers.push_back(group->GetNumber());
    auto takeOut = [&](const std::vector<int>& numbers) {
        const std::string error =
            m_sError.empty() ? std::string("the models cannot be placed on the tray") : m_sError;
        for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
            if (QxNode* node = GetScene().FindNode(*it))
                node->RemoveNode();
        for (auto it = groupNumbers.rbegin(); it != groupNumbers.rend(); ++it)
            if (QxNode* group = GetScene().FindNode(*it); group && group->GetChildCount() == 0)
                group->RemoveNode();
        CountModels();
        SaveForEngine();
        m_sError = error;
        return std::vector<QxNode*>{};
    };
    if (!EnginePath().empty()) {
        // The engine turns the models in its reading of the tray file; the
        // document's nodes take the turns.
        std::vector<int> numbers;
        for (QxNode* node : inserted)
            numbers.push_back(node->GetNumber());
        // Copies of an assembly turn as the first one does, as one piece.
        if (!OrientateNodes(assembly ? assemblies : inserted, options.orient))
            return takeOut(numbers);
        inserted.clear();
        for (int number : numbers)
            if (QxNode* node = GetScene().FindNode(number))
                inserted.push_back(node);
    }
    if ((options.place || eVxGetAutoLayoutMode()) && !EnginePath().empty()) {
        // New models are placed by the engine's automatic placement, the
        // same that checks the tray before a build: a tray laid out here
        // passes its placement check. The engine reads the tray from its
        // file and the document reads the result back: the nodes are found
        // again by their numbers, which a save keeps.
        std::vector<int> numbers;
        for (QxNode* node : inserted)
            numbers.push_back(node->GetNumber());
        int placed = 0;
        if (AutoPlace(placed) == -2)
            return takeOut(numbers);
        inserted.clear();
        for (int number : numbers)
            if (QxNode* node = GetScene().FindNode(number))
                inserted.push_back(node);
    }
    // The orientation and the placement read the models into meshes of
    // their own on the engine's threads and free them when done; the C
    // library keeps those pieces in the threads' heaps for a next use that
    // may never come, so a large model would hold several times its size
    // after its insertion. They go back to the system here.
    malloc_trim(0);
    CountModels();
    CountJobMaterials();
    SetModifiedFlag(true);
    for (const ExternalModel& model : imports)
        if (model.notMatched)
            m_Ui.Message(studio::msg::kColorsNotMatched, studio::msg::kColorsNotMatchedText);
    return inserted;
}

bool CVarnoStudioDoc::PackageCommentMaterials(const std::string& path,
                                              std::vector<std::string>& materials,
                                              std::string& mixPart) {
    materials.clear();
    mixPart.clear();
    std::string comment;
    QZip zip;
    if (!zip.GetComment(path.c_str(), comment) || comment.empty())
        return false;
    PackageCommentList list = ReadPackageCommentList(comment);
    materials = std::move(list.materials);
    mixPart = std::move(list.mixPart);
    return true;
}

bool CVarnoStudioDoc::CheckAssemblyMaterials(const std::string& path, bool& defaults) {
    defaults = false;
    // The package's comment: a title line, the first, second and third
    // model materials and the support ("," or empty for none).
    std::string comment;
    QZip zip;
    if (!zip.GetComment(path.c_str(), comment)) {
        m_sError = "the package cannot be read";
        return false;
    }
    PackageMaterials package;
    if (!ReadPackageMaterials(comment, package))
        return true; // a package that names no materials
    const std::vector<std::string>& parents = package.parents;
    if (parents.empty())
        return true;
    if (parents.size() > 1 && !bVxGetMultiMaterialMode()) {
        m_Ui.Message(studio::msg::kMultiMaterialPackage, studio::msg::kMultiMaterialPackageText);
        m_sError = studio::msg::kMultiMaterialPackageText;
        return false;
    }
    std::string unknown;
    for (const std::string& name : parents)
        if (!studio_doc::IsKnownResin(name)) {
            unknown += (unknown.empty() ? "" : ", ") + studio_doc::DisplayName(name);
        }
    if (!unknown.empty()) {
        std::string text = studio::msg::kUnknownPackageMaterialsText;
        text.replace(text.find("%1"), 2, unknown);
        if (!Ask(studio::msg::kUnknownPackageMaterials, text.c_str())) {
            m_sError = "the package's materials are not the station's";
            return false;
        }
        defaults = true;
    }
    // The materials the tray's models use and the package's known ones:
    // the printer holds three at most.
    std::vector<std::string> all;
    auto add = [&](const std::string& name) {
        if (!name.empty() && std::none_of(all.begin(), all.end(), [&](const std::string& a) {
                return studio_doc::SameName(a, name);
            }))
            all.push_back(name);
    };
    for (QxNode* node : Models())
        add(sVxGetMaterial(node, true));
    for (const std::string& name : parents)
        if (studio_doc::IsKnownResin(name))
            add(name);
    if (all.size() >= 4) {
        m_Ui.Message(studio::msg::kPackageMaterialsMismatch,
                     studio::msg::kPackageMaterialsMismatchText);
        m_sError = "the package's materials do not fit the tray's";
        return false;
    }
    // A printer of several support materials builds the package with the
    // support it was made with.
    if (!package.support.empty() && IsMultiSupportPrinter() &&
        studio_doc::IsKnownResin(package.support, true) &&
        !studio_doc::SameName(package.support, GetTraySupport()))
        SetSupportMaterial(package.support);
    // The package's materials take the tray's slots no model uses yet.
    std::vector<std::string> slots = GetTrayMaterials();
    std::vector<bool> used(slots.size(), false);
    for (QxNode* node : Models()) {
        const std::string own = sVxGetMaterial(node, true);
        for (std::size_t k = 0; k < slots.size(); ++k)
            if (studio_doc::SameName(slots[k], own))
                used[k] = true;
    }
    for (const std::string& name : parents) {
        if (!studio_doc::IsKnownResin(name) ||
            std::any_of(slots.begin(), slots.end(),
                        [&](const std::string& s) { return studio_doc::SameName(s, name); }))
            continue;
        for (std::size_t k = 0; k < slots.size(); ++k)
            if (!used[k]) {
                if (AssignResin(name, int(k))) {
                    slots[k] = name;
                    used[k] = true;
                }
                break;
            }
    }
    return true;
}

bool CVarnoStudioDoc::OrientateSelection(const std::vector<QxNode*>& nodes) {
    m_sError.clear();
    std::vector<QxNode*> models;
    for (QxNode* node : nodes)
        if (node && bVxIsObjectNode(node) && node->IsModel() && !bVxIsAssemblyNode(node))
            models.push_back(node);
    if (models.empty())
        return true;
    // The user asked for it: the models turn whatever the automatic
    // orientation of insertions is set to.
    const int saved = IsAutoOrientMode();
    VxSetAutoOrientMode(1);
    QxBatchCommands batch(&GetScene(), "Automatic Orientation");
    const bool done = OrientateNodes(models, true);
    VxSetAutoOrientMode(saved);
    return done;
}

bool CVarnoStudioDoc::OrientateNodes(const std::vector<QxNode*>& nodes, bool orient) {
    if (nodes.empty())
        return true;
    // Models loaded past the memory warning are not turned: orienting
    // them would need the memory they lack.
    if (!orient || !IsAutoOrientMode() || m_bLoadPastMemory) {
        for (QxNode* node : nodes)
            node->SetPropertyUserData("Lock Orientation", "1");
        return true;
    }
    if (!RefreshMachineParams() || !PrepareEngine(true))
        return false;
    // The engine takes the station's settings and reads the saved tray on
    // its own thread: with a hundred new models the two keep the window
    // from answering for tens of milliseconds.
    VxScene* light = nullptr;
    const std::string path = EnginePath();
    CDocument* engineDoc = EngineDocument();
    RunEngineWork([engineDoc, &light, &path] {
        CLayerSectionApp& app = TheApp();
        app.SetNoShowMessages(1);
        app.ApplySettings(StationEngineSettings(path));
        light = ::GetScene(engineDoc);
    });
    auto* info = light ? static_cast<QxScene_*>(light->GetSceneInfo()) : nullptr;
    QxNode_* top = info ? info->GetFirstTopNode() : nullptr;
    if (!top) {
        m_sError = EngineReadError(info);
        return false;
    }
    // The engine's nodes by the document's numbers.
    std::map<int, QxNode_*> byNumber;
    std::vector<QxNode_*> pending{top};
    while (!pending.empty()) {
        QxNode_* node = pending.back();
        pending.pop_back();
        for (QxNode_* child = node->GetFirstChild(); child; child = child->GetNextNode()) {
            std::string number;
            if (child->GetPropertyUserData("QxNumber", number) == QxErrorNone)
                byNumber[std::atoi(number.c_str())] = child;
            pending.push_back(child);
        }
    }
    // Copies of one file take the turn found for the first: one search a
    // file. The turns go onto the document's own nodes, in the undo step of
    // the insertion.
    // An assembly is searched once, its parts gathered, and the others
    // take its turn.
    const bool assemblies = bVxIsAssemblyNode(nodes.front());
    struct Turn {
        QxMatrix matrix; // the first copy's, turned
        bool turned = false;
    };
    std::map<std::string, Turn> turned;
    int step = 0;
    for (QxNode* node : nodes) {
        // Each model given is one step, named by its count.
        ++step;
        m_Ui.Progress(int(100 * step / nodes.size()), "Orienting Model " + std::to_string(step));
        const auto found = byNumber.find(node->GetNumber());
        const bool piece = assemblies ? bVxIsAssemblyNode(node) : node->IsModel();
        if (found == byNumber.end() || !bVxIsObjectNode(node) || !piece)
            continue;
        QxNode_* handle = found->second;
        const std::string file = assemblies ? std::string() : node->GetPropertyFileName();
        auto cached = turned.find(file);
        std::string mark = "1";
        QxMatrix place;
        if (cached == turned.end()) {
            // What the search freed goes back before the next model's
            // search or the placement's preparation adds to it.
            RunEngineWork([this, handle] {
                OrientateNode(this, handle, 0);
                malloc_trim(0);
            });
            Turn turn;
            if (handle->GetPropertyMatrix(turn.matrix) != QxErrorNone)
                continue;
            turn.turned = handle->GetPropertyUserData("Auto Oriented", mark) == QxErrorNone;
            cached = turned.emplace(file, turn).first;
            if (!turn.turned)
                continue; // left as it was
            place = turn.matrix;
        } else {
            // A further copy: the first one's turn, at its own size and
            // where it stood. A copy of one left as it was stays too.
            QxMatrix mine;
            if (!cached->second.turned || node->GetPropertyMatrix(mine) != QxErrorNone ||
                !studio_doc::TurnedLike(node, mine, cached->second.matrix, place))
                continue;
        }
        QxMatrix mine;
        if (node->GetPropertyMatrix(mine) != QxErrorNone || !(mine == place))
            node->SetPropertyMatrix(place);
        node->SetPropertyUserData("Auto Oriented", mark.c_str());
    }
    SetModifiedFlag(true);
    return SaveForEngine();
}

// --- materials ---

std::vector<std::string> CVarnoStudioDoc::GetTrayMaterials() const {
    std::vector<std::string> names;
    for (int slot = 0; slot < m_Station.modelSlots; ++slot) {
        std::string name =
            studio_doc::SceneValue(GetScene(), "Resin Type", studio_doc::ResinKey(slot).c_str());
        if (name.empty())
            name = slot == 0 ? m_Station.loaded.front() : names.front();
        names.push_back(name);
    }
    return names;
}

std::string CVarnoStudioDoc::GetTraySupport() const {
    const std::string name = studio_doc::SceneValue(GetScene(), "Resin Type", "Support");
    return name.empty() ? m_Station.support : name;
}

int CVarnoStudioDoc::MaterialModes(const std::string& resin, int jobType) {
    return studio_doc::EnabledModes(resin, jobType);
}

bool CVarnoStudioDoc::AssignResin(const std::string& name, int slot) {
    m_sError.clear();
    if (slot < 0 || slot >= m_Station.modelSlots) {
        m_sError = platform::format::Format("the printer has no model material slot %d", slot + 1);
        return false;
    }
    const std::vector<std::string> known = studio_doc::KnownResins();
    if (name.empty() ||
        (!known.empty() && std::none_of(known.begin(), known.end(), [&](const std::string& k) {
            return studio_doc::SameName(k, name);
        }))) {
        m_sError = "unknown material \"" + name + "\"";
        return false;
    }
    const std::string before = GetTrayMaterials()[std::size_t(slot)];
    QxScene& scene = GetScene();
    QxBatchCommands batch(&scene, "Material");
    scene.SetUserData("Resin Type", studio_doc::ResinKey(slot).c_str(), name.c_str());
    // The models of the slot follow it (the first slot's also the models
    // without a material).
    const QxNode* root = scene.GetFirstTopNode();
    for (QxNode* node = root ? root->GetFirstChild() : nullptr; node;
         node = node->GetNextInTree(root)) {
        if (!node->IsModel() && !bVxIsAssemblyNode(node))
            continue;
        if (node->IsGeometryChild() || bVxIsTrayNode(node))
            continue;
        const std::string own = sVxGetMaterial(node);
        if (studio_doc::SameName(own, before) || (slot == 0 && own.empty()))
            bVxSetMaterial(node, name.c_str());
    }
    CountJobMaterials();
    ApplyMaterialTemplate();
    UpdateComplexResins();
    SetModifiedFlag(true);
    return StoreUseOnlyMarks(slot);
}

bool CVarnoStudioDoc::StoreUseOnlyMarks(int slot) {
    QxScene& scene = GetScene();
    const int mode = GetJobType();
    // A job of mixes marks its first material when the printer builds that
    // material only in mixes.
    if (slot == 0 && mode > 1) {
        const std::string first = studio_doc::SceneValue(scene, "Resin Type", "Color");
        const bool useOnly =
            (mode & 2) && !first.empty() && studio_doc::UsedOnlyInMixes(first, mode);
        scene.SetUserData("Resin Type", studio_doc::UseOnlyKey(0).c_str(), useOnly ? "1" : "0");
    }
    if (!bVxGetMultiMaterialMode() && m_Station.modelSlots <= 1)
        return true;
    // Every slot's material is marked; the engine leaves the marked ones
    // out of the job's own model materials, so a tray of nothing else has
    // no material to build with.
    //
    // The printer's server knows best what it builds each material in;
    // without a server, or with no record of the material there, the
    // station's own records decide: the station is what the user prints on
    // when no server answers. A server failing the call is not asked for
    // the next material (the station's records decide for them too), and
    // the user is told once for the choice: no other step of a material
    // choice asks for a material's records.
    bool allUseOnly = true;
    bool asking = true;
    for (int n = 0; n < m_Station.modelSlots; ++n) {
        const std::string name =
            studio_doc::SceneValue(scene, "Resin Type", studio_doc::ResinKey(n).c_str());
        MainFrame_Var frame;
        Machine_Var machine;
        const ResinRecords asked = name.empty() || !asking
                                       ? ResinRecords::None
                                       : QueryResinParams(name, 3, frame, machine);
        if (asked == ResinRecords::Failed) {
            ResinParamsUnreached();
            asking = false;
        }
        const bool useOnly = !name.empty() && (asked == ResinRecords::Read
                                                   ? studio_doc::OnlyInMixes(frame.m_iEnableModes,
                                                                             machine.m_iEnableModes)
                                                   : studio_doc::UsedOnlyInMixes(name, 3));
        scene.SetUserData("Resin Type", studio_doc::UseOnlyKey(n).c_str(), useOnly ? "1" : "0");
        allUseOnly = allUseOnly && useOnly;
    }
    if (allUseOnly) {
        m_sError = studio::msg::kMaterialsNotTogetherText;
        return false;
    }
    return true;
}

bool CVarnoStudioDoc::SetSupportMaterial(const std::string& name) {
    m_sError.clear();
    if (name.empty()) {
        m_sError = "no support material named";
        return false;
    }
    GetScene().SetUserData("Resin Type", "Support", name.c_str());
    SetModifiedFlag(true);
    // The records of the tray's first material are read again with the new
    // support: its grid style, and whether its models are built hollow.
    const std::vector<std::string> tray = GetTrayMaterials();
    if (tray.empty() || tray.front().empty()) {
        m_sError = "the tray names no model material";
        return false;
    }
    SetCurrentResin(tray.front(), 255);
    // The job's materials are what its models use.
    UpdateMaterialCount();
    const MainFrame_Var* frame = GetMainFrmVar();
    if (!frame)
        return true;
    // Every model follows them (a part of an assembly as its own model).
    const bool hollow = studio_doc::SameName(name, studio_doc::kDefaultSupport);
    const std::string grid = std::to_string(frame->Grid_style);
    const std::string doHollow = std::to_string(int(frame->doHollow));
    const auto follow = [&](QxNode* node) {
        if (hollow)
            node->SetPropertyUserData("Do Hollow", doHollow.c_str());
        node->SetPropertyUserData("Grid Style", grid.c_str());
    };
    for (QxNode* model : Models()) {
        if (!bVxIsAssemblyNode(model)) {
            follow(model);
            continue;
        }
        for (int i = 0; i < model->GetChildCount(); ++i)
            if (bVxIsObjectNode(model->GetChild(i)))
                follow(model->GetChild(i));
    }
    return true;
}

void CVarnoStudioDoc::WriteJobMaterials(std::vector<std::string> used) {
    if (used.empty())
        return;
    // The job keeps the tray's order of its materials.
    const std::vector<std::string> tray = GetTrayMaterials();
    const auto rank = [&](const std::string& name) {
        const auto at = std::find_if(tray.begin(), tray.end(), [&](const std::string& t) {
            return studio_doc::SameName(t, name);
        });
        return std::distance(tray.begin(), at);
    };
    std::stable_sort(used.begin(), used.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    QxScene& scene = GetScene();
    const int count = int(used.size());
    for (int slot = count; slot < 8; ++slot) {
        const std::string key = studio_doc::ResinKey(slot);
        if (studio_doc::SceneValue(scene, "Resin Type", key.c_str()).empty())
            break;
        scene.RemoveUserData("Resin Type", key.c_str());
    }
    for (int slot = 0; slot < std::max(count, m_Station.modelSlots) && slot < 8; ++slot)
        scene.SetUserData("Resin Type", studio_doc::ResinKey(slot).c_str(),
                          used[std::size_t(std::min(slot, count - 1))].c_str());
}

int CVarnoStudioDoc::GetJobType() const {
    const std::string text = studio_doc::SceneValue(GetScene(), "Job Properties", "Job Type");
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' || value < 0 || value > 255 ? 255 : int(value);
}

int CVarnoStudioDoc::StationJobType() const {
    // The server reads the station's records for such a tray as a fresh
    // start reads them, into records of its own: the mode they take is the
    // one it builds and estimates in. The same read here leaves the
    // station's current records as they are.
    MainFrame_Var frame;
    Machine_Var machine;
    GlobalProp global = *GetGlobalProp();
    ReadMainFrameVar(1, nullptr, nullptr, &frame, &machine, &global, 0);
    return frame.iJobType;
}

std::vector<std::string> CVarnoStudioDoc::JobTrayResins() const {
    const QxScene& scene = GetScene();
    std::vector<std::string> names;
    if (m_bConverting) {
        // A tray of another printer may name more materials than this
        // one's slots: all of them are the tray's.
        for (int slot = 0; slot < 8; ++slot) {
            const std::string name =
                studio_doc::SceneValue(scene, "Resin Type", studio_doc::ResinKey(slot).c_str());
            if (slot > 0 && name.empty())
                break;
            names.push_back(name);
        }
    } else {
        for (int slot = 0; slot < m_Station.modelSlots; ++slot) {
            std::string name =
                studio_doc::SceneValue(scene, "Resin Type", studio_doc::ResinKey(slot).c_str());
            if (name.empty() && slot < int(m_Station.loaded.size()))
                name = m_Station.loaded[std::size_t(slot)];
            names.push_back(name);
        }
    }
    return material_names::Distinct(names);
}

int CVarnoStudioDoc::UpdateMaterialCount() {
    std::vector<std::string> used;
    const int count = CountJobMaterials(&used);
    WriteJobMaterials(std::move(used));
    return count;
}

int CVarnoStudioDoc::CountJobMaterials(std::vector<std::string>* usedOut) {
    const std::vector<std::string> tray = JobTrayResins();
    int count = 1;
    if (usedOut)
        usedOut->clear();
    if (bVxGetMultiMaterialMode() || (m_bConverting && !m_sComplexResin.empty())) {
        std::vector<std::string> used;
        if (!CollectModelMaterials(used, tray)) {
            // A model of a material the station cannot build takes its
            // default; one the tray still lacks leaves the job all the
            // tray's materials (the engine is given each of them).
            RefreshMaterialList(m_bConverting);
            if (!CollectModelMaterials(used, tray))
                used = tray;
        }
        count = std::max<int>(1, int(used.size()));
        if (usedOut)
            *usedOut = std::move(used);
    } else if (!m_sComplexResin.empty()) {
        // A tray of a material mix of its own builds with the mix's base
        // materials: the job has as many as the mix needs of the tray's.
        std::vector<std::string> bases = tray;
        const bool base = std::any_of(tray.begin(), tray.end(), [&](const std::string& t) {
            return studio_doc::SameName(t, m_sComplexResin);
        });
        if (!base && tray.size() >= 2 && FindComplexResinBases(m_sComplexResin, bases) &&
            bases.size() > 1) {
            RefreshMaterialList(m_bConverting);
            count = int(bases.size());
        }
    }
    // The tray's job type follows its materials: one model material is a
    // single-material job, more a multi-material one.
    const int jobType = GetJobType();
    if (jobType == 255 || jobType == 1 || jobType == 3)
        GetScene().SetUserData("Job Properties", "Job Type", count > 1 ? "3" : "1");
    return count;
}

bool CVarnoStudioDoc::CollectModelMaterials(std::vector<std::string>& materials) {
    return CollectModelMaterials(materials, material_names::Distinct(GetTrayMaterials()));
}

bool CVarnoStudioDoc::CollectModelMaterials(std::vector<std::string>& materials,
                                            const std::vector<std::string>& tray) {
    materials.clear();
    auto add = [&](const std::string& name) {
        if (!name.empty() &&
            std::none_of(materials.begin(), materials.end(),
                         [&](const std::string& m) { return studio_doc::SameName(m, name); }))
            materials.push_back(name);
    };
    bool ok = true;
    auto collect = [&](const std::string& name) {
        if (name.empty())
            return;
        if (std::any_of(tray.begin(), tray.end(),
                        [&](const std::string& t) { return studio_doc::SameName(t, name); })) {
            add(name);
            return;
        }
        // A mix of the tray's materials counts its base materials.
        std::vector<std::string> bases = tray;
        if (tray.size() >= 2 && FindComplexResinBases(name, bases)) {
            for (const std::string& base : bases)
                add(base);
            return;
        }
        add(name);
        ok = false;
    };
    for (QxNode* node : Models()) {
        if (bVxIsAssemblyNode(node))
            continue;
        std::string material = sVxGetMaterial(node, true);
        if (material.empty() && !tray.empty())
            material = tray.front();
        collect(material);
        std::string coat;
        if (node->GetPropertyUserData("Do Coating", coat) == QxErrorNone &&
            std::atoi(coat.c_str()) > 0) {
            const int coatings = std::atoi(coat.c_str());
            for (int i = 0; i < coatings; ++i) {
                std::string coating;
                const std::string key = i == 0 ? std::string("Coating Material")
                                               : "Coating Material" + std::to_string(i);
                if (node->GetPropertyUserData(key.c_str(), coating) == QxErrorNone)
                    collect(coating);
            }
        }
    }
    return ok;
}

bool CVarnoStudioDoc::CanBuildMaterial(const std::string& material,
                                       const std::vector<std::string>& available) const {
    if (material.empty())
        return false;
    if (std::any_of(available.begin(), available.end(),
                    [&](const std::string& a) { return studio_doc::SameName(a, material); }))
        return true;
    for (int slot = 0; slot < 8; ++slot) {
        const std::string name =
            studio_doc::SceneValue(GetScene(), "Resin Type", studio_doc::ResinKey(slot).c_str());
        if (studio_doc::SameName(name, material))
            return true;
    }
    return studio_doc::IsKnownResin(material);
}

int CVarnoStudioDoc::RefreshMaterialList(bool converting) {
    const std::vector<std::string> available = GetAvailableResinsList(false);
    if (available.empty())
        return 0;
    const std::string& fallback = available.front();
    auto isAvailable = [&](const std::string& name) { return CanBuildMaterial(name, available); };
    bool pending = true;
    auto notice = [&](bool convertingNotice) {
        if (!pending)
            return;
        pending = false;
        m_Ui.Message(convertingNotice ? studio::msg::kMaterialsConverted
                                      : studio::msg::kMaterialsChanged,
                     convertingNotice ? studio::msg::kMaterialsConvertedText
                                      : studio::msg::kMaterialsChangedText);
    };
    int changed = 0;
    for (QxNode* node : Models()) {
        const std::string material = sVxGetMaterial(node, true);
        // A model without a material of its own builds in the tray's first.
        if (material.empty() || isAvailable(material)) {
            std::string coating;
            node->GetPropertyUserData("Coating Material", coating);
            if (!coating.empty() && !isAvailable(coating)) {
                notice(false);
                node->RemovePropertyUserData("Do Coating");
                node->RemovePropertyUserData("Coating Material");
                ++changed;
            }
            continue;
        }
        notice(converting);
        bVxSetMaterial(node, fallback.c_str());
        SetNodeDfltColor(node, true);
        node->RemovePropertyUserData("Do Coating");
        node->RemovePropertyUserData("Coating Material");
        node->RemovePropertyUserData("Do Hollow");
        ++changed;
    }
    if (changed)
        SetModifiedFlag(true);
    return changed;
}

void CVarnoStudioDoc::SetNeutralModelColour() {
    for (QxNode* node : Models())
        if (!bVxIsAssemblyNode(node))
            node->SetPropertyColor(QxColor{200, 200, 200});
}

// --- the printer's parameters ---

bool CVarnoStudioDoc::RefreshMachineParams() {
    m_bMachineRestart = false;
    UpdateMachineParams(0);
    if (m_bMachineRestart) {
        m_sError = "the printer is another machine type: the program starts again";
        return false;
    }
    return true;
}

bool CVarnoStudioDoc::SetCurrentResin(const std::string& resin, int mode, bool askServer) {
    const std::string name = resin.empty() ? m_Station.loaded.front() : resin;
    const Machine_Var* station = ::GetMashineVar();
    // A mode the printer does not build is refused.
    if (mode != 255 && station && !((station->m_iEnableModes >> (mode & ~8 & 7)) & 1))
        return false;
    MainFrame_Var frame;
    Machine_Var machine;
    const ResinRecords asked =
        askServer ? QueryResinParams(name, mode, frame, machine) : ResinRecords::None;
    if (asked == ResinRecords::Failed)
        ResinParamsUnreached();
    bool read = asked == ResinRecords::Read;
    const bool fromServer = read;
    if (!read) {
        frame.iJobType = uint8_t(mode == 255 ? 1 : mode);
        read = GetResinParams(name.c_str(), &frame, &machine, GetTraySupport().c_str());
    }
    if (!read)
        return false;
    // The records are the mode's asked for.
    if (mode != 255)
        frame.iJobType = uint8_t(mode);
    // The older printers build a mode they lack (or no mode asked for) in
    // their single-material mode.
    const int type = m_Station.machineType;
    if ((type < 5 || type == 7 || IsSorel(type)) &&
        (mode == 255 || !((machine.m_iEnableModes >> (mode & 7)) & 1)))
        frame.iJobType = 1;
    // A station reaching its printer through the job queue client program
    // takes the printer's machine type into its configuration.
    if (fromServer && machine.PrinterType >= 0 && m_pServer && !m_pServer->IsGlobal())
        studio_doc::FollowMachineType(machine.PrinterType);
    // The tray remembers whether the material's models are built hollow.
    {
        QxUndoPause pause(&GetScene());
        GetScene().SetUserData(name.c_str(), "Do Hollow",
                               std::to_string(int(frame.doHollow)).c_str());
    }
    // A material that is a designed mix brings its unit: the tray takes it.
    const std::string unit(frame.m_sModelAsMaterial,
                           strnlen(frame.m_sModelAsMaterial, sizeof frame.m_sModelAsMaterial));
    if (!unit.empty() && std::filesystem::path(unit).extension() == ".zmu") {
        std::string path = unit;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            std::string folder;
            if (MixDatabase().GetZentileMaterialFolder("", "", "", 1, folder) == kZMOk)
                path = folder + unit;
        }
        if (std::filesystem::is_regular_file(path, ec))
            LoadZentileMaterial(path);
    }
    // The material's machine record stands for the printer's while the
    // server gives none.
    m_AppMachine.assign(reinterpret_cast<const uint8_t*>(&machine),
                        reinterpret_cast<const uint8_t*>(&machine) + sizeof machine);
    return SetLiquidParams(name.c_str(), &frame, &machine) != 0;
}

CVarnoStudioDoc::ResinRecords CVarnoStudioDoc::QueryResinParams(const std::string& resin, int mode,
                                                                MainFrame_Var& frame,
                                                                Machine_Var& machine) {
    if (!m_pServer)
        return ResinRecords::None;
    std::vector<uint8_t> records;
    if (!m_pServer->GetResinParams(resin, GetTraySupport(), mode, records).reached)
        return ResinRecords::Failed;
    // No records (the material unknown there), or a reply of another size,
    // which holds none: never copied short.
    if (records.size() != sizeof frame + sizeof machine)
        return ResinRecords::None;
    std::memcpy(&frame, records.data(), sizeof frame);
    std::memcpy(&machine, records.data() + sizeof frame, sizeof machine);
    return ResinRecords::Read;
}

bool CVarnoStudioDoc::UpdateMachineParams(int flag) {
    m_HollowAnswers.clear();
    const int oldType = m_Station.machineType;
    const std::vector<std::string> tray = GetTrayMaterials();
    const std::vector<std::string> distinct = material_names::Distinct(tray);
    // The build mode is the tray's own job type (none kept: high speed);
    // several materials take the mixed variant of it. The printer's figures
    // and the engine's records are asked in it, so that estimates,
    // preparation and the figures sent with the job are the tray's mode's.
    MainFrame_Var current;
    GetMainFrameVar(&current, nullptr);
    const int jobType = GetJobType();
    int mode = jobType == 255 ? 1 : jobType;
    if (!(mode & 2) && CountJobMaterials() > 1)
        mode = (mode & 4) | 2;
    // The tray's materials are the loaded ones: one is the first loaded;
    // several fill the loaded slots, each loaded one a tray material.
    const std::vector<std::string>& loaded = m_Station.loaded;
    bool match = !distinct.empty() && studio_doc::SameName(distinct.front(), loaded.front());
    if (distinct.size() > 1)
        match = loaded.size() >= distinct.size() &&
                std::all_of(loaded.begin(), loaded.end(), [&](const std::string& l) {
                    return std::any_of(distinct.begin(), distinct.end(), [&](const std::string& d) {
                        return studio_doc::SameName(d, l);
                    });
                });
    const bool supportCurrent = studio_doc::SameName(GetTraySupport(), m_Station.support);
    const bool multi = bVxGetMultiMaterialMode() != 0;
    // The records of the tray's first material in the tray's mode go to the
    // engine (the loaded material's when the tray's is the loaded one):
    // the station's current records may be of another mode. Another
    // material's come from the printer's server; the loaded one's are the
    // station's own (the printer's figures for it are its machine record).
    const bool other = !distinct.empty() && !studio_doc::SameName(distinct.front(), loaded.front());
    SetCurrentResin(other || (multi && !distinct.empty()) ? distinct.front() : std::string(), mode,
                    other);
    // The station's own parameters (or its current material's) stand for
    // the printer's without an answer of the server.
    Machine_Var station;
    if (m_AppMachine.size() != sizeof station)
        if (const Machine_Var* own = ::GetMashineVar())
            m_AppMachine.assign(reinterpret_cast<const uint8_t*>(own),
                                reinterpret_cast<const uint8_t*>(own) + sizeof *own);
    if (m_AppMachine.size() == sizeof station)
        std::memcpy(&station, m_AppMachine.data(), sizeof station);
    Machine_Var received = station;
    bool data = false;
    if (m_pServer) {
        std::vector<uint8_t> bytes;
        const JobServerReply reply = m_pServer->GetMashineVar(mode & ~8, bytes);
        // A reply of another size is no machine record (never copied
        // short).
        if (reply.reached && bytes.size() == sizeof(Machine_Var)) {
            std::memcpy(&received, bytes.data(), sizeof received);
            data = true;
        } else if (!reply.reached && m_pServer->IsAvailable()) {
            // The server is there but the call failed: the user learns
            // the figures are the station's.
            m_Ui.Message(studio::msg::kServerTalkFailed, studio::msg::kServerTalkFailedText);
        }
    }
    const int newType = data && received.PrinterType >= 0 ? received.PrinterType : oldType;
    if (!multi) {
        // One build mode for the material alone offers no choice of mode.
        const int alone = studio_doc::EnabledModes(tray.front(), mode) & 0x13;
        m_Ui.MachineModes(alone < 3 || alone == 16);
    }
    if (newType != oldType && newType > 0) {
        if (m_Ui.MachineChanged(oldType, newType)) {
            m_bMachineRestart = true;
            return false;
        }
        m_Station.machineType = newType;
    }
    if (m_pServer && !m_pServer->IsGlobal())
        FollowRemoteMaterials(tray);
    if (data && IsZMMachine(newType, false)) {
        // A mixing printer's timing and material figures are the station's
        // own for the materials it mixes.
        received.NUMBER_OF_NOZZLES = station.NUMBER_OF_NOZZLES;
        received.HEAD_PPN = station.HEAD_PPN;
        received.TIME_NEXT_PASS_X = station.TIME_NEXT_PASS_X;
        received.TIME_NEXT_PASS_X2 = station.TIME_NEXT_PASS_X2;
        received.TIME_FIRST_PASS_X = station.TIME_FIRST_PASS_X;
        received.TIME_SKIPPED_PASS_Y = station.TIME_SKIPPED_PASS_Y;
        received.MODEL_EVAP_FACTOR = station.MODEL_EVAP_FACTOR;
        received.SUPPORT_EVAP_FACTOR = station.SUPPORT_EVAP_FACTOR;
        received.Materl_Estim_Add_Factor = station.Materl_Estim_Add_Factor;
        received.Materl_Estim_Div_Factor = station.Materl_Estim_Div_Factor;
        received.Materl_Estim_Spprt_Ratio = station.Materl_Estim_Spprt_Ratio;
        received.longPurgeDuration = station.longPurgeDuration;
        received.fireAllDuration = station.fireAllDuration;
        if (current.ResolutionZ > 0.0001f) {
            received.Scale_FactorX = station.Scale_FactorX;
            received.Scale_FactorY = station.Scale_FactorY;
            received.Scale_FactorZ = station.Scale_FactorZ;
            std::copy(station.Offset_Edge, station.Offset_Edge + 5, received.Offset_Edge);
            received.AtLeastDelayTimeBetweenLayers = station.AtLeastDelayTimeBetweenLayers;
            received.ResolutionType = current.iJobType;
        }
        auto copyName = [](char* out, const std::string& name) {
            const std::size_t n = std::min<std::size_t>(name.size(), 119);
            std::memcpy(out, name.data(), n);
            out[n] = '\0';
        };
        copyName(received.m_sAdditionalModel, tray.size() > 1 ? tray[1] : std::string());
        copyName(received.m_sAdditionalModel2, tray.size() > 2 ? tray[2] : std::string());
    }
    // The printer's record holds only for a tray of its materials.
    const Machine_Var& chosen = data && match && supportCurrent && !multi ? received : station;
    m_MachineVars.assign(reinterpret_cast<const uint8_t*>(&chosen),
                         reinterpret_cast<const uint8_t*>(&chosen) + sizeof chosen);
    if (data) {
        bSetEmbededParams(&chosen);
    } else if (std::exchange(m_bGaveMachine, false)) {
        // The printer's record given before goes: the station's again.
        bSetEmbededParams(nullptr);
        SetMainFrmVar(nullptr, &station);
    }
    m_bGaveMachine = m_bGaveMachine || data;
    // A mixing printer builds each further material with its own records.
    if (IsZMMachine(m_Station.machineType, false))
        LoadTrayMaterialParams(flag);
    if (data)
        ReadBackPlacementDistance();
    return data;
}

// --- engine ---

bool CVarnoStudioDoc::PrepareEngine(bool settingsLater) {
    if (!SaveForEngine())
        return false;
    if (settingsLater)
        return true;
    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(StationEngineSettings(EnginePath()));
    return true;
}

void CVarnoStudioDoc::ClearPlacementMarks() {
    QxScene& scene = GetScene();
    const QxNode* root = scene.GetFirstTopNode();
    QxUndoPause pause(&scene);
    for (QxNode* node = root ? root->GetFirstChild() : nullptr; node;
         node = node->GetNextInTree(root)) {
        std::string value;
        if (node->GetPropertyUserData("Exclude from Build", value) == QxErrorNone) {
            node->RemovePropertyUserData("Exclude from Build");
            node->Show();
        }
        if (node->GetPropertyUserData("Outside Build Tray", value) == QxErrorNone)
            node->RemovePropertyUserData("Outside Build Tray");
    }
}

int CVarnoStudioDoc::ShowShadow() {
    GetScene().UnselectAllNodes();
    if (!PrepareEngine())
        return 0;
    const std::string path = EnginePath();
    int shown = 0;
    RunEngineWork([&path, &shown] { shown = ::ShowShadow(path.c_str()); });
    return shown;
}

void CVarnoStudioDoc::EngineNodeDeleting(QxNode* node) {
    CLayerSectionApp& app = TheApp();
    const std::string path = EnginePath();
    // Only the tray's models and the groups holding them: helper drawings
    // come and go with every change.
    bool models = false;
    for (const QxNode* n = node; n && !models; n = n->GetNextInTree(node))
        models = n->IsModel();
    if (!node || !models || app.GetStatus() != kJobPreparedForEstimate || app.Models().empty() ||
        path.empty() || app.PreparedTrayPath() != path)
        return;
    // The engine knows the node by its place in the tray it read: the same
    // place in its own reading of the saved tray.
    std::vector<int> places;
    for (const QxNode* at = node; at; at = at->GetParentNode()) {
        int index = 0;
        for (const QxNode* prev = at->GetPrevNode(); prev; prev = prev->GetPrevNode())
            ++index;
        places.push_back(index);
    }
    VxScene* light = ::GetScene(static_cast<void*>(nullptr));
    if (!light || light->OpenModelFile(path.c_str()) != QxErrorNone)
        return;
    std::unique_ptr<VxNode> owned;
    VxNode* at = &light->GetFirstTopNode();
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        if (it != places.rbegin()) {
            owned.reset(at->GetFirstChild());
            at = owned.get();
        }
        for (int k = 0; k < *it && at && !at->IsNullNode(); ++k) {
            owned.reset(at->GetNextNode());
            at = owned.get();
        }
        if (!at || at->IsNullNode())
            return;
    }
    ::OnDeleteNode(at, nullptr);
}

bool CVarnoStudioDoc::EstimateTray(TrayEstimate& out) {
    return EstimateTray(out, true);
}

bool CVarnoStudioDoc::EstimateTray(TrayEstimate& out, bool freeAfter) {
    EngineRun run;
    if (!BeginEstimate(run)) {
        out = run.estimate;
        return false;
    }
    run.freeAfter = freeAfter;
    RunEngineWork([&run] { RunEngine(run); });
    return EndEstimate(run, out);
}

bool CVarnoStudioDoc::BeginEstimate(EngineRun& run) {
    run = EngineRun{};
    run.kind = EngineRun::Kind::Estimate;
    run.estimate.jobType = GetJobType();
    if (CountModels() == 0) {
        m_sError = studio::msg::kTrayEmptyText;
        return false;
    }
    if (!RefreshMachineParams() || !PrepareEngine(true))
        return false;
    run.path = EnginePath();
    run.applySettings = true;
    return true;
}

bool CVarnoStudioDoc::BeginValidation(EngineRun& run) {
    run = EngineRun{};
    run.kind = EngineRun::Kind::Validation;
    // The marks of an earlier check go before the one save the engine reads:
    // the marks this check leaves are its own findings.
    ClearPlacementMarks();
    {
        QxUndoPause pause(&GetScene());
        for (QxNode* node : Models())
            for (const char* key : {"Validate Status", "Open Edges", "Opp Normals"})
                node->RemovePropertyUserData(key);
    }
    if (!RefreshMachineParams())
        return false;
    // The models lie on the tray before the one save the engine reads.
    VxPlacementLayOnAll(&GetScene());
    if (!PrepareEngine(true))
        return false;
    run.path = EnginePath();
    run.applySettings = true;
    return true;
}

bool CVarnoStudioDoc::BeginPlacement(EngineRun& run) {
    run = EngineRun{};
    run.kind = EngineRun::Kind::Placement;
    run.models = CountModels();
    if (!RefreshMachineParams())
        return false;
    // The models lie on the tray before the one save the engine reads.
    VxPlacementLayOnAll(&GetScene());
    if (!PrepareEngine(true))
        return false;
    run.applySettings = true;
    // Models turn by at least the option's angle.
    run.minAngle = VxGetProfileFloat("VxOptions", "MinOrientAngle", 15);
    run.path = EnginePath();
    return true;
}

void CVarnoStudioDoc::RunEngine(EngineRun& run) {
    run.result = 0;
    run.error.clear();
    if (run.applySettings) {
        CLayerSectionApp& app = TheApp();
        app.SetNoShowMessages(1);
        app.ApplySettings(StationEngineSettings(run.path));
        // The room kept between placed models is the station's
        // ("APDistance" of its material).
        const float spacing = app.Settings().record.m_fAutoLayoutDist;
        run.spacing = spacing > 0 ? spacing : 0;
    }
    if (run.kind == EngineRun::Kind::Estimate) {
        const int jobType = run.estimate.jobType;
        run.estimate = TrayEstimate{};
        run.estimate.jobType = jobType;
        float model[8] = {};
        float support = 0;
        int sizeKb = 0, triangles = 0;
        const int timeS = ::Estimate(run.path.c_str(), model, &support, 8, &sizeKb, &triangles);
        if (timeS <= 0) {
            const char* error = ::GetError();
            run.error = error && *error ? error : "the tray cannot be estimated";
            TheApp().FreeTrayResources();
            return;
        }
        TrayEstimate& out = run.estimate;
        out.timeS = timeS;
        out.sizeKb = unsigned(std::max(sizeKb, 0));
        out.triangles = triangles;
        for (int i = 0; i < 3; ++i)
            out.modelGrams[i] = double(model[i]) / 1000;
        out.supportGrams = double(support) / 1000;
        out.slices = GetNumOfSlices();
        out.heightMm = GetTrayHeight();
        GetTrayCube(&out.cube[0], &out.cube[1], &out.cube[2], 0);
        // Weighed while the models are still prepared.
        out.trayGrams = double(GetTrayWeight(run.path.c_str()));
        if (run.freeAfter)
            TheApp().FreeTrayResources();
        run.result = 1;
        return;
    }
    // The engine's own reading of the saved tray: the document may be
    // drawn meanwhile, and its marks and positions come back at the end.
    VxScene* light = ::GetScene(static_cast<void*>(nullptr));
    if (!light || light->OpenModelFile(run.path.c_str()) != QxErrorNone) {
        // The reader's reason goes with it.
        run.error =
            EngineReadError(light ? static_cast<QxScene_*>(light->GetSceneInfo()) : nullptr);
        run.result = run.kind == EngineRun::Kind::Placement ? -2 : -1;
        return;
    }
    if (run.kind == EngineRun::Kind::Validation)
        run.result = PlacementValidation1(light, 0, 1, 0, 1, nullptr, nullptr, nullptr, 0);
    else
        run.result = PackNodees1(light, 0, 1, run.spacing, run.minAngle, &run.placed);
}

bool CVarnoStudioDoc::EndEstimate(const EngineRun& run, TrayEstimate& out) {
    out = run.estimate;
    if (run.result <= 0) {
        m_sError = run.error;
        return false;
    }
    m_fTrayGrams = out.trayGrams;
    return true;
}

float CVarnoStudioDoc::MaxTrayWeight() const {
    Machine_Var machine;
    if (m_AppMachine.size() == sizeof machine) {
        std::memcpy(&machine, m_AppMachine.data(), sizeof machine);
        return machine.fMaxTrayWeight;
    }
    const Machine_Var* station = ::GetMashineVar();
    return station ? station->fMaxTrayWeight : 0.0f;
}

void CVarnoStudioDoc::SetTrayWeightExceeded(bool exceeded) {
    m_bWeightExceeded = exceeded;
    if (!exceeded)
        return;
    std::string text = studio::msg::kTooHeavyText;
    text.replace(text.find("%1"), 2,
                 platform::format::Format("%.0f", double(MaxTrayWeight()) / 1000));
    m_Ui.Message(studio::msg::kTooHeavy, text);
}

bool CVarnoStudioDoc::CheckTrayWeight(const TrayEstimate& e) {
    const float limit = MaxTrayWeight();
    SetTrayWeightExceeded(limit > 0 && double(limit) < e.trayGrams);
    return !m_bWeightExceeded;
}

bool CVarnoStudioDoc::SelectErrorNode() {
    const int number = GetErrorNode();
    QxNode* node = number > 0 ? GetScene().FindNode(number) : nullptr;
    if (!node)
        return false;
    GetScene().UnselectAllNodes();
    GetScene().SelectNode(node);
    return true;
}

int CVarnoStudioDoc::EndValidation(const EngineRun& run) {
    // A stopped check found nothing, and nothing went wrong.
    if (IsEngineWorkStopped())
        return -1;
    if (run.result < 0)
        m_Ui.Message(studio::msg::kValidationError, studio::msg::kValidationErrorText);
    else
        TakeValidationMarks();
    return run.result;
}

int CVarnoStudioDoc::EndPlacement(const EngineRun& run, int& placed) {
    placed = run.placed;
    if (IsEngineWorkStopped()) {
        placed = 0;
        return -2;
    }
    // The engine's reason reaches the user.
    if (run.result < 0 && !run.error.empty())
        m_sError = run.error;
    // The engine moved the models in its reading of the tray: the document
    // takes the positions (or, when the two trees differ, that reading) and
    // is changed; the next operation that asks the engine saves it, as
    // every one does.
    if (run.result >= 0 && !TakeEnginePlacement()) {
        if (!ReopenFromDisk())
            return -2;
        SetModifiedFlag(true);
    }
    CountModels();
    return run.result;
}

bool CVarnoStudioDoc::TakeEnginePlacement() {
    VxScene* light = ::GetScene(static_cast<void*>(nullptr));
    auto* info = light ? static_cast<QxScene_*>(light->GetSceneInfo()) : nullptr;
    QxScene& scene = GetScene();
    // Every node of the engine's reading first: a node the document lacks
    // leaves the document untouched.
    std::vector<std::pair<QxNode_*, QxNode*>> pairs;
    if (!info || !studio_doc::PairEngineNodes(*info, scene, pairs, true))
        return false;
    // The positions go into the undo step of the command that placed them
    // (an insertion or the automatic placement).
    for (const auto& [engine, own] : pairs) {
        QxMatrix placed, mine;
        if (engine->GetPropertyMatrix(placed) == QxErrorNone &&
            (own->GetPropertyMatrix(mine) != QxErrorNone || !(mine == placed)))
            own->SetPropertyMatrix(placed);
        std::string turned;
        if (engine->GetPropertyUserData("Auto Oriented", turned) == QxErrorNone)
            own->SetPropertyUserData("Auto Oriented", turned.c_str());
    }
    std::string status;
    if (info->GetUserData("Auto Placement", "Status", status) == QxErrorNone)
        scene.SetUserData("Auto Placement", "Status", status.c_str());
    SetModifiedFlag(true);
    return true;
}

void CVarnoStudioDoc::TakeValidationMarks() {
    VxScene* light = ::GetScene(static_cast<void*>(nullptr));
    auto* info = light ? static_cast<QxScene_*>(light->GetSceneInfo()) : nullptr;
    std::vector<std::pair<QxNode_*, QxNode*>> pairs;
    if (!info || !studio_doc::PairEngineNodes(*info, GetScene(), pairs, false))
        return;
    // The colours of the station's "VxPlacementValidation" (low byte red),
    // 0 for a colour it does not give, as the engine paints them.
    auto colour = [](const char* key) {
        const int rgb = VxGetProfileInt("VxPlacementValidation", key, 0);
        return QxColor{uint8_t(rgb & 0xFF), uint8_t((rgb >> 8) & 0xFF),
                       uint8_t((rgb >> 16) & 0xFF)};
    };
    // A model of several findings shows the one painted last: a shared
    // name, then a mesh fault, then outside the tray, then a collision.
    const std::pair<int, QxColor> paints[] = {{0x10, colour("ConflictingNameColor")},
                                              {0x0C, colour("Color3")},
                                              {0x01, colour("Color1")},
                                              {0x02, colour("Color2")}};
    for (const auto& [engine, own] : pairs) {
        std::string value;
        for (const char* key : {"Outside Build Tray", "Open Edges", "Opp Normals"})
            if (engine->GetPropertyUserData(key, value) == QxErrorNone)
                own->SetPropertyUserData(key, value.c_str());
        int bits = 0;
        if (engine->GetPropertyUserData("Validate Status", value) == QxErrorNone) {
            own->SetPropertyUserData("Validate Status", value.c_str());
            bits = std::atoi(value.c_str());
        }
        // An assembly outside the tray is painted as a whole.
        if (engine->GetPropertyUserData("Outside Build Tray", value) == QxErrorNone && value == "1")
            bits |= 0x01;
        const QxColor* paint = nullptr;
        for (const auto& [mask, c] : paints)
            if (bits & mask)
                paint = &c;
        if (paint)
            own->SetPropertyColor(*paint);
    }
}

bool CVarnoStudioDoc::EstimateAllModes(TrayEstimate& first, std::vector<ModeFigures>& stored,
                                       float ratio, bool ask) {
    first = TrayEstimate{};
    stored.clear();
    m_sError.clear();
    if (CountModels() == 0) {
        m_sError = studio::msg::kTrayEmptyText;
        return false;
    }
    const int slots = m_Station.modelSlots;
    const bool single = UpdateMaterialCount() == 1;
    const int family = single ? 1 : 3;
    // A one-material job of a material the printer builds in none of the
    // one-material types (high quality, high speed, and their mixes'
    // counterparts) cannot be built so: the material needs a mix. Only a
    // round that lets the user choose the type says so; an estimate that
    // asks nothing keeps the figures of every type it estimates.
    if (single && ask && !(studio_doc::EnabledModes(GetTrayMaterials().front(), family) & 0x1B)) {
        m_Ui.Message(studio::msg::kMultipleMaterialsOnly, studio::msg::kMultipleMaterialsOnlyText);
        m_sError = studio::msg::kMultipleMaterialsOnlyText;
        return false;
    }
    QxScene& scene = GetScene();
    // The figures of the type estimated last, grams.
    double model[3] = {0, 0, 0};
    double support = 0;
    int timeS = 0;
    // A one-material tray's material is the sum of what every channel
    // would print; a mixed tray's channels are its materials.
    auto take = [&](const float* mg, float supportMg, int seconds) {
        timeS = seconds;
        for (double& m : model)
            m = 0;
        for (int i = 0; i < slots && i < 8; ++i)
            model[single ? 0 : std::min(i, 2)] += double(mg[i]) / 1000;
        support = double(supportMg) / 1000;
    };
    auto store = [&](int type) {
        const char* section = studio_doc::EstimationSection(type);
        // Every type's section has a second material's figure, nought on a
        // printer of one material: readers of the tray take the key as
        // always there.
        scene.SetUserData(section, "Model Consumtion", studio_doc::TrayGrams(model[0]).c_str());
        scene.SetUserData(section, "Second Model Consumtion",
                          studio_doc::TrayGrams(model[1]).c_str());
        if (slots > 2)
            scene.SetUserData(section, "Third Model Consumtion",
                              studio_doc::TrayGrams(model[2]).c_str());
        scene.SetUserData(section, "Support Consumtion", studio_doc::TrayGrams(support).c_str());
        scene.SetUserData(section, "Building Time", platform::format::Format("%d", timeS).c_str());
        stored.push_back({section, studio_doc::SceneValue(scene, section, "Building Time"),
                          studio_doc::SceneValue(scene, section, "Model Consumtion"),
                          studio_doc::SceneValue(scene, section, "Support Consumtion")});
    };
    // A stop leaves the tray's job type as it was.
    const std::string ownType = studio_doc::SceneValue(scene, "Job Properties", "Job Type");
    // The tray and the properties library's records take the type.
    auto setType = [&](int type) {
        scene.SetUserData("Job Properties", "Job Type",
                          platform::format::Format("%d", type).c_str());
        SetMode(type);
        ReloadMainFrmVar();
    };
    // Another type's figures from the tray prepared once.
    auto reEstimate = [&](int type) {
        setType(type);
        const std::string path = EnginePath();
        int estimated = 0;
        RunEngineWork(
            [&path, ratio, &estimated] { estimated = ReEstimate4OtherMode(path.c_str(), ratio); });
        if (estimated <= 0)
            return; // the engine keeps the figures it had
        const EstimateSnapshot snapshot = TheEstimateStore().Snapshot();
        float mg[8] = {};
        for (std::size_t i = 0; i < 8 && i < snapshot.result.materials.model.size(); ++i)
            mg[i] = snapshot.result.materials.model[i];
        take(mg, snapshot.result.materials.support, snapshot.result.timeS);
    };
    auto stopped = [&] {
        if (!IsEngineWorkStopped())
            return false;
        if (ownType.empty())
            scene.RemoveUserData("Job Properties", "Job Type");
        SetMode(ownType.empty() ? family : std::atoi(ownType.c_str()));
        if (!ownType.empty())
            scene.SetUserData("Job Properties", "Job Type", ownType.c_str());
        ReloadMainFrmVar();
        return true;
    };
    setType(family);
    if (!EstimateTray(first, false)) {
        stopped();
        return false;
    }
    {
        const float mg[8] = {float(first.modelGrams[0] * 1000), float(first.modelGrams[1] * 1000),
                             float(first.modelGrams[2] * 1000)};
        take(mg, float(first.supportGrams * 1000), first.timeS);
    }
    // A stop part of the way ends the round (the host puts back the
    // figures it had).
    for (int type = family; type <= 3; ++type) {
        store(type);
        if (type < 3)
            reEstimate(type + 1);
        if (stopped())
            return false;
    }
    if (single) {
        reEstimate(0);
        if (stopped())
            return false;
        store(0);
    }
    // The prepared models of a large tray take tens of milliseconds to let
    // go: the engine's thread does it while the window goes on.
    RunEngineWork([] { TheApp().FreeTrayResources(); });
    // The host chooses among the types estimated (a mixed tray also its
    // other DJ type); the family is proposed. A user who cancels keeps the
    // family's type, and the caller learns that nothing was chosen.
    std::vector<int> types = single ? std::vector<int>{1, 2, 3, 0} : std::vector<int>{3, 2};
    int chosen = ask ? m_Ui.ChooseBuildPolicy(family, types) : family;
    const bool cancelled = chosen < 0;
    if (std::find(types.begin(), types.end(), chosen) == types.end())
        chosen = family;
    setType(chosen);
    const char* section = studio_doc::EstimationSection(chosen);
    for (const char* key :
         {"Model Consumtion", "Second Model Consumtion", "Third Model Consumtion"}) {
        const std::string value = studio_doc::SceneValue(scene, section, key);
        if (!value.empty())
            scene.SetUserData("Estimations", key, value.c_str());
    }
    for (const char* key : {"Support Consumtion", "Building Time"}) {
        std::string value;
        if (scene.GetUserData(section, key, value) == QxErrorNone)
            scene.SetUserData("Estimations", key, value.c_str());
    }
    const char* axes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i)
        scene.SetUserData("Estimations", axes[i],
                          platform::format::Format("%.1f", double(first.cube[i])).c_str());
    first.jobType = chosen;
    SetModifiedFlag(true);
    return SaveForEngine() && !cancelled;
}

bool CVarnoStudioDoc::EstimateAsQueued(TrayEstimate& out, std::vector<ModeFigures>* modes) {
    out = TrayEstimate{};
    m_sError.clear();
    QxScene& scene = GetScene();
    const std::string own = m_sFileJobType;
    // The tray's type for the estimates only; the station's records follow
    // it, as they follow every change of the tray's type.
    auto setType = [&](const std::string& type, int mode) {
        if (type.empty())
            scene.RemoveUserData("Job Properties", "Job Type");
        else
            scene.SetUserData("Job Properties", "Job Type", type.c_str());
        SetMode(mode);
        ReloadMainFrmVar();
    };
    // A file that names no job type is built in the station's.
    if (own.empty()) {
        const int station = StationJobType();
        setType(platform::format::Format("%d", station), station);
    }
    bool ok = EstimateTray(out);
    const int estimated = out.jobType;
    if (ok && modes) {
        TrayEstimate family;
        ok = EstimateAllModes(family, *modes, 0, false);
        // The other types' figures are re-estimates from one preparation;
        // the estimated type has its own estimate, the one the server shows.
        const char* section = studio_doc::EstimationSection(estimated);
        if (ok && section) {
            // Stored as the round stores each type: a one-material tray's
            // material is what every channel prints.
            double model[3] = {out.modelGrams[0], out.modelGrams[1], out.modelGrams[2]};
            if (UpdateMaterialCount() == 1) {
                model[0] += model[1] + model[2];
                model[1] = model[2] = 0;
            }
            const std::string time = platform::format::Format("%d", out.timeS);
            scene.SetUserData(section, "Model Consumtion", studio_doc::TrayGrams(model[0]).c_str());
            scene.SetUserData(section, "Second Model Consumtion",
                              studio_doc::TrayGrams(model[1]).c_str());
            if (m_Station.modelSlots > 2)
                scene.SetUserData(section, "Third Model Consumtion",
                                  studio_doc::TrayGrams(model[2]).c_str());
            scene.SetUserData(section, "Support Consumtion",
                              studio_doc::TrayGrams(out.supportGrams).c_str());
            scene.SetUserData(section, "Building Time", time.c_str());
            for (ModeFigures& m : *modes)
                if (m.section == section)
                    m = {section, time, studio_doc::SceneValue(scene, section, "Model Consumtion"),
                         studio_doc::SceneValue(scene, section, "Support Consumtion")};
            WriteEstimations(out);
        }
    }
    setType(own, own.empty() ? estimated : std::atoi(own.c_str()));
    out.jobType = estimated;
    return ok;
}

int CVarnoStudioDoc::ValidateTray() {
    EngineRun run;
    if (!BeginValidation(run))
        return -1;
    RunEngineWork([&run] { RunEngine(run); });
    return EndValidation(run);
}

int CVarnoStudioDoc::AutoPlace(int& placed) {
    placed = 0;
    EngineRun run;
    if (!BeginPlacement(run))
        return -2;
    RunEngineWork([&run] { RunEngine(run); });
    const int result = EndPlacement(run, placed);
    return result >= 0 && !SaveForEngine() ? -2 : result;
}

int CVarnoStudioDoc::PlaceModels(int& placed, int& outside) {
    EngineRun run;
    if (!BeginPlacement(run))
        return ReportPlacement(-2, 0, placed, outside);
    RunEngineWork([&run] { RunEngine(run); });
    int result = EndPlacement(run, placed);
    if (result >= 0 && !SaveForEngine())
        result = -2;
    return ReportPlacement(result, run.models, placed, outside);
}

int CVarnoStudioDoc::ReportPlacement(int result, int models, int& placed, int& outside) {
    if (result < 0)
        placed = 0;
    outside = 0;
    // A placement the user stopped moved nothing and has nothing to tell.
    if (IsEngineWorkStopped())
        return -2;
    if (result == -1) {
        m_Ui.Message(studio::msg::kNoModels, studio::msg::kNoModelsText);
        return result;
    }
    if (result == -2) {
        m_Ui.Message(studio::msg::kPlacementError, studio::msg::kPlacementErrorText);
        return result;
    }
    outside = std::max(0, models - placed);
    if (result == 0) {
        if (placed > 0)
            m_Ui.Message(studio::msg::kNoRoomSome, studio::msg::kNoRoomSomeText);
        else
            m_Ui.Message(studio::msg::kNoRoom, studio::msg::kNoRoomText);
    }
    return result;
}

// --- build ---

void CVarnoStudioDoc::WriteEstimations(const TrayEstimate& e) {
    QxScene& scene = GetScene();
    auto tenths = [](double grams) { return studio_doc::TrayGrams(grams); };
    scene.SetUserData("Estimations", "Model Consumtion", tenths(e.modelGrams[0]).c_str());
    if (m_Station.modelSlots > 1 || bVxGetMultiMaterialMode()) {
        scene.SetUserData("Estimations", "Second Model Consumtion",
                          tenths(e.modelGrams[1]).c_str());
        scene.SetUserData("Estimations", "Third Model Consumtion", tenths(e.modelGrams[2]).c_str());
    }
    scene.SetUserData("Estimations", "Support Consumtion", tenths(e.supportGrams).c_str());
    scene.SetUserData("Estimations", "Building Time",
                      platform::format::Format("%d", e.timeS).c_str());
    const char* axes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i)
        scene.SetUserData("Estimations", axes[i],
                          platform::format::Format("%.1f", double(e.cube[i])).c_str());
}

void CVarnoStudioDoc::ReportUntestedTray() {
    if (SelectErrorNode()) {
        m_Ui.Message(studio::msg::kBadGeometry, studio::msg::kBadGeometryText);
    } else {
        SendViewCommand(kViewZoomTray);
        m_Ui.Message(studio::msg::kAllOutside, studio::msg::kAllOutsideText);
    }
}

bool CVarnoStudioDoc::CheckAssemblyMap(int& materials) {
    m_sError.clear();
    // The printer's parameters before the material count (a new printer
    // ends here) and again in the job type the count gives.
    if (!RefreshMachineParams())
        return false;
    materials = bVxGetMultiMaterialMode() || !m_sComplexResin.empty() ? UpdateMaterialCount() : 1;
    if (!RefreshMachineParams())
        return false;
    {
        QxBatchCommands batch(&GetScene(), "Assembly Map");
        VxPlacementLayOnAll(&GetScene());
    }
    if (!PrepareEngine())
        return false;
    // The map shows the slices of the whole tray: the check estimates it
    // too, so that a tray the engine cannot slice goes no further.
    float models[8] = {};
    float support = 0;
    int seconds = 0;
    int bits = -1;
    RunEngineWork([this, &bits, &models, &support, &seconds] {
        bits = PlacementValidation(this, 0, 0, 1, 0, models, &support, &seconds, 0);
    });
    if (IsEngineWorkStopped()) {
        CancelJob();
        return false;
    }
    if (bits < 0) {
        CancelJob();
        m_Ui.Message(studio::msg::kValidationError, studio::msg::kValidationErrorText);
        return false;
    }
    if (bits & 0x20) {
        ReportUntestedTray();
        return false;
    }
    if (bits & 0x01) {
        SendViewCommand(kViewZoomWorkArea);
        CancelJob();
        m_Ui.Message(studio::msg::kOutsideLimits, studio::msg::kOutsideLimitsText);
        return false;
    }
    return true;
}

CVarnoStudioDoc::BuildResult CVarnoStudioDoc::OnBuild(SubmitReport& report) {
    report = SubmitReport{};
    m_sError.clear();
    // Nothing is written for a server that is not there.
    if (!m_pServer || !m_pServer->IsAvailable()) {
        m_sError = "server unavailable";
        return BuildResult::NoServer;
    }
    if (ReportMissingModelFiles("built"))
        return BuildResult::Failed;
    CancelJob();
    // Several materials: the printer's parameters of the tray's job type.
    if ((bVxGetMultiMaterialMode() || m_Station.modelSlots > 1) && !RefreshMachineParams())
        return BuildResult::Failed;
    ClearPlacementMarks();
    if (!PrepareEngine())
        return BuildResult::Failed;
    int check = 0;
    CDocument* engineDoc = EngineDocument();
    RunEngineWork([engineDoc, &check] { check = CheckJob(engineDoc); });
    if (IsEngineWorkStopped())
        return CancelJob(), BuildResult::Cancelled;
    switch (check) {
    case -3:
        // The model whose material the job cannot take is the one selected.
        SelectErrorNode();
        m_Ui.Message(studio::msg::kTooManyResins, studio::msg::kTooManyResinsText);
        return BuildResult::Failed;
    case -2:
        m_Ui.Message(studio::msg::kJobInvalid, studio::msg::kJobInvalidText);
        return BuildResult::Failed;
    case -1:
        m_Ui.Message(studio::msg::kTrayEmpty, studio::msg::kTrayEmptyText);
        return BuildResult::Failed;
    default:
        break;
    }
    if (studio_doc::SceneValue(GetScene(), "Auto Placement", "Status") != "OK" &&
        !Ask(studio::msg::kNoAutoPlacement, studio::msg::kNoAutoPlacementText))
        return BuildResult::Cancelled;
    UpdateMaterialCount();
    {
        QxBatchCommands batch(&GetScene(), "Build");
        VxPlacementLayOnAll(&GetScene());
    }
    if (!PrepareEngine())
        return BuildResult::Failed;
    int bits = -1;
    RunEngineWork([engineDoc, &bits] {
        bits = PlacementValidation(engineDoc, 0, 1, 0, 1, nullptr, nullptr, nullptr, 0);
    });
    if (IsEngineWorkStopped())
        return CancelJob(), BuildResult::Cancelled;
    if (bits < 0) {
        CancelJob();
        m_Ui.Message(studio::msg::kValidationError, studio::msg::kValidationErrorText);
        return BuildResult::Failed;
    }
    if (bits & 0x20) {
        ReportUntestedTray();
        return BuildResult::Failed;
    }
    // Several materials: the tray's build is estimated in every job type it
    // could print in and the user chooses one. Asked once the tray is known
    // to build: after the check, the placement question, the validation and
    // the question about the models outside the tray (whose answer decides
    // which models the job holds).
    const bool severalMaterials = bVxGetMultiMaterialMode() || m_Station.modelSlots > 1;
    const bool allModes = m_Station.modelSlots > 1 || IsZMMachine(m_Station.machineType, false);
    // A build given up after the models inside the tray were chosen leaves
    // the tray whole again.
    const auto giveUp = [this](BuildResult result) {
        GetScene().RemoveUserData("Build Inside tray only", "Build Inside tray only");
        ClearPlacementMarks();
        CancelJob();
        return result;
    };
    // The models inside the tray make the job (the others stay for a
    // follow-up tray); nothing when the build goes on.
    const auto checkInside = [this, engineDoc]() -> std::optional<BuildResult> {
        // The validation marked the models outside in the engine's reading
        // of the tray: the document takes the marks before the check.
        if (!ReopenFromDisk())
            return BuildResult::Failed;
        GetScene().SetUserData("Build Inside tray only", "Build Inside tray only", "1");
        if (!SaveForEngine())
            return BuildResult::Failed;
        int inside = 0;
        RunEngineWork([engineDoc, &inside] { inside = CheckJob(engineDoc); });
        if (IsEngineWorkStopped()) {
            GetScene().RemoveUserData("Build Inside tray only", "Build Inside tray only");
            ClearPlacementMarks();
            return CancelJob(), BuildResult::Cancelled;
        }
        if (inside < 0 || !ReopenFromDisk()) {
            GetScene().RemoveUserData("Build Inside tray only", "Build Inside tray only");
            ClearPlacementMarks();
            CancelJob();
            // The models inside the tray alone are checked as the whole
            // tray is: too many materials, an invalid job, or none inside.
            if (inside == -3)
                m_Ui.Message(studio::msg::kTooManyResins, studio::msg::kTooManyResinsText);
            else if (inside == -2)
                m_Ui.Message(studio::msg::kJobInvalid, studio::msg::kJobInvalidText);
            else if (inside < 0)
                m_Ui.Message(studio::msg::kTrayEmpty, studio::msg::kTrayEmptyText);
            return BuildResult::Failed;
        }
        m_bExtraTray = true;
        return std::nullopt;
    };
    m_bExtraTray = false;
    if (bits & 0x01) {
        SendViewCommand(kViewZoomWorkArea);
        if (!Ask(studio::msg::kSomeOutside, studio::msg::kSomeOutsideText))
            return CancelJob(), BuildResult::Cancelled;
    }
    // The job of the models inside the tray is checked as the whole tray
    // is: with several materials before the estimates of every job type,
    // which are the inside models' figures.
    if ((bits & 0x01) && severalMaterials) {
        if (const std::optional<BuildResult> refused = checkInside())
            return *refused;
    }
    if (allModes) {
        TrayEstimate modes;
        std::vector<ModeFigures> stored;
        if (!EstimateAllModes(modes, stored)) {
            // A cancelled choice (or a stopped estimate) says nothing more,
            // nor does a material that prints only in mixes: it said so.
            const bool cancelled = IsEngineWorkStopped() || m_sError.empty();
            if (m_sError == studio::msg::kMultipleMaterialsOnlyText)
                m_sError.clear();
            return giveUp(cancelled ? BuildResult::Cancelled : BuildResult::Failed);
        }
    }
    if (bits & 0x10) {
        m_Ui.Message(studio::msg::kSameName, studio::msg::kSameNameText);
        return giveUp(BuildResult::Failed);
    }
    if ((bits & 0x02) && !Ask(studio::msg::kCollision, studio::msg::kCollisionText))
        return giveUp(BuildResult::Cancelled);
    if ((bits & 0x08) && !Ask(studio::msg::kUnclosed, studio::msg::kUnclosedText))
        return giveUp(BuildResult::Cancelled);
    if ((bits & 0x04) && !Ask(studio::msg::kBadNormals, studio::msg::kBadNormalsText))
        return giveUp(BuildResult::Cancelled);
    if ((bits & 0x01) && !severalMaterials) {
        if (const std::optional<BuildResult> refused = checkInside())
            return *refused;
    }
    TrayEstimate estimate;
    if (!EstimateTray(estimate))
        return IsEngineWorkStopped() ? BuildResult::Cancelled : BuildResult::Failed;
    // The engine's limit of the validation is on the build time; the
    // tray's on the weight the printer takes, weighed from the estimate.
    if (!CheckTrayWeight(estimate)) {
        GetScene().RemoveUserData("Build Inside tray only", "Build Inside tray only");
        ClearPlacementMarks();
        return BuildResult::Failed;
    }
    WriteEstimations(estimate);
    if (studio_doc::SceneValue(GetScene(), "Resin Type", "Color").empty())
        GetScene().SetUserData("Resin Type", "Color",
                               studio_doc::CurrentText(&GetCurrentResin).c_str());
    if (!IsEditing() && !ConfirmOverwrite()) {
        GetScene().RemoveUserData("Build Inside tray only", "Build Inside tray only");
        ClearPlacementMarks();
        return BuildResult::Cancelled;
    }
    // Build's own save (after its question): the user's file and the
    // engine's copy hold the same tray. A tray without a file is given one
    // by the user now; without a name chosen nothing is built.
    if (GetPathName().empty()) {
        m_sError.clear();
        if (!SaveUnnamedTray() || GetPathName().empty()) {
            GetScene().RemoveUserData("Build Inside tray only", "Build Inside tray only");
            ClearPlacementMarks();
            CancelJob();
            return m_sError.empty() ? BuildResult::Cancelled : BuildResult::Failed;
        }
        // The tray knows the file it was first saved to.
        GetScene().SetUserData("Tray", "OrigPath", GetPathName().c_str());
    }
    if (!SaveTray() || (m_bEngineCopy && !SaveForEngine()))
        return BuildResult::Failed;
    WriteLogStr(platform::format::Format("The following tray is going to be packed and sent to "
                                         "Zuz Erevevu:\n\r\n\r                    %s",
                                         GetPathName().c_str())
                    .c_str(),
                0);
    const BuildResult queued = QueueJob(estimate, report) ? BuildResult::Submitted
                               : !report.refusal.empty()  ? BuildResult::Refused
                                                          : BuildResult::Failed;
    if (queued != BuildResult::Submitted) {
        if (queued == BuildResult::Failed && m_sError == "server unavailable")
            return BuildResult::NoServer;
        WriteLogStr("Failed to queue up the job.", 0);
        return queued;
    }
    if (m_bExtraTray && !IsEditing()) {
        // The models that went into the job leave this tray; the rest are
        // laid out on a follow-up tray named after this one.
        RemoveInsideNodes(EngineDocument());
        ReopenFromDisk();
        GetScene().RemoveUserData("Build Inside tray only", "Build Inside tray only");
        ClearPlacementMarks();
        VxPlacementAutoLayout(&GetScene(), nullptr);
        ++m_nTraySplit;
        std::string path = GetPathName();
        const std::size_t dot = path.find_last_of('.');
        std::string stem = path.substr(0, dot);
        // A tray split before drops the number of its split.
        if (m_nTraySplit > 1) {
            const std::size_t dash = stem.find_last_of('-');
            if (dash != std::string::npos)
                stem.resize(dash);
        }
        path = stem + platform::format::Format("-%d", m_nTraySplit) +
               (dot == std::string::npos ? std::string() : GetPathName().substr(dot));
        m_bExtraTray = false;
        if (m_bEngineCopy) {
            // The follow-up tray takes its numbered name; the user saves it
            // (it holds changes no file has: the models built are gone).
            NameTray(path);
            SetModifiedFlag(true);
            report.extraTray = path;
            return BuildResult::Submitted;
        }
        // A tool working on files keeps the follow-up tray in its file.
        if (SaveTray(path.c_str()))
            report.extraTray = path;
    }
    SetModifiedFlag(false);
    return BuildResult::Submitted;
}

bool CVarnoStudioDoc::QueueJob(const TrayEstimate& figures, SubmitReport& report) {
    JobFigures& sent = report.sent;
    for (int i = 0; i < 3; ++i)
        sent.modelGrams[i] = figures.modelGrams[i];
    sent.supportGrams = figures.supportGrams;
    sent.timeS = figures.timeS;
    sent.heightMm = figures.heightMm;
    sent.slices = figures.slices;
    sent.jobType = GetJobType();
    // The job's materials are its models' (the count writes them into the
    // tray first).
    const int used = UpdateMaterialCount();
    const std::vector<std::string> materials = GetTrayMaterials();
    for (int i = 0; i < std::min<int>(used, int(materials.size())); ++i)
        sent.resins += (i ? ", " : "") + materials[std::size_t(i)];
    sent.support = GetTraySupport();
    if (IsEditing()) {
        // The edited job's package is the tray's own path with ".vrnzf":
        // the server takes it when the edit is confirmed.
        const std::string package = GetPathName() + ".vrnzf";
        std::string error;
        if (QxUI::PackModel(GetScene(), package.c_str(), &error) != QxErrorNone) {
            m_sError = error;
            m_Ui.Message(studio::msg::kPackFailed, studio::msg::kPackFailedText);
            return false;
        }
        report.package = package;
        report.job = m_nEditJobID;
        m_LastFigures = sent;
        return true;
    }
    std::string folder;
    if (!GetJobFolder(folder) || folder.empty()) {
        m_sError = "the station has no job folder";
        m_Ui.Message(studio::msg::kPackFailed, studio::msg::kPackFailedText);
        return false;
    }
    // A name of its own in the job folder: two trays submitted at once never
    // share a package.
    const std::string name =
        platform::folders::MakeUniqueFile(folder, m_bNotDentalCase ? "jqn" : "dxd", ".vrnzf");
    if (name.empty()) {
        m_sError = "no package name in " + folder;
        m_Ui.Message(studio::msg::kPackFailed, studio::msg::kPackFailedText);
        return false;
    }
    std::string error;
    if (QxUI::PackModel(GetScene(), name.c_str(), &error) != QxErrorNone) {
        std::remove(name.c_str());
        m_sError = error;
        m_Ui.Message(studio::msg::kPackFailed, studio::msg::kPackFailedText);
        return false;
    }
    report.package = name;
    std::string title = GetTitle();
    const std::size_t dot = title.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        title.resize(dot);
    if (!m_sJobTitle.empty())
        title = m_sJobTitle;
    const JobServerReply reply = m_pServer->AddJob(name, title, 1, sent);
    if (!reply.reached && reply.value == -2) {
        // The call may have reached the server but no answer came back, and
        // the queue does not show the package: the server may still queue
        // it, reading the job from this package then. It stays, and the user
        // looks in the queue before building the tray again.
        m_sError.clear();
        m_Ui.Message(studio::msg::kMayBeQueued, studio::msg::kMayBeQueuedText);
        return false;
    }
    if (!reply.reached) {
        // The server never took the call: the package goes.
        std::remove(name.c_str());
        report.package.clear();
        m_sError = "server unavailable";
        return false;
    }
    if (!m_pServer->IsGlobal()) {
        // The client program forwards the job and shows it with its queue in
        // its own window, taken or refused; it keeps the package of a job it
        // takes. A refusal is told with the program's own reason and ends
        // the tray's build as a submission does: the tray is saved.
        m_pServer->ShowQueueWindow();
        if (reply.value >= 0) {
            m_nJobNumber = 1;
            report.job = reply.value;
            return true;
        }
        std::remove(name.c_str());
        report.package.clear();
        report.refusal = m_pServer->RefusalReason();
        if (report.refusal.empty())
            report.refusal = "the job queue client program refused the job";
        report.refusedByClient = true;
        m_nJobNumber = 0;
        m_sError = report.refusal;
        SaveTray();
        return false;
    }
    if (reply.value == -410) {
        // The printer holds another material: the server's reason, as the
        // job's start would have given it; nothing was queued.
        std::remove(name.c_str());
        report.package.clear();
        m_sError.clear();
        m_Ui.Message(410, EngineMessage(410));
        return false;
    }
    if (reply.value <= 0) {
        std::remove(name.c_str());
        const JobServerReply restricted = m_pServer->GetIsRestricted();
        report.refusal = restricted.reached && restricted.value
                             ? "the job queue server takes no jobs in restricted mode"
                             : "the job queue server refused the job";
        m_sError = report.refusal;
        return false;
    }
    m_nJobNumber = reply.value;
    report.job = reply.value;
    return true;
}

// --- editing a queued job ---

bool CVarnoStudioDoc::BeginEdit(int jobId) {
    m_sError.clear();
    if (!m_pServer || !m_pServer->IsAvailable()) {
        m_sError = "server unavailable";
        return false;
    }
    std::string tray;
    const JobServerReply reply = m_pServer->GetEditCommand(jobId, tray);
    if (!reply.reached) {
        m_sError = "server unavailable";
        return false;
    }
    if (reply.value != 1 || tray.empty()) {
        m_sError = platform::format::Format("the server does not give job %d for editing", jobId);
        return false;
    }
    return TakeEdit(jobId, tray);
}

bool CVarnoStudioDoc::TakeEdit(int jobId, const std::string& tray) {
    m_sError.clear();
    if (!m_pServer) {
        m_sError = "server unavailable";
        return false;
    }
    m_nEditJobID = jobId;
    m_LastFigures = JobFigures{};
    m_LastFigures.jobType = 255;
    m_pKeepAlive = std::make_unique<KeepAlive>(*m_pServer, jobId);
    if (!OpenTray(tray.c_str())) {
        m_sErrorFile = tray;
        return false;
    }
    m_LastFigures.jobType = GetJobType();
    m_LastFigures.support = GetTraySupport();
    return true;
}

void CVarnoStudioDoc::StopKeepAlive() {
    m_pKeepAlive.reset();
}

bool CVarnoStudioDoc::TakeEditRefusal() {
    return m_pKeepAlive && m_pKeepAlive->refused.exchange(false);
}

void CVarnoStudioDoc::DropEdit() {
    StopKeepAlive();
    const int jobId = std::exchange(m_nEditJobID, 0);
    if (jobId != 0)
        OnEditEnded(jobId);
}

JobServerReply CVarnoStudioDoc::EndEdit(bool discard) {
    JobServerReply reply;
    if (!IsEditing() || !m_pServer) {
        reply.error = "no job is being edited";
        return reply;
    }
    StopKeepAlive();
    const int jobId = std::exchange(m_nEditJobID, 0);
    // The edit is over whatever the server answers: the tray is no longer
    // the queued job's.
    OnEditEnded(jobId);
    if (discard)
        return m_pServer->CancelEditedJob(jobId);
    CTrayLock lock;
    if (!lock.Acquire(std::chrono::milliseconds(kTrayLockWaitMs))) {
        // The server's own time-out gives the job back unchanged.
        reply.error = lock.Error();
        return reply;
    }
    reply = m_pServer->ConfirmEditedJob(jobId, m_LastFigures);
    lock.Release();
    return reply;
}
