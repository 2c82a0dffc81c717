// Seed trays written by the scene's own writers: a tray of two models in a
// group, in text and binary form, zipped in place, and packed with its
// models; the group holds a line, the root a mesh of no file.
#include "FuzzInput.h"
#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QxScene_.h"

#include <cstdio>
#include <fstream>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const auto work = varno_fuzz::FreshFolder("seeds");
    for (const char* model : {"a.stl", "b.stl"})
        std::ofstream(work / model) << "solid x\nendsolid x\n";
    QxScene_ scene;
    if (scene.OpenNewModelFile("") != QxErrorNone)
        return 1;
    QxNode_* root = scene.GetFirstTopNode();
    QxMatrix m;
    m.Translate(10, 20.5f, 0);
    QxNode_* a = root->InsertFile((work / "a.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
    a->SetPropertyUserData("VxMaterial", "VeroCyan");
    QxNode_* group = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    group->SetPropertyUserData("Tray", "Color", "red");
    group->InsertFile((work / "b.stl").c_str(), nullptr, nullptr, QxNode_::kAfterLast);
    // A closed line (an outline of four corners) with data of its own.
    auto outline = std::make_unique<QxNodeInfo>();
    outline->m_nKind = 3;
    outline->m_Points = {0, 0, 0, 10, 0, 0, 10, 5, 0, 0, 5, 0, 0, 0, 0};
    auto* line = new QxNode_(std::move(outline));
    line->SetPropertyUserData("VxType", "Draw BBox");
    line->SetParentNode(group, QxNode_::kAfterLast);
    // A mesh of no file (a closed tetrahedron).
    auto tetra = std::make_unique<QxNodeInfo>();
    tetra->m_nKind = 4;
    tetra->m_Points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    tetra->m_Triangles = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
    (new QxNode_(std::move(tetra)))->SetParentNode(root, QxNode_::kAfterLast);
    QiProfile attributes;
    attributes.Set("Resin Type", "Color", "A");
    for (unsigned flags : {0u, 1u, 3u}) {
        const std::string name = "tray_" + std::to_string(flags) + ".vtf";
        if (QWriteVTF(&attributes).WriteFile((out / name).c_str(), flags, root) != 0)
            return 1;
    }
    if (scene.SaveModelFile((work / "tray.vtf").c_str(), 1) != QxErrorNone ||
        scene.PackModel((out / "tray_pack.vzf").c_str()) != QxErrorNone) {
        std::fprintf(stderr, "%s: cannot pack the seed tray: %s\n", argv[0],
                     scene.GetLastError().c_str());
        return 1;
    }
    scene.CloseModelFile();
    return 0;
}
