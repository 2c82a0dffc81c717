#pragma once
// Small trays made in the tests: model files written with the slicer tests'
// own STL writer and tray scene files written through the light scene graph.
#include "MeshFixtures.h"

#include "VxBuildProperies/MainFrame_Var.h"
#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QiProfile.h"
#include "_QxScene/QxMatrix.h"
#include "_QxScene/QxNode_.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trayfixtures {

struct Node {
    Node() = default;
    Node(const char* f) : file(f) {}
    std::string file; // relative to the tray's folder, or absolute
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string material;  // "VxMaterial"
    std::string coat;      // "Coating Material"
    bool excluded = false; // "Exclude from Build"
    // Further node marks (key, value), such as "Validate Status".
    std::vector<std::pair<std::string, std::string>> marks;
};

inline void Translate(Node& n, float x, float y, float z) {
    n.matrix[12] = x;
    n.matrix[13] = y;
    n.matrix[14] = z;
}

// Turns y into z (a prism drawn in XY stands up), then moves by (x, y, z).
inline void StandUp(Node& n, float x, float y, float z) {
    const float m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, x, y, z, 1};
    std::copy(std::begin(m), std::end(m), n.matrix);
}

// `scene`: the tray's scene values (section, key, value), such as the resin
// it was made for.
inline bool WriteTray(const std::string& path, const std::vector<Node>& nodes,
                      const std::vector<std::array<std::string, 3>>& scene = {}) {
    auto root = std::make_unique<QxNode_>();
    root->SetPropertyFileName(path.c_str());
    for (const Node& n : nodes) {
        QxMatrix m;
        std::copy(std::begin(n.matrix), std::end(n.matrix), m.m_fCells);
        const std::string file = n.file.empty() || n.file[0] == '/'
                                     ? n.file
                                     : path.substr(0, path.rfind('/') + 1) + n.file;
        QxNode_* node = root->InsertFile(file.c_str(), &m, nullptr, QxNode_::kAfterLast);
        if (!node)
            return false;
        if (!n.material.empty())
            node->SetPropertyUserData("VxMaterial", n.material.c_str());
        if (!n.coat.empty())
            node->SetPropertyUserData("Coating Material", n.coat.c_str());
        if (n.excluded)
            node->SetPropertyUserData("Exclude from Build", "1");
        for (const auto& [key, value] : n.marks)
            node->SetPropertyUserData(key.c_str(), value.c_str());
    }
    QiProfile attributes;
    for (const auto& [section, key, value] : scene)
        attributes.Set(section.c_str(), key.c_str(), value.c_str());
    QWriteVTF writer(scene.empty() ? nullptr : &attributes);
    return writer.WriteFile(path.c_str(), 0, root.get()) == 0;
}

// A 20 x 10 mm arch, 10 mm deep once stood up: two legs 4 mm wide and a
// bridge from 6 to 10 mm high, so the bridge needs support beneath it.
inline fixtures::Mesh Arch() {
    return fixtures::MakePrism(
        {{0, 0}, {4, 0}, {4, 6}, {16, 6}, {16, 0}, {20, 0}, {20, 10}, {0, 10}}, 0, 10);
}

inline fixtures::Mesh Block() {
    return fixtures::MakeBox(0, 0, 0, 12, 8, 5);
}

// The tray "tray.vtf" in `dir`: one block standing at (12, 9).
inline bool WriteOneBlockTray(const fixtures::TempDir& dir) {
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(Block()));
    Node a("block.stl");
    Translate(a, 12, 9, 0);
    return WriteTray(dir.Path("tray.vtf"), {a});
}

// The process record of the tests: 600 x 300 dpi, `layer` mm, model and
// support, no thickening, no scaling.
inline MainFrame_Var Record(float layer = 0.03f) {
    MainFrame_Var r;
    r.ResolutionX = 25.4f / 600;
    r.ResolutionY = 25.4f / 300;
    r.ResolutionZ = layer;
    r.BuildResX = 600;
    r.BuildResY = 300;
    r.Scale_FactorX = r.Scale_FactorY = r.Scale_FactorZ = 1;
    r.Type_support = 2;
    return r;
}

} // namespace trayfixtures
