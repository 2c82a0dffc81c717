// The program VxStudio on a private session bus with a tray of 100 models
// (12 x 9 x 6 mm ellipsoids of 4,000 triangles), automatically placed. "ValidateAndEstimate" runs
// the placement validation and then the estimate through the ribbon, as a user does, while the
// benchmark asks the program's window thread every 5 ms for its progress (a call that costs it
// nothing but the answer; the message pane is read every 100 ms for the end):
// every call is answered by that thread, so the longest round trip
// ("longest_stall_ms", the largest over all iterations; also by command) is
// the longest time the window did not answer. "AutomaticPlacement" is the
// same for the placement of that tray, "InsertModels" for the insertion of
// its 100 models into the emptied tray (and, as "placement_after_insert_stall_ms",
// the placement right after it, the models still selected),
// "ValidationAfterInsert" for the placement check right after such an
// insertion. The case's time is from the validation's start
// to the estimate shown. "FullRedraw" is the window grabbed whole, the 3D
// view of that tray drawn again, with the picture's PNG encoding (an upper
// bound of the redraw); run it under xvfb-run with QT_QPA_PLATFORM=xcb for
// the OpenGL view, otherwise the software view draws. "MillionTriangles" is
// the stall of the validation and the estimate of one model of a million
// triangles.
#include "MeshFixtures.h"
#include "StudioTestDriver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vxstudio_bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using studio_test::kDriver;
using studio_test::kRibbon;
constexpr int kModels = 100;
// The ribbon's commands Select All and Delete.
constexpr int kSelectAll = 57642, kDelete = 40472;

// The program with its station and a tray of `kModels` boxes placed.
class Studio : public studio_test::TempProgram {
public:
    Studio() : TempProgram("vxstudiobench", "vxstudio_bench") {
        if (m_Dir.empty() || !BusUp())
            return;
        studio_test::WriteStation(Data(), studio_test::StationIni());
        if (!Start())
            return;
        std::ofstream(m_Dir + "/model.stl", std::ios::binary)
            << fixtures::BinaryStl(fixtures::MakeEllipsoid(6, 4.5, 3, 6, 4.5, 3, 64, 32));
        const QDBusMessage inserted =
            Call(kDriver, "InsertFiles",
                 {QStringList{QString::fromStdString(m_Dir + "/model.stl")}, kModels});
        if (inserted.arguments().value(0).toInt() != kModels) {
            std::fprintf(stderr, "inserted %d models\n", inserted.arguments().value(0).toInt());
            return;
        }
        if (!Run(40252, "Placeement succeeded")) {
            std::fprintf(stderr, "placement: %s\n", Pane().c_str());
            return;
        }
        m_bReady = true;
    }
    bool Ready() const { return m_bReady; }

    QDBusMessage Call(const char* iface, const char* method, const QList<QVariant>& args = {}) {
        return Message(iface, method, args, 600000);
    }
    // The status bar's models pane.
    std::string ModelsPane() {
        return Call(kRibbon, "GetStatusPaneText", {QVariant::fromValue<short>(2)})
            .arguments()
            .value(0)
            .toString()
            .toStdString();
    }
    std::string Pane() {
        return Call(kRibbon, "GetStatusPaneText", {QVariant::fromValue<short>(0)})
            .arguments()
            .value(0)
            .toString()
            .toStdString();
    }

    // Runs ribbon command `id` and waits until the message pane starts with
    // `done`, closing any notice it shows; false on a time-out. The longest
    // round trip of the calls meanwhile goes to `longest`.
    bool Run(int id, const std::string& done, Clock::duration* longest = nullptr) {
        Call(kRibbon, "ExecuteCommand", {id, 0});
        return Probe([&] { return Pane().rfind(done, 0) == 0; }, longest);
    }

    // Inserts `copies` of the model file as a user's insert does, probed as
    // Run is; the number of models inserted, -1 on a time-out.
    int Insert(int copies, Clock::duration* longest) {
        QDBusMessage m = QDBusMessage::createMethodCall(studio_test::kService, studio_test::kPath,
                                                        kDriver, "InsertFiles");
        m.setArguments({QStringList{QString::fromStdString(m_Dir + "/model.stl")}, copies});
        QDBusPendingCall pending = m_Bus->asyncCall(m, 600000);
        if (!Probe([&] { return pending.isFinished(); }, longest) || pending.isError())
            return -1;
        return pending.reply().arguments().value(0).toInt();
    }

    static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return studio_test::WaitFor(done, limit, 1ms);
    }

    // Opens `path` as the tray's replacement, the changed tray not saved
    // (its question answered "No"); whether it opened.
    bool Open(const std::string& path) {
        QDBusMessage m = QDBusMessage::createMethodCall(studio_test::kService, studio_test::kPath,
                                                        kDriver, "OpenDocumentFile");
        m.setArguments({QString::fromStdString(path)});
        QDBusPendingCall pending = m_Bus->asyncCall(m, 600000);
        const bool done = WaitFor(
            [&] {
                if (pending.isFinished())
                    return true;
                const QStringList buttons =
                    Call(kDriver, "PendingDialog").arguments().value(3).toStringList();
                if (!buttons.isEmpty())
                    Call(kDriver, "AnswerDialog",
                         {buttons.contains("No") ? QString("No") : buttons.front()});
                std::this_thread::sleep_for(50ms);
                return false;
            },
            600s);
        return done && !pending.isError() && pending.reply().arguments().value(0).toBool();
    }

private:
    // Waits until `done`, closing any notice the window shows: every 5 ms
    // the probe, a call that costs the window nothing but answering it,
    // whose longest round trip goes to `longest`; every 100 ms a look at the
    // window's notices and at `done` (reading the pane updates the ribbon
    // first: not timed).
    bool Probe(const std::function<bool()>& done, Clock::duration* longest) {
        auto nextLook = Clock::now();
        return WaitFor(
            [&] {
                const auto start = Clock::now();
                Call(kDriver, "ProgressPercent");
                if (longest)
                    *longest = std::max(*longest, Clock::now() - start);
                std::this_thread::sleep_for(4ms);
                if (Clock::now() < nextLook)
                    return false;
                nextLook = Clock::now() + 100ms;
                const QDBusMessage pending = Call(kDriver, "PendingDialog");
                if (!pending.arguments().value(3).toStringList().isEmpty())
                    Call(kDriver, "AnswerDialog", {pending.arguments().value(3).toStringList()[0]});
                return done();
            },
            600s);
    }

    bool m_bReady = false;
};

// Made on first use; gone before the application object is.
std::unique_ptr<Studio> g_pStudio;

// The program with its tray, or null (the case skipped) when it did not
// come up.
Studio* ReadyStudio(benchmark::State& state) {
    if (!g_pStudio)
        g_pStudio = std::make_unique<Studio>();
    if (g_pStudio->Ready())
        return g_pStudio.get();
    state.SkipWithError("the program or its tray did not come up");
    return nullptr;
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_ValidateAndEstimate(benchmark::State& state) {
    Studio* ready = ReadyStudio(state);
    if (!ready)
        return;
    Studio& studio = *ready;
    Clock::duration validation{}, estimate{};
    for (auto _ : state) {
        if (!studio.Run(40251, "Validation", &validation) ||
            !studio.Run(40275, "Build time ", &estimate)) {
            state.SkipWithError(("no result: " + studio.Pane()).c_str());
            return;
        }
    }
    state.counters["longest_stall_ms"] = Milliseconds(std::max(validation, estimate));
    state.counters["validation_stall_ms"] = Milliseconds(validation);
    state.counters["estimate_stall_ms"] = Milliseconds(estimate);
    state.counters["models"] = kModels;
}
BENCHMARK(BM_ValidateAndEstimate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The automatic placement of the same tray, the models already placed once:
// the longest stall while it runs (after a validation, so that its own
// message marks its end).
void BM_AutomaticPlacement(benchmark::State& state) {
    Studio* ready = ReadyStudio(state);
    if (!ready)
        return;
    Studio& studio = *ready;
    Clock::duration placement{};
    for (auto _ : state) {
        state.PauseTiming();
        const bool validated = studio.Run(40251, "Validation");
        state.ResumeTiming();
        if (!validated || !studio.Run(40252, "Placeement succeeded", &placement)) {
            state.SkipWithError(("no result: " + studio.Pane()).c_str());
            return;
        }
    }
    state.counters["longest_stall_ms"] = Milliseconds(placement);
    state.counters["models"] = kModels;
}
BENCHMARK(BM_AutomaticPlacement)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FullRedraw(benchmark::State& state) {
    Studio* ready = ReadyStudio(state);
    if (!ready)
        return;
    Studio& studio = *ready;
    const QString path = QString::fromStdString(studio.Dir() + "/grab.png");
    for (auto _ : state)
        if (!studio.Call(kDriver, "GrabWindow", {path}).arguments().value(0).toBool()) {
            state.SkipWithError("the window was not grabbed");
            return;
        }
    state.SetLabel(qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toStdString());
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// An estimate of the tray stopped through the cancel pane as soon as the
// engine works on it: the time from the double click until the window says
// "Canceled" and the estimate command is free again.
void BM_CancelEstimate(benchmark::State& state) {
    Studio* ready = ReadyStudio(state);
    if (!ready)
        return;
    Studio& studio = *ready;
    const auto progress = [&] {
        return studio.Call(kDriver, "ProgressPercent").arguments().value(0).toInt();
    };
    const auto estimateFree = [&] {
        return studio.Call(kDriver, "CommandState", {40275}).arguments().value(0).toInt() == 0x01;
    };
    const auto until = [](const std::function<bool()>& done) {
        const auto end = Clock::now() + 60s;
        while (!done()) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    };
    for (auto _ : state) {
        state.PauseTiming();
        studio.Call(kRibbon, "ExecuteCommand", {40275, 0});
        const bool working = until([&] { return progress() >= 0 && !estimateFree(); });
        state.ResumeTiming();
        if (!working ||
            !studio.Call(kDriver, "DoubleClickStatusPane", {903}).arguments().value(0).toBool() ||
            !until([&] { return estimateFree() && studio.Pane() == "Canceled"; })) {
            state.SkipWithError(("not cancelled: " + studio.Pane()).c_str());
            return;
        }
    }
    state.counters["models"] = kModels;
}
BENCHMARK(BM_CancelEstimate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Every model selected and deleted: true once the tray shows none.
bool EmptyTray(Studio& studio) {
    studio.Call(kRibbon, "ExecuteCommand", {kSelectAll, 0});
    studio.Call(kRibbon, "ExecuteCommand", {kDelete, 0});
    return Studio::WaitFor([&] { return studio.ModelsPane() == "Models: 0"; }, 60s);
}

// The insertion of the 100 models into the emptied tray (all selected and
// deleted first, not timed): the longest stall from the insert's call until
// its answer, probed as the commands are. The models are placed again
// afterwards (not timed), so that the tray is as the other cases find it;
// that placement, of the models the insertion left selected, is probed too
// ("placement_after_insert_stall_ms").
void BM_InsertModels(benchmark::State& state) {
    Studio* ready = ReadyStudio(state);
    if (!ready)
        return;
    Studio& studio = *ready;
    Clock::duration insert{}, placement{};
    for (auto _ : state) {
        state.PauseTiming();
        const bool emptied = EmptyTray(studio);
        state.ResumeTiming();
        if (!emptied) {
            state.SkipWithError(("not emptied: " + studio.ModelsPane()).c_str());
            return;
        }
        const int inserted = studio.Insert(kModels, &insert);
        state.PauseTiming();
        const bool placed =
            inserted == kModels && studio.Run(40252, "Placeement succeeded", &placement);
        state.ResumeTiming();
        if (!placed) {
            state.SkipWithError(("not inserted: " + studio.Pane()).c_str());
            return;
        }
    }
    state.counters["longest_stall_ms"] = Milliseconds(insert);
    state.counters["placement_after_insert_stall_ms"] = Milliseconds(placement);
    state.counters["models"] = kModels;
}
BENCHMARK(BM_InsertModels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The placement validation right after the insertion of the 100 models
// into the emptied tray, the models still selected as the insertion leaves
// them (the check clears the selection before the engine reads the tray):
// the longest stall from the command until its message. The models are
// placed again afterwards (not timed).
void BM_ValidationAfterInsert(benchmark::State& state) {
    Studio* ready = ReadyStudio(state);
    if (!ready)
        return;
    Studio& studio = *ready;
    Clock::duration validation{};
    for (auto _ : state) {
        state.PauseTiming();
        const bool emptied = EmptyTray(studio);
        const bool inserted = emptied && studio.Insert(kModels, nullptr) == kModels;
        state.ResumeTiming();
        if (!inserted) {
            state.SkipWithError(("not inserted: " + studio.ModelsPane()).c_str());
            return;
        }
        const bool validated = studio.Run(40251, "Validation", &validation);
        state.PauseTiming();
        const bool placed = validated && studio.Run(40252, "Placeement succeeded");
        state.ResumeTiming();
        if (!placed) {
            state.SkipWithError(("no result: " + studio.Pane()).c_str());
            return;
        }
    }
    state.counters["longest_stall_ms"] = Milliseconds(validation);
    state.counters["models"] = kModels;
}
BENCHMARK(BM_ValidationAfterInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One model of a million triangles (an 80 x 60 x 30 mm ellipsoid), opened
// as a tray of its own (the tray of 100 models goes: this case runs last):
// the longest stall while it is validated and while it is estimated. The
// case's time is from the validation's start to the estimate shown.
void BM_MillionTriangles(benchmark::State& state) {
    Studio* ready = ReadyStudio(state);
    if (!ready)
        return;
    Studio& studio = *ready;
    const std::string path = studio.Dir() + "/million.stl";
    if (!std::filesystem::exists(path)) {
        const fixtures::Mesh mesh = fixtures::MakeEllipsoid(40, 30, 15, 40, 30, 15, 1000, 501);
        std::ofstream(path, std::ios::binary) << fixtures::BinaryStl(mesh);
        if (!studio.Open(path)) {
            state.SkipWithError("the model was not opened");
            return;
        }
    }
    Clock::duration validation{}, estimate{};
    for (auto _ : state) {
        if (!studio.Run(40251, "Validation", &validation) ||
            !studio.Run(40275, "Build time ", &estimate)) {
            state.SkipWithError(("no result: " + studio.Pane()).c_str());
            return;
        }
    }
    state.counters["longest_stall_ms"] = Milliseconds(std::max(validation, estimate));
    state.counters["validation_stall_ms"] = Milliseconds(validation);
    state.counters["estimate_stall_ms"] = Milliseconds(estimate);
    state.counters["triangles"] = 1000000;
}
BENCHMARK(BM_MillionTriangles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace vxstudio_bench

int main(int argc, char** argv) {
    // The program draws offscreen with the software view unless told else.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    vxstudio_bench::g_pStudio.reset();
    benchmark::Shutdown();
    return 0;
}
