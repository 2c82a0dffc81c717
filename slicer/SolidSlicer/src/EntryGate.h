#pragma once
// The three doors of the slicer's entry kinds. Each admits at most as many
// callers at a time as the process may use logical processors, so a tray of
// many models does not oversubscribe the machine; the rest wait in line.
//
// Thread rule: any thread. The gates are made once, on first use, under a
// one-time guard; tests may remake them with another size while no caller is
// inside.
#include <atomic>
#include <functional>
#include <memory>
#include <semaphore>

enum class EntryKind { Preparation = 0, Slicing = 1, ZBufPreparation = 2 };
inline constexpr int kEntryKindCount = 3;

class CEntryGate {
public:
    // More slots than any machine offers; the real count is given at creation.
    static constexpr std::ptrdiff_t kMaxSlots = 4096;

    explicit CEntryGate(int slots);
    CEntryGate(const CEntryGate&) = delete;
    CEntryGate& operator=(const CEntryGate&) = delete;

    void Enter();
    void Leave();
    int Slots() const { return m_nSlots; }
    // Callers inside now, and the most seen inside at once.
    int Inside() const { return m_nInside.load(); }
    int PeakInside() const { return m_nPeak.load(); }

private:
    std::counting_semaphore<kMaxSlots> m_Semaphore;
    int m_nSlots;
    std::atomic<int> m_nInside{0};
    std::atomic<int> m_nPeak{0};
};

// The gate of an entry kind, sized by the processor count at first use.
CEntryGate& EntryGate(EntryKind kind);

// Holds a slot of a gate for a scope.
class CEntrySlot {
public:
    explicit CEntrySlot(EntryKind kind);
    ~CEntrySlot();
    CEntrySlot(const CEntrySlot&) = delete;
    CEntrySlot& operator=(const CEntrySlot&) = delete;

private:
    CEntryGate& m_Gate;
};

// Tests only: remake the three gates with `slots` each (0: the processor
// count), and a hook every caller runs right after it got its slot.
void ResetEntryGatesForTests(int slots);
void SetEntryHookForTests(std::function<void(EntryKind)> hook);
