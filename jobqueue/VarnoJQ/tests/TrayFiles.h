#pragma once
// Small trays for the tests that hand jobs to the daemon: a box as a binary
// STL file and a tray of one model in the tray scene's text form.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace trayfiles {

// A binary STL box from (0, 0, 0) to (x, y, z), two triangles a face.
inline void BoxStl(const std::string& path, float x, float y, float z) {
    const float v[8][3] = {{0, 0, 0}, {0, 0, z}, {0, y, 0}, {0, y, z},
                           {x, 0, 0}, {x, 0, z}, {x, y, 0}, {x, y, z}};
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    std::ofstream f(path, std::ios::binary);
    f << std::string(80, '\0');
    const uint32_t count = 12;
    f.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& q : quads) {
        const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& t : tris) {
            const float normal[3] = {0, 0, 0};
            f.write(reinterpret_cast<const char*>(normal), 12);
            for (int i : t)
                f.write(reinterpret_cast<const char*>(v[i]), 12);
            f.write("\0\0", 2);
        }
    }
}

// A scene property of a tray: section, key, value.
struct SceneProp {
    std::string section, key, value;
};

// A tray of one model (`model`, relative to the tray's folder) moved by
// (10, 10), in the tray scene's text form, with the scene's properties.
inline void TrayFile(const std::string& path, const std::string& model,
                     const std::vector<SceneProp>& props = {}) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream f(path, std::ios::binary);
    f << header << "\r\n"
      << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n";
    int id = 2;
    for (const SceneProp& p : props)
        f << "Att2 V01.00 Id " << id++ << " Parent 1 Size 3\r\nCategory " << p.section
          << "\r\nName " << p.key << "\r\nValue " << p.value << "\r\n";
    f << "Extb V01.01 Id " << id++ << " Parent 1 Size 12\r\n";
    const char* lines[] = {nullptr,        "Name ",        "Center 0 0 0", "X Axis 1 0 0",
                           "Y Axis 0 1 0", "Z Axis 0 0 1", "Transform",    "1 0 0 10",
                           "0 1 0 10",     "0 0 1 0",      "0 0 0 1",      "Visible TRUE"};
    for (const char* line : lines)
        f << (line ? std::string(line) : "File " + model) << "\r\n";
    f << "END  V01.00 Id " << id << " Parent 0 Size 0\r\n";
}

} // namespace trayfiles
