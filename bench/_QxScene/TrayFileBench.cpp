// Writing and reading a tray of many nodes in both forms of the tray scene
// file, and packing and unpacking it with its model files. Before timing, the
// tray read back is checked against the tray written (node count, matrices,
// user data), and the pack against Info-ZIP's listing.
#include "TestSupport.h"

#include "_QxScene/QReadVTF.h"
#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QxScene_.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

namespace {

// Builds a synthetic tray whose models all refer to one small STL box, and times a write followed
// by a read, once for each file form. A second case saves a tray of separate boxes, then times
// opening, packing and unpacking it. Both make a trial outside the loop and report an error
// instead of a time if it fails.
constexpr int kGroups = 50;
constexpr int kModelsPerGroup = 40; // 2000 model nodes

// With one node per insert the tree has 1 + 50 + 2000 = 2051 nodes. Matrices vary with both
// indices: model 39 of group 49 gets a rotation argument of 0.39 and a translation of (39, 49,
// 1.25).
std::unique_ptr<QxNode_> MakeTray(const std::string& modelPath) {
    auto root = std::make_unique<QxNode_>();
    for (int g = 0; g < kGroups; ++g) {
        QxMatrix gm;
        gm.Translate(float(g), 0.5f, 0);
        QxNode_* group = root->InsertGroupNode(&gm, nullptr, QxNode_::kAfterLast);
        group->SetPropertyUserData("VxAssembly", "1");
        for (int m = 0; m < kModelsPerGroup; ++m) {
            QxMatrix mm;
            mm.Rotate(0, 0, 0.01f * float(m));
            mm.Translate(float(m), float(g), 1.25f);
            QxNode_* model =
                group->InsertFile(modelPath.c_str(), &mm, nullptr, QxNode_::kAfterLast);
            model->SetPropertyUserData("VxMaterial", "VeroCyan");
            model->SetPropertyUserData("Build Style", std::to_string(m % 4).c_str());
        }
    }
    return root;
}

int CountNodes(const QxNode_* node) {
    int n = 1;
    for (const QxNode_* c = node->GetFirstChild(); c; c = c->GetNextNode())
        n += CountNodes(c);
    return n;
}

// Walks both subtrees in step, so the order of children matters, and the first difference ends the
// walk.
bool SameTree(const QxNode_* a, const QxNode_* b, bool exact) {
    QxMatrix ma, mb;
    a->GetPropertyMatrix(ma);
    b->GetPropertyMatrix(mb);
    // With exact set the floats must be equal. Otherwise a cell may be off by 1e-5 * (1 + its
    // size), which is 0.0004 for a translation of 39 and 0.00001 for a zero.
    for (int i = 0; i < 16; ++i)
        if (exact ? ma.m_fCells[i] != mb.m_fCells[i]
                  : std::abs(ma.m_fCells[i] - mb.m_fCells[i]) >
                        1e-5f * (1 + std::abs(ma.m_fCells[i])))
            return false;
    if (a->Data().List().Entries() != b->Data().List().Entries())
        return false;
    const QxNode_* ca = a->GetFirstChild();
    const QxNode_* cb = b->GetFirstChild();
    for (; ca && cb; ca = ca->GetNextNode(), cb = cb->GetNextNode())
        if (!SameTree(ca, cb, exact))
            return false;
    // The loop stops at the end of the shorter child list; both pointers are null only if the
    // lists were equally long.
    return !ca && !cb;
}

void WriteAndRead(benchmark::State& state) {
    const bool binary = state.range(0) != 0;
    scenetest::TempDir dir;
    scenetest::WriteText(dir / "m.stl", scenetest::BoxStl(0, 0, 0, 1, 1, 1));
    std::unique_ptr<QxNode_> tray = MakeTray(dir / "m.stl");
    const std::string path = dir / "tray.vtf";
    QiProfile attributes;
    attributes.Set("Tray", "Building Time", "3600");
    unsigned flags;
    if (QWriteVTF(&attributes).WriteFile(path.c_str(), binary, tray.get()) != 0) {
        state.SkipWithError("write failed");
        return;
    }
    std::unique_ptr<QxNode_> check(QReadVTF(nullptr).ReadFile(path.c_str(), flags));
    if (!check || CountNodes(check.get()) != CountNodes(tray.get()) ||
        !SameTree(check->GetFirstChild(), tray->GetFirstChild(), binary)) {
        state.SkipWithError("the tray read back differs from the tray written");
        return;
    }
    // Each round overwrites the same file. Freeing the tree read back is part of the measured
    // time, since it is destroyed at the end of the loop body.
    for (auto _ : state) {
        QWriteVTF(&attributes).WriteFile(path.c_str(), binary, tray.get());
        std::unique_ptr<QxNode_> back(QReadVTF(nullptr).ReadFile(path.c_str(), flags));
        benchmark::DoNotOptimize(back.get());
    }
    state.counters["nodes"] = CountNodes(tray.get());
    state.counters["bytes"] = double(scenetest::ReadText(path).size());
}
BENCHMARK(WriteAndRead)->Arg(0)->Arg(1)->ArgNames({"binary"})->Unit(benchmark::kMillisecond);

void PackAndUnpack(benchmark::State& state) {
    scenetest::TempDir dir;
    const int models = int(state.range(0));
    QxScene_ scene;
    scene.OpenNewModelFile("");
    for (int i = 0; i < models; ++i) {
        std::string name = "m";
        name += std::to_string(i);
        name += ".stl";
        const std::string model = dir / name;
        // Box i is 1 + i wide, so the model files differ in content.
        scenetest::WriteText(model, scenetest::BoxStl(0, 0, 0, 1 + i, 1, 1));
        scene.GetFirstTopNode()->InsertFile(model.c_str(), nullptr, nullptr, QxNode_::kAfterLast);
    }
    const std::string tray = dir / "tray.vtf";
    const std::string pack = dir / "job.vzf";
    // The tray has to be on disk before the loop, where each round opens it again.
    scene.SaveModelFile(tray.c_str(), 1);
    std::string listing;
    // The order matters: the pack must be written before it is listed. unzip prints one name a
    // line, so 20 models need a count of 22. The pipeline's status is that of wc, so a failing
    // unzip shows up as a wrong count.
    if (scene.PackModel(pack.c_str()) != QxErrorNone ||
        scenetest::Shell("unzip -Z1 '" + pack + "' | wc -l", &listing) != 0 ||
        std::stoi(listing) != models + 2) {
        state.SkipWithError("the pack does not list the tray, every model and the list");
        return;
    }
    for (auto _ : state) {
        scene.OpenModelFile(tray.c_str());
        scene.PackModel(pack.c_str());
        scene.UnPackModel(pack.c_str(), (dir / "out").c_str());
    }
    scene.CloseModelFile();
    state.counters["models"] = models;
}
BENCHMARK(PackAndUnpack)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
