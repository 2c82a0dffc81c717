#pragma once
// A fresh data folder and ini folder for each test, pointed to by the
// environment, and the library's process state started afresh from them.
#include "VxBuildProperiesApp.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/vxpropsXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Root = dir;
        m_Data = m_Root / "data";
        m_Ini = m_Root / "ini";
        std::filesystem::create_directories(m_Data / "Config");
        std::filesystem::create_directories(m_Ini);
        setenv("VARNO_DATA_DIR", m_Data.c_str(), 1);
        setenv("VARNO_INI_DIR", m_Ini.c_str(), 1);
        CVxBuildProperiesApp::ResetForTests();
    }
    void TearDown() override {
        CVxBuildProperiesApp::ResetForTests();
        std::filesystem::remove_all(m_Root);
    }
    // The fixture configuration of the source tree, copied into the data folder.
    void CopyFixture() {
        std::filesystem::copy(std::filesystem::path(VARNO_SOURCE_DIR) / "testdata/config", m_Data,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
    void Write(const std::filesystem::path& relative, const std::string& text) {
        std::filesystem::create_directories((m_Data / relative).parent_path());
        std::ofstream(m_Data / relative, std::ios::binary) << text;
    }
    std::string Read(const std::filesystem::path& relative) const {
        std::ifstream in(m_Data / relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    CVxBuildProperiesApp& App() { return CVxBuildProperiesApp::Get(); }

    std::filesystem::path m_Root, m_Data, m_Ini;
};
