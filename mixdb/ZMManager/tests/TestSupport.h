#pragma once
// Shared helpers of the database tests: a fresh data, ini and temporary
// folder per test, small units built in code, and running the outside
// unit oracle.
#include "MixDatabase.h"
#include "ZMManager/ZMUnitFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test {

namespace fs = std::filesystem;

// Points the data, ini and temporary folders into a fresh folder and resets
// the process-wide machine name and list cache.
class FreshFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder the process started with: tests point TMPDIR elsewhere.
        static const fs::path base = fs::temp_directory_path();
        std::string pattern = (base / "zmtest-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        for (const char* sub : {"data", "ini", "tmp"})
            fs::create_directories(m_Root / sub);
        setenv("VARNO_DATA_DIR", (m_Root / "data").c_str(), 1);
        setenv("VARNO_INI_DIR", (m_Root / "ini").c_str(), 1);
        setenv("TMPDIR", (m_Root / "tmp").c_str(), 1);
        zm::ResetMixProcessState();
    }
    void TearDown() override {
        zm::ResetMixProcessState();
        unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(m_Root, ec);
    }

    // The default database's materials folder, made.
    fs::path Materials() const {
        fs::path p = m_Root / "data" / "ZMDesign" / "Materials";
        fs::create_directories(p);
        return p;
    }
    fs::path TempFolder() const { return m_Root / "tmp"; }

    fs::path m_Root;
};

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A unit of the given materials and size whose cell (x, y, z) holds
// (x + 2y + 3z) mod (materials + 2): every value, support and air included.
inline ZMUnitRecord PatternUnit(const std::vector<std::string>& materials, int sx, int sy, int sz,
                                std::vector<uint8_t>& cells) {
    ZMUnitRecord u;
    u.sizeX = sx;
    u.sizeY = sy;
    u.sizeZ = sz;
    u.materialCount = int(materials.size());
    for (std::size_t i = 0; i < materials.size(); ++i)
        u.materials[i] = materials[i];
    const int values = u.materialCount + 2;
    cells.resize(std::size_t(sx) * sy * sz);
    for (int z = 0; z < sz; ++z)
        for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x)
                cells[std::size_t(x) + std::size_t(sx) * (y + std::size_t(sy) * z)] =
                    uint8_t((x + 2 * y + 3 * z) % values);
    u.distribution = CountCells(cells.data(), cells.size());
    return u;
}

inline ZMUnitRecord RandomUnit(const std::vector<std::string>& materials,
                               const std::vector<float>& shares, float support) {
    ZMUnitRecord u;
    u.random = true;
    u.materialCount = int(materials.size());
    for (std::size_t i = 0; i < materials.size(); ++i)
        u.materials[i] = materials[i];
    for (std::size_t i = 0; i < shares.size(); ++i)
        u.randomShares[i] = shares[i];
    u.randomSupportShare = support;
    return u;
}

inline void WriteUnit(const fs::path& path, const ZMUnitRecord& u,
                      const std::vector<uint8_t>& cells = {}, bool encode = false,
                      const std::string& sign = "") {
    fs::create_directories(path.parent_path());
    std::string error;
    ASSERT_TRUE(WriteUnitFile(path.string(), u, cells.data(), cells.size(), encode, sign, &error))
        << error;
}

// Runs the outside oracle; its standard output, or a failure.
inline std::string RunOracle(const std::string& args) {
    const std::string script =
        std::string(VARNO_SOURCE_DIR) + "/mixdb/ZMManager/tests/zmu_oracle.py";
    const std::string command = "python3 '" + script + "' " + args;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

} // namespace test
