// The engine's export that builds a bitmap-series job on a thread of its own.
#include "series/BitmapBuild.h"

#include "ErrorTexts.h"
#include "report/JobReport.h"

#include "LayerSection/JobStatus.h"
#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Folders.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The one bitmap build of the process: cancelled and joined before the
// process ends, so no thread outlives the engine it uses.
class SeriesBuildThread {
public:
    ~SeriesBuildThread() { Stop(); }
    // Refuses at once, without waiting, while a build runs. A finished build's thread is still
    // joinable and must be joined first, since assigning over a joinable std::thread ends the
    // process.
    bool Start(const std::string& path, BitmapBuildOptions options) {
        std::lock_guard lock(m_Mutex);
        if (m_bRunning)
            return false;
        if (m_Thread.joinable())
            m_Thread.join();
        m_pBuild = std::make_unique<CBitmapBuild>(TheApp());
        // Set before the thread exists. Set afterwards, it could overwrite the false of a build
        // that ended quickly, and every later Start would be refused.
        m_bRunning = true;
        // Path and options are captured by copy because the thread outlives this call.
        m_Thread = std::thread([this, path, options] {
            m_pBuild->Build(path, options);
            m_bRunning = false;
        });
        return true;
    }
    // Joins while holding the mutex. This cannot deadlock on the thread's own function, which
    // clears the flag without taking that mutex.
    void Stop() {
        std::lock_guard lock(m_Mutex);
        if (m_pBuild && m_bRunning)
            m_pBuild->Cancel();
        if (m_Thread.joinable())
            m_Thread.join();
    }
    // Calls `act` with the running build; false when none runs.
    template <class Act> bool WithRunning(Act act) {
        // Held while `act` runs, so Start cannot replace the build underneath it. The price is
        // that a slow `act` blocks Start and Stop.
        std::lock_guard lock(m_Mutex);
        if (!m_pBuild || !m_bRunning)
            return false;
        return act(*m_pBuild);
    }

private:
    std::mutex m_Mutex;
    std::thread m_Thread;
    std::unique_ptr<CBitmapBuild> m_pBuild;
    // Atomic because the build thread clears it without the mutex.
    std::atomic<bool> m_bRunning{false};
};

std::mutex& ShowMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers must hold ShowMutex while they use the returned reference.
std::shared_ptr<CBitmapShow>& ShownJob() {
    static std::shared_ptr<CBitmapShow> shown;
    return shown;
}

// Created on first use; its destructor at process exit cancels and joins a build still running.
SeriesBuildThread& BuildThread() {
    static SeriesBuildThread thread;
    return thread;
}

} // namespace

bool CBitmapShow::Open(const std::string& packagePath, const MainFrame_Var& record,
                       const SliceComposeSettings& compose) {
    m_sError.clear();
    // The old composer was built from the old job, so it goes before the job is replaced. A null
    // composer also marks "nothing open" for ShowSlice, which is why each failure below leaves it
    // null.
    m_pComposer.reset();
    m_pJob = std::make_unique<CBitmapJob>(GetSeriesPrinter());
    if (!m_pJob->ReadDescriptor(packagePath) || !m_pJob->Validate(packagePath)) {
        m_sError = m_pJob->Error().empty() ? "not a bitmap-series job, or its series is incomplete"
                                           : m_pJob->Error();
        return false;
    }
    // Shown as it prints (without the printer's materials, which only a
    // printed job asks for).
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    m_pComposer = std::make_unique<CBitmapComposer>(
        *m_pJob, BitmapJobRecord(*m_pJob, record, machine, {}), compose);
    if (!m_pComposer->Prepare()) {
        m_sError = m_pComposer->Error();
        m_pComposer.reset();
        return false;
    }
    const BitmapLayerGeometry& g = m_pComposer->Geometry();
    if (!m_Planes.Allocate(g.width, g.height, kTrayPlanes)) {
        m_sError = "no memory for the layer planes";
        m_pComposer.reset();
        return false;
    }
    return true;
}

// Returns 1 with the layer filled, or -1 with the error set when no job is open. Any other result
// of Compose is passed on and leaves `layer` untouched.
int CBitmapShow::ShowSlice(int slice, SliceLayer& layer) {
    if (!m_pComposer) {
        m_sError = "no job";
        return -1;
    }
    // A slice on its own: the slicer's look-ahead is fed around it again.
    m_pComposer->RestartQueue();
    const int composed = m_pComposer->Compose(slice, m_Planes);
    if (composed < 0)
        m_sError = m_pComposer->Error();
    if (composed != 1)
        return composed;
    for (int i = 0; i < 5; ++i)
        layer.planes[std::size_t(i)] = m_Planes.Plane(i);
    layer.widthPx = m_Planes.Width();
    layer.rows = m_Planes.Height();
    return 1;
}

bool StopBitmapBuild() {
    return BuildThread().WithRunning([](CBitmapBuild& b) {
        b.Stop();
        return true;
    });
}

bool PauseBitmapBuild() {
    return BuildThread().WithRunning([](CBitmapBuild& b) {
        b.Pause();
        return true;
    });
}

bool ResumeBitmapBuild() {
    return BuildThread().WithRunning([](CBitmapBuild& b) {
        // False therefore means either that no build runs or that none of its pauses is pending.
        if (!b.IsPauseRequested())
            return false;
        b.Resume();
        return true;
    });
}

// Hands out a shared copy, so a caller can go on using the job after it is forgotten or replaced.
std::shared_ptr<CBitmapShow> ShownBitmapJob() {
    std::lock_guard lock(ShowMutex());
    return ShownJob();
}

void ForgetShownBitmapJob() {
    std::lock_guard lock(ShowMutex());
    ShownJob().reset();
}

// Checks the package first, then either opens it for showing or starts the build thread.
// Exceptions end here as 0, so none crosses the C interface.
extern "C" int ImportBitmapsFile(const char* /*text*/, const char* path, int startSlice,
                                 int showOnly) {
    if (!path)
        return 0;
    try {
        // This job serves only the check; CBitmapShow and the build thread are given the path and
        // not this object.
        CBitmapJob job(GetSeriesPrinter());
        if (!job.ReadDescriptor(path) || !job.Validate(path))
            return 0;
        // Happens for printing as well as showing, so a job shown earlier is gone even if the
        // build then does not start.
        ForgetShownBitmapJob();
        // Only the low byte counts: 1 means show, while 256 has a zero low byte and prints.
        if (showOnly & 0xFF) {
            // Kept for the monitor's slice controls; the monitor is told to
            // show the first slice.
            TheApp().PostMonitor({1025, 1, 0, EngineMessage(415)});
            // Opened completely before it is published under the mutex, so ShownBitmapJob never
            // returns a half-opened job.
            auto shown = std::make_shared<CBitmapShow>();
            if (!shown->Open(path, TheApp().Settings().record, TheApp().Settings().compose))
                return 0;
            {
                std::lock_guard lock(ShowMutex());
                ShownJob() = std::move(shown);
            }
            TheApp().PostJobStatus(kJobPreparedForShowing, true);
            TheApp().PostMonitor({1027, 0, 0, {}});
            return 1;
        }
        BitmapBuildOptions options;
        if (const GlobalProp* global = GetGlobalProp()) {
            options.address = global->sAddress;
            options.port = global->iPort;
        }
        options.startSlice = startSlice > 0 ? startSlice : 0;
        // The start time in seconds becomes the job number, which RecordState reports as job, init
        // and tray id.
        options.jobNumber = int(std::time(nullptr));
        // The operator's tank reminder lives with the station's machine settings.
        options.reminderIni = platform::folders::DataFolder() + "/Config/varno.ini";
        options.reminderDelivery = PropertiesReportDelivery();
        // 1 means the thread was started, not that the build succeeded.
        return BuildThread().Start(path, options) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
