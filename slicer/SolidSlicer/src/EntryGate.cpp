/*
 * Limits how many callers of each entry kind work at once. A CEntrySlot finds its gate, made on
 * first request under the shared mutex, takes a semaphore slot and gives it back in its
 * destructor.
 */
#include "EntryGate.h"

#include "SolidSlicerApp.h"

#include <algorithm>
#include <mutex>

namespace {

struct Gates {
    std::mutex mutex;
    std::unique_ptr<CEntryGate> gates[kEntryKindCount];
    std::function<void(EntryKind)> hook;
};

Gates& AllGates() {
    static Gates gates;
    return gates;
}

int SlotCount(int slots) {
    // A processor count that came back as an error still admits one caller.
    if (slots <= 0)
        slots = SolidSlicerApp().GetProcessorCount();
    return int(std::clamp<std::ptrdiff_t>(slots, 1, CEntryGate::kMaxSlots));
}

} // namespace

CEntryGate::CEntryGate(int slots) : m_Semaphore(SlotCount(slots)), m_nSlots(SlotCount(slots)) {}

void CEntryGate::Enter() {
    m_Semaphore.acquire();
    const int inside = ++m_nInside;
    int peak = m_nPeak.load();
    // A failed exchange reloads peak, so the loop ends once this count is stored or another thread
    // has stored one at least as high.
    while (inside > peak && !m_nPeak.compare_exchange_weak(peak, inside)) {
    }
}

void CEntryGate::Leave() {
    // Counted down before the release; the other way round, a waiting caller could enter first and
    // push the count above the slots.
    --m_nInside;
    m_Semaphore.release();
}

CEntryGate& EntryGate(EntryKind kind) {
    Gates& g = AllGates();
    std::lock_guard<std::mutex> lock(g.mutex);
    std::unique_ptr<CEntryGate>& gate = g.gates[int(kind)];
    if (!gate)
        gate = std::make_unique<CEntryGate>(0);
    return *gate;
}

CEntrySlot::CEntrySlot(EntryKind kind) : m_Gate(EntryGate(kind)) {
    m_Gate.Enter();
    // The hook is copied under the lock but run outside it, so a hook that blocks does not hold
    // the mutex.
    std::function<void(EntryKind)> hook;
    {
        std::lock_guard<std::mutex> lock(AllGates().mutex);
        hook = AllGates().hook;
    }
    if (hook)
        hook(kind);
}

CEntrySlot::~CEntrySlot() {
    m_Gate.Leave();
}

void ResetEntryGatesForTests(int slots) {
    Gates& g = AllGates();
    std::lock_guard<std::mutex> lock(g.mutex);
    for (auto& gate : g.gates)
        gate = std::make_unique<CEntryGate>(slots);
}

void SetEntryHookForTests(std::function<void(EntryKind)> hook) {
    Gates& g = AllGates();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.hook = std::move(hook);
}
