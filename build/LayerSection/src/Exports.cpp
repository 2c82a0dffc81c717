#include "LayerSection/LayerSection.h"

#include "LayerSectionApp.h"

#include "SolidSlicer/ProcessState.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <cstring>
#include <string>

void SetUpdateTarget(platform::events::Target target) {
    TheApp().SetUpdateTarget(std::move(target));
}

extern "C" {

int GetStatus() {
    return TheApp().GetStatus();
}
int GetCurrSlice() {
    return TheApp().GetCurrSlice();
}
int InBuild() {
    return TheApp().NumberOfSlices() > 0 ? 1 : 0;
}
bool GetIsPrint() {
    return InBuild() != 0;
}

const char* GetError() {
    thread_local std::string text;
    text = TheApp().GetErrorText();
    return text.c_str();
}

int GetErrorNode() {
    return TheApp().GetErrorNode();
}
int GetErrorCode() {
    return TheApp().GetErrorCode();
}
int GetNumOfSlices() {
    return TheApp().NumberOfSlices();
}
int GetDebugMode() {
    return TheApp().m_nDebugMode;
}

int TogleDebugMode() {
    TheApp().m_nDebugMode = !TheApp().m_nDebugMode;
    TheApp().Log().SetTracing(TheApp().m_nDebugMode != 0);
    // The slicer checks its models in the same mode.
    return SetCheckMode(TheApp().m_nDebugMode);
}

int SetNoShowMessages(int value) {
    return TheApp().SetNoShowMessages(value);
}
int GetJobType() {
    return int(TheApp().Settings().record.iJobType);
}
int IsMParamsInit() {
    return TheApp().Settings().machine ? 1 : 0;
}
int GetMashineVersion() {
    const std::optional<Machine_Var>& machine = TheApp().Settings().machine;
    return machine ? int(machine->PrinterType) : 0;
}

int IsOffLine() {
    if (TheApp().IsOffline())
        return 1;
    const GlobalProp* global = GetGlobalProp();
    return !global || global->sAddress[0] == '\0' ? 1 : 0;
}

int GetPrepStatus(PrepStatus* status) {
    if (!status)
        return 0;
    CLayerSectionApp& app = TheApp();
    status->nModels = app.ModelsToBuild();
    // The slicer counts the models it followed to their end; the engine
    // counts each model whose preparation returned. The engine's count
    // below the slicer's stands; otherwise the slicer is asked again, as a
    // model it follows may have ended in between.
    char text[sizeof status->sText] = {};
    float progress = 0;
    int slicerCount = ::GetPrepStatus(text, &progress);
    const int own = app.ModelsPrepared();
    // The slicer counts only the models it followed to their end, one at a
    // time, while an estimate or a check prepares many at once: there the
    // engine's own count, which every model's end raises, is the one that
    // moves.
    if (app.IsCallerWorkRunning()) {
        status->nPrepared = own;
    } else if (own < slicerCount) {
        status->nPrepared = own;
    } else {
        slicerCount = ::GetPrepStatus(text, &progress);
        status->nPrepared = slicerCount;
    }
    status->fProgress = progress;
    std::memcpy(status->sText, text, sizeof text);
    status->sText[sizeof status->sText - 1] = '\0';
    return slicerCount;
}

void HoldPreparation(int models) {
    TheApp().HoldPreparation(models);
}

void WriteLogStr(const char* text, int debugOnly) {
    if (text)
        TheApp().Log().WriteLogStr(text, debugOnly);
}

void ReopenWriteLogStr(const char* text) {
    if (text)
        TheApp().ReportLogFailures(TheApp().Log().ReopenWriteLogStr(text));
}

int AssemblyTray() {
    try {
        return TheApp().AssemblyTray();
    } catch (...) {
        return 0;
    }
}
}
