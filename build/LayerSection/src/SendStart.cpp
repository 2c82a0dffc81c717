#include "SendStart.h"

#include "BuildLog.h"
#include "LayerSectionApp.h"
#include "estimate/EstimateStore.h"
#include "estimate/HeadModel.h"
#include "estimate/MaterialEstimate.h"

#include "LayerSection/PrinterRecords.h"
#include "VxBuildProperies/PrinterExports.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <strings.h>

using platform::format::Format;

namespace {

// Tanks the printer reports in whole grams: the log shows them as such.
int WholeGrams(float mg) {
    return int(std::lround(double(mg) / 1000));
}

int ExtraChannels(int extraMaterials) {
    return std::clamp(extraMaterials, 0, kMaxModelChannels - 1);
}

} // namespace

float BookMaintenanceWaste(MaterialAmounts& calculated, const Machine_Var& machine, double seconds,
                           bool addLongPurge, int extraMaterials) {
    float waste = 0;
    CalcMaintenanceTime(machine, seconds, &waste, addLongPurge);
    if (waste > 0)
        AddMaintenanceWaste(calculated, waste, ExtraChannels(extraMaterials) + 1,
                            IsTrivaneMachine(machine.PrinterType));
    return waste;
}

bool TanksBelowEstimate(const CPrinterState& tanks, const MaterialAmounts& estimated,
                        int extraMaterials) {
    if (tanks.bWeightsInvalid)
        return false;
    constexpr float kSpareMg = 10;
    const auto below = [](float tankMg, float neededMg) {
        return tankMg >= 0 && tankMg < neededMg + kSpareMg;
    };
    if (below(tanks.modelWeightMg, estimated.model[0]) ||
        below(tanks.supportWeightMg, estimated.support))
        return true;
    const int extra = std::min(ExtraChannels(extraMaterials), tanks.additionalTanksReported);
    for (int k = 0; k < extra && k < kMaxAdditionalTanks; ++k)
        if (below(tanks.additionalWeightMg[std::size_t(k)], estimated.model[std::size_t(k + 1)]))
            return true;
    return false;
}

std::vector<std::string> SendStartLines(const SendStartEstimate& estimate,
                                        const CPrinterState& tanks, int extraMaterials) {
    std::vector<std::string> lines;
    const int extra = ExtraChannels(extraMaterials);
    const std::string end =
        estimate.end.flags != 0
            ? Format("\r\nEstimated 'till EOL' Time: %s\r\nEstimated 'EOL' slice#: %d",
                     SecondsToHMS(estimate.end.timeS).c_str(), estimate.end.slice)
            : std::string();
    if (!tanks.bWeightsInvalid) {
        std::string line =
            Format("\r\nModel Tank: %d g\r\nSupport Tank: %d g", WholeGrams(tanks.modelWeightMg),
                   WholeGrams(tanks.supportWeightMg));
        for (int k = 0; k < extra && k < kMaxAdditionalTanks; ++k)
            line += Format("\r\nModel%d Tank: %d g", k + 2,
                           WholeGrams(tanks.additionalWeightMg[std::size_t(k)]));
        lines.push_back(std::move(line));
    }
    const MaterialAmounts& m = estimate.materials;
    lines.push_back(Format("\r\nEstimated Model Consumption: %.1f g\r\nEstimated Support "
                           "Consumption: %.1f g\r\nEstimated Building Time: %s%s\r\n",
                           double(m.model[0]) / 1000 + 0.05, double(m.support) / 1000 + 0.05,
                           SecondsToHMS(estimate.timeS).c_str(), end.c_str()));
    for (int k = 1; k <= extra; ++k)
        lines.push_back(Format("\r\nEstimated Model %d Consumption: %.1f g\r\n", k + 1,
                               double(m.model[std::size_t(k)]) / 1000 + 0.05));
    return lines;
}

void AnnounceSendStart(CLayerSectionApp& app, const SendStartEstimate& estimate,
                       const CPrinterState& tanks, int extraMaterials) {
    if (!tanks.bWeightsInvalid)
        app.PostMonitor(
            {1030, TanksBelowEstimate(tanks, estimate.materials, extraMaterials) ? 1 : 0, 0, {}});
    for (const std::string& line : SendStartLines(estimate, tanks, extraMaterials))
        app.Log().DebugLine(line);
    if (&app == &TheApp() && TheEstimateStore().HasEstimateDialog())
        TheEstimateStore().PostEstimateDialog({1027,
                                               int64_t(estimate.materials.model[0] / 1000 + 0.5f),
                                               int64_t(estimate.materials.support / 1000 + 0.5f),
                                               {}});
}

JobMaterials JobMaterialsOf(const CPrinterState& printer) {
    if (!printer.printerData)
        return {};
    return {printer.printerData->modelMaterial.value_or(""),
            printer.printerData->supportMaterial.value_or("")};
}

std::string MaterialChangedDuringJob(CLayerSectionApp& app, const CPrinterState& printer,
                                     const JobMaterials& job) {
    if (!printer.printerData)
        return {};
    const struct {
        const std::optional<std::string>& now;
        const std::string& was;
        const char* change;
        const char* refused;
    } materials[] = {
        {printer.printerData->modelMaterial, job.model,
         "Main Resin should be changed: from %s to %s updating configuration...",
         "Can't change Main Resin params while building"},
        {printer.printerData->supportMaterial, job.support,
         "Support should be changed: from %s to %s updating configuration...",
         "Can't change Support params while building"},
    };
    for (const auto& m : materials) {
        if (!m.now || m.now->empty() || m.was.empty() ||
            strcasecmp(m.now->c_str(), m.was.c_str()) == 0)
            continue;
        app.Log().WriteLogStr(Format(m.change, m.was.c_str(), m.now->c_str()), 0);
        app.Log().WriteLogStr(m.refused, 0);
        return m.refused;
    }
    return {};
}

int PrinterMachineType(const CPrinterState& printer, int stationType) {
    return printer.version ? printer.version->machineType : stationType;
}

std::vector<std::uint8_t> PrinterJobHeader(const PrinterProtocol::JobHeader& header,
                                           const CPrinterState& printer, int machineType,
                                           int jobType, int extraMaterials,
                                           const std::string& currentMaterial) {
    if (!CLayerSectionApp::IsMultiMaterialMachine(machineType, &printer) && !IsSorel(machineType))
        return PrinterProtocol::JobHeaderPayload(header);
    const std::vector<std::string> loaded =
        printer.printerData ? printer.printerData->additionalMaterials : std::vector<std::string>{};
    return PrinterProtocol::MultiJobHeaderPayload(
        header, (jobType & 0xFF) + 1, JobHeaderMaterials(extraMaterials, loaded, currentMaterial));
}

void SetPrinterPacking(SlicePacketOptions& packing, const CLayerSectionApp& app,
                       const CPrinterState& printer, int machineType, int extraMaterials) {
    packing.protocolVersion = printer.protocolVersion;
    packing.extraMaterials = extraMaterials;
    packing.multiMaterialMachine =
        extraMaterials > 0 || CLayerSectionApp::IsMultiMaterialMachine(machineType, &printer);
    packing.printerType = machineType;
    packing.fillGaps = app.Settings().compose.fillGaps != 0;
    packing.compress = app.Settings().compressionType != 0;
    packing.flipModelSupport = app.Settings().flipModelSupport;
}

void LogSlicePacket(CLayerSectionApp& app, int slice, float buildResX, const SliceRect& rect,
                    bool empty) {
    static std::mutex logged;
    static SliceRect last;
    CBuildLog& log = app.Log();
    log.WriteLogStr(Format("Slice Bitmap Resolution %f DPI", double(buildResX)), 1);
    if (empty)
        log.WriteLogStr(Format("Slice #: %d is empty", slice), 1);
    std::lock_guard<std::mutex> lock(logged);
    if (rect == last)
        return;
    last = rect;
    log.WriteLogStr(
        Format("Rect: X=%d, Y=%d, W=%d, H=%d", int(rect.x), int(rect.y), int(rect.w), int(rect.h)),
        1);
}
