// VRML97 scenes through the format bridge: points in scene coordinates
// against matrices worked by hand, triangulation, orientation, primitives
// against their analytic volumes (read back by admesh), colours, numbering
// and hostile scenes.
#include "AmfLinkTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <sstream>

namespace vrml_loader_test {

using amflinktest::Admesh;
using amflinktest::Import;
using amflinktest::MakeResins;
using amflinktest::TempDir;
using amflinktest::WriteText;

using Corner = std::array<double, 3>;

// The number triples of an ASCII STL file's lines that start with `word`
// ("vertex": the corners in order; "facet normal": the normals), read by
// pattern alone.
std::vector<Corner> Triples(const std::string& stl, const std::string& word) {
    const std::string text = scenetest::ReadText(stl);
    const std::regex line(word + R"(\s+(\S+)\s+(\S+)\s+(\S+))");
    std::vector<Corner> triples;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
         it != std::sregex_iterator(); ++it)
        triples.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
    return triples;
}

std::vector<Corner> Corners(const std::string& stl) {
    return Triples(stl, "vertex");
}

std::string FaceSet(const std::string& points, const std::string& index,
                    const std::string& extra = "") {
    return "Shape { geometry IndexedFaceSet { " + extra + " coord Coordinate { point [ " + points +
           " ] } coordIndex [ " + index + " ] } }";
}

// An outward tetrahedron of edge 3 (volume 4.5).
const char* const kTetraPoints = "0 0 0, 3 0 0, 0 3 0, 0 0 3";
const char* const kTetraIndex = "0 2 1 -1 0 1 3 -1 0 3 2 -1 1 2 3 -1";
const char* const kTetraInward = "0 1 2 -1 0 3 1 -1 0 2 3 -1 1 3 2";

class VrmlLoaderTest : public ::testing::Test {
protected:
    std::string WriteScene(const std::string& name, const std::string& body) {
        const std::string path = m_Dir / ("in/" + name);
        WriteText(path, "#VRML V2.0 utf8\n" + body + "\n");
        return path;
    }
    amflinktest::ImportResult Run(const std::string& name, const std::string& body) {
        return Import(WriteScene(name, body), "wrl", Out(), MakeResins({{"White", 255, 255, 255}}));
    }
    std::string Out() const { return m_Dir / "out/"; }

    TempDir m_Dir;
};

// Translation, rotation about a center, and a scale along a turned
// orientation, composed as the standard says: worked by hand, (1, 0, 0)
// lands at (1.5, 2.5, 3), (0, 1, 0) at (0.5, 1.5, 3), (0, 0, 1) at (2, 1, 4).
TEST_F(VrmlLoaderTest, NestedTransformsPlacePointsInSceneCoordinates) {
    const auto result = Run(
        "nested.wrl",
        "DEF Outer Transform { translation 1 2 3 rotation 0 0 1 1.5707963267948966 center 1 0 0\n"
        " children Transform { scale 2 1 1 scaleOrientation 0 0 1 0.7853981633974483\n"
        "  children [ " +
            FaceSet("1 0 0, 0 1 0, 0 0 1", "0 1 2") + " ] } }");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.assemblies.size(), 1u);
    EXPECT_EQ(result.assemblies[0]->GetModelName(), "Outer");
    const auto corners = Corners(result.Part(0, 0).GetStlPath());
    const std::vector<Corner> expected = {{1.5, 2.5, 3}, {0.5, 1.5, 3}, {2, 1, 4}};
    ASSERT_EQ(corners.size(), expected.size());
    for (std::size_t i = 0; i < corners.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(corners[i][k], expected[i][k], 1e-6) << "corner " << i;
}

// Solids stay outward: a shared Shape under a mirror, a tetrahedron written
// inward with ccw FALSE, and both causes at once.
TEST_F(VrmlLoaderTest, MirrorsAndClockwiseFacesStayOutward) {
    const auto result = Run(
        "mirror.wrl", "Group { children [\n"
                      " DEF Tetra " +
                          FaceSet(kTetraPoints, kTetraIndex) +
                          "\n"
                          " Transform { translation 10 0 0 scale -1 1 1 children USE Tetra }\n" +
                          FaceSet(kTetraPoints, kTetraInward, "ccw FALSE") + "\n" +
                          "Transform { scale 1 1 -1 children " +
                          FaceSet(kTetraPoints, kTetraIndex, "ccw FALSE") + " } ] }");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.assemblies.at(0)->GetAssembly()->size(), 4u);
    EXPECT_EQ(result.assemblies[0]->GetModelName(), WriteScene("mirror.wrl", ""));
    const double expected[] = {4.5, 4.5, 4.5, -4.5};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto figures = Admesh(result.Part(0, i).GetStlPath());
        EXPECT_EQ(figures.facets, 4);
        EXPECT_NEAR(figures.volume, expected[i], 1e-4) << "part " << i;
    }
    // The mirrored copy lies at x = 10 - x.
    for (const Corner& c : Corners(result.Part(0, 1).GetStlPath()))
        EXPECT_TRUE(c[0] >= 7 - 1e-6 && c[0] <= 10 + 1e-6) << c[0];
}

// Polygons of any size: a quad as two triangles, a concave polygon cut into
// ears that cover its area once, all facing the same way.
TEST_F(VrmlLoaderTest, PolygonsOfAnySizeAreTriangulated) {
    const auto result =
        Run("polygons.wrl",
            "Group { children [ " + FaceSet("0 0 0, 2 0 0, 2 2 0, 0 2 0", "0 1 2 3 -1") + "\n" +
                FaceSet("2 1 0, 1 1 0, 1 2 0, 0 2 0, 0 0 0, 2 0 0", "0 1 2 3 4 5", "convex FALSE") +
                " ] }");
    ASSERT_TRUE(result.ok) << result.error;
    const struct {
        std::size_t part, triangles;
        double area;
    } rows[] = {{0, 2, 4.0}, {1, 4, 3.0}};
    for (const auto& row : rows) {
        const auto corners = Corners(result.Part(0, row.part).GetStlPath());
        ASSERT_EQ(corners.size(), 3 * row.triangles);
        double area = 0;
        for (std::size_t t = 0; t < corners.size(); t += 3) {
            const Corner &a = corners[t], &b = corners[t + 1], &c = corners[t + 2];
            const double z = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
            EXPECT_GT(z, 0) << "triangle " << t / 3 << " of part " << row.part;
            area += z / 2;
        }
        EXPECT_NEAR(area, row.area, 1e-9);
        for (const Corner& n : Triples(result.Part(0, row.part).GetStlPath(), "facet normal"))
            EXPECT_EQ(n, (Corner{0, 0, 1}));
    }
}

// Primitives become closed meshes within 2 % of their volumes, also scaled
// and mirrored.
TEST_F(VrmlLoaderTest, PrimitivesBecomeClosedMeshesOfTheirVolume) {
    const double pi = std::numbers::pi;
    const struct {
        const char* geometry;
        double volume;
    } rows[] = {
        {"Box { size 2 3 4 }", 24},
        {"Box { }", 8},
        {"Sphere { radius 2 }", 4.0 / 3 * pi * 8},
        {"Cone { bottomRadius 1 height 3 }", pi},
        {"Cylinder { radius 1 height 2 }", 2 * pi},
        {"Cylinder { }", 2 * pi},
    };
    std::string body = "Transform { scale -2 1 1 children [";
    for (const auto& row : rows)
        body += std::string(" Shape { geometry ") + row.geometry + " }";
    body += " ] }";
    const auto result = Run("primitives.wrl", body);
    ASSERT_TRUE(result.ok) << result.error;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].geometry);
        const auto figures = Admesh(result.Part(0, i).GetStlPath());
        EXPECT_NEAR(figures.volume / (2 * rows[i].volume), 1.0, 0.02);
        EXPECT_LE(figures.volume, 2 * rows[i].volume); // inscribed, never larger
    }
}

// Σ p1·(p2×p3)/6 over the triangles of an ASCII STL part, and its
// projection: the area its triangles cover seen from +Y (signed, Σ (e1×e2)_y/2)
// and Σ ȳ·(e1×e2)_y/2, the volume between an upward sheet and y = 0.
struct SheetFigures {
    std::size_t triangles = 0;
    double volume = 0, areaUp = 0, volumeUnder = 0;
};

SheetFigures FiguresOf(const std::string& stl) {
    const std::vector<Corner> c = Corners(stl);
    SheetFigures f;
    f.triangles = c.size() / 3;
    for (std::size_t i = 0; i + 2 < c.size(); i += 3) {
        const Corner &a = c[i], &b = c[i + 1], &d = c[i + 2];
        f.volume += (a[0] * (b[1] * d[2] - b[2] * d[1]) + a[1] * (b[2] * d[0] - b[0] * d[2]) +
                     a[2] * (b[0] * d[1] - b[1] * d[0])) /
                    6;
        const double crossY = (d[0] - a[0]) * (b[2] - a[2]) - (d[2] - a[2]) * (b[0] - a[0]);
        f.areaUp += crossY / 2;
        f.volumeUnder += (a[1] + b[1] + d[1]) / 3 * crossY / 2;
    }
    return f;
}

// Extrusions are closed solids of their analytic volume wherever they stand
// (a translated copy keeps it, which an open mesh would not): the default
// box, a frustum on a slanted spine, a concave section, a section turned
// about the spine, a reversed one; without caps an open tube. Elevation
// grids are sheets that look up, covering their grid's area, with the
// volume under a planar height field exact.
TEST_F(VrmlLoaderTest, ElevationGridsAndExtrusionsGiveTheirAnalyticSurfaces) {
    const double none = std::nan("");
    const struct {
        const char* geometry;
        std::size_t triangles;
        double volume;
    } solids[] = {
        {"Extrusion { }", 12, 4},
        {"Extrusion { spine [0 0 0, 3 4 0] scale [1 1, 0.5 0.5] }", 12, 5.0 / 3 * (4 + 1 + 2)},
        {"Extrusion { convex FALSE spine [0 0 0, 0 2 0] "
         "crossSection [0 0, 0 2, 1 2, 1 1, 2 1, 2 0, 0 0] }",
         20, 6},
        {"Extrusion { spine [0 0 0, 0 3 0] orientation 0 1 0 0.7 }", 12, 12},
        {"Extrusion { ccw FALSE }", 12, -4},
        {"Extrusion { beginCap FALSE endCap FALSE }", 8, none},
        // Bent three times: only closedness is checked, by the translation.
        {"Extrusion { spine [0 0 0, 0 2 0, 2 2 0, 2 2 2] scale 0.3 0.3 }", 28, none},
    };
    std::vector<double> firstVolumes;
    for (const char* place : {"0 0 0", "5 -7 9"}) {
        SCOPED_TRACE(place);
        std::string body = std::string("Transform { translation ") + place + " children [";
        for (const auto& row : solids)
            body += std::string(" Shape { geometry ") + row.geometry + " }";
        const auto result = Run(std::string("sweeps") + place[0] + ".wrl", body + " ] }");
        ASSERT_TRUE(result.ok) << result.error;
        for (std::size_t i = 0; i < std::size(solids); ++i) {
            SCOPED_TRACE(solids[i].geometry);
            const SheetFigures f = FiguresOf(result.Part(0, i).GetStlPath());
            EXPECT_EQ(f.triangles, solids[i].triangles);
            if (!std::isnan(solids[i].volume))
                EXPECT_NEAR(f.volume, solids[i].volume, 1e-4);
            if (firstVolumes.size() < std::size(solids))
                firstVolumes.push_back(f.volume);
            else if (solids[i].triangles != 8) // all but the open tube
                EXPECT_NEAR(f.volume, firstVolumes[i], 1e-3);
        }
    }
    // Heights 1 + 0.5 x + 0.25 z on a 4 x 1.5 grid of 3 x 4 points.
    std::string heights;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i)
            heights += std::to_string(1 + 0.5 * (2 * i) + 0.25 * (0.5 * j)) + " ";
    const std::string grid =
        "xDimension 3 zDimension 4 xSpacing 2 zSpacing 0.5 height [" + heights + "]";
    const double under = 4 * 1.5 * (1 + 0.5 * 2 + 0.25 * 0.75);
    const struct {
        std::string geometry;
        double areaUp, volumeUnder;
    } sheets[] = {
        {"ElevationGrid { " + grid + " }", 6, under},
        {"ElevationGrid { ccw FALSE " + grid + " }", -6, -under},
    };
    std::string body;
    for (const auto& row : sheets)
        body += " Shape { geometry " + row.geometry + " }";
    const auto result = Run("grids.wrl", body);
    ASSERT_TRUE(result.ok) << result.error;
    for (std::size_t i = 0; i < std::size(sheets); ++i) {
        SCOPED_TRACE(sheets[i].geometry);
        const SheetFigures f = FiguresOf(result.Part(0, i).GetStlPath());
        EXPECT_EQ(f.triangles, 12u);
        EXPECT_NEAR(f.areaUp, sheets[i].areaUp, 1e-4);
        EXPECT_NEAR(f.volumeUnder, sheets[i].volumeUnder, 1e-4);
    }
}

// Shapes are numbered in document order; one without triangles writes no
// file but keeps its number, one without geometry takes none. Switch walks
// its chosen child, LOD its first level, Inline nothing; prototypes and
// routes are skipped, Script fields read.
TEST_F(VrmlLoaderTest, ShapesAreNumberedInDocumentOrder) {
    const std::string box = "Shape { geometry Box { } }";
    const auto result =
        Run("lamp.wrl",
            "# a comment\nPROTO Lamp [ field SFColor c 1 1 1 exposedField MFNode children [] ] { "
            "Group { children IS children } }\n"
            "EXTERNPROTO Far [ field SFFloat x ] [ \"urn:x\", \"http://example.org/far.wrl\" ]\n"
            "DEF Base Group { children [ " +
                box +
                " Shape { geometry IndexedLineSet { } }\n"
                " Shape { appearance Appearance { } }\n"
                " Switch { whichChoice 1 choice [ Shape { geometry Sphere { } } " +
                box +
                " ] }\n"
                " LOD { level [ " +
                box +
                " Shape { geometry Sphere { } } ] }\n"
                " Inline { url \"other.wrl\" }\n"
                " Script { eventIn SFBool go field SFString s \"a \\\"quoted\\\" }\" url "
                "\"javascript: x\" }\n"
                " Lamp { children [ " +
                box +
                " ] }\n"
                " Collision { children Billboard { children Anchor { children " +
                box +
                " } } }\n"
                "] }\nROUTE Base.a TO Base.b\n");
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<std::string> files;
    for (const auto& part : *result.assemblies.at(0)->GetAssembly())
        files.push_back(part->GetStlPath().substr(Out().size()));
    EXPECT_EQ(files,
              (std::vector<std::string>{"lamp_VRML_0.stl", "lamp_VRML_2.stl", "lamp_VRML_3.stl",
                                        "lamp_VRML_4.stl", "lamp_VRML_5.stl"}));
    EXPECT_EQ(result.assemblies[0]->GetModelName(), "Base");
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_NEAR(Admesh(result.Part(0, i).GetStlPath()).volume, 8.0, 1e-4) << files[i];
    EXPECT_EQ(scenetest::ListFiles(Out()).size(), files.size());
}

// The diffuse colour of the Shape's Material (0.8 grey without one given);
// a Shape without Material is white with the colour text "NoColor".
TEST_F(VrmlLoaderTest, ColoursComeFromTheMaterial) {
    const auto result = Run(
        "colours.wrl",
        "Group { children [\n"
        " Shape { appearance Appearance { material Material { diffuseColor 0.2 0.4 0.6 } } "
        "geometry "
        "Box { } }\n"
        " Shape { appearance Appearance { material Material { diffuseColor 1 0.5 0 } } geometry "
        "Box { } }\n"
        " Shape { appearance Appearance { material Material { } } geometry Box { } }\n"
        " Shape { geometry Box { } } ] }");
    ASSERT_TRUE(result.ok) << result.error;
    const struct {
        const char* text;
        float r, g, b;
    } rows[] = {{"51,102,153", 0.2f, 0.4f, 0.6f},
                {"255,127,0", 1, 0.5f, 0},
                {"204,204,204", 0.8f, 0.8f, 0.8f},
                {"NoColor", 1, 1, 1}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].text);
        const CExtModel& part = result.Part(0, i);
        EXPECT_EQ(part.GetModelColor(), rows[i].text);
        EXPECT_EQ(part.GetModelColorVal(0), double(rows[i].r) * 255);
        EXPECT_EQ(part.GetModelColorVal(1), double(rows[i].g) * 255);
        EXPECT_EQ(part.GetModelColorVal(2), double(rows[i].b) * 255);
    }
}

// The ASCII STL lines as written: "%13e" numbers with three-digit exponents.
TEST_F(VrmlLoaderTest, PartsAreAsciiStlInTheFixedLineFormat) {
    const auto result = Run("line.wrl", FaceSet("0 0 0, 12.5 0 0, 0 -0.00025 0", "0 1 2"));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(scenetest::ReadText(result.Part(0, 0).GetStlPath()),
              "solid Default\n"
              "  facet normal 0.000000e+000 0.000000e+000 -1.000000e+000\n"
              "    outer loop\n"
              "      vertex  0.000000e+000 0.000000e+000 0.000000e+000\n"
              "      vertex  1.250000e+001 0.000000e+000 0.000000e+000\n"
              "      vertex  0.000000e+000 -2.500000e-004 0.000000e+000\n"
              "    endloop\n"
              "  endfacet\n"
              "endsolid Default\n");
}

// Every coordinate is written as the C library's "%13.6e" writes the float,
// with a third exponent digit: random floats of every magnitude, halves that
// round to even, and values just beside a half.
TEST_F(VrmlLoaderTest, CoordinatesAreWrittenAsPrintfRoundsThem) {
    std::vector<float> values = {8388607.5f, 1048576.5f, 1048577.5f,  0.1f,       0.0f,
                                 1e-30f,     2e38f,      -1.2345675f, 9.9999995f, 99.99999f};
    values.push_back(std::nextafter(8388607.5f, 0.0f));
    values.push_back(std::nextafter(1048576.5f, 2e6f));
    std::mt19937 random(47);
    std::uniform_real_distribution<float> mantissa(1.0f, 10.0f);
    std::uniform_int_distribution<int> power(-30, 30);
    while (values.size() % 9 != 0 || values.size() < 30000)
        values.push_back((values.size() % 2 ? -1.0f : 1.0f) * mantissa(random) *
                         std::pow(10.0f, float(power(random))));
    std::string points;
    std::string index;
    char number[64];
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(number, sizeof number, "%.9g%s", double(values[i]), i % 3 == 2 ? ",\n" : " ");
        points += number;
        if (i % 9 == 8)
            index += std::to_string(i / 3 - 2) + " " + std::to_string(i / 3 - 1) + " " +
                     std::to_string(i / 3) + " -1 ";
    }
    const auto result = Run("numbers.wrl", FaceSet(points, index));
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<std::string> written;
    std::istringstream stl(scenetest::ReadText(result.Part(0, 0).GetStlPath()));
    for (std::string line; std::getline(stl, line);)
        if (line.rfind("      vertex ", 0) == 0) {
            std::istringstream numbers(line.substr(13));
            for (std::string n; numbers >> n;)
                written.push_back(n);
        }
    ASSERT_EQ(written.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(number, sizeof number, "%.6e", double(values[i]));
        std::string expected = number;
        const std::size_t e = expected.find('e');
        if (expected.size() - e == 4)
            expected.insert(e + 2, "0");
        ASSERT_EQ(written[i], expected) << "value " << i;
    }
}

// A gzip-compressed scene reads like the plain one; an empty scene succeeds
// with no assembly.
TEST_F(VrmlLoaderTest, CompressedAndEmptyScenes) {
    const std::string plain = WriteScene("tetra.wrl", FaceSet(kTetraPoints, kTetraIndex));
    ASSERT_EQ(scenetest::Shell("gzip -c '" + plain + "' > '" + m_Dir / "in/tetra.wrz" + "'"), 0);
    const auto result = Import(m_Dir / "in/tetra.wrz", "wrz", Out(), {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_NEAR(Admesh(result.Part(0, 0).GetStlPath()).volume, 4.5, 1e-4);
    EXPECT_EQ(result.Part(0, 0).GetStlPath(), Out() + "tetra_VRML_0.stl");
    // Without resins the part keeps "NoMaterial" and the colours are unmatched.
    EXPECT_EQ(result.Part(0, 0).GetMaterial(), "NoMaterial");
    EXPECT_TRUE(result.notMatched);
    const auto empty = Run("empty.wrl", "# nothing\n");
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_TRUE(empty.assemblies.empty());
}

// Broken and hostile scenes fail with their reason, writing nothing.
TEST_F(VrmlLoaderTest, InvalidScenesFailWithTheirReason) {
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "Group { children ";
    // Each level doubles the Shapes: 2^40 instances from a few lines.
    std::string bomb = "DEF L0 Group { children " + FaceSet(kTetraPoints, kTetraIndex) + " }\n";
    for (int i = 1; i <= 40; ++i)
        bomb += "DEF L" + std::to_string(i) + " Group { children [ USE L" + std::to_string(i - 1) +
                " USE L" + std::to_string(i - 1) + " ] }\n";
    // A few thousand numbers asking for 50 million triangles.
    std::string spine, section;
    for (int i = 0; i < 5000; ++i) {
        spine += "0 " + std::to_string(i) + " 0, ";
        section += std::to_string(i) + " 0, ";
    }
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } rows[] = {
        {"no header", "Shape { geometry Box { } }\n", "no \"#VRML V2.0\" header"},
        {"VRML 1", "#VRML V1.0 ascii\nSeparator { Cube { } }\n", "no \"#VRML V2.0\" header"},
        {"index outside", "#VRML V2.0 utf8\n" + FaceSet(kTetraPoints, "0 1 4"),
         "names the point 4"},
        {"undefined USE", "#VRML V2.0 utf8\nGroup { children USE Nothing }", "undefined name"},
        {"self USE", "#VRML V2.0 utf8\nDEF A Group { children USE A }", "undefined name"},
        {"unbalanced", "#VRML V2.0 utf8\nGroup { children [ Shape { } }", "expected"},
        {"open string", "#VRML V2.0 utf8\nWorldInfo { title \"never closed }", "closing quote"},
        {"bad number", "#VRML V2.0 utf8\nTransform { translation 1 2e 3 }", "not a number"},
        {"deep nesting", "#VRML V2.0 utf8\n" + deep, "nested too deeply"},
        {"instance bomb", "#VRML V2.0 utf8\n" + bomb, "exceed"},
        {"sweep bomb",
         "#VRML V2.0 utf8\nShape { geometry Extrusion { spine [" + spine + "] crossSection [" +
             section + "] } }",
         "too large"},
        {"grid short of heights",
         "#VRML V2.0 utf8\nShape { geometry ElevationGrid { xDimension 3 zDimension 2 height "
         "[1 2 3] } }",
         "3 x 2 points has 3 heights"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = m_Dir / "in/bad.wrl";
        WriteText(path, row.text);
        const auto result = Import(path, "wrl", Out(), {});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failure, CFormat3dBridge::kInvalid);
        EXPECT_NE(result.error.find(row.reason), std::string::npos) << result.error;
        EXPECT_TRUE(scenetest::ListFiles(Out()).empty());
    }
}

} // namespace vrml_loader_test
