// Split and shells through their public calls on meshes built here: every
// part closed (each edge used twice, once each way) and the parts' volumes
// summing to the analytic volume of the whole; a tube cut across (caps with
// holes), a cavity, bodies touching at a corner, and parts added to a scene.
#include "qxscene/QxSplit.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxShells.h"

#include "QxTestSupport.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace qx_split_test {

namespace {

using qxtest::Soup;

// Each directed edge once, and its reverse once; with `pinched`, each edge as
// often as its reverse (a section through a vertex where the model's surface
// touches itself shares that vertex, and edges, between cap pieces).
bool QxSplitIsClosed(const QxPolygonList& mesh, std::string& why, bool pinched = false) {
    // Edges are keyed by vertex index, not by position, so two triangles count as neighbours only
    // if the mesh makes them share vertices. Triangle (0, 1, 2) enters 0-1, 1-2 and 2-0; the
    // triangle across the first edge must enter 1-0.
    std::map<std::pair<int32_t, int32_t>, int> edges;
    for (const auto& t : mesh.Triangles())
        for (int k = 0; k < 3; ++k)
            ++edges[{t.v[k], t.v[(k + 1) % 3]}];
    for (const auto& [e, n] : edges) {
        // An edge from a vertex to itself would be its own reverse and match its own count, so
        // collapsed triangles need the separate test. With `pinched`, an edge used twice passes if
        // its reverse is also used twice; otherwise a count other than one fails.
        auto back = edges.find({e.second, e.first});
        if (e.first == e.second || back == edges.end() || back->second != n ||
            (!pinched && n != 1)) {
            why = "edge " + std::to_string(e.first) + "-" + std::to_string(e.second) + " used " +
                  std::to_string(n) + " times, back " +
                  std::to_string(back == edges.end() ? 0 : back->second);
            return false;
        }
    }
    // A mesh without triangles has no edges to fail and also ends here, so callers that must rule
    // out empty parts check the volume as well. `why` is left as it was.
    return true;
}

// A tube along z: regular n-gons of radii r1 > r0, from z0 to z1, wound
// outwards (the inner wall faces the hole).
Soup QxSplitTube(int n, double r0, double r1, double z0, double z1) {
    Soup s;
    // The same radius, index and height give the same floats each time, so corners shared by
    // neighbouring triangles match exactly and can be merged after reading.
    auto pt = [](double r, int i, int n, double z) {
        const double a = 2 * M_PI * i / n;
        return std::array<float, 3>{float(r * std::cos(a)), float(r * std::sin(a)), float(z)};
    };
    auto tri = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
        for (const auto& p : {a, b, c})
            s.insert(s.end(), p.begin(), p.end());
    };
    for (int i = 0; i < n; ++i) {
        // The last sector wraps to index 0 instead of computing an angle of 2 pi, whose rounded
        // sine would leave a hairline slit. Each sector gives eight triangles, so n = 24 makes
        // 192.
        const int j = (i + 1) % n;
        // outer wall, facing out
        tri(pt(r1, i, n, z0), pt(r1, j, n, z0), pt(r1, j, n, z1));
        tri(pt(r1, i, n, z0), pt(r1, j, n, z1), pt(r1, i, n, z1));
        // inner wall, facing the axis
        tri(pt(r0, i, n, z0), pt(r0, j, n, z1), pt(r0, j, n, z0));
        tri(pt(r0, i, n, z0), pt(r0, i, n, z1), pt(r0, j, n, z1));
        // top ring facing +z, bottom ring facing -z
        tri(pt(r0, i, n, z1), pt(r1, i, n, z1), pt(r1, j, n, z1));
        tri(pt(r0, i, n, z1), pt(r1, j, n, z1), pt(r0, j, n, z1));
        tri(pt(r0, i, n, z0), pt(r1, j, n, z0), pt(r1, i, n, z0));
        tri(pt(r0, i, n, z0), pt(r0, j, n, z0), pt(r1, j, n, z0));
    }
    return s;
}

// The polygon is n triangles from the centre, each r^2 sin(2 pi / n) / 2. Dividing by 2.0 keeps
// the half for odd n. For n = 24 and r = 10 this is 1200 sin(15 degrees), about 310.58.
double QxSplitNgonArea(int n, double r) {
    return n / 2.0 * r * r * std::sin(2 * M_PI / n);
}

// Swapping the second and third corner of each triangle turns its winding round, so the body's
// signed volume changes sign: a box of side 4 counts as -64. Joined inside a larger box, it
// becomes a cavity.
Soup QxSplitReversed(Soup s) {
    for (std::size_t t = 0; t + 9 <= s.size(); t += 9)
        for (int k = 0; k < 3; ++k)
            std::swap(s[t + 3 + std::size_t(k)], s[t + 6 + std::size_t(k)]);
    return s;
}

// The triangles of `b` follow those of `a` with nothing merged or cut, so the bodies must not
// overlap if their signed volumes are to add up to that of the whole.
Soup QxSplitJoin(Soup a, const Soup& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Members are destroyed in reverse order, so the folder, declared first, outlives the scene that
// loaded files from it.
struct QxSplitFixture {
    qxtest::TempDir dir;
    QxScene scene;
    QxNode* Model(const Soup& soup, const char* name = "m.stl") {
        qxtest::WriteBinaryStl(dir / name, soup);
        return scene.GetFirstTopNode()->InsertFile((dir / name).c_str(), nullptr, nullptr,
                                                   QxNode::kAfterLast);
    }
};

TEST(QxSplit, PlanesAreLaidInsideTheBoxOnly) {
    QxBBox box;
    box.maxX = 100, box.maxY = 30, box.maxZ = 10;
    // The counts fit a box starting at 0, and a plane on the far side is not counted: size 25 on
    // length 100 gives 25, 50 and 75. A size of 0 leaves that axis uncut, and a size as long as
    // the side or longer adds nothing.
    struct {
        float size[3];
        int planes;
    } rows[] = {{{25, 0, 0}, 3},  {{30, 30, 30}, 3}, {{40, 10, 0}, 4},
                {{100, 0, 0}, 0}, {{150, 5, 0}, 5},  {{0, 0, 2.5f}, 3}};
    for (const auto& row : rows) {
        QxSplit split;
        split.AddPlanes(box, row.size);
        EXPECT_EQ(split.GetPlaneCount(), row.planes)
            << row.size[0] << " " << row.size[1] << " " << row.size[2];
    }
}

// `size` lays regular planes along the axes, 0 meaning none, and `planes` are added on top of
// them.
struct QxSplitRow {
    const char* name;
    Soup soup;
    std::vector<QxPlane> planes;
    float size[3];
    int parts;
    double volume; // of the whole, analytic
};

TEST(QxSplit, PartsAreClosedAndTheirVolumesSumToTheWhole) {
    const int n = 24;
    const double tubeVolume = (QxSplitNgonArea(n, 10) - QxSplitNgonArea(n, 5)) * 20;
    // Side 10 with a reversed box of side 4 inside leaves 1000 - 64 = 936.
    const Soup cavity = QxSplitJoin(qxtest::BoxSoup(0, 0, 0, 10, 10, 10),
                                    QxSplitReversed(qxtest::BoxSoup(3, 3, 3, 7, 7, 7)));
    // Size 4 on side 10 cuts at 4 and 8, so three slabs per axis make 27 parts; the hollow from 3
    // to 7 swallows none of them whole. The upright plane lies at x = -0.5, inside the inner
    // radius but off the tube's vertices at x = 0. The tilted one stays between about z = 5.4 and
    // 12.6, clear of both end rings. With {5, 5, 0} the second cut meets points the first made
    // where it crossed the diagonals of the top and bottom faces.
    QxSplitRow rows[] = {
        {"a tube cut across (caps with a hole)",
         QxSplitTube(n, 5, 10, 0, 20),
         {},
         {0, 0, 7},
         3,
         tubeVolume},
        {"a tube cut along its axis (two halves, each a C)",
         QxSplitTube(n, 5, 10, 0, 20),
         {QxPlane(1, 0, 0, 0.5f)},
         {0, 0, 0},
         2,
         tubeVolume},
        {"a tube cut by a tilted plane",
         QxSplitTube(n, 5, 10, 0, 20),
         {QxPlane(0.3f, -0.2f, 1, -9)},
         {0, 0, 0},
         2,
         tubeVolume},
        {"a cavity cut through its middle", cavity, {}, {0, 0, 5}, 2, 1000 - 64},
        {"a cavity cut in a grid", cavity, {}, {4, 4, 4}, 27, 1000 - 64},
        {"a cut along a face of the model makes no empty part",
         qxtest::BoxSoup(0, 0, 0, 10, 10, 10),
         {QxPlane(0, 0, 1, 0)},
         {0, 0, 0},
         1,
         1000},
        {"two cuts through shared vertices",
         qxtest::BoxSoup(0, 0, 0, 10, 10, 10),
         {},
         {5, 5, 0},
         4,
         1000},
    };
    for (const QxSplitRow& row : rows) {
        SCOPED_TRACE(row.name);
        QxSplitFixture f;
        QxNode* node = f.Model(row.soup);
        ASSERT_NE(node, nullptr);
        QxSplit split;
        QxBBox box;
        // The planes are laid from this box, so it has to be read before AddPlanes, and all planes
        // have to be in place before Split.
        node->GetPropertyBoundingBox(box, 1);
        split.AddPlanes(box, row.size);
        for (const QxPlane& p : row.planes)
            split.AddPlane(p);
        ASSERT_EQ(split.Split(node, nullptr), QxErrorNone) << split.GetLastError();
        EXPECT_EQ(split.GetPartCount(), row.parts);
        double sum = 0;
        for (int i = 0; i < split.GetPartCount(); ++i) {
            std::string why;
            EXPECT_TRUE(QxSplitIsClosed(*split.GetPart(i), why)) << "part " << i + 1 << ": " << why;
            // A positive volume rules out both empty parts and parts wound inside out, neither of
            // which the edge check would notice.
            EXPECT_GT(split.GetPart(i)->Volume(), 0) << "part " << i + 1;
            sum += split.GetPart(i)->Volume();
        }
        EXPECT_NEAR(sum, row.volume, 1e-3 * row.volume);
    }
}

TEST(QxSplit, PartsAreNumberedXFastestThenYThenZ) {
    QxSplitFixture f;
    QxNode* node = f.Model(qxtest::BoxSoup(0, 0, 0, 20, 20, 20));
    QxSplit split;
    QxBBox box;
    node->GetPropertyBoundingBox(box, 1);
    split.AddPlanes(box, 10, 10, 10);
    ASSERT_EQ(split.Split(node, nullptr), QxErrorNone);
    ASSERT_EQ(split.GetPartCount(), 8);
    // The bits of the index pick the upper half on each axis: part 5 is binary 101, so it starts
    // at x = 10, y = 0, z = 10.
    for (int i = 0; i < 8; ++i) {
        const QxBBox& b = split.GetPart(i)->GetBBox();
        EXPECT_EQ(b.minX, (i & 1) ? 10 : 0) << i;
        EXPECT_EQ(b.minY, (i & 2) ? 10 : 0) << i;
        EXPECT_EQ(b.minZ, (i & 4) ? 10 : 0) << i;
    }
}

// admesh's volume of a model ("Volume : V"), an oracle sharing none of our code.
double QxSplitAdmeshVolume(const std::string& path) {
    // popen succeeds even if the shell can't find the program; the error text is discarded, no
    // "Volume" is found and the result is NAN.
    std::FILE* p = popen(("admesh '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return NAN;
    std::string text;
    char buffer[4096];
    std::size_t n;
    // A pipe may deliver the output in pieces, so it is collected to the end before the search;
    // otherwise the word could be split between two reads.
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        text.append(buffer, n);
    pclose(p);
    const std::size_t at = text.find("Volume");
    if (at == std::string::npos)
        return NAN;
    const std::size_t colon = text.find(':', at);
    return colon == std::string::npos ? NAN : std::atof(text.c_str() + colon + 1);
}

TEST(QxSplit, RealClosedModelsSplitIntoClosedPartsOfAdmeshVolume) {
    const char* models[] = {"/usr/share/openscad/testdata/scad/3D/features/import.stl",
                            "/usr/share/openscad/testdata/scad/bugs/issue945f.stl",
                            "/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl",
                            "/usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl",
                            "/usr/share/openscad/testdata/stl/adns2610_dev_circuit_inv.stl"};
    if (!std::filesystem::exists(models[0]))
        GTEST_SKIP() << "openscad-testing-data is not installed";
    // Models that aren't closed are passed over, so the count is checked at the end; without it
    // the test could succeed having compared nothing.
    int used = 0;
    for (const char* path : models) {
        SCOPED_TRACE(path);
        QxScene scene;
        QxNode* node = scene.GetFirstTopNode()->InsertFile(path, nullptr, nullptr, nullptr);
        ASSERT_NE(node, nullptr) << scene.GetLastError();
        std::string why;
        if (!QxSplitIsClosed(*node->GetModelMesh(), why))
            continue; // the oracle needs a closed model
        const double whole = QxSplitAdmeshVolume(path);
        ASSERT_FALSE(std::isnan(whole));
        QxBBox box;
        node->GetPropertyBoundingBox(box, 1);
        QxSplit split;
        // Steps of a third of x and half of y and z aim at a 3 by 2 by 2 grid, which the slanted
        // plane below then cuts again. That plane is x + y + z = half the sum of the maxima: for a
        // box from 0 to 2 on each axis it is x + y + z = 3, through the centre.
        split.AddPlanes(box, (box.maxX - box.minX) / 3, (box.maxY - box.minY) / 2,
                        (box.maxZ - box.minZ) / 2);
        split.AddPlane(QxPlane(1, 1, 1, -(box.maxX + box.maxY + box.maxZ) / 2));
        ASSERT_EQ(split.Split(node, nullptr), QxErrorNone);
        double sum = 0;
        for (int i = 0; i < split.GetPartCount(); ++i) {
            EXPECT_TRUE(QxSplitIsClosed(*split.GetPart(i), why, true)) << why;
            sum += split.GetPart(i)->Volume();
        }
        // The tolerance uses the absolute value because a model wound inside out has a negative
        // volume.
        EXPECT_NEAR(sum, whole, 1e-4 * std::fabs(whole));
        EXPECT_GT(split.GetPartCount(), 4);
        ++used;
    }
    EXPECT_GE(used, 2);
}

TEST(QxSplit, PartsWrittenAndAddedStandWhereTheModelStoodInOneUndoStep) {
    QxSplitFixture f;
    QxNode* node = f.Model(qxtest::BoxSoup(0, 0, 0, 30, 10, 10));
    QxMatrix placed;
    // The quarter turn lays the model's 30 long side along y, so the model's own box and its
    // placed box differ, and planes laid from the wrong one would show in the part count.
    placed.RotateDegrees(0, 0, 90);
    placed.WorldTranslate(100, 50, 0);
    node->SetPropertyMatrix(placed);
    QxBBox before;
    node->GetPropertyBoundingBox(before, 0);
    qxtest::Recorder sink(&f.scene);
    const int steps = f.scene.Undo().GetCount();
    {
        // The batch gathers the added nodes into one undo step. It ends with this block, which is
        // why the undo count and the log are checked only after the brace.
        QxBatchCommands batch(&f.scene, "Split");
        QxSplit split;
        QxBBox box;
        // With 1 the box is in the model's own coordinates, where x is 30 long and size 10 gives
        // two planes and three parts. The placed box, asked for with 0, is only 10 wide in x and
        // would give no plane.
        node->GetPropertyBoundingBox(box, 1);
        split.AddPlanes(box, 10, 0, 0);
        split.SetFilesFormat((f.dir / "m_Part%1.stl").c_str(), 3);
        split.SetParentNode(node->GetParentNode());
        ASSERT_EQ(split.Split(node, nullptr), QxErrorNone) << split.GetLastError();
        ASSERT_EQ(split.GetPartCount(), 3);
        QxBBox joined;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(split.GetPartFile(i), f.dir / ("m_Part" + std::to_string(i + 1) + ".stl"));
            QxScene reread;
            ASSERT_EQ(reread.OpenModelFile(split.GetPartFile(i).c_str()), QxErrorNone);
            QxBBox b;
            // The part nodes are measured where they stand in the scene, so the joined box matches
            // the earlier one only if each part took over the model's placement.
            ASSERT_EQ(split.GetPartNode(i)->GetPropertyBoundingBox(b, 0), QxErrorNone);
            joined.Add(b);
        }
        EXPECT_NEAR(joined.minX, before.minX, 1e-3);
        EXPECT_NEAR(joined.maxY, before.maxY, 1e-3);
        EXPECT_NEAR(joined.maxZ, before.maxZ, 1e-3);
    }
    int added = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this counts
    // the recorder's OnNodeAdded entries, written as "18 " and the node number.
    for (const std::string& line : sink.Log())
        added += line.rfind("18 ", 0) == 0;
    EXPECT_EQ(added, 3);
    EXPECT_EQ(f.scene.Undo().GetCount(), steps + 1);
    // One undo must take away all three parts together, leaving only the model under the top node.
    f.scene.Undo().Undo();
    EXPECT_EQ(f.scene.GetFirstTopNode()->GetChildCount(), 1);
}

TEST(QxShells, BodiesSeparateByFlagsAndEpsilon) {
    const Soup cavity = QxSplitJoin(qxtest::BoxSoup(0, 0, 0, 10, 10, 10),
                                    QxSplitReversed(qxtest::BoxSoup(3, 3, 3, 7, 7, 7)));
    const Soup corner =
        QxSplitJoin(qxtest::BoxSoup(0, 0, 0, 1, 1, 1), qxtest::BoxSoup(1, 1, 1, 2, 2, 2));
    // The gap is about 0.00001, between the two epsilons used below: 1e-4 merges the touching
    // corners and 1e-6 keeps them apart.
    const Soup nearly =
        QxSplitJoin(qxtest::BoxSoup(0, 0, 0, 1, 1, 1), qxtest::BoxSoup(1.00001f, 1, 1, 2, 2, 2));
    const Soup apart =
        QxSplitJoin(qxtest::BoxSoup(5, 0, 0, 6, 1, 1), qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
    // A solid of side 10, a hollow of side 6 in it and a loose body of side 2 in the hollow: 1000
    // - 216 + 8 = 792.
    const Soup nested = QxSplitJoin(QxSplitJoin(qxtest::BoxSoup(0, 0, 0, 10, 10, 10),
                                                QxSplitReversed(qxtest::BoxSoup(2, 2, 2, 8, 8, 8))),
                                    qxtest::BoxSoup(4, 4, 4, 6, 6, 6));
    // As the rows show, flag 4 keeps inner surfaces with the body around them, and adding 1 joins
    // triangles across shared edges only, so a common corner no longer connects.
    struct {
        const char* name;
        const Soup& soup;
        int flags;
        double epsilon;
        std::vector<double> volumes; // shell by shell
    } rows[] = {
        {"a cavity stays with its wall", cavity, 4, 1e-4, {936}},
        {"without keeping insides the cavity is a shell of its own", cavity, 0, 1e-4, {1000, -64}},
        {"bodies touching at a corner: joined through the vertex", corner, 4, 1e-4, {2}},
        {"bodies touching at a corner: apart through edges only", corner, 5, 1e-4, {1, 1}},
        {"a gap below epsilon welds", nearly, 4, 1e-4, {1 + 0.99999}},
        {"a gap above epsilon parts", nearly, 4, 1e-6, {1, 0.99999}},
        {"numbered by first triangle", apart, 4, 1e-4, {1, 1}},
        {"a body in a cavity stays with the outer wall", nested, 4, 1e-4, {1000 - 216 + 8}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QxSplitFixture f;
        QxNode* node = f.Model(row.soup);
        ASSERT_NE(node, nullptr);
        QxShells shells;
        shells.SetFlags(row.flags);
        shells.SetEpsilon(row.epsilon);
        ASSERT_EQ(shells.Shells(node), QxErrorNone) << shells.GetLastError();
        // This has to stop the row on a mismatch, because the loop below uses the shell number as
        // an index into the expected volumes.
        ASSERT_EQ(shells.GetShellCount(), int(row.volumes.size()));
        for (int i = 0; i < shells.GetShellCount(); ++i) {
            std::string why;
            // The strict form holds even for the two boxes joined at a corner: they share one
            // vertex but no edge.
            EXPECT_TRUE(QxSplitIsClosed(*shells.GetShell(i), why)) << why;
            EXPECT_NEAR(shells.GetShell(i)->Volume(), row.volumes[std::size_t(i)], 1e-3) << i;
        }
    }
}

TEST(QxShells, ShellsWrittenAndAddedUnderTheParent) {
    QxSplitFixture f;
    QxNode* node =
        f.Model(QxSplitJoin(qxtest::BoxSoup(0, 0, 0, 1, 1, 1), qxtest::BoxSoup(3, 0, 0, 4, 1, 1)));
    // A new, empty group as parent means its child count is exactly the number of shells added.
    // File numbers start at 1 and child indexes at 0, so child 1 belongs to "m_Shell2.stl".
    QxNode* group = f.scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, nullptr);
    QxShells shells;
    shells.SetFilesFormat((f.dir / "m_Shell%1.stl").c_str(), 3);
    shells.SetParentNode(group);
    ASSERT_EQ(shells.Shells(node), QxErrorNone);
    ASSERT_EQ(group->GetChildCount(), 2);
    EXPECT_TRUE(std::filesystem::exists(f.dir / "m_Shell2.stl"));
    EXPECT_EQ(group->GetChild(1)->GetPropertyFileName(), f.dir / "m_Shell2.stl");
}

TEST(QxScenePrimitives, SolidsAreClosedWoundOutwardsWithTheirPolyhedralVolumes) {
    QxScene scene;
    QxNode* root = scene.GetFirstTopNode();
    const int n = 24;
    const double r = 2;
    // A regular n-gon of circumradius r has the area n/2 r^2 sin(2 pi / n).
    const double ring = n / 2.0 * r * r * std::sin(2 * M_PI / n);
    // The offset is (3, 4, 0), so the axis is aligned with no coordinate axis and its length is
    // exactly 5. With a ring of about 12.42 the cylinder holds 62.12 and the cone a third of that,
    // 20.71.
    const float a[3] = {1, 2, 3}, b[3] = {4, 6, 3}; // an axis of length 5 across z
    const float c[3] = {0, 0, 10};
    struct Row {
        const char* name;
        QxNode* node;
        double volume, tolerance;
    } const rows[] = {
        {"cylinder", root->InsertCylinder(a, b, float(r), nullptr, nullptr, n), ring * 5, 1e-4},
        {"cone", root->InsertCone(a, b, float(r), nullptr, nullptr, n), ring * 5 / 3, 1e-4},
        // Inscribed: a little less than the ball, 4/3 pi r^3 = 33.51.
        {"sphere", root->InsertSphere(c, float(r), nullptr, nullptr, n), 4 * M_PI * 8 / 3 * 0.98,
         4 * M_PI * 8 / 3 * 0.02},
    };
    // For the sphere, 0.98 of the ball with a tolerance of 0.02 accepts about 32.17 to 33.51, so
    // the upper limit is the ball itself, which an inscribed solid can't exceed.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.node, nullptr);
        const auto& mesh = *row.node->GetPolygonList();
        std::string why;
        EXPECT_TRUE(QxSplitIsClosed(mesh, why)) << why;
        EXPECT_NEAR(mesh.Volume(), row.volume, row.tolerance);
    }
    QxBBox box;
    // Row 2 is the sphere. Centre z = 10 and radius 2 give exactly 8 and 12 only if the mesh has a
    // vertex at each pole.
    ASSERT_EQ(rows[2].node->GetPropertyBoundingBox(box, 0), QxErrorNone);
    EXPECT_FLOAT_EQ(box.minZ, 8);
    EXPECT_FLOAT_EQ(box.maxZ, 12);
    // Shapes without volume must be refused with null and not inserted: an axis of length 0, a
    // radius of 0, and a ring of two sides, which encloses no area.
    EXPECT_EQ(root->InsertCone(a, a, 1, nullptr, nullptr), nullptr); // no axis
    EXPECT_EQ(root->InsertSphere(c, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(root->InsertCylinder(a, b, 1, nullptr, nullptr, 2), nullptr);
}

} // namespace

} // namespace qx_split_test
