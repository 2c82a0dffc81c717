// qx_tool: the toolkit scene from a shell. Reads trays and models, lists
// their nodes and data, and edits trays in named undo steps.
//
//   qx_tool info FILE [--data]
//   qx_tool pick FILE X Y Z DX DY DZ | qx_tool pick FILE --rays RAYFILE
//   qx_tool icon FILE OUT [--size W H] [--view V] [--clip-top Z]
//   qx_tool split FILE OUTDIR (--size SX SY SZ | --plane A B C D...)
//   qx_tool shells FILE OUTDIR [--flags F] [--epsilon E]
//   qx_tool pack TRAY PACK | qx_tool unpack PACK DIR
//   qx_tool edit FILE OUT [--move NAME DX DY DZ | --rotate NAME AX AY AZ |
//                          --remove NAME]... [--undo N] [--redo N]
//
// Exit codes: 0 done, 1 bad command line or unknown node, 2 a file missing,
// cut short or not a model.
#include "platform/CommandLine.h"
#include "qxraster/QxCamera.h"
#include "qxraster/QxRaster.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxShells.h"
#include "qxscene/QxSplit.h"
#include "qxscene/QxUI.h"

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qx_tool {

// Commands return this result straight from a failed argument check, so it becomes the exit code.
// `asked` is true only when main has seen a request for help; everywhere else the usage text
// answers a bad command line.
int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: qx_tool info FILE [--data]\n"
        "       qx_tool pick FILE (X Y Z DX DY DZ | --rays RAYFILE)\n"
        "       qx_tool icon FILE OUT [--size W H] [--view V] [--clip-top Z]\n"
        "       qx_tool split FILE OUTDIR (--size SX SY SZ | --plane A B C D...)\n"
        "       qx_tool shells FILE OUTDIR [--flags F] [--epsilon E]\n"
        "       qx_tool pack TRAY PACK\n"
        "       qx_tool unpack PACK DIR\n"
        "       qx_tool edit FILE OUT [--move NAME DX DY DZ | --rotate NAME AX AY AZ |"
        " --remove NAME]... [--undo N] [--redo N]\n",
        asked);
}

// Accepts a number only if it fills the whole text. "1.5" passes; "1.5mm" fails because strtod
// stops at the m, and an empty text fails because nothing was read. "inf" and "nan" do parse, so
// isfinite turns them away, along with input that overflows a double. `value` is written even on
// failure, so use it only after true.
bool Number(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(value);
}

// Opens FILE into `scene`; false after the one line that names the file and
// the reason.
bool Open(QxScene& scene, const char* path) {
    // The type is tested before the open so that a file of the wrong kind gets its own message
    // rather than the scene's last error.
    if (QxScene::GetFileType(path) == 0) {
        std::fprintf(stderr, "qx_tool: %s: not a model or tray file\n", path);
        return false;
    }
    if (scene.OpenModelFile(path) != QxErrorNone) {
        std::fprintf(stderr, "qx_tool: %s: %s\n", path, scene.GetLastError().c_str());
        return false;
    }
    return true;
}

// "#N" names a node by its number.
std::string NumberName(const QxNode& node) {
    // The longest text is "#-2147483648", 12 characters and the terminator, so 16 bytes hold any
    // 32-bit number.
    char text[16];
    std::snprintf(text, sizeof text, "#%d", node.GetNumber());
    return text;
}

// The fallback means a node without a name still prints a label, and Find accepts that same label
// back on the command line.
std::string Name(const QxNode& node) {
    std::string name;
    node.GetNodeName(name);
    return name.empty() ? NumberName(node) : name;
}

// Triangles and placed volume of a node's subtree; a mesh's volume scales
// with the determinant of the matrix that places it.
void Measure(const QxNode& node, long long& triangles, double& volume) {
    // Totals are added to, not set, so the caller must start both at zero. A node without a mesh
    // adds nothing itself but its children are still visited. Geometry children are included,
    // which is how their triangles reach the node that PrintNodes lists.
    if (const auto& mesh = node.GetPolygonList()) {
        QxMatrix m = node.GetMeshMatrix();
        m *= node.GetTrayMatrix();
        // A mesh of volume 10 scaled by 2 on all three axes has determinant 8 and counts as 80.
        // Moves and turns leave the determinant at 1, so they don't change the volume.
        const double det = m.LinearDeterminant();
        triangles += mesh->GetTriangleCount();
        volume += mesh->Volume() * det;
    }
    for (int i = 0; i < node.GetChildCount(); ++i)
        Measure(*node.GetChild(i), triangles, volume);
}

// Ends without a newline so that PrintNodes can put the node's name on the same line; Info adds
// its own line end.
void PrintBox(const char* prefix, const QxBBox& b) {
    std::printf("%s%.4f %.4f %.4f %.4f %.4f %.4f", prefix, double(b.minX), double(b.minY),
                double(b.minZ), double(b.maxX), double(b.maxY), double(b.maxZ));
}

// Prints one tab-separated line per entry, with system keys marked by a "sys:" prefix so they can
// be told from the others.
void PrintData(const QxNode& node, const std::string& name) {
    for (const std::string& entry : node.GetData().List().Entries()) {
        // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". With no '=' the
        // position is npos, substr then returns the whole entry as the key, and the value is left
        // empty.
        const std::size_t eq = entry.find('=');
        const std::string key = entry.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
        const bool sys = QxNode::IsSysData(key.c_str());
        std::printf("data: %s\t%s%s\t%s\n", name.c_str(), sys ? "sys:" : "", key.c_str(),
                    value.c_str());
    }
}

// Walks depth first, so a parent's line comes before those of its children and `depth` is what
// lets a reader rebuild the tree. A geometry child is skipped together with everything below it.
// Measure runs again over the subtree at each level, so deep trees cost more than one pass.
void PrintNodes(const QxNode& parent, int depth, bool data) {
    for (int i = 0; i < parent.GetChildCount(); ++i) {
        const QxNode& node = *parent.GetChild(i);
        if (node.IsGeometryChild())
            continue;
        // Declared inside the loop because Measure adds to what it is given; outside it, each node
        // would carry its earlier siblings' totals.
        long long triangles = 0;
        double volume = 0;
        Measure(node, triangles, volume);
        QxBBox box;
        node.GetPropertyBoundingBox(box, 0);
        const std::string name = Name(node);
        std::printf("node: %d %d %d %lld", depth, node.GetType(), node.GetSubType(), triangles);
        PrintBox(" ", box);
        std::printf(" %s\n", name.c_str());
        if (data)
            PrintData(node, name);
        PrintNodes(node, depth + 1, data);
    }
}

int Info(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--data") != 0))
        return Usage();
    QxScene scene;
    if (!Open(scene, argv[2]))
        return 2;
    const QxNode& root = *scene.GetFirstTopNode();
    int nodes = 0, models = 0;
    // The walk starts after the root, so the root itself is not counted, just as PrintNodes
    // doesn't list it.
    for (const QxNode* n = root.GetNextInTree(&root); n; n = n->GetNextInTree(&root))
        if (!n->IsGeometryChild()) {
            ++nodes;
            models += n->IsModel() ? 1 : 0;
        }
    long long triangles = 0;
    double volume = 0;
    Measure(root, triangles, volume);
    QxBBox box;
    root.GetPropertyBoundingBox(box, 0);
    std::printf("type: %d\nnodes: %d\nmodels: %d\ntriangles: %lld\nvolume: %.3f\n",
                QxScene::GetFileType(argv[2]), nodes, models, triangles, volume);
    PrintBox("box: ", box);
    std::printf("\n");
    // Four arguments can only mean --data here, since the check at the top refused any other
    // fourth word.
    PrintNodes(root, 1, argc == 4);
    return 0;
}

// `ray` holds the origin in its first three numbers and the direction in the last three. A miss
// prints a line too, so output lines stay in step with the input rays, and it doesn't change the
// exit code.
void PrintPick(const QxScene& scene, const float ray[6]) {
    QxPickInfo info;
    if (!scene.Pick(ray, ray + 3, info)) {
        std::printf("miss\n");
        return;
    }
    std::printf("hit: %.4f %.4f %.4f %.4f %.4f %.4f %.4f %s\n", double(info.point[0]),
                double(info.point[1]), double(info.point[2]), double(info.normal[0]),
                double(info.normal[1]), double(info.normal[2]), double(info.distance),
                Name(*info.node).c_str());
}

// Rays: six numbers a line (origin, direction); blank lines and lines
// starting with '#' are skipped.
int Pick(int argc, char** argv) {
    // Rays from either source are gathered before the scene is opened, so a malformed one ends the
    // command before any model is loaded or any result printed.
    std::vector<std::array<float, 6>> rays;
    if (argc == 5 && std::strcmp(argv[3], "--rays") == 0) {
        std::FILE* in = std::fopen(argv[4], "r");
        if (!in) {
            std::fprintf(stderr, "qx_tool: %s: cannot be read\n", argv[4]);
            return 2;
        }
        char line[1024];
        // The count goes up in the loop header, so skipped lines are counted too and the number in
        // the error message matches the file.
        for (int number = 1; std::fgets(line, sizeof line, in); ++number) {
            std::array<float, 6> r;
            char tail = 0;
            // A line is blank when its leading run of whitespace is as long as the line. The '#'
            // must be the very first character; an indented one goes on to the parser and is
            // refused.
            if (line[0] == '#' || std::strspn(line, " \t\r\n") == std::strlen(line))
                continue;
            // `tail` catches anything after the sixth number. The space before %c swallows the
            // newline, so "0 0 10 0 0 -1" yields exactly 6, a seventh value yields 7, and "0 0 10"
            // yields 3; only 6 is accepted.
            if (std::sscanf(line, "%f %f %f %f %f %f %c", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5],
                            &tail) != 6) {
                std::fprintf(stderr, "qx_tool: %s: line %d is not six numbers\n", argv[4], number);
                std::fclose(in);
                return 2;
            }
            rays.push_back(r);
        }
        std::fclose(in);
    } else if (argc == 9) {
        std::array<float, 6> r;
        // Nine arguments are the program, the command, the file and these six numbers, which start
        // at argv[3].
        for (int k = 0; k < 6; ++k) {
            double v;
            if (!Number(argv[3 + k], v))
                return Usage();
            r[std::size_t(k)] = float(v);
        }
        rays.push_back(r);
    } else {
        return Usage();
    }
    QxScene scene;
    if (!Open(scene, argv[2]))
        return 2;
    for (const auto& r : rays)
        PrintPick(scene, r.data());
    return 0;
}

// The first model of the file, in which split and shells work; null after
// the one line that says why.
QxNode* FirstModel(QxScene& scene, const char* path) {
    // Returns the first node in tree order that is a model and has a mesh; models without one are
    // passed over. The node remains part of `scene`, so the pointer must not outlive it. The cast
    // only undoes the const of the walk, as the scene came in writable.
    const QxNode* root = scene.GetFirstTopNode();
    for (const QxNode* n = root->GetNextInTree(root); n; n = n->GetNextInTree(root))
        if (n->IsModel() && n->GetModelMesh())
            return const_cast<QxNode*>(n);
    std::fprintf(stderr, "qx_tool: %s: holds no model\n", path);
    return nullptr;
}

// Base name for output files: "parts/left.v2.stl" gives "left.v2". The folder goes first so that a
// dot in a folder name can't be taken for the extension, and a name whose only dot comes first,
// such as ".stl", is kept whole.
std::string Title(const QxNode& model) {
    std::string path = model.GetPropertyFileName();
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        path.erase(0, slash + 1);
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > 0)
        path.resize(dot);
    return path;
}

// The volume is the mesh's own, without the placement factor that Measure applies.
void PrintPiece(const char* what, int k, const std::string& file, const QxPolygonList& mesh) {
    std::printf("%s: %d %s %d %.3f\n", what, k, file.c_str(), mesh.GetTriangleCount(),
                mesh.Volume());
}

// Pictures larger than this on a side are refused: a typing slip would
// otherwise ask for gigabytes.
constexpr double kIconMaxSide = 8192;

// A picture of the tray or model as the extension of OUT names (.bmp, .jpg),
// every shown model framed; --clip-top keeps what lies below that height.
int Icon(int argc, char** argv) {
    if (argc < 4)
        return Usage();
    int width = 128, height = 128;
    QxCamera::View view = QxCamera::kIso;
    bool clipped = false;
    double clipTop = 0;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        double w, h;
        // The order of the tests matters: the argc check guards argv, and both Number calls must
        // succeed before w and h are compared. The floor tests refuse fractions such as 128.5. A
        // failed test falls through to the usage text.
        if (option == "--size" && i + 2 < argc && Number(argv[i + 1], w) &&
            Number(argv[i + 2], h) && w >= 1 && h >= 1 && w <= kIconMaxSide && h <= kIconMaxSide &&
            w == std::floor(w) && h == std::floor(h)) {
            width = int(w), height = int(h);
            i += 2;
        } else if (option == "--view" && i + 1 < argc && QxCamera::ParseView(argv[i + 1], view)) {
            ++i;
        } else if (option == "--clip-top" && i + 1 < argc && Number(argv[i + 1], clipTop)) {
            // A separate flag is needed because 0 is a valid clip height and can't stand for "not
            // given".
            clipped = true;
            ++i;
        } else {
            return Usage();
        }
    }
    QxScene scene;
    if (!Open(scene, argv[2]))
        return 2;
    if (clipped) {
        // The normal points down, so a point is kept while clipTop - z is not negative: with a
        // height of 5, z = 3 gives 2 and stays, z = 7 gives -2 and goes.
        const QxPlane top(0, 0, -1, float(clipTop)); // keeps z <= clipTop
        scene.SetClipPlane("top", &top);
    }
    QxRaster raster(width, height);
    raster.SetCamera(QxCamera(view));
    raster.AddScene(scene);
    std::string error;
    if (!QxRaster::WritePicture(argv[3], raster.Render(), error)) {
        std::fprintf(stderr, "qx_tool: %s\n", error.c_str());
        return 2;
    }
    std::printf("icon: %d %d\n", width, height);
    return 0;
}

int Split(int argc, char** argv) {
    if (argc < 5)
        return Usage();
    QxSplit split;
    const std::string mode = argv[4];
    std::vector<double> v;
    for (int i = 5; i < argc; ++i) {
        double x;
        if (!Number(argv[i], x))
            return Usage();
        v.push_back(x);
    }
    // Each plane takes four numbers, so 8 values make two planes and 6 are refused. --size needs
    // exactly three.
    if (!((mode == "--size" && v.size() == 3) ||
          (mode == "--plane" && !v.empty() && v.size() % 4 == 0)))
        return Usage();
    QxScene scene;
    if (!Open(scene, argv[2]))
        return 2;
    QxNode* model = FirstModel(scene, argv[2]);
    if (!model)
        return 2;
    if (mode == "--size") {
        QxBBox box;
        model->GetPropertyBoundingBox(box, 1);
        split.AddPlanes(box, float(v[0]), float(v[1]), float(v[2]));
    } else {
        for (std::size_t i = 0; i < v.size(); i += 4)
            split.AddPlane(QxPlane(float(v[i]), float(v[i + 1]), float(v[i + 2]), float(v[i + 3])));
    }
    split.SetFilesFormat((std::string(argv[3]) + "/" + Title(*model) + "_Part%1.stl").c_str(), 3);
    if (split.Split(model, nullptr) != QxErrorNone) {
        std::fprintf(stderr, "qx_tool: %s: %s\n", argv[2], split.GetLastError().c_str());
        return 2;
    }
    // Pieces are indexed from 0 but printed from 1.
    for (int i = 0; i < split.GetPartCount(); ++i)
        PrintPiece("part", i + 1, split.GetPartFile(i), *split.GetPart(i));
    std::printf("parts: %d\n", split.GetPartCount());
    return 0;
}

int Shells(int argc, char** argv) {
    if (argc < 4)
        return Usage();
    QxShells shells;
    // Options come as name and value pairs, hence the step of 2; a name without a value is
    // refused. An option left out is never set, so QxShells keeps its own default for it.
    for (int i = 4; i < argc; i += 2) {
        double x;
        if (i + 1 >= argc || !Number(argv[i + 1], x))
            return Usage();
        if (std::strcmp(argv[i], "--flags") == 0)
            shells.SetFlags(int(x));
        else if (std::strcmp(argv[i], "--epsilon") == 0)
            shells.SetEpsilon(x);
        else
            return Usage();
    }
    QxScene scene;
    if (!Open(scene, argv[2]))
        return 2;
    QxNode* model = FirstModel(scene, argv[2]);
    if (!model)
        return 2;
    shells.SetFilesFormat((std::string(argv[3]) + "/" + Title(*model) + "_Shell%1.stl").c_str(), 3);
    if (shells.Shells(model) != QxErrorNone) {
        std::fprintf(stderr, "qx_tool: %s: %s\n", argv[2], shells.GetLastError().c_str());
        return 2;
    }
    for (int i = 0; i < shells.GetShellCount(); ++i)
        PrintPiece("shell", i + 1, shells.GetShellFile(i), *shells.GetShell(i));
    std::printf("shells: %d\n", shells.GetShellCount());
    return 0;
}

int Pack(int argc, char** argv) {
    if (argc != 4)
        return Usage();
    QxScene scene;
    if (!Open(scene, argv[2]))
        return 2;
    std::string error;
    // Open has already reported trouble with the tray, so a failure here is reported under the
    // pack's name.
    if (QxUI::PackModel(scene, argv[3], &error) != QxErrorNone) {
        std::fprintf(stderr, "qx_tool: %s: %s\n", argv[3], error.c_str());
        return 2;
    }
    return 0;
}

int UnPack(int argc, char** argv) {
    if (argc != 4)
        return Usage();
    QxScene scene;
    std::string error;
    // The argument is a pack, not a model, so this bypasses Open and its file type check. The tray
    // path printed below is read from the scene afterwards.
    if (QxUI::UnPackModel(scene, argv[2], argv[3], &error) != QxErrorNone) {
        std::fprintf(stderr, "qx_tool: %s: %s\n", argv[2], error.c_str());
        return 2;
    }
    std::printf("tray: %s\n", scene.GetModelFileName().c_str());
    return 0;
}

// Takes the first match in tree order, so among nodes sharing a name only the first can be reached
// by it; the others need their "#N". The root can't be found, as the walk starts after it, and
// geometry children are passed over.
QxNode* Find(QxScene& scene, const char* name) {
    const QxNode* root = scene.GetFirstTopNode();
    for (const QxNode* n = root->GetNextInTree(root); n; n = n->GetNextInTree(root))
        if (!n->IsGeometryChild() && (Name(*n) == name || NumberName(*n) == name))
            return const_cast<QxNode*>(n);
    return nullptr;
}

// Turns a node by degrees about x, y and z around the centre of its box in
// its parent's frame, so it stays where it stood.
void RotateAboutCentre(QxNode& node, float ax, float ay, float az) {
    QxMatrix own;
    node.GetPropertyMatrix(own, 1);
    QxBBox box;
    node.GetPropertyBoundingBox(box, 1, &own);
    float cx, cy, cz;
    box.GetPivot(111, cx, cy, cz);
    QxMatrix m = own;
    // Moves the centre to the origin, turns, and moves it back; the order matters. With the centre
    // at (10, 0, 0), a quarter turn about z alone would swing the node onto the y axis, while the
    // two shifts keep the centre at (10, 0, 0).
    m.WorldTranslate(-cx, -cy, -cz);
    m.RotateDegrees(ax, ay, az);
    m.WorldTranslate(cx, cy, cz);
    node.SetPropertyMatrix(m);
}

// Applies the options from left to right to the one open scene, so --undo and --redo act on the
// edits given before them. The save comes last: a bad option or unknown node returns first, and
// OUT is not written, even if earlier edits succeeded.
int Edit(int argc, char** argv) {
    if (argc < 4)
        return Usage();
    QxScene scene;
    if (!Open(scene, argv[2]))
        return 2;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        const bool turn = option == "--rotate";
        if (option == "--move" || turn) {
            double v[3];
            // A name and three numbers must follow, so the last one is at i + 4 and has to lie
            // within argv.
            if (i + 4 >= argc || !Number(argv[i + 2], v[0]) || !Number(argv[i + 3], v[1]) ||
                !Number(argv[i + 4], v[2]))
                return Usage();
            QxNode* node = Find(scene, argv[i + 1]);
            if (!node) {
                std::fprintf(stderr, "qx_tool: no node named %s\n", argv[i + 1]);
                return 1;
            }
            // Created only once the node is found, so an unknown name adds no step. It lives to
            // the end of this branch, which keeps each option a step of its own for --undo to
            // count.
            QxBatchCommands step(&scene, turn ? "Rotate" : "Move");
            if (turn) {
                RotateAboutCentre(*node, float(v[0]), float(v[1]), float(v[2]));
            } else {
                QxMatrix m;
                node->GetPropertyMatrix(m, 1);
                // The shift is added to the matrix the node already has, so moves accumulate: two
                // of 5 along x leave it 10 further on.
                m.WorldTranslate(float(v[0]), float(v[1]), float(v[2]));
                node->SetPropertyMatrix(m);
            }
            i += 4;
        } else if (option == "--remove" && i + 1 < argc) {
            QxNode* node = Find(scene, argv[i + 1]);
            if (!node) {
                std::fprintf(stderr, "qx_tool: no node named %s\n", argv[i + 1]);
                return 1;
            }
            QxBatchCommands step(&scene, "Remove");
            node->RemoveNode();
            ++i;
        } else if ((option == "--undo" || option == "--redo") && i + 1 < argc) {
            double n;
            // A negative count is refused; a fraction is cut by the conversion to int, so 2.9
            // counts as 2.
            if (!Number(argv[i + 1], n) || n < 0)
                return Usage();
            if (option == "--undo")
                scene.Undo().Undo(int(n));
            else
                scene.Undo().Redo(int(n));
            ++i;
        } else {
            return Usage();
        }
    }
    if (scene.SaveModelFile(argv[3], 0) != QxErrorNone) {
        std::fprintf(stderr, "qx_tool: %s: %s\n", argv[3], scene.GetLastError().c_str());
        return 2;
    }
    return 0;
}

} // namespace qx_tool

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return qx_tool::Usage(true);
    // strtod, sscanf and printf take their decimal point from the locale. Under one that uses a
    // comma, "1.5" would fail in Number and printed results would change form.
    std::setlocale(LC_ALL, "C");
    if (argc < 2)
        return qx_tool::Usage();
    // Commands get the full argv, so their own arguments start at argv[2]. Names must match
    // exactly, and anything else falls through to the usage text at the end.
    const std::string command = argv[1];
    if (command == "info")
        return qx_tool::Info(argc, argv);
    if (command == "pick")
        return qx_tool::Pick(argc, argv);
    if (command == "icon")
        return qx_tool::Icon(argc, argv);
    if (command == "split")
        return qx_tool::Split(argc, argv);
    if (command == "shells")
        return qx_tool::Shells(argc, argv);
    if (command == "pack")
        return qx_tool::Pack(argc, argv);
    if (command == "unpack")
        return qx_tool::UnPack(argc, argv);
    if (command == "edit")
        return qx_tool::Edit(argc, argv);
    return qx_tool::Usage();
}
