// The tray's build settings in the user data of the current scene: binding the
// scene, one model's settings, the tray's parameters, box, materials and job
// type.
#include "VxBuildProperies/SceneExports.h"
#include "VxBuildProperies/PrinterExports.h"

#include "TrayBuildParams.h"
#include "VxBuildProperiesApp.h"

#include "QxBridge/QxBridge.h"

#include "platform/Profile.h"
#include "platform/Scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <strings.h>

namespace {

// The coating thicknesses of one coat: six values per coat, ten coats at most.
constexpr int kMaxCoats = 10;
constexpr int kCoatValues = 6;

// An empty value counts as missing. out is cleared first, so callers that reuse one string for
// several keys do not take an old text for a new value.
bool SceneValue(VxScene* scene, const char* section, const char* key, std::string& out) {
    out.clear();
    return scene && scene->GetUserData(section, key, out) == QxErrorNone && !out.empty();
}

bool SceneValue(const SceneValueReader& scene, const char* section, const char* key,
                std::string& out) {
    out.clear();
    return scene && scene(section, key, out) && !out.empty();
}

bool NodeValue(VxNode& node, const char* key, std::string& out) {
    out.clear();
    return node.GetPropertyUserData(key, out) == QxErrorNone && !out.empty();
}

std::string MachineIniString(const char* section, const char* key) {
    return platform::profile::GetString(CVxBuildProperiesApp::Get().MachineIniPath(), section, key,
                                        "", 256);
}

// Coat 0 has no number in its key, while coat 2 reads Coating Thickness2.
std::string CoatKey(int coat) {
    return coat == 0 ? std::string("Coating Thickness")
                     : "Coating Thickness" + std::to_string(coat);
}

// A material's coating triple ("%f, %f, %f") into the first three values of a
// coat: one number fills all three, two give the first number again as the
// third.
void ParseCoatTriple(const std::string& text, float* coat) {
    float v[3] = {0, 0, 0};
    int n = platform::scan::Scan(text.c_str(), "%f, %f, %f", &v[0], &v[1], &v[2]);
    // Text in which the scan finds no number goes through ParseDouble, and that one result fills
    // all three values.
    if (n <= 0) {
        v[0] = float(platform::profile::ParseDouble(text));
        n = 1;
    }
    // For 0.1, 0.2 the scan returns 2, so only the third value is filled, with 0.1.
    for (int i = n; i < 3; ++i)
        v[i] = v[0];
    std::memcpy(coat, v, sizeof(v));
}

// Merges two sources: the material's coats come first and the node's own coats fill the rest. With
// 2 coats in the material and 5 in the node the count is 5, coats 0 and 1 come from the material
// and 2 to 4 from the node. A missing thickness leaves the record's value as it was.
void ParseCoats(const SceneValueReader& scene, VxNode& node, const std::string& material,
                MainFrame_Var& m) {
    std::string text;
    int materialCoats = 0;
    if (!material.empty() && SceneValue(scene, material.c_str(), "Do Coating", text))
        materialCoats = platform::profile::ParseInt(text, 0);
    if (NodeValue(node, "Do Coating", text))
        m.iCoating = platform::profile::ParseInt(text, 0);
    // The record is packed: its fields are read by value, never bound to a
    // reference. It holds ten coats: a larger count from a tray file would
    // write past the coating table.
    const int32_t coats = m.iCoating;
    m.iCoating = std::clamp<int32_t>(std::max(coats, materialCoats), 0, kMaxCoats);
    for (int c = 0; c < m.iCoating; ++c) {
        const std::string key = CoatKey(c);
        float coat[kCoatValues];
        // The copy starts from the record's six values because a material's triple replaces only
        // the first three.
        std::memcpy(coat, m.coatPhaseThick[c], sizeof(coat));
        if (c < materialCoats) {
            if (!SceneValue(scene, material.c_str(), key.c_str(), text))
                continue;
            ParseCoatTriple(text, coat);
        } else {
            if (!NodeValue(node, key.c_str(), text))
                continue;
            // A node stores one number per coat, which is used for all six values.
            std::fill(coat, coat + kCoatValues, float(platform::profile::ParseDouble(text)));
        }
        std::memcpy(m.coatPhaseThick[c], coat, sizeof(coat));
    }
}

// The file name of a model, without its folder, kept for the process: model
// property records point at it.
const char* KeptFileName(const std::string& path) {
    static std::mutex mutex;
    // A set does not move its strings when others are inserted, and none is removed here, so a
    // returned pointer stays valid. Equal names share one entry.
    static std::set<std::string> names;
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::lock_guard<std::mutex> lock(mutex);
    return names.insert(name).first->c_str();
}

// Only the upper-left 3 by 3 cells are compared, within 0.0001, so copies that differ only in
// position count as equal while a rotated one does not.
bool SameOrientation(const VxMatrix& a, const VxMatrix& b) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a.Cell(r, c) - b.Cell(r, c)) > 0.0001f)
                return false;
    return true;
}

bool IsAssemblyLevel(VxNode& node) {
    return node.NodeType() == QxNodeTypeGroup && node.NodeSubType() == QxNodeSubTypeAssembly;
}

} // namespace

VxScene* SetScene(VxScene* scene) {
    CVxBuildProperiesApp::Get().SetScene(scene);
    return scene;
}

VxScene* GetCurrentScene() {
    return CVxBuildProperiesApp::Get().Scene();
}

// The document's scene is bound only when none is bound yet; otherwise the document goes to the
// scene already there. QxErrorFailed is returned when there is still no scene.
int SetDocument2Scene(CDocument* document) {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    if (!app.Scene())
        app.SetScene(GetScene(document));
    VxScene* scene = app.Scene();
    return scene ? scene->SetDocument(document) : QxErrorFailed;
}

void ParseNode(void* handle, MainFrame_Var* frame) {
    VxScene* scene = CVxBuildProperiesApp::Get().Scene();
    const SceneValueReader values = [scene](const char* section, const char* key,
                                            std::string& out) {
        return SceneValue(scene, section, key, out);
    };
    // The node made for the handle is owned here and deleted on return.
    std::unique_ptr<VxNode> node(GetNode(handle));
    ParseNodeWith(node.get(), frame, values, nullptr);
}

// Lays the node's stored settings over the record. Most missing values leave their field as it
// was, so the caller must fill the frame beforehand; a missing Lock Orientation is taken from
// another record instead.
void ParseNodeWith(VxNode* node, MainFrame_Var* frame, const SceneValueReader& scene,
                   const MainFrame_Var* current) {
    if (!frame || !node || node->IsNullNode())
        return;
    // Grid Style is read from the assembly around the node when there is one; the other node
    // values come from the node itself.
    std::unique_ptr<VxNode> assembly(pGetAssemblyNode(node));
    VxNode& owner = assembly && !assembly->IsNullNode() ? *assembly : *node;
    MainFrame_Var& m = *frame;
    std::string text;

    const std::string material = sVxGetMaterial(node, 0);
    if (NodeValue(*node, "Build Style", text))
        m.Style = platform::profile::ParseInt(text, 0);
    if (NodeValue(owner, "Grid Style", text))
        m.Grid_style = platform::profile::ParseInt(text, 0);
    if (NodeValue(*node, "Lock Orientation", text)) {
        m.bLockOrientation = platform::profile::ParseInt(text, 0) != 0;
    } else if (current) {
        m.bLockOrientation = current->bLockOrientation;
    } else {
        CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
        // The current record is read in place here, not through a copy, so its mutex is held while
        // the flag is fetched.
        std::lock_guard<std::recursive_mutex> lock(app.RecordsMutex());
        m.bLockOrientation = app.CurrentFrame().bLockOrientation;
    }
    // A record whose doHollow is already 2 or more keeps its hollow mode and thickness, whatever
    // the node says.
    if (m.doHollow < 2) {
        if (NodeValue(*node, "Do Hollow", text))
            m.doHollow = uint8_t(platform::profile::ParseInt(text, 0));
        if (NodeValue(*node, " Hollow Thickness", text))
            m.shieldThick = float(platform::profile::ParseDouble(text));
    }
    ParseCoats(scene, *node, material, m);
}

// A clone group is an assembly marked Clone whose direct children share one file name, compared
// without case, and one orientation. An assembly among the children rules it out.
bool IsGroupOfClones(void* handle) {
    std::unique_ptr<VxNode> node(GetNode(handle));
    if (!node || node->IsNullNode())
        return false;
    std::string text;
    if (!NodeValue(*node, "Clone", text) || platform::profile::ParseInt(text, 0) == 0)
        return false;
    if (!IsAssemblyLevel(*node))
        return false;
    std::unique_ptr<VxMatrix> first(GetVxMatrix()), matrix(GetVxMatrix());
    if (!first || !matrix)
        return false;
    std::string firstFile;
    bool haveFirst = false;
    // GetNextNode is evaluated before reset deletes the child it was called on, so the walk owns
    // one node at a time.
    for (std::unique_ptr<VxNode> child(node->GetFirstChild()); child && !child->IsNullNode();
         child.reset(child->GetNextNode())) {
        if (IsAssemblyLevel(*child))
            return false;
        const std::string file = child->GetPropertyFileName();
        // The first child's matrix stays in first as the reference, and the later children reuse
        // the second matrix.
        VxMatrix& m = haveFirst ? *matrix : *first;
        child->GetPropertyMatrix(m, 0);
        if (!haveFirst) {
            firstFile = file;
            haveFirst = true;
            continue;
        }
        if (strcasecmp(file.c_str(), firstFile.c_str()) != 0 || !SameOrientation(*first, m))
            return false;
    }
    return true;
}

// The settings are laid over mp->Var as ParseNodeWith does it, so that record must be filled
// before the call. The box is set only when the bounding box call succeeds.
void GetModelProp(VxNode* node, ModelProp* mp) {
    if (!mp || !node || node->IsNullNode())
        return;
    mp->sFileName = KeptFileName(node->GetPropertyFileName());
    VxBox box;
    if (bVxGetBoundingBox(CVxBuildProperiesApp::Get().Scene(), node->GetInfo(), box, 0, 0, 0,
                          nullptr))
        mp->SetBox(box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ);

    std::unique_ptr<VxNode> parent(node->GetParentNode());
    // Clones take their settings from the first child of their group, whether the node is a member
    // or the group itself. In other cases this stays null and the node's own values are read.
    std::unique_ptr<VxNode> settings;
    if (parent && !parent->IsNullNode() && IsGroupOfClones(parent->GetInfo()))
        settings.reset(parent->GetFirstChild());
    else if (IsGroupOfClones(node->GetInfo()))
        settings.reset(node->GetFirstChild());
    ParseNode(settings ? settings->GetInfo() : node->GetInfo(), &mp->Var);
}

// With a frame, the tray's values go into it and the current record is not committed; with null,
// the current record is updated. error is assigned after a successful load too, so its old text
// does not survive.
bool LoadTrayParams(MainFrame_Var* frame, std::string* error) {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    std::string reason;
    VxScene* scene = app.Scene();
    if (!scene) {
        if (error)
            *error = "No tray scene";
        return false;
    }
    bool ok;
    if (frame) {
        ok = LoadTrayBuildParams(*scene, *frame, reason);
    } else {
        // The current record is replaced whole, so readers never see it half read.
        MainFrame_Var current;
        app.CopyCurrent(&current, nullptr, nullptr);
        ok = LoadTrayBuildParams(*scene, current, reason);
        app.CommitCurrent(&current, nullptr, nullptr);
    }
    if (error)
        *error = reason;
    return ok;
}

bool IsChanged() {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    VxScene* scene = app.Scene();
    if (!scene)
        return true;
    // The tray's values laid over a copy of the current record: equal when the
    // tray already holds what the current record would store. (A reset record
    // as the base would differ from the current one in every other field, so
    // the tray would count as changed for ever.)
    MainFrame_Var current, stored;
    app.CopyCurrent(&current, nullptr, nullptr);
    stored = current;
    std::string reason;
    if (!LoadTrayBuildParams(*scene, stored, reason))
        return true;
    // Comparing bytes is enough because the record is packed and has no padding that could differ
    // between equal records.
    return std::memcmp(&stored, &current, sizeof(MainFrame_Var)) != 0;
}

void SaveTrayParams() {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    VxScene* scene = app.Scene();
    // The scene is tested separately because IsChanged also answers true without one, and *scene
    // is used below.
    if (!scene || !IsChanged())
        return;
    MainFrame_Var current;
    app.CopyCurrent(&current, nullptr, nullptr);
    StoreTrayBuildParams(*scene, current, app.StationIniPath(), app.MachineIniPath());
}

// The box comes either from the scene or from the station ini, which is read again on each call; a
// key missing there counts as 0.
void GetTraySize(VxScene* scene, VxBox& box, float yFactor, bool fromScene) {
    if (fromScene) {
        bVxGetTrayBoundingBox(scene, box, true);
    } else {
        platform::profile::Document ini;
        ini.Load(CVxBuildProperiesApp::Get().StationIniPath());
        float v[6] = {0, 0, 0, 0, 0, 0};
        const char* keys[6] = {"MinX", "MinY", "MinZ", "MaxX", "MaxY", "MaxZ"};
        for (int i = 0; i < 6; ++i)
            platform::scan::Scan(ini.GetString("VxTray", keys[i], "0").c_str(), "%g", &v[i]);
        box = VxBox(v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    // Only the far Y edge moves: with minY 10, maxY 210 and a factor of 0.5, maxY becomes 110.
    box.maxY = box.minY + (box.maxY - box.minY) * yFactor;
}

// 255 stands for no scene, no stored value and a number outside 0 to 255, so a stored 300 gives
// 255 as well.
int CheckJobType() {
    std::string text;
    if (!SceneValue(CVxBuildProperiesApp::Get().Scene(), "Job Properties", "Job Type", text))
        return 255;
    const int type = platform::profile::ParseInt(text, 255);
    return type >= 0 && type <= 255 ? type : 255;
}

char* GetGridQrName(int style, char* dst, int size) {
    if (!dst || size <= 0)
        return dst;
    const std::string name = style >= 0 && style < 4 ? kGridNames[style] : "";
    // size includes the closing zero, so a buffer of 5 takes at most 4 characters. A style outside
    // 0 to 3 yields an empty string.
    const std::size_t n = std::min(name.size(), std::size_t(size - 1));
    std::memcpy(dst, name.data(), n);
    dst[n] = 0;
    return dst;
}

std::string& GetTraySupport(std::string& out) {
    // The scene's value wins over the machine ini, and the fixed name below applies only when both
    // are empty.
    if (!SceneValue(CVxBuildProperiesApp::Get().Scene(), "Resin Type", "Support", out))
        out = MachineIniString("Resin Type", "Support");
    if (out.empty())
        out = "Tintora390";
    return out;
}

int GetTrayResins(std::vector<std::string>& out, int zmRules, bool all, bool keepDuplicates) {
    out.clear();
    VxScene* scene = CVxBuildProperiesApp::Get().Scene();
    std::string first, second, third, flag;
    if (!SceneValue(scene, "Resin Type", "Color", first))
        first = MachineIniString("Resin Type", "Color");
    // The printer's material count limits how many resins are read; all lifts that limit.
    const int supported = GetNumofMaterialsSupported(GetTrayMachineVer());
    // A flag counts as set only when its text is exactly 1.
    auto mixingOnly = [&](const char* key) {
        return SceneValue(scene, "Resin Type", key, flag) && flag == "1";
    };
    if (supported > 1 || all) {
        SceneValue(scene, "Resin Type", "Resin2", second);
        if (zmRules > 0) {
            if (mixingOnly("UseResin2InZMonly"))
                second.clear();
            // When the first resin is reserved for mixing, the second moves up. With A, B and C
            // stored and only this flag set, the result is B and C.
            if (mixingOnly("UseResinInZMonly")) {
                first = second;
                second.clear();
            }
        }
    }
    if (supported > 2 || all) {
        SceneValue(scene, "Resin Type", "Resin3", third);
        if (zmRules > 0) {
            if (mixingOnly("UseResin3InZMonly"))
                third.clear();
            // The second resin was already cleared above under this flag, so the third takes its
            // place: A, B and C become A and C.
            if (mixingOnly("UseResin2InZMonly")) {
                second = third;
                third.clear();
            }
        }
    }
    if (!first.empty())
        out.push_back(first);
    // Duplicates are judged after the mixing rules have moved the resins. A, B and A give two
    // entries, or three with keepDuplicates. Empty names are left out in both cases, so a position
    // in the list need not match the resin's number.
    if (!second.empty() && (keepDuplicates || second != first))
        out.push_back(second);
    if (!third.empty() && (keepDuplicates || (third != first && third != second)))
        out.push_back(third);
    return int(out.size());
}

int LoadBuildPolicy() {
    VxScene* scene = CVxBuildProperiesApp::Get().Scene();
    if (!scene)
        return 0;
    std::string text;
    auto value = [&](const char* key) {
        return SceneValue(scene, "Build Policy", key, text) ? platform::profile::ParseInt(text, 0)
                                                            : 0;
    };
    // Each setting takes one bit, so the stored values are expected to be 0 or 1. Mix and DJ HQ
    // allowed without DJ HS give 1 + 4 = 5.
    return value("Allow Mix") | value("Allow DJ HS") * 2 | value("Allow DJ HQ") * 4;
}
