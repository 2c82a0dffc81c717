/*
 * Feeds installed sample models, hand-written text and generated meshes to the STL reader and
 * writers of Database, and checks the codes, counts, coordinates, normals and messages that come
 * back. The usual path is bytes written into the test's own directory, a read into a Database,
 * then a look at its vertex and triangle arrays. For some files the admesh program gives a second
 * opinion on facet count or volume. A cancel request is held outside the Database, so the fixture
 * resets process state around each test.
 */
#include "StlFile.h"
#include "MeshFixtures.h"
#include "PrepProgress.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/ProcessState.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>

namespace stl_file_test {

using fixtures::TempDir;
using fixtures::WriteFile;

namespace {

// The model names joined to this start with a slash, so the prefix must not end in one.
const std::string kOpenScad = "/usr/share/openscad";

// The enclosed volume of a database read from a file: signed tetrahedra.
double DatabaseVolume(const Database& db) {
    // Summed in double, because large terms of opposite sign cancel and float rounding would swamp
    // a small volume.
    double sum = 0;
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        const Triangle& t = db.m_pTriangles[i];
        const Vertex &a = db.m_pVertices[t.i0], &b = db.m_pVertices[t.i1],
                     &c = db.m_pVertices[t.i2];
        // This is a dot (b cross c), six times the signed volume of the tetrahedron from the
        // origin to the facet. Facets wound outward add up to a positive volume and inward ones to
        // a negative volume, so a reader that swapped two corners would change the result.
        sum += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
               double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
               double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
    }
    // The factor six is taken out once here. For example, corners (1,0,0), (0,1,0), (0,0,1) add 1
    // to the sum, which is a volume of 1/6.
    return sum / 6.0;
}

using fixtures::RunAdmesh;

class StlFileTest : public ::testing::Test {
protected:
    // Reset on both sides: before, so that a test does not depend on what ran earlier in the
    // process, and after, so that a cancel request left by a failed test does not stop the next
    // reader.
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }
    // GoogleTest builds a new fixture object for each test, so file names need to be unique only
    // within one test.
    TempDir m_Dir;
};

// Compares the reader with admesh on existing models, including ones whose names mark them as bad
// STL. A missing model or failed read ends the test, since the later checks would have nothing to
// compare.
TEST_F(StlFileTest, RealModelsAgreeWithAdmesh) {
    const char* models[] = {
        "/regression/stlexport/stl-export-expected.stl",
        "/testdata/manual/issue214/cube2.stl",
        "/testdata/scad/3D/features/import.stl",
        "/testdata/scad/3D/features/import_bin.stl",
        "/testdata/scad/3D/features/import_bin_solid.stl",
        "/testdata/scad/bugs/issue945f.stl",
        "/testdata/scad/misc/bad-stl-pcbvicebar.stl",
        "/testdata/scad/misc/bad-stl-tardis.stl",
        "/testdata/scad/misc/bad-stl-wing.stl",
        "/testdata/stl/adns2610_dev_circuit_inv.stl",
    };
    for (const char* model : models) {
        const std::string path = kOpenScad + model;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        Database db;
        ASSERT_EQ(db.ReadModelFile(path.c_str()), Database::kRead)
            << model << ": " << db.ReadError();
        const fixtures::AdmeshReport facts = RunAdmesh(path);
        // A negative count means the admesh report could not be used. Stopping here keeps that
        // apart from a real disagreement about the facets.
        ASSERT_GE(facts.facets, 0) << "admesh gave no facet count for " << model;
        EXPECT_EQ(db.m_nTriangles, facts.facets) << model;
        // Corners are not merged on reading: each facet owns three vertices even where neighbours
        // share a point, so a closed box of 12 facets has 36.
        EXPECT_EQ(db.m_nVertices, 3 * db.m_nTriangles) << model;
        const double volume = DatabaseVolume(db);
        // The tolerance is relative for large models and absolute for small ones: a volume of 5000
        // may differ by 0.5, while one of 0.2 may differ by 0.0001. Without the floor of 1.0, a
        // volume near zero would demand an almost exact match.
        EXPECT_NEAR(volume, facts.volume, 1e-4 * std::max(1.0, std::fabs(facts.volume))) << model;
        EXPECT_EQ(db.m_bLoaded, 1);
        EXPECT_EQ(db.m_pszPath, path);
    }
}

// A refused file has to give the right code, leave a reason to show the user, and leave the
// database marked as not loaded.
TEST_F(StlFileTest, BrokenFilesGiveTheReaderCodeAndAReason) {
    struct Row {
        const char* model;
        int code;
        const char* reason; // a piece of the reason
    } rows[] = {
        {"/testdata/stl/empty.stl", Database::kSyntaxError, "empty"},
        {"/testdata/stl/empty2.stl", Database::kSyntaxError, "no facets"},
        {"/testdata/stl/invalidvertex.stl", Database::kSyntaxError, "not a number"},
        {"/testdata/stl/toomanyvertices.stl", Database::kSyntaxError, "expected \"endloop\""},
        {"/testdata/stl/unparseable.stl", Database::kSyntaxError, "line 4"},
        {"/testdata/no-such-file.stl", Database::kCannotOpen, ""},
    };
    for (const Row& row : rows) {
        Database db;
        const std::string path = kOpenScad + row.model;
        EXPECT_EQ(db.ReadModelFile(path.c_str()), row.code) << row.model;
        EXPECT_NE(db.ReadError().find(row.reason), std::string::npos)
            << row.model << ": " << db.ReadError();
        EXPECT_FALSE(db.ReadError().empty()) << row.model;
        EXPECT_EQ(db.m_bLoaded, 0) << row.model;
    }
}

TEST_F(StlFileTest, ToleratedOddities) {
    // A zero-area triangle reads, marked degenerate; a NaN normal is replaced.
    Database db;
    const std::string zeroArea = kOpenScad + "/testdata/scad/bugs/issue1580-zero-area-triangle.stl";
    ASSERT_EQ(db.ReadModelFile(zeroArea.c_str()), Database::kRead) << db.ReadError();
    int degenerate = 0;
    // The flag is added as 0 or 1, so the sum is the number of facets marked degenerate.
    for (int32_t i = 0; i < db.m_nTriangles; ++i)
        degenerate += db.m_pTriangles[i].HasInvalidNormal();
    EXPECT_GE(degenerate, 1);

    const std::string nanNormal = kOpenScad + "/testdata/scad/bugs/issue945e.stl";
    // The same database is read into again, so the count compared with admesh below also depends
    // on the first model having been cleared.
    ASSERT_EQ(db.ReadModelFile(nanNormal.c_str()), Database::kRead) << db.ReadError();
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        const Triangle& t = db.m_pTriangles[i];
        EXPECT_FALSE(std::isnan(t.nx) || std::isnan(t.ny) || std::isnan(t.nz)) << i;
    }
    EXPECT_EQ(db.m_nTriangles, RunAdmesh(nanNormal).facets);
}

// Text files made in the test, each row one case of the grammar.
TEST_F(StlFileTest, TextGrammar) {
    // A whole facet, ending in a newline, so that the rows can join it to solid lines and to other
    // facets. The second one is the same triangle moved 5 along x.
    const std::string facet =
        " facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n vertex 0 1 0\n"
        " endloop\n endfacet\n";
    const std::string facet2 =
        " facet normal 0 0 1\n outer loop\n vertex 5 0 0\n vertex 6 0 0\n vertex 5 1 0\n"
        " endloop\n endfacet\n";
    // The rows pin where reading stops. After a named endsolid, trailing junk is ignored; after a
    // bare "end", the second facet is dropped; yet a further solid is read and its facets are
    // added. The end of the file may stand in for endsolid, but only between facets: a cut inside
    // one refuses the file, including the complete facet before it.
    struct Row {
        const char* name;
        // Number limits differ by place. A vertex of 1e39 is above the float limit of about 3.4e38
        // and refuses the file, while the same value in a normal is tolerated because normals can
        // be recomputed. Values too small, such as 1e-50 for a float or 1e-400 for a double,
        // become zero and are accepted.
        std::string text;
        int code;
        // Looked at only when the read succeeds, so the 0 in the refused rows is a filler.
        int facets;
    } rows[] = {
        {"plain", "solid a\n" + facet + "endsolid a\n", 1, 1},
        {"mixed_case",
         "SOLID a\n FACET Normal 0 0 1\n OUTER LOOP\n VERTEX 0 0 0\n Vertex 1 0 0\n"
         " vertex 0 1 0\n EndLoop\n ENDFACET\nENDSOLID a\n",
         1, 1},
        {"two_unnamed_solids", "solid a\n" + facet + "endsolid\nsolid b\n" + facet2 + "endsolid\n",
         1, 2},
        {"two_named_solids",
         "solid a\n" + facet + "endsolid a\nsolid b\n" + facet2 + "endsolid b\n", 1, 2},
        {"named_end_then_junk", "solid a\n" + facet + "endsolid a\nwhatever follows\n", 1, 1},
        {"end_token", "solid a\n" + facet + "end\n" + facet2, 1, 1},
        {"no_end_at_all", "solid a\n" + facet, 1, 1},
        {"crlf",
         "solid a\r\n facet normal 0 0 1\r\n outer loop\r\n vertex 0 0 0\r\n vertex 1 0 0\r\n"
         " vertex 0 1 0\r\n endloop\r\n endfacet\r\nendsolid a\r\n",
         1, 1},
        {"cut_inside_facet", "solid a\n" + facet + " facet normal 0 0 1\n outer loop\n vertex 0 0",
         4, 0},
        {"cut_after_endfacet", "solid a\n" + facet + facet2, 1, 2},
        {"not_solid", "slid a\n" + facet, 4, 0},
        {"word_in_vertex", "solid a\n facet normal 0 0 1\n outer loop\n vertex 0 zero 0\n", 4, 0},
        {"nan_vertex",
         "solid a\n facet normal 0 0 1\n outer loop\n vertex 0 nan 0\n vertex 1 0 0\n"
         " vertex 0 1 0\n endloop\n endfacet\nendsolid\n",
         4, 0},
        {"huge_vertex",
         "solid a\n facet normal 0 0 1\n outer loop\n vertex 0 1e39 0\n vertex 1 0 0\n"
         " vertex 0 1 0\n endloop\n endfacet\nendsolid\n",
         4, 0},
        {"tiny_vertex_is_zero",
         "solid a\n facet normal 0 0 1\n outer loop\n vertex 1e-50 0 0\n"
         " vertex 1 0 0\n vertex 0 1 0\n endloop\n endfacet\nendsolid\n",
         1, 1},
        {"tinier_than_a_double_is_zero",
         "solid a\n facet normal 0 0 1\n outer loop\n vertex 1e-400 0 0\n"
         " vertex 1 0 0\n vertex 0 1 0\n endloop\n endfacet\nendsolid\n",
         1, 1},
        // A normal too large for a float reads as an infinity and is then
        // replaced by the facet's own; the model stays.
        {"huge_normal",
         "solid a\n facet normal 1e39 0 1\n outer loop\n vertex 0 0 0\n"
         " vertex 1 0 0\n vertex 0 1 0\n endloop\n endfacet\nendsolid\n",
         1, 1},
        {"vertex_beyond_a_double",
         "solid a\n facet normal 0 0 1\n outer loop\n vertex 0 -1e400 0\n vertex 1 0 0\n"
         " vertex 0 1 0\n endloop\n endfacet\nendsolid\n",
         4, 0},
        {"number_with_tail",
         "solid a\n facet normal 0 0 1\n outer loop\n vertex 0, 0, 0\n"
         " vertex +1 0 0\n vertex 0 1 0\n endloop\n endfacet\nendsolid\n",
         1, 1},
        {"long_token",
         "solid a\n facet normal 0 0 1\n outer loop\n vertex " + std::string(5000, '7') +
             " 0 0\n vertex 1 0 0\n vertex 0 1 0\n endloop\n endfacet\nendsolid\n",
         4, 0},
        {"long_name", "solid " + std::string(300, 'n') + "\n" + facet + "endsolid\n", 1, 1},
        {"only_solid", "solid", 4, 0},
        {"blank_file", "   \n\n  ", 4, 0},
    };
    for (const Row& row : rows) {
        // The row name doubles as the file name, so it must be unique and free of slashes.
        const std::string path = WriteFile(m_Dir.Path(std::string(row.name) + ".stl"), row.text);
        Database db;
        const int code = db.ReadModelFile(path.c_str());
        EXPECT_EQ(code, row.code) << row.name << ": " << db.ReadError();
        if (code == Database::kRead) {
            EXPECT_EQ(db.m_nTriangles, row.facets) << row.name;
        } else {
            EXPECT_FALSE(db.ReadError().empty()) << row.name;
        }
    }
}

// The kind test must not trust the word "solid" at the start, since binary headers can hold it
// too. Size is the stronger evidence: the 12 facets of the box make 84 + 50 * 12 = 684 bytes,
// which fits the count in the header.
TEST_F(StlFileTest, KindTestLooksAtSizeThenBytesFromOffset84) {
    const fixtures::Mesh box = fixtures::MakeBox(10, 20, 30, 11, 21, 31);
    std::string binary = fixtures::BinaryStl(box, "solid looks like text");
    std::string text = fixtures::TextStl(box);
    // The first line is swapped for one with 120 high bytes. They fill offsets 6 to 125 and so
    // cover offset 84, where the content test starts looking; this valid text is therefore
    // expected to be classed as binary.
    std::string textWithHighName =
        "solid " + std::string(120, '\xE9') + "\n" + text.substr(text.find('\n') + 1);
    // A binary file whose header count lies and whose first facet has only
    // small bytes falls to the content test and is read as text.
    fixtures::Mesh small;
    small.vertices = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    small.triangles = {{0, 1, 2}};
    std::string smallBinary = fixtures::BinaryStl(small);
    // Changes the low byte of the little-endian count after the 80-byte header. Seven facets would
    // need 84 + 350 = 434 bytes and the file has 134, so the size test cannot settle it.
    smallBinary[80] = 7; // count 7, size says 1
    struct Row {
        const char* name;
        std::string bytes;
        bool isText;
    } rows[] = {{"binary_with_solid_header", binary, false},
                {"text", text, true},
                {"text_with_high_bytes_in_name", textWithHighName, false},
                {"lying_small_binary", smallBinary, true},
                {"short", "solid", true}};
    for (const Row& row : rows) {
        // The in-memory and the on-disk form of the test are run on the same bytes and must agree.
        // The "short" row has 5 bytes, so the test must cope with data that ends before offset 84.
        EXPECT_EQ(IsTextStlData(reinterpret_cast<const unsigned char*>(row.bytes.data()),
                                row.bytes.size()),
                  row.isText)
            << row.name;
        const std::string path = WriteFile(m_Dir.Path(row.name), row.bytes);
        EXPECT_EQ(IsTextStl(path.c_str()), row.isText) << row.name;
    }
    Database db;
    // The loop above left this file on disk. Being classed as text does not make it readable: the
    // read must end in a syntax error.
    EXPECT_EQ(db.ReadModelFile(m_Dir.Path("lying_small_binary").c_str()), Database::kSyntaxError);
}

TEST_F(StlFileTest, BinaryCountsAreBoundedByTheFile) {
    const fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 1, 2, 3); // 12 facets
    const std::string bytes = fixtures::BinaryStl(box);
    // Keeps the first bytes of the good file and overwrites the count at offset 80. The kept part
    // must be at least 84 bytes long, or the copy would run past the end of the string.
    auto withCount = [&](uint32_t count, std::size_t keep) {
        std::string b = bytes.substr(0, keep);
        std::memcpy(&b[80], &count, 4);
        return b;
    };
    // A count below what the file holds reads every whole facet, with a
    // warning; zero facets after the counted ones are padding, not facets. A
    // count beyond the file (cut short) refuses the file.
    struct Row {
        const char* name;
        // The largest count guards the size arithmetic: 84 + 50 * 0xFFFFFFFF wraps to 34 in 32
        // bits, which would seem to fit the file. The cut rows differ by their count: with count
        // 0, nine whole facets are read and the 30 bytes left over are dropped, while count 12
        // with seven whole facets is refused.
        std::string bytes;
        int code;
        int facets;
        // Tells whether a successful read must leave a warning. Zero padding after a correct count
        // does not call for one; a count that is too low does, with or without padding.
        bool warned;
    } rows[] = {
        {"exact", bytes, 1, 12, false},
        {"count_too_large", withCount(1000000000u, bytes.size()), 4, 0, false},
        {"count_max", withCount(0xFFFFFFFFu, bytes.size()), 4, 0, false},
        {"count_smaller", withCount(6, bytes.size()), 1, 12, true},
        {"count_zero", withCount(0, bytes.size()), 1, 12, true},
        {"count_zero_cut_mid_facet", withCount(0, 84 + 50 * 9 + 30), 1, 9, true},
        {"padded_with_zero_facets", bytes + std::string(2 * 50, '\0'), 1, 12, false},
        {"count_smaller_then_padding", withCount(3, bytes.size()) + std::string(50, '\0'), 1, 12,
         true},
        {"truncated_mid_facet", withCount(12, 84 + 50 * 7 + 20), 4, 0, false},
        {"header_only", withCount(12, 84), 4, 0, false},
        {"short_header", bytes.substr(0, 60) + std::string(1, '\x80'), 4, 0, false},
    };
    for (const Row& row : rows) {
        const std::string path = WriteFile(m_Dir.Path(row.name), row.bytes);
        Database db;
        // Calls ReadStlFile directly instead of going through ReadModelFile as the other tests do.
        const int code = db.ReadStlFile(path.c_str(), 0);
        EXPECT_EQ(code, row.code) << row.name << ": " << db.ReadError();
        if (code == Database::kRead) {
            EXPECT_EQ(db.m_nTriangles, row.facets) << row.name;
            EXPECT_EQ(!db.ReadWarning().empty(), row.warned)
                << row.name << ": " << db.ReadWarning();
        }
    }
    // admesh, an independent reader, agrees on the facets a short count hides.
    const std::string path = WriteFile(m_Dir.Path("count_zero.stl"), withCount(0, bytes.size()));
    EXPECT_EQ(RunAdmesh(path).facets, 12);
}

TEST_F(StlFileTest, NonFiniteBinaryVertexIsRefused) {
    fixtures::Mesh box = fixtures::MakeBox(0, 0, 0, 1, 1, 1);
    std::string bytes = fixtures::BinaryStl(box);
    const float nan = std::nanf("");
    // Skips the 84 bytes before the facets, three facets of 50 bytes, the 12-byte normal and the x
    // of the first corner. That is offset 250, the y of the first corner in the fourth facet.
    std::memcpy(&bytes[84 + 50 * 3 + 12 + 4], &nan, 4);
    Database db;
    EXPECT_EQ(db.ReadModelFile(WriteFile(m_Dir.Path("nan.stl"), bytes).c_str()),
              Database::kSyntaxError);
    // Facets are counted from one in the message, so index 3 is reported as facet 4.
    EXPECT_NE(db.ReadError().find("facet 4"), std::string::npos) << db.ReadError();
}

TEST_F(StlFileTest, TextAndBinaryGiveTheSameDatabase) {
    fixtures::Mesh mesh = fixtures::MakeSphere(3, 4, 5, 2.5, 24, 12);
    fixtures::Append(mesh, fixtures::MakeTube(10, 10, 3, 1, 0, 4, 16));
    // admesh converts our text file to binary independently of our writers.
    const std::string text = WriteFile(m_Dir.Path("m.stl"), fixtures::TextStl(mesh));
    const std::string binary = m_Dir.Path("m_bin.stl");
    // The checks are switched off so that admesh converts without repairing the mesh; the
    // comparison below goes index by index and needs the same facets in the same order. A nonzero
    // result, as when admesh is not installed, ends the test.
    ASSERT_EQ(std::system(("admesh --no-check --write-binary-stl='" + binary + "' '" + text +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    Database a, b;
    ASSERT_EQ(a.ReadModelFile(text.c_str()), Database::kRead) << a.ReadError();
    ASSERT_EQ(b.ReadModelFile(binary.c_str()), Database::kRead) << b.ReadError();
    ASSERT_EQ(a.m_nTriangles, b.m_nTriangles);
    ASSERT_EQ(a.m_nTriangles, int(mesh.triangles.size()));
    // Coordinates must match exactly: the decimal text has to lead to the same float that the
    // binary file stores.
    for (int32_t i = 0; i < a.m_nVertices; ++i) {
        EXPECT_EQ(a.m_pVertices[i].x, b.m_pVertices[i].x) << i;
        EXPECT_EQ(a.m_pVertices[i].y, b.m_pVertices[i].y) << i;
        EXPECT_EQ(a.m_pVertices[i].z, b.m_pVertices[i].z) << i;
    }
    for (int32_t i = 0; i < a.m_nTriangles; ++i) {
        // Normals get a small tolerance, as they may pass through text, admesh or a recomputation
        // and pick up rounding on the way.
        EXPECT_NEAR(a.m_pTriangles[i].nx, b.m_pTriangles[i].nx, 1e-6) << i;
        EXPECT_NEAR(a.m_pTriangles[i].nz, b.m_pTriangles[i].nz, 1e-6) << i;
    }
    EXPECT_NEAR(DatabaseVolume(a), fixtures::Volume(mesh), 1e-3);
}

// A file normal is kept as written if it is close to the one computed from the corners, even when
// its length is not exactly 1: 0 0 1.05 stays. A zero, sideways or reversed normal gives way to
// the computed one, so the corner order decides which side is out.
TEST_F(StlFileTest, NormalsAreCheckedAgainstTheGeometry) {
    // Facet (0,0,0) (1,0,0) (0,1,0): geometric normal (0,0,1).
    struct Row {
        const char* name;
        const char* normal;
        float nx, ny, nz;
    } rows[] = {
        {"kept_close", "0.0009 0 1", 0.0009f, 0, 1}, {"kept_within_tenth", "0 0 1.05", 0, 0, 1.05f},
        {"zero_replaced", "0 0 0", 0, 0, 1},         {"wrong_replaced", "1 0 0", 0, 0, 1},
        {"flipped_replaced", "0 0 -1", 0, 0, 1},
    };
    for (const Row& row : rows) {
        const std::string text = std::string("solid a\n facet normal ") + row.normal +
                                 "\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n vertex 0 1 0\n"
                                 " endloop\n endfacet\nendsolid\n";
        Database db;
        ASSERT_EQ(db.ReadModelFile(WriteFile(m_Dir.Path(row.name), text).c_str()), 1) << row.name;
        EXPECT_FLOAT_EQ(db.m_pTriangles[0].nx, row.nx) << row.name;
        EXPECT_FLOAT_EQ(db.m_pTriangles[0].ny, row.ny) << row.name;
        EXPECT_FLOAT_EQ(db.m_pTriangles[0].nz, row.nz) << row.name;
    }
    // The three points lie on one line, so the cross product of the edges is zero and there is no
    // direction to compute. The plausible normal in the file does not rescue the facet.
    const std::string collinear = "solid a\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n"
                                  " vertex 1 1 1\n vertex 2 2 2\n endloop\n endfacet\nendsolid\n";
    Database db;
    ASSERT_EQ(db.ReadModelFile(WriteFile(m_Dir.Path("collinear"), collinear).c_str()), 1);
    EXPECT_TRUE(db.m_pTriangles[0].HasInvalidNormal());
    // The value 1e10 is stored in place of a normal as the mark of a degenerate facet. No unit
    // normal can reach it, so code that uses normals must check HasInvalidNormal first.
    EXPECT_EQ(db.m_pTriangles[0].nx, 1e10f);
}

TEST_F(StlFileTest, ScaleAppliesToVerticesOnly) {
    const std::string text = "solid a\n facet normal 0 0 1\n outer loop\n vertex 1 2 3\n"
                             " vertex 2 2 3\n vertex 1 3 3\n endloop\n endfacet\nendsolid\n";
    const std::string path = WriteFile(m_Dir.Path("s.stl"), text);
    Database db;
    // Must be set before the read, as the scale is applied while loading. A z of 3 becomes 76.2,
    // while the normal keeps its length.
    db.m_fScale = 25.4f;
    ASSERT_EQ(db.ReadModelFile(path.c_str()), 1);
    EXPECT_FLOAT_EQ(db.m_pVertices[0].x, 25.4f);
    EXPECT_FLOAT_EQ(db.m_pVertices[0].z, 3 * 25.4f);
    EXPECT_FLOAT_EQ(db.m_pTriangles[0].nz, 1.0f);
}

TEST_F(StlFileTest, WritersRoundTripAndKeepTheirFormat) {
    Database db;
    // The corner values are chosen to show up in the text output: 15 needs a positive exponent,
    // and -0.5 a minus sign and a negative exponent.
    fixtures::Load(db, fixtures::MakeBox(0, 0, 0, 15, -0.5, 2));
    const std::string text = m_Dir.Path("out.stl"), binary = m_Dir.Path("out_bin.stl");
    ASSERT_EQ(db.WriteStlText(text.c_str()), 1);
    ASSERT_EQ(db.WriteStlBinary(binary.c_str()), 1);

    const std::string bytes = fixtures::ReadFile(binary);
    EXPECT_EQ(bytes.size(), 84u + 50u * 12u);
    // The length is passed because the literal contains a zero byte, at which the string would
    // otherwise end.
    EXPECT_EQ(bytes.substr(0, 8), std::string("solid X\0", 8));
    // The name takes 7 of the 80 header bytes and the other 73 must be zero, not leftover memory.
    EXPECT_EQ(std::string(73, '\0'), bytes.substr(7, 73));
    // The header starts with "solid" like a text file, so this holds only while the written count
    // and the file size agree.
    EXPECT_FALSE(IsTextStl(binary.c_str()));

    const std::string written = fixtures::ReadFile(text);
    EXPECT_EQ(written.substr(0, 9), "solid X\r\n");
    // Fixes the column layout, the three-digit exponent and ten significant digits. Nine are
    // enough to bring a float back unchanged, which the exact comparison below relies on.
    EXPECT_NE(written.find("      vertex     1.500000000E+001 "), std::string::npos);
    EXPECT_NE(written.find("-5.000000000E-001"), std::string::npos);
    EXPECT_EQ(written.substr(written.size() - 10), "endsolid\r\n");

    for (const std::string& path : {text, binary}) {
        Database back;
        ASSERT_EQ(back.ReadModelFile(path.c_str()), 1) << path << back.ReadError();
        ASSERT_EQ(back.m_nTriangles, 12);
        for (int32_t i = 0; i < back.m_nVertices; ++i) {
            // Compared without tolerance in both formats: saving and loading must not move a
            // vertex.
            EXPECT_EQ(back.m_pVertices[i].x, db.m_pVertices[i].x);
            EXPECT_EQ(back.m_pVertices[i].y, db.m_pVertices[i].y);
            EXPECT_EQ(back.m_pVertices[i].z, db.m_pVertices[i].z);
        }
        EXPECT_EQ(RunAdmesh(path).facets, 12) << path;
    }
    // A directory that does not exist makes the open fail, and the writers must report this by
    // their return code.
    EXPECT_EQ(db.WriteStlText("/nonexistent/dir/x.stl"), Database::kCannotOpen);
    EXPECT_EQ(db.WriteStlBinary("/nonexistent/dir/x.stl"), Database::kCannotOpen);
}

TEST_F(StlFileTest, CancelStopsTheReadingLoop) {
    const fixtures::Mesh sphere = fixtures::MakeSphere(0, 0, 0, 1, 64, 32);
    // Runs once with text and once with binary data, since both kinds must notice a cancel
    // request.
    for (const std::string& bytes : {fixtures::TextStl(sphere), fixtures::BinaryStl(sphere)}) {
        const std::string path = WriteFile(m_Dir.Path("c.stl"), bytes);
        SetCancel(true);
        Database db;
        bool cancelled = false;
        try {
            db.ReadModelFile(path.c_str());
        } catch (const char* text) {
            cancelled = std::strcmp(text, "Cancel") == 0;
        }
        EXPECT_TRUE(cancelled);
        // A read broken off by the exception must not leave a half-filled model marked as loaded.
        EXPECT_EQ(db.m_bLoaded, 0);
        // The request stays set until it is cleared, so the second read would be cancelled too
        // without this line.
        SetCancel(false);
        EXPECT_EQ(db.ReadModelFile(path.c_str()), 1) << "readable again after the cancel";
    }
}

TEST_F(StlFileTest, ReadingAgainReplacesTheModel) {
    Database db;
    const std::string a =
        WriteFile(m_Dir.Path("a.stl"), fixtures::TextStl(fixtures::MakeBox(0, 0, 0, 1, 1, 1)));
    const std::string b =
        WriteFile(m_Dir.Path("b.stl"), fixtures::BinaryStl(fixtures::MakeSphere(0, 0, 0, 1, 8, 4)));
    ASSERT_EQ(db.ReadModelFile(a.c_str()), 1);
    ASSERT_EQ(db.ReadModelFile(b.c_str()), 1);
    // Eight segments by four bands with two triangles per cell make 64, less one triangle for each
    // of the eight cells touching either pole, which leaves 48. Leftovers of the 12-facet box
    // would show up in this count.
    EXPECT_EQ(db.m_nTriangles, 8 * 4 * 2 - 2 * 8);
    EXPECT_EQ(db.m_pszPath, b);
    // A failed open also drops the model held before, so a caller cannot go on using the old one
    // after an error.
    EXPECT_EQ(db.ReadModelFile(m_Dir.Path("missing").c_str()), Database::kCannotOpen);
    EXPECT_EQ(db.m_nTriangles, 0);
    EXPECT_EQ(db.m_bLoaded, 0);
}

} // namespace

} // namespace stl_file_test
