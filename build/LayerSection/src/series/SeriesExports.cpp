// The engine's export that builds a bitmap-series job on a thread of its own.
#include "series/BitmapBuild.h"

#include "LayerSection/JobStatus.h"
#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/VxBuildProperies.h"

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
    bool Start(const std::string& path, BitmapBuildOptions options) {
        std::lock_guard lock(m_Mutex);
        if (m_bRunning)
            return false;
        if (m_Thread.joinable())
            m_Thread.join();
        m_pBuild = std::make_unique<CBitmapBuild>(TheApp());
        m_bRunning = true;
        m_Thread = std::thread([this, path, options] {
            m_pBuild->Build(path, options);
            m_bRunning = false;
        });
        return true;
    }
    void Stop() {
        std::lock_guard lock(m_Mutex);
        if (m_pBuild && m_bRunning)
            m_pBuild->Cancel();
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    std::mutex m_Mutex;
    std::thread m_Thread;
    std::unique_ptr<CBitmapBuild> m_pBuild;
    std::atomic<bool> m_bRunning{false};
};

SeriesBuildThread& BuildThread() {
    static SeriesBuildThread thread;
    return thread;
}

} // namespace

extern "C" int ImportBitmapsFile(const char* /*text*/, const char* path, int startSlice,
                                 int showOnly) {
    if (!path)
        return 0;
    try {
        CBitmapJob job(GetSeriesPrinter());
        if (!job.ReadDescriptor(path) || !job.Validate(path))
            return 0;
        if (showOnly & 0xFF) {
            BitmapLayerGeometry geometry;
            if (!BitmapGeometry(job, TheApp().Settings().record, geometry))
                return 0;
            TheApp().PostJobStatus(kJobPreparedForShowing, true);
            return 1;
        }
        BitmapBuildOptions options;
        if (const GlobalProp* global = GetGlobalProp()) {
            options.address = global->sAddress;
            options.port = global->iPort;
        }
        options.startSlice = startSlice > 0 ? startSlice : 0;
        options.jobNumber = int(std::time(nullptr));
        return BuildThread().Start(path, options) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
