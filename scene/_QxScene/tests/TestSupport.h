#pragma once
// Helpers of the scene tests: a fresh folder per test (also the temporary,
// data and ini folders of the code under test), files as bytes, and outside
// programs (python3, zip, unzip) run as oracles.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace scenetest {

class TempDir {
public:
    TempDir() {
        char dir[] = "/tmp/scenetestXXXXXX";
        if (mkdtemp(dir))
            m_sPath = dir;
        std::filesystem::create_directories(m_sPath + "/tmp");
        std::filesystem::create_directories(m_sPath + "/data/Config");
        std::filesystem::create_directories(m_sPath + "/ini");
        setenv("TMPDIR", (m_sPath + "/tmp").c_str(), 1);
        setenv("VARNO_DATA_DIR", (m_sPath + "/data").c_str(), 1);
        setenv("VARNO_INI_DIR", (m_sPath + "/ini").c_str(), 1);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_sPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_sPath; }
    std::string operator/(const std::string& name) const { return m_sPath + "/" + name; }

private:
    std::string m_sPath;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a shell command; its exit status, and its standard output in `out`.
inline int Shell(const std::string& command, std::string* out = nullptr) {
    std::FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
        text.append(buffer, n);
    const int status = pclose(p);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a Python program given as text with its arguments.
inline int RunPython(const TempDir& dir, const std::string& program, const std::string& args,
                     std::string* out = nullptr) {
    static int counter = 0;
    std::string name = "script";
    name += std::to_string(++counter);
    name += ".py";
    const std::string script = dir / name;
    WriteText(script, program);
    return Shell("python3 '" + script + "' " + args + " 2>&1", out);
}

// All files below a folder, as paths relative to it, sorted.
inline std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        files.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// A text STL of an axis-aligned box from (x0, y0, z0) to (x1, y1, z1).
inline std::string BoxStl(double x0, double y0, double z0, double x1, double y1, double z1) {
    const double v[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                            {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::string s = "solid box\n";
    char line[256];
    for (const auto& f : faces) {
        s += " facet normal 0 0 0\n  outer loop\n";
        for (int k : f) {
            std::snprintf(line, sizeof line, "   vertex %.9g %.9g %.9g\n", v[k][0], v[k][1],
                          v[k][2]);
            s += line;
        }
        s += "  endloop\n endfacet\n";
    }
    return s + "endsolid box\n";
}

} // namespace scenetest
