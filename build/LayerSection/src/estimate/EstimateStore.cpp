/*
 * Holds the last estimate, the consumption booked since and the targets of the two windows, shared
 * by the exports and the dialog host. The exports call Clear before a new estimate, and Publish
 * makes a snapshot valid for the readers. Consumption adds up until Clear or ResetConsumption. The
 * two Post methods copy their target under the lock and post after releasing it.
 */
#include "estimate/EstimateStore.h"

void CEstimateStore::Publish(const EstimateSnapshot& snapshot) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Snapshot = snapshot;
    // Set here whatever the caller's flag says; Clear is what makes the snapshot invalid again.
    m_Snapshot.valid = true;
}

// The statistic times, the tank flag and both windows stay as they are.
void CEstimateStore::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Snapshot = EstimateSnapshot{};
    m_Consumption = MaterialAmounts{};
}

EstimateSnapshot CEstimateStore::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Snapshot;
}

int CEstimateStore::TimeTillSlice(int slice) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Snapshot.valid)
        return 0;
    // The leading :: picks the free function over this member of the same name. It runs under the
    // lock, so the estimate cannot change halfway.
    return ::TimeTillSlice(m_Snapshot.result, m_Snapshot.record, m_Snapshot.numberOfSlices, slice);
}

void CEstimateStore::ResetConsumption() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Consumption = MaterialAmounts{};
}

void CEstimateStore::AddConsumption(const MaterialAmounts& mg) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Consumption += mg;
}

MaterialAmounts CEstimateStore::Consumption() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Consumption;
}

void CEstimateStore::SetStatisticTimes(const std::array<std::int64_t, 4>& times) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // All four are replaced together, so a reader gets no mix of two jobs.
    m_StatisticTimes = times;
}

std::array<std::int64_t, 4> CEstimateStore::StatisticTimes() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_StatisticTimes;
}

void CEstimateStore::SetTankStatusUnavailable(bool unavailable) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bTankStatusUnavailable = unavailable;
}

bool CEstimateStore::TankStatusUnavailable() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_bTankStatusUnavailable;
}

void CEstimateStore::SetMonitor(platform::events::Target target) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Monitor = std::move(target);
}

void CEstimateStore::SetEstimateDialog(platform::events::Target target) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_EstimateDialog = std::move(target);
}

bool CEstimateStore::HasEstimateDialog() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A target whose window has gone counts as no dialog.
    return m_EstimateDialog.IsAlive();
}

void CEstimateStore::PostMonitor(const platform::events::Event& event) const {
    platform::events::Target target;
    {
        // Posting under the lock could block this thread on itself if the receiver read the store
        // while handling the event.
        std::lock_guard<std::mutex> lock(m_Mutex);
        target = m_Monitor;
    }
    if (target.IsAlive())
        target.Post(event);
}

void CEstimateStore::PostEstimateDialog(const platform::events::Event& event) const {
    platform::events::Target target;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        target = m_EstimateDialog;
    }
    if (target.IsAlive())
        target.Post(event);
}

CEstimateStore& TheEstimateStore() {
    // Built on the first call; the language makes that initialization thread-safe.
    static CEstimateStore store;
    return store;
}
