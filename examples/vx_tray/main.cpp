// vx_tray: the tray plug-ins from a shell, on trays the toolkit holds.
//
//   vx_tray profile int|float|string SECTION KEY DEFAULT [--file NAME]
//   vx_tray validate TRAY
//   vx_tray layon TRAY OUT [--mode M]
//   vx_tray layout TRAY OUT [--box X0 Y0 Z0 X1 Y1 Z1]
//   vx_tray geometry TRAY
//   vx_tray pack-asm TRAY OUT.vrndf [--node NAME]
//   vx_tray compose TRAY OUTDIR [--layers FROM TO] [--dpi X Y] [--layer MM]
//   vx_tray split TRAY NODE OUTDIR OUT (--by-size SX SY SZ | --by-number NX NY NZ)
//                 [--gap GX GY GZ] [--mode M] [--world 0|1] [--undo]
//   vx_tray shells TRAY NODE OUTDIR OUT [--mode M] [--undo]
//   vx_tray align TRAY NODE X Y Z DX DY DZ TARGET OUT
//   vx_tray section TRAY PX PY PZ OUT [--view V] [--size W H]
//   vx_tray draw TRAY OUT [--select NAME]...
//
// Boxes are "X0 Y0 Z0 X1 Y1 Z1" in the tray frame, "%.4f"; a model's build
// box holds the margins the build adds and the shrink compensation.
//
// Options of every command: --data DIR (the data folder, whose configuration
// gives the build parameters) and --ini DIR (the folder of "VxStudio.ini").
// Exit codes: 0 done, 1 bad command line, 2 a tray or file that cannot be read.
#include "../common/TrayComposition.h"
#include "../pack_tray/TrayTool.h"
#include "pack/PlacementValidation.h"

#include "BridgeQuintrel/BridgeQuintrel.h"
#include "VxDraw/VxDraw.h"
#include "VxGen/VxBoxes.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "VxHorzSection/VxHorzSection.h"
#include "VxPlaceValidation/VxPlaceValidation.h"
#include "VxPlaneAlignment/VxPlaneAlignment.h"
#include "VxShells/VxShells.h"
#include "VxSplit/VxSplit.h"

#include "qxraster/QxCamera.h"
#include "qxraster/QxRaster.h"
#include "qxscene/QCModelFilePluginAPI.h"
#include "qxscene/QxDocument.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxUI.h"

#include <dlfcn.h>

#include "LinkBase/VxNode.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/SolidSlicer.h"
#include "platform/CommandLine.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vx_tray {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: vx_tray profile int|float|string SECTION KEY DEFAULT [--file NAME]\n"
        "       vx_tray validate TRAY\n"
        "       vx_tray layon TRAY OUT [--mode M]\n"
        "       vx_tray layout TRAY OUT [--box X0 Y0 Z0 X1 Y1 Z1]\n"
        "       vx_tray geometry TRAY\n"
        "       vx_tray pack-asm TRAY OUT.vrndf [--node NAME]\n"
        "       vx_tray compose TRAY OUTDIR [--layers FROM TO] [--dpi X Y] [--layer MM]\n"
        "       vx_tray split TRAY NODE OUTDIR OUT (--by-size SX SY SZ | --by-number NX NY NZ)\n"
        "                     [--gap GX GY GZ] [--mode M] [--world 0|1] [--undo]\n"
        "       vx_tray shells TRAY NODE OUTDIR OUT [--mode M] [--undo]\n"
        "       vx_tray align TRAY NODE X Y Z DX DY DZ TARGET OUT\n"
        "       vx_tray section TRAY PX PY PZ OUT [--view V] [--size W H]\n"
        "       vx_tray draw TRAY OUT [--select NAME]...\n"
        "       options of every command: --data DIR, --ini DIR\n",
        asked, 1);
}

bool Integer(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    value = int(v);
    return end != text && *end == 0;
}

bool Float(const char* text, float& value) {
    char* end = nullptr;
    value = std::strtof(text, &end);
    return end != text && *end == 0;
}

// The arguments after the common options were taken out.
struct Args {
    std::vector<const char*> words;
    std::string file = "VxStudio.ini";
    const char* mode = nullptr;
    const char* node = nullptr;
    std::vector<const char*> box;
    // Three numbers each: --by-size, --by-number, --gap.
    std::vector<const char*> bySize, byNumber, gap;
    const char* world = nullptr;
    const char* view = nullptr;
    std::vector<const char*> select;
    std::vector<const char*> size; // --size W H
    bool undo = false;
    // compose: --data, --layers, --dpi, --layer
    tray_composition::Options compose;
};

bool Open(QxScene& scene, const char* path) {
    if (scene.OpenModelFile(path) != QxErrorNone) {
        std::fprintf(stderr, "vx_tray: %s: %s\n", path, scene.GetLastError().c_str());
        return false;
    }
    return true;
}

bool Save(QxScene& scene, const char* path) {
    if (scene.SaveModelFile(path) != QxErrorNone) {
        std::fprintf(stderr, "vx_tray: %s: %s\n", path, scene.GetLastError().c_str());
        return false;
    }
    return true;
}

std::string Name(const QxNode& node) {
    std::string name;
    node.GetNodeName(name);
    if (name.empty())
        name.append(1, '#').append(std::to_string(node.GetNumber()));
    return name;
}

std::string BoxText(const QxBBox& b) {
    char text[160];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f %.4f %.4f %.4f", double(b.minX),
                  double(b.minY), double(b.minZ), double(b.maxX), double(b.maxY), double(b.maxZ));
    return text;
}

// The build box as placement sees it (margins, shrink compensation).
QxBBox BuildBox(QxNode* node) {
    QxBBox box;
    bVxGetBoundingBox(node, box, 0, true, true, nullptr);
    return box;
}

// "model:" lines of the constraint check (the tray limits and collisions
// the "VxConstraints" switches ask for) after a lay-on.
void PrintConstraintCodes(QxScene& scene) {
    std::vector<VxPlacementCode> codes;
    VxPlacementValidation(&scene, &codes);
    for (const VxPlacementCode& c : codes)
        std::printf("model: %d %s %s\n", c.code, BoxText(BuildBox(c.node)).c_str(),
                    Name(*c.node).c_str());
}

int LayOn(const Args& a) {
    int mode = eVxGetAutoLayOnMode();
    if (a.words.size() != 3 || (a.mode && (!Integer(a.mode, mode) || mode < 0 || mode > 2)))
        return Usage();
    QxScene scene;
    if (!Open(scene, a.words[1]))
        return 2;
    VxPlacementLayOnAllMode(&scene, mode);
    if (!Save(scene, a.words[2]))
        return 2;
    PrintConstraintCodes(scene);
    return 0;
}

// The models a layout places, in scene order.
std::vector<QxNode*> LayoutModels(const QxScene& scene) {
    std::vector<QxNode*> models;
    const QxNode* root = scene.GetFirstTopNode();
    for (int i = 0; root && i < root->GetChildCount(); ++i) {
        QxNode* node = root->GetChild(i);
        QxBBox box;
        if (node->GetType() == QxNode::kTypeGroup && bVxIsObjectNode(node) &&
            node->GetPropertyBoundingBox(box, 0) == QxErrorNone)
            models.push_back(node);
    }
    return models;
}

void PrintPlaces(const char* prefix, const std::vector<QxNode*>& models) {
    for (QxNode* node : models) {
        const int visible = node->GetVisibleFlag();
        QxBBox property;
        node->GetPropertyBoundingBox(property, 0);
        const QxBBox build = BuildBox(node);
        std::printf("%s %d %s %s %s\n", prefix, visible, BoxText(property).c_str(),
                    BoxText(build).c_str(), Name(*node).c_str());
    }
}

int Layout(const Args& a) {
    if (a.words.size() != 3)
        return Usage();
    QxBBox box;
    if (!a.box.empty()) {
        float* corners[6] = {&box.minX, &box.minY, &box.minZ, &box.maxX, &box.maxY, &box.maxZ};
        for (int i = 0; i < 6; ++i)
            if (!Float(a.box[std::size_t(i)], *corners[i]))
                return Usage();
    }
    QxScene scene;
    if (!Open(scene, a.words[1]))
        return 2;
    const std::vector<QxNode*> models = LayoutModels(scene);
    PrintPlaces("before:", models);
    VxAutoLayoutReport report{};
    const int fitted = VxPlacementAutoLayoutReport(&scene, &box, &report);
    PrintPlaces("after:", models);
    std::printf("area: %s\n", BoxText(report.area).c_str());
    std::printf("offsets: %.4f %.4f %.4f\n", double(report.offset[0]), double(report.offset[1]),
                double(report.offset[2]));
    std::printf("maxlevel: %d\nplaced: %d\noverflow: %d\nfitted: %d\n", report.maxLevel,
                report.placed, report.overflow, fitted);
    return Save(scene, a.words[2]) ? 0 : 2;
}

int Profile(const Args& a) {
    if (a.words.size() != 5)
        return Usage();
    const std::string kind = a.words[1];
    const char* section = a.words[2];
    const char* key = a.words[3];
    const char* fallback = a.words[4];
    const CVxProfile profile(a.file.c_str());
    if (kind == "int") {
        int value = 0;
        if (!Integer(fallback, value))
            return Usage();
        std::printf("value: %d\n", profile.GetInt(section, key, value));
    } else if (kind == "float") {
        float value = 0;
        if (!Float(fallback, value))
            return Usage();
        std::printf("value: %g\n", double(profile.GetFloat(section, key, value)));
    } else if (kind == "string") {
        std::printf("value: %s\n", profile.GetString(section, key, fallback).c_str());
    } else {
        return Usage();
    }
    return 0;
}

// Each model's triangles as the slicer gets them through the scene bridge.
int Geometry(const Args& a) {
    if (a.words.size() != 2)
        return Usage();
    QxScene scene;
    if (!Open(scene, a.words[1]))
        return 2;
    const QxNode* root = scene.GetFirstTopNode();
    for (QxNode* n = root->GetFirstChild(); n; n = n->GetNextInTree(root)) {
        if (!n->IsModel())
            continue;
        std::unique_ptr<VxNode> node(GetNodeEx(n));
        Database* filled = nullptr;
        const int dropped = node->GetGeometry(0, &filled, true);
        std::unique_ptr<Database> db(filled);
        if (dropped < 0 || !db) {
            std::fprintf(stderr, "vx_tray: %s: %s has no triangles\n", a.words[1],
                         Name(*n).c_str());
            return 2;
        }
        std::printf("geometry: %d %d %d %s\n", db->m_nVertices, db->m_nTriangles, dropped,
                    Name(*n).c_str());
    }
    return 0;
}

// The first node of that name below the root, in tree order.
QxNode* FindNamed(const QxScene& scene, const char* name) {
    const QxNode* root = scene.GetFirstTopNode();
    for (QxNode* n = root->GetFirstChild(); n; n = n->GetNextInTree(root))
        if (!n->IsGeometryChild() && Name(*n) == name)
            return n;
    return nullptr;
}

// A tray opened and one of its nodes found, or exit 2 and one line.
QxNode* OpenWithNode(QxScene& scene, const char* tray, const char* name) {
    if (!Open(scene, tray))
        return nullptr;
    QxNode* node = FindNamed(scene, name);
    if (!node)
        std::fprintf(stderr, "vx_tray: %s: no node named %s\n", tray, name);
    return node;
}

bool Three(const std::vector<const char*>& words, float out[3]) {
    for (int k = 0; k < 3; ++k)
        if (!Float(words[std::size_t(k)], out[k]))
            return false;
    return true;
}

// The dialogs' folder questions as a user answering "Yes" to keeping an
// existing folder: nothing is browsed for.
class YesPrompts : public VxFolderPrompts {
public:
    explicit YesPrompts(const char* (*strings)(int)) : m_Strings(strings) {}
    int Ask(int id, bool yesNoCancel) override {
        if (!yesNoCancel)
            std::fprintf(stderr, "%s\n", m_Strings(id));
        return yesNoCancel ? kYes : kCancel;
    }
    void Tell(int id) override { std::fprintf(stderr, "%s\n", m_Strings(id)); }
    bool Browse(std::string&) override { return false; }

private:
    const char* (*m_Strings)(int);
};

// "WHAT: K FILE" for each piece written to a file, then "WHATs: N".
void PrintPieces(const char* what, const std::vector<std::string>& files) {
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!files[i].empty())
            std::printf("%s: %zu %s\n", what, i + 1, files[i].c_str());
    std::printf("%ss: %zu\n", what, files.size());
}

// The tray written after the step, or after undoing it.
int Finish(QxScene& scene, const Args& a, const char* out) {
    if (a.undo)
        scene.Undo().Undo(1);
    return Save(scene, out) ? 0 : 2;
}

// The "Split Object" dialog filled in and confirmed, then the split.
int Split(const Args& a) {
    int mode = 0, world = 0;
    float values[3], gap[3];
    if (a.words.size() != 5 || a.bySize.empty() == a.byNumber.empty() ||
        !Three(a.bySize.empty() ? a.byNumber : a.bySize, values) ||
        (!a.gap.empty() && !Three(a.gap, gap)) ||
        (a.mode && (!Integer(a.mode, mode) || mode < 0 || mode > 2)) ||
        (a.world && (!Integer(a.world, world) || world < 0 || world > 1)))
        return Usage();
    QxScene scene;
    QxNode* node = OpenWithNode(scene, a.words[1], a.words[2]);
    if (!node)
        return 2;
    CSplitNode op(node);
    if (a.mode)
        op.m_nMode = mode;
    if (a.world)
        op.m_nWorldCoord = world;
    if (!a.gap.empty())
        std::copy(gap, gap + 3, op.m_fGap);
    VxSplitChoice choice;
    choice.Init(op);
    choice.byNumber = a.bySize.empty() ? 1 : 0;
    std::copy(values, values + 3, choice.byNumber ? choice.count : choice.size);
    choice.Recompute();
    int field = 0;
    if (const int refusal = choice.Check(field)) {
        std::fprintf(stderr, "%s\n", VxSplitString(refusal));
        return 1;
    }
    std::string format;
    if (op.m_nMode != 1) {
        choice.folder = a.words[3];
        YesPrompts prompts(VxSplitString);
        if (!VxPrepareDestinationFolder(choice.folder, prompts))
            return 1;
        format = VxExpandFilesFormat(node, "VxSplit", "${Dir}/${File}_Part${ID}.${Ext}",
                                     choice.folder, true);
    }
    float size[3];
    choice.PartSize(size);
    if (!op.Split(size, format.c_str())) {
        std::fprintf(stderr, "vx_tray: %s: %s\n", a.words[1], op.GetSplit().GetLastError().c_str());
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 0; i < op.GetSplit().GetPartCount(); ++i)
        files.push_back(op.GetSplit().GetPartFile(i));
    PrintPieces("part", files);
    return Finish(scene, a, a.words[4]);
}

// The "Split to Shells" dialog confirmed with OUTDIR, then the separation.
int Shells(const Args& a) {
    int mode = 0;
    if (a.words.size() != 5 || (a.mode && (!Integer(a.mode, mode) || mode < 0 || mode > 2)))
        return Usage();
    QxScene scene;
    QxNode* node = OpenWithNode(scene, a.words[1], a.words[2]);
    if (!node)
        return 2;
    CShellsNode op(node);
    if (a.mode)
        op.m_nMode = mode;
    std::string folder = a.words[3];
    YesPrompts prompts(VxShellsString);
    if (op.m_nMode != 1 && !VxPrepareDestinationFolder(folder, prompts))
        return 1;
    if (!op.Separate(op.FilesFormat(folder).c_str())) {
        std::fprintf(stderr, "vx_tray: %s: %s\n", a.words[1],
                     op.GetShells().GetLastError().c_str());
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 0; i < op.GetShells().GetShellCount(); ++i)
        files.push_back(op.GetShells().GetShellFile(i));
    PrintPieces("shell", files);
    return Finish(scene, a, a.words[4]);
}

// Draw masks scanned in the plane mode: the plane marker's (2) and the tray
// box's (8), not the model boxes' (1) or the selection frames' (4).
constexpr unsigned kAlignScanMask = 2 | 8;

// Plane mode on, a face picked by the ray, then the alignment in one undo
// step as the tray application's align commands run it.
int Align(const Args& a) {
    float ray[6];
    int target = 0;
    if (a.words.size() != 11 || !Integer(a.words[9], target) || target < 0 || target > 5)
        return Usage();
    for (int i = 0; i < 6; ++i)
        if (!Float(a.words[std::size_t(3 + i)], ray[i]))
            return Usage();
    QxDocument document;
    VxCreatePlaneAlignEvents(&document);
    // The tray document's drawings too: opening remakes those a tray was
    // saved with, as the pick then meets them.
    VxCreateDrawEvents(&document);
    if (!document.OnOpenDocument(a.words[1])) {
        std::fprintf(stderr, "vx_tray: %s: %s\n", a.words[1],
                     document.GetScene().GetLastError().c_str());
        return 2;
    }
    QxScene& scene = document.GetScene();
    QxNode* node = FindNamed(scene, a.words[2]);
    if (!node) {
        std::fprintf(stderr, "vx_tray: %s: no node named %s\n", a.words[1], a.words[2]);
        return 2;
    }
    // In the plane mode the pick passes through the drawings as the tray
    // document's does (its scan mask then holds only the plane pick and the
    // tray box).
    scene.SetScanMask(kAlignScanMask);
    struct Picked : QxEvents {
        using QxEvents::QxEvents;
        void OnPickedChanged(const QxPickInfo& pick) override { node = pick.node; }
        QxNode* node = nullptr;
    } picked(&scene, 1, 0);
    VxSetPlaneAlignmentMode(&document, 1);
    scene.PickModeClick(ray, ray + 3);
    QxNode* top = picked.node;
    while (top && top->GetParentNode() != scene.GetFirstTopNode())
        top = top->GetParentNode();
    float normal[3];
    if (top != node || !VxCanAlignToPlane(&document) ||
        !VxGetPickedPlaneNormal(&document, normal)) {
        std::fprintf(stderr, "vx_tray: the ray picks no face of %s\n", a.words[2]);
        return 2;
    }
    std::printf("normal: %.6f %.6f %.6f\n", double(normal[0]), double(normal[1]),
                double(normal[2]));
    {
        const char* names[6] = {"Align to Bottom", "Align to Top",  "Align to Front",
                                "Align to Back",   "Align to Left", "Align to Right"};
        QxBatchCommands batch(&scene, names[target]);
        VxSetPlaneAlignmentMode(&document, 0);
        VxAlignToPlane(&document, target);
    }
    QxMatrix m;
    node->GetPropertyMatrix(m, 1);
    std::printf("matrix: %s\n", m.ToString().c_str());
    return Save(scene, a.words[10]) ? 0 : 2;
}

// The section sheet's planes at the slider positions with clipping on, over
// the entry point's box, and the picture of what they keep.
int Section(const Args& a) {
    int p[3] = {0, 0, 0}, width = 128, height = 128;
    QxCamera::View view = QxCamera::kIso;
    if (a.words.size() != 6 || (a.view && !QxCamera::ParseView(a.view, view)) ||
        (!a.size.empty() && (!Integer(a.size[0], width) || !Integer(a.size[1], height) ||
                             width < 1 || height < 1 || width > 8192 || height > 8192)))
        return Usage();
    for (int k = 0; k < 3; ++k)
        if (!Integer(a.words[std::size_t(2 + k)], p[k]) || p[k] < 0 || p[k] > 100)
            return Usage();
    QxScene scene;
    if (!Open(scene, a.words[1]))
        return 2;
    QxBBox box;
    VxSectionEntryBox(&scene, box);
    CHorizontalSection section(&scene, VxSectionRange(box));
    section.clipping = true;
    for (int k = 0; k < 3; ++k)
        section.position[k] = p[k];
    section.SetAll();
    QxRaster raster(width, height);
    raster.SetCamera(QxCamera(view));
    raster.AddScene(scene);
    std::string error;
    if (!QxRaster::WritePicture(a.words[5], raster.Render(), error)) {
        std::fprintf(stderr, "vx_tray: %s\n", error.c_str());
        return 2;
    }
    std::printf("icon: %d %d\n", width, height);
    return 0;
}

// The drawing sinks of a tray document beside its lay-on sink, as the tray
// application makes them, the nodes selected; each drawing listed with its
// master and its box in the tray frame.
int Draw(const Args& a) {
    if (a.words.size() != 3)
        return Usage();
    QxDocument document;
    VxCreateAutoLayOnEvents(&document);
    VxCreateDrawEvents(&document);
    if (!document.OnOpenDocument(a.words[1])) {
        std::fprintf(stderr, "vx_tray: %s: %s\n", a.words[1],
                     document.GetScene().GetLastError().c_str());
        return 2;
    }
    QxScene& scene = document.GetScene();
    for (const char* name : a.select) {
        QxNode* node = FindNamed(scene, name);
        if (!node) {
            std::fprintf(stderr, "vx_tray: %s: no node named %s\n", a.words[1], name);
            return 2;
        }
        scene.SelectNode(node, 1);
    }
    const QxNode* root = scene.GetFirstTopNode();
    for (QxNode* n = root->GetFirstChild(); n; n = n->GetNextInTree(root)) {
        QxNode* master = pVxGetMasterNode(n);
        std::string kind;
        n->GetPropertyUserData("VxType", kind);
        QxBBox box;
        if (!master || n->GetPropertyBoundingBox(box, 0) != QxErrorNone)
            continue;
        std::printf("drawing: %s %d %s %s\n", kind.c_str(), n->GetVisibleFlag(),
                    BoxText(box).c_str(), Name(*master).c_str());
    }
    return Save(scene, a.words[2]) ? 0 : 2;
}

// The package writer of the toolkit's qdb folder ($QX_QDB_DIR, else "qdb"
// beside libqxscene), as the toolkit loads it.
std::unique_ptr<QCModelFilePluginAPI> PackageWriter() {
    std::string folder;
    if (const char* dir = std::getenv("QX_QDB_DIR"); dir && *dir) {
        folder = dir;
    } else {
        Dl_info info{};
        if (!::dladdr(reinterpret_cast<void*>(&QxUI::EvaluatePath), &info) || !info.dli_fname)
            return nullptr;
        folder = std::string(info.dli_fname);
        folder = folder.substr(0, folder.rfind('/'));
        // "qdb" in the build tree, "plugins" in an installation.
        std::error_code ec;
        folder += std::filesystem::is_directory(folder + "/qdb", ec) ? "/qdb" : "/plugins";
    }
    void* library = ::dlopen((folder + "/qdbvrndf.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto make =
        library ? reinterpret_cast<GetQCModelFileAPIFunction>(::dlsym(library, "GetQCModelFileAPI"))
                : nullptr;
    return std::unique_ptr<QCModelFilePluginAPI>(make ? make() : nullptr);
}

int PackAsm(const Args& a) {
    if (a.words.size() != 3)
        return Usage();
    QxScene scene;
    if (!Open(scene, a.words[1]))
        return 2;
    QxNode* node = scene.GetFirstTopNode();
    if (a.node) {
        node = FindNamed(scene, a.node);
        if (!node) {
            std::fprintf(stderr, "vx_tray: no node named %s\n", a.node);
            return 1;
        }
    }
    std::unique_ptr<QCModelFilePluginAPI> writer = PackageWriter();
    if (!writer) {
        std::fprintf(stderr, "vx_tray: the package writer cannot be loaded\n");
        return 2;
    }
    if (!writer->Write(a.words[2], node, nullptr)) {
        std::fprintf(stderr, "vx_tray: %s: the package cannot be written\n", a.words[2]);
        return 2;
    }
    // The models the package holds, counted as the toolkit reads it back.
    QxScene check;
    if (!Open(check, a.words[2]))
        return 2;
    int models = 0;
    const QxNode* root = check.GetFirstTopNode();
    for (const QxNode* n = root->GetFirstChild(); n; n = n->GetNextInTree(root))
        models += n->IsModel() && n->GetParentNode() != root ? 1 : 0;
    std::printf("models: %d\n", models);
    return 0;
}

// A model whose slicer reads the model's node of the toolkit's scene through
// the scene bridge, as slicing in the tray application does; an SLC model is
// read from its file there too (its node holds only a display mesh).
class CBridgeModel : public CModel {
public:
    CBridgeModel(const ModelSource& source, const MainFrame_Var& record,
                 const ModelContext& context, QxNode* node)
        : CModel(source, record, context), m_pNode(node) {}

protected:
    int InitSlicer(CSolidSlicer& slicer) override {
        if (m_Source.isSlc)
            return CModel::InitSlicer(slicer);
        return m_pNode ? slicer.InitFromNode(m_pNode, "", m_Source.matrix, &m_Props, 100.0f, true,
                                             false, false, 0, 0, 0, false, m_Context.trayTop)
                       : 0;
    }

private:
    QxNode* m_pNode;
};

// A node's place in its tree as the engine names the models of a tray file:
// "#0" for the root, then each node's index among its siblings ("#0/2/1").
std::string PlaceKey(const QxNode* node) {
    std::vector<int> path;
    for (; node; node = node->GetParentNode()) {
        int index = 0;
        for (const QxNode* n = node->GetPrevNode(); n; n = n->GetPrevNode())
            ++index;
        path.push_back(index);
    }
    std::string key;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        key.append(1, it == path.rbegin() ? '#' : '/').append(std::to_string(*it));
    return key;
}

// The tray's validation is the build engine's, as validate_tray and the tray
// application's validation run it, so that the three give one answer on a
// tray and station. Its findings are shown per model as the constraint check
// shows them: code 1 outside, 2 colliding, 3 both.
int Validate(const Args& a) {
    if (a.words.size() != 2)
        return Usage();
    QxScene scene;
    if (!Open(scene, a.words[1]))
        return 2;
    EngineSettings settings;
    Machine_Var machine;
    if (!traytool::Configure("vx_tray", a.compose.dataDir, settings, machine))
        return 2;
    traytool::Tray tray;
    TrayScan scan;
    if (!traytool::ReadTray(a.words[1], tray) || !ScanTrayFile(tray.path, scan)) {
        std::fprintf(stderr, "vx_tray: %s: %s\n", a.words[1],
                     (tray.error.empty() ? scan.error : tray.error).c_str());
        return 2;
    }
    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    ValidationOptions options;
    options.machine = machine;
    ValidationReport report;
    const int bits = PlacementValidation(app, tray.root.get(), tray.folder, options, {}, report);
    if (bits < 0 || !report.unreadable.empty()) {
        std::fprintf(stderr, "vx_tray: %s: %s\n", a.words[1], app.GetErrorText().c_str());
        return 2;
    }
    std::map<std::string, int> codeOfLabel;
    for (const PlacementFinding& f : report.findings) {
        if (f.kind == PlacementFinding::kOutside)
            codeOfLabel[f.a] |= 1;
        if (f.kind == PlacementFinding::kCollision) {
            codeOfLabel[f.a] |= 2;
            codeOfLabel[f.b] |= 2;
        }
    }
    // The engine names a model by its file's base name, repeats as NAME#2,
    // NAME#3... in tray order; its place in the tree finds the toolkit's node.
    std::map<std::string, int> seen, codeOfPlace;
    for (const ModelSource& m : scan.models) {
        const int k = ++seen[m.name];
        codeOfPlace[m.trayKey] = codeOfLabel[k == 1 ? m.name : m.name + "#" + std::to_string(k)];
    }
    const QxNode* root = scene.GetFirstTopNode();
    for (QxNode* n = root ? root->GetFirstChild() : nullptr; n; n = n->GetNextInTree(root))
        if (n->IsModel())
            std::printf("model: %d %s %s\n", codeOfPlace[PlaceKey(n)], BoxText(BuildBox(n)).c_str(),
                        Name(*n).c_str());
    std::printf("valid: %d\n", report.findings.empty() ? 1 : 0);
    return 0;
}

// The tray held by the toolkit, composed by the build engine as compose_tray
// composes it, with every model's slicer reading the model's node through
// the scene bridge instead of its file.
int Compose(const Args& a) {
    if (a.words.size() != 3)
        return Usage();
    const std::string tray = a.words[1];
    QxScene scene;
    if (!Open(scene, a.words[1]))
        return 2;
    std::map<std::string, QxNode*> nodes;
    const QxNode* root = scene.GetFirstTopNode();
    for (QxNode* n = root->GetFirstChild(); n; n = n->GetNextInTree(root))
        if (n->IsModel())
            nodes[PlaceKey(n)] = n;
    // The engine walks the tray file for the models and their settings; each
    // model it builds must be a node of the same file in the toolkit's tree.
    TrayScan scan;
    if (!ScanTrayFile(tray, scan)) {
        std::fprintf(stderr, "vx_tray: %s: %s\n", a.words[1], scan.error.c_str());
        return 2;
    }
    for (const ModelSource& m : scan.models) {
        const auto found = nodes.find(m.trayKey);
        if (!m.excluded &&
            (found == nodes.end() ||
             std::filesystem::path(found->second->GetPropertyFileName()).filename() !=
                 std::filesystem::path(m.path).filename())) {
            std::fprintf(stderr, "vx_tray: %s: the scene holds no model %s at %s\n", a.words[1],
                         m.name.c_str(), m.trayKey.c_str());
            return 2;
        }
    }
    EngineSettings settings;
    if (!tray_composition::MakeSettings("vx_tray", tray, a.compose, settings))
        return 2;
    // Scene nodes are the toolkit's, as in the tray application.
    SetBuildMode(0);
    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    app.SetModelFactory([&nodes](const ModelSource& source, const MainFrame_Var& record,
                                 const ModelContext& context) -> std::unique_ptr<CModel> {
        const auto found = nodes.find(source.trayKey);
        return std::make_unique<CBridgeModel>(source, record, context,
                                              found == nodes.end() ? nullptr : found->second);
    });
    const int code = tray_composition::ComposeLayers("vx_tray", app, tray, a.words[2], a.compose);
    app.SetModelFactory({});
    return code;
}

int Run(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--layers" || arg == "--dpi" || arg == "--layer") {
            const int taken = tray_composition::ParseOption(argc, argv, i, a.compose);
            if (taken <= 0)
                return Usage();
            i += taken - 1;
        } else if (arg == "--box" && i + 6 < argc) {
            a.box.assign(argv + i + 1, argv + i + 7);
            i += 6;
        } else if ((arg == "--by-size" || arg == "--by-number" || arg == "--gap") && i + 3 < argc) {
            auto& three = arg == "--by-size" ? a.bySize : arg == "--by-number" ? a.byNumber : a.gap;
            three.assign(argv + i + 1, argv + i + 4);
            i += 3;
        } else if (arg == "--size" && i + 2 < argc) {
            a.size.assign(argv + i + 1, argv + i + 3);
            i += 2;
        } else if (arg == "--select" && i + 1 < argc) {
            a.select.push_back(argv[++i]);
        } else if (arg == "--view" && i + 1 < argc) {
            a.view = argv[++i];
        } else if (arg == "--world" && i + 1 < argc) {
            a.world = argv[++i];
        } else if (arg == "--undo") {
            a.undo = true;
        } else if ((arg == "--data" || arg == "--ini" || arg == "--file" || arg == "--mode" ||
                    arg == "--node") &&
                   i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--data") {
                a.compose.dataDir = value;
                setenv("VARNO_DATA_DIR", value, 1);
            } else if (arg == "--ini")
                setenv("VARNO_INI_DIR", value, 1);
            else if (arg == "--mode")
                a.mode = value;
            else if (arg == "--node")
                a.node = value;
            else
                a.file = value;
        } else {
            a.words.push_back(argv[i]);
        }
    }
    if (a.words.empty())
        return Usage();
    const std::string command = a.words[0];
    if (command == "profile")
        return Profile(a);
    if (command == "validate")
        return Validate(a);
    if (command == "layon")
        return LayOn(a);
    if (command == "layout")
        return Layout(a);
    if (command == "geometry")
        return Geometry(a);
    if (command == "pack-asm")
        return PackAsm(a);
    if (command == "compose")
        return Compose(a);
    if (command == "split")
        return Split(a);
    if (command == "shells")
        return Shells(a);
    if (command == "align")
        return Align(a);
    if (command == "section")
        return Section(a);
    if (command == "draw")
        return Draw(a);
    return Usage();
}

} // namespace vx_tray

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return vx_tray::Usage(true);
    std::setlocale(LC_ALL, "C");
    return vx_tray::Run(argc, argv);
}
