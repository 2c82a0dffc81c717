/*
 * Walks the node tree of a tray's scene to mark, count, check, colour and remove the models of a
 * build. ScanNodes drives the tray-wide work: it hands nodes to small step functions, and a step
 * that returns 0 ends the walk. The shared state lies in the scene itself, as user data such as
 * "Exclude from Build", which CheckTray sets and RemoveBuiltNodes reads after the build and then
 * clears. ValidateModelNode works on a single node and leaves counts on it that IsValidatedNode
 * reads back. The last two functions settle the Y resolution in the app's settings.
 */
#include "TrayChecks.h"

#include "ErrorTexts.h"
#include "LayerSection/JobPreview.h"
#include "LayerSectionApp.h"
#include "pack/LayoutModels.h"
#include "pack/PackTray.h"

#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/SceneExports.h"
#include "_QxScene/QxNode_.h"
#include "platform/Prompt.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

std::string UserValue(VxNode& node, const char* key) {
    std::string value;
    if (node.GetPropertyUserData(key, value) != QxErrorNone)
        return {};
    return value;
}

// Only a value that parses to 1 is a mark: "1" is one, while "0", "2" and a missing key are not,
// since atoi gives 0 for empty text.
bool Marked(VxNode& node, const char* key) {
    return std::atoi(UserValue(node, key).c_str()) == 1;
}

// The tray root, plain groups and assemblies: their members are walked.
bool IsGroupLike(VxNode& node) {
    return node.NodeType() == QxNodeTypeGroup && node.NodeSubType() != QxNodeSubTypeFile;
}

std::string LowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // The cast matters: tolower on a negative char, as a non-ASCII letter may be, is undefined.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool Readable(const std::string& path) {
    return !path.empty() && std::ifstream(path, std::ios::binary).good();
}

// The node's model file: its path, made absolute against the tray's folder
// when it is relative.
std::string ModelPath(VxNode& node, const std::string& folder) {
    std::string name;
    if (node.GetPropertyFileName(name) != QxErrorNone || name.empty())
        return {};
    std::filesystem::path path(name);
    // With the folder "/trays", the name "parts/../a.stl" becomes "/trays/a.stl". The dots are
    // resolved in the text alone, without touching the disk. Without a folder a relative name
    // stays relative to the working directory.
    if (path.is_relative() && !folder.empty())
        path = std::filesystem::path(folder) / path;
    return path.lexically_normal().string();
}

bool HasMatrix(VxNode& node) {
    std::unique_ptr<VxMatrix> m(GetVxMatrix());
    return m && node.GetPropertyMatrix(*m, 0) == QxErrorNone;
}

// `pathOut` is written only when the answer is true. The node's kind is tested first, so the file
// name, the disk and the matrix are asked only of nodes that stand for a model file.
bool IsModelNodeIn(VxNode& node, const std::string& folder, bool fileMustExist,
                   std::string* pathOut) {
    if (node.IsNullNode() || node.NodeType() != QxNodeTypeGroup ||
        node.NodeSubType() != QxNodeSubTypeFile || IsTrayNode(&node))
        return false;
    const std::string path = ModelPath(node, folder);
    if (path.empty() || (fileMustExist && !Readable(path)))
        return false;
    const std::string ext = LowerExtension(path);
    if (ext == ".vtf" || ext == ".vrntf" || !HasMatrix(node) || node.IsBoxNode())
        return false;
    if (pathOut)
        *pathOut = path;
    return true;
}

// A visible node left out of the build: the job preview no longer shows it
// either. The preview reads the tray on its own and knows the node by its
// place in the tray file.
void HideInJobPreview(VxNode& node) {
    // A node that is already hidden is passed over, so this has to run before the caller clears
    // the visible flag. The cast relies on the light scene graph, hence the test of
    // bUseSceneGeometry before it.
    if (node.GetVisibleFlag() == 1 && !bUseSceneGeometry() && node.GetInfo())
        JobPreviewHideNode(JobPreviewNodeKey(static_cast<const QxNode_*>(node.GetInfo())).c_str());
}

// Goes depth first and answers 1 to go on or 0 to stop; a 0 is passed straight up, so no further
// sibling is visited. A skipped node counts as going on. A stop in an assembly's step records no
// error node, unlike a stop in a model's.
int Visit(VxNode& node, const NodeStep& modelStep, const NodeStep& assemblyStep,
          bool withExcluded) {
    if (!withExcluded && Marked(node, "Exclude from Build")) {
        HideInJobPreview(node);
        return 1;
    }
    if (!IsGroupLike(node)) {
        if (!modelStep || modelStep(node))
            return 1;
        // The model the walk stopped at: callers name it (GetErrorNode) by
        // its node's number in the tray document.
        std::string number;
        if (node.GetPropertyUserData("QxNumber", number) == QxErrorNone)
            TheApp().SetErrorNode(std::atoi(number.c_str()));
        return 0;
    }
    // GetNextNode runs on the old child before reset deletes it.
    for (std::unique_ptr<VxNode> child(node.GetFirstChild()); child && !child->IsNullNode();
         child.reset(child->GetNextNode()))
        if (!Visit(*child, modelStep, assemblyStep, withExcluded))
            return 0;
    if (assemblyStep && bVxIsAssemblyNode(&node, 0))
        return assemblyStep(node) ? 1 : 0;
    return 1;
}

std::string TrayFolder(VxScene& scene) {
    return std::filesystem::path(scene.GetModelFileName()).parent_path().string();
}

// The node, or the outermost assembly it belongs to: what a mark on a part
// stands for.
template <typename F> int OnBuildUnit(VxNode& node, F f) {
    // `assembly` is deleted on return, so `f` must not keep a reference to the unit it is given.
    std::unique_ptr<VxNode> assembly(pGetAssemblyNode(&node));
    return f(assembly && !assembly->IsNullNode() ? *assembly : node);
}

void Colour(VxNode& node, uint32_t rgb) {
    VxColor c{uint8_t(rgb & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t((rgb >> 16) & 0xFF)};
    if (bVxIsAssemblyNode(&node, 0))
        SetAssemblyNodeColor(&node, c);
    else
        node.SetPropertyColor(c);
}

// The node's placement in the tray: on the light scene graph with the
// matrices of all its groups, as the build places it.
QxMatrix Placement(VxNode& node) {
    if (!bUseSceneGeometry() && node.GetInfo())
        return NodePlacement(static_cast<const QxNode_*>(node.GetInfo()));
    // Cells are stored row by row, so row 3, column 1 lands in Data()[13], the move in Y. If the
    // matrix cannot be read, the placement is returned as constructed.
    QxMatrix placement;
    std::unique_ptr<VxMatrix> m(GetVxMatrix());
    if (m && node.GetPropertyMatrix(*m, 0) == QxErrorNone)
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                placement.Data()[row * 4 + col] = m->Cell(row, col);
    return placement;
}

} // namespace

bool IsModelNode(VxNode& node, bool fileMustExist) {
    return IsModelNodeIn(node, {}, fileMustExist, nullptr);
}

int ScanNodes(VxScene& scene, const NodeStep& modelStep, const NodeStep& assemblyStep,
              bool withExcluded) {
    // Cleared first, so that a walk that runs to its end does not leave the error node of an
    // earlier one.
    TheApp().SetErrorNode(0);
    VxNode& top = scene.GetFirstTopNode(); // the scene's own
    if (top.IsNullNode())
        return 1;
    if (!Visit(top, modelStep, assemblyStep, withExcluded))
        return 0;
    for (std::unique_ptr<VxNode> next(top.GetNextNode()); next && !next->IsNullNode();
         next.reset(next->GetNextNode()))
        if (!Visit(*next, modelStep, assemblyStep, withExcluded))
            return 0;
    return 1;
}

// Runs up to four walks in a fixed order: mark what is outside, count what is left, check the
// materials, mark again. Marking has to come before counting: of three models with one outside,
// two are counted, and with all three outside the answer is -1. An exception on the way gives -2.
int CheckTray(VxScene& scene, const TrayMaterialRules& rules) {
    std::string inside;
    const bool insideOnly = scene.GetUserData("Build Inside tray only", "Build Inside tray only",
                                              inside) == QxErrorNone &&
                            !inside.empty() && std::atoi(inside.c_str()) != 0;
    int result = -2;
    try {
        const std::string trayPath = scene.GetModelFileName();
        const std::string folder = TrayFolder(scene);
        // Only the models inside the tray are built: a model (or the
        // assembly it belongs to) marked outside is left out of the build.
        const NodeStep excludeOutside = [&](VxNode& node) {
            if (!IsModelNodeIn(node, folder, true, nullptr))
                return 1;
            // A part outside takes its whole assembly out with it.
            const bool partOutside = Marked(node, "Outside Build Tray");
            return OnBuildUnit(node, [&](VxNode& unit) {
                if (partOutside || Marked(unit, "Outside Build Tray")) {
                    unit.SetPropertyUserData("Exclude from Build", "1");
                    HideInJobPreview(unit);
                    unit.SetVisibleFlag(0);
                }
                return 1;
            });
        };
        if (insideOnly)
            ScanNodes(scene, excludeOutside, {}, false);
        int count = 0;
        const NodeStep countModel = [&](VxNode& node) {
            if (!IsModelNodeIn(node, folder, true, nullptr))
                return 1;
            if (insideOnly && OnBuildUnit(node, [](VxNode& unit) {
                    return Marked(unit, "Exclude from Build") ? 1 : 0;
                }))
                return 1;
            // The walk has already skipped nodes marked with 1, so what goes here can only be
            // another value, such as "0".
            node.RemovePropertyUserData("Exclude from Build");
            ++count;
            return 1;
        };
        ScanNodes(scene, countModel, {}, false);
        if (count == 0) {
            result = -1;
        } else {
            scene.SetUserData("Tray", "OrigPath", trayPath.c_str());
            result = 0;
            if (rules.check) {
                const NodeStep checkMaterial = [&](VxNode& node) {
                    std::string path;
                    if (!IsModelNodeIn(node, folder, false, &path))
                        return 1;
                    node.SetPropertyUserData("OrigPath", path.c_str());
                    // A model without a material of its own prints in the
                    // job's first material.
                    const std::string material = sVxGetMaterial(&node, 0);
                    if (material.empty() ||
                        std::find(rules.trayMaterials.begin(), rules.trayMaterials.end(),
                                  material) != rules.trayMaterials.end() ||
                        IsCompositeMaterial(rules.composites, material))
                        return 1;
                    return 0;
                };
                // The walk ends at the first model whose material fails, and its number, if it has
                // one, is left as the error node.
                if (!ScanNodes(scene, checkMaterial, {}, false))
                    result = -3;
            }
        }
        // Not run after a failed check, because a new walk would reset the error node that check
        // recorded.
        if (result == 0 && insideOnly)
            ScanNodes(scene, excludeOutside, {}, false);
    } catch (...) {
        result = -2;
    }
    return result;
}

// Works in three stages, with marked nodes included in the walks: remove the built models, clear
// the marks of the models left out, then clear those of the assemblies. An assembly keeps its mark
// until the last stage because its parts are recognised as left out through it.
int RemoveBuiltNodes(VxScene& scene) {
    const std::string folder = TrayFolder(scene);
    bool removed = false;
    // The built models go first; the marks of the others are cleared only
    // once none is left, so no later pass takes a model left out for a
    // built one.
    bool restoreMode = false;
    const NodeStep restoreExcluded = [&](VxNode& node) {
        if (!IsModelNodeIn(node, folder, false, nullptr))
            return 1;
        const bool excluded = Marked(node, "Exclude from Build") ||
                              OnBuildUnit(node, [](VxNode& unit) {
                                  return Marked(unit, "Exclude from Build") ? 1 : 0;
                              }) != 0;
        if (excluded) {
            if (restoreMode) {
                node.RemovePropertyUserData("Exclude from Build");
                node.SetVisibleFlag(1);
            }
            return 1;
        }
        // A node that cannot be removed stays: the walk must not start
        // again for ever.
        if (node.RemoveNode() != QxErrorNone)
            return 1;
        removed = true;
        return 0; // the walk starts again on the changed tree
    };
    // A removal ends the walk, so removing three models takes four walks, the last of which finds
    // nothing to remove.
    do {
        removed = false;
        ScanNodes(scene, restoreExcluded, {}, true);
    } while (removed);
    // The step holds this flag by reference, so the same lambda now clears the marks it passed
    // over before.
    restoreMode = true;
    ScanNodes(scene, restoreExcluded, {}, true);
    const NodeStep clearAssembly = [](VxNode& assembly) {
        if (Marked(assembly, "Exclude from Build")) {
            assembly.RemovePropertyUserData("Exclude from Build");
            assembly.SetVisibleFlag(1);
        }
        return 1;
    };
    return ScanNodes(scene, {}, clearAssembly, true);
}

TrayMaterialRules StationMaterialRules(CLayerSectionApp& app, VxScene& scene) {
    TrayMaterialRules rules;
    // When this is false the lists stay empty and CheckTray skips its material walk.
    rules.check = bVxGetMultiMaterialMode() != 0;
    if (!rules.check)
        return rules;
    // The properties library reads the tray's materials and job type from
    // its current scene.
    VxScene* previous = GetCurrentScene();
    SetScene(&scene);
    GetTrayResins(rules.trayMaterials, -1, false, false);
    const int jobType = CheckJobType();
    SetScene(previous);
    rules.composites = app.LoadCompositeMaterialList(rules.trayMaterials);
    const int type = app.Settings().compose.printerType;
    const bool multiMaterial = IsZMMachine(type, false) || GetNumofMaterialsSupported(type) > 1;
    // The number of materials less one, held between 1 and 2: one material still gives 1, three
    // give 2, and five give 2 as well.
    if (multiMaterial && (jobType & 2) != 0 && jobType != 255)
        rules.extraMaterials = std::clamp(int(app.Settings().materials.size()) - 1, 1, 2);
    return rules;
}

int ValidateModelNode(CLayerSectionApp& app, VxNode& node, const std::string& trayFolder) {
    // Tested apart from IsModelNodeIn so that a node of another kind answers 1, while a model-file
    // node that is not checked, such as a box, answers 0.
    if (node.IsNullNode() || node.NodeType() != QxNodeTypeGroup ||
        node.NodeSubType() != QxNodeSubTypeFile || IsTrayNode(&node))
        return 1;
    std::string path;
    if (!IsModelNodeIn(node, trayFolder, false, &path))
        return 0;
    // A model file moved beside its tray is found there.
    if (!Readable(path) && !trayFolder.empty()) {
        // With the tray folder "/trays", a missing "/old/part.stl" is looked for as
        // "/trays/part.stl".
        const std::string beside =
            (std::filesystem::path(trayFolder) / std::filesystem::path(path).filename()).string();
        if (!Readable(beside))
            return 0;
        path = beside;
    }
    ModelSource source;
    source.path = path;
    source.name = std::filesystem::path(path).stem().string();
    source.isSlc = LowerExtension(path) == ".slc" || Marked(node, "SLC");
    QxMatrix placement = Placement(node);
    CModelBoxes boxes;
    const PlacementColors colors = LoadPlacementColors();
    std::string error;
    double box[6];
    const MainFrame_Var& record = app.Settings().record;
    const float* tray = app.Settings().trayBox;
    MeshCheck mesh;
    bool read = boxes.Box(source, placement, box, error);
    if (read) {
        // Compares sizes with the tray's upper limits, not positions: a model from 50 to 250 in X
        // is 200 wide and passes a limit of 200, since only a larger size fails.
        if (box[1] - box[0] > tray[1] || box[3] - box[2] > tray[3] || box[5] - box[4] > tray[5]) {
            Colour(node, colors.outside);
            return 0;
        }
        // Checked where the build would put it: at the tray's left and back.
        placement.Data()[12] -= float(box[0]);
        // With box[3] = 40 and tray[3] = 200 the model moves by 160, which puts its back edge at
        // 200; the X move brings its left edge to 0.
        placement.Data()[13] += float(double(tray[3]) - box[3]);
        // The fallback 25.4 / 600 is about 0.0423, and double drop makes it about 0.0847. The
        // fixed Y step passed below equals 25.4 / 300, the ResolutionY that MeasureAtHeadResY
        // sets.
        const float stepX = (record.ResolutionX > 0 ? record.ResolutionX : 25.4f / 600) *
                            (record.doDoubleDrop ? 2.0f : 1.0f);
        const float stepZ = record.ResolutionZ > 0 ? record.ResolutionZ : 0.03f;
        read = boxes.CheckMesh(source, placement, stepX, 0.08466667f, stepZ, mesh, error);
    }
    if (!read) {
        app.FailJob(kErrModelNotPrepared, EngineMessage(467) + source.name + " (" + error + ")");
        return -1;
    }
    if (mesh.Valid()) {
        if (bUseSceneGeometry())
            node.SetDfltColor(1);
        return 0;
    }
    Colour(node, colors.meshFault);
    // Open edges win: a mesh with 12 open edges and 3 opposite normals stores "Open Edges" = "12"
    // and answers 8, and the 3 is not stored.
    const bool open = mesh.openEdges > 0;
    node.SetPropertyUserData(open ? "Open Edges" : "Opp Normals",
                             std::to_string(open ? mesh.openEdges : mesh.oppositeNormals).c_str());
    // A warning the host shows, unless messages are suppressed.
    if (!app.NoShowMessages())
        platform::prompt::ShowMessage(open ? "Unclosed contours are detected!"
                                           : "Incorrect normals are found!");
    return open ? 8 : 4;
}

int IsValidatedNode(VxNode& node, unsigned* openEdges, unsigned* oppositeNormals) {
    // The caller's values are the starting point and count in the answer: with 3 passed in and no
    // keys on the node, the answer is 0. Start from zeros to ask about the node alone. A null
    // pointer counts as 0.
    unsigned open = openEdges ? *openEdges : 0, opposite = oppositeNormals ? *oppositeNormals : 0;
    std::string value;
    if (node.GetPropertyUserData("Open Edges", value) == QxErrorNone)
        open = unsigned(std::strtoul(value.c_str(), nullptr, 10));
    if (node.GetPropertyUserData("Opp Normals", value) == QxErrorNone)
        opposite = unsigned(std::strtoul(value.c_str(), nullptr, 10));
    if (openEdges)
        *openEdges = open;
    if (oppositeNormals)
        *oppositeNormals = opposite;
    return open + opposite == 0 ? 1 : 0;
}

// Sets the build resolution to 300 until RestoreSavedBuildResY puts the saved value back. A second
// call before that would save 300 in its place. The half-Y flags and ResolutionY are not saved.
void CLayerSectionApp::MeasureAtHeadResY() {
    const float printedResY = m_Settings.record.BuildResY; // packed: by value
    m_SavedBuildResY = printedResY;
    m_Settings.record.BuildResY = 300.0f;
    if (m_bHalfY) {
        m_bHalfY = false;
        m_Settings.compose.halfY = false;
        m_Settings.record.ResolutionY = 25.4f / 300.0f;
    }
}

// One model that needs it changes the resolution of the whole tray; excluded models do not count.
// Nothing is saved here, so RestoreSavedBuildResY cannot undo it.
void CLayerSectionApp::ChooseBuildResY(const std::vector<ModelSource>& models) {
    if (!m_bHalfY || !m_Settings.decreaseYRes)
        return;
    MainFrame_Var& r = m_Settings.record;
    const bool lower = std::any_of(models.begin(), models.end(), [&](const ModelSource& m) {
        // A negative build style means the job's own: -1 with r.Style 2 counts as 2.
        const int style = m.buildStyle >= 0 ? m.buildStyle : int(r.Style);
        return !m.excluded && (style == 2 || !m.assemblyId.empty());
    });
    if (!lower)
        return;
    m_bHalfY = false;
    m_Settings.compose.halfY = false;
    r.BuildResY = 300.0f;
    r.ResolutionY = 25.4f / 300.0f;
}
