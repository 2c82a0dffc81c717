#pragma once
// A thread that others wait on (it hands work on, or answers a peer) asks
// the scheduler to run it as soon as it wakes, instead of after the slice of
// whatever computes on the core it wakes on. Raising a thread's priority
// needs privileges a print server does not have; asking for short time
// slices does not (Linux 6.12 and later; elsewhere nothing changes). The
// thread's share of the processor stays what its nice level gives it.
// Thread rule: made and destroyed on the thread it serves.
#include <cstdint>

namespace platform::cpu {

class PromptWakeUps {
public:
    // Slices of this length (ns) are asked for: the shortest the scheduler
    // grants.
    static constexpr std::uint64_t kSliceNs = 100'000;

    PromptWakeUps();
    // Gives the thread back the slice it had.
    ~PromptWakeUps();
    PromptWakeUps(const PromptWakeUps&) = delete;
    PromptWakeUps& operator=(const PromptWakeUps&) = delete;

    // Whether the system took the request.
    bool IsActive() const { return m_bActive; }

private:
    bool m_bActive = false;
    std::uint64_t m_nOldSliceNs = 0;
};

// The calling thread's time slice as the scheduler reports it (ns); 0 where
// it cannot tell.
std::uint64_t ThreadSliceNs();

} // namespace platform::cpu
