#pragma once
// Which composed layers the build monitor is told of while the operator
// follows the build. Every layer is told while the monitor keeps up; while
// it lags (the layer told last is beyond the one it showed last) the period
// between layers told grows by one at each layer told, so a slow window is
// never buried under layers it cannot draw. The tray's last layer and a
// layer before the one told last (a new walk) are told at once.
//
// Thread rule: Tell and Restart on the composing thread; Shown from any
// thread (the monitor's).
#include <atomic>

class CMonitorPeriod {
public:
    // Period 1, nothing told or shown (a send loop starts).
    void Restart() {
        m_nPeriod = 1;
        m_nTold = -1;
        m_nShown = -1;
    }
    // Whether slice s (of `slices`) is told; a layer told becomes the one
    // told last. `everySlice`: told whatever the period (a walk without a
    // printer); `followShown`: the period follows the monitor's lag (the
    // slice preview is on).
    bool Tell(int s, int slices, bool everySlice, bool followShown) {
        const bool due = everySlice || s < m_nTold || s >= m_nTold + m_nPeriod || s + 1 >= slices;
        if (!due)
            return false;
        if (followShown && m_nTold > m_nShown)
            ++m_nPeriod;
        m_nTold = s;
        return true;
    }
    // The monitor showed `slice`.
    void Shown(int slice) { m_nShown = slice; }
    int Period() const { return m_nPeriod; }
    int LastTold() const { return m_nTold; }

private:
    int m_nPeriod = 1;
    int m_nTold = -1;
    std::atomic<int> m_nShown{-1};
};
