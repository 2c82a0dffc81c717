#include "platform/Profile.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/profiletestXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        m_Path = m_Dir + "/machine.ini";
    }
    void TearDown() override { std::system(("rm -rf " + m_Dir).c_str()); }
    void Write(const std::string& text) { std::ofstream(m_Path, std::ios::binary) << text; }
    std::string Read() {
        std::ifstream in(m_Path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string m_Dir, m_Path;
};

TEST_F(ProfileTest, ReadsCaseInsensitiveTrimmedAndCrLfTolerant) {
    Write("; comment\r\n[VxTray]\r\n  MaxX = 310.5 \r\nmaxy=280\r\n[Other]\r\nMaxX=1\r\n"
          "[vxtray]\r\nMaxZ=7\r\n");
    struct Row {
        const char* section;
        const char* key;
        const char* expected;
    } rows[] = {
        {"VxTray", "MaxX", "310.5"},    {"vxtray", "MAXY", "280"}, {"Other", "maxx", "1"},
        {"VxTray", "MaxZ", "default"}, // only the first matching section counts
        {"Missing", "MaxX", "default"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::profile::GetString(m_Path, row.section, row.key, "default"),
                  row.expected)
            << row.section << "/" << row.key;
    EXPECT_EQ(platform::profile::GetString(m_Dir + "/none.ini", "a", "b", "d"), "d");
}

TEST_F(ProfileTest, WritesInPlaceKeepingOtherLines) {
    Write("[A]\r\nx=1\r\n\r\n[VxMaterials]\r\nRed=1,2,3\r\n\r\n[B]\r\ny=2\r\n");
    ASSERT_TRUE(platform::profile::WriteString(m_Path, "vxmaterials", "RED", "9,9,9"));
    ASSERT_TRUE(platform::profile::WriteString(m_Path, "VxMaterials", "Blue", "0,0,255"));
    ASSERT_TRUE(platform::profile::WriteString(m_Path, "New", "k", "v"));
    EXPECT_EQ(Read(), "[A]\r\nx=1\r\n\r\n[VxMaterials]\r\nRED=9,9,9\r\nBlue=0,0,255\r\n\r\n"
                      "[B]\r\ny=2\r\n\r\n[New]\r\nk=v\r\n");
}

TEST_F(ProfileTest, WriteMakesTheFileAndFailsWithoutItsFolder) {
    ASSERT_TRUE(platform::profile::WriteString(m_Path, "S", "k", "v"));
    EXPECT_EQ(Read(), "[S]\nk=v\n");
    EXPECT_FALSE(platform::profile::WriteString(m_Dir + "/no/such/x.ini", "S", "k", "v"));
}

} // namespace
