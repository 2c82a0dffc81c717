// Speed of the 3D view: a tray holding a million triangles (a cube of side
// 200 whose faces are fine grids) drawn at 640 x 400 by the software view, the
// first OpenGL frame of a new view (upload and draw), the first of a new
// program, later OpenGL frames (drawn at once, and drawn while the window
// serves its events), the software view's frame drawn while the window
// serves its events, a pick, and the memory the OpenGL view takes for a
// mesh added to what it shows.
// The OpenGL cases are skipped where no OpenGL 3.3 context can be made (run
// under xvfb-run with QT_QPA_PLATFORM=xcb for them). Checked once before
// timing: from the top the cube covers exactly its projected square,
// 360 x 360 pixels, in both views.
#include "qw3dview/CQRenderView.h"

#include "PeakMemory.h"

#include "qxscene/QxNode.h"
#include "qxscene/QxPickInfo.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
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

// The tray's file, written once a run and removed at its end.
const std::string& TrayFile() {
    struct File {
        std::string path = "/tmp/qw3dview_bench_" + std::to_string(getpid()) + ".stl";
        File() { WriteGridCube(path, 289); } // 1 002 252 triangles
        ~File() { std::remove(path.c_str()); }
    };
    static const File file;
    return file.path;
}

QxScene& OpenTray(QxScene& scene, const std::string& path) {
    if (scene.OpenModelFile(path.c_str()) != 0) {
        std::fprintf(stderr, "the tray could not be read: %s\n", scene.GetLastError().c_str());
        std::abort();
    }
    return scene;
}

QxScene& Tray() {
    static QxScene scene;
    static QxScene& opened = OpenTray(scene, TrayFile());
    return opened;
}

std::unique_ptr<CQRenderView> MakeView(CQRenderView::Renderer renderer, QxScene& scene = Tray()) {
    auto view = std::make_unique<CQRenderView>(&scene, renderer);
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

// The first picture of a program's first OpenGL view, as a user opening a
// tray sees it: the driver loaded, a context made, programs compiled, the
// mesh uploaded and drawn. Each iteration is a new run of this program
// (FirstFrameInNewProgram below), which reads the tray, then times its view.
void BM_OpenGLFirstFrameInNewProgram(benchmark::State& state) {
    if (!CQRenderView::CanUseOpenGL()) {
        state.SkipWithError("no OpenGL 3.3 core context here");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--first-gl-frame", QString::fromStdString(TrayFile())});
        double ms = 0;
        if (!child.waitForFinished(-1) || child.exitCode() != 0 ||
            std::sscanf(child.readAllStandardOutput().constData(), "%lf", &ms) != 1) {
            state.SkipWithError("the program's first OpenGL picture failed");
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_OpenGLFirstFrameInNewProgram)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The child's side: prints the milliseconds from making its view to
// holding the view's first picture.
int FirstFrameInNewProgram(const char* path) {
    QxScene scene;
    OpenTray(scene, path);
    QElapsedTimer timer;
    timer.start();
    auto view = MakeView(CQRenderView::kRendererOpenGL, scene);
    const QImage picture = view->GrabPicture();
    if (!view->IsOpenGL())
        return 1;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    CheckPicture(picture);
    std::printf("%.1f\n", ms);
    return 0;
}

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

// Times a picture drawn in turns of the event loop each round: `draw` gives
// its longest turn (ms) and how many turns it took.
template <class Draw> void TimeTurns(benchmark::State& state, Draw&& draw) {
    double longest = 0, turns = 0;
    for (auto _ : state) {
        const auto [ms, n] = draw();
        longest = std::max(longest, ms);
        turns += n;
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["turns"] = turns / double(state.iterations());
}

// A frame as a program's window draws it: at a window's size (930 x 608,
// the view of the tray application's main window on a 1600 x 1000 screen)
// from the corner, the view asked to draw again, then its event loop run
// turn by turn until it is idle, the picture whole. "longest_turn_ms" is the
// longest turn, the longest the window went without serving events; the
// time is until the picture is whole. Checked once before timing: the
// picture drawn so is the one drawn at once.
void BM_OpenGLFrameInTurns(benchmark::State& state) {
    if (!CQRenderView::CanUseOpenGL()) {
        state.SkipWithError("no OpenGL 3.3 core context here");
        return;
    }
    auto view = MakeView(CQRenderView::kRendererOpenGL);
    view->resize(930, 608);
    view->SetStandardView("Iso");
    QAbstractEventDispatcher* loop = QCoreApplication::eventDispatcher();
    auto drawInTurns = [&] {
        view->ResetView();
        double longest = 0;
        int turns = 0;
        for (bool busy = true; busy; ++turns) {
            QElapsedTimer turn;
            turn.start();
            busy = loop->processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
        }
        return std::make_pair(longest, turns);
    };
    // The view learns beside the window whether the mesh is closed (its
    // faces turned away then left out): until it knows, a picture may
    // differ at the outline from one drawn after.
    for (int tries = 0;; ++tries) {
        view->ResetView();
        const QImage atOnce = view->GrabPicture();
        drawInTurns();
        if (view->GrabPicture() == atOnce)
            break;
        if (tries == 50) {
            std::fprintf(stderr, "the picture drawn in turns is not the one drawn at once\n");
            std::abort();
        }
        QThread::msleep(100);
    }
    TimeTurns(state, drawInTurns);
}
BENCHMARK(BM_OpenGLFrameInTurns)->Unit(benchmark::kMillisecond)->UseRealTime();

// The software view's frame as a program's window draws it (930 x 608): the
// view turned between two standard views, then its event loop run turn by
// turn until the window shows the new picture (read back from the window's
// backing store between turns, outside the turns' time). "longest_turn_ms"
// is the longest turn, the longest the window went without serving events;
// the time is until the picture shows. Checked before timing: the pictures
// shown are the ones drawn at once.
void BM_SoftwareFrameInTurns(benchmark::State& state) {
    auto view = MakeView(CQRenderView::kRendererSoftware);
    view->resize(930, 608);
    // Its own background: no axes drawn over the picture.
    view->SetBackground(CQRenderView::kDefaultBackground);
    QCoreApplication::processEvents();
    const char* const looks[2] = {"Iso", "Top"};
    QImage wanted[2];
    for (int i = 0; i < 2; ++i) {
        view->SetStandardView(looks[i]);
        wanted[i] = view->GrabPicture().convertToFormat(QImage::Format_RGB888);
    }
    // What the window shows.
    auto shown = [&] {
        return view->screen()
            ->grabWindow(view->winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB888);
    };
    QAbstractEventDispatcher* loop = QCoreApplication::eventDispatcher();
    int next = 0;
    auto drawInTurns = [&] {
        view->SetStandardView(looks[next]);
        const QImage goal = wanted[next];
        next = 1 - next;
        double longest = 0;
        int turns = 0;
        for (;; ++turns) {
            QElapsedTimer turn;
            turn.start();
            const bool busy = loop->processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
            if (shown() == goal)
                break;
            if (!busy)
                QThread::usleep(500);
        }
        return std::make_pair(longest, turns);
    };
    drawInTurns();
    drawInTurns();
    TimeTurns(state, drawInTurns);
}
BENCHMARK(BM_SoftwareFrameInTurns)->Unit(benchmark::kMillisecond)->UseRealTime();

// The memory the OpenGL view takes for a mesh of a million triangles added
// to the tray it shows, as the tray application's view takes an inserted
// model: the view already showing a small model (the driver loaded, its
// programs compiled), the mesh read, then added and drawn in turns of the
// event loop at the window's size until the picture is whole. Each
// iteration is a new run of this program (ViewMemoryInNewProgram below),
// whose resident memory is the view's and the driver's alone. The figures
// are over the mesh's own size (vertices and 32-bit indices, "mesh_mb"):
// "view_over_mesh" once the freed memory has gone back to the system (the
// tray application gives it back after drawing an inserted model),
// "view_kept_over_mesh" before that, "view_peak_over_mesh" the highest.
void BM_OpenGLViewMemory(benchmark::State& state) {
    if (!CQRenderView::CanUseOpenGL()) {
        state.SkipWithError("no OpenGL 3.3 core context here");
        return;
    }
    double kept = 0, peak = 0, given = 0, mesh = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gl-view-memory", QString::fromStdString(TrayFile())});
        if (!child.waitForFinished(-1) || child.exitCode() != 0 ||
            std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %lf %lf", &kept, &peak,
                        &given, &mesh) != 4 ||
            mesh <= 0) {
            state.SkipWithError("the program's view did not draw the mesh");
            return;
        }
    }
    state.counters["mesh_mb"] = mesh;
    state.counters["view_over_mesh"] = given / mesh;
    state.counters["view_kept_over_mesh"] = kept / mesh;
    state.counters["view_peak_over_mesh"] = peak / mesh;
}
BENCHMARK(BM_OpenGLViewMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// VmRSS in MB.
double ResidentMb() {
    return benchmemory::StatusMb("VmRSS:");
}

// The child's side: prints the growth of its resident memory (MB) once
// drawn, its peak and what stays once freed memory is given back, then the
// mesh's own size.
int ViewMemoryInNewProgram(const char* path) {
    // The heap as the tray application sets it up: large blocks straight
    // from the system, one heap for all threads.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_ARENA_MAX, 1);
    const std::string small = std::string(path) + ".small.stl";
    WriteGridCube(small, 2);
    QxScene scene;
    OpenTray(scene, small);
    std::remove(small.c_str());
    auto view = MakeView(CQRenderView::kRendererOpenGL, scene);
    view->resize(930, 608);
    view->SetStandardView("Iso");
    if (!view->IsOpenGL())
        return 1;
    QAbstractEventDispatcher* loop = QCoreApplication::eventDispatcher();
    auto drawInTurns = [&] {
        view->ResetView();
        while (loop->processEvents(QEventLoop::AllEvents)) {
        }
    };
    drawInTurns();
    std::string error;
    const std::shared_ptr<const QxPolygonList> mesh = QxPolygonList::ReadHeld(path, error);
    if (!mesh)
        return 1;
    const double meshMb =
        (12.0 * double(mesh->GetVertexCount()) + 12.0 * double(mesh->GetTriangleCount())) /
        (1 << 20);
    malloc_trim(0);
    const double before = ResidentMb();
    benchmemory::ResetPeakMemory();
    if (!scene.GetFirstTopNode()->InsertPolygonList(mesh, nullptr, QxNode::kAfterLast))
        return 1;
    drawInTurns();
    const double kept = ResidentMb() - before, peak = benchmemory::PeakMemoryMb() - before;
    malloc_trim(0);
    const double given = ResidentMb() - before;
    // The mesh is in the picture: the cube's faces cover more than the
    // small model did.
    const QImage picture = view->GrabPicture();
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            drawn += picture.pixel(x, y) != picture.pixel(0, 0);
    if (drawn < picture.width() * picture.height() / 10)
        return 1;
    std::printf("%.2f %.2f %.2f %.2f\n", kept, peak, given, meshMb);
    return 0;
}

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
    if (argc == 3 && std::string(argv[1]) == "--first-gl-frame")
        return qw3dview_bench::FirstFrameInNewProgram(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--gl-view-memory")
        return qw3dview_bench::ViewMemoryInNewProgram(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
