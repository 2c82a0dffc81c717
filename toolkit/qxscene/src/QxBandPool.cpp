#include "qxscene/QxBandPool.h"

QxBandPool::QxBandPool(int threads) {
    for (int i = 1; i < threads; ++i)
        m_Workers.emplace_back([this] { Loop(); });
}

QxBandPool::~QxBandPool() {
    {
        std::lock_guard lock(m_Mutex);
        m_bStop = true;
    }
    m_Wake.notify_all();
    for (std::thread& t : m_Workers)
        t.join();
}

void QxBandPool::Drain(const std::function<void(int)>& work, int count) {
    for (;;) {
        int i;
        {
            std::lock_guard lock(m_Mutex);
            i = m_nNext < count ? m_nNext++ : count;
        }
        if (i >= count)
            return;
        work(i);
    }
}

void QxBandPool::Run(int count, const std::function<void(int)>& work) {
    if (count <= 0)
        return;
    {
        std::lock_guard lock(m_Mutex);
        m_pWork = &work;
        m_nCount = count;
        m_nNext = 0;
        ++m_nRun;
    }
    m_Wake.notify_all();
    Drain(work, count);
    // Every worker inside this run must have left it before `work` goes out
    // of scope. A worker not yet awake when every index was handed out is
    // not waited for (on a busy machine it may wait long for a core): it
    // finds the run over and leaves `work` alone.
    std::unique_lock lock(m_Mutex);
    m_Done.wait(lock, [&] { return m_nActive == 0; });
    m_pWork = nullptr;
    m_nCount = 0;
}

void QxBandPool::Loop() {
    unsigned seenRun = 0;
    std::unique_lock lock(m_Mutex);
    for (;;) {
        m_Wake.wait(lock, [&] { return m_bStop || m_nRun != seenRun; });
        if (m_bStop)
            return;
        seenRun = m_nRun;
        if (m_nNext >= m_nCount)
            continue;
        const std::function<void(int)>* work = m_pWork;
        const int count = m_nCount;
        ++m_nActive;
        lock.unlock();
        Drain(*work, count);
        lock.lock();
        --m_nActive;
        m_Done.notify_all();
    }
}
