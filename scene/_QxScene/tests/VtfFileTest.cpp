// Tray scene files against an independent Python writer of the format.
#include "TestSupport.h"
#include "VtfOracle.h"

#include "_QxScene/QReadVTF.h"
#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QxSceneApi.h"
#include "_QxScene/QxScene_.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace vtf_file_test {

namespace {

using scenetest::ReadText;
using scenetest::RunPython;
using scenetest::TempDir;
using scenetest::WriteText;

// Quotes a string for a JSON spec. Quotes and backslashes are escaped and nothing else is, so a
// string with line breaks or other control characters must not be passed here.
std::string Json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes 16 floats as a JSON list. std::to_string keeps six decimals, so a matrix passed here must
// survive that: 1e-05f becomes "0.000010" and reads back as the same float, while 1e-07f would
// become 0. Tests that need finer values write their own numbers.
std::string Matrix(const float* m) {
    std::string s = "[";
    for (int i = 0; i < 16; ++i) {
        if (i)
            s += ',';
        s += std::to_string(double(m[i]));
    }
    return s + "]";
}

// The expected trees compare these cells bit for bit, so a new value has to read back unchanged
// from six decimals. The small z scale checks that a number with a negative exponent survives both
// forms.
const float kM1[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1e-05f, 0, 10, 20.5f, -3, 1};
// A quarter turn about z with a translation in the last row.
const float kM2[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 150, 75.25f, 0, 1};

// Gives each test a fresh folder with two part files, and helpers that connect the two sides: a
// JSON spec goes to the Python oracle, which writes a tray, and that tray is read by QReadVTF or
// compared with what QWriteVTF wrote. Helpers that return a value report with EXPECT and signal
// failure by false or null, so callers have to assert on the result before using it.
class VtfFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The two files have different places for a reason: one is found through a relative path,
        // the other lies beside the tray and is where foreign paths fall back to. Tests rely on
        // both being there.
        WriteText(m_Dir / "models/part.stl", "solid x\nendsolid x\n");
        WriteText(m_Dir / "part.stl", "solid y\nendsolid y\n");
    }
    // The open document is shared by the QxScene_ objects, so closing it through a new one keeps a
    // tray opened in one test from reaching the next.
    void TearDown() override { QxScene_().CloseModelFile(); }

    // Writes the tray `spec` (JSON) with the oracle; true on success.
    bool Oracle(const std::string& spec, const std::string& out, bool binary) {
        // The spec and the script are written anew on each call, so one call leaves nothing behind
        // that changes the next. The log also takes the script's error output and is shown if the
        // exit status is not 0.
        WriteText(m_Dir / "spec.json", spec);
        WriteText(m_Dir / "vtf_oracle.py", scenetest::kVtfOracle);
        std::string log;
        const int rc = scenetest::Shell("python3 '" + (m_Dir / "vtf_oracle.py") + "' '" +
                                            (m_Dir / "spec.json") + "' '" + out + "' " +
                                            (binary ? "B" : "A") + " 2>&1",
                                        &log);
        EXPECT_EQ(rc, 0) << log;
        return rc == 0;
    }

    // The tray of the golden test, built through the light scene graph.
    std::unique_ptr<QxNode_> GoldenTree(QiProfile& attrs) {
        // GoldenSpec describes this same tree for the oracle. A change to a node, its data, its
        // matrix or the order of the calls here has to be made there too, or the byte comparison
        // fails.
        auto root = std::make_unique<QxNode_>();
        root->SetPropertyFileName((m_Dir / "golden.vtf").c_str());
        root->SetPropertyUserData("Build Style", "2");
        // Names that begin with "~" are set here, as user data, as a key in a section and as a
        // whole section, to show that the writer leaves them out. GoldenSpec does not mention
        // them.
        root->SetPropertyUserData("~Temp", "x");
        root->SetPropertyUserData("Sec", "Key", "v");
        root->SetPropertyUserData("Sec", "~Hidden", "h");
        attrs.Set("Resin Type", "Color", "VeroWhite");
        // "tray" here and "Tray" below differ in case, and the oracle's list keeps both spellings
        // in the order they were set.
        attrs.Set("tray", "OrigPath", "/x/y.vtf");
        attrs.Set("~private", "k", "v");
        attrs.Set("Tray", "Auto Placement", "1");
        attrs.Set("Resin Type", "~k", "hidden");
        QxMatrix m1, m2;
        std::memcpy(m1.m_fCells, kM1, sizeof kM1);
        std::memcpy(m2.m_fCells, kM2, sizeof kM2);
        QxNode_* part = root->InsertFile((m_Dir / "models/part.stl").c_str(), &m1, nullptr,
                                         QxNode_::kAfterLast);
        part->SetPropertyUserData("VxMaterial", "VeroCyan");
        QxNode_* group = root->InsertGroupNode(&m2, nullptr, QxNode_::kAfterLast);
        group->SetPropertyUserData("ObjName", "Assembly A");
        group->SetPropertyUserData("VxAssembly", "1");
        // Neither the file nor its folder exists, so the path has to stay absolute through writing
        // and reading. The null matrix leaves the node without one of its own, and the spec gives
        // none either.
        group->InsertFile("/nonexistent-abs/p2.stl", nullptr, nullptr, QxNode_::kAfterLast);
        // Boxes are built from a record of kind 2 and then hung into the tree with SetParentNode.
        // This one is hidden so that a visibility of 0 is written and read as well.
        auto boxRecord = std::make_unique<QxNodeInfo>();
        boxRecord->m_nKind = 2;
        boxRecord->m_nVisible = 0;
        (new QxNode_(std::move(boxRecord)))->SetParentNode(group, QxNode_::kAfterLast);
        auto rootBox = std::make_unique<QxNodeInfo>();
        rootBox->m_nKind = 2;
        QxNode_* box = new QxNode_(std::move(rootBox));
        box->SetParentNode(root.get(), QxNode_::kAfterLast);
        box->SetPropertyUserData("Note", "a,b");
        return root;
    }

    // The JSON twin of GoldenTree. It holds what the writer adds on its own: OrgFname with the
    // full path beside the file path relative to the tray's folder, and State 4 on the group. The
    // full path depends on the test's folder, so the text is built on each call.
    std::string GoldenSpec() {
        const std::string part = m_Dir / "models/part.stl";
        return std::string("{\"scene\": \"golden\",") +
               "\"userdata\": [[\"Build Style\", \"2\"], [\"Sec@Key\", \"v\"]]," +
               "\"attrs\": [[\"Resin Type\", \"Color\", \"VeroWhite\"], [\"tray\", \"OrigPath\", "
               "\"/x/y.vtf\"], [\"Tray\", \"Auto Placement\", \"1\"]]," +
               "\"nodes\": [" +
               "{\"tag\": \"Extb\", \"file\": \"models/part.stl\", \"matrix\": " + Matrix(kM1) +
               ", \"userdata\": [[\"OrgFname\", " + Json(part) +
               "], [\"VxMaterial\", \"VeroCyan\"]]}," +
               "{\"tag\": \"Grou\", \"name\": \"Assembly A\", \"matrix\": " + Matrix(kM2) +
               ", \"userdata\": [[\"State\", \"4\"], [\"ObjName\", \"Assembly A\"], "
               "[\"VxAssembly\", \"1\"]], \"children\": [" +
               "{\"tag\": \"Extb\", \"file\": \"/nonexistent-abs/p2.stl\", \"userdata\": "
               "[[\"OrgFname\", \"/nonexistent-abs/p2.stl\"]]}," +
               "{\"tag\": \"Box \", \"visible\": 0}]}," +
               "{\"tag\": \"Box \", \"userdata\": [[\"Note\", \"a,b\"]]}]}";
    }

    // The tray `spec` written by the oracle in one form and read back.
    std::unique_ptr<QxNode_> ReadOracle(const std::string& spec, const std::string& path,
                                        bool binary) {
        // Returns null if the oracle or the reader fails. The reader is a named object because its
        // error text is asked for after ReadFile has returned.
        if (!Oracle(spec, path, binary))
            return nullptr;
        unsigned flags;
        QReadVTF reader(nullptr);
        std::unique_ptr<QxNode_> root(reader.ReadFile(path.c_str(), flags));
        EXPECT_NE(root, nullptr) << reader.GetError();
        return root;
    }

    // `root` written under the oracle file's name (the scene chunk names the
    // file) gives the oracle's bytes.
    void ExpectWrittenAsTheOracle(const QxNode_& root, const std::string& oracle, bool binary) {
        // The file goes to a subfolder under the oracle's own file name, since the name is part of
        // the content and a different one would change the bytes.
        const std::string ours = m_Dir / ("ours/" + oracle.substr(oracle.rfind('/') + 1));
        // Writing an empty text creates the "ours" folder as a side effect, so that the writer
        // finds it.
        WriteText(ours, "");
        ASSERT_EQ(QWriteVTF(nullptr).WriteFile(ours.c_str(), binary ? 1 : 0, &root), 0);
        EXPECT_EQ(ReadText(ours), ReadText(oracle)) << (binary ? "binary" : "text");
    }

    // The fields every node chunk begins with.
    static std::string NodeFields() {
        // The text ends with a comma and a space, so at least one more field has to follow it in
        // the list.
        return "[\"name\", \"\", 0], [\"axis\"], [\"mat\", " + Matrix(kM1) +
               "], [\"bool\", \"Visible\", 1], ";
    }

    // A tray of one `tag` chunk of these fields (JSON) in one form gives no
    // tray, and the reason names `reason`.
    void ExpectRefusedChunk(const char* tag, const std::string& fields, bool binary,
                            const std::string& name, const char* reason) {
        const std::string path = m_Dir / (name + ".vtf");
        // The fields are given to the oracle one by one instead of as a normal node, which lets a
        // test write counts and values that a proper tray would not have.
        ASSERT_TRUE(Oracle(std::string("{\"scene\": \"bad\", \"nodes\": [{\"tag\": \"") + tag +
                               "\", \"fields\": [" + NodeFields() + fields + "]}]}",
                           path, binary));
        unsigned flags;
        QReadVTF reader(nullptr);
        std::unique_ptr<QxNode_> root(reader.ReadFile(path.c_str(), flags));
        EXPECT_EQ(root, nullptr) << name << " " << binary;
        // The reason is searched as a part of the error, so the reader may add details around it
        // without breaking the tests.
        EXPECT_NE(reader.GetError().find(reason), std::string::npos)
            << name << " " << binary << ": " << reader.GetError();
    }

    // Constructed before SetUp runs and removed after TearDown, so the folder is there for the
    // whole test.
    TempDir m_Dir;
};

TEST_F(VtfFileTest, WriterMatchesTheIndependentWriterByteForByte) {
    for (bool binary : {false, true}) {
        QiProfile attrs;
        // The tree and its attributes are built again for each form, so writing one form cannot
        // influence the other.
        std::unique_ptr<QxNode_> root = GoldenTree(attrs);
        QWriteVTF writer(&attrs);
        ASSERT_EQ(writer.WriteFile((m_Dir / "golden.vtf").c_str(), binary ? 1 : 0, root.get()), 0)
            << writer.GetError();
        // The oracle writes to another file name, but its spec names the scene "golden", which
        // matches the golden.vtf written above. The two files can therefore be equal byte for
        // byte.
        ASSERT_TRUE(Oracle(GoldenSpec(), m_Dir / "oracle.vtf", binary));
        const std::string ours = ReadText(m_Dir / "golden.vtf");
        const std::string theirs = ReadText(m_Dir / "oracle.vtf");
        EXPECT_EQ(ours, theirs) << (binary ? "binary" : "text");
        if (!binary) {
            // Holds one chunk header of the text form against a literal line, including its \r\n
            // ending, so this line is fixed even without the oracle.
            EXPECT_NE(ours.find("Grou V01.01 Id 10 Parent 1 Size 11\r\n"), std::string::npos);
        }
    }
}

// The shape of the golden tray as read back: kinds, files, matrices, data.
void ExpectGoldenShape(QxNode_* root, const std::string& dir, const QiProfile& attrs,
                       const char* form) {
    // The assertions here end this function alone, not the test that called it. The form is
    // printed with most checks to tell the text, binary and zipped runs apart.
    ASSERT_NE(root, nullptr) << form;
    std::string v;
    EXPECT_EQ(root->GetPropertyUserData("Build Style", v), 0);
    EXPECT_EQ(v, "2") << form;
    EXPECT_EQ(root->GetPropertyUserData("Sec", "Key", v), 0) << form;
    // GetPropertyUserData returns 0 when it finds the name, so a result other than 0 shows that
    // the "~" entry did not reach the file.
    EXPECT_NE(root->GetPropertyUserData("~Temp", v), 0) << form;
    // Sections and keys are found regardless of case: they were set as "Resin Type" and "Color".
    EXPECT_EQ(attrs.Get("RESIN TYPE", "color", v), 0) << form;
    EXPECT_EQ(v, "VeroWhite");
    EXPECT_NE(attrs.Get("~private", "k", v), 0) << form;
    // GoldenTree sets five attributes; the "~private" section and the "~k" key are dropped on
    // writing, which leaves three.
    ASSERT_EQ(attrs.Entries().size(), 3u) << form;

    QxNode_* part = root->GetFirstChild();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->NodeSubType(), QxNodeSubTypeFile) << form;
    // The file holds "models/part.stl", and the reader joins it with the tray's folder.
    EXPECT_EQ(part->GetPropertyFileName(), dir + "/models/part.stl") << form;
    QxMatrix m;
    part->GetPropertyMatrix(m);
    EXPECT_EQ(std::memcmp(m.m_fCells, kM1, sizeof kM1), 0) << form;
    QxNode_* group = part->GetNextNode();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->NodeSubType(), QxNodeSubTypeAssembly) << form;
    EXPECT_EQ(group->GetPropertyUserData("ObjName", v), 0);
    EXPECT_EQ(v, "Assembly A") << form;
    group->GetPropertyMatrix(m);
    EXPECT_EQ(std::memcmp(m.m_fCells, kM2, sizeof kM2), 0) << form;
    QxNode_* p2 = group->GetFirstChild();
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->GetPropertyFileName(), "/nonexistent-abs/p2.stl") << form;
    QxNode_* innerBox = p2->GetNextNode();
    ASSERT_NE(innerBox, nullptr);
    EXPECT_EQ(innerBox->NodeType(), QxNodeTypeBox) << form;
    EXPECT_EQ(innerBox->GetVisibleFlag(), 0) << form;
    // The next node of the group is its sibling at the top level, not one of its children, so this
    // also proves that the reader closed the group at the right place.
    QxNode_* box = group->GetNextNode();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->NodeType(), QxNodeTypeBox) << form;
    EXPECT_EQ(box->GetPropertyUserData("Note", v), 0);
    EXPECT_EQ(box->GetNextNode(), nullptr) << form;
}

TEST_F(VtfFileTest, ReaderReadsTheIndependentWriterInBothForms) {
    for (bool binary : {false, true}) {
        const std::string path = m_Dir / (binary ? "oracle_b.vtf" : "oracle_a.vtf");
        ASSERT_TRUE(Oracle(GoldenSpec(), path, binary));
        QiProfile attrs;
        // Set to a value that is neither form, so the check below shows that the reader stored 0
        // for text or 1 for binary.
        unsigned flags = 99;
        std::unique_ptr<QxNode_> root(QReadVTF(&attrs).ReadFile(path.c_str(), flags));
        EXPECT_EQ(flags, binary ? 1u : 0u);
        ExpectGoldenShape(root.get(), m_Dir.Path(), attrs, binary ? "binary" : "text");
        // The "Box " text line carries a comma only in a value: it survives.
        std::string note;
        root->GetLastChild()->GetPropertyUserData("Note", note);
        EXPECT_EQ(note, "a,b");
    }
}

TEST_F(VtfFileTest, TextAndBinaryRoundTripToTheSameBytes) {
    QiProfile attrs;
    std::unique_ptr<QxNode_> root = GoldenTree(attrs);
    const std::string a = m_Dir / "golden.vtf";
    ASSERT_EQ(QWriteVTF(&attrs).WriteFile(a.c_str(), 0, root.get()), 0);
    const std::string firstText = ReadText(a);
    std::string firstBinary;
    // The first pass reads text (flags 0) and writes 0 ^ 1 = 1, binary; the second reads binary
    // (flags 1) and writes 1 ^ 1 = 0, text. The same path is overwritten throughout because the
    // file's name is part of its content.
    for (int pass = 0; pass < 2; ++pass) {
        // Empty for each pass, so the attributes that are written can only come from the file just
        // read.
        QiProfile readAttrs;
        unsigned flags;
        std::unique_ptr<QxNode_> back(QReadVTF(&readAttrs).ReadFile(a.c_str(), flags));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(QWriteVTF(&readAttrs).WriteFile(a.c_str(), flags ^ 1u, back.get()), 0);
        if (pass == 0)
            firstBinary = ReadText(a);
    }
    // After two passes the file is text again and must equal the first text. One more read and
    // write then gives binary, which must equal the binary of the first pass, so neither form
    // loses anything on the way.
    EXPECT_EQ(ReadText(a), firstText);
    QiProfile readAttrs;
    unsigned flags;
    std::unique_ptr<QxNode_> back(QReadVTF(&readAttrs).ReadFile(a.c_str(), flags));
    ASSERT_EQ(QWriteVTF(&readAttrs).WriteFile(a.c_str(), 1, back.get()), 0);
    EXPECT_EQ(ReadText(a), firstBinary);
}

// One tray for the reader with the check of its result. The check is told the form because some
// results differ between the two, and textOnly marks a tray that is tested in the text form alone.
struct Variant {
    const char* name;
    std::string nodes; // JSON list of nodes
    bool textOnly;
    std::function<void(QxNode_* root, const std::string& dir, bool binary)> check;
};

TEST_F(VtfFileTest, ReaderVariants) {
    const std::string dir = m_Dir.Path();
    const Variant variants[] = {
        {"comma_cuts_names_in_text_only",
         R"([{"tag": "Grou", "name": "Part, left", "userdata": [["Color,2", "red"]]}])", false,
         [](QxNode_* root, const std::string&, bool binary) {
             // In the text form a name ends at its comma, so "Part, left" is read as "Part" and
             // the key "Color,2" as "Color". The binary form keeps both whole.
             QxNode_* g = root->GetFirstChild();
             std::string v;
             g->GetPropertyUserData("ObjName", v);
             EXPECT_EQ(v, binary ? "Part, left" : "Part");
             EXPECT_EQ(g->GetPropertyUserData(binary ? "Color,2" : "Color", v), 0);
             EXPECT_EQ(v, "red");
         }},
        {"unknown_chunk_and_extra_fields_are_skipped",
         R"([{"tag": "Xtra", "fields": [["str", "Foo", "bar"], ["axis"]]},
             {"tag": "Extb", "file": "models/part.stl", "extra": [["str", "More", "zzz"], ["axis"]],
              "userdata": [["K", "1"]]},
             {"tag": "Box "}])",
         false,
         [](QxNode_* root, const std::string& d, bool) {
             // The unknown chunk makes no node, so the first child is already the file node. Its
             // user data and the box after it show that the reader found its place again after the
             // extra fields.
             QxNode_* e = root->GetFirstChild();
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->GetPropertyFileName(), d + "/models/part.stl");
             std::string v;
             EXPECT_EQ(e->GetPropertyUserData("K", v), 0);
             ASSERT_NE(e->GetNextNode(), nullptr);
             EXPECT_EQ(e->GetNextNode()->NodeType(), QxNodeTypeBox);
         }},
        {"fewer_fields_keep_defaults",
         R"([{"tag": "Extb", "fields": [["str", "File", "models/part.stl"]]}])", false,
         [](QxNode_* root, const std::string&, bool) {
             // A node whose chunk has no matrix gets 16 zeros, not the identity, while its
             // visibility defaults to 1.
             QxNode_* e = root->GetFirstChild();
             QxMatrix m;
             e->GetPropertyMatrix(m);
             for (float c : m.m_fCells)
                 EXPECT_EQ(c, 0.0f);
             EXPECT_EQ(e->GetVisibleFlag(), 1);
         }},
        {"windows_paths_fall_back_on_the_tray_folder",
         R"([{"tag": "Extb", "file": "C:\\models\\part.stl"},
             {"tag": "Extb", "file": "..\\other\\part.stl"},
             {"tag": "Extb", "file": "\\\\server\\share\\part.stl"}])",
         false,
         [](QxNode_* root, const std::string& d, bool) {
             // For a drive path, a relative path with backslashes and a server path alike, the
             // last name is looked up beside the tray. This finds the part.stl that SetUp put
             // there, not the one in models.
             for (QxNode_* e = root->GetFirstChild(); e; e = e->GetNextNode())
                 EXPECT_EQ(e->GetPropertyFileName(), d + "/part.stl");
         }},
        {"original_path_when_nothing_else_exists",
         R"([{"tag": "Extb", "file": "gone/x.stl", "userdata": [["OrgFname", "ORG"]]},
             {"tag": "Extb", "file": "gone/y.stl"}])",
         false,
         [](QxNode_* root, const std::string& d, bool) {
             // Neither "gone" path exists. The first node falls back on its OrgFname, which names
             // an existing file; the second has none and keeps the path as it was written.
             EXPECT_EQ(root->GetFirstChild()->GetPropertyFileName(), d + "/models/part.stl");
             EXPECT_EQ(root->GetLastChild()->GetPropertyFileName(), "gone/y.stl");
         }},
        {"flag_as_number_or_unknown_text",
         R"([{"tag": "Box ", "fields": [["name", "", 0], ["axis"], ["mat", [1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]], ["str", "Visible", "0"]]},
             {"tag": "Box ", "fields": [["name", "", 0], ["axis"], ["mat", [1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]], ["str", "Visible", "maybe"]]}])",
         true,
         [](QxNode_* root, const std::string&, bool) {
             // The text "0" is understood as a flag, while "maybe" is not and leaves the default
             // of 1.
             EXPECT_EQ(root->GetFirstChild()->GetVisibleFlag(), 0);
             EXPECT_EQ(root->GetLastChild()->GetVisibleFlag(), 1);
         }},
    };
    for (const Variant& v : variants)
        for (bool binary : {false, true}) {
            if (binary && v.textOnly)
                continue;
            std::string nodes = v.nodes;
            // The test's folder is not known when the table is written, so the marker is replaced
            // here. The search respects case and finds the first match, so the key "OrgFname" is
            // left alone.
            const std::string marker = "ORG";
            if (auto at = nodes.find(marker); at != std::string::npos)
                nodes.replace(at, marker.size(), dir + "/models/part.stl");
            const std::string path = m_Dir / "variant.vtf";
            ASSERT_TRUE(Oracle("{\"scene\": \"variant\", \"nodes\": " + nodes + "}", path, binary));
            unsigned flags;
            QReadVTF reader(nullptr);
            std::unique_ptr<QxNode_> root(reader.ReadFile(path.c_str(), flags));
            ASSERT_NE(root, nullptr) << v.name << " " << reader.GetError();
            // The checks mostly do not name their variant, so the trace adds the name and the form
            // to their failures.
            SCOPED_TRACE(std::string(v.name) + (binary ? " binary" : " text"));
            v.check(root.get(), dir, binary);
        }
}

TEST_F(VtfFileTest, DamagedFilesGiveNoTrayAndLeaveTheDocumentClosed) {
    const std::string good = m_Dir / "good.vtf";
    // Each row takes the bytes of an intact tray and damages them in one place. The offsets follow
    // the file's layout: the letter of the form is at 14, the first chunk starts at 64 and its
    // four-byte size is 16 bytes further on. The cut at 40 therefore falls inside the header.
    struct Row {
        const char* name;
        bool binary;
        std::function<std::string(std::string)> damage;
    } rows[] = {
        {"cut_in_header", false, [](std::string s) { return s.substr(0, 40); }},
        {"cut_in_first_chunk_binary", true, [](std::string s) { return s.substr(0, 64 + 25); }},
        {"cut_before_end_text", false, [](std::string s) { return s.substr(0, s.rfind("END ")); }},
        {"cut_before_end_binary", true, [](std::string s) { return s.substr(0, s.size() - 20); }},
        {"cut_inside_a_chunk_binary", true,
         [](std::string s) { return s.substr(0, s.size() / 2); }},
        {"cut_inside_a_chunk_text", false,
         [](std::string s) { return s.substr(0, s.find("Transform") + 12); }},
        {"size_beyond_the_data", true,
         [](std::string s) {
             // Just below the largest int32_t: added to an offset such as 64 it no longer fits in
             // 32 bits, so the size has to be checked without such a sum.
             const int32_t huge = 0x7FFFFFF0;
             return s.replace(64 + 16, 4, reinterpret_cast<const char*>(&huge), 4);
         }},
        {"negative_size", true,
         [](std::string s) {
             // A negative size must be refused as well, since a check against the upper end alone
             // would let it pass.
             const int32_t negative = -5;
             return s.replace(64 + 16, 4, reinterpret_cast<const char*>(&negative), 4);
         }},
        {"bad_magic", false, [](std::string s) { return s.replace(6, 1, 1, 'o'); }},
        {"bad_form_letter", true, [](std::string s) { return s.replace(14, 1, 1, 'C'); }},
        {"first_chunk_not_scene", false,
         [](std::string s) { return s.replace(64 + 3, 1, 1, 'x'); }},
        {"garbage_chunk_header_text", false,
         [](std::string s) { return s.replace(s.find("Grou V01.01"), 11, "Grou W01x01"); }},
        {"field_name_mismatch_text", false,
         [](std::string s) { return s.replace(s.find("File "), 5, "Fyle "); }},
    };
    for (const Row& row : rows) {
        // The tray is written again for each row because the rows need different forms.
        ASSERT_TRUE(Oracle(GoldenSpec(), good, row.binary));
        const std::string path = m_Dir / (std::string(row.name) + ".vtf");
        WriteText(path, row.damage(ReadText(good)));
        unsigned flags;
        QReadVTF reader(nullptr);
        std::unique_ptr<QxNode_> root(reader.ReadFile(path.c_str(), flags));
        EXPECT_EQ(root, nullptr) << row.name;
        EXPECT_FALSE(reader.GetError().empty()) << row.name;
        // The same file is opened through the scene too: a failed open must leave no top node and
        // no attribute sections, even where part of the tray could be read before the damage.
        QxScene_ scene;
        EXPECT_EQ(scene.OpenModelFile(path.c_str()), QxErrorFailed) << row.name;
        EXPECT_EQ(scene.GetFirstTopNode(), nullptr) << row.name;
        std::vector<std::string> sections;
        scene.GetUserDataSectionNames(sections);
        EXPECT_TRUE(sections.empty()) << row.name;
    }
}

// Lines ("Line" chunks): points kept exactly in both forms, their data and
// the nodes after them in their group; the writer gives the oracle's bytes.
// A line with fewer than two points, a point that is no number, or a count
// its chunk cannot hold refuses the tray with the reason.
TEST_F(VtfFileTest, LinesRoundTripExactlyAndBadOnesAreRefused) {
    // The first and last points are the same, which shows that a closed line keeps its repeated
    // point. 0.1 and 1e-07 have no exact float, so they test the rounding in both forms.
    const std::string line = "{\"tag\": \"Line\", \"matrix\": " + Matrix(kM2) +
                             ", \"points\": [[0.1, -2.5, 3], [1e-07, 250.125, 0], [0.1, -2.5, 3]],"
                             " \"userdata\": [[\"VxType\", \"Draw Plane\"]]}";
    const std::string tray =
        "{\"scene\": \"lines\", \"nodes\": [{\"tag\": \"Grou\", \"name\": \"G\", \"userdata\": "
        "[[\"ObjName\", \"G\"]], \"children\": [" +
        line + ", {\"tag\": \"Box \"}]}]}";
    const float expected[9] = {0.1f, -2.5f, 3, 1e-07f, 250.125f, 0, 0.1f, -2.5f, 3};
    for (bool binary : {false, true}) {
        const char* form = binary ? "binary" : "text";
        const std::string path = m_Dir / "lines.vtf";
        std::unique_ptr<QxNode_> root = ReadOracle(tray, path, binary);
        ASSERT_NE(root, nullptr);
        QxNode_* group = root->GetFirstChild();
        ASSERT_NE(group, nullptr);
        QxNode_* read = group->GetFirstChild();
        ASSERT_NE(read, nullptr);
        // A line has a kind of its own, 3, but NodeType reports it as Other.
        EXPECT_EQ(read->Kind(), 3) << form;
        EXPECT_EQ(read->NodeType(), QxNodeTypeOther) << form;
        // Three points with x, y and z each give 9 floats in one flat list.
        ASSERT_EQ(read->GetInfo()->m_Points.size(), 9u) << form;
        EXPECT_EQ(std::memcmp(read->GetInfo()->m_Points.data(), expected, sizeof expected), 0)
            << form;
        QxMatrix m;
        read->GetPropertyMatrix(m);
        EXPECT_EQ(std::memcmp(m.m_fCells, kM2, sizeof kM2), 0) << form;
        std::string v;
        EXPECT_EQ(read->GetPropertyUserData("VxType", v), 0);
        EXPECT_EQ(v, "Draw Plane") << form;
        // The box still follows the line inside the group, and the group has no sibling, so the
        // line chunk did not disturb the nesting.
        ASSERT_NE(read->GetNextNode(), nullptr) << form;
        EXPECT_EQ(read->GetNextNode()->NodeType(), QxNodeTypeBox) << form;
        EXPECT_EQ(group->GetNextNode(), nullptr) << form;
        ExpectWrittenAsTheOracle(*root, path, binary);
    }
    // The number after the list of points is the count written in place of the true one. 400000
    // points do not fit the short chunk, and 4000000000 does not even fit a signed 32-bit integer.
    // The rows with nan and inf run in the text form alone.
    struct Row {
        const char* name;
        std::string points;
        bool textOnly;
        const char* reason;
    } rows[] = {
        {"one_point", "[\"points\", [[1, 2, 3]]]", false, "fewer than two points"},
        {"no_number", "[\"points\", [[1, 2, 3], [\"nan\", 0, 0]]]", true, "not a finite number"},
        {"infinite", "[\"points\", [[1, 2, 3], [\"inf\", 0, 0]]]", true, "not a finite number"},
        {"count_beyond_the_chunk", "[\"points\", [[1, 2, 3], [4, 5, 6]], 400000]", false,
         "Line chunk cannot be read"},
        {"count_beyond_any_line", "[\"points\", [[1, 2, 3], [4, 5, 6]], 4000000000]", false,
         "Line chunk cannot be read"},
    };
    for (const Row& row : rows)
        for (bool binary : {false, true})
            if (!row.textOnly || !binary)
                ExpectRefusedChunk("Line", row.points, binary, row.name, row.reason);
}

// Meshes ("Mesh" chunks, polygon lists of no file): vertices exact and
// triangles in both forms, the writer giving the oracle's bytes; a triangle
// naming a vertex the mesh does not hold, or counts the chunk cannot hold,
// refuse the tray with the reason.
TEST_F(VtfFileTest, MeshesRoundTripExactlyAndBadOnesAreRefused) {
    const std::string tray =
        "{\"scene\": \"meshes\", \"nodes\": [{\"tag\": \"Mesh\", \"matrix\": " + Matrix(kM1) +
        ", \"vertices\": [[0, 0, 0], [10.1, 0, 0], [0, 1e-07, 3], [0, 0, -2.5]],"
        " \"triangles\": [[0, 2, 1], [0, 1, 3], [1, 2, 3], [0, 3, 2]],"
        " \"userdata\": [[\"ObjName\", \"part\"]]}, {\"tag\": \"Box \"}]}";
    const float vertices[12] = {0, 0, 0, 10.1f, 0, 0, 0, 1e-07f, 3, 0, 0, -2.5f};
    // Three vertex indices for each triangle, counted from 0. The four triangles use the vertices
    // 0 to 3, and their order and direction have to come back unchanged.
    const std::vector<int32_t> triangles = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
    for (bool binary : {false, true}) {
        const char* form = binary ? "binary" : "text";
        const std::string path = m_Dir / "meshes.vtf";
        std::unique_ptr<QxNode_> root = ReadOracle(tray, path, binary);
        ASSERT_NE(root, nullptr);
        QxNode_* read = root->GetFirstChild();
        ASSERT_NE(read, nullptr);
        // Kind 4 marks a mesh, whose vertices share m_Points with the points of a line: 4 vertices
        // give 12 floats.
        EXPECT_EQ(read->Kind(), 4) << form;
        ASSERT_EQ(read->GetInfo()->m_Points.size(), 12u) << form;
        EXPECT_EQ(std::memcmp(read->GetInfo()->m_Points.data(), vertices, sizeof vertices), 0)
            << form;
        EXPECT_EQ(read->GetInfo()->m_Triangles, triangles) << form;
        ASSERT_NE(read->GetNextNode(), nullptr);
        EXPECT_EQ(read->GetNextNode()->NodeType(), QxNodeTypeBox);
        ExpectWrittenAsTheOracle(*root, path, binary);
    }
    // A valid start with three vertices, so the indices 0 to 2 are allowed. It ends with a comma
    // and a space to let the triangles follow.
    const std::string three = "[\"triples\", \"Vertices\", \"f\", [[0, 0, 0], [1, 0, 0], "
                              "[0, 1, 0]]], ";
    // Index 3 is the first one past the three vertices and -1 lies below the range; both are
    // refused because of the index. The rows with a false count fail earlier, when the chunk
    // itself cannot be read.
    struct Row {
        const char* name;
        std::string fields;
        const char* reason;
    } rows[] = {
        {"vertex_beyond", three + "[\"triples\", \"Triangles\", \"i\", [[0, 1, 3]]]",
         "names a vertex it does not hold"},
        {"negative_vertex", three + "[\"triples\", \"Triangles\", \"i\", [[0, -1, 2]]]",
         "names a vertex it does not hold"},
        {"triangles_beyond_the_chunk",
         three + "[\"triples\", \"Triangles\", \"i\", [[0, 1, 2]], 900000]",
         "Mesh chunk cannot be read"},
        {"vertices_beyond_any_mesh",
         "[\"triples\", \"Vertices\", \"f\", [[0, 0, 0]], 4000000000], "
         "[\"triples\", \"Triangles\", \"i\", []]",
         "Mesh chunk cannot be read"},
    };
    for (const Row& row : rows)
        for (bool binary : {false, true})
            ExpectRefusedChunk("Mesh", row.fields, binary, row.name, row.reason);
}

// Numbers of every size in the text form: a mesh's vertices and a matrix
// whose floats are drawn from all exponents (subnormals, the largest, ties
// of the last digit kept, exponents of two and three digits), read from the
// oracle's binary form, written in the text form give the oracle's text bytes.
TEST_F(VtfFileTest, TextNumbersOfEverySizeAreWrittenAsTheOracleWritesThem) {
    // Values at the edges of float and of its printing: both zeros, the largest, the smallest
    // normal and subnormal values, and numbers around the switch to an exponent. 16777217 has no
    // float of its own and becomes 16777216.
    std::vector<float> values = {
        0.0f,       -0.0f,           1e-05f,         1e+05f,       123456.5f,
        999999.5f,  0.0001f,         9.9999997e-05f, 1e+16f,       -1e-38f,
        FLT_MAX,    -FLT_MAX,        FLT_MIN,        FLT_TRUE_MIN, 0.1f,
        2.5f,       1.17549421e-38f, 16777216.0f,    16777217.0f,  3.4e+38f,
        1234567.0f, 0.30000001f,     100000.0f,      99999.95f,    1e-07f};
    std::mt19937 random(73);
    // Stops at exactly 2100 values, which is 700 vertices. The loop that builds the vertices reads
    // three values at a time and relies on this being a multiple of three.
    while (values.size() < 3 * 700) {
        // Random bits spread the values over all exponents, where a uniform range would yield
        // mostly large numbers. Patterns that are infinite or not a number are skipped.
        const uint32_t bits = uint32_t(random());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f))
            values.push_back(f);
    }
    // JSON numbers that are the floats exactly.
    auto number = [](float f) {
        // "%.17g" would print "-0", which Python's JSON reader takes as the integer 0 and so loses
        // the sign.
        if (f == 0 && std::signbit(f))
            return std::string("-0.0");
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", double(f));
        return std::string(text);
    };
    std::string vertices = "[", triangles = "[";
    for (std::size_t i = 0; i < values.size(); i += 3) {
        vertices += (i ? ", [" : "[") + number(values[i]) + ", " + number(values[i + 1]) + ", " +
                    number(values[i + 2]) + "]";
        // Triangle v uses the vertices v, v + 1 and v + 2. The condition stops at v = 697, whose
        // last index is 699, so no triangle names a vertex that does not exist.
        const std::size_t v = i / 3;
        if (v + 2 < values.size() / 3)
            triangles += std::string(v ? ", " : "") + "[" + std::to_string(v) + ", " +
                         std::to_string(v + 1) + ", " + std::to_string(v + 2) + "]";
    }
    vertices += "]";
    triangles += "]";
    // The matrix's last column is the reader's own (0, 0, 0, 1).
    std::string matrix = "[";
    // Cells 3, 7, 11 and 15 are the fixed column. The others take value 7 * i + 5, which picks
    // from 5 for the first cell up to 103 for cell 14, well inside the list.
    for (int i = 0; i < 16; ++i)
        matrix += (i ? ", " : "") + (i % 4 == 3 ? std::string(i == 15 ? "1" : "0")
                                                : number(values[std::size_t(7 * i + 5)]));
    matrix += "]";
    const std::string tray =
        "{\"scene\": \"numbers\", \"nodes\": [{\"tag\": \"Mesh\", \"matrix\": " + matrix +
        ", \"vertices\": " + vertices + ", \"triangles\": " + triangles + "}]}";
    const std::string binary = m_Dir / "numbers_b.vtf";
    const std::string text = m_Dir / "numbers.vtf";
    // Both forms come from the same spec. The tree is read from the binary form, and the check of
    // its floats shows they arrived exactly, so a difference in the final comparison points to how
    // the writer prints numbers. The text file is called numbers.vtf to match the scene's name.
    ASSERT_TRUE(Oracle(tray, text, false));
    std::unique_ptr<QxNode_> root = ReadOracle(tray, binary, true);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->GetFirstChild(), nullptr);
    ASSERT_EQ(root->GetFirstChild()->GetInfo()->m_Points.size(), values.size());
    EXPECT_EQ(std::memcmp(root->GetFirstChild()->GetInfo()->m_Points.data(), values.data(),
                          values.size() * sizeof(float)),
              0);
    ExpectWrittenAsTheOracle(*root, text, false);
}

TEST_F(VtfFileTest, GroupsNestedBeyondAnyTrayAreRefused) {
    std::string nodes = "{\"tag\": \"Extb\", \"file\": \"models/part.stl\"}";
    // Wraps the tray from the inside out, so the part ends up below 300 groups. The reader must
    // refuse this depth with a null result.
    for (int i = 0; i < 300; ++i)
        nodes = "{\"tag\": \"Grou\", \"children\": [" + nodes + "]}";
    const std::string path = m_Dir / "deep.vtf";
    ASSERT_TRUE(Oracle("{\"scene\": \"deep\", \"nodes\": [" + nodes + "]}", path, true));
    unsigned flags;
    QReadVTF reader(nullptr);
    EXPECT_EQ(reader.ReadFile(path.c_str(), flags), nullptr);
}

std::string Numbered(const char* prefix, int i) {
    std::string name = prefix;
    name += std::to_string(i);
    return name;
}

// A node's attributes are kept by name as they are read; a node, or a scene,
// that gives more attributes than any tray holds is refused.
TEST_F(VtfFileTest, AttributeCountsAreBoundedPerNode) {
    // The rows test 65535 attributes as accepted and 65537 as refused, once for a node and once
    // for the scene. The small numbers beside them keep the other count out of play.
    struct Row {
        const char* name;
        int nodeAttributes, sceneAttributes;
        bool read;
    } rows[] = {
        {"many_on_a_node", 65535, 10, true},
        {"too_many_on_a_node", 65537, 10, false},
        {"too_many_on_the_scene", 3, 65537, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto root = std::make_unique<QxNode_>();
        QxNode_* group = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
        for (int i = 0; i < row.nodeAttributes; ++i)
            ASSERT_EQ(group->SetPropertyUserData(Numbered("k", i).c_str(), "v"), QxErrorNone);
        QiProfile attrs;
        for (int i = 0; i < row.sceneAttributes; ++i)
            attrs.Set("Section", Numbered("key", i).c_str(), "1");
        const std::string path = m_Dir / (std::string(row.name) + ".vtf");
        // The bound is the reader's: the writer succeeds for the refused rows too, which is how
        // they get their files.
        ASSERT_EQ(QWriteVTF(&attrs).WriteFile(path.c_str(), 1, root.get()), 0);
        QiProfile back;
        QReadVTF reader(&back);
        unsigned flags;
        std::unique_ptr<QxNode_> read(reader.ReadFile(path.c_str(), flags));
        if (!row.read) {
            EXPECT_EQ(read, nullptr);
            EXPECT_NE(reader.GetError().find("attributes"), std::string::npos) << reader.GetError();
            continue;
        }
        ASSERT_NE(read, nullptr) << reader.GetError();
        const QxNode_* readGroup = read->GetFirstChild();
        ASSERT_NE(readGroup, nullptr);
        // Every attribute comes back, once, beside what the writer adds of
        // its own (the group's state and name).
        const auto& entries = readGroup->Data().List().Entries();
        // The upper limit allows for the two entries the writer may add; more than that would mean
        // an attribute was stored twice.
        EXPECT_GE(entries.size(), std::size_t(row.nodeAttributes));
        EXPECT_LE(entries.size(), std::size_t(row.nodeAttributes) + 2);
        std::string v;
        // Looks up the first two, the middle and the last name instead of all 65535.
        for (int i : {0, 1, row.nodeAttributes / 2, row.nodeAttributes - 1}) {
            ASSERT_EQ(readGroup->GetPropertyUserData(Numbered("k", i).c_str(), v), QxErrorNone);
            EXPECT_EQ(v, "v");
        }
        EXPECT_EQ(back.Entries().size(), std::size_t(row.sceneAttributes));
    }
}

TEST_F(VtfFileTest, ZippedInPlaceIsAZipOfTheTrayAndReadsBack) {
    QiProfile attrs;
    std::unique_ptr<QxNode_> root = GoldenTree(attrs);
    const std::string path = m_Dir / "golden.vtf";
    // Flag 1 asks for the binary form and 2 for zipping, under the same file name.
    ASSERT_EQ(QWriteVTF(&attrs).WriteFile(path.c_str(), 2 | 1, root.get()), 0);
    std::string listing;
    // This unzip option prints one bare name per line, so the listing shows that the archive holds
    // the tray and nothing else.
    ASSERT_EQ(scenetest::Shell("unzip -Z1 '" + path + "'", &listing), 0);
    EXPECT_EQ(listing, "golden.vtf\n");
    QiProfile back;
    unsigned flags;
    std::unique_ptr<QxNode_> read(QReadVTF(&back).ReadFile(path.c_str(), flags));
    // The reader is given the zip directly and must find the same tree as in the plain forms.
    ExpectGoldenShape(read.get(), m_Dir.Path(), back, "zipped");
    // TempDir points TMPDIR at this folder, so a file left behind by zipping or unzipping would
    // show up here.
    EXPECT_TRUE(scenetest::ListFiles(m_Dir / "tmp").empty()) << "temporary files left behind";
}

TEST_F(VtfFileTest, TextFormRefusesLineBreaksAndKeepsTheOldFile) {
    QiProfile attrs;
    std::unique_ptr<QxNode_> root = GoldenTree(attrs);
    const std::string path = m_Dir / "golden.vtf";
    ASSERT_EQ(QWriteVTF(&attrs).WriteFile(path.c_str(), 0, root.get()), 0);
    const std::string before = ReadText(path);
    // An entry of the text form sits on one line, so a value with a line break cannot be written
    // there.
    root->SetPropertyUserData("Comment", "two\r\nlines");
    QWriteVTF writer(&attrs);
    EXPECT_EQ(writer.WriteFile(path.c_str(), 0, root.get()), -1);
    // The failed write must leave the earlier file byte for byte as it was, not cut short or half
    // replaced.
    EXPECT_EQ(ReadText(path), before);
    EXPECT_EQ(QWriteVTF(&attrs).WriteFile(path.c_str(), 1, root.get()), 0) << "binary carries it";
    unsigned flags;
    std::unique_ptr<QxNode_> back(QReadVTF(nullptr).ReadFile(path.c_str(), flags));
    std::string v;
    back->GetPropertyUserData("Comment", v);
    EXPECT_EQ(v, "two\r\nlines");
    // Goes through the whole test folder after one refused and two successful writes, looking for
    // names that contain the temporary marker.
    for (const std::string& f : scenetest::ListFiles(m_Dir.Path()))
        EXPECT_EQ(f.find(".vx-"), std::string::npos) << "temporary file left: " << f;
}

TEST_F(VtfFileTest, DocumentSavesInTheFormItReadAndTheLoadByNameApi) {
    const std::string path = m_Dir / "doc.vtf";
    // Binary on purpose: the save in the last read form below is then recognised by the letter "B"
    // at offset 14.
    ASSERT_TRUE(Oracle(GoldenSpec(), path, true));
    // The functions for a document return 1 for success and 0 for failure, unlike the scene's
    // methods, which return QxErrorNone when they succeed.
    ASSERT_EQ(OpenDocument(path.c_str()), 1);
    std::string value;
    EXPECT_EQ(GetSceneProp("resin type", "COLOR", &value), 1);
    EXPECT_EQ(value, "VeroWhite");
    EXPECT_EQ(GetSceneProp("Resin Type", "Missing", &value), 0);
    // Created after the document was opened, yet it works on that document, because the open tray
    // is shared and not held by the object.
    QxScene_ scene;
    scene.SetUserData("Tray", "Model Consumtion", "");
    EXPECT_EQ(scene.GetUserData("TRAY", "model consumtion", value), QxErrorNone);
    EXPECT_EQ(value, "") << "the scene keeps empty values";
    // An empty name saves to the file that was opened, and kLastRead keeps the form it was read
    // in.
    ASSERT_EQ(scene.SaveModelFile("", QxScene_::kLastRead), QxErrorNone);
    EXPECT_EQ(ReadText(path).substr(14, 1), "B");
    EXPECT_EQ(scene.GetModelFileName(), path);
    ASSERT_EQ(scene.SaveModelFile((m_Dir / "copy.vtf").c_str(), 0), QxErrorNone);
    // Saving under another name renames the document as well: the top node now carries the path of
    // the copy.
    EXPECT_EQ(scene.GetFirstTopNode()->GetPropertyFileName(), m_Dir / "copy.vtf");
    EXPECT_EQ(CloseDocument(), 1);
    // Closing through the function empties the scene object too, since both reach the same
    // document.
    EXPECT_EQ(scene.GetFirstTopNode(), nullptr);
    EXPECT_EQ(OpenDocument((m_Dir / "missing.vtf").c_str()), 0);

    // A new document with an empty name still has a top node, called "New.vtf", but nothing below
    // it.
    ASSERT_EQ(scene.OpenNewModelFile(""), QxErrorNone);
    ASSERT_NE(scene.GetFirstTopNode(), nullptr);
    EXPECT_EQ(scene.GetFirstTopNode()->GetPropertyFileName(), "New.vtf");
    EXPECT_EQ(scene.GetFirstTopNode()->GetFirstChild(), nullptr);
}

} // namespace

} // namespace vtf_file_test
