#pragma once
// Runs zmd_tool (and zmu_tool) as a user does, in a fresh folder per test
// that holds the ini and data folders, and gives back the exit code and the
// output lines.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zmd_test {

struct ToolResult {
    int code = -1;
    std::string output;

    // The value of the first "key=value" line, "" when none.
    std::string Value(const std::string& key) const {
        std::size_t at = 0;
        while (at < output.size()) {
            const std::size_t end = output.find('\n', at);
            const std::string line = output.substr(at, end - at);
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return "";
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < output.size()) {
            const std::size_t end = output.find('\n', at);
            lines.push_back(output.substr(at, end - at));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return lines;
    }
};

inline std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::string command = Quote(program);
    for (const std::string& a : args)
        command += " " + Quote(a);
    command += " 2>&1";
    ToolResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The units "new" made in this program, one a set of arguments, in a folder
// of the program's own that goes with it.
struct UnitCache {
    UnitCache()
        : dir(std::filesystem::temp_directory_path() / ("zmd_units_" + std::to_string(getpid()))) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~UnitCache() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    mutable std::map<std::vector<std::string>, std::string> made;
};

// A fresh folder with "ini" and "data" below it; zmd_tool runs with both.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        m_Dir = std::filesystem::temp_directory_path() /
                ("zmd_" + std::to_string(getpid()) + "_" + name);
        std::filesystem::remove_all(m_Dir);
        std::filesystem::create_directories(m_Dir / "ini");
        std::filesystem::create_directories(m_Dir / "data");
    }
    void TearDown() override {
        if (!HasFailure())
            std::filesystem::remove_all(m_Dir);
    }

    ToolResult Zmd(std::vector<std::string> args) const {
        args.insert(args.begin(),
                    {"--ini", (m_Dir / "ini").string(), "--data", (m_Dir / "data").string()});
        return RunProgram(ZMD_TOOL, args);
    }
    // Runs and expects exit 0.
    ToolResult Ok(const std::vector<std::string>& args) const {
        ToolResult r = Zmd(args);
        EXPECT_EQ(r.code, 0) << r.output;
        return r;
    }
    std::string Path(const std::string& name) const { return (m_Dir / name).string(); }

    // A new unit at Path(name), as "new" with these arguments makes it. Every
    // start of the instrumented tool costs a good part of a second, so the
    // first unit of each kind in this program is made by the tool and later
    // ones are copies of it (a unit's bytes do not depend on its name).
    std::string NewUnit(const std::string& name, const std::vector<std::string>& args) const {
        static const UnitCache cache;
        const std::string path = Path(name);
        const auto known = cache.made.find(args);
        if (known != cache.made.end()) {
            std::filesystem::copy_file(known->second, path,
                                       std::filesystem::copy_options::overwrite_existing);
            return path;
        }
        std::vector<std::string> command = {"new", path};
        command.insert(command.end(), args.begin(), args.end());
        if (Ok(command).code == 0) {
            const std::string kept =
                (cache.dir / ("unit" + std::to_string(cache.made.size()) + ".zmu")).string();
            std::filesystem::copy_file(path, kept);
            cache.made[args] = kept;
        }
        return path;
    }

    // The slice as rows of digits, through "dump".
    std::vector<std::string> Dump(const std::string& unit, int slice,
                                  const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {"dump", unit, "--slice", std::to_string(slice)};
        args.insert(args.end(), extra.begin(), extra.end());
        return Ok(args).Lines();
    }

    std::filesystem::path m_Dir;
};

} // namespace zmd_test

#include "ZMManager/ZMUnitFile.h"

namespace zmd_test {

// Writes a unit through the mix database's own writer: cells (x fastest),
// `models` model materials named M1, M2, M3.
inline void WriteUnit(const std::string& path, int x, int y, int z,
                      const std::vector<uint8_t>& cells, int models = 2, float dpiX = 100,
                      float dpiY = 200, float dpiZ = 400) {
    ZMUnitRecord r;
    r.sizeX = x;
    r.sizeY = y;
    r.sizeZ = z;
    r.dpiX = dpiX;
    r.dpiY = dpiY;
    r.dpiZ = dpiZ;
    r.materialCount = models;
    for (int i = 0; i < models; ++i)
        r.materials[i] = "M" + std::to_string(i + 1);
    r.distribution = CountCells(cells.data(), cells.size());
    std::string error;
    ASSERT_TRUE(WriteUnitFile(path, r, cells.data(), cells.size(), false, "", &error)) << error;
}

// The cells of a unit as the mix database reads them.
inline std::vector<uint8_t> ReadCells(const std::string& path, ZMUnitRecord* record = nullptr) {
    ZMUnitRecord r;
    std::vector<uint8_t> cells;
    std::string error;
    EXPECT_TRUE(ReadUnitFileAt(path, r, &cells, &error)) << error;
    if (record)
        *record = r;
    return cells;
}

// Slice z of a unit as rows of digits, as the mix database reads it back: the
// same text "dump" gives for the top view (rows y, columns x). Checks of the
// slices a command must leave alone read them so, without a start of the tool
// each.
inline std::vector<std::string> CellRows(const std::string& path, int z) {
    ZMUnitRecord r;
    const std::vector<uint8_t> cells = ReadCells(path, &r);
    std::vector<std::string> rows;
    if (z < 0 || z >= r.sizeZ ||
        cells.size() < std::size_t(r.sizeX) * std::size_t(r.sizeY) * std::size_t(r.sizeZ)) {
        ADD_FAILURE() << path << ": no slice " << z;
        return rows;
    }
    for (int y = 0; y < r.sizeY; ++y) {
        std::string row;
        for (int x = 0; x < r.sizeX; ++x)
            row +=
                char('0' + cells[std::size_t(x) + std::size_t(r.sizeX) *
                                                      (std::size_t(y) + std::size_t(r.sizeY) * z)]);
        rows.push_back(row);
    }
    return rows;
}

// Cells that differ from their neighbours: value (x + 2y + 3z) mod 5.
inline std::vector<uint8_t> PatternCells(int x, int y, int z) {
    std::vector<uint8_t> cells;
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < x; ++i)
                cells.push_back(uint8_t((i + 2 * j + 3 * k + (i * j) % 3) % 4));
    return cells;
}

} // namespace zmd_test
