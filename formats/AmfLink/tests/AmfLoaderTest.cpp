// AMF documents through the format bridge, as the tray application imports
// them: volumes checked against hand-worked values and admesh, part names,
// materials, zipped copies and every check of the standard.
#include "AmfLinkTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace amf_loader_test {

using amflinktest::Admesh;
using amflinktest::Import;
using amflinktest::MakeResins;
using amflinktest::TempDir;
using amflinktest::WriteText;

// A tetrahedron of edge `e` at (x, 0, 0), outward; its volume is e^3 / 6.
std::string TetraVertices(double x, double e) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "<vertex><coordinates><x>%g</x><y>0</y><z>0</z></coordinates></vertex>"
                  "<vertex><coordinates><x>%g</x><y>0</y><z>0</z></coordinates></vertex>"
                  "<vertex><coordinates><x>%g</x><y>%g</y><z>0</z></coordinates></vertex>"
                  "<vertex><coordinates><x>%g</x><y>0</y><z>%g</z></coordinates></vertex>",
                  x, x + e, x, e, x, e);
    return text;
}

std::string Tri(int a, int b, int c) {
    return "<triangle><v1>" + std::to_string(a) + "</v1><v2>" + std::to_string(b) + "</v2><v3>" +
           std::to_string(c) + "</v3></triangle>";
}

std::string TetraTriangles(int o) {
    return Tri(o, o + 2, o + 1) + Tri(o, o + 1, o + 3) + Tri(o, o + 3, o + 2) +
           Tri(o + 1, o + 2, o + 3);
}

std::string Volume(const std::string& attributes, int offset) {
    return "<volume" + attributes + ">" + TetraTriangles(offset) + "</volume>";
}

std::string Object(const std::string& vertices, const std::string& volumes) {
    return "<object id=\"1\"><mesh><vertices>" + vertices + "</vertices>" + volumes +
           "</mesh></object>";
}

std::string Amf(const std::string& body, const std::string& unit = "millimeter") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<amf unit=\"" + unit + "\">" + body +
           "<material id=\"2\"><metadata type=\"name\">Red</metadata></material>"
           "<material id=\"3\"><color><r>1</r><g>0</g><b>0</b></color></material></amf>\n";
}

class AmfLoaderTest : public ::testing::Test {
protected:
    std::string WriteAmf(const std::string& name, const std::string& text) {
        const std::string path = m_Dir / ("in/" + name);
        WriteText(path, text);
        return path;
    }
    std::string Out() const { return m_Dir / "out/"; }

    TempDir m_Dir;
};

// Two objects of two and one volumes: parts named by mesh and volume number,
// materials by id (none, "[Void]" for 0, the name metadata, an unnamed
// material), volumes hand-worked and read back by admesh.
TEST_F(AmfLoaderTest, HouseGivesNamedPartsWithTheirMaterialsAndVolumes) {
    std::filesystem::create_directories(Out());
    const std::string path =
        WriteAmf("house.amf", Amf(Object(TetraVertices(0, 10) + TetraVertices(20, 6),
                                         Volume("", 0) + Volume(" materialid=\"2\"", 4)) +
                                  Object(TetraVertices(0, 3), Volume(" materialid=\"0\"", 0) +
                                                                  Volume(" materialid=\"3\"", 0))));
    const auto resins = MakeResins({{"First", 1, 2, 3}, {"Second", 4, 5, 6}});
    const auto result = Import(path, "amf", Out(), resins);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.assemblies.size(), 2u);
    EXPECT_EQ(result.assemblies[0]->GetModelName(), Out() + "house_AMF_0");
    EXPECT_EQ(result.assemblies[1]->GetModelName(), Out() + "house_AMF_1");
    struct Row {
        std::size_t assembly, part;
        const char* file;
        const char* material;
        double volume;
    } rows[] = {
        {0, 0, "house_AMF_00.stl", "First", 1000.0 / 6}, // no material: the first resin
        {0, 1, "house_AMF_01.stl", "Red", 216.0 / 6},
        {1, 0, "house_AMF_10.stl", "[Void]", 27.0 / 6},
        {1, 1, "house_AMF_11.stl", "", 27.0 / 6}, // a material without a name
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const CExtModel& part = result.Part(row.assembly, row.part);
        EXPECT_EQ(part.GetStlPath(), Out() + row.file);
        EXPECT_EQ(part.GetMaterial(), row.material);
        EXPECT_EQ(part.GetModelColor(), "NoColor");
        const auto figures = Admesh(part.GetStlPath());
        EXPECT_EQ(figures.facets, 4);
        EXPECT_NEAR(figures.volume, row.volume, 1e-3);
    }
    EXPECT_DOUBLE_EQ(result.Part(0, 0).GetMaterialColorVal(2), 3.0);
    EXPECT_TRUE(result.notMatched);
    EXPECT_EQ(result.scale, 0.0f);
    // Nothing but the parts: no temporary file stays.
    EXPECT_EQ(scenetest::ListFiles(Out()),
              (std::vector<std::string>{"house_AMF_00.stl", "house_AMF_01.stl", "house_AMF_10.stl",
                                        "house_AMF_11.stl"}));
}

// The binary layout: "Default" and blanks, the count, unit normals.
TEST_F(AmfLoaderTest, PartsAreBinaryStlWithUnitNormals) {
    const std::string path = WriteAmf(
        "flat.amf",
        Amf(Object(TetraVertices(0, 10) +
                       "<vertex><coordinates><x>5</x><y>0</y><z>0</z></coordinates></vertex>",
                   "<volume materialid=\"2\">" + Tri(0, 2, 1) + Tri(0, 1, 4) + "</volume>")));
    const auto result = Import(path, "amf", Out());
    ASSERT_TRUE(result.ok) << result.error;
    const std::string bytes = scenetest::ReadText(result.Part(0, 0).GetStlPath());
    ASSERT_EQ(bytes.size(), 84u + 2 * 50);
    EXPECT_EQ(bytes.substr(0, 80), "Default" + std::string(73, ' '));
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    EXPECT_EQ(count, 2u);
    float first[12], second[12];
    std::memcpy(first, bytes.data() + 84, 48);
    std::memcpy(second, bytes.data() + 134, 48);
    EXPECT_EQ((std::vector<float>(first, first + 3)), (std::vector<float>{0, 0, -1}));
    // Collinear corners: the normal of a degenerate facet is 0 0 0.
    EXPECT_EQ((std::vector<float>(second, second + 3)), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(bytes.substr(84 + 48, 2), std::string(2, '\0'));
}

// Units of the standard, converted to millimetres.
TEST_F(AmfLoaderTest, UnitsBecomeMillimetres) {
    const struct {
        const char* unit;
        double mmPerUnit;
        double edge; // in the document's unit
    } rows[] = {{"millimeter", 1, 1},
                {"meter", 1000, 1},
                {"inch", 25.4, 1},
                {"feet", 304.8, 1},
                {"micron", 0.001, 1000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.unit);
        const std::string path =
            WriteAmf(std::string(row.unit) + ".amf",
                     Amf(Object(TetraVertices(0, row.edge), Volume("", 0)), row.unit));
        const auto result = Import(path, "amf", Out() + row.unit, MakeResins({{"A", 0, 0, 0}}));
        ASSERT_TRUE(result.ok) << result.error;
        const double e = row.mmPerUnit * row.edge;
        EXPECT_NEAR(Admesh(result.Part(0, 0).GetStlPath()).volume / (e * e * e / 6), 1.0, 1e-4);
    }
}

// Meshes counted over the file and volumes within their mesh: a "_" joins
// the two numbers whenever either has two digits, so object 1 with eleven
// volumes and object 11 name different files.
TEST_F(AmfLoaderTest, PartNamesOfManyMeshesAndVolumesNeverCollide) {
    std::string objects;
    for (int i = 0; i < 12; ++i) {
        std::string volumes;
        for (int k = 0; k < (i == 1 ? 11 : 1); ++k)
            volumes += Volume(" materialid=\"2\"", 0);
        objects += Object(TetraVertices(0, 1), volumes);
    }
    const auto result = Import(WriteAmf("many.amf", Amf(objects)), "amf", Out());
    ASSERT_TRUE(result.ok) << result.error;
    std::set<std::string> names;
    std::size_t parts = 0;
    for (const auto& assembly : result.assemblies)
        for (const auto& part : *assembly->GetAssembly()) {
            names.insert(part->GetStlPath());
            ++parts;
        }
    EXPECT_EQ(parts, 22u);
    EXPECT_EQ(names.size(), parts);
    EXPECT_EQ(scenetest::ListFiles(Out()).size(), parts);
    EXPECT_EQ(result.Part(1, 10).GetStlPath(), Out() + "many_AMF_1_10.stl");
    EXPECT_EQ(result.Part(11, 0).GetStlPath(), Out() + "many_AMF_11_0.stl");
    EXPECT_EQ(result.Part(1, 9).GetStlPath(), Out() + "many_AMF_19.stl");
}

// The reader streams the text: volumes listed before their vertices, numbers
// longer than the reader's pieces, numbers made of character data in
// several parts (CDATA, references) and elements it walks over all give the
// same tetrahedron.
TEST_F(AmfLoaderTest, DocumentsReadAlikeWhateverTheirLayoutAndLength) {
    const std::string tetra = TetraVertices(0, 10);
    std::string longNumber = tetra;
    longNumber.replace(longNumber.find("<x>10</x>"), 9,
                       "<x>" + std::string(3 << 20, '0') + "10" + std::string(2 << 20, ' ') +
                           "</x>");
    std::string pieces = tetra;
    pieces.replace(pieces.find("<y>10</y>"), 9, "<y><![CDATA[1]]>&#48;</y>");
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"volumes first", Amf("<object id=\"1\"><mesh>" + Volume(" materialid=\"2\"", 0) +
                              "<vertices>" + tetra + "</vertices></mesh></object>")},
        {"long number", Amf(Object(longNumber, Volume(" materialid=\"2\"", 0)))},
        {"text in pieces", Amf(Object(pieces, Volume(" materialid=\"2\"", 0)))},
        {"walked over",
         Amf("<!-- c --><object id=\"1\"><metadata type=\"name\">o</metadata><mesh><vertices>" +
             tetra + "</vertices><edges/><volume materialid=\"2\"><color><r>1</r></color>" +
             TetraTriangles(0) + "</volume></mesh></object>")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = Import(WriteAmf("layout.amf", row.text), "amf", Out() + row.name);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.assemblies.size(), 1u);
        EXPECT_EQ(result.Part(0, 0).GetMaterial(), "Red");
        const auto figures = Admesh(result.Part(0, 0).GetStlPath());
        EXPECT_EQ(figures.facets, 4);
        EXPECT_NEAR(figures.volume, 1000.0 / 6, 1e-3);
    }
}

// A zipped document is read in memory: the entry of the archive's own name,
// else its only ".amf" entry; unzip reads the same document back.
TEST_F(AmfLoaderTest, ZippedDocumentsAreReadInMemory) {
    const std::string text = Amf(Object(TetraVertices(0, 10), Volume(" materialid=\"2\"", 0)));
    WriteText(m_Dir / "z/part.amf", text);
    WriteText(m_Dir / "z/other.amf", text);
    WriteText(m_Dir / "z/readme.txt", "not a model");
    const std::string z = m_Dir / "z";
    ASSERT_EQ(scenetest::Shell(
                  "cd '" + z +
                  "' && mkdir own && zip -q own/part.amf part.amf other.amf && "
                  "zip -q only.amf other.amf readme.txt && zip -q two.amf part.amf other.amf && "
                  "mkdir -p sub && cp part.amf sub/own2.amf && zip -q -r own2.amf sub"),
              0);
    std::string listed;
    scenetest::Shell("unzip -p '" + z + "/own/part.amf' part.amf", &listed);
    ASSERT_EQ(listed, text);
    for (const char* name : {"own/part.amf", "only.amf", "own2.amf"}) {
        SCOPED_TRACE(name);
        const auto result = Import(z + "/" + name, "amf", Out() + name);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_NEAR(Admesh(result.Part(0, 0).GetStlPath()).volume, 1000.0 / 6, 1e-3);
    }
    // Several documents and none of the archive's name: which one is meant
    // cannot be told.
    const auto two = Import(z + "/two.amf", "amf", Out() + "two");
    EXPECT_FALSE(two.ok);
    EXPECT_NE(two.error.find("several AMF documents"), std::string::npos) << two.error;
    // Nothing is unpacked anywhere: the temporary folder stays empty.
    EXPECT_TRUE(scenetest::ListFiles(m_Dir / "tmp").empty());
}

// Each check of the standard and each broken or hostile input fails the
// import with its reason and leaves the output folder as it was.
TEST_F(AmfLoaderTest, InvalidDocumentsFailWithTheirReason) {
    const std::string good = Amf(Object(TetraVertices(0, 10), Volume(" materialid=\"2\"", 0)));
    std::string deep = "<?xml version=\"1.0\"?><amf>";
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    std::string closedDeep = deep;
    for (int i = 0; i < 5000; ++i)
        closedDeep += "</a>";
    closedDeep += "</amf>";
    const std::string emptyVolume =
        Amf(Object(TetraVertices(0, 1), "<volume materialid=\"2\"></volume>"));
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } rows[] = {
        {"empty volume", Amf(Object(TetraVertices(0, 1), "<volume materialid=\"2\"></volume>")),
         "a volume without triangles"},
        {"vertex outside",
         Amf(Object(TetraVertices(0, 1), "<volume>" + Tri(0, 1, 4) + "</volume>")),
         "outside the mesh's 4 vertices"},
        {"unknown material", Amf(Object(TetraVertices(0, 1), Volume(" materialid=\"7\"", 0))),
         "unknown material id 7"},
        {"unknown unit", Amf(Object(TetraVertices(0, 1), Volume("", 0)), "furlong"),
         "unknown unit"},
        {"bad number",
         Amf(Object("<vertex><coordinates><x>1,5</x><y>0</y><z>0</z></coordinates></vertex>", "")),
         "a vertex without a valid x"},
        {"not AMF", "<?xml version=\"1.0\"?><stl/>", "not AMF"},
        {"not XML", "solid cube\nendsolid cube\n", "not well formed"},
        {"truncated", good.substr(0, good.size() / 2), "not well formed"},
        {"deep nesting", deep, "not well formed"},
        {"closed deep nesting", closedDeep, "nested deeper"},
        {"vertex outside, vertices last",
         Amf("<object id=\"1\"><mesh><volume>" + Tri(0, 1, 4) + "</volume><vertices>" +
             TetraVertices(0, 1) + "</vertices></mesh></object>"),
         "outside the mesh's 4 vertices"},
        {"NUL reference",
         Amf(Object("<vertex><coordinates><x>1&#0;</x><y>0</y><z>0</z></coordinates></vertex>",
                    "")),
         "not well formed"},
        // The XML's own fault wins over a check failed before it.
        {"failed check, then cut short", emptyVolume.substr(0, emptyVolume.size() - 8),
         "not well formed"},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE amf [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><amf><metadata type=\"name\">&b;</metadata></amf>",
         "document type"},
    };
    WriteText(Out() + "earlier.stl", "kept");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = Import(WriteAmf("bad.amf", row.text), "amf", Out());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failure, CFormat3dBridge::kInvalid);
        EXPECT_NE(result.error.find(row.reason), std::string::npos) << result.error;
        EXPECT_TRUE(result.assemblies.empty());
        EXPECT_EQ(scenetest::ListFiles(Out()), std::vector<std::string>{"earlier.stl"});
    }
}

// An import whose part cannot be written, or that no resin can complete,
// fails and leaves no part behind; a repeated import replaces the parts.
TEST_F(AmfLoaderTest, ImportsLandWholeOrNotAtAll) {
    const std::string path =
        WriteAmf("two.amf",
                 Amf(Object(TetraVertices(0, 10), Volume(" materialid=\"2\"", 0) + Volume("", 0))));
    // A folder stands where the second part goes.
    std::filesystem::create_directories(Out() + "two_AMF_01.stl");
    auto result = Import(path, "amf", Out(), MakeResins({{"A", 0, 0, 0}}));
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("two_AMF_01.stl"), std::string::npos) << result.error;
    EXPECT_EQ(scenetest::ListFiles(Out()), std::vector<std::string>{"two_AMF_01.stl"});
    std::filesystem::remove(Out() + "two_AMF_01.stl");
    // A part without a material and no resin to give it.
    result = Import(path, "amf", Out());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("no resin"), std::string::npos) << result.error;
    EXPECT_TRUE(scenetest::ListFiles(Out()).empty());
    for (int round = 0; round < 2; ++round) {
        result = Import(path, "amf", Out(), MakeResins({{"A", 0, 0, 0}}));
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(scenetest::ListFiles(Out()),
                  (std::vector<std::string>{"two_AMF_00.stl", "two_AMF_01.stl"}));
    }
}

// The extension picks the loader exactly as given: "AMF" is not one.
TEST_F(AmfLoaderTest, UnknownExtensionsAreRefusedWithoutFileWork) {
    const std::string path = WriteAmf("x.amf", Amf(Object(TetraVertices(0, 1), Volume("", 0))));
    for (const char* extension : {"AMF", "stl", ""}) {
        const auto result = Import(path, extension, Out());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failure, CFormat3dBridge::kUnsupported);
        EXPECT_EQ(result.scale, 0.0f);
    }
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

} // namespace amf_loader_test
