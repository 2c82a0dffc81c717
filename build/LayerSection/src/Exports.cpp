#include "LayerSection/LayerSection.h"

#include "LayerSectionApp.h"

#include "SolidSlicer/ProcessState.h"
#include "VxBuildProperies/VxBuildProperies.h"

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
