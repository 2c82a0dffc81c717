// The program VxStudio on a private session bus with one model of about a
// million triangles (a sphere of 1000 x 500 facets, written as binary STL).
//
// "LargeModelMemory": the program's resident memory (VmRSS, each once it
// has settled) with its empty tray ("rss_before_mb"), after the model's
// insertion ("rss_inserted_mb", and the highest it reached from the
// insertion's start, VmHWM: "rss_peak_mb") and after the tray is closed
// ("rss_closed_mb"); "x_mesh" and "x_mesh_peak" are the insertion's growth
// over the mesh's own size (vertices and 32-bit indices),
// "closed_over_before" what closing left over the memory before the insert.
// "LargeModelMemoryFourViews": the same in a program started anew, with the
// tray window's layout of four views chosen once the model is in;
// "LargeModelMemoryFourViewsOwn" the same with a sphere of a hundred
// triangles, whose growth ("own_over_mesh", over the large mesh's size) is
// what the layout and the tray take whatever they show.
//
// "InsertStall": the longest the window took to answer a call while the
// model was inserted into an empty tray, and in the second after.
//
// "DragMove", "DragRotate", "DragScale": the inserted model dragged with the
// view's manipulator, 20 mouse steps, through the driver's DragModel: each
// step's own handling ("step_ms_max", "step_ms_median"), beside the drawing of
// the frame it leaves ("frame_ms_median"), and the drop ("drop_ms"). The time
// of a case is the whole drag. The driver presses where the view shows the
// model, and a press on a selected model is taken by its selection frame,
// which chooses the tool by the place (a move away from the frame's corners):
// the rotate and scale rows drag as that choice says, not through the
// manipulators' handles.
//
// Offscreen the software view draws. The OpenGL view (Mesa's software
// driver, whose buffers and bins live in the program too) draws under
// `QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" BENCH` (BENCH
// this program: out/release/bench/VxStudio/VxStudioLargeModel_bench): the
// same rows, the memory row then measuring that view.
#include "MeshFixtures.h"
#include "StudioTestDriver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vxstudio_large_bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using studio_test::kDriver;
using studio_test::kRibbon;
using studio_test::kService;
constexpr int kSteps = 20;

class Studio : public studio_test::TempProgram {
public:
    Studio() : TempProgram("vxstudiolarge", "vxstudio_large_bench") {
        if (m_Dir.empty() || !BusUp())
            return;
        studio_test::WriteStation(Data(), studio_test::StationIni());
        const fixtures::Mesh sphere = fixtures::MakeSphere(0, 0, 30, 30, 1000, 501);
        m_dMeshMb =
            (12.0 * double(sphere.vertices.size()) + 12.0 * double(sphere.triangles.size())) /
            (1 << 20);
        m_nTriangles = sphere.triangles.size();
        std::ofstream(Model(), std::ios::binary) << fixtures::BinaryStl(sphere);
        std::ofstream(SmallModel(), std::ios::binary)
            << fixtures::BinaryStl(fixtures::MakeSphere(0, 0, 30, 30, 10, 6));
        m_bReady = Start();
    }
    bool Ready() const { return m_bReady; }
    std::string Model() const { return m_Dir + "/sphere.stl"; }
    // A sphere of a hundred triangles: what the program takes for it is the
    // program's own (its views', its tray's), not the mesh's.
    std::string SmallModel() const { return m_Dir + "/small.stl"; }
    double MeshMb() const { return m_dMeshMb; }
    std::size_t Triangles() const { return m_nTriangles; }

    QDBusMessage Call(const char* iface, const char* method, const QList<QVariant>& args = {}) {
        return Message(iface, method, args, 600000);
    }

    // The program's resident memory now, in MiB; -1 when unknown.
    double ResidentMb(const char* key = "VmRSS:") {
        const uint pid = m_Bus->interface()->servicePid(kService).value();
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(key, 0) == 0)
                return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
        return -1;
    }
    // The high-water mark (VmHWM) set back to the memory now.
    void ResetPeak() {
        const uint pid = m_Bus->interface()->servicePid(kService).value();
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    }
    // The tray window's layout of four views, once the single view's
    // command is no longer checked; false when it did not come.
    bool FourViews() {
        Call(kRibbon, "ExecuteCommand", {40226, 0});
        return WaitFor(
            [&] {
                return (Call(kDriver, "CommandState", {40223}).arguments().value(0).toInt() & 2) ==
                       0;
            },
            60s);
    }
    // The resident memory once the program has settled (the views frame and
    // draw the tray after the command, and the program gives freed memory
    // back a second after an insertion): the figure when it changed by less
    // than 1 % over each of two seconds running, at most 30 s on. One quiet
    // second may fall just before that give-back and take the figure from
    // before it.
    double SettledMb() {
        double last = ResidentMb();
        int quiet = 0;
        const auto end = Clock::now() + 30s;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(1s);
            const double now = ResidentMb();
            quiet = std::fabs(now - last) < 0.01 * last ? quiet + 1 : 0;
            last = now;
            if (quiet == 2)
                return now;
        }
        return last;
    }

    // The model inserted into the open tray (a new one when none is open),
    // left selected; false when it did not go in. With `longest`, the
    // longest the window took to answer while it inserted, and with `after`
    // in the second after (the first drawing of the model).
    bool Insert(Clock::duration* longest = nullptr, Clock::duration* after = nullptr) {
        return Insert(Model(), longest, after);
    }
    bool Insert(const std::string& model, Clock::duration* longest = nullptr,
                Clock::duration* after = nullptr) {
        // After a close the insertion goes into a new tray, as a user makes
        // one.
        if (m_bClosed && !NewTray())
            return false;
        if (!longest)
            return Call(kDriver, "InsertFiles", {QStringList{QString::fromStdString(model)}, 1})
                       .arguments()
                       .value(0)
                       .toInt() == 1;
        // The insertion's reply comes when it is done; meanwhile the probe:
        // every 5 ms a call that costs the window nothing but answering it.
        // The views draw the new model once the insertion is done: the
        // probe goes on for a second, apart.
        QDBusMessage m =
            QDBusMessage::createMethodCall(kService, studio_test::kPath, kDriver, "InsertFiles");
        m.setArguments({QStringList{QString::fromStdString(model)}, 1});
        QDBusPendingCall pending = m_Bus->asyncCall(m, 600000);
        const auto probe = [&](const std::function<bool()>& going, Clock::duration& gap) {
            while (going()) {
                const auto start = Clock::now();
                Call(kDriver, "ProgressPercent");
                gap = std::max(gap, Clock::now() - start);
                std::this_thread::sleep_for(4ms);
            }
        };
        const auto end = Clock::now() + 600s;
        probe([&] { return !pending.isFinished() && Clock::now() < end; }, *longest);
        pending.waitForFinished();
        if (after) {
            const auto settle = Clock::now() + 1s;
            probe([&] { return Clock::now() < settle; }, *after);
        }
        return pending.reply().arguments().value(0).toInt() == 1;
    }
    bool Closed() const { return m_bClosed; }
    // A new tray, as a user makes one after a close.
    bool NewTray() {
        Call(kRibbon, "ExecuteCommand", {57600, 0});
        if (!WaitFor([&] { return !TrayName().isEmpty(); }, 60s))
            return false;
        m_bClosed = false;
        return true;
    }
    QString TrayName() {
        return Call(kRibbon, "GetStatusPaneText", {QVariant::fromValue<short>(2)})
            .arguments()
            .value(0)
            .toString();
    }

    // A model in the open tray: a named row below the tray's own.
    bool HasModel() {
        for (const QString& row :
             Call(kDriver, "SceneTreeItems").arguments().value(0).toStringList())
            if (!row.startsWith("0\t") && !row.section('\t', 1, 1).isEmpty())
                return true;
        return false;
    }

    // Closes the tray, declining to save it; false when it stays.
    bool CloseTray() {
        Call(kRibbon, "ExecuteCommand", {57602, 0});
        return WaitFor(
                   [&] {
                       const QDBusMessage pending = Call(kDriver, "PendingDialog");
                       const QStringList buttons = pending.arguments().value(3).toStringList();
                       if (buttons.contains("No"))
                           Call(kDriver, "AnswerDialog", {QString("No")});
                       return TrayName().isEmpty();
                   },
                   60s) &&
               (m_bClosed = true);
    }

    static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return studio_test::WaitFor(done, limit, 50ms);
    }

private:
    double m_dMeshMb = 0;
    std::size_t m_nTriangles = 0;
    bool m_bReady = false;
    bool m_bClosed = false;
};

std::unique_ptr<Studio> g_pStudio;

Studio* ReadyStudio(benchmark::State& state) {
    if (!g_pStudio)
        g_pStudio = std::make_unique<Studio>();
    if (g_pStudio->Ready())
        return g_pStudio.get();
    state.SkipWithError("the program did not come up");
    return nullptr;
}

// The memory of the model's insertion shown in `views` views of the tray
// window (1, or 4: the layout chosen once the model is in, as a user can
// only then); with `small` the small model's instead.
void LargeModelMemory(benchmark::State& state, int views, bool small = false) {
    Studio* studio = ReadyStudio(state);
    if (!studio)
        return;
    double before = 0, inserted = 0, peak = 0, closed = 0;
    for (auto _ : state) {
        // Whatever a drag case left goes first: the tray starts empty.
        if (studio->HasModel() && !studio->CloseTray()) {
            state.SkipWithError("the tray did not close");
            return;
        }
        if (studio->Closed() && !studio->NewTray()) {
            state.SkipWithError("no new tray");
            return;
        }
        before = studio->SettledMb();
        // The highest the memory reaches from here on (a case before may
        // have reached higher).
        studio->ResetPeak();
        if (!studio->Insert(small ? studio->SmallModel() : studio->Model())) {
            state.SkipWithError("the model did not go in");
            return;
        }
        if (views == 4 && !studio->FourViews()) {
            state.SkipWithError("the four views did not come");
            return;
        }
        inserted = studio->SettledMb();
        peak = studio->ResidentMb("VmHWM:");
        if (!studio->CloseTray()) {
            state.SkipWithError("the tray did not close");
            return;
        }
        closed = studio->SettledMb();
    }
    state.counters["rss_before_mb"] = before;
    state.counters["rss_inserted_mb"] = inserted;
    state.counters["rss_peak_mb"] = peak;
    state.counters["rss_closed_mb"] = closed;
    state.counters["closed_over_before"] = closed / before;
    if (small) {
        state.counters["own_over_mesh"] = (inserted - before) / studio->MeshMb();
        return;
    }
    state.counters["x_mesh"] = (inserted - before) / studio->MeshMb();
    state.counters["x_mesh_peak"] = (peak - before) / studio->MeshMb();
    state.counters["triangles"] = double(studio->Triangles());
}

void BM_LargeModelMemory(benchmark::State& state) {
    LargeModelMemory(state, 1);
}
BENCHMARK(BM_LargeModelMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LargeModelMemoryFourViews(benchmark::State& state) {
    // A program of its own, as the row of one view has: a tray opened
    // after a close holds more than the first one, and the figures would
    // depend on the rows run before.
    g_pStudio.reset();
    LargeModelMemory(state, 4);
}
BENCHMARK(BM_LargeModelMemoryFourViews)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The same with the small model: what the layout of four views takes of
// its own, whatever it shows.
void BM_LargeModelMemoryFourViewsOwn(benchmark::State& state) {
    g_pStudio.reset();
    LargeModelMemory(state, 4, true);
}
BENCHMARK(BM_LargeModelMemoryFourViewsOwn)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The insertion of the model into an empty tray (the station's automatic
// orientation and placement included): the longest the window took to answer
// meanwhile ("longest_stall_ms"), and in the second after the insertion's
// end, when the views draw the new model ("after_ms": one frame of a
// million triangles, in Mesa's software OpenGL on a computer without a
// graphics processor). The case's time is the whole insertion with that
// second.
void BM_InsertStall(benchmark::State& state) {
    Studio* studio = ReadyStudio(state);
    if (!studio)
        return;
    Clock::duration longest{}, after{};
    for (auto _ : state) {
        state.PauseTiming();
        if (studio->HasModel() && !studio->CloseTray()) {
            state.SkipWithError("the tray did not close");
            return;
        }
        if (studio->Closed() && !studio->NewTray()) {
            state.SkipWithError("no new tray");
            return;
        }
        state.ResumeTiming();
        if (!studio->Insert(&longest, &after)) {
            state.SkipWithError("the model did not go in");
            return;
        }
    }
    state.counters["longest_stall_ms"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["after_ms"] = std::chrono::duration<double, std::milli>(after).count();
    state.counters["triangles"] = double(studio->Triangles());
}
BENCHMARK(BM_InsertStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Drags the model with manipulator command `command` (30470 move, 30471
// rotate, 30472 scale).
void DragCase(benchmark::State& state, int command) {
    Studio* studio = ReadyStudio(state);
    if (!studio)
        return;
    if (!studio->HasModel() && !studio->Insert()) {
        state.SkipWithError("the model did not go in");
        return;
    }
    studio->Call(kRibbon, "ExecuteCommand", {command, 0});
    std::vector<double> steps, frames;
    double drop = 0;
    for (auto _ : state) {
        // The view frames the new model once the program is idle: until then
        // it may show none of it.
        QList<double> times;
        Studio::WaitFor(
            [&] {
                times = qdbus_cast<QList<double>>(
                    studio->Call(kDriver, "DragModel", {kSteps}).arguments().value(0));
                return !times.isEmpty();
            },
            60s);
        if (times.size() != 2 * kSteps + 1) {
            state.SkipWithError("the model was not dragged");
            return;
        }
        for (int i = 0; i < kSteps; ++i) {
            steps.push_back(times[2 * i]);
            frames.push_back(times[2 * i + 1]);
        }
        drop = std::max(drop, times.back());
    }
    // The manipulator off again for the next case.
    studio->Call(kRibbon, "ExecuteCommand", {command, 0});
    state.counters["step_ms_max"] = *std::max_element(steps.begin(), steps.end());
    state.counters["step_ms_median"] = Median(steps);
    state.counters["frame_ms_median"] = Median(frames);
    state.counters["drop_ms"] = drop;
}

void BM_DragMove(benchmark::State& state) {
    DragCase(state, 30470);
}
BENCHMARK(BM_DragMove)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_DragRotate(benchmark::State& state) {
    DragCase(state, 30471);
}
BENCHMARK(BM_DragRotate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_DragScale(benchmark::State& state) {
    DragCase(state, 30472);
}
BENCHMARK(BM_DragScale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace vxstudio_large_bench

int main(int argc, char** argv) {
    // The program draws offscreen with the software view unless told else.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    vxstudio_large_bench::g_pStudio.reset();
    benchmark::Shutdown();
    return 0;
}
