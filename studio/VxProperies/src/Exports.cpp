// The library's entries: each finds the records it edits (the properties
// library's, the current document's scene), shows its dialog and stores
// what the user chose.
#include "VxProperies/VxProperies.h"

#include "AddressDlg.h"
#include "AdvancedPropDlg.h"
#include "BuildPolicyDlg.h"
#include "CoatPropDlg.h"
#include "DefaultPropDlg.h"
#include "JQPropDlg.h"
#include "JobTypeDlg.h"
#include "ModelAccuracyDlg.h"
#include "PrinterTypeDlg.h"
#include "RelativeDlg.h"
#include "SceneAccess.h"
#include "VxProperiesApp.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/SceneExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxBuildProperiesUi/ModelPropPage.h"
#include "VxBuildProperiesUi/PropPropSheet.h"

#include "LinkBase/VxScene.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Scan.h"
#include "qxscene/QxScene.h"

#include <QLabel>
#include <QLayout>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>

namespace vxproperies_exports {

using platform::format::Format;
using scene_access::NodeInt;
using scene_access::NodeValue;
using scene_access::SceneValue;

// Stands both for a cancelled choice and for a scene that names no job type, so no real job type
// may have this value.
constexpr int kCancelled = 255;
// The job types a one-material tray can be printed in and the scene
// sections of their estimates.
struct JobTypeName {
    // Also the bit number that IsEnabled tests: type 3 is enabled by mask 1 << 3 = 8.
    int jobType;
    const char* name;
    const char* section;
};
// The choice dialog gets the types in this order, whatever order the caller lists them in.
// ChoseDJJobType relies on the two Digital Materials types being 2 and 3.
constexpr JobTypeName kJobTypes[] = {
    {0, "High Quality", "Estimations HQ"},
    {1, "High Speed", "Estimations HS"},
    {2, "Digital Materials - High Quality", "Estimations HQ_DJ"},
    {3, "Digital Materials - High Speed", "Estimations HS_DJ"},
    {4, "Draft", "Estimations Draft"},
};

CVxProperiesApp& App() {
    return CVxProperiesApp::Get();
}

// The cast cannot check the pointer: the caller must have turned a QWidget* into the void*, not a
// pointer to some other base or class. Null falls back to the application's owner window.
QWidget* OwnerOr(void* window) {
    return window ? static_cast<QWidget*>(window) : App().Owner();
}

std::string MachineIni() {
    std::string path;
    VarnoIniFileName(path);
    return path;
}

// The scene's stored job type, or kCancelled when there is no scene, no stored value or a text
// that does not parse.
int SceneJobType(const QxScene* scene) {
    const std::string text = scene ? SceneValue(*scene, "Job Properties", "Job Type") : "";
    return text.empty() ? kCancelled : platform::profile::ParseInt(text, kCancelled);
}

// Any one of the three values is enough for a full line; a missing consumption is shown as "-".
// Only when all three are missing does the text say that there is no estimate.
std::string EstimateText(const QxScene* scene, const char* section) {
    if (!scene)
        return "No estimate";
    const std::string model = SceneValue(*scene, section, "Model Consumtion");
    const std::string support = SceneValue(*scene, section, "Support Consumtion");
    const std::string time = SceneValue(*scene, section, "Building Time");
    if (model.empty() && support.empty() && time.empty())
        return "No estimate";
    // The time is in seconds and shown as hours and minutes with the rest cut off: 5430 gives 5430
    // / 3600 = 1 and 1830 / 60 = 30, so "01:30".
    const int seconds = platform::profile::ParseInt(time, 0);
    return Format("Model %s g, Support %s g, Time %02d:%02d", model.empty() ? "-" : model.c_str(),
                  support.empty() ? "-" : support.c_str(), seconds / 3600, seconds % 3600 / 60);
}

// The types the current record enables (a bit per job type; 255 is the
// reset record's "no restriction").
bool IsEnabled(int jobType) {
    MainFrame_Var frame;
    GetMainFrameVar(&frame, nullptr);
    // Unsigned, so that the mask test works on plain bits. With modes 5 (binary 101), types 0 and
    // 2 are enabled and type 1 is not.
    const unsigned modes = frame.m_iEnableModes;
    return modes == 255 || (modes & (1u << jobType)) != 0;
}

// Runs the job type choice of `types`; the chosen type, or kCancelled.
int ChooseJobType(const std::vector<int>& types, int proposed, void* window) {
    // Used only for the estimates before the dialog opens; the scene is fetched again afterwards
    // for storing.
    const QxScene* scene = App().Scene();
    std::vector<JobTypeChoice> choices;
    for (const JobTypeName& t : kJobTypes)
        if (std::find(types.begin(), types.end(), t.jobType) != types.end())
            choices.push_back(
                {t.jobType, t.name, QString::fromStdString(EstimateText(scene, t.section))});
    // With nothing to choose from, no dialog appears and the caller sees the same result as for a
    // cancel.
    if (choices.empty())
        return kCancelled;
    CJobTypeDlg dialog(choices, proposed, OwnerOr(window));
    if (dialog.exec() != QDialog::Accepted)
        return kCancelled;
    // A negative value means that no type was picked: it is not stored and is returned as
    // kCancelled.
    const int chosen = dialog.Chosen();
    // The document may have closed while the dialog was open.
    if (QxScene* now = App().Scene(); now && chosen >= 0)
        now->SetUserData("Job Properties", "Job Type", Format("%d", chosen).c_str());
    return chosen < 0 ? kCancelled : chosen;
}

// Written as the text "1" or "0", which the readers here turn back with NodeInt(...) != 0.
void SetFlag(QxNode& node, const char* key, bool on) {
    node.SetPropertyUserData(key, on ? "1" : "0");
}

// The nodes of `numbers` that the scene still holds.
std::vector<QxNode*> Refind(const QxScene& scene, const std::vector<int>& numbers) {
    // Node pointers may not outlive a modal dialog, so callers keep numbers and look the nodes up
    // again here. Numbers no longer found are left out, so the result can be shorter than the
    // input and positions in the two lists need not match.
    std::vector<QxNode*> nodes;
    for (int number : numbers)
        if (QxNode* node = scene.FindNode(number))
            nodes.push_back(node);
    return nodes;
}

// The counterpart of Refind: taken before a dialog opens, while the pointers are still good.
std::vector<int> Numbers(const std::vector<QxNode*>& nodes) {
    std::vector<int> numbers;
    for (const QxNode* node : nodes)
        numbers.push_back(node->GetNumber());
    return numbers;
}

std::vector<std::string> StationMaterials() {
    std::vector<std::string> names;
    char name[256] = {};
    // A null search means that there is no material, and the list stays empty.
    ResinSearch* search = GetFirstResin(name, int(sizeof(name)), false);
    if (!search)
        return names;
    // GetFirstResin has already put the first name in the buffer, so it is stored before the next
    // one is asked for.
    do
        names.emplace_back(name);
    while (GetNextResin(name, int(sizeof(name)), search));
    return names;
}

// Names that differ only in case count as the same material, and the first spelling is kept. Empty
// names are dropped, so callers need not test for them.
void AddOnce(std::vector<std::string>& list, const std::string& name) {
    const bool present = std::any_of(list.begin(), list.end(), [&name](const std::string& e) {
        return strcasecmp(e.c_str(), name.c_str()) == 0;
    });
    if (!present && !name.empty())
        list.push_back(name);
}

// Appends the mixes that can be made of the base materials, skipping those already listed. When
// GetComplexRisins fails the list stays as it was.
void AddMixes(std::vector<std::string>& list, const std::vector<std::string>& bases) {
    std::vector<std::string> mixes;
    if (GetComplexRisins(bases, mixes, false))
        for (const std::string& mix : mixes)
            AddOnce(list, mix);
}

// "r,g,b" as 0x00BBGGRR; false for anything else.
bool ParseColor(const std::string& text, uint32_t& out) {
    int r = -1, g = -1, b = -1;
    if (platform::scan::Scan(text.c_str(), "%d,%d,%d", &r, &g, &b) != 3)
        return false;
    // The range test must come before the shifts, since a value above 255 would spill into the
    // next colour's byte.
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
        return false;
    // Red goes into the lowest byte: "255,128,0" gives 0xFF | 0x80 << 8 | 0, which is 0x000080FF.
    // out is written only here, so a caller's default survives a failed parse.
    out = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
    return true;
}

// Cuts the text to fit and always ends it with a zero: size 4 and "abcdef" give "abc". size must
// be at least 1, because size - 1 is converted to an unsigned type.
void CopyText(char* out, int size, const std::string& text) {
    const std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Takes the lookup as a function, so that GetBuildCube can use it for both kinds of scene. All
// three texts are read before the first output is written, so a missing one leaves x, y and z
// untouched.
bool ReadCube(const std::function<std::string(const char*)>& value, float* x, float* y, float* z) {
    const std::string tx = value("x"), ty = value("y"), tz = value("z");
    if (tx.empty() || ty.empty() || tz.empty())
        return false;
    *x = float(platform::profile::ParseDouble(tx));
    *y = float(platform::profile::ParseDouble(ty));
    *z = float(platform::profile::ParseDouble(tz));
    return true;
}

// Turn and scale about the box centre, then the move; in the tray frame.
QxMatrix TrayDelta(const RelativeMove& move, const float centre[3]) {
    // The steps apply in the order written. With centre x 10, scale 50 % and move 5, a point at x
    // = 14 goes to 4, then 2, then 2 + 10 + 5 = 17. Without the first shift, scaling and turning
    // would also drag the model towards or around the tray's origin.
    QxMatrix delta;
    delta.Translate(-centre[0], -centre[1], -centre[2]);
    const float s = move.scalePercent / 100.0f;
    delta.Scale(s, s, s);
    delta.RotateDegrees(move.turn[0], move.turn[1], move.turn[2]);
    delta.Translate(centre[0] + move.move[0], centre[1] + move.move[1], centre[2] + move.move[2]);
    return delta;
}

// Applies the move in the tray frame although the node's matrix is relative to its parent: the
// matrix is carried into the tray frame, changed there and carried back.
void Transform(QxNode& node, const RelativeMove& move) {
    QxBBox box;
    if (node.GetPropertyBoundingBox(box, 0) != QxErrorNone)
        box = QxBBox();
    const float centre[3] = {(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2,
                             (box.minZ + box.maxZ) / 2};
    // A node without a parent gets the default matrix here, so the same steps serve top-level and
    // nested nodes.
    const QxMatrix parent =
        node.GetParentNode() ? node.GetParentNode()->GetTrayMatrix() : QxMatrix();
    QxMatrix m;
    node.GetPropertyMatrix(m, 1);
    m *= parent;
    m *= TrayDelta(move, centre);
    // Dividing by the parent's matrix undoes the multiplication above. Storing m itself would
    // apply the parent's placement twice.
    node.SetPropertyMatrix(m / parent);
}

} // namespace vxproperies_exports

namespace vpx = vxproperies_exports;

// --- owners and documents ---

void SetAppMainWnd(void* window) {
    vpx::App().SetAppMainWnd(static_cast<QWidget*>(window));
}

void SetMainWnd(void* window) {
    vpx::App().SetMainWnd(static_cast<QWidget*>(window));
}

void SetSceneDocument(CDocument* document) {
    vpx::App().SetDocument(document);
}

void SetLocal() {
    vpx::App().SetLocal();
}

void CreateMatrixEvents() {
    vpx::App().CreateMatrixEvents();
}

void DeleteMatrixEvents() {
    vpx::App().DeleteMatrixEvents();
}

void OnSelChanged() {
    vpx::App().OnSelChanged();
}

// --- tray and build policy ---

int BuildPropModal(int materialChanged) {
    // Returns 1 when the policy was stored, and 0 when there is no scene or the dialog was not
    // accepted. The lambda captures by reference, which works because the call waits for its
    // result.
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            QxScene* scene = vpx::App().Scene();
            if (!scene)
                return 0;
            int policy = 0;
            // The order of the keys fixes the bits: key i is bit 1 << i, matching the dialog's 1
            // for mix, 2 for DJ HS and 4 for DJ HQ. A missing value counts as not allowed.
            const char* const keys[3] = {"Allow Mix", "Allow DJ HS", "Allow DJ HQ"};
            for (int i = 0; i < 3; ++i)
                if (platform::profile::ParseInt(vpx::SceneValue(*scene, "Build Policy", keys[i]),
                                                0) != 0)
                    policy |= 1 << i;
            CBuildPolicyDlg dialog(policy, materialChanged != 0, vpx::App().Owner());
            if (!vpx::App().RunNodeDialog(dialog))
                return 0;
            // The scene is fetched anew, since the pointer from before the dialog may be stale. A
            // true result from RunNodeDialog has to mean that a document is still open, as the
            // pointer is used at once.
            scene = vpx::App().Scene();
            const int chosen = dialog.Policy();
            for (int i = 0; i < 3; ++i)
                scene->SetUserData("Build Policy", keys[i], (chosen & (1 << i)) ? "1" : "0");
            return 1;
        },
        0);
}

int SaveBuildPolicy(int ask, int /*noRatio*/, void* window, int jobType) {
    // A negative jobType asks for the scene's own type. That may be kCancelled when the scene has
    // none, and without ask it is returned as it is.
    const int proposed = jobType >= 0 ? jobType : vpx::SceneJobType(vpx::App().Scene());
    if (!ask)
        return proposed;
    // Only types enabled in the current record are offered; if none is, ChooseJobType returns
    // kCancelled without a dialog.
    std::vector<int> types;
    for (const vpx::JobTypeName& t : vpx::kJobTypes)
        if (vpx::IsEnabled(t.jobType))
            types.push_back(t.jobType);
    return vpx::App().RunOnWindowThread([&] { return vpx::ChooseJobType(types, proposed, window); },
                                        proposed);
}

int ChoseDJJobType(int ask, int /*noRatio*/, void* window) {
    const int current = vpx::SceneJobType(vpx::App().Scene());
    // A scene that is not set to a Digital Materials type gets 3, high speed, as the proposal.
    const int proposed = current == 2 || current == 3 ? current : 3;
    // Callers get the DJ mode counted from zero: type 2 (high quality) becomes 0 and type 3 (high
    // speed) becomes 1. Nothing is stored in the scene on this path.
    if (!ask)
        return proposed - 2;
    const int chosen = vpx::App().RunOnWindowThread(
        [&] {
            return vpx::ChooseJobType({2, 3}, proposed, window);
        },
        proposed);
    // kCancelled is passed on unshifted; subtracting 2 would turn it into 253, which a caller
    // could not recognise as a cancel.
    return chosen == vpx::kCancelled ? chosen : chosen - 2;
}

// Edits the caller's record in place and writes the same two values to the machine ini, so that
// both agree. On cancel neither is touched.
int DefaultPropModal(MainFrame_Var* record) {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            if (!record)
                return 0;
            CDefaultPropDlg dialog(record->Style, record->Grid_style, vpx::App().Owner());
            if (dialog.exec() != QDialog::Accepted)
                return 0;
            record->Style = dialog.Style();
            record->Grid_style = dialog.GridStyle();
            const std::string ini = vpx::MachineIni();
            platform::profile::WriteString(ini, "Improve support", "Building Style",
                                           vpx::Format("%d", dialog.Style()));
            platform::profile::WriteString(ini, "Improve support", "Grid Style",
                                           vpx::Format("%d", dialog.GridStyle()));
            return 1;
        },
        0);
}

// Edits the shrink compensation of each build mode straight in the machine ini; the materials are
// only passed to the dialog, and null stands for none.
int ModelAccModal(const std::vector<std::string>* materials) {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            const std::string ini = vpx::MachineIni();
            std::vector<ShrinkRow> rows;
            // The build modes of one model material: high quality and high speed.
            for (unsigned mode = 0; mode < 2; ++mode) {
                ShrinkRow row;
                // A mode without a section name gets no row, so it is neither shown nor written
                // back.
                if (!GetModeSectionName(mode, row.section, false, false))
                    continue;
                // The defaults the properties library reads without a value.
                row.xPercent = platform::profile::ParseDouble(platform::profile::GetString(
                    ini, row.section, "Shrink Compensation (%)", "0.3"));
                row.zPercent = platform::profile::ParseDouble(platform::profile::GetString(
                    ini, row.section, "Shrink Compensation Z (%)", "0.2"));
                rows.push_back(row);
            }
            CModelAccuracyDlg dialog(materials ? *materials : std::vector<std::string>(), rows,
                                     vpx::App().Owner());
            if (dialog.exec() != QDialog::Accepted)
                return 0;
            // Each row carries its section name, so the values return to the section they came
            // from. They are stored with three decimals: 0.3 becomes "0.300".
            for (const ShrinkRow& row : dialog.Rows()) {
                platform::profile::WriteString(ini, row.section, "Shrink Compensation (%)",
                                               vpx::Format("%.3f", row.xPercent));
                platform::profile::WriteString(ini, row.section, "Shrink Compensation Z (%)",
                                               vpx::Format("%.3f", row.zPercent));
            }
            // Runs after all rows are written, so that the record in memory is reloaded from the
            // new values.
            ReloadMainFrmVar();
            return 1;
        },
        0);
}

// --- models of the current document ---

int ShowAdvansedProp() {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            const QxScene* scene = vpx::App().Scene();
            QxNode* node = scene ? scene_access::PropertyModel(*scene) : nullptr;
            if (!node)
                return 0;
            // The current record supplies the style and grid for a model that has no value of its
            // own. Accepting the dialog then stores them on the model, which from that point no
            // longer follows the record.
            MainFrame_Var current;
            GetMainFrameVar(&current, nullptr);
            ModelSettings settings;
            settings.style = vpx::NodeInt(*node, "Build Style", current.Style);
            settings.gridStyle = vpx::NodeInt(*node, "Grid Style", current.Grid_style);
            settings.hollow = vpx::NodeInt(*node, "Do Hollow", 0) != 0;
            settings.lockOrientation = vpx::NodeInt(*node, "Lock Orientation", 0) != 0;
            // The number outlives the dialog where the node pointer may not; the node is looked up
            // by it afterwards.
            const int number = node->GetNumber();
            const std::string file = node->GetPropertyFileName();
            // Only the name after the last slash or backslash is shown. Without either,
            // find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is kept.
            CAdvancedPropDlg dialog(
                QString::fromLocal8Bit(file.substr(file.find_last_of("/\\") + 1).c_str()), settings,
                vpx::App().Owner());
            if (!vpx::App().RunNodeDialog(dialog))
                return 0;
            node = vpx::App().Scene()->FindNode(number);
            // The model may have been removed while the dialog was open; nothing is stored then
            // and the result is 0.
            if (!node)
                return 0;
            const ModelSettings chosen = dialog.Settings();
            node->SetPropertyUserData("Build Style", vpx::Format("%d", chosen.style).c_str());
            node->SetPropertyUserData("Grid Style", vpx::Format("%d", chosen.gridStyle).c_str());
            vpx::SetFlag(*node, "Do Hollow", chosen.hollow);
            vpx::SetFlag(*node, "Lock Orientation", chosen.lockOrientation);
            return 1;
        },
        0);
}

// Coats or uncoats all selected models with one choice. material is only text for the dialog, and
// null is shown as empty.
int ShowCoatProp(const char* material) {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            const QxScene* scene = vpx::App().Scene();
            const std::vector<QxNode*> models =
                scene ? scene_access::SelectedModels(*scene) : std::vector<QxNode*>();
            if (models.empty())
                return 0;
            // The first selected model fills in the dialog, also when the others differ; accepting
            // gives its answer to all of them.
            const bool coated = vpx::NodeInt(*models.front(), "Do Coating", 0) != 0;
            const std::string coat = vpx::NodeValue(*models.front(), "Coating Material");
            const std::vector<int> numbers = vpx::Numbers(models);
            CCoatPropDlg dialog(QString::fromLocal8Bit(material ? material : ""), coated, coat,
                                vpx::StationMaterials(), vpx::App().Owner());
            if (!vpx::App().RunNodeDialog(dialog))
                return 0;
            for (QxNode* node : vpx::Refind(*vpx::App().Scene(), numbers)) {
                // A hollow model has no outer skin to coat.
                const bool on = dialog.Coated() && vpx::NodeInt(*node, "Do Hollow", 0) == 0;
                vpx::SetFlag(*node, "Do Coating", on);
                // A model left uncoated also loses its coating material, so no old name stays
                // behind. The temporary string lives until the call ends, so its c_str() is valid
                // during it.
                node->SetPropertyUserData("Coating Material",
                                          on ? dialog.CoatMaterial().c_str() : "");
            }
            return 1;
        },
        0);
}

int ShowRelativeDlg() {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            const QxScene* scene = vpx::App().Scene();
            std::vector<QxNode*> nodes;
            // Without a scene the loop starts with null and ends at once, so scene is not used in
            // the step expression. The selection is collected in full before the dialog opens.
            for (QxNode* node = scene ? scene->GetFirstSelectedNode() : nullptr; node;
                 node = scene->GetNextSelectedNode(node))
                nodes.push_back(node);
            if (nodes.empty())
                return 0;
            const std::vector<int> numbers = vpx::Numbers(nodes);
            CRelativeDlg dialog(vpx::App().Owner());
            if (!vpx::App().RunNodeDialog(dialog))
                return 0;
            // The move is read once and applied to each node about the centre of that node's own
            // box, so several selected nodes turn in place rather than as a group.
            const RelativeMove move = dialog.Move();
            for (QxNode* node : vpx::Refind(*vpx::App().Scene(), numbers))
                vpx::Transform(*node, move);
            return 1;
        },
        0);
}

// Sets the style without a dialog and returns the number of models changed. 0 means no scene, a
// negative style or no selected model.
int SetStyle(int style) {
    const QxScene* scene = vpx::App().Scene();
    if (!scene || style < 0)
        return 0;
    const std::vector<QxNode*> models = scene_access::SelectedModels(*scene);
    for (QxNode* node : models)
        node->SetPropertyUserData("Build Style", vpx::Format("%d", style).c_str());
    return int(models.size());
}

int ShowPropModal() {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            const QxScene* scene = vpx::App().Scene();
            QxNode* node = scene ? scene_access::PropertyModel(*scene) : nullptr;
            if (!node)
                return 0;
            const std::string path = node->GetPropertyFileName();
            const std::string name = path.substr(path.find_last_of("/\\") + 1);
            // A working copy for the page: the current record with the model's own style and grid
            // laid over it. Nothing is copied from it back to the node here.
            ModelProp record;
            GetMainFrameVar(&record.Var, nullptr);
            record.Var.Style = vpx::NodeInt(*node, "Build Style", record.Var.Style);
            record.Var.Grid_style = vpx::NodeInt(*node, "Grid Style", record.Var.Grid_style);
            record.sFileName = name.c_str();
            QxBBox box;
            // The box is set only when the node can supply one; otherwise the record keeps the box
            // it was made with.
            if (node->GetPropertyBoundingBox(box, 0) == QxErrorNone)
                record.SetBox(box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ);
            // The sheet only borrows the page: the page outlives it.
            CModelProp page(&record);
            CPropPropSheet sheet("Model Properties", vpx::App().Owner());
            sheet.setObjectName("ModelProperties");
            sheet.AddPage(&page, QString::fromLocal8Bit(name.c_str()));
            // The result is not looked at: 1 means that the sheet was shown for a model, not that
            // the user accepted it.
            vpx::App().RunNodeDialog(sheet);
            return 1;
        },
        0);
}

// --- printers and servers ---

int GetMachineAddr() {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            // "UNKNOWN" is the stored form of no address. The dialog shows it as an empty field,
            // and an empty answer is turned back into it below.
            std::string address = GetGlobalProp()->sAddress;
            if (strcasecmp(address.c_str(), "UNKNOWN") == 0)
                address.clear();
            CAddressDlg dialog("Printer Address", "MachineAddress", "Printer address:", address,
                               vpx::App().Owner());
            if (dialog.exec() != QDialog::Accepted)
                return 0;
            // The build engine asks for the address while it connects: the address
            // is only recorded (the station's record and the machine ini), the
            // printer is not asked from inside that connect.
            const std::string chosen = dialog.Address().empty() ? "UNKNOWN" : dialog.Address();
            // The record's field has a fixed size, so CopyText cuts and terminates the text, while
            // the ini gets the full string.
            vpx::CopyText(GetGlobalProp()->sAddress, int(sizeof(GlobalProp::sAddress)), chosen);
            platform::profile::WriteString(vpx::MachineIni(), "Port", "IP_ADDRESS", chosen);
            return 1;
        },
        0);
}

int SetMashineType() {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            QStringList names;
            // Runs parallel to names: codes[i] is the type code behind list entry i. Codes without
            // a name are skipped, so if only 0 and 2 have names, entry 1 is code 2.
            std::vector<int> codes;
            const int current = GetTrayMachineVer();
            int currentIndex = 0;
            // The last type is a valid code itself, hence <= and not <.
            for (int code = 0; code <= GetLastPrinterType(); ++code) {
                std::string name;
                if (GetPrinterType(name, code, false, false).empty())
                    continue;
                // Taken before the push, so the size is the position this code is about to get.
                if (code == current)
                    currentIndex = int(codes.size());
                names << QString::fromLocal8Bit(name.c_str());
                codes.push_back(code);
            }
            GlobalProp* global = GetGlobalProp();
            CPrinterTypeDlg dialog(names, currentIndex, global->sAddress, vpx::App().IsLocal(),
                                   vpx::App().Owner());
            if (dialog.exec() != QDialog::Accepted)
                return 0;
            // The address is recorded whenever the dialog is accepted, even if the type stays the
            // same, and before a type change starts.
            vpx::CopyText(global->sAddress, int(sizeof(global->sAddress)), dialog.Address());
            const int index = dialog.TypeIndex();
            // The index is checked against both ends, as an empty list has no valid choice. The
            // type change runs only for a code other than the tray's current one.
            if (index >= 0 && std::size_t(index) < codes.size() &&
                codes[std::size_t(index)] != current)
                OnChangeMachineType(dialog.TypeName().toLocal8Bit().constData(), "", false);
            return 1;
        },
        0);
}

// buffer is both input and output: it holds the proposed address and receives the chosen one. On
// cancel it is left as it was.
int GetJQAddr(char* buffer, int size) {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            if (!buffer || size <= 0)
                return 0;
            // strnlen stops at size, so a buffer without a closing zero is not read past its end.
            const std::string address(buffer, strnlen(buffer, std::size_t(size)));
            CAddressDlg dialog("Connect to 3D Printer", "ServerAddress", "Server address:", address,
                               vpx::App().Owner());
            if (dialog.exec() != QDialog::Accepted)
                return 0;
            // An empty address is handed back empty here, not as "UNKNOWN" as in GetMachineAddr.
            vpx::CopyText(buffer, size, dialog.Address());
            return 1;
        },
        0);
}

int BuildJQPropModal() {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            const GlobalProp* global = GetGlobalProp();
            // The dialog works on a copy of the station's values; the global record is const here
            // and is not written directly.
            LinkSettings settings;
            settings.address = global->sAddress;
            if (strcasecmp(settings.address.c_str(), "UNKNOWN") == 0)
                settings.address.clear();
            settings.port = global->iPort;
            settings.ackTimeoutMs = global->iAckTimeoutMs;
            settings.waitTimeoutMs = global->iWaitTimeoutMs;
            settings.maxTry = global->iMaxTry;
            CJQPropDlg dialog(settings, vpx::App().Owner());
            if (dialog.exec() != QDialog::Accepted)
                return 0;
            const LinkSettings chosen = dialog.Settings();
            // The port and the timeouts go to the ini first, then the address through
            // SetMachineAddr. ReloadMainFrmVar comes last, so that it runs with all new values in
            // place.
            const std::string ini = vpx::MachineIni();
            platform::profile::WriteString(ini, "Port", "IP_PORT", vpx::Format("%d", chosen.port));
            platform::profile::WriteString(ini, "Timeout", "Acknowledge",
                                           vpx::Format("%d", chosen.ackTimeoutMs));
            platform::profile::WriteString(ini, "Timeout", "Wait",
                                           vpx::Format("%d", chosen.waitTimeoutMs));
            platform::profile::WriteString(ini, "Timeout", "Max Try",
                                           vpx::Format("%d", chosen.maxTry));
            SetMachineAddr(chosen.address.empty() ? "UNKNOWN" : chosen.address.c_str(), 0);
            ReloadMainFrmVar();
            return 1;
        },
        0);
}

int DirectprintingpluginDialog() {
    return vpx::App().RunOnWindowThread(
        [&]() -> int {
            CPropDialog dialog("Direct Printing", "DirectPrinting", vpx::App().Owner());
            // The message offers no choice, so only the accepting button stays. The child is found
            // by its object name and used unchecked, so CPropDialog must keep a button named
            // "Cancel".
            dialog.findChild<QWidget*>("Cancel")->hide();
            auto* note =
                new QLabel("No direct printing plug-in is installed on this station.", &dialog);
            note->setObjectName("DirectPrintingNote");
            dialog.layout()->addWidget(note);
            // Closing the dialog without its button gives 0.
            return dialog.exec() == QDialog::Accepted ? 1 : 0;
        },
        0);
}

// The properties library has an entry of the same name: looked up through
// that library's own handle, the name finds its entry, never this one (a
// plain call from here could be bound to either).
void HelpDialogJQ() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process and does not load
    // it. Without it there is no help to show, and the function returns quietly.
    void* library = dlopen("libVxBuildProperies.so", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return;
    if (auto* help = reinterpret_cast<void (*)()>(dlsym(library, "HelpDialogJQ")))
        help();
    // A successful dlopen adds a reference even with RTLD_NOLOAD; this gives it back, and the
    // library stays loaded for its other users.
    dlclose(library);
}

// --- queries ---

uint32_t GetResinDesc(const char* material, char* description, int size) {
    // Red, green and blue are all 0x80, so this grey reads the same in either byte order. It is
    // the answer whenever no valid colour is found.
    constexpr uint32_t kGrey = 0x808080;
    // Cleared first, so the caller has a valid empty text also when the function returns early.
    // The description is optional: null or a size of 0 asks for the colour alone.
    if (description && size > 0)
        description[0] = '\0';
    if (!material || !*material)
        return kGrey;
    std::string path;
    GetResingConfigFile(material, path, false, GetTrayMachineVer(), false, nullptr);
    if (description && size > 0)
        GetMaterialInfo(path.c_str(), 0, description, size, 2);
    std::string text;
    // The material file may be coded or plain text; both ways end with the readable content in
    // text.
    const bool read = IsCodedFile(path.c_str()) ? bDecodeFile(path.c_str(), text)
                                                : platform::profile::ReadFile(path, text);
    uint32_t color = kGrey;
    // ParseColor leaves color alone when the entry is missing or malformed, so grey remains.
    if (read)
        vpx::ParseColor(platform::profile::Document(text).GetString("Update Info", "Color", ""),
                        color);
    return color;
}

// Lists the tray's materials and the mixes they allow, and returns how many names there are. The
// old content of out is dropped.
int GetAvailableResinsList(std::vector<std::string>* out, int moreThanTwo) {
    if (!out)
        return 0;
    out->clear();
    const QxScene* scene = vpx::App().Scene();
    std::vector<std::string> tray;
    if (scene) {
        tray = scene_access::TrayMaterials(*scene);
    } else {
        // Without a document the station's current material stands in for the tray. The buffer
        // starts empty, and AddOnce drops a name that stays empty.
        char current[256] = {};
        GetCurrentResin(current, int(sizeof(current)));
        tray.emplace_back(current);
    }
    // Only neighbours are paired. A tray of A, B, C gives A, the mixes of A and B, B, the mixes of
    // B and C, then C; A with C is not asked for.
    for (std::size_t i = 0; i < tray.size(); ++i) {
        vpx::AddOnce(*out, tray[i]);
        if (i + 1 < tray.size())
            vpx::AddMixes(*out, {tray[i], tray[i + 1]});
    }
    // With exactly two materials the pair was already covered above, so this is asked only for
    // three or more.
    if (moreThanTwo && tray.size() > 2)
        vpx::AddMixes(*out, tray);
    return int(out->size());
}

// Returns 1 with the cube's sizes, or 0 with all three set to zero. Null outputs give 0 with
// nothing written.
int GetBuildCube(float* x, float* y, float* z) {
    if (!x || !y || !z)
        return 0;
    *x = *y = *z = 0;
    // The open document is asked first; if any of its three values is missing, the current VxScene
    // is tried next.
    if (const QxScene* scene = vpx::App().Scene()) {
        auto value = [scene](const char* key) {
            return vpx::SceneValue(*scene, "Estimations", key);
        };
        if (vpx::ReadCube(value, x, y, z))
            return 1;
    }
    if (VxScene* current = GetCurrentScene()) {
        auto value = [current](const char* key) {
            std::string out;
            // A failed read is turned into an empty text, which ReadCube takes as missing.
            if (current->GetUserData("Estimations", key, out) != QxErrorNone)
                out.clear();
            return out;
        };
        if (vpx::ReadCube(value, x, y, z))
            return 1;
    }
    *x = *y = *z = 0;
    return 0;
}
