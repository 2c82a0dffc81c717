// The text-scene reader as the toolkit loads it from its qdb folder: scenes
// opened through QxScene, the plug-in object asked directly only where the
// toolkit's own callback cannot ask (cancel).
#include "QxTestSupport.h"

#include "qxscene/QCModelFilePluginAPI.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>

namespace qdbqxs_test {

const char* const kIdentity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The nodes the scene file became: the model's children without its own
// geometry, in order.
std::vector<const QxNode*> Inserted(const QxScene& scene) {
    std::vector<const QxNode*> out;
    const QxNode* model = scene.GetFirstTopNode()->GetFirstChild();
    for (int i = 0; model && i < model->GetChildCount(); ++i)
        out.push_back(model->GetChild(i));
    return out;
}

struct Case {
    const char* name;
    std::string text;
    bool opens;
    std::vector<int> types; // node type of each inserted node
};

class QdbqxsRead : public ::testing::TestWithParam<Case> {};

const std::string kBox = std::string("#Box\n") + kIdentity + "\n0 0 0\n10 20 30\n.\n";
const std::string kTriangle =
    std::string("#PolygonList\n") + kIdentity + "\n3 4\n0 0 0\n1 0 0\n0 1 0\n0\n1\n2\n-1\n.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, QdbqxsRead,
    ::testing::Values(
        Case{"HeaderWithoutMinor", "QXS1\n" + kBox, false, {}},
        Case{"NotAScene", "solid x\n" + kBox, false, {}},
        Case{"BoxAndPolygonList", "QXS1.0\n" + kBox + kTriangle, true, {5, 4}},
        Case{"CrLfLines",
             "QXS1.0\r\n#Box\r\n" + std::string(kIdentity) + "\r\n0 0 0\r\n1 1 1\r\n.\r\n",
             true,
             {5}},
        Case{"KeywordsWithoutCase",
             "QXS2.3\n#BOX\n" + std::string(kIdentity) + "\n0 0 0\n1 1 1\n.\n",
             true,
             {5}},
        Case{"UnknownKeywordThenValid",
             "QXS1.0\n#Cylinder\n" + std::string(kIdentity) + "\n1 2\n.\n" + kBox,
             true,
             {5}},
        Case{"IndexOutsideVertices",
             "QXS1.0\n#PolygonList\n" + std::string(kIdentity) +
                 "\n3 4\n0 0 0\n1 0 0\n0 1 0\n0\n1\n7\n-1\n.\n" + kBox,
             true,
             {5}},
        Case{"IndexLineWithoutNumber",
             "QXS1.0\n#PolygonList\n" + std::string(kIdentity) +
                 "\n3 4\n0 0 0\n1 0 0\n0 1 0\n0\nx\n2\n-1\n.\n" + kBox,
             true,
             {5}},
        Case{"CountsBeyondTheFile",
             "QXS1.0\n#PolygonList\n" + std::string(kIdentity) + "\n2000000000 2000000000\n0 0 0\n",
             true,
             {}},
        Case{"RecordCutShort", "QXS1.0\n#Box\n" + std::string(kIdentity) + "\n0 0 0\n", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(QdbqxsRead, InsertsTheGoodRecords) {
    const Case& c = GetParam();
    qxtest::TempDir dir;
    const std::string path = dir / "scene.qxs";
    Write(path, c.text);
    QxScene scene;
    ASSERT_EQ(scene.OpenModelFile(path.c_str()) == QxErrorNone, c.opens) << scene.GetLastError();
    if (!c.opens)
        return;
    std::vector<int> types;
    for (const QxNode* n : Inserted(scene))
        types.push_back(n->GetType());
    EXPECT_EQ(types, c.types);
}

// The matrix line's numbers fill the cells row by row; a line of 12 keeps
// the identity's last row (0, 0, 0, 1), here moving nothing.
TEST(QdbqxsMatrix, CellsInOrderAndIdentityForMissing) {
    struct Row {
        const char* line;
        float cells[16];
    };
    const Row rows[] = {
        {"2 0 0 0 0 3 0 0 0 0 4 0 5 6 7 1", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}},
        {"2 0 0 0 0 3 0 0 0 0 4 0", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {"", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    qxtest::TempDir dir;
    for (const Row& row : rows) {
        const std::string path = dir / "m.qxs";
        Write(path, std::string("QXS1.0\n#Box\n") + row.line + "\n0 0 0\n1 1 1\n.\n");
        QxScene scene;
        ASSERT_EQ(scene.OpenModelFile(path.c_str()), QxErrorNone) << row.line;
        const auto nodes = Inserted(scene);
        ASSERT_EQ(nodes.size(), 1u) << row.line;
        QxBBox box;
        nodes[0]->GetPropertyBoundingBox(box, 0);
        // The unit box under the row's matrix: scale (sx, sy, sz) and the
        // translation row, worked out by hand.
        EXPECT_FLOAT_EQ(box.minX, row.cells[12]) << row.line;
        EXPECT_FLOAT_EQ(box.maxX, row.cells[12] + row.cells[0]) << row.line;
        EXPECT_FLOAT_EQ(box.maxY, row.cells[13] + row.cells[5]) << row.line;
        EXPECT_FLOAT_EQ(box.maxZ, row.cells[14] + row.cells[10]) << row.line;
    }
}

// A model file named with "\" and relative to the scene file is found beside
// it; its mesh is the STL file's.
TEST(QdbqxsInsertFile, RelativePathWithBackslashes) {
    qxtest::TempDir dir;
    std::filesystem::create_directories(dir / "models");
    qxtest::WriteBinaryStl(dir / "models/part.stl", qxtest::BoxSoup(0, 0, 0, 2, 3, 4));
    const std::string path = dir / "scene.qxs";
    Write(path, std::string("QXS1.0\r\n#InsertFile\r\n") + kIdentity +
                    "\r\nmodels\\part.stl\r\nnode data ignored\r\n.\r\n");
    QxScene scene;
    ASSERT_EQ(scene.OpenModelFile(path.c_str()), QxErrorNone) << scene.GetLastError();
    const auto nodes = Inserted(scene);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0]->IsModel());
    QxBBox box;
    nodes[0]->GetPropertyBoundingBox(box, 0);
    EXPECT_FLOAT_EQ(box.maxY, 3);
    EXPECT_FLOAT_EQ(box.maxZ, 4);
}

// Asked directly: the toolkit's own callback never cancels.
class CancelAtOnce : public QCModelFileReadCallback {
public:
    bool IsCancelled() override { return true; }
    void NodeAdded(QxNode*) override { ++m_nAdded; }
    int m_nAdded = 0;
};

TEST(QdbqxsCancel, BeforeTheFirstRecordReadsNothingAndSucceeds) {
    qxtest::TempDir dir;
    const std::string path = dir / "scene.qxs";
    Write(path, "QXS1.0\n" + kBox);
    void* library = dlopen((std::string(QDB_DIR) + "/qdbqxs.so").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto make = reinterpret_cast<GetQCModelFileAPIFunction>(dlsym(library, "GetQCModelFileAPI"));
    ASSERT_NE(make, nullptr);
    std::unique_ptr<QCModelFilePluginAPI> reader(make());
    QxScene scene;
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    CancelAtOnce cancel;
    EXPECT_EQ(reader->Read(path.c_str(), group, &cancel), 1);
    EXPECT_EQ(group->GetChildCount(), 0);
    EXPECT_EQ(cancel.m_nAdded, 0);
    EXPECT_EQ(reader->Version(), 1);
    EXPECT_EQ(reader->Write(path.c_str(), group, nullptr), 0);
    EXPECT_EQ(reader->Preview(path.c_str(), nullptr), 0);
}

} // namespace qdbqxs_test
