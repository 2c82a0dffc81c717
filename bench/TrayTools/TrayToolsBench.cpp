// Speed of the tray tools. Each benchmark checks its result once before
// timing: the split's parts against their count and the model's volume, the
// redraw against a drawing for every model.
#include "QxTestSupport.h"

#include "VxDraw/VxDraw.h"
#include "VxSplit/VxSplit.h"

#include "qxscene/QxDocument.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace traytools_bench {

// Sums the signed volumes of the tetrahedra that each triangle spans with the origin. For a closed
// mesh of consistent winding the parts outside cancel, wherever the mesh stands; inward winding
// gives a negative result, an empty mesh 0.
double Volume(const QxPolygonList& mesh) {
    double v = 0;
    for (const auto& t : mesh.Triangles()) {
        const float *a = mesh.GetVertex(t.v[0]), *b = mesh.GetVertex(t.v[1]),
                    *c = mesh.GetVertex(t.v[2]);
        // The determinant of a, b and c over 6, widened to double before multiplying to limit
        // rounding over a million terms. The corners (1,0,0), (0,1,0), (0,0,1) give 1/6.
        v += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
              double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
              double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
             6;
    }
    return v;
}

// 1M triangles: a sphere of 1000 segments around, 100 mm across, written as
// a model file and inserted into a tray document.
void BM_Split1MInto8(benchmark::State& state) {
    qxtest::TempDir dir;
    {
        // The inner block frees the maker scene before the timed part; the sphere reaches the
        // document only through the file.
        QxScene maker;
        QxNode* group =
            maker.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        const float centre[3] = {50, 50, 50};
        group->InsertSphere(centre, 50, nullptr, QxNode::kAfterLast, 1000);
        if (group->WriteToFile((dir / "ball.stl").c_str()) != QxErrorNone) {
            state.SkipWithError("the sphere cannot be written");
            return;
        }
    }
    QxDocument doc;
    doc.OnNewDocument();
    QxScene& scene = doc.GetScene();
    QxNode* ball = scene.GetFirstTopNode()->InsertFile((dir / "ball.stl").c_str(), nullptr, nullptr,
                                                       QxNode::kAfterLast);
    // Taken before the first split, as the reference for the sum of the parts.
    const double whole = Volume(*ball->GetModelMesh());
    std::string folder = dir / "parts";
    const std::string format =
        VxExpandFilesFormat(ball, "VxSplit", "${Dir}/${File}_Part${ID}.${Ext}", folder, true);
    // The ball is 100 across, so cells of 50 give two along each axis: 2 x 2 x 2 = 8 parts.
    const float size[3] = {50, 50, 50};
    bool checked = false;
    for (auto _ : state) {
        CSplitNode op(ball);
        op.m_nMode = 2;
        std::filesystem::create_directories(folder);
        if (!op.Split(size, format.c_str()) || op.GetPartCount() != 8) {
            state.SkipWithError("the split does not give 8 parts");
            return;
        }
        // The check and the undo are not timed. op is destroyed at the end of the body, after
        // timing resumes, so its release does count.
        state.PauseTiming();
        if (!checked) {
            double sum = 0;
            for (int i = 0; i < op.GetSplit().GetPartCount(); ++i)
                sum += Volume(*op.GetSplit().GetPart(i));
            // The tolerance is relative: for a ball of about 523,600 cubic mm it allows about 52.
            if (std::fabs(sum - whole) > 1e-4 * whole)
                state.SkipWithError("the parts' volumes do not sum to the model's");
            checked = true;
        }
        // Takes the split back, so that the next iteration starts from the whole model again.
        scene.Undo().Undo(1);
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(ball->GetModelMesh()->GetTriangleCount());
}
BENCHMARK(BM_Split1MInto8)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RedrawBoxes200(benchmark::State& state) {
    qxtest::TempDir dir;
    QxDocument doc;
    VxCreateDrawEvents(&doc);
    doc.OnNewDocument();
    QxScene& scene = doc.GetScene();
    qxtest::WriteBinaryStl(dir / "box.stl", qxtest::BoxSoup(0, 0, 0, 8, 6, 4));
    std::vector<QxNode*> models;
    for (int i = 0; i < 200; ++i) {
        QxMatrix m;
        // Steps of 12 and 10 leave gaps of 4 between the 8 x 6 boxes; model 45 goes to (60, 20).
        m.WorldTranslate(float(i % 20) * 12, float(i / 20) * 10, 0);
        models.push_back(scene.GetFirstTopNode()->InsertFile((dir / "box.stl").c_str(), &m, nullptr,
                                                             QxNode::kAfterLast));
    }
    // Brings the drawings up to date once, so that the check below can find them and the loop
    // times repeated updates only.
    VxUpdateAll();
    for (QxNode* model : models)
        if (!VxGetDrawing(model, "Draw BBox")) {
            state.SkipWithError("a model has no box drawing");
            return;
        }
    for (auto _ : state)
        VxUpdateAll();
}
BENCHMARK(BM_RedrawBoxes200)->Unit(benchmark::kMillisecond);

} // namespace traytools_bench

BENCHMARK_MAIN();
