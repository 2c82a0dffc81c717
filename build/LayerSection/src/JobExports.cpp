#include "LayerSection/LayerSection.h"

#include "JobControl.h"
#include "series/BitmapBuild.h"

#include <string>

namespace {

std::string Text(const char* text) {
    return text ? text : "";
}

} // namespace

void SetJobPrinter(const std::string& address, int port, const PrinterLinkSettings& link) {
    TheJobControl().SetPrinter(JobPrinterSettings{address, port, link});
}

bool WaitForJobThread(int timeoutMs) {
    return TheJobControl().WaitIdle(timeoutMs);
}

void SetPreviewPlayer(std::function<void(int, int, const SliceLayer&)> shown) {
    TheJobControl().SetPreviewShown(std::move(shown));
}

void SetOutgoingPlayer(std::function<void(int, int, const SliceLayer&)> shown) {
    if (!shown) {
        TheJobControl().SetPacked({});
        return;
    }
    // The packing stage counts its layers from 1.
    TheJobControl().SetPacked(
        [shown = std::move(shown)](int layer, int layers, const SliceLayer& planes) {
            shown(layer - 1, layers, planes);
        });
}

extern "C" {

int Build(const char* trayPath, int showOnly, const char* jobName, int jobNumber,
          const char* buildText) {
    try {
        return TheJobControl().Build(Text(trayPath), showOnly != 0, Text(jobName), jobNumber,
                                     Text(buildText));
    } catch (...) {
        return 0;
    }
}

int Continue(const char* trayPath, int slice, const char* jobName, int jobNumber,
             int initialJobNumber, int trayJobNumber, const char* buildText) {
    try {
        // A paused bitmap-series job goes on.
        if (ResumeBitmapBuild())
            return 1;
        return TheJobControl().Continue(Text(trayPath), slice, Text(jobName), jobNumber,
                                        initialJobNumber, trayJobNumber, Text(buildText));
    } catch (...) {
        return 0;
    }
}

void Restart(const char* trayPath, int jobNumber) {
    try {
        TheJobControl().Restart(Text(trayPath), jobNumber);
    } catch (...) {
    }
}

void Stop() {
    // Held models go on once the stop is told, and see it.
    struct LiftHold {
        ~LiftHold() { TheApp().HoldPreparation(-1); }
    } lift;
    if (StopBitmapBuild())
        return;
    // An estimate, check or placement of the caller's runs on the caller's
    // thread, not as a job: it ends at its next model.
    if (TheApp().IsCallerWorkRunning()) {
        TheApp().StopCallerWork();
        return;
    }
    TheJobControl().Stop();
}

void Pause() {
    if (!PauseBitmapBuild())
        TheJobControl().Pause();
}

int ShowShadow(const char* trayPath) {
    // As long as the printer link waits for the printer.
    constexpr int kShadowWaitMs = 600000;
    try {
        return TheJobControl().ShowShadow(Text(trayPath), kShadowWaitMs);
    } catch (...) {
        return 0;
    }
}

int CancelJob() {
    try {
        return TheJobControl().CancelJob();
    } catch (...) {
        return 0;
    }
}

int PreviewRun(const char* trayPath, int fromSlice, int step, int delayMs) {
    try {
        return TheJobControl().Preview(Text(trayPath), fromSlice, step, delayMs);
    } catch (...) {
        return 0;
    }
}

void SetPreviewPlay(int play) {
    TheJobControl().SetPreviewPlay(play != 0);
}
}
