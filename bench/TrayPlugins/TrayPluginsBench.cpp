// Speed of the tray plug-ins. Each benchmark checks its result once before
// timing: the layout against its invariants (no two boxes overlap), the
// bridge's database against the mesh's triangle count, the package against
// the models read back.
#include "QxTestSupport.h"

#include "BridgeQuintrel/BridgeQuintrel.h"
#include "QCModelFileASM.h"
#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxGen/VxProfile.h"
#include "VxPlaceValidation/VxPlaceValidation.h"

#include "LinkBase/VxNode.h"
#include "SolidSlicer/Database.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace trayplugins_bench {

// A tray of `count` boxes of a few sizes, scattered over a wide area.
struct Scattered {
    // dir is declared before scene and so destroyed after it: the folder outlasts the nodes read
    // from its files.
    qxtest::TempDir dir;
    QxScene scene;
    std::vector<QxNode*> models;
    explicit Scattered(int count) {
        // Zero thickening and unit scale are set before the first insertion, so that values left
        // by another benchmark in this process do not carry over.
        MainFrame_Var* mf = GetMainFrmVar();
        for (int i = 0; i < 4; ++i)
            mf->thickening_model[i] = mf->thickening_supp[i] = 0;
        mf->Scale_FactorX = mf->Scale_FactorY = mf->Scale_FactorZ = 1;
        // The boxes run from 4 x 3 x 2 to 7 x 6 x 5, so even the largest stays well inside the
        // grid step of 20 used below.
        for (int k = 0; k < 4; ++k)
            qxtest::WriteBinaryStl(dir / ("s" + std::to_string(k) + ".stl"),
                                   qxtest::BoxSoup(0, 0, 0, 4.0f + k, 3.0f + k, 2.0f + k));
        for (int i = 0; i < count; ++i) {
            const std::string path = dir / ("s" + std::to_string(i % 4) + ".stl");
            QxMatrix m;
            // The integer division gives the row: model 37 stands in column 12 of row 1 and is
            // moved by (240, 20, 1).
            m.WorldTranslate(float(i % 25) * 20, float(i / 25) * 20, float(i % 3));
            models.push_back(
                scene.GetFirstTopNode()->InsertFile(path.c_str(), &m, nullptr, QxNode::kAfterLast));
        }
    }
};

// Compares each pair once, as j starts after i, and stops at the first hit. 500 models make up to
// 124,750 pairs, so the call stays outside the timed loop. An empty list or a single model gives
// false.
bool Overlapping(const std::vector<QxNode*>& models) {
    for (std::size_t i = 0; i < models.size(); ++i) {
        QxBBox a;
        models[i]->GetPropertyBoundingBox(a, 0);
        for (std::size_t j = i + 1; j < models.size(); ++j) {
            QxBBox b;
            models[j]->GetPropertyBoundingBox(b, 0);
            if (a.bIntersect(b))
                return true;
        }
    }
    return false;
}

void BM_AutoLayout500(benchmark::State& state) {
    Scattered tray(500);
    QxBBox area;
    area.maxX = 500, area.maxY = 500, area.maxZ = 200;
    // This untimed run has already arranged the models, so the timed passes start from a finished
    // layout, not from the scattered one.
    VxPlacementAutoLayout(&tray.scene, &area);
    if (Overlapping(tray.models))
        state.SkipWithError("the layout overlaps models");
    for (auto _ : state)
        benchmark::DoNotOptimize(VxPlacementAutoLayout(&tray.scene, &area));
}
BENCHMARK(BM_AutoLayout500)->Unit(benchmark::kMillisecond);

void BM_Validation500(benchmark::State& state) {
    Scattered tray(500);
    VxSetProfileInt("VxConstraints", "bObjectCollision", 1);
    VxSetProfileInt("VxConstraints", "bObjectOutSideTray", 1);
    std::vector<VxPlacementCode> codes;
    VxPlacementValidation(&tray.scene, &codes);
    // Only the number of codes is checked, one for each model; their values are not looked at.
    if (codes.size() != 500)
        state.SkipWithError("not every model was validated");
    for (auto _ : state)
        benchmark::DoNotOptimize(VxPlacementValidation(&tray.scene));
}
BENCHMARK(BM_Validation500)->Unit(benchmark::kMillisecond);

void BM_GetGeometry1M(benchmark::State& state) {
    qxtest::TempDir dir;
    QxScene scene;
    // 1M triangles: a grid of 500 x 1000 quads.
    std::vector<float> v;
    std::vector<QxPolygonList::Triangle> t;
    const int nx = 500, ny = 1000;
    // The bounds are inclusive because 500 x 1000 quads need 501 x 1001 vertices, stored row by
    // row.
    for (int y = 0; y <= ny; ++y)
        for (int x = 0; x <= nx; ++x)
            v.insert(v.end(), {float(x) * 0.1f, float(y) * 0.1f, float((x + y) % 7) * 0.01f});
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            // A row holds nx + 1 = 501 vertices. For x = 2, y = 1 this gives a = 503, b = 504, c =
            // 1004, d = 1005; the two triangles share the diagonal a-d and turn the same way.
            const int32_t a = y * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
            t.push_back({{a, b, d}});
            t.push_back({{a, d, c}});
        }
    auto mesh = std::make_shared<const QxPolygonList>(std::move(v), std::move(t));
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QxNode* node = group->InsertPolygonList(mesh, nullptr, QxNode::kAfterLast);
    // The bridge reads a node's first polygon-list child.
    std::unique_ptr<VxNode> wrapper(GetNodeEx(group));
    (void)node;
    // GetGeometry hands the database out through the pointer and the caller deletes it; here check
    // takes it over.
    Database* once = nullptr;
    wrapper->GetGeometry(0, &once, true);
    std::unique_ptr<Database> check(once);
    if (!check || check->m_nTriangles != 1000000)
        state.SkipWithError("the database does not hold the mesh");
    for (auto _ : state) {
        // The delete belongs to the timed work, and keeps the databases from piling up over the
        // iterations.
        Database* db = nullptr;
        wrapper->GetGeometry(0, &db, true);
        delete db;
    }
}
BENCHMARK(BM_GetGeometry1M)->Unit(benchmark::kMillisecond);

void BM_Package20(benchmark::State& state) {
    Scattered tray(20);
    const std::string path = tray.dir / "p.vrndf";
    QCModelFileASM asmFile;
    asmFile.Write(path.c_str(), tray.scene.GetFirstTopNode(), nullptr);
    QxScene back;
    // The order matters: the tree is walked only when the file opened. The write's own result is
    // not looked at, so this read is its check too.
    if (back.OpenModelFile(path.c_str()) != QxErrorNone ||
        back.GetFirstTopNode()->GetFirstChild()->GetChildCount() != 20)
        state.SkipWithError("the package does not read back");
    // One iteration is a write over the same path plus a read into a new scene, whose construction
    // and destruction are timed as well.
    for (auto _ : state) {
        asmFile.Write(path.c_str(), tray.scene.GetFirstTopNode(), nullptr);
        QxScene read;
        benchmark::DoNotOptimize(read.OpenModelFile(path.c_str()));
    }
}
BENCHMARK(BM_Package20)->Unit(benchmark::kMillisecond);

} // namespace trayplugins_bench

BENCHMARK_MAIN();
