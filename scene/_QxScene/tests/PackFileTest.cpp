// Pack files and zip archives, checked with Info-ZIP's zip and unzip and with
// hostile archives built by Python's zipfile.
#include "TestSupport.h"

#include "_QxScene/QReadVTF.h"
#include "_QxScene/QUnZipFile.h"
#include "_QxScene/QZip.h"
#include "_QxScene/QZipItem.h"
#include "_QxScene/QxScene_.h"

#include <filesystem>
#include <sys/stat.h>

namespace pack_file_test {

namespace {

using scenetest::ListFiles;
using scenetest::ReadText;
using scenetest::Shell;
using scenetest::TempDir;
using scenetest::WriteText;

// Builds a zip with Python: each entry name=text, then optional patches.
const char* kZipMaker = R"PY(
import struct, sys, zipfile
out, mode = sys.argv[1], sys.argv[2]
entries = [a.split('=', 1) for a in sys.argv[3:]]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in entries:
        z.writestr(zipfile.ZipInfo(name), text)
data = bytearray(open(out, 'rb').read())
def patch_sizes(size):
    # uncompressed size in the local header (offset 22) and the central one (24)
    p = data.find(b'PK\x03\x04')
    struct.pack_into('<I', data, p + 22, size)
    c = data.find(b'PK\x01\x02')
    struct.pack_into('<I', data, c + 24, size)
if mode == 'huge':
    patch_sizes(0xFFFFFFF0)
elif mode == 'longer':
    patch_sizes(len(entries[0][1]) + 1)
elif mode == 'shorter':
    patch_sizes(len(entries[0][1]) - 1)
elif mode == 'lying_compressed':
    # compressed size (local 18, central 20) and a size it could inflate to
    p = data.find(b'PK\x03\x04')
    struct.pack_into('<II', data, p + 18, 0x00FFFFF0, 0xFFFFFFF0)
    c = data.find(b'PK\x01\x02')
    struct.pack_into('<II', data, c + 20, 0x00FFFFF0, 0xFFFFFFF0)
elif mode == 'encrypted':
    p = data.find(b'PK\x03\x04'); data[p + 6] |= 1
    c = data.find(b'PK\x01\x02'); data[c + 8] |= 1
open(out, 'wb').write(data)
)PY";

// Gives each test its own folder, a maker for zips with falsified headers and a small saved tray.
// The open document is shared by all QxScene_ objects: MakeTray opens it through a local one, and
// the tests go on with it through theirs.
class PackFileTest : public ::testing::Test {
protected:
    // The open document outlives the scene object that opened it, so it is closed here through a
    // temporary one to keep it out of the next test.
    void TearDown() override { QxScene_().CloseModelFile(); }

    // Writes "name=text" entries with the Python script and then applies the patch that mode
    // names; "plain" matches no patch. Size patches change the first entry's headers, so the entry
    // under test must come first.
    int MakeZip(const std::string& path, const std::string& mode,
                const std::vector<std::string>& entries) {
        // Each argument is put in single quotes for the shell, so paths and entries must not
        // contain one.
        std::string args = "'" + path + "' " + mode;
        for (const std::string& e : entries)
            args += " '" + e + "'";
        std::string log;
        const int rc = scenetest::RunPython(m_Dir, kZipMaker, args, &log);
        EXPECT_EQ(rc, 0) << log;
        return rc;
    }

    // A tray in m_Dir/trays with two models in m_Dir/models, one of them used
    // twice (spelled once with backslashes).
    void MakeTray(bool withPicture) {
        WriteText(m_Dir / "models/a.stl", "solid a\nendsolid a\n");
        WriteText(m_Dir / "models/b.stl", "solid b\nendsolid b\n");
        std::filesystem::create_directories(m_Dir / "trays");
        if (withPicture)
            WriteText(m_Dir / "trays/tray.bmp", "BM picture");
        QxScene_ scene;
        ASSERT_EQ(scene.OpenNewModelFile(""), QxErrorNone);
        QxNode_* root = scene.GetFirstTopNode();
        root->InsertFile((m_Dir / "models/a.stl").c_str(), nullptr, nullptr, QxNode_::kAfterLast);
        QxNode_* group = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
        // This names the same file as the first node with another separator, so packing must
        // recognise both as one model.
        std::string backslashed = m_Dir / "models\\a.stl";
        group->InsertFile(backslashed.c_str(), nullptr, nullptr, QxNode_::kAfterLast);
        group->InsertFile((m_Dir / "models/b.stl").c_str(), nullptr, nullptr, QxNode_::kAfterLast);
        // The scene object ends here, but the saved tray stays open for the caller.
        ASSERT_EQ(scene.SaveModelFile((m_Dir / "trays/tray.vtf").c_str(), 1), QxErrorNone);
    }

    TempDir m_Dir;
};

TEST_F(PackFileTest, PackReadsBackWithInfoZip) {
    // The second round runs without a picture, which is why the loop removes tray.bmp at its end;
    // otherwise the first round's file would be packed again.
    for (bool picture : {true, false}) {
        MakeTray(picture);
        QxScene_ scene;
        const std::string pack = m_Dir / "out/job.vzf";
        std::filesystem::create_directories(m_Dir / "out");
        ASSERT_EQ(scene.PackModel(pack.c_str()), QxErrorNone) << scene.GetLastError();
        std::string names, comment, list;
        ASSERT_EQ(Shell("unzip -Z1 '" + pack + "'", &names), 0);
        // The tray comes first, then its picture, then each model once in tree order, and the list
        // last. Three file nodes give two models.
        EXPECT_EQ(names, std::string("tray.vtf\n") + (picture ? "tray.bmp\n" : "") +
                             "a.stl\nb.stl\nqpack.lst\n");
        // unzip prints the archive's name before its comment, so only the last line is compared.
        ASSERT_EQ(Shell("unzip -z '" + pack + "' | tail -n 1", &comment), 0);
        EXPECT_EQ(comment, "Quintrel Pack File\n");
        ASSERT_EQ(Shell("unzip -p '" + pack + "' qpack.lst", &list), 0);
        // The list gives the tray by its bare name but the models by their original full paths,
        // and leaves out the picture.
        EXPECT_EQ(list, "MODEL: tray.vtf\r\nMODEL: " + (m_Dir / "models/a.stl") +
                            "\r\nMODEL: " + (m_Dir / "models/b.stl") + "\r\n");
        std::string tested;
        // unzip -t inflates every entry and checks its CRC, so this tests the data and not just
        // the directory.
        EXPECT_EQ(Shell("unzip -tq '" + pack + "'", &tested), 0) << tested;
        std::filesystem::remove(m_Dir / "trays/tray.bmp");
    }
    // Without a destination the pack goes beside the tray.
    QxScene_ scene;
    ASSERT_EQ(scene.PackModel(""), QxErrorNone);
    EXPECT_TRUE(std::filesystem::exists(m_Dir / "trays/tray.vzf"));
    // Temporary files carry ".vx-" in their names; the listing goes through subfolders, so one
    // left anywhere in the test folder is found.
    for (const std::string& f : ListFiles(m_Dir.Path()))
        EXPECT_EQ(f.find(".vx-"), std::string::npos) << "temporary file left: " << f;
}

TEST_F(PackFileTest, PackFailuresLeaveNoPackAndKeepAnEarlierOne) {
    MakeTray(false);
    QxScene_ scene;
    const std::string pack = m_Dir / "job.vzf";
    // The text is no real pack. It only serves to show whether a failed run touched the file.
    WriteText(pack, "earlier pack");
    // Two models of one name from different folders would replace each other.
    WriteText(m_Dir / "other/a.stl", "solid other\nendsolid other\n");
    // Packs store bare names, so models/a.stl and other/a.stl would both become "a.stl".
    QxNode_* extra = scene.GetFirstTopNode()->InsertFile((m_Dir / "other/a.stl").c_str(), nullptr,
                                                         nullptr, QxNode_::kAfterLast);
    EXPECT_EQ(scene.PackModel(pack.c_str()), QxErrorFailed);
    EXPECT_NE(scene.GetLastError().find("one name"), std::string::npos) << scene.GetLastError();
    EXPECT_EQ(ReadText(pack), "earlier pack");
    // The clash is removed before the next case, so that the second failure can only come from the
    // missing file.
    extra->RemoveNode();
    // A model that cannot be added fails the pack.
    QxNode_* missing = scene.GetFirstTopNode()->InsertFile((m_Dir / "gone.stl").c_str(), nullptr,
                                                           nullptr, QxNode_::kAfterLast);
    // InsertFile accepted a path that does not exist; the failure comes only when the file has to
    // be read for the pack.
    EXPECT_EQ(scene.PackModel(pack.c_str()), QxErrorFailed);
    EXPECT_EQ(ReadText(pack), "earlier pack");
    missing->RemoveNode();
    // With both causes gone the same call succeeds, and only now is the earlier file replaced.
    ASSERT_EQ(scene.PackModel(pack.c_str()), QxErrorNone);
    EXPECT_NE(ReadText(pack), "earlier pack");
    for (const std::string& f : ListFiles(m_Dir.Path()))
        EXPECT_EQ(f.find(".vx-"), std::string::npos) << "temporary file left: " << f;
}

TEST_F(PackFileTest, UnpackMakesTheFolderChainAndOpensTheTray) {
    MakeTray(true);
    QxScene_ scene;
    const std::string pack = m_Dir / "job.vzf";
    ASSERT_EQ(scene.PackModel(pack.c_str()), QxErrorNone);
    // The tray must be closed first, so that the name and tree checked below can only come from
    // the unpacked copy.
    ASSERT_EQ(scene.CloseModelFile(), QxErrorNone);
    // On the machine that unpacks, the models' original paths do not exist.
    std::filesystem::remove_all(m_Dir / "models");
    // None of these four folders exists yet; unpacking has to create the whole chain.
    const std::string target = m_Dir / "queue/1/2/3";
    ASSERT_EQ(scene.UnPackModel(pack.c_str(), target.c_str()), QxErrorNone) << scene.GetLastError();
    EXPECT_EQ(scene.GetModelFileName(), target + "/tray.vtf");
    EXPECT_EQ(ListFiles(target),
              (std::vector<std::string>{"a.stl", "b.stl", "qpack.lst", "tray.bmp", "tray.vtf"}));
    // The models now lie beside the tray, where the reader finds them.
    QxNode_* root = scene.GetFirstTopNode();
    ASSERT_NE(root, nullptr);
    // The tray was saved with paths into the models folder. With that folder gone, the reader
    // falls back to the file of the same name beside the tray.
    EXPECT_EQ(root->GetFirstChild()->GetPropertyFileName(), target + "/a.stl");
    QxNode_* group = root->GetFirstChild()->GetNextNode();
    EXPECT_EQ(group->GetLastChild()->GetPropertyFileName(), target + "/b.stl");

    // The pack read directly gives the same tree as the unpacked tray.
    unsigned flags;
    // ReadFile hands the tree to the caller, which is why it goes straight into a unique_ptr.
    std::unique_ptr<QxNode_> direct(QReadVTF(nullptr).ReadFile(pack.c_str(), flags));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(flags, 1u);
    // This is the node whose path was spelled with backslashes; it must still come back as a file.
    EXPECT_EQ(direct->GetFirstChild()->GetNextNode()->GetFirstChild()->NodeSubType(),
              QxNodeSubTypeFile);
    QUnZipFile file(pack.c_str());
    EXPECT_EQ(file.IsZipped(), 1);
}

// A pack unpacked without a folder lands beside itself, whether the folder
// is left out or given empty; the models found there are the unpacked ones,
// also for the pack read directly as a tray.
TEST_F(PackFileTest, UnpackWithoutAFolderUsesThePacksOwnFolder) {
    MakeTray(false);
    QxScene_ scene;
    const std::string pack = m_Dir / "queue/job.vzf";
    std::filesystem::create_directories(m_Dir / "queue");
    ASSERT_EQ(scene.PackModel(pack.c_str()), QxErrorNone) << scene.GetLastError();
    // While the original models exist their stored paths would still work, and the test would not
    // show which copy was found.
    std::filesystem::remove_all(m_Dir / "models");
    struct Row {
        const char* name;
        const char* folder;
    } rows[] = {{"no_folder", nullptr}, {"empty_folder", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous round's tray is still open here and would otherwise satisfy the checks
        // below.
        ASSERT_EQ(scene.CloseModelFile(), QxErrorNone);
        // Removing the last round's files makes each round prove its own unpacking. In the first
        // round none exist yet, which std::filesystem::remove does not treat as an error. The pack
        // itself stays.
        for (const char* f : {"tray.vtf", "a.stl", "b.stl", "qpack.lst"})
            std::filesystem::remove(m_Dir / (std::string("queue/") + f));
        ASSERT_EQ(scene.UnPackModel(pack.c_str(), row.folder), QxErrorNone) << scene.GetLastError();
        EXPECT_EQ(scene.GetModelFileName(), m_Dir / "queue/tray.vtf");
        // An exact listing also shows that the pack is still there and that no temporary file was
        // left beside it.
        EXPECT_EQ(ListFiles(m_Dir / "queue"),
                  (std::vector<std::string>{"a.stl", "b.stl", "job.vzf", "qpack.lst", "tray.vtf"}));
        EXPECT_EQ(scene.GetFirstTopNode()->GetFirstChild()->GetPropertyFileName(),
                  m_Dir / "queue/a.stl");
        // The pack read as a tray finds the same models beside the pack.
        unsigned flags;
        std::unique_ptr<QxNode_> direct(QReadVTF(nullptr).ReadFile(pack.c_str(), flags));
        ASSERT_NE(direct, nullptr);
        // Nothing was unpacked by this read; the models it finds are those UnPackModel left beside
        // the pack.
        EXPECT_EQ(direct->GetFirstChild()->GetPropertyFileName(), m_Dir / "queue/a.stl");
        EXPECT_EQ(direct->GetLastChild()->GetLastChild()->GetPropertyFileName(),
                  m_Dir / "queue/b.stl");
    }
}

TEST_F(PackFileTest, PacksMadeByInfoZipUnpack) {
    MakeTray(false);
    QxScene_ scene;
    scene.CloseModelFile();
    // This list is shorter than the one PackModel writes, naming the tray but none of the models.
    WriteText(m_Dir / "src/qpack.lst", "MODEL: tray.vtf\r\n");
    std::filesystem::copy_file(m_Dir / "trays/tray.vtf", m_Dir / "src/tray.vtf");
    std::filesystem::copy_file(m_Dir / "models/a.stl", m_Dir / "src/a.stl");
    const std::string pack = m_Dir / "infozip.vzf";
    // -j stores bare names without folders, as PackModel does. b.stl is left out, although the
    // tray refers to it, and unpacking must still succeed.
    ASSERT_EQ(
        Shell("cd '" + (m_Dir / "src") + "' && zip -jq '" + pack + "' tray.vtf a.stl qpack.lst"),
        0);
    std::filesystem::remove_all(m_Dir / "models");
    ASSERT_EQ(scene.UnPackModel(pack.c_str(), (m_Dir / "in").c_str()), QxErrorNone)
        << scene.GetLastError();
    EXPECT_EQ(scene.GetFirstTopNode()->GetFirstChild()->GetPropertyFileName(), m_Dir / "in/a.stl");

    // Without the list there is no tray to open, and nothing is unpacked.
    const std::string bare = m_Dir / "nolist.vzf";
    ASSERT_EQ(Shell("cd '" + (m_Dir / "src") + "' && zip -jq '" + bare + "' tray.vtf a.stl"), 0);
    // The archive holds a tray, but without qpack.lst nothing says which entry to open, so the
    // call fails and does not guess.
    EXPECT_EQ(scene.UnPackModel(bare.c_str(), (m_Dir / "in2").c_str()), QxErrorFailed);
    EXPECT_TRUE(ListFiles(m_Dir / "in2").empty());
    QUnZipFile notPack(bare.c_str());
    // IsZipped asks for a pack with its list, not just for a readable zip.
    EXPECT_EQ(notPack.IsZipped(), 0);
    EXPECT_EQ(notPack.UnZip(), nullptr) << "two entries and no list: not a tray";
    EXPECT_EQ(scene.UnPackModel((m_Dir / "missing.vzf").c_str(), nullptr), QxErrorFailed);
}

TEST_F(PackFileTest, HostileArchivesAreRefusedWithNothingWritten) {
    struct Row {
        const char* name;
        const char* mode;
        // Entries are written in this order. In the first row a harmless entry precedes the bad
        // one, so the test also shows that it is not left behind when a later one is refused.
        std::vector<std::string> entries;
    } rows[] = {
        {"parent_traversal", "plain", {"ok.txt=fine", "../evil.txt=x"}},
        {"nested_traversal", "plain", {"sub/../../evil.txt=x"}},
        {"absolute_name", "plain", {"/tmp/evil.txt=x"}},
        {"drive_letter", "plain", {"C:evil.txt=x"}},
        {"backslash", "plain", {"sub\\evil.txt=x"}},
        {"dot_part", "plain", {"./evil.txt=x"}},
        {"duplicate_names", "plain", {"a.txt=1", "a.txt=2"}},
        {"duplicate_in_other_case", "plain", {"model.stl=1", "MODEL.STL=2"}},
        {"huge_declared_size", "huge", {"big.txt=small data"}},
        {"compressed_size_beyond_the_archive", "lying_compressed", {"big.txt=small data"}},
        {"declared_longer_than_data", "longer", {"a.txt=some text here"}},
        {"declared_shorter_than_data", "shorter", {"a.txt=some text here"}},
        {"encrypted", "encrypted", {"a.txt=secret"}},
    };
    // The "longer" and "shorter" sizes are off by one from 14 bytes, well within what
    // LargestInflatedSize allows, so only reading the data can reveal them. The "lying_compressed"
    // entry declares 16777200 compressed bytes, which would allow about 18 billion inflated ones,
    // so its 4294967280 pass that limit and only the comparison with the archive's own size
    // refuses it.
    for (const Row& row : rows) {
        const std::string zip = m_Dir / (std::string(row.name) + ".zip");
        ASSERT_EQ(MakeZip(zip, row.mode, row.entries), 0) << row.name;
        // The target lies two levels down, so a name that climbs one folder would land in "a",
        // still inside the part that is listed.
        const std::string target = m_Dir / (std::string("t_") + row.name + "/a/b");
        std::filesystem::create_directories(target);
        QZip q;
        EXPECT_EQ(q.bUnZip(zip.c_str(), target.c_str(), "*.*", 1), 0) << row.name;
        EXPECT_FALSE(q.GetError().empty()) << row.name;
        // The listing starts above the target. Exactly the two folders made by the test may be
        // there, so a file beside the target fails it as much as one inside.
        EXPECT_TRUE(ListFiles(m_Dir / (std::string("t_") + row.name)) ==
                    (std::vector<std::string>{"a", "a/b"}))
            << row.name << ": something was written";
    }
    // The content is compared too, so an unrelated file of this name does not fail the test.
    EXPECT_FALSE(std::filesystem::exists("/tmp/evil.txt") && ReadText("/tmp/evil.txt") == "x");
    // Sizes the archive cannot hold are refused before anything is unpacked,
    // not found out after gigabytes have been written.
    QZip q;
    // This archive was made by the loop above, which names each zip after its row.
    const std::string lying = m_Dir / "compressed_size_beyond_the_archive.zip";
    std::filesystem::create_directories(m_Dir / "t_again");
    EXPECT_EQ(q.bUnZip(lying.c_str(), (m_Dir / "t_again").c_str(), "*.*", 1), 0);
    // The wording matters here: it is the reason given by the size check, not the one for damage
    // found while reading.
    EXPECT_NE(q.GetError().find("more data than the archive holds"), std::string::npos)
        << q.GetError();
}

// A pack whose list names no tray it holds is refused before anything is
// unpacked, and the reason quotes at most a few hundred bytes of the list,
// however long its first line.
TEST_F(PackFileTest, PacksWhoseListNamesNoTrayLeaveNothingBehind) {
    // The line is 100011 characters long, far more than an error message may repeat.
    const std::string longName = "MODEL: " + std::string(100000, 'A') + ".vtf";
    struct Row {
        const char* name;
        std::vector<std::string> entries;
        const char* reason;
    } rows[] = {
        {"tray_missing", {"qpack.lst=MODEL: tray.vtf\r\n", "a.stl=solid a"}, "no tray"},
        {"list_without_model", {"qpack.lst=HELLO tray.vtf\r\n", "tray.vtf=x"}, "name its tray"},
        {"list_line_of_100000_bytes", {"qpack.lst=" + longName, "a.stl=solid a"}, "no tray"},
    };
    // Each pack is tried both ways, unpacked through the scene and read directly as a tray,
    // because both depend on the list.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string pack = m_Dir / (std::string(row.name) + ".vzf");
        ASSERT_EQ(MakeZip(pack, "plain", row.entries), 0);
        const std::string target = m_Dir / (std::string("u_") + row.name);
        QxScene_ scene;
        EXPECT_NE(scene.UnPackModel(pack.c_str(), target.c_str()), QxErrorNone);
        const std::string unpackError = scene.GetLastError();
        EXPECT_NE(unpackError.find(row.reason), std::string::npos) << unpackError;
        // The limit leaves room for a path and some fixed words around the shortened quote, but
        // not for the line itself.
        EXPECT_LT(unpackError.size(), 600u);
        // A refused pack may leave the target folder absent or empty; both count as nothing
        // unpacked.
        EXPECT_TRUE(!std::filesystem::exists(target) || ListFiles(target).empty())
            << "something was unpacked";

        unsigned flags;
        // The reader is a named object here because its error is asked for after ReadFile has
        // returned.
        QReadVTF reader(nullptr);
        EXPECT_EQ(reader.ReadFile(pack.c_str(), flags), nullptr);
        EXPECT_FALSE(reader.GetError().empty());
        EXPECT_LT(reader.GetError().size(), 600u) << reader.GetError().substr(0, 200);
    }
}

TEST_F(PackFileTest, UnzipRulesForGoodArchives) {
    const std::string zip = m_Dir / "good.zip";
    ASSERT_EQ(MakeZip(zip, "plain", {"a.txt=alpha", "sub/b.stl=beta", "c.STL=gamma"}), 0);
    std::filesystem::create_directories(m_Dir / "t");
    // A link in the target folder is replaced, never written through.
    WriteText(m_Dir / "outside.txt", "keep me");
    // The link sits exactly where the entry a.txt will go. Opening that path for writing would
    // follow it and overwrite outside.txt.
    std::filesystem::create_symlink(m_Dir / "outside.txt", m_Dir / "t/a.txt");
    QZip q;
    ASSERT_EQ(q.bUnZip(zip.c_str(), (m_Dir / "t").c_str(), "*.*", 1), 1) << q.GetError();
    EXPECT_EQ(ReadText(m_Dir / "outside.txt"), "keep me");
    EXPECT_EQ(ReadText(m_Dir / "t/a.txt"), "alpha");
    EXPECT_FALSE(std::filesystem::is_symlink(m_Dir / "t/a.txt"));
    EXPECT_EQ(ReadText(m_Dir / "t/sub/b.stl"), "beta");

    std::filesystem::create_directories(m_Dir / "m");
    // The pattern ignores letter case, so c.STL matches, and it looks at the last part of the
    // name, so sub/b.stl matches too and gets its folder.
    ASSERT_EQ(q.bUnZip(zip.c_str(), (m_Dir / "m").c_str(), "*.stl", 1), 1);
    EXPECT_EQ(ListFiles(m_Dir / "m"), (std::vector<std::string>{"c.STL", "sub", "sub/b.stl"}));
    EXPECT_EQ(q.bUnZip(zip.c_str(), (m_Dir / "m").c_str(), "*.bmp", 1), 0) << "nothing matches";
    // bUnZip returns 0 both for errors and for a pattern without a match; GetResult tells them
    // apart.
    EXPECT_EQ(q.GetResult(), QZip::kNothingMatched);
    EXPECT_EQ(q.bUnZip((m_Dir / "none.zip").c_str(), (m_Dir / "m").c_str(), "*.*", 1), 0);

    char buffer[16] = {};
    // A given name decides over the index: entry 0 is a.txt, yet the text of c.STL arrives.
    EXPECT_EQ(q.bUnZipToMem(zip.c_str(), 0, buffer, sizeof buffer, "C.stl"), 1);
    EXPECT_STREQ(buffer, "gamma");
    EXPECT_EQ(q.bUnZipToMem(zip.c_str(), 1, buffer, sizeof buffer, nullptr), 1);
    // Only four bytes are compared, because the buffer still holds the end of "gamma" unless the
    // call clears it.
    EXPECT_EQ(std::string(buffer, 4), "beta");
    // Entry 0 is "alpha" with 5 bytes, and a buffer of 3 gets a refusal instead of a shortened
    // text.
    EXPECT_EQ(q.bUnZipToMem(zip.c_str(), 0, buffer, 3, nullptr), 0) << "does not fit";

    QZipItem item(zip.c_str(), "SUB/B.STL");
    EXPECT_EQ(item.m_nIndex, 1);
    // The item takes the spelling found in the archive, not the one it was asked for.
    EXPECT_EQ(item.m_sName, "sub/b.stl");
    EXPECT_EQ(item.m_nSize, 4);
    // The archive has three entries, so 7 lies past the end. An index out of range gives -1 and
    // not the nearest entry.
    EXPECT_EQ(QZipItem(zip.c_str(), 7).m_nIndex, -1);
    EXPECT_EQ(QZipItem(zip.c_str(), -1).m_nIndex, -1);
}

TEST_F(PackFileTest, ZipAddsUnderBareNamesWithTheComment) {
    WriteText(m_Dir / "dir with blank/one.txt", "1");
    WriteText(m_Dir / "two.txt", "22");
    const std::string zip = m_Dir / "made.zip";
    QZip q;
    q.SetComment("A comment");
    // Here the folder and the file name are given apart; the next call passes a null folder and
    // the full path. Either way only the bare name is stored.
    ASSERT_EQ(q.bZip(zip.c_str(), (m_Dir / "dir with blank").c_str(), "one.txt", 0, 0, 0), 1)
        << q.GetError();
    ASSERT_EQ(q.bZip(zip.c_str(), nullptr, (m_Dir / "two.txt").c_str(), 0, 0, 1), 1);
    // The refusal must leave the archive as it was, which the listing below confirms by showing
    // two.txt once.
    EXPECT_EQ(q.bZip(zip.c_str(), nullptr, (m_Dir / "two.txt").c_str(), 0, 0, 1), 0)
        << "a second entry of one name is refused";
    EXPECT_EQ(q.bZip(zip.c_str(), nullptr, (m_Dir / "none.txt").c_str(), 0, 0, 1), 0);
    std::string names, comment;
    ASSERT_EQ(Shell("unzip -Z1 '" + zip + "'", &names), 0);
    EXPECT_EQ(names, "one.txt\ntwo.txt\n");
    // The comment was set before the first call and must survive the appending that followed.
    EXPECT_EQ(q.GetComment(zip.c_str(), comment), 1);
    EXPECT_EQ(comment, "A comment");
    ASSERT_EQ(q.bZip(zip.c_str(), nullptr, (m_Dir / "two.txt").c_str(), 0, 0, 0), 1);
    ASSERT_EQ(Shell("unzip -Z1 '" + zip + "'", &names), 0);
    EXPECT_EQ(names, "two.txt\n") << "append 0 makes the archive anew";
}

// Counts the status calls and stops at the first file.
class StoppingZip : public QZip {
public:
    // Keeps the entry number and the entry count of each call; the third argument is ignored.
    void OnProgress(long item, long total, long) override { progress.push_back({item, total}); }
    // Asking to stop from inside the callback tests the earliest point at which a caller knows a
    // file's name.
    void OnFile(const char* text, long) override {
        files.push_back(text);
        Stop();
    }
    std::vector<std::pair<long, long>> progress;
    std::vector<std::string> files;
};

TEST_F(PackFileTest, StatusCallbacksAndStop) {
    const std::string zip = m_Dir / "good.zip";
    ASSERT_EQ(MakeZip(zip, "plain", {"a.txt=alpha", "b.txt=beta"}), 0);
    std::filesystem::create_directories(m_Dir / "t");
    StoppingZip q;
    EXPECT_EQ(q.bUnZip(zip.c_str(), (m_Dir / "t").c_str(), "*.*", 1), 0);
    EXPECT_EQ(q.GetResult(), QZip::kStopped);
    // Progress counts from 1 over all entries of the archive. A second pair would mean that the
    // work went on after the stop.
    EXPECT_EQ(q.progress, (std::vector<std::pair<long, long>>{{1, 2}}));
    EXPECT_EQ(q.files, (std::vector<std::string>{"a.txt"}));
    // The stop comes while a.txt is being handled, and not even that file may remain.
    EXPECT_TRUE(ListFiles(m_Dir / "t").empty());
}

} // namespace

} // namespace pack_file_test
