// Assembly packages written by the plug-in and read back as the toolkit
// opens them: nodes, data and meshes compared with what was written; the
// archive comment's lines by hand; hostile archives refused.
#include "QxTestSupport.h"

#include "QCModelFileASM.h"

#include "VxGen/VxNodes.h"

#include "_QxScene/QZip.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxUI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace qdbvrndf_test {

// A scene over a temporary folder, shared by the tests as their starting point. The member order
// matters: `root` is taken from `scene`, so it must follow it, and `dir` comes first so that the
// model files outlive the scene.
struct Tray {
    qxtest::TempDir dir;
    QxScene scene;
    QxNode* root = scene.GetFirstTopNode();
    // Writes a box from (x0, y0, 0) to (x1, y1, 5) as an STL file and inserts it last under
    // `parent`. `file` may name a subfolder, which is created, so two models can share a file
    // name.
    QxNode* Add(QxNode* parent, const char* file, float x0, float y0, float x1, float y1) {
        const std::string path = dir / file;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        qxtest::WriteBinaryStl(path, qxtest::BoxSoup(x0, y0, 0, x1, y1, 5));
        return parent->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
    }
    // Calls the writer directly, not through the toolkit. The check is an EXPECT, so the path is
    // returned even when writing failed and the test runs on. Reading the result back unpacks into
    // a folder beside it, still inside `dir`.
    std::string Pack(QxNode* node, const char* name = "pack.vrndf") {
        const std::string path = dir / name;
        QCModelFileASM writer;
        EXPECT_EQ(writer.Write(path.c_str(), node, nullptr), 1);
        return path;
    }
};

// Property user data, where the tests set "VxMaterial"; the lock and the object name are in the
// system data that Sys reads.
std::string Data(const QxNode* node, const char* key) {
    std::string value;
    node->GetPropertyUserData(key, value);
    return value;
}

// The value starts empty, and the tests take an empty answer as "not set".
std::string Sys(const QxNode* node, const char* key) {
    std::string value;
    node->GetSysData(key, value);
    return value;
}

// The package as the toolkit opens it: the model standing for the file.
const QxNode* Opened(QxScene& scene, const std::string& path) {
    // An ASSERT would not compile in a function that returns a value, so a failed opening is only
    // recorded here and callers that go on must reckon with a null child.
    EXPECT_EQ(scene.OpenModelFile(path.c_str()), QxErrorNone) << scene.GetLastError();
    return scene.GetFirstTopNode()->GetFirstChild();
}

// Takes a group of two models through a package and checks that the group, the model data, the
// meshes and the matrices come back. Only `a` gets a material and only `b` a matrix, so each is
// checked on a model of its own.
TEST(QdbvrndfRoundTrip, AssemblyOfTwoModels) {
    Tray t;
    QxNode* group = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QxNode* a = t.Add(group, "a.stl", 0, 0, 10, 10);
    QxNode* b = t.Add(group, "b.stl", 20, 0, 25, 8);
    a->SetPropertyUserData("VxMaterial", "Gray");
    QxMatrix moved;
    moved.WorldTranslate(1.5f, 2.25f, 0);
    b->SetPropertyMatrix(moved);
    // Packing the root writes the group as one record, which is why the opened model has exactly
    // one child below.
    const std::string path = t.Pack(t.root);

    QxScene back;
    const QxNode* model = Opened(back, path);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetChildCount(), 1);
    const QxNode* g = model->GetChild(0);
    EXPECT_EQ(g->GetSubType(), QxNode::kSubGroup);
    EXPECT_EQ(Data(g, "VxAssembly"), "1");
    // The name starts with the package's title, the file name "pack.vrndf" without its extension.
    EXPECT_EQ(Sys(g, "ObjName"), "pack.");
    ASSERT_EQ(g->GetChildCount(), 2);
    const QxNode* ra = g->GetChild(0);
    const QxNode* rb = g->GetChild(1);
    EXPECT_EQ(Data(ra, "VxMaterial"), "Gray");
    EXPECT_EQ(Sys(ra, "LockMode"), "1022");
    EXPECT_EQ(Sys(rb, "LockMode"), "1022");
    // A box has six faces of two triangles each.
    EXPECT_EQ(ra->GetModelMesh()->GetTriangleCount(), 12);
    QxBBox box;
    rb->GetPropertyBoundingBox(box, 0);
    // The box of `b` spans x from 20 to 25 and starts at y 0; moved by 1.5 and 2.25 it spans 21.5
    // to 26.5 and starts at 2.25.
    EXPECT_FLOAT_EQ(box.minX, 21.5f);
    EXPECT_FLOAT_EQ(box.minY, 2.25f);
    EXPECT_FLOAT_EQ(box.maxX, 26.5f);
}

// The counterpart of the grouped case: the same two models directly under the root come back as
// top-level records, and those must have no "LockMode".
TEST(QdbvrndfRoundTrip, TopLevelModelsCarryNoLock) {
    Tray t;
    t.Add(t.root, "a.stl", 0, 0, 10, 10);
    t.Add(t.root, "b.stl", 20, 0, 25, 8);
    QxScene back;
    const QxNode* model = Opened(back, t.Pack(t.root));
    ASSERT_EQ(model->GetChildCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(model->GetChild(i)->IsModel());
        EXPECT_EQ(Sys(model->GetChild(i), "LockMode"), "");
    }
}

// A package under the short extension ".vdf" (in any case) is written,
// listed and opened by the toolkit as a package, like ".vrndf".
TEST(QdbvrndfRoundTrip, ShortExtensionIsAPackageToo) {
    Tray t;
    QxNode* group = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    t.Add(group, "a.stl", 0, 0, 10, 10);
    t.Add(group, "b.stl", 20, 0, 25, 8);
    const std::string path = t.dir / "short.VDF";
    // Goes through the toolkit's own WriteToFile, so the choice of the plug-in by extension is
    // tested as well, here with upper-case letters.
    ASSERT_EQ(t.root->WriteToFile(path.c_str()), QxErrorNone) << t.scene.GetLastError();
    std::string listing;
    // unzip -Z1 prints one entry name a line in archive order, so the text before the first line
    // break is the first entry.
    ASSERT_EQ(scenetest::Shell("unzip -Z1 '" + path + "'", &listing), 0);
    EXPECT_EQ(listing.substr(0, listing.find('\n')), "asmpack.qxs");
    EXPECT_EQ(QxScene::GetFileType(path.c_str()), QxScene::kFileAssemblyPackage);
    const auto extensions = QxUI::GetModelFileExtensions();
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), "vdf"), extensions.end());

    QxScene back;
    const QxNode* model = Opened(back, path);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetChildCount(), 1);
    const QxNode* g = model->GetChild(0);
    EXPECT_EQ(Data(g, "VxAssembly"), "1");
    EXPECT_EQ(Sys(g, "ObjName"), "short.");
    ASSERT_EQ(g->GetChildCount(), 2);
    EXPECT_EQ(Sys(g->GetChild(1), "LockMode"), "1022");
}

// Two files of one name from two folders stay two models.
TEST(QdbvrndfRoundTrip, FilesOfOneNameGetUniqueStoredNames) {
    Tray t;
    // The widths 10 and 3 tell the models apart: had one file replaced the other in the package,
    // both boxes would come back with the same maxX.
    t.Add(t.root, "one/part.stl", 0, 0, 10, 10);
    t.Add(t.root, "two/part.stl", 0, 0, 3, 4);
    const std::string path = t.Pack(t.root);
    QxScene back;
    const QxNode* model = Opened(back, path);
    ASSERT_EQ(model->GetChildCount(), 2);
    QxBBox first, second;
    model->GetChild(0)->GetPropertyBoundingBox(first, 0);
    model->GetChild(1)->GetPropertyBoundingBox(second, 0);
    EXPECT_FLOAT_EQ(first.maxX, 10);
    EXPECT_FLOAT_EQ(second.maxX, 3);
}

TEST(QdbvrndfComment, MaterialLines) {
    // One case: the scene's materials, those of the two models, and the whole archive comment
    // expected for them.
    struct Row {
        const char* name;
        const char* color;
        const char* resin2;
        const char* support;
        std::vector<const char*> materials; // of the two models
        const char* comment;
    };
    // "Resin3" is set in no row, so the third material line is "," throughout. In FurtherMaterials
    // neither Red nor Green is a scene material, so both follow the support line, in sorted order
    // and not in that of the models. NothingUsed keeps its first line blank, as only the later
    // lines turn an empty name into a comma.
    const Row rows[] = {
        {"NoSupport",
         "Gray",
         "Blue",
         "",
         {"Gray", "Blue"},
         "Packed Assembly File\nGray\nBlue\n,\n,"},
        {"AllOfTheSecond",
         "Gray",
         "Blue",
         "Sup",
         {"Blue", "Blue"},
         "Packed Assembly File\nBlue\n,\n,\nSup"},
        {"FurtherMaterials",
         "Gray",
         "",
         "Sup",
         {"Red", "Green"},
         "Packed Assembly File\nGray\n,\n,\nSup\nGreen\nRed"},
        {"NothingUsed", "", "", "", {"", ""}, "Packed Assembly File\n\n,\n,\n,"},
    };
    // A new tray for each row keeps one row's scene data and models out of the next.
    for (const Row& row : rows) {
        Tray t;
        t.scene.SetUserData("Resin Type", "Color", row.color);
        t.scene.SetUserData("Resin Type", "Resin2", row.resin2);
        t.scene.SetUserData("Resin Type", "Support", row.support);
        QxNode* group = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        for (std::size_t i = 0; i < row.materials.size(); ++i) {
            QxNode* m = t.Add(group, ("m" + std::to_string(i) + ".stl").c_str(), 0, 0, 1, 1);
            m->SetPropertyUserData("VxMaterial", row.materials[i]);
        }
        const std::string path = t.Pack(group);
        std::string comment;
        QZip zip;
        // A failed ASSERT leaves the whole test, so the rows after it are not run; a wrong comment
        // is only recorded.
        ASSERT_TRUE(zip.GetComment(path.c_str(), comment)) << row.name;
        EXPECT_EQ(comment, row.comment) << row.name;
    }
}

// Overrides the one question the reader asks before each top-level record; the other calls keep
// the base class's behaviour.
class CancelAtOnce : public QCModelFileReadCallback {
public:
    bool IsCancelled() override { return true; }
};

TEST(QdbvrndfRead, CancelBeforeTheFirstRecord) {
    Tray t;
    t.Add(t.root, "a.stl", 0, 0, 10, 10);
    const std::string path = t.Pack(t.root);
    QxScene scene;
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QCModelFileASM reader;
    CancelAtOnce cancel;
    // The answer is still 1, because the scene header was read before the callback was asked.
    EXPECT_EQ(reader.Read(path.c_str(), group, &cancel), 1);
    EXPECT_EQ(group->GetChildCount(), 0);
}

TEST(QdbvrndfRead, HostileArchivesWriteNothingOutside) {
    Tray t;
    // An archive whose entries climb out of the unpack folder or name an
    // absolute path, beside a scene that would insert them; written by
    // Python's zip module, which stores names as given.
    const std::string path = t.dir / "evil.vrndf";
    // The Python text uses single quotes because the shell command wraps it in double ones. The
    // doubled backslashes leave \r\n for Python to turn into a line end, so the scene header
    // itself is valid.
    const std::string script =
        "import zipfile; z = zipfile.ZipFile('" + path +
        "', 'w'); z.writestr('asmpack.qxs', 'QXS1.0\\r\\n'); "
        "z.writestr('../evil.stl', 'x'); z.writestr('/tmp/evil_abs.stl', 'x'); z.close()";
    ASSERT_EQ(std::system(("python3 -c \"" + script + "\"").c_str()), 0);
    QxScene scene;
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QCModelFileASM reader;
    // The scene entry alone would read well; the 0 shows that the entry names make the whole
    // archive fail.
    EXPECT_EQ(reader.Read(path.c_str(), group, nullptr), 0);
    EXPECT_EQ(group->GetChildCount(), 0);
    // From the unpack folder "evil", the entry "../evil.stl" would land exactly here.
    EXPECT_FALSE(std::filesystem::exists(t.dir / "evil.stl"));
    EXPECT_FALSE(std::filesystem::exists(t.dir / "evil/asmpack.qxs"));
    // Not an archive at all.
    const std::string bytes = t.dir / "bytes.vrndf";
    // An STL file under the package's extension: the name fits, so only the content can make the
    // reading fail.
    qxtest::WriteBinaryStl(bytes, qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
    EXPECT_EQ(reader.Read(bytes.c_str(), group, nullptr), 0);
}

// The bytes of a file, or of a command's output.
std::string FileBytes(const std::string& path) {
    // Binary mode and stream iterators keep every byte, white space included; a file that does not
    // open gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string CommandBytes(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // Appends exactly the bytes read, so zero bytes in a picture do not cut the output short.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The package's picture as the toolkit asks the plug-in of its extension for
// it (the insert dialog's road): the stored entry's bytes as unzip gives
// them, a 128 x 128 picture, in a folder of the call's own that goes with
// the record; packages without a picture, or not ours, give none.
TEST(QdbvrndfPreview, StoredPictureInAFolderOfTheCall) {
    Tray t;
    t.Add(t.root, "a.stl", 0, 0, 10, 10);
    const std::string path = t.Pack(t.root);
    std::string folder;
    {
        // The inner block ends the life of both records, so that the removal of their folders can
        // be checked after it; the folder's name is copied out first.
        QCModelFilePreview one, two;
        ASSERT_TRUE(QxUI::GetModelFilePreview(path.c_str(), one));
        ASSERT_TRUE(QxUI::GetModelFilePreview(path.c_str(), two));
        EXPECT_EQ(one.flag, 1);
        const std::string bytes = FileBytes(one.path);
        EXPECT_EQ(bytes, CommandBytes("unzip -p '" + path + "' preview.bmp"));
        // A BMP header of 14 + 40 bytes, then 128 rows of 384 bytes, which need no padding as 384
        // is a multiple of 4: 49,206 in all.
        ASSERT_EQ(bytes.size(), 54u + 128 * 128 * 3);
        // BMP keeps width and height as 32-bit numbers at offsets 18 and 22. A negative height
        // marks rows stored top-down, hence the abs.
        int32_t width = 0, height = 0;
        std::memcpy(&width, bytes.data() + 18, 4);
        std::memcpy(&height, bytes.data() + 22, 4);
        EXPECT_EQ(width, 128);
        EXPECT_EQ(std::abs(height), 128);
        EXPECT_NE(one.folder, two.folder) << "two calls share no folder";
        EXPECT_EQ(std::filesystem::path(one.path).parent_path(), one.folder);
        folder = one.folder;
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the folder goes with the record";

    // Without a picture entry; an STL file (no plug-in's); not an archive.
    const std::string bare = t.dir / "bare.vrndf";
    const std::string script = "import zipfile; z = zipfile.ZipFile('" + bare +
                               "', 'w'); z.writestr('asmpack.qxs', 'QXS1.0\\r\\n'); z.close()";
    ASSERT_EQ(std::system(("python3 -c \"" + script + "\"").c_str()), 0);
    const std::string stl = t.dir / "a.stl";
    const std::string bytes = t.dir / "bytes.vrndf";
    qxtest::WriteBinaryStl(bytes, qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
    // Each file gets a new record, so a flag or folder found set afterwards can only come from the
    // failed call.
    for (const std::string& file : {bare, stl, bytes}) {
        QCModelFilePreview none;
        EXPECT_FALSE(QxUI::GetModelFilePreview(file.c_str(), none)) << file;
        EXPECT_EQ(none.flag, 0);
        EXPECT_TRUE(none.folder.empty()) << file;
    }
}

} // namespace qdbvrndf_test
