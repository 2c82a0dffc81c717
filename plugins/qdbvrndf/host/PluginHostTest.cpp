// A host program that knows nothing of the renderer writes a package: the
// toolkit finds the package writer by the file's extension and loads it
// alone, and the package still holds its preview picture, because the
// plug-in brings the renderer that draws it. This program links the scene
// library only, never the renderer.
#include "QxTestSupport.h"

#include "qxscene/QxScene.h"

#include <gtest/gtest.h>

#include <link.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace qdbvrndf_host_test {

// True when a library whose file name holds `name` is loaded in this process.
bool Loaded(const char* name) {
    struct Search {
        const char* name;
        bool found;
    } search{name, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->name))
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

TEST(QdbvrndfHost, PackageWrittenThroughThePluginAloneHoldsItsPicture) {
    ASSERT_FALSE(Loaded("libqxraster")) << "the host itself must not bring the renderer";
    qxtest::TempDir dir;
    setenv("QX_QDB_DIR", QDB_DIR, 1);
    const std::string stl = dir / "block.stl";
    qxtest::WriteBinaryStl(stl, qxtest::BoxSoup(0, 0, 0, 20, 10, 5));
    QxScene scene;
    QxNode* root = scene.GetFirstTopNode();
    ASSERT_NE(root->InsertFile(stl.c_str(), nullptr, nullptr, QxNode::kAfterLast), nullptr);
    const std::string package = dir / "block.vrndf";
    ASSERT_EQ(root->WriteToFile(package.c_str()), QxErrorNone) << scene.GetLastError();
    EXPECT_TRUE(Loaded("libqxraster")) << "the plug-in loaded its renderer";

    std::string bytes;
    ASSERT_EQ(scenetest::Shell("unzip -p '" + package + "' preview.bmp", &bytes), 0);
    // A 128 x 128 picture of 24-bit pixels after the 54-byte header, the
    // block drawn over the background: more than one colour.
    ASSERT_EQ(bytes.size(), 54u + 128 * 128 * 3);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    std::set<uint32_t> colours;
    for (std::size_t i = 54; i + 3 <= bytes.size(); i += 3)
        colours.insert(uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                       uint32_t(uint8_t(bytes[i + 2])) << 16);
    EXPECT_GT(colours.size(), 1u) << "the picture shows the model";
    unsetenv("QX_QDB_DIR");
}

} // namespace qdbvrndf_host_test
