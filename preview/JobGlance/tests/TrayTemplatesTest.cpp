// The station's tray templates in "trays.cfg" (the class library's archive of
// a string-to-object map), their scan of the toolkit's template folder, and
// the job packages the preview packs and unpacks.
#include "TrayTemplates.h"
#include "JobGlance/JobDocument.h"
#include "JobGlance/JobGlance.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tray_templates_test {

namespace {

using trayfixtures::Node;

// Archive bytes written out by hand, as the class library lays them down.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Bytes& F32(float v) {
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
        return *this;
    }
    Bytes& Text(const std::string& s) {
        U8(uint8_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // A class met for the first time: the new-class tag, schema, name.
    Bytes& NewClass(const std::string& name) {
        U16(0xFFFF).U16(0).U16(uint16_t(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        return *this;
    }
};

CTrayData Data(const char* name, float scale) {
    CTrayData d;
    d.fileName = name;
    for (int i = 0; i < 6; ++i) {
        d.box[i] = scale * float(i + 1);
        d.boxV[i] = -scale * float(i + 1);
    }
    return d;
}

Bytes& Boxes(Bytes& out, const CTrayData& d) {
    for (float v : d.box)
        out.F32(v);
    for (float v : d.boxV)
        out.F32(v);
    return out;
}

bool Same(const CTrayData& a, const CTrayData& b) {
    return a.fileName == b.fileName && std::memcmp(a.box, b.box, sizeof a.box) == 0 &&
           std::memcmp(a.boxV, b.boxV, sizeof a.boxV) == 0;
}

TEST(TrayTemplatesFile, TheMapIsStoredAsTheClassLibraryArchivesIt) {
    const TrayTemplateMap map{{"t1.vrntf", Data("tray1.stl", 1.5f)},
                              {"t2.vrntf", Data("tray2.stl", -2)}};
    // The map's class and its count; each key, then its object: the first
    // of its class with the class, the second with the class's number (1 is
    // the map's class, 2 the map, 3 the first record's class).
    Bytes expected;
    expected.NewClass("CMapStringToOb").U16(2);
    expected.Text("t1.vrntf").NewClass("CTrayData").Text("tray1.stl");
    Boxes(expected, map.at("t1.vrntf"));
    expected.Text("t2.vrntf").U16(0x8000 | 3).Text("tray2.stl");
    Boxes(expected, map.at("t2.vrntf"));
    EXPECT_EQ(StoreTrayTemplates(&map), expected.b);
    EXPECT_EQ(StoreTrayTemplates(nullptr), (std::vector<uint8_t>{0, 0}));

    TrayTemplateMap read;
    std::string error;
    ASSERT_TRUE(LoadTrayTemplates(expected.b, read, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(Same(read.at("t1.vrntf"), map.at("t1.vrntf")));
    EXPECT_TRUE(Same(read.at("t2.vrntf"), map.at("t2.vrntf")));
    ASSERT_TRUE(LoadTrayTemplates(std::vector<uint8_t>{0, 0}, read, error)) << error;
    EXPECT_TRUE(read.empty());
}

TEST(TrayTemplatesFile, DamagedFilesAreRefusedWithAReason) {
    const TrayTemplateMap map{{"t1.vrntf", Data("tray1.stl", 1)}};
    const std::vector<uint8_t> good = StoreTrayTemplates(&map);
    // Every cut of the file is refused.
    for (std::size_t size = 0; size < good.size(); ++size) {
        TrayTemplateMap read{{"kept", {}}};
        std::string error;
        EXPECT_FALSE(LoadTrayTemplates({good.data(), size}, read, error)) << size;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(read.size(), 1u); // the caller's map stays as it was
    }
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"bytes after the map",
         [&] {
             auto b = good;
             b.push_back(0);
             return b;
         }()},
        {"another class", Bytes().NewClass("CStringArray").U16(0).b},
        {"a count beyond the file", Bytes().NewClass("CMapStringToOb").U16(60000).b},
        {"an ini file", Bytes().Text("[Trays]\nCount=0\n").b},
        {"a value of another class",
         [] {
             Bytes b;
             b.NewClass("CMapStringToOb").U16(1).Text("k").NewClass("CObList");
             for (int i = 0; i < 13; ++i)
                 b.F32(0);
             return b.b;
         }()},
    };
    for (const Row& row : rows) {
        TrayTemplateMap read;
        std::string error;
        EXPECT_FALSE(LoadTrayTemplates(row.bytes, read, error)) << row.name;
    }
}

class TrayTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VARNO_INI_DIR", m_Dir.Root().c_str(), 1);
        std::filesystem::create_directories(m_Dir.Path("Template/Models"));
        fixtures::WriteFile(m_Dir.Path("base.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 250, 200, 2)));
    }
    void TearDown() override { jobglance::CloseAllDocuments(); }

    // A template whose tray node (on `file`) has the two corners given.
    void Template(const std::string& name, const char* file, const char* max, const char* maxV) {
        Node tray{file};
        tray.marks = {{"VxType", "Tray"}, {"VxTrayMin", "1,2,3"}, {"VxTrayMax", max}};
        if (maxV)
            tray.marks.emplace_back("VxTrayMaxV", maxV);
        ASSERT_TRUE(trayfixtures::WriteTray(m_Dir.Path("Template/Models/" + name), {tray}));
    }

    std::string Folder() const { return m_Dir.Path("Template/Models"); }

    fixtures::TempDir m_Dir;
};

TEST_F(TrayTemplatesTest, EveryTemplateOfTheFolderGivesItsTrayBoxes) {
    Template("A.vrntf", "../../base.stl", "100,100,100", nullptr);
    Template("a.VRNTF", "../../base.stl", "250,200,180", "240,190,150");
    Template("wide.vrntf", "../../base.stl", "500,300,200", nullptr);
    // No tray node; not a template by its extension.
    ASSERT_TRUE(trayfixtures::WriteTray(m_Dir.Path("Template/Models/empty.vrntf"), {}));
    Template("other.vtf", "../../base.stl", "1,1,1", nullptr);
    ASSERT_NE(
        jobglance::OpenDocumentFile(m_Dir.Path("Template/Models/wide.vrntf").c_str(), nullptr),
        nullptr);

    const TrayTemplateMap map = ScanTemplateFolder(Folder());
    ASSERT_EQ(map.size(), 2u);
    // Names that differ only in case are one key; the later name wins.
    const CTrayData& a = map.at("a.vrntf");
    const float box[6] = {1, 2, 3, 250, 200, 180};
    const float boxV[6] = {1, 2, 3, 240, 190, 150};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(a.box[i], box[i]) << i;
        EXPECT_FLOAT_EQ(a.boxV[i], boxV[i]) << i;
    }
    EXPECT_NE(a.fileName.find("base.stl"), std::string::npos);
    // Without "VxTrayMaxV" both boxes are bounded by "VxTrayMax".
    EXPECT_FLOAT_EQ(map.at("wide.vrntf").boxV[3], 500);
    // The scan leaves no current document.
    EXPECT_EQ(jobglance::GetScene(), nullptr);
}

TEST_F(TrayTemplatesTest, TheFileIsReadWhenItHoldsTheMapAndMadeWhenNot) {
    Template("t1.vrntf", "../../base.stl", "250,200,180", nullptr);
    const std::string cfg = m_Dir.Path("trays.cfg");
    // Made from the templates and written.
    const TrayTemplateMap made = LoadOrScanTrayTemplates(cfg, Folder());
    ASSERT_EQ(made.size(), 1u);
    std::string bytes;
    {
        std::ifstream in(cfg, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), StoreTrayTemplates(&made));
    // Read from the file: the templates are not opened again.
    std::filesystem::remove_all(Folder());
    TrayTemplateMap read = LoadOrScanTrayTemplates(cfg, Folder());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(Same(read.at("t1.vrntf"), made.at("t1.vrntf")));
    // A damaged file counts as missing; without templates nothing is written.
    fixtures::WriteFile(cfg, "[Trays]\nCount=0\n");
    EXPECT_TRUE(LoadOrScanTrayTemplates(cfg, Folder()).empty());
    {
        std::ifstream in(cfg, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(bytes, "[Trays]\nCount=0\n");
}

TEST_F(TrayTemplatesTest, APackedJobUnpacksWithItsSlcModelsNamedAgain) {
    // An SLC model stored under the name a pack gives it, in both cases.
    std::filesystem::create_directories(m_Dir.Path("src"));
    fixtures::WriteFile(m_Dir.Path("src/part.slc.stl"), "contours");
    fixtures::WriteFile(m_Dir.Path("src/BIG.SLC.STL"), "CONTOURS");
    fixtures::WriteFile(m_Dir.Path("src/box.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 5, 5, 5)));
    const std::string tray = m_Dir.Path("src/job.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(
        tray, {Node{"part.slc.stl"}, Node{"BIG.SLC.STL"}, Node{"box.stl"}}));
    const std::string pack = m_Dir.Path("job.vzf");
    EXPECT_EQ(jobglance::PackModel(pack.c_str()), 0); // no document
    ASSERT_NE(jobglance::OpenDocumentFile(tray.c_str(), nullptr), nullptr);
    ASSERT_EQ(jobglance::PackModel(pack.c_str()), 1);
    jobglance::CloseAllDocuments();

    char trayPath[4096] = {};
    const std::string out = m_Dir.Path("edit");
    ASSERT_EQ(jobglance::UnPackModel(pack.c_str(), out.c_str(), trayPath), 1);
    EXPECT_EQ(std::filesystem::weakly_canonical(trayPath),
              std::filesystem::weakly_canonical(std::filesystem::path(out) / "job.vtf"));
    const auto exists = [&](const char* name) {
        return std::filesystem::exists(std::filesystem::path(out) / name);
    };
    EXPECT_TRUE(exists("part.slc"));
    EXPECT_FALSE(exists("part.slc.stl"));
    EXPECT_TRUE(exists("big.slc"));
    EXPECT_FALSE(exists("BIG.SLC.STL"));
    EXPECT_TRUE(exists("box.stl"));
    std::string content;
    {
        std::ifstream in(std::filesystem::path(out) / "big.slc", std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(content, "CONTOURS");
    // A pack that is not there.
    EXPECT_EQ(jobglance::UnPackModel(m_Dir.Path("gone.vzf").c_str(), out.c_str(), trayPath), 0);
}

TEST_F(TrayTemplatesTest, TheTraysDataIsANullMapUntilTheTemplatesAreLoaded) {
    int length = -1;
    unsigned char* block = jobglance::GetTraysData(&length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(block, block + length), (std::vector<uint8_t>{0, 0}));
    std::free(block);
    EXPECT_NE(jobglance::GetMainWnd(0), 0);
}

// GetMainWnd with loadTrays as the job queue server calls it before it shows
// a tray: the station's "trays.cfg" when it holds the templates, else the
// template folder's trays, opened one by one, which leaves no tray open. A
// station without templates keeps the tray the caller opened.
TEST_F(TrayTemplatesTest, GetMainWndLoadsTheTemplatesAndKeepsTheTrayWhenThereIsNoneToOpen) {
    const std::string data = m_Dir.Path("data");
    std::filesystem::create_directories(data);
    setenv("VARNO_DATA_DIR", data.c_str(), 1);
    fixtures::WriteFile(m_Dir.Path("VxStudio.ini"), "[Env]\r\nQR_ROOT=" + m_Dir.Root() + "\r\n");
    const std::string job = m_Dir.Path("job.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(job, {Node{"base.stl"}}));
    const std::string cfg = data + "/trays.cfg";
    TrayTemplateMap stored;
    stored["stored.vrntf"] = Data("stored.stl", 2);
    const std::vector<uint8_t> storedBytes = StoreTrayTemplates(&stored);

    struct Row {
        const char* name;
        bool template_;  // a template in the folder
        bool storedCfg;  // "trays.cfg" holds a map
        bool trayStays;  // the caller's tray is still the current document
        const char* key; // the map's one key afterwards, or null for none
    } rows[] = {
        {"templates scanned", true, false, false, "t1.vrntf"},
        {"no template", false, false, true, nullptr},
        {"the stored map", true, true, true, "stored.vrntf"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(cfg);
        std::filesystem::remove_all(Folder());
        std::filesystem::create_directories(Folder());
        if (r.template_)
            Template("t1.vrntf", "../../base.stl", "250,200,180", nullptr);
        if (r.storedCfg)
            fixtures::WriteFile(cfg, std::string(storedBytes.begin(), storedBytes.end()));
        CJobDocument* tray = jobglance::OpenDocumentFile(job.c_str(), nullptr);
        ASSERT_NE(tray, nullptr);

        EXPECT_NE(jobglance::GetMainWnd(1), 0);
        EXPECT_EQ(jobglance::GetScene() == tray, r.trayStays);
        EXPECT_EQ(std::filesystem::exists(cfg), r.key != nullptr);
        int length = 0;
        unsigned char* block = jobglance::GetTraysData(&length);
        ASSERT_NE(block, nullptr);
        TrayTemplateMap map;
        std::string error;
        EXPECT_TRUE(LoadTrayTemplates({block, std::size_t(length)}, map, error)) << error;
        std::free(block);
        ASSERT_EQ(map.size(), r.key ? 1u : 0u);
        if (r.key)
            EXPECT_EQ(map.begin()->first, r.key);
    }
}

} // namespace

} // namespace tray_templates_test
