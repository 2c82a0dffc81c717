// The engine's settings from the fixture configuration through the
// properties library.
#include "EngineProperties.h"
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

TEST(EngineProperties, TheCurrentMaterialsRecordAndTheLogFolderComeFromTheDataFolder) {
    fixtures::TempDir dir;
    std::filesystem::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/config", dir.Root(),
                          std::filesystem::copy_options::recursive);
    setenv("VARNO_DATA_DIR", dir.Root().c_str(), 1);
    EngineSettings base;
    base.threads = 3;
    const EngineSettings s = LoadEngineSettings(base);
    EXPECT_EQ(s.threads, 3);
    EXPECT_NEAR(s.record.ResolutionX, 25.4 / 600, 1e-6);
    EXPECT_NEAR(s.record.ResolutionY, 25.4 / 300, 1e-6);
    EXPECT_GT(s.record.ResolutionZ, 0.0f);
    EXPECT_EQ(s.log.folder, dir.Root() + "/Log");
    EXPECT_TRUE(std::filesystem::is_directory(s.log.folder));
    EXPECT_FALSE(s.log.fileName.empty());
}
