#pragma once
// Persistent worker threads for the renderer's bands and the readers' and
// box hierarchy's large passes: Run hands out indices 0..count-1 to the
// workers and the calling thread and returns when every index is done. The
// work writes its results by index, so what it makes does not depend on
// which thread took which index.
// Thread rule: Run from one thread at a time.
#include "qxscene/QxExport.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QX_API QxBandPool {
public:
    // `threads` counts the caller: threads - 1 workers are started.
    explicit QxBandPool(int threads);
    ~QxBandPool();
    QxBandPool(const QxBandPool&) = delete;
    QxBandPool& operator=(const QxBandPool&) = delete;

    int GetThreadCount() const { return int(m_Workers.size()) + 1; }
    void Run(int count, const std::function<void(int)>& work);

private:
    void Loop();
    void Drain(const std::function<void(int)>& work, int count);

    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Done;
    const std::function<void(int)>* m_pWork = nullptr;
    int m_nCount = 0;
    int m_nNext = 0;     // the next index to hand out, under the mutex
    int m_nActive = 0;   // workers inside the current run
    unsigned m_nRun = 0; // numbers the runs, so a worker takes each once
    bool m_bStop = false;
    std::vector<std::thread> m_Workers;
};
