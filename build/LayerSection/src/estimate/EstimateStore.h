#pragma once
// What the engine keeps of its last estimate between one estimate and the
// next: the results and time table that the exports, the send loop and the
// windows read, the tray's extents, the consumption the printer was told of
// so far, whether the printer reports its tanks, and the two windows told of
// a new estimate (the build monitor and the estimate dialog).
//
// Thread rule: any thread; every value is copied in and out under one lock.
#include "estimate/JobEstimate.h"

#include "platform/Events.h"

#include <array>
#include <cstdint>
#include <mutex>

struct EstimateSnapshot {
    bool valid = false;
    JobEstimateResult result;
    MainFrame_Var record;
    int numberOfSlices = 0;
    // X and Y extents of the models and the tray's height with its carpet, mm.
    float extents[3] = {};
};

class CEstimateStore {
public:
    void Publish(const EstimateSnapshot& snapshot);
    // Forgets the estimate (the tray was freed) and the consumption.
    void Clear();
    EstimateSnapshot Snapshot() const;
    // Seconds from the job's start to slice s (0 without an estimate).
    int TimeTillSlice(int slice) const;

    // The consumption the slice packets and maintenance booked so far (mg);
    // every estimate of the process's engine clears it.
    void ResetConsumption();
    void AddConsumption(const MaterialAmounts& mg);
    MaterialAmounts Consumption() const;
    // The printer does not report its tanks (off-line, no status).
    void SetTankStatusUnavailable(bool unavailable);
    bool TankStatusUnavailable() const;

    // The statistic times of the job built last or being built: its start
    // (seconds since 1970), then the seconds waited for the printer, paused
    // and spent on the printer's heating; kept until the next job starts.
    void SetStatisticTimes(const std::array<std::int64_t, 4>& times);
    std::array<std::int64_t, 4> StatisticTimes() const;

    // The windows that show the estimate; empty targets are not told.
    void SetMonitor(platform::events::Target target);
    void SetEstimateDialog(platform::events::Target target);
    bool HasEstimateDialog() const;
    void PostMonitor(const platform::events::Event& event) const;
    void PostEstimateDialog(const platform::events::Event& event) const;

private:
    mutable std::mutex m_Mutex;
    EstimateSnapshot m_Snapshot;
    MaterialAmounts m_Consumption;
    bool m_bTankStatusUnavailable = false;
    std::array<std::int64_t, 4> m_StatisticTimes{};
    platform::events::Target m_Monitor;
    platform::events::Target m_EstimateDialog;
};

// The store of the process's engine (TheApp()).
CEstimateStore& TheEstimateStore();
