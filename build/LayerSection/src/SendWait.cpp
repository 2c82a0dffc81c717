#include "SendWait.h"

#include "ErrorTexts.h"
#include "LayerSectionApp.h"
#include "StationLink.h"
#include "estimate/EstimateStore.h"
#include "estimate/MaterialEstimate.h"

#include "LayerSection/JobStatus.h"
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/ReportInfo.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Format.h"

#include <algorithm>
#include <cstdlib>

using platform::format::Format;

namespace {

// The station's sounds that go with the engine's messages (played whether
// the messages are shown or not).
constexpr const char* kSoundMaterialEnding = "Material_Alert_About_to_Finish.wav";

// The stop and end commands are answered at once by a printer that works; a
// printer that says nothing no longer holds the job (nor CancelJob) longer.
constexpr int kJobEndWaitMs = 20000;

} // namespace

void CEngineLinkEvents::Log(const std::string& line) {
    m_App.Log().WriteLogStr(line, 1);
}

void CEngineLinkEvents::JobLog(const std::string& line) {
    m_App.Log().WriteLogStr(line, 0);
}

std::string CEngineLinkEvents::MachineName(int machineType) {
    char name[256] = {};
    GetMashineType(name, machineType, false, false);
    return name;
}

void CEngineLinkEvents::OnJobStatus(int status) {
    // Failures are reported by the build itself, with their code.
    if (status == kJobPaused || status == kJobPrinting) {
        m_App.PostJobStatus(status, true);
        m_App.WriteDataCollectionRecord(kDataEvent, status == kJobPaused ? "Paused" : "Resumed");
    }
}

void CEngineLinkEvents::OnReply(char letter) {
    // A tank is about to run out.
    if (letter == 'R')
        PlaySounfFile(kSoundMaterialEnding);
    // Every status the printer sends is the one the status exports hand out.
    if (letter == 'A' && m_pLink && &m_App == &TheApp())
        TheStationLink().Note(m_pLink->State());
}

void CEngineLinkEvents::ServePending() {
    if (!m_pLink)
        return;
    m_App.ServeMaterialData(*m_pLink);
    if (&m_App == &TheApp())
        TheStationLink().ServePending(*m_pLink);
}

CSendLoopRunning::CSendLoopRunning(CLayerSectionApp& app) : m_App(app) {
    m_App.SetSendLoopRunning(true);
}

void CSendLoopRunning::End() {
    if (m_bRunning)
        m_App.SetSendLoopRunning(false);
    m_bRunning = false;
}

void EndPrinterJob(CPrinterLink& link) {
    // Whatever the printer still understands, it is told the job is over.
    if (link.IsConnected()) {
        link.ClearStop();
        link.SetJobEnding(true);
        link.Settings().waitMs = std::min(link.Settings().waitMs, kJobEndWaitMs);
        if (link.SendControlPackage('D'))
            link.WaitForJobEnd();
    }
    link.Drop();
}

int StopPrinterJob(CLayerSectionApp& app, CPrinterLink& link, int lastSent,
                   const std::function<float(int)>& topOf) {
    app.Log().WriteLogStr("Stop", 1);
    app.PostJobStatus(kJobEnding, true);
    if (link.IsConnected() || link.IsOffline())
        app.Log().WriteLogTimed("Stop Job...", 0);
    // The layer written last may have gone unacknowledged (its answer lost,
    // or the stop came first): the printer may have printed it all the same.
    const int written = std::max(lastSent, link.GetLastSentSlice());
    EndPrinterJob(link);
    // The printer names the layer it stopped at; one far from what was sent
    // is not believed. Its word on the layer in hand decides whether that
    // layer counts as printed, so that a resume sends it neither twice nor
    // never.
    int last = lastSent;
    const int printer = link.State().printerStopSlice;
    if (!link.IsOffline() && printer >= lastSent - 10 && printer <= written)
        last = printer;
    if (last >= 0) {
        app.Log().WriteLogStr(
            Format("Last printed slice #%d on height %f.", last, double(topOf(last))), 0);
        // The job's status tells the printer's slice: from now on that is
        // the last printed one, not the last one acknowledged before the stop.
        app.SetPrinterSlice(uint16_t(last));
    }
    app.SetCurrentSlice(last);
    app.ReportSlice(last);
    return last;
}

SendOutcome SendWhenAsked(CLayerSectionApp& app, CPrinterLink& link,
                          const std::vector<std::uint8_t>& frame, bool& waitForRequest,
                          std::time_t& requestTime, const SendWaitHooks& hooks) {
    const auto stopped = [&] { return hooks.stopped && hooks.stopped(); };
    // A printer that does not ask for a job's first packet asks for every
    // later one.
    const bool unasked = !waitForRequest;
    waitForRequest = true;
    if (unasked) {
        if (stopped())
            return SendOutcome::Stopped;
        requestTime = std::time(nullptr);
    }
    while (!unasked) {
        if (hooks.beforeWait)
            hooks.beforeWait();
        const std::time_t waitStart = std::time(nullptr);
        const int pausedBefore = link.GetPausedSeconds();
        const int got = link.WaitForGetSliceCmd();
        if (hooks.waited)
            hooks.waited(waitStart, link.GetPausedSeconds() - pausedBefore);
        requestTime = std::time(nullptr);
        if (got == 1)
            break;
        if (stopped())
            return SendOutcome::Stopped;
        const CPrinterState& state = link.State();
        if (state.bJobEnd || state.bPrinterStopped || !link.IsConnected())
            return link.GetError() && !state.bPrinterStopped && !state.bJobEnd
                       ? SendOutcome::LinkFailed
                       : SendOutcome::PrinterStopped;
        if (link.IsStopRequested())
            return SendOutcome::LinkFailed; // a pause or resume the printer refused
        // The printer said nothing for the whole wait. Whatever it did send
        // meanwhile has been read and handled by the wait; a stop among it
        // has ended the job above.
        PlaySounfFile(kSoundMessage);
        const CLayerSectionApp::Answer answer = app.AskAbortRetryIgnore(EngineMessage(428));
        if (answer == CLayerSectionApp::Answer::Abort) {
            app.Log().WriteLogStr(Format(EngineMessage(61452), ": ABORT"), 1);
            return SendOutcome::Aborted;
        }
        if (answer == CLayerSectionApp::Answer::Retry) {
            app.Log().WriteLogStr(Format(EngineMessage(61452), ": WAIT"), 1);
            continue;
        }
        // The packet goes unasked. The receive buffer is emptied by reading
        // what arrived, not by throwing it away: a stop among it is obeyed.
        std::uint8_t rc = 0;
        while (link.IsConnected() && link.RcvCommand(rc, false)) {
        }
        if (state.bJobEnd || state.bPrinterStopped || !link.IsConnected())
            return SendOutcome::PrinterStopped;
        app.Log().WriteLogStr(Format(EngineMessage(61452), ": SEND NEXT SLICE"), 1);
        break;
    }
    if (!link.SendSlicePackage(frame.data(), frame.size())) {
        if (stopped())
            return SendOutcome::Stopped;
        const CPrinterState& state = link.State();
        return state.bJobEnd || state.bPrinterStopped ? SendOutcome::PrinterStopped
                                                      : SendOutcome::LinkFailed;
    }
    return SendOutcome::Sent;
}

void SendWaitTimes::Count(int elapsedS, int pausedS) {
    // A long wait for the printer's request is its heating (the first) or
    // its waiting (the later ones); a pause is counted as such.
    const int paused = std::max(pausedS, 0);
    const int elapsed = elapsedS - paused;
    this->pausedS += paused;
    if (elapsed >= (heatingS == 0 ? 10 : 90)) {
        if (heatingS == 0)
            heatingS = elapsed;
        else
            waitingS += elapsed;
    }
}

double MaintenanceDueS(const Machine_Var& machine, double printingS, double bookedS, bool atEnd) {
    // Booked period by period as the job prints; the end books the rest.
    const double period =
        std::max({600.0, double(machine.longPurgePeriod), double(machine.extraPurgePeriod)});
    const double due = printingS - bookedS;
    return due > period || (atEnd && due > 0) ? due : 0;
}

std::string AccumulatedTimeErrorLine(int error, int previous) {
    const int change = error - previous;
    return Format("Accumulated Time Error: %s%s, Dif. = %s%s", error < 0 ? "-" : "",
                  SecondsToHMS(std::abs(error)).c_str(), change < 0 ? "-" : "",
                  SecondsToHMS(std::abs(change)).c_str());
}

std::string HundredthLayerTankLine(const CPrinterState& tanks, int extraMaterials) {
    const auto g = [](float mg) { return double(mg) / 1000; };
    const double support = g(tanks.supportWeightMg);
    if (extraMaterials <= 0)
        return Format("Model Tank: %.0f g\r\nSupport Tank: %.0f g", g(tanks.modelWeightMg),
                      support);
    if (extraMaterials == 1)
        return Format("Model1 Tank: %.0f g Model2 Tank: %.0f g\r\nSupport Tank: %.0f g",
                      g(tanks.modelWeightMg), g(tanks.additionalWeightMg[0]), support);
    return Format("Model1 Tank: %.0f g Model2 Tank: %.0f g Model3 Tank: %.0f g\r\nSupport Tank: "
                  "%.0f g",
                  g(tanks.modelWeightMg), g(tanks.additionalWeightMg[0]),
                  g(tanks.additionalWeightMg[1]), support);
}

std::string EolSliceReachedLine(const MaterialAmounts& tanks, const MaterialAmounts& used,
                                const MaterialAmounts& lost, int extraMaterials) {
    const auto g = [](float mg) { return double(mg) / 1000; };
    const int channels = std::clamp(extraMaterials, 0, 2) + 1;
    if (channels == 1)
        return Format("Estimated EOL slice reached:    Model Tank= %.0f g,    Support Tank= %.0f "
                      "g\r\nAccumulated consumption: Model= %.0f g, Support: %.0f g\r\nTank "
                      "consumption: Model= %.0f g, Support: %.0f g",
                      g(tanks.model[0]), g(tanks.support), g(used.model[0]), g(used.support),
                      g(lost.model[0]), g(lost.support));
    // With further materials each model tank is named by its number.
    std::string tankPart, usedPart, lostPart;
    for (int k = 0; k < channels; ++k) {
        const std::size_t c = std::size_t(k);
        tankPart += Format("    Model%d Tank= %.0f g,", k + 1, g(tanks.model[c]));
        usedPart += Format(" Model%d= %.0f g,", k + 1, g(used.model[c]));
        lostPart += Format(" Model%d= %.0f g,", k + 1, g(lost.model[c]));
    }
    return Format("Estimated EOL slice reached:%s    Support Tank= %.0f g\r\nAccumulated "
                  "consumption:%s Support: %.0f g\r\nTank consumption:%s Support: %.0f g",
                  tankPart.c_str(), g(tanks.support), usedPart.c_str(), g(used.support),
                  lostPart.c_str(), g(lost.support));
}

void TellEstimateDialogTanks(CLayerSectionApp& app, const CPrinterState& tanks) {
    if (&app == &TheApp() && TheEstimateStore().HasEstimateDialog())
        TheEstimateStore().PostEstimateDialog(
            {1030, int64_t(tanks.modelWeightMg), int64_t(tanks.supportWeightMg), {}});
}
