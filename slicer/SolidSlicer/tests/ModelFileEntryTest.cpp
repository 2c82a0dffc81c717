// The model-file entry points: the text mesh of an STL file checked line by
// line against the fixture mesh it was written from, and an SLC file handed
// to a scene node, with the refusals of both.
#include "SolidSlicer/ModelFileEntry.h"

#include "FakeSceneNode.h"
#include "MeshFixtures.h"
#include "PrepProgress.h"
#include "SlcWriter.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SceneBinders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace model_file_entry_test {

namespace {

// Drives WriteSTLtoASM and Parse_SLC_File with files that each test writes into its own temporary
// folder. The STL half captures the output in memory through WriteToText, cuts it up with Lines
// and compares it with the mesh the file was made from. The SLC half registers kFakeBinders,
// passes a fakescene::Model as the opaque node handle and reads back what that model and a
// StopAnswer callback recorded. Both halves depend on process-wide state, the cancel flag and the
// registered binders, so the shared fixture resets it around each test.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

// Runs WriteSTLtoASM into a memory stream; returns the result and the bytes.
int WriteToText(const std::string& path, std::string& text) {
    // open_memstream allocates the buffer and brings `buffer` and `size` up to date on a flush or
    // close. The stream must therefore be closed before the text is copied, and the buffer freed
    // after that. Because it is closed here, WriteSTLtoASM has to leave the stream open.
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    const int result = WriteSTLtoASM(path.c_str(), out, nullptr);
    std::fclose(out);
    text.assign(buffer, size);
    std::free(buffer);
    return result;
}

// Splits on CR LF only, so a bare LF stays inside its line and fails the comparison. A tail
// without a line end is marked: "3 4\r\n0" gives "3 4" and "0<no CR LF>". Empty text gives no
// lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class ModelFileEntryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override {
        // The binders are taken out here so that a later test that registers none, such as
        // NoSceneBridge, does not find the ones left by an earlier test.
        RegisterSceneBinders(nullptr);
        ResetProcessStateForTests();
    }
    // A new folder for each test, since gtest builds a new fixture object each time; tests can
    // reuse names such as "m.stl" without meeting each other's files.
    fixtures::TempDir m_Dir;
};

struct AsmCase {
    const char* name;
    fixtures::Mesh mesh;
    bool text;
};

class WriteStlToAsm : public ModelFileEntryTest, public ::testing::WithParamInterface<AsmCase> {};

TEST_P(WriteStlToAsm, ListsEveryFacetVertexThenItsIndices) {
    const AsmCase& c = GetParam();
    const std::string path = fixtures::WriteFile(
        m_Dir.Path("m.stl"), c.text ? fixtures::TextStl(c.mesh) : fixtures::BinaryStl(c.mesh));
    std::string text;
    ASSERT_EQ(WriteToText(path, text), 1);
    const std::vector<std::string> lines = Lines(text);
    // Corners are not shared between facets, so T facets give 3T vertex lines, then 4T index
    // lines: three indices and a -1 for each facet. With T = 2 the header is "6 8" and the text
    // has 1 + 6 + 8 = 15 lines.
    const int T = int(c.mesh.triangles.size()), V = 3 * T;
    // Must be an ASSERT: the loop below indexes `lines` by this count and would read past its end
    // if the text were short.
    ASSERT_EQ(int(lines.size()), 1 + V + 4 * T);
    EXPECT_EQ(lines[0], std::to_string(V) + " " + std::to_string(4 * T));
    for (int k = 0; k < T; ++k) {
        for (int j = 0; j < 3; ++j) {
            const Vertex& v = c.mesh.vertices[c.mesh.triangles[k][j]];
            char expected[96];
            std::snprintf(expected, sizeof expected, "%g %g %g", double(v.x), double(v.y),
                          double(v.z));
            EXPECT_EQ(lines[1 + 3 * k + j], expected) << "facet " << k << " corner " << j;
            EXPECT_EQ(lines[1 + V + 4 * k + j], std::to_string(3 * k + j));
        }
        EXPECT_EQ(lines[1 + V + 4 * k + 3], "-1");
    }
}

// The three corners differ from one another, so output with corners or axes swapped would not
// match the exact text expected below.
fixtures::Mesh OneFacet() {
    fixtures::Mesh m;
    m.vertices = {{0.1f, 0, 0}, {1, 0.25f, 0}, {0, 1, 2.5f}};
    m.triangles = {{0, 1, 2}};
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, WriteStlToAsm,
    ::testing::Values(AsmCase{"BinaryOneFacet", OneFacet(), false},
                      AsmCase{"TextOneFacet", OneFacet(), true},
                      AsmCase{"BinaryBox", fixtures::MakeBox(-1, 2, 0.5, 3, 4.75, 2), false},
                      AsmCase{"TextSphere", fixtures::MakeSphere(1, 2, 3, 2, 12, 6), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelFileEntryTest, OneFacetGivesTheExactText) {
    // A float 0.1 prints as 0.1 under six significant digits.
    const std::string path =
        fixtures::WriteFile(m_Dir.Path("f.stl"), fixtures::BinaryStl(OneFacet()));
    std::string text;
    ASSERT_EQ(WriteToText(path, text), 1);
    EXPECT_EQ(text, "3 4\r\n0.1 0 0\r\n1 0.25 0\r\n0 1 2.5\r\n0\r\n1\r\n2\r\n-1\r\n");
}

// `bytes` and `cancel` work together: null bytes with `cancel` set means a valid box is written,
// so that the cancel flag, not the file, is what causes the refusal.
struct AsmRefusal {
    const char* name;
    const char* bytes; // null: no file at all
    bool cancel;
};

class WriteStlToAsmRefusal : public ModelFileEntryTest,
                             public ::testing::WithParamInterface<AsmRefusal> {};

TEST_P(WriteStlToAsmRefusal, AnswersZeroAndWritesNothing) {
    const AsmRefusal& c = GetParam();
    std::string path = m_Dir.Path("bad.stl");
    if (c.bytes)
        fixtures::WriteFile(path, c.bytes);
    else if (c.cancel)
        fixtures::WriteFile(path, fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 1, 1, 1)));
    // Set after the file is written and before the call, so the entry point meets the flag from
    // its very start.
    SetCancel(c.cancel);
    std::string text;
    // An unreadable file was once reported as a written, empty mesh.
    EXPECT_EQ(WriteToText(path, text), 0);
    // Not even the header line may appear, so the reader's refusal has to be known before the
    // first byte goes out.
    EXPECT_EQ(text, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteStlToAsmRefusal,
    ::testing::Values(AsmRefusal{"MissingFile", nullptr, false}, AsmRefusal{"EmptyFile", "", false},
                      AsmRefusal{"TextSyntax",
                                 "solid x\nfacet normal 0 0 1\n  outer loop\n   vertex 1 2\n",
                                 false},
                      AsmRefusal{"Cancelled", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The file is a valid one, which leaves the null stream as the cause of the 0.
TEST_F(ModelFileEntryTest, WriteStlToAsmRefusesANullStream) {
    const std::string path =
        fixtures::WriteFile(m_Dir.Path("f.stl"), fixtures::BinaryStl(OneFacet()));
    EXPECT_EQ(WriteSTLtoASM(path.c_str(), nullptr, nullptr), 0);
}

// ---- Parse_SLC_File ----

VxNode* FakeGetNode(void* handle) {
    // The handle is the address of the test's own Model passed as void*, so the cast back is valid
    // only for exactly that type. Each call makes a new Node around the same Model, where the
    // results are recorded.
    return new fakescene::Node(static_cast<fakescene::Model*>(handle));
}
// Has static storage, so the registered pointer stays valid until TearDown replaces it.
const SlicerSceneBinders kFakeBinders{&FakeGetNode, nullptr, nullptr};

class StopAnswer : public IModelFileReadCallback {
public:
    explicit StopAnswer(int answer) : m_nAnswer(answer) {}
    int IsAbortRequested() override {
        ++m_nAsked;
        return m_nAnswer;
    }
    // Reasons are appended, so a second report would show up too, and a null reason leaves
    // "(null)" instead of looking like no report at all.
    void ReadFailed(const char* reason) override { m_sFailure += reason ? reason : "(null)"; }
    int m_nAnswer;
    int m_nAsked = 0;
    std::string m_sFailure; // what the reader said of a file it refused
};

// `refuse` makes the node fail, and `registered` decides whether there is a scene bridge at all;
// both failures leave `failure` empty, because the file itself is good.
struct SlcCase {
    const char* name;
    bool writeFile;
    bool refuse;
    bool registered;
    int layers;
    int callbackAnswer;
    bool expectHandle;
    const char* failure = ""; // a piece of the reason the callback hears; "" none
};

class ParseSlcFile : public ModelFileEntryTest, public ::testing::WithParamInterface<SlcCase> {};

TEST_P(ParseSlcFile, HandsTheContoursToTheNode) {
    const SlcCase& c = GetParam();
    if (c.registered)
        RegisterSceneBinders(&kFakeBinders);
    std::string path = m_Dir.Path("m.slc");
    if (c.writeFile) {
        slcfixture::File f;
        // Layers lie 0.2 apart from z = 0, each a rectangle from (-1, 2) to (4, 3.5), which is
        // where the expected sizes 5 and 1.5 come from.
        for (int i = 0; i < c.layers; ++i)
            f.layers.push_back({0.2f * float(i), {slcfixture::Rectangle(-1, 2, 4, 3.5f)}});
        fixtures::WriteFile(path, slcfixture::Bytes(f));
    }
    fakescene::Model node;
    node.refuseSlc = c.refuse;
    StopAnswer callback(c.callbackAnswer);
    // No model has a size of -7, so finding it afterwards proves that a failed call left the
    // caller's outputs alone.
    float sx = -7, sy = -7, sz = -7;
    void* handle = Parse_SLC_File(path.c_str(), &sx, &sy, &sz, &node, &callback);
    if (!c.expectHandle) {
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(sx, -7.0f);
        EXPECT_EQ(sy, -7.0f);
        EXPECT_EQ(sz, -7.0f);
        EXPECT_EQ(node.deleteCalls, 0);
        // A file the reader refuses is refused with the reader's reason; a
        // node or bridge that fails says nothing of the file.
        if (*c.failure)
            EXPECT_NE(callback.m_sFailure.find(c.failure), std::string::npos)
                << callback.m_sFailure;
        else
            EXPECT_EQ(callback.m_sFailure, "");
        return;
    }
    EXPECT_EQ(callback.m_sFailure, "");
    // AskedToStop expects a handle as well: the fake node records the answer 1 and still delivers
    // its contours, so the entry point must pass the answer on without acting on it.
    EXPECT_EQ(handle, node.slcHandle);
    EXPECT_EQ(node.slcContours, c.layers);
    // The node's question reaches the plug-in's callback and its answer comes back.
    EXPECT_EQ(node.askedToStop, c.callbackAnswer);
    // Exactly one question in all, so the entry point may not ask the callback on its own account
    // besides passing on the node's.
    EXPECT_EQ(callback.m_nAsked, 1);
    EXPECT_EQ(node.deleteCalls, 1);
    if (c.layers > 0) {
        EXPECT_NEAR(sx, 5.0, 1e-5);
        EXPECT_NEAR(sy, 1.5, 1e-5);
        // The height may differ by one layer either way: five layers span 0 to 0.8, and about 0.6
        // to 1.0 is accepted.
        EXPECT_NEAR(sz, 0.2 * (c.layers - 1), 0.2 + 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseSlcFile,
                         ::testing::Values(SlcCase{"FiveLayers", true, false, true, 5, 0, true},
                                           SlcCase{"AskedToStop", true, false, true, 3, 1, true},
                                           SlcCase{"NoLayersRefusedByTheReader", true, false, true,
                                                   0, 0, false, "the file holds no layers"},
                                           SlcCase{"MissingFile", false, false, true, 0, 0, false,
                                                   "cannot open the file"},
                                           SlcCase{"NodeRefuses", true, true, true, 4, 0, false},
                                           SlcCase{"NoSceneBridge", true, false, false, 4, 0,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An exception that left the entry point would fail this test; it has to become a null handle with
// the sizes untouched. The callback is null here as well, so the call must also manage without
// one.
TEST_F(ModelFileEntryTest, ParseSlcFileCatchesWhatTheNodeThrows) {
    RegisterSceneBinders(&kFakeBinders);
    slcfixture::File f;
    f.layers.push_back({0.0f, {slcfixture::Rectangle(0, 0, 1, 1)}});
    const std::string path = fixtures::WriteFile(m_Dir.Path("m.slc"), slcfixture::Bytes(f));
    fakescene::Model node;
    node.throwSlc = true;
    float sx = -7, sy = -7, sz = -7;
    EXPECT_EQ(Parse_SLC_File(path.c_str(), &sx, &sy, &sz, &node, nullptr), nullptr);
    EXPECT_EQ(sx, -7.0f);
    EXPECT_EQ(node.deleteCalls, 0);
}

} // namespace

} // namespace model_file_entry_test
