#include "platform/PromptWakeUps.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::cpu {

namespace {

// The kernel's sched_attr (its first published layout; the kernel accepts
// any size from this one on). The C library has no wrapper for it.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // for the fair policies: the time slice asked for
    std::uint64_t deadline;
    std::uint64_t period;
};

constexpr std::uint64_t kResetOnFork = 0x01;

bool GetAttr(SchedAttr& attr) {
    attr = SchedAttr{};
    return syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0;
}

bool SetSlice(SchedAttr attr, std::uint64_t sliceNs) {
    attr.size = sizeof attr;
    // Policy and nice level as they are; only the slice changes.
    attr.flags &= kResetOnFork;
    attr.runtime = sliceNs;
    return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

bool IsFairPolicy(std::uint32_t policy) {
    return policy == SCHED_OTHER || policy == SCHED_BATCH;
}

} // namespace

PromptWakeUps::PromptWakeUps() {
    SchedAttr attr;
    if (!GetAttr(attr) || !IsFairPolicy(attr.policy))
        return;
    m_nOldSliceNs = attr.runtime;
    // A kernel without custom slices takes the request and ignores it: the
    // slice read back tells.
    m_bActive = SetSlice(attr, kSliceNs) && ThreadSliceNs() == kSliceNs;
}

PromptWakeUps::~PromptWakeUps() {
    SchedAttr attr;
    if (m_bActive && GetAttr(attr))
        SetSlice(attr, m_nOldSliceNs);
}

std::uint64_t ThreadSliceNs() {
    SchedAttr attr;
    return GetAttr(attr) && IsFairPolicy(attr.policy) ? attr.runtime : 0;
}

} // namespace platform::cpu
