/*
 * Sets and clears environment variables to see which folder results, with a trailing slash dropped
 * and a default used when nothing is set.
 */
#include "platform/Folders.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace folders_test {

TEST(Folders, EnvironmentDecidesWithDefaults) {
    setenv("TMPDIR", "/var/tmp/x/", 1);
    EXPECT_EQ(platform::folders::TempFolder(), "/var/tmp/x");
    unsetenv("TMPDIR");
    EXPECT_EQ(platform::folders::TempFolder(), "/tmp");

    setenv("VARNO_DATA_DIR", "/srv/data", 1);
    EXPECT_EQ(platform::folders::DataFolder(), "/srv/data");
    // With this gone XDG_DATA_HOME decides, and the application's folder name is appended to it.
    unsetenv("VARNO_DATA_DIR");
    setenv("XDG_DATA_HOME", "/home/u/.data", 1);
    EXPECT_EQ(platform::folders::DataFolder(), "/home/u/.data/VarnoStudio");

    unsetenv("VARNO_INI_DIR");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(platform::folders::IniFolder(), "/home/u/.config/VarnoStudio");
}

} // namespace folders_test
