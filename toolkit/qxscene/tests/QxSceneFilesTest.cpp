// Model and tray files through the scene's own roads: STL read as the slicer
// reads it (facet counts checked against admesh on real models) save that a
// binary file shorter than its header's count is refused, polygon lists, and
// trays saved and opened again with the same item ids.
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxUI.h"

#include "MeshFiles.h"
#include "QxTestSupport.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <tuple>

namespace qx_scene_files_test {

namespace {

using qxtest::BoxSoup;
using qxtest::Soup;

// The model a scene made of a model file holds.
const QxNode* QxFilesOnlyModel(const QxScene& scene) {
    // Only meaningful after a model file was opened: it takes the first child of the first top
    // node, and a refused file leaves that node without children.
    return scene.GetFirstTopNode()->GetFirstChild();
}

// Each row writes its own file and opens it in a new scene, so a refusal can't inherit nodes or
// messages from the row before. A binary STL is 80 header bytes, a 4-byte count and 50 bytes a
// facet: the 12-facet cube takes 84 + 50 * 12 = 684 bytes, and a count of 13 would need 734.
TEST(QxSceneFiles, StlFormsReadAndCountsBeyondTheFileRefused) {
    qxtest::TempDir dir;
    const Soup cube = BoxSoup(1, 2, 3, 4, 6, 8); // volume 3 * 4 * 5
    Soup padded = cube;
    struct Row {
        const char* name;
        // Makes the row's file at the given path. The file must be closed on return, since the
        // scene opens it right after.
        std::function<void(const std::string&)> write;
        int triangles; // -1: refused
        double volume;
        const char* reason = ""; // a part of a refusal's message
    } rows[] = {
        {"binary", [&](const std::string& p) { qxtest::WriteBinaryStl(p, cube); }, 12, 60},
        {"text", [&](const std::string& p) { qxtest::WriteTextStl(p, cube); }, 12, 60},
        {"binary, count left 0", [&](const std::string& p) { qxtest::WriteBinaryStl(p, cube, 0); },
         12, 60},
        {"binary, count beyond the file: refused",
         [&](const std::string& p) { qxtest::WriteBinaryStl(p, cube, 13); }, -1, 0,
         "the header counts 13 facets, the file holds 12 (684 bytes, 734 needed)"},
        {"binary, count far beyond the file: refused",
         [&](const std::string& p) { qxtest::WriteBinaryStl(p, cube, 0xFFFFFFFF); }, -1, 0,
         "cut short"},
        {"binary, bytes after the last whole facet are ignored",
         [&](const std::string& p) {
             qxtest::WriteBinaryStl(p, cube);
             // Opened to append, so the model's bytes stay. The tail is 6 bytes, far less than the
             // 50 of a facet, and the temporary stream closes at the end of the statement.
             std::ofstream(p, std::ios::binary | std::ios::app) << "\x80 tail";
         },
         12, 60},
        {"binary, count below the file: every facet still read",
         [&](const std::string& p) { qxtest::WriteBinaryStl(p, cube, 5); }, 12, 60},
        {"binary, zero facets after the count are padding",
         [&](const std::string& p) {
             Soup s = cube;
             // A facet is 9 floats here, so 18 zeros are two more facets: the file holds 14 while
             // its header counts 12. Set against the row before, this pins the rule that facets
             // beyond the count are read when they hold data and dropped when they are zero.
             s.resize(s.size() + 18, 0.0f);
             qxtest::WriteBinaryStl(p, s, 12);
         },
         12, 60},
        {"binary cut inside a facet: refused, not read as the facets before the cut",
         [&](const std::string& p) {
             qxtest::WriteBinaryStl(p, cube);
             // 654 bytes: 11 whole facets and 20 bytes of the twelfth.
             std::filesystem::resize_file(p, 84 + 50 * 11 + 20);
         },
         -1, 0, "the header counts 12 facets, the file holds 11"},
        {"binary cut at a facet's end",
         [&](const std::string& p) {
             qxtest::WriteBinaryStl(p, cube);
             // 184 bytes, exactly two whole facets. Nothing in the remaining bytes looks broken,
             // so the header's count is the one sign that the file is incomplete.
             std::filesystem::resize_file(p, 84 + 50 * 2);
         },
         -1, 0, "cut short"},
        {"text cut short",
         [&](const std::string& p) {
             qxtest::WriteTextStl(p, cube);
             // No reason is given for this row or those below it: an empty string is found in any
             // message, so they ask just for a refusal with some message.
             std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
         },
         -1, 0},
        {"text with a corner that is not a number",
         [&](const std::string& p) {
             // The bad word is the last coordinate of the last corner, so the facet is well formed
             // up to that point.
             std::ofstream(p) << "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 "
                                 "0 0\nvertex 0 1 zz\nendloop\nendfacet\nendsolid\n";
         },
         -1, 0},
        {"binary with a corner that is not finite",
         [&](const std::string& p) {
             Soup s = cube;
             // Floats 3 to 5 are the second corner of the first facet, so index 4 is its y.
             s[4] = std::nanf("");
             qxtest::WriteBinaryStl(p, s);
         },
         -1, 0},
        {"empty file", [&](const std::string& p) { std::ofstream{p}; }, -1, 0},
        {"not a model", [&](const std::string& p) { std::ofstream(p) << "PK\x03\x04 zip"; }, -1, 0},
    };
    int k = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char name[32];
        std::snprintf(name, sizeof name, "m%d.stl", k++);
        const std::string path = dir / name;
        row.write(path);
        QxScene scene;
        const QxError result = scene.OpenModelFile(path.c_str());
        // A refusal must give the error code, leave a message and add no node to the top node.
        if (row.triangles < 0) {
            EXPECT_EQ(result, QxErrorFailed);
            EXPECT_FALSE(scene.GetLastError().empty());
            EXPECT_NE(scene.GetLastError().find(row.reason), std::string::npos)
                << scene.GetLastError();
            EXPECT_EQ(scene.GetFirstTopNode()->GetChildCount(), 0);
            continue;
        }
        // A failed ASSERT leaves the whole test, so the rows after it don't run; the checks on
        // refused rows use EXPECT and go on.
        ASSERT_EQ(result, QxErrorNone) << scene.GetLastError();
        auto mesh = QxFilesOnlyModel(scene)->GetModelMesh();
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->GetTriangleCount(), row.triangles);
        if (row.volume > 0) {
            EXPECT_NEAR(mesh->Volume(), row.volume, 1e-9);
        }
        // The file repeats corners for each facet, 12 * 3 = 36 of them; the box has 8 distinct
        // positions.
        if (row.triangles == 12) {
            EXPECT_EQ(mesh->GetVertexCount(), 8); // corners welded
        }
    }
}

// A surface of `side` x `side` corners as triangles in a scrambled order, so
// that corners met in the file's first part come again near its end; the
// first column's x is -0 in every other triangle.
Soup QxFilesScrambledGrid(int side) {
    // side must be at least 2. A surface of side x side corners has (side - 1) squared cells of
    // two triangles each: 231 gives 230 * 230 cells and 105,800 triangles.
    const std::size_t cells = std::size_t(side - 1) * std::size_t(side - 1);
    const std::size_t n = 2 * cells; // with an odd stride below: a permutation
    Soup s;
    s.reserve(9 * n);
    for (std::size_t k = 0; k < n; ++k) {
        // 7919 is prime, so each t comes up once as long as n is not a multiple of it; 105,800 = 8
        // * 25 * 529 is not. Neighbours in the file lie far apart on the surface: k = 1 gives t =
        // 7919, the second triangle of cell 3959, at column 49 of row 17.
        const std::size_t t = (k * 7919) % n;
        // t / 2 is the cell, counted row by row, and t's lowest bit says which of the cell's two
        // triangles it is.
        const int i = int(t / 2 % std::size_t(side - 1)), j = int(t / 2 / std::size_t(side - 1));
        // The sign depends on the place in the file and not on the corner, so one position can
        // turn up with both zeros. A weld that compared raw bytes would split it in two.
        auto x = [&](int c) { return c == 0 && k % 2 ? -0.0f : float(c); };
        auto y = [](int r) { return float(r) * 0.5f; };
        // Both triangles share the cell's diagonal. z is 1 only at a cell's far corner and 0 at
        // the others, so a grid corner can stand for two positions that must not be welded: for
        // side 231 there are 230 * 230 with z 1 and 231 * 231 - 1 with z 0, together 106,260
        // vertices.
        if (t % 2 == 0)
            s.insert(s.end(), {x(i), y(j), 0, x(i + 1), y(j), 0, x(i + 1), y(j + 1), 1});
        else
            s.insert(s.end(), {x(i), y(j), 0, x(i + 1), y(j + 1), 1, x(i), y(j + 1), 0});
    }
    return s;
}

// One by one: a vertex per position, in the order of first corners (-0 and
// +0 one position, as floats compare).
void QxFilesWeldOneByOne(const Soup& soup, std::vector<float>& vertices,
                         std::vector<int32_t>& corners) {
    // The coordinates must be finite: a NaN has no place in the map's order.
    std::map<std::tuple<float, float, float>, int32_t> seen;
    for (std::size_t i = 0; i < soup.size(); i += 3) {
        const auto key = std::make_tuple(soup[i], soup[i + 1], soup[i + 2]);
        // The index offered is the one the next new vertex would get. If the position is known,
        // emplace keeps the old entry and it->second is the earlier index.
        auto [it, added] = seen.emplace(key, int32_t(vertices.size() / 3));
        if (added)
            vertices.insert(vertices.end(), {soup[i], soup[i + 1], soup[i + 2]});
        // Both outputs are appended to, so the caller hands in empty vectors.
        corners.push_back(it->second);
    }
}

// The same file goes down two roads, OpenModelFile by its path and ParseStl on its bytes in
// memory, and both must agree with the slow weld above in facets, vertices and corner indices, or
// refuse with the same reason.
TEST(QxSceneFiles, ABinaryModelOfManyPiecesWeldsAsOneByOne) {
    qxtest::TempDir dir;
    // 105,800 facets: more than one of the pieces a file is read in.
    const Soup grid = QxFilesScrambledGrid(231);
    const std::size_t facets = grid.size() / 9;
    std::vector<float> vertices;
    std::vector<int32_t> corners;
    QxFilesWeldOneByOne(grid, vertices, corners);
    struct Row {
        const char* name;
        std::function<void(const std::string&)> write;
        const char* reason; // empty: read as the grid
    } rows[] = {
        {"counted", [&](const std::string& p) { qxtest::WriteBinaryStl(p, grid); }, ""},
        {"count left 0, padding longer than a piece",
         [&](const std::string& p) {
             Soup s = grid;
             // 90,000 zero facets follow the 105,800 real ones while the header counts 0, so the
             // reader has to find the end of the data by itself, behind a long run of padding.
             s.resize(s.size() + 9 * 90000, 0.0f);
             qxtest::WriteBinaryStl(p, s, 0);
         },
         ""},
        {"a corner not finite in a late piece",
         [&](const std::string& p) {
             Soup s = grid;
             // The facet with index 100,000 gets a bad y in its second corner. The message counts
             // facets from 1, hence 100001.
             s[9 * 100000 + 4] = INFINITY;
             qxtest::WriteBinaryStl(p, s);
         },
         "facet 100001: a coordinate is not a finite number"},
        {"cut short in a late piece",
         [&](const std::string& p) {
             qxtest::WriteBinaryStl(p, grid);
             // Cut exactly at a facet's end, so the remaining 100,000 facets are all whole.
             std::filesystem::resize_file(p, 84 + 50 * 100000);
         },
         "the header counts 105800 facets, the file holds 100000"},
    };
    int k = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / ("big" + std::to_string(k++) + ".stl");
        row.write(path);
        std::ifstream in(path, std::ios::binary);
        // The whole file is read into memory for ParseStl, after the row's writer has closed it.
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        QxScene scene;
        const QxError result = scene.OpenModelFile(path.c_str());
        std::string error;
        auto parsed = qxscene::ParseStl(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        bytes.size(), error);
        // A first character other than the closing zero means the row names a reason and expects a
        // refusal.
        if (*row.reason) {
            EXPECT_EQ(result, QxErrorFailed);
            EXPECT_NE(scene.GetLastError().find(row.reason), std::string::npos)
                << scene.GetLastError();
            EXPECT_FALSE(parsed);
            EXPECT_NE(error.find(row.reason), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(result, QxErrorNone) << scene.GetLastError();
        ASSERT_TRUE(parsed) << error;
        // Both results go through the same checks, so a difference between the two roads shows up
        // as a failure of one of them.
        for (const auto& mesh : {QxFilesOnlyModel(scene)->GetModelMesh(), parsed}) {
            ASSERT_TRUE(mesh);
            // An ASSERT, since the loop below indexes the mesh's triangles up to facets.
            ASSERT_EQ(std::size_t(mesh->GetTriangleCount()), facets);
            // Compares the order as well as the positions: vertices are numbered by first
            // appearance in the file, wherever a piece ends. The float comparison takes -0 and +0
            // as equal, so the sign kept for a welded zero doesn't matter.
            EXPECT_EQ(mesh->Vertices(), vertices);
            // Counted and checked once: a check for each of the 317,400 corners could flood the
            // log with failures.
            std::size_t wrong = 0;
            for (std::size_t t = 0; t < facets; ++t)
                for (int c = 0; c < 3; ++c)
                    wrong += mesh->Triangles()[t].v[c] != corners[3 * t + c];
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// admesh's count of the facets it read: "Number of facets : N M".
int QxFilesAdmeshFacets(const std::string& path) {
    // Complaints on the error stream are dropped. If the shell can't find admesh the output is
    // empty, no count matches below, and the result is -1, the same as for a file it can't read.
    std::string command = "admesh '" + path + "' 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    char buffer[4096];
    std::size_t n;
    // Read to the end before pclose, so that admesh is not cut off while it still writes.
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        text.append(buffer, n);
    pclose(p);
    std::smatch m;
    // Takes the first of the two numbers.
    if (!std::regex_search(text, m, std::regex("Number of facets\\s*:\\s*(\\d+)")))
        return -1;
    return std::stoi(m[1]);
}

TEST(QxSceneFiles, RealModelsReadWithTheFacetCountsAdmeshReads) {
    const std::string root = "/usr/share/openscad";
    if (!std::filesystem::exists(root))
        GTEST_SKIP() << "openscad-testing-data is not installed";
    int read = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".stl")
            continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        QxScene scene;
        // A count of 0 or less, -1 included, means admesh got no facets from the file; the scene
        // has to refuse it too.
        const int admesh = QxFilesAdmeshFacets(path);
        const bool ours = scene.OpenModelFile(path.c_str()) == QxErrorNone;
        // A facet of four corners is not a triangle: admesh keeps three of
        // them, we refuse the file rather than guess.
        if (entry.path().filename() == "toomanyvertices.stl") {
            EXPECT_FALSE(ours);
            continue;
        }
        if (admesh <= 0) {
            EXPECT_FALSE(ours) << "admesh read nothing";
            continue;
        }
        ASSERT_TRUE(ours) << scene.GetLastError();
        EXPECT_EQ(QxFilesOnlyModel(scene)->GetModelMesh()->GetTriangleCount(), admesh);
        // Counts just the models whose facets were compared, so that the check after the loop
        // fails if the folder exists but holds hardly any usable models.
        ++read;
    }
    EXPECT_GE(read, 10);
}

// Real binary models cut short, inside a facet and at a facet's end
// (where admesh reads what is left; inside a facet it reads nothing either):
// inserting one into a scene holding a model refuses with the reason and
// leaves the scene, its undo history and its listeners untouched.
TEST(QxSceneFiles, ARealBinaryModelCutShortIsRefusedAndChangesNothing) {
    const std::string real = "/usr/share/openscad/testdata/stl/adns2610_dev_circuit_inv.stl";
    const std::string solid = "/usr/share/openscad/testdata/scad/3D/features/import_bin_solid.stl";
    if (!std::filesystem::exists(real) || !std::filesystem::exists(solid))
        GTEST_SKIP() << "openscad-testing-data is not installed";
    qxtest::TempDir dir;
    QxScene scene;
    QxNode* root = scene.GetFirstTopNode();
    // A binary model whose header begins with "solid" is still binary.
    ASSERT_NE(root->InsertFile(solid.c_str(), nullptr, nullptr, nullptr), nullptr)
        << scene.GetLastError();
    ASSERT_EQ(root->GetChildCount(), 1);
    // Taken after the first model went in, so its own undo step is part of the baseline. The
    // recorder is made after it as well and starts with an empty log.
    const int undoSteps = scene.Undo().GetCount();
    qxtest::Recorder events(&scene);

    const std::uintmax_t full = std::filesystem::file_size(real);
    // The header counts 900 facets, 84 + 50 * 900 = 45,084 bytes. The cuts leave 2 facets and 16
    // bytes, 450 facets and 20 bytes, 899 whole facets, and all but the last byte.
    for (std::uintmax_t size : {std::uintmax_t(200), std::uintmax_t(84 + 50 * 450 + 20),
                                std::uintmax_t(84 + 50 * 899), full - 1}) {
        SCOPED_TRACE(size);
        const std::string cut = dir / ("cut" + std::to_string(size) + ".stl");
        // copy_file fails if the target exists; the size in the name keeps the copies apart.
        std::filesystem::copy_file(real, cut);
        std::filesystem::resize_file(cut, size);
        // Of the four sizes only 84 + 50 * 899 ends on a facet. There admesh reads the remaining
        // facets, so its answer is not checked.
        if ((size - 84) % 50 != 0) {
            EXPECT_EQ(QxFilesAdmeshFacets(cut), -1);
        }
        EXPECT_EQ(root->InsertFile(cut.c_str(), nullptr, nullptr, nullptr), nullptr);
        EXPECT_NE(scene.GetLastError().find(cut), std::string::npos) << scene.GetLastError();
        EXPECT_NE(scene.GetLastError().find("the header counts 900 facets"), std::string::npos)
            << scene.GetLastError();
        EXPECT_EQ(root->GetChildCount(), 1);
        EXPECT_EQ(scene.Undo().GetCount(), undoSteps);
        EXPECT_TRUE(events.Log().empty());
    }
}

TEST(QxSceneFiles, PolygonsAreFanTriangulatedAndListedWithTheirEndMarks) {
    std::vector<float> v = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 2, 0};
    // -1 ends each polygon: a quad, a triangle, and a polygon of two corners that has no area. The
    // vertices are five triples, so valid indices run from 0 to 4.
    auto list = QxPolygonList::FromPolygons(v, {0, 1, 2, 3, -1, 3, 2, 4, -1, 0, 1, -1});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetTriangleCount(), 3); // 2 of the quad, 1, none of the two-corner one
    std::vector<int32_t> data;
    list->GetPolyListData(data);
    // A fan keeps the polygon's first corner: the quad 0 1 2 3 becomes 0 1 2 and 0 2 3. Each
    // triangle takes four entries with its -1, and one more -1 stands at the end: 3 * 4 + 1 = 13,
    // which is why the next check takes one off before dividing.
    EXPECT_EQ(data, (std::vector<int32_t>{0, 1, 2, -1, 0, 2, 3, -1, 3, 2, 4, -1, -1}));
    EXPECT_EQ((data.size() - 1) / 4, 3u);
    std::string error;
    // The last polygon has no -1 after it, which is refused and not closed silently. The other
    // refusal below has an index of 5, one past the last vertex.
    EXPECT_FALSE(QxPolygonList::FromPolygons(v, {0, 1, 2}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(QxPolygonList::FromPolygons(v, {0, 1, 5, -1}, &error));
}

TEST(QxSceneFiles, ATraySavedAndOpenedKeepsItsNodesDataAndItemIds) {
    qxtest::TempDir dir;
    qxtest::WriteBinaryStl(dir / "a.stl", BoxSoup(0, 0, 0, 10, 10, 10));
    qxtest::WriteTextStl(dir / "b.stl", BoxSoup(0, 0, 0, 5, 5, 20));
    // The two flags are independent, so all four combinations are saved and opened.
    for (unsigned form :
         {0u, QxScene::kBinary, QxScene::kZipped, QxScene::kBinary | QxScene::kZipped}) {
        SCOPED_TRACE(form);
        QxScene scene;
        QxNode* root = scene.GetFirstTopNode();
        QxMatrix m;
        m.RotateDegrees(0, 0, 30);
        // The rotation and the uneven offsets fill the matrix with values that a short decimal
        // text can't hold exactly, so the text form's rounding is really exercised.
        m.WorldTranslate(50.125f, 20.3333f, 0);
        QxNode* a = root->InsertFile((dir / "a.stl").c_str(), &m, nullptr, nullptr);
        // Inserted between the nodes that stay, so that its number lies below theirs when it is
        // removed.
        QxNode* gone = root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        QxNode* g = root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        QxNode* b = g->InsertFile((dir / "b.stl").c_str(), nullptr, nullptr, nullptr);
        QxBBox trayBox;
        trayBox.maxX = 200, trayBox.maxY = 150, trayBox.maxZ = 1;
        QxNode* tray = root->InsertBox(trayBox, nullptr, QxNode::kAfterLast);
        gone->RemoveNode(); // a gap in the numbers
        ASSERT_TRUE(a && g && b && tray);
        a->SetSysData("ObjName", "Left");
        a->SetSysData("LockMode", "0x1001");
        a->SetPropertyUserData("Build", "Style", "2");
        b->Hide();
        g->SetSysData("ObjName", "Pair");
        scene.SetUserData("Resin Type", "Color", "Grey");
        const std::string path = dir / "tray.vtf";
        ASSERT_EQ(scene.SaveModelFile(path.c_str(), form), QxErrorNone) << scene.GetLastError();

        QxScene again;
        ASSERT_EQ(again.OpenModelFile(path.c_str()), QxErrorNone) << again.GetLastError();
        // Item ids come back from the file, but the document number belongs to the open scene, so
        // two scenes with the same tray can still be told apart.
        EXPECT_NE(again.GetDocumentNumber(), scene.GetDocumentNumber());
        for (const QxNode* n : {a, g, b, tray}) {
            SCOPED_TRACE(n->GetNumber());
            // Looking the node up by its old number is itself the check that ids survive, even
            // past the gap left by the removed node.
            const QxNode* m2 = again.FindNode(n->GetNumber());
            ASSERT_NE(m2, nullptr);
            EXPECT_EQ(m2->GetType(), n->GetType());
            EXPECT_EQ(m2->GetSubType(), n->GetSubType());
            EXPECT_EQ(m2->GetParentNode()->GetNumber(), n->GetParentNode()->GetNumber());
            // The text form keeps six digits of a matrix cell, the binary form all.
            const double tolerance = (form & QxScene::kBinary) ? 0 : 1e-4;
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(m2->GetTrayMatrix().m_fCells[i], n->GetTrayMatrix().m_fCells[i],
                            tolerance);
            EXPECT_EQ(m2->GetVisibleFlag(), n->GetVisibleFlag());
            EXPECT_EQ(m2->GetData().List().Entries(), n->GetData().List().Entries());
            QxBBox b1, b2;
            n->GetPropertyBoundingBox(b1, 0);
            m2->GetPropertyBoundingBox(b2, 0);
            // An error in a matrix cell grows with the coordinate it multiplies, so the text form
            // may be off by 1e3 * 1e-4 = 0.1 here. For the binary forms the tolerance is 0, which
            // demands equal values.
            EXPECT_NEAR(b1.maxX, b2.maxX, 1e3 * tolerance);
            EXPECT_NEAR(b1.minY, b2.minY, 1e3 * tolerance);
        }
        EXPECT_EQ(again.FindNode(gone->GetNumber()), nullptr);
        std::string colour;
        EXPECT_EQ(again.GetUserData("Resin Type", "Color", colour), QxErrorNone);
        EXPECT_EQ(colour, "Grey");
        // The lock mode was set as the text "0x1001" and is read back as a number, so the
        // hexadecimal prefix must be understood.
        EXPECT_EQ(again.FindNode(a->GetNumber())->GetLockMode(), 0x1001u);
        // New nodes never take a number a saved node had.
        QxNode* fresh = again.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, nullptr);
        // tray was the last node inserted before saving, so it carries the highest saved number.
        EXPECT_GT(fresh->GetNumber(), tray->GetNumber());
    }
}

TEST(QxSceneFiles, ATrayWhoseModelIsMissingKeepsTheModelAndAFailedOpenKeepsTheScene) {
    qxtest::TempDir dir;
    qxtest::WriteBinaryStl(dir / "a.stl", BoxSoup(0, 0, 0, 1, 1, 1));
    QxScene scene;
    scene.GetFirstTopNode()->InsertFile((dir / "a.stl").c_str(), nullptr, nullptr, nullptr);
    ASSERT_EQ(scene.SaveModelFile((dir / "t.vtf").c_str(), 0), QxErrorNone);
    // Removed after saving and before opening, so the tray names a model file that is no longer
    // there.
    std::filesystem::remove(dir / "a.stl");
    QxScene again;
    ASSERT_EQ(again.OpenModelFile((dir / "t.vtf").c_str()), QxErrorNone);
    // The model was the first node inserted into its scene and has the number 2.
    const QxNode* model = again.FindNode(2);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->IsModel());
    EXPECT_EQ(model->GetModelMesh(), nullptr);
    // Saving once more without the mesh must still write the node, or one open and save with a
    // missing file would lose the model from the tray for good.
    ASSERT_EQ(again.SaveModelFile((dir / "t2.vtf").c_str(), 0), QxErrorNone);
    QxScene third;
    ASSERT_EQ(third.OpenModelFile((dir / "t2.vtf").c_str()), QxErrorNone);
    EXPECT_NE(third.FindNode(2), nullptr);

    // A damaged tray changes nothing of the open one.
    std::string bytes(4000, 'x');
    std::ofstream(dir / "bad.vtf") << bytes;
    EXPECT_EQ(third.OpenModelFile((dir / "bad.vtf").c_str()), QxErrorFailed);
    EXPECT_NE(third.FindNode(2), nullptr);
    // The file name stays with the nodes: a failed open must not leave the old tray under the new
    // name.
    EXPECT_EQ(third.GetModelFileName(), dir / "t2.vtf");
}

} // namespace

namespace {

TEST(QxSceneFiles, APackedTrayUnpacksElsewhereWithItsModelsAndIds) {
    qxtest::TempDir dir;
    std::filesystem::create_directories(dir / "models");
    qxtest::WriteBinaryStl(dir / "models/a.stl", BoxSoup(0, 0, 0, 10, 10, 10));
    qxtest::WriteTextStl(dir / "models/b.stl", BoxSoup(0, 0, 0, 2, 3, 4));
    QxScene scene;
    std::string error;
    // The scene is still empty and has never been saved at this point; packing it is refused with
    // a message.
    EXPECT_EQ(QxUI::PackModel(scene, (dir / "never.vzf").c_str(), &error), QxErrorFailed);
    EXPECT_FALSE(error.empty());
    QxNode* root = scene.GetFirstTopNode();
    QxMatrix m;
    m.WorldTranslate(20, 0, 0);
    QxNode* a = root->InsertFile((dir / "models/a.stl").c_str(), nullptr, nullptr, nullptr);
    QxNode* b = root->InsertFile((dir / "models/b.stl").c_str(), &m, nullptr, QxNode::kAfterLast);
    ASSERT_TRUE(a && b);
    // The tray and its models are on disk before packing, and the binary form keeps the matrices
    // exact for the comparison at the end.
    ASSERT_EQ(scene.SaveModelFile((dir / "tray.vtf").c_str(), QxScene::kBinary), QxErrorNone);
    ASSERT_EQ(QxUI::PackModel(scene, (dir / "tray.vzf").c_str(), &error), QxErrorNone) << error;

    QxScene unpacked;
    ASSERT_EQ(
        QxUI::UnPackModel(unpacked, (dir / "tray.vzf").c_str(), (dir / "out").c_str(), &error),
        QxErrorNone)
        << error;
    EXPECT_EQ(unpacked.GetModelFileName(), dir / "out/tray.vtf");
    for (const QxNode* n : {a, b}) {
        const QxNode* again = unpacked.FindNode(n->GetNumber());
        ASSERT_NE(again, nullptr);
        ASSERT_NE(again->GetModelMesh(), nullptr) << again->GetPropertyFileName();
        // rfind from position 0 tests for a prefix. The original models still exist in their old
        // folder, so without this check an unpacked tray that loaded those would pass unnoticed.
        EXPECT_EQ(again->GetPropertyFileName().rfind(dir / "out/", 0), 0u);
        EXPECT_EQ(again->GetModelMesh()->Volume(), n->GetModelMesh()->Volume());
        EXPECT_EQ(again->GetTrayMatrix(), n->GetTrayMatrix());
    }
    // A damaged pack opens nothing and keeps the scene as it was.
    std::ofstream(dir / "bad.vzf") << "PK\x03\x04 not really";
    EXPECT_EQ(QxUI::UnPackModel(unpacked, (dir / "bad.vzf").c_str(), (dir / "bad").c_str(), &error),
              QxErrorFailed);
    EXPECT_NE(unpacked.FindNode(a->GetNumber()), nullptr);
}

TEST(QxSceneFiles, ToolkitPathsExpandTheirVariables) {
    qxtest::TempDir dir; // points the data and ini folders into the test's folder
    // Backslashes come out as slashes, and with no ini file written yet QR_ROOT falls back to the
    // toolkit folder under the data folder.
    EXPECT_EQ(QxUI::EvaluatePath("${QR_ROOT}\\icons\\a.bmp"), dir / "data/Toolkit/icons/a.bmp");
    EXPECT_EQ(QxUI::EvaluatePath("${QR_USR_INI}"), dir / "ini/QrUser.ini");
    // Written after the fallback was checked. The next call must see it, so a value found earlier
    // can't be held on to, and the carriage return of the line end must not become part of the
    // path.
    std::ofstream(dir / "ini/VxStudio.ini") << "[Env]\r\nQR_ROOT=/opt/qr\r\n";
    EXPECT_EQ(QxUI::EvaluatePath("${QR_ROOT}/x"), "/opt/qr/x");
    EXPECT_EQ(QxUI::EvaluatePath("plain\\path"), "plain/path");
}

} // namespace

TEST(QxSceneFiles, AModelReloadsItsChangedFileInOneUndoStepAndKeepsItsPlace) {
    qxtest::TempDir dir;
    const std::string path = dir / "part.stl";
    qxtest::WriteBinaryStl(path, BoxSoup(0, 0, 0, 10, 10, 10));
    QxScene scene;
    QxMatrix moved;
    moved.Translate(5, 0, 0);
    QxNode* model = scene.GetFirstTopNode()->InsertFile(path.c_str(), &moved, nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    // Drops the insertion's own step, so the counts below are those of Reload alone.
    scene.Undo().Clear();
    // Asks the node for its mesh at each call, as a reload, undo or redo can put another one in
    // its place.
    auto volume = [&] { return model->GetModelMesh()->Volume(); };
    auto lowX = [&] {
        QxBBox box;
        model->GetPropertyBoundingBox(box, 0);
        return box.minX;
    };

    // Same size, new corners: only a read of the file itself sees it.
    qxtest::WriteBinaryStl(path, BoxSoup(0, 0, 0, 20, 10, 6));
    qxtest::Recorder refusing(&scene);
    // A listener that refuses event 23 stops the reload: the old mesh stays and no undo step is
    // made.
    refusing.refuse = {23};
    EXPECT_NE(model->Reload(), QxErrorNone);
    EXPECT_DOUBLE_EQ(volume(), 1000);
    EXPECT_EQ(scene.Undo().GetCount(), 0);
    refusing.refuse.clear();
    // Clears what the refused attempt logged, so the log compared below belongs to the second
    // reload alone.
    refusing.Log().clear();

    ASSERT_EQ(model->Reload(), QxErrorNone);
    EXPECT_DOUBLE_EQ(volume(), 20 * 10 * 6);
    EXPECT_FLOAT_EQ(lowX(), 5); // its matrix stays
    EXPECT_EQ(refusing.Log(), (std::vector<std::string>{"23 2", "24 2"}));
    EXPECT_EQ(scene.Undo().GetCount(), 1);
    scene.Undo().Undo();
    // The old volume returns although the file on disk now holds the new box, so undo can't work
    // by reading the file again.
    EXPECT_DOUBLE_EQ(volume(), 1000);
    scene.Undo().Redo();
    EXPECT_DOUBLE_EQ(volume(), 1200);

    // A file cut short changes nothing and names itself.
    std::filesystem::resize_file(path, 100);
    EXPECT_NE(model->Reload(), QxErrorNone);
    EXPECT_NE(scene.GetLastError().find("part.stl"), std::string::npos);
    EXPECT_DOUBLE_EQ(volume(), 1200);
    EXPECT_NE(scene.GetFirstTopNode()->Reload(), QxErrorNone); // no model
}

// A mirroring placement turns the faces inside out: written, they face
// outwards again, so the file's volume is the placed model's, positive.
TEST(QxSceneFiles, AMirroredModelIsWrittenFacingOutwards) {
    qxtest::TempDir dir;
    qxtest::WriteBinaryStl(dir / "cube.stl", BoxSoup(0, 0, 0, 10, 10, 10));
    // The product of the three scales decides: negative means mirrored, and the faces have to be
    // turned. Two negative scales make a half turn and need no change, so a writer that reacted to
    // any negative scale would spoil that row. The volume is 1000 times the product without its
    // sign, as in 2 * -1 * 1 giving 2000.
    const struct {
        const char* name;
        float sx, sy, sz;
        double volume;
    } rows[] = {
        {"plain", 1, 1, 1, 1000},
        {"mirrored in x", -1, 1, 1, 1000},
        {"mirrored in z", 1, 1, -1, 1000},
        {"turned half round", -1, -1, 1, 1000},
        {"mirrored and stretched", 2, -1, 1, 2000},
        {"mirrored thrice", -1, -1, -1, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QxScene scene;
        QxMatrix m;
        m.Scale(row.sx, row.sy, row.sz);
        QxNode* model =
            scene.GetFirstTopNode()->InsertFile((dir / "cube.stl").c_str(), &m, nullptr, nullptr);
        ASSERT_NE(model, nullptr);
        const std::string out = dir / "placed.stl";
        ASSERT_EQ(model->WriteToFile(out.c_str()), QxErrorNone);
        QxScene check;
        ASSERT_EQ(check.OpenModelFile(out.c_str()), QxErrorNone);
        const QxNode* written = QxFilesOnlyModel(check);
        ASSERT_NE(written, nullptr);
        EXPECT_NEAR(written->GetModelMesh()->Volume(), row.volume, 1e-3);
    }
}

TEST(QxSceneFiles, ASubtreeIsWrittenAsOneStlOfItsPlacedMeshes) {
    qxtest::TempDir dir;
    qxtest::WriteBinaryStl(dir / "cube.stl", BoxSoup(0, 0, 0, 10, 10, 10));
    QxScene scene;
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, nullptr);
    QxMatrix apart, scaled;
    apart.Translate(100, 0, 0);
    scaled.Scale(2, 1, 1);
    ASSERT_NE(group->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr, nullptr), nullptr);
    ASSERT_NE(group->InsertFile((dir / "cube.stl").c_str(), &apart, nullptr, QxNode::kAfterLast),
              nullptr);
    // Set on the group after its children went in, so it must act on top of their own matrices.
    ASSERT_EQ(group->SetPropertyMatrix(scaled), QxErrorNone);

    const std::string out = dir / "both.stl";
    ASSERT_EQ(group->WriteToFile(out.c_str()), QxErrorNone);
    QxScene check;
    ASSERT_EQ(check.OpenModelFile(out.c_str()), QxErrorNone);
    const QxNode* written = QxFilesOnlyModel(check);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->GetModelMesh()->GetTriangleCount(), 24);
    // Two cubes stretched twice along x by their group: 2 * 2000.
    EXPECT_NEAR(written->GetModelMesh()->Volume(), 4000, 1e-3);
    QxBBox box;
    ASSERT_EQ(written->GetPropertyBoundingBox(box, 0), QxErrorNone);
    EXPECT_FLOAT_EQ(box.minX, 0);
    // The second cube ends at 110 in the group, and the group's stretch makes that 220. Applied in
    // the wrong order, stretch first and then the shift, it would end at 120.
    EXPECT_FLOAT_EQ(box.maxX, 220);

    // An extension other than stl is refused before a file appears; the empty group below is
    // likewise refused without leaving an empty file.
    EXPECT_NE(group->WriteToFile((dir / "both.obj").c_str()), QxErrorNone);
    EXPECT_FALSE(std::filesystem::exists(dir / "both.obj"));
    QxNode* empty = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, nullptr);
    EXPECT_NE(empty->WriteToFile((dir / "none.stl").c_str()), QxErrorNone);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.stl"));

    // A helper drawing in the subtree (a grip drawn for some scan bits only)
    // is no part of it; with the selection flag only the selected model is
    // written.
    QxNode* helper = group->InsertGroupNode(nullptr, nullptr, nullptr);
    helper->SetDrawMask(4);
    const float grip[3] = {0, 0, 0};
    ASSERT_NE(helper->InsertSphere(grip, 3, nullptr, QxNode::kAfterLast, 12), nullptr);
    const auto writtenVolume = [&](QxNode* from, int flags) {
        const std::string path = dir / "part.stl";
        // Removes the file of the call before, so an old result can't be read as the new one.
        std::filesystem::remove(path);
        if (from->WriteToFile(path.c_str(), flags) != QxErrorNone)
            return -1.0;
        QxScene read;
        // An EXPECT, as a failed ASSERT returns without a value and can't stand in a lambda that
        // returns a number. -1 stands for a refused write or a file without a model.
        EXPECT_EQ(read.OpenModelFile(path.c_str()), QxErrorNone);
        const QxNode* model = QxFilesOnlyModel(read);
        return model ? double(model->GetModelMesh()->Volume()) : -1.0;
    };
    // Still the two cubes: the sphere under the helper would add to the volume if it were written.
    EXPECT_NEAR(writtenVolume(group, 0), 4000, 1e-3);
    EXPECT_EQ(writtenVolume(group, QxNode::kWriteSelected), -1.0); // nothing selected
    ASSERT_EQ(scene.SelectNode(group->GetChild(1)), QxErrorNone);
    // One cube of 1000 stretched twice by its group: the selected model is still written as
    // placed, not in its own coordinates.
    EXPECT_NEAR(writtenVolume(group, QxNode::kWriteSelected), 2000, 1e-3);
}

} // namespace qx_scene_files_test
