/*
 * Keeps the cancel flag, the progress of one followed model, the preparation counters and the
 * processor level behind plain functions. Preparation loops call ReportPrepProgress, which stores
 * the status or ends them by a throw, and GetPrepStatus reads it back. SetCancel(false) clears the
 * progress for a new round. Each field is atomic only by itself, so a reader may pair the fraction
 * of one report with the stage of another.
 */
#include "SolidSlicer/ProcessState.h"

#include "PrepProgress.h"
#include "SolidSlicerApp.h"
#include "platform/Cpu.h"

#include <atomic>
#include <cstring>

namespace {

int DetectCpuLevel() {
    if (platform::cpu::HasSse2())
        return 2;
    return platform::cpu::HasSse() ? 1 : 0;
}

// The process-wide state of a preparation, atomic so that the
// preparation threads, the monitor and the engine may touch it at once.
struct ProcessState {
    std::atomic<bool> cancel{false};
    // -1 lets the next model to report take the place; the initial 0 admits only model 0 until
    // this is reset to -1.
    std::atomic<int> followedModel{0};
    std::atomic<int> stage{0};
    std::atomic<float> fraction{0.0f};
    std::atomic<int> finishedCount{0};
    std::atomic<int> toBePrepCount{0};
    std::atomic<int> inPrepCount{0};
    std::atomic<unsigned char> checkMode{0};
    std::atomic<int> cpuLevel{DetectCpuLevel()};
};

ProcessState& State() {
    static ProcessState state;
    return state;
}

void ResetProgress(ProcessState& s) {
    s.followedModel = -1;
    s.stage = -2;
    s.fraction = 0.0f;
    s.finishedCount = 0;
}

} // namespace

CSolidSlicerApp::CSolidSlicerApp() : m_nProcessorCount(platform::cpu::LogicalProcessorCount()) {}

CSolidSlicerApp& SolidSlicerApp() {
    static CSolidSlicerApp app;
    return app;
}

void SetCancel(bool cancel) {
    ProcessState& s = State();
    s.cancel = cancel;
    // Setting the flag leaves the progress alone, so the last status stays readable after a
    // cancel.
    if (!cancel)
        ResetProgress(s);
}

bool GetCancel() {
    return State().cancel;
}

int GetInPrepCount() {
    return State().inPrepCount;
}
int Get2BePrepCount() {
    return State().toBePrepCount;
}
void Clear2BePrepCount() {
    State().toBePrepCount = 0;
}

int GetPrepStatus(char* text, float* fraction) {
    ProcessState& s = State();
    if (fraction)
        *fraction = s.fraction;
    if (text) {
        // Read once, so that the range check and the index use the same value while other threads
        // report. The longest label has 24 characters, so text needs room for 25 bytes.
        const int stage = s.stage;
        const char* label = stage >= 0 && stage < kPrepStageCount ? kPrepStageTexts[stage] : "";
        std::strcpy(text, label);
    }
    return s.finishedCount;
}

int SetCheckMode(int mode) {
    // Only the low byte is kept and returned: 256 gives 0, -1 gives 255.
    State().checkMode = static_cast<unsigned char>(mode);
    return State().checkMode;
}

int GetCheckMode() {
    return State().checkMode;
}

bool IsPentium3CPU() {
    return State().cpuLevel > 0;
}

bool IsPentium4CPU() {
    State().cpuLevel = DetectCpuLevel();
    return State().cpuLevel > 1;
}

void ReportPrepProgress(int stage, int modelId, float fraction) {
    ProcessState& s = State();
    if (s.cancel.load(std::memory_order_relaxed))
        throw "Cancel";
    // A failed exchange writes the current owner into followed, which lets the owner's later
    // reports pass.
    int followed = -1;
    // Only one of several models that start at once becomes the followed one.
    if (!s.followedModel.compare_exchange_strong(followed, modelId) && followed != modelId)
        return;
    if (s.stage == -1) {
        s.followedModel = -1;
        ++s.finishedCount;
        return;
    }
    s.fraction.store(fraction, std::memory_order_relaxed);
    // A loop must report exactly 0 first, or its stage text never appears.
    if (fraction == 0.0f)
        s.stage = stage;
}

void IncrementToBePrepCount() {
    ++State().toBePrepCount;
}
void EnterPreparation() {
    ++State().inPrepCount;
}
void LeavePreparation() {
    --State().inPrepCount;
}

void ResetProcessStateForTests() {
    ProcessState& s = State();
    s.cancel = false;
    s.followedModel = 0;
    s.stage = 0;
    s.fraction = 0.0f;
    s.finishedCount = 0;
    s.toBePrepCount = 0;
    s.inPrepCount = 0;
    s.checkMode = 0;
    s.cpuLevel = DetectCpuLevel();
}
