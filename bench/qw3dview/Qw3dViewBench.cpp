// Speed of the 3D view: a tray holding a million triangles (a cube of side
// 200 whose faces are fine grids) drawn at 640 x 400 by the software view, the
// first OpenGL frame (upload and draw) and later OpenGL frames, and a pick.
// The OpenGL cases are skipped where no OpenGL 3.3 context can be made (run
// under xvfb-run with QT_QPA_PLATFORM=xcb for them). Checked once before
// timing: from the top the cube covers exactly its projected square,
// 360 x 360 pixels, in both views.
#include "qw3dview/CQRenderView.h"

#include "qxscene/QxPickInfo.h"
#include "qxscene/QxScene.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace qw3dview_bench {

// Each face an n x n grid of quads, two triangles each, wound outwards,
// written as a binary STL.
void WriteGridCube(const std::string& path, int n) {
    const double side = 200;
    const double faces[6][9] = {{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0},
                                {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 1, 0, 0},
                                {0, 0, 0, 0, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    std::ofstream out(path, std::ios::binary);
    char header[80] = "grid cube";
    out.write(header, 80);
    const uint32_t count = uint32_t(n) * n * 12;
    out.write(reinterpret_cast<const char*>(&count), 4);
    auto corner = [&](const double* f, int i, int j, float* p) {
        for (int k = 0; k < 3; ++k)
            p[k] = float(side * (f[k] + f[3 + k] * i / n + f[6 + k] * j / n));
    };
    for (const auto& f : faces)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int t = 0; t < 2; ++t) {
                    float rec[12] = {};
                    corner(f, i, j, rec + 3);
                    corner(f, i + 1, t == 0 ? j : j + 1, rec + 6);
                    corner(f, t == 0 ? i + 1 : i, j + 1, rec + 9);
                    out.write(reinterpret_cast<const char*>(rec), 48);
                    const uint16_t attribute = 0;
                    out.write(reinterpret_cast<const char*>(&attribute), 2);
                }
}

QxScene& Tray() {
    static QxScene scene;
    static const bool opened = [] {
        const std::string path = "/tmp/qw3dview_bench_" + std::to_string(getpid()) + ".stl";
        WriteGridCube(path, 289); // 1 002 252 triangles
        const bool ok = scene.OpenModelFile(path.c_str()) == 0;
        std::remove(path.c_str());
        return ok;
    }();
    if (!opened) {
        std::fprintf(stderr, "the tray could not be read: %s\n", scene.GetLastError().c_str());
        std::abort();
    }
    return scene;
}

std::unique_ptr<CQRenderView> MakeView(CQRenderView::Renderer renderer) {
    auto view = std::make_unique<CQRenderView>(&Tray(), renderer);
    view->resize(640, 400);
    view->show();
    QCoreApplication::processEvents();
    view->SetStandardView("Top");
    return view;
}

void CheckPicture(const QImage& picture) {
    const uint32_t bg = 0x00F0E8E0;
    const QColor background(bg & 0xFF, (bg >> 8) & 0xFF, bg >> 16);
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            drawn += picture.pixelColor(x, y) != background;
    if (drawn != 360 * 360) {
        std::fprintf(stderr, "the cube covers %d pixels, not 360 x 360\n", drawn);
        std::abort();
    }
}

void BM_SoftwareView640x400(benchmark::State& state) {
    auto view = MakeView(CQRenderView::kRendererSoftware);
    CheckPicture(view->GrabPicture());
    for (auto _ : state) {
        view->ResetView();
        benchmark::DoNotOptimize(view->GrabPicture().constBits());
    }
}
BENCHMARK(BM_SoftwareView640x400)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenGLFirstFrame(benchmark::State& state) {
    if (!CQRenderView::CanUseOpenGL()) {
        state.SkipWithError("no OpenGL 3.3 core context here");
        return;
    }
    CheckPicture(MakeView(CQRenderView::kRendererOpenGL)->GrabPicture());
    for (auto _ : state) {
        auto view = MakeView(CQRenderView::kRendererOpenGL);
        benchmark::DoNotOptimize(view->GrabPicture().constBits());
    }
}
BENCHMARK(BM_OpenGLFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpenGLFrame(benchmark::State& state) {
    if (!CQRenderView::CanUseOpenGL()) {
        state.SkipWithError("no OpenGL 3.3 core context here");
        return;
    }
    auto view = MakeView(CQRenderView::kRendererOpenGL);
    view->GrabPicture();
    for (auto _ : state) {
        view->ResetView();
        benchmark::DoNotOptimize(view->GrabPicture().constBits());
    }
}
BENCHMARK(BM_OpenGLFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click's pick through the view, the box hierarchy already built.
void BM_PickInView(benchmark::State& state) {
    auto view = MakeView(CQRenderView::kRendererSoftware);
    QxPickInfo pick;
    if (!view->PickAt(320, 200, pick)) {
        std::fprintf(stderr, "the pick at the centre missed the cube\n");
        std::abort();
    }
    double x = 150;
    for (auto _ : state) {
        benchmark::DoNotOptimize(view->PickAt(x, 200, pick));
        x = x < 490 ? x + 1 : 150;
    }
}
BENCHMARK(BM_PickInView)->Unit(benchmark::kMicrosecond);

} // namespace qw3dview_bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
