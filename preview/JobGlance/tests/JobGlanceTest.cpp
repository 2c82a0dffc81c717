// The job preview on trays written in the test: pictures beside the tray,
// the clip at the build height, hidden models and assemblies, the ready
// colour, and the build engine's calls through its registration.
#include "JobGlance/JobGlance.h"
#include "JobGlance/JobDocument.h"
#include "LayerSection/JobPreview.h"
#include "MeshFixtures.h"
#include "ScenePicture.h"
#include "TrayFixtures.h"

#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QxNode_.h"
#include "platform/Image.h"

#include "GlanceTray.h"
#include "PictureCounts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

namespace job_glance_test {

namespace {

using picturecounts::Drawn;
using trayfixtures::Node;

// Gives each test its own folder with the tray of a 5 mm block and a 10 mm arch, and registers the
// preview with the engine. Documents are closed in TearDown, while the folder still exists,
// because m_Dir is removed only when the fixture itself is destroyed.
class JobGlanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings are looked up in the test's folder, which lets a test supply its own
        // VxStudio.ini there.
        setenv("VARNO_INI_DIR", m_Dir.Root().c_str(), 1);
        m_sTray = m_Dir.Path("t1.vtf");
        ASSERT_TRUE(glancetray::WriteBlockAndArch(m_Dir, m_sTray));
        jobglance::RegisterJobPreview();
    }
    void TearDown() override { jobglance::CloseAllDocuments(); }

    // Pictures take the tray's name without its extension: ".bmp" gives t1.bmp, "_progress.jpg"
    // gives t1_progress.jpg.
    std::string Picture(const char* suffix) const { return m_Dir.Path(std::string("t1") + suffix); }

    fixtures::TempDir m_Dir;
    std::string m_sTray;
};

TEST_F(JobGlanceTest, PicturesOfTheTrayClippedAtTheBuildHeight) {
    CJobDocument* document = jobglance::OpenDocumentFile(m_sTray.c_str(), "Job 7");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->Title(), "Job 7");
    ASSERT_EQ(document->Models().size(), 2u);
    // Index 5 is the top of the box in mm, the value the clip heights and ready heights below are
    // chosen around.
    EXPECT_FLOAT_EQ(document->Models()[0].box[5], 5);
    EXPECT_FLOAT_EQ(document->Models()[1].box[5], 10);
    ASSERT_TRUE(jobglance::CreateSceneBitmap());
    // The bitmap read back by the platform's own reader is the drawing.
    platform::image::RgbImage read;
    std::string error;
    ASSERT_TRUE(platform::image::ReadBmpFile(Picture(".bmp"), read, error)) << error;
    EXPECT_EQ(read.width, 640);
    EXPECT_EQ(read.height, 400);
    // Must have the size of the stored bitmap, 640 x 400, for the byte comparison to hold.
    const platform::image::RgbImage whole = DrawScene(*document, 640, 400);
    EXPECT_TRUE(read.rgb == whole.rgb);
    // Lower clips draw less; below the models' feet nothing.
    struct Row {
        // The rows must run from high to low, since a partly clipped row is compared with the one
        // before it. At 20 and at exactly 10, the arch's top, nothing is cut; 7.5 cuts only the
        // arch, 2.5 cuts both models, and -0.5 lies below the tray.
        float clip;
        int drawn; // -1: as much as the whole tray
    } rows[] = {{20, -1}, {10, -1}, {7.5f, 1}, {2.5f, 1}, {-0.5f, 0}};
    int last = Drawn(whole);
    // Without a floor on the pixel count, an almost empty picture could satisfy the comparisons
    // that follow.
    ASSERT_GT(last, 1000);
    for (const Row& r : rows) {
        document->SetClipHeight(r.clip);
        const int n = Drawn(DrawScene(*document, 640, 400));
        if (r.drawn < 0)
            EXPECT_EQ(n, Drawn(whole)) << r.clip;
        else if (r.drawn == 0)
            EXPECT_EQ(n, 0) << r.clip;
        else
            EXPECT_TRUE(n > 0 && n < last) << r.clip << ": " << n << " of " << last;
        // Updated for every row, so the count at 2.5 has to be below the one at 7.5, not merely
        // below the whole tray's.
        last = n;
    }
    // The progress picture beside the tray is a JPEG file.
    EXPECT_EQ(jobglance::ShowLayerSection(7.5f, 0), 1);
    std::ifstream jpeg(Picture("_progress.jpg"), std::ios::binary);
    // Zeroed so that a missing or short file fails the comparison instead of leaving the bytes
    // undefined. FF D8 FF is how a JPEG file starts.
    char magic[3] = {};
    jpeg.read(magic, 3);
    EXPECT_EQ(std::string(magic, 3), "\xFF\xD8\xFF");
    // Kept for a person to look at.
    const std::filesystem::path folder =
        std::filesystem::path(VARNO_SOURCE_DIR) / "out/screenshots";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(Picture("_progress.jpg"), folder / "job_preview_progress.jpg",
                               std::filesystem::copy_options::overwrite_existing);
}

// Each row reopens the same tray, hides one node by its id, and checks which of the three models
// are still shown and whether the bitmap was written. Naming the assembly hides its parts; naming
// a part reaches only that part's own children, and as it has none, everything stays shown
// although the picture is still drawn.
TEST_F(JobGlanceTest, HideNodeHidesAModelOrTheChildrenOfAnAssemblyNode) {
    // A tray with a lone model and an assembly of two parts.
    const std::string path = m_Dir.Path("asm.vtf");
    {
        auto root = std::make_unique<QxNode_>();
        root->SetPropertyFileName(path.c_str());
        ASSERT_NE(root->InsertFile(m_Dir.Path("block.stl").c_str(), nullptr, nullptr,
                                   QxNode_::kAfterLast),
                  nullptr);
        QxNode_* group = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
        // This mark is what makes a plain group an assembly; it has to be set before the tray is
        // written.
        group->SetPropertyUserData("VxAssembly", "1");
        group->InsertFile(m_Dir.Path("arch.stl").c_str(), nullptr, nullptr, QxNode_::kAfterLast);
        group->InsertFile(m_Dir.Path("block.stl").c_str(), nullptr, nullptr, QxNode_::kAfterLast);
        QWriteVTF writer(nullptr);
        ASSERT_EQ(writer.WriteFile(path.c_str(), 0, root.get()), 0);
    }
    const std::string picture = m_Dir.Path("asm.bmp");
    struct Row {
        const char* name;
        int target;     // -1 an unknown id, 0 the lone model, 1 the assembly, 2 a part
        bool hidden[3]; // lone model, part 1, part 2 afterwards
        bool pictureWritten;
    } rows[] = {
        {"unknown id", -1, {false, false, false}, false},
        {"a part of the assembly: its own children", 2, {false, false, false}, true},
        {"the assembly: its parts", 1, {false, true, true}, true},
        {"the lone model", 0, {true, false, false}, true},
    };
    for (const Row& r : rows) {
        // Removed before each call, so that a picture found afterwards can only come from this
        // row.
        std::filesystem::remove(picture);
        // Opening the tray afresh brings back the visibility stored in the file, so one row's
        // hidden models do not carry over. The node pointers belong to this document and have to
        // be fetched again each time.
        CJobDocument* document = jobglance::OpenDocumentFile(path.c_str(), nullptr);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->Models().size(), 3u);
        QxNode_* lone = document->Models()[0].node;
        QxNode_* part = document->Models()[1].node;
        // The assembly is not in the model list, which holds only the block, the arch and the
        // second block; it is reached through a part's parent.
        QxNode_* assembly = part->GetParentNode();
        const QxNode_* targets[3] = {lone, assembly, part};
        // The id string is a temporary that lives until the call returns, so its c_str() stays
        // valid throughout. The test for a negative target keeps -1 from being used as an index.
        jobglance::HideNode(r.target < 0 ? "no such node"
                                         : targets[r.target]->ID().GetString().c_str());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(!CJobDocument::IsShown(document->Models()[std::size_t(i)].node), r.hidden[i])
                << r.name << ", model " << i;
        // Hiding an assembly changes the flags of its parts, not its own.
        EXPECT_TRUE(assembly->GetVisibleFlag()) << r.name;
        EXPECT_EQ(std::filesystem::exists(picture), r.pictureWritten) << r.name;
    }
}

TEST_F(JobGlanceTest, ModelsBuiltBelowTheHeightTakeTheReadyColour) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the preview can read it. The value 255 is 0xFF, with red in the lowest byte.
    std::ofstream(m_Dir.Path("VxStudio.ini")) << "[VxPlacementValidation]\r\nReadyColor=255\r\n";
    CJobDocument* document = jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    auto colors = [document] {
        return std::pair(document->Models()[0].color, document->Models()[1].color);
    };
    const uint32_t d = CJobDocument::kDefaultColor;
    // At the block's top it is not built yet (the comparison is strict).
    jobglance::ShowReadyNodes(5);
    EXPECT_EQ(colors(), std::pair(d, d));
    // Just above the block's top: 5 < 5.01 colours the block, while the arch at 10 keeps the
    // default.
    jobglance::ShowReadyNodes(5.01f);
    EXPECT_EQ(colors(), std::pair(0xFFu, d));
    // Colours stay; the section with its finished models colours too.
    jobglance::ShowReadyNodes(1);
    EXPECT_EQ(colors(), std::pair(0xFFu, d));
    // Mode 1 colours the finished models as well. At 10.5 both tops, 5 and 10, are below the
    // height, and the clip set by the same call cuts nothing off.
    EXPECT_EQ(jobglance::ShowLayerSection(10.5f, 1), 1);
    EXPECT_EQ(colors(), std::pair(0xFFu, 0xFFu));
    // The ready models are drawn in red, shaded.
    const platform::image::RgbImage image = DrawScene(*document, 640, 400);
    // Shading darkens the red but leaves green and blue at 0. The count equals Drawn only if every
    // pixel that is not white is such a red.
    int red = 0;
    for (std::size_t i = 0; i + 3 <= image.rgb.size(); i += 3)
        red += image.rgb[i] > 50 && image.rgb[i + 1] == 0 && image.rgb[i + 2] == 0;
    EXPECT_EQ(red, Drawn(image));
}

// Binary STL of triangles given as 9 floats each.
std::string StlOf(const std::vector<std::array<float, 9>>& triangles) {
    // The layout is an 80-byte header, a 4-byte count and 50 bytes per triangle: 12 for the
    // normal, 36 for the corners, 2 for attributes. Four triangles make 80 + 4 + 200 = 284 bytes.
    // The numbers are copied as they lie in memory, which matches the format on a little-endian
    // machine.
    std::string bytes(80, ' ');
    const uint32_t count = uint32_t(triangles.size());
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& t : triangles) {
        const float normal[3] = {0, 0, 1};
        bytes.append(reinterpret_cast<const char*>(normal), 12);
        bytes.append(reinterpret_cast<const char*>(t.data()), 36);
        bytes.append(2, '\0');
    }
    return bytes;
}

TEST_F(JobGlanceTest, AModelFileWithUnusableCoordinatesDrawsWhatItCan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One sound triangle, then three awkward ones. The second has finite corners, but the distance
    // between them, 6e38, is beyond the range of float; the third holds a NaN and the fourth
    // infinities.
    fixtures::WriteFile(m_Dir.Path("odd.stl"), StlOf({{0, 0, 1, 10, 0, 1, 0, 10, 1},
                                                      {0, 0, 1, 3e38f, 0, 1, 0, -3e38f, 1},
                                                      {nan, 0, 1, 10, 0, 1, 0, 10, 1},
                                                      {inf, 0, 1, 10, inf, 1, 0, 10, 1}}));
    // The block gives the tray a sound model beside the odd one, so bad coordinates that spoiled
    // the common view would show as an empty picture.
    Node block{"block.stl"}, odd{"odd.stl"};
    trayfixtures::Translate(odd, 30, 0, 0);
    const std::string tray = m_Dir.Path("odd.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {block, odd}));
    CJobDocument* document = jobglance::OpenDocumentFile(tray.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    EXPECT_GT(Drawn(DrawScene(*document, 640, 400)), 0);
    // Runs clipping and the ready colour over the same coordinates, since both work from the
    // model's geometry.
    EXPECT_EQ(jobglance::ShowLayerSection(2, 1), 1);
}

TEST_F(JobGlanceTest, WithoutADocumentTheCallsDoNothing) {
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    // A second tray closes the first; one that cannot be read leaves none.
    const std::string second = m_Dir.Path("t2.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(second, {Node{"block.stl"}}));
    ASSERT_NE(jobglance::OpenDocumentFile(second.c_str(), nullptr), nullptr);
    EXPECT_EQ(jobglance::GetScene()->Path(), second);
    // A failed open also drops the tray that was current; the earlier document is not kept.
    EXPECT_EQ(jobglance::OpenDocumentFile(m_Dir.Path("missing.vtf").c_str(), nullptr), nullptr);
    EXPECT_EQ(jobglance::GetScene(), nullptr);
    jobglance::CloseAllDocuments();
    // The section call reports 1 even with nothing open, so the result alone does not tell that a
    // picture was written.
    EXPECT_EQ(jobglance::ShowLayerSection(3, 1), 1);
    jobglance::ShowReadyNodes(3);
    jobglance::HideNode("x");
    EXPECT_FALSE(jobglance::CreateSceneBitmap());
    // Neither the first tray nor the second may get a progress picture from calls made after
    // closing.
    EXPECT_FALSE(std::filesystem::exists(Picture("_progress.jpg")));
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Path("t2_progress.jpg")));
}

TEST_F(JobGlanceTest, TheEngineReachesThePreviewOnlyWhileItIsRegistered) {
    CJobDocument* document = jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    ::RegisterJobPreview(nullptr);
    // The leading :: picks the engine's call, which takes (mode, height); the preview's takes
    // (height, mode). Both orders compile through implicit conversion. With no preview registered
    // the engine's call still returns 1.
    EXPECT_EQ(::ShowLayerSection(1, 2.5f), 1);
    JobPreviewHideNode(document->Models()[0].node->ID().GetString().c_str());
    EXPECT_FALSE(std::filesystem::exists(Picture("_progress.jpg")));
    EXPECT_TRUE(CJobDocument::IsShown(document->Models()[0].node));
    jobglance::RegisterJobPreview();
    // The engine's (mode, height) reach the preview as (height, mode).
    EXPECT_EQ(::ShowLayerSection(0, 2.5f), 1);
    // Checked with ASSERT because the next line dereferences the optional. Had the arguments been
    // passed on unswapped, the clip height would be 0 instead of 2.5.
    ASSERT_TRUE(document->ClipHeight().has_value());
    EXPECT_FLOAT_EQ(*document->ClipHeight(), 2.5f);
    EXPECT_TRUE(std::filesystem::exists(Picture("_progress.jpg")));
    JobPreviewHideNode(document->Models()[0].node->ID().GetString().c_str());
    EXPECT_FALSE(CJobDocument::IsShown(document->Models()[0].node));
    EXPECT_TRUE(std::filesystem::exists(Picture(".bmp")));
}

// The preview only draws pictures: its calls never write the queued job's
// tray, whatever they colour, clip or hide.
TEST_F(JobGlanceTest, TheTrayFileStaysByteIdenticalThroughTheCalls) {
    // Reads the file anew at each call, in binary so that no byte is translated.
    const auto bytes = [this] {
        std::ifstream in(m_sTray, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string before = bytes();
    // The time stamp catches a rewrite that happens to produce the same bytes.
    const auto stamp = std::filesystem::last_write_time(m_sTray);
    CJobDocument* document = jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    // A height of 100 is above both models, so both are coloured.
    jobglance::ShowReadyNodes(100);
    EXPECT_EQ(jobglance::ShowLayerSection(3, 1), 1);
    jobglance::HideNode(document->Models()[0].node->ID().GetString().c_str());
    jobglance::RedrawAllViews();
    // Closing comes before the comparison, so a write made on closing would be noticed too.
    jobglance::CloseAllDocuments();
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(std::filesystem::last_write_time(m_sTray), stamp);
}

// Callers find the sixteen calls by their names in the shared library.
TEST(JobGlanceExports, TheSixteenCallsAreExportedByName) {
    // Lists the dynamic symbols the library itself defines, with readable C++ names; the quotes
    // keep a path with spaces whole for the shell.
    const std::string command = "nm -D -C --defined-only '" + std::string(JOBGLANCE_LIBRARY) + "'";
    // The deleter is pclose, which a stream from popen needs in place of fclose.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string symbols;
    char line[1024];
    // A symbol longer than the buffer arrives in pieces, but appending joins them again before the
    // search.
    while (std::fgets(line, sizeof line, pipe.get()))
        symbols += line;
    // The text must match the demangled signature exactly, hence "char const*"; changing a
    // parameter type fails here just as removing the call does. The T marks a global symbol in the
    // code section.
    for (const char* name :
         {"Run()", "GetMainWnd(int)", "OpenDocumentFile(char const*, char const*)", "OnFileOpen()",
          "CloseAllDocuments()", "Exit()", "RedrawAllViews()", "PackModel(char const*)",
          "UnPackModel(char const*, char const*, char*)", "GetTraysData(int*)",
          "CreateSceneBitmap()", "HideNode(char const*)", "ShowReadyNodes(float)",
          "ShowLayerSection(float, int)", "SetTitle(char const*)", "GetScene()"})
        EXPECT_NE(symbols.find(std::string(" T jobglance::") + name), std::string::npos) << name;
    // Without windows: no loop to run and no file dialog.
    EXPECT_EQ(jobglance::Run(), 0);
    EXPECT_STREQ(jobglance::OnFileOpen(), "");
}

} // namespace

} // namespace job_glance_test
