/*
 * Carries parsed printer replies into the machine and process records, and prepares the header and
 * material list for a job. An optional value that a reply lacks generally leaves the record's old
 * value standing. Both Apply functions share the helpers for common fields, tray sizes and head
 * resolution, but ApplyPrinterData also updates the process settings, while ApplyMaterialData
 * fills a separate record using the current one for conversions. Order matters in both, because
 * some steps read fields that later steps overwrite.
 */
#include "LayerSection/PrinterRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Millimetres from the printer as head dots, truncated; values no int holds are clamped.
std::int32_t MmToDots(std::uint32_t mm, float headDpi) {
    // At 300 dpi, 100 mm gives 1181.1 and is stored as 1181 dots.
    double dots = double(mm) / 25.4 * double(headDpi);
    // NaN is the one value unequal to itself. It must be caught here, because clamp would pass it
    // on and converting it to an integer is undefined.
    if (!(dots == dots))
        return 0;
    dots = std::clamp(dots, double(INT32_MIN), double(INT32_MAX));
    return static_cast<std::int32_t>(dots);
}

void CopyName(char (&field)[120], const std::string& name) {
    // Clearing the whole field removes the tail of a longer earlier name and supplies the
    // terminating zero after at most 119 copied bytes.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

float SafeDivide(float a, float b) {
    return b != 0 ? a / b : 0.0f;
}

// The head resolution follows the printer's Y steps per pixel: 300 x trunc(s) / s.
void ApplyYSteps(float steps, bool applies, Machine_Var& record) {
    // Callers pass 0 for a missing step value, so HEAD_DPI then stays as it was. With 2.5 steps it
    // becomes 300 x 2 / 2.5 = 240.
    if (!applies || !std::isfinite(steps) || steps <= 0)
        return;
    record.HEAD_DPI = 300.0f * std::trunc(steps) / steps;
}

void ApplyCommon(const CPrinterData& d, Machine_Var& m) {
    m.numScatterNozzles = d.numScatterNozzles;
    m.longPurgePeriod = d.longPurgePeriod;
    m.shortPurgePeriod = d.shortPurgePeriod;
    m.extraPurgePeriod = d.extraPurgePeriod;
    m.wipePeriod = d.wipePeriod;
    m.fireAllPeriod = d.fireAllPeriod;
    m.AverageLayer[0] = d.averageLayer0;
    m.UsePassMask = d.usePassMask;
    m.YScanMode = d.yScanMode;
    m.YInterlace = d.yInterlace;
}

void ApplyTray(const CPrinterData& d, float headDpi, Machine_Var& m) {
    if (d.maxScatter)
        m.MaxScatter = *d.maxScatter;
    if (d.trayRearMm)
        m.TrayRearOffset = std::max(0, MmToDots(*d.trayRearMm, headDpi));
    if (d.trayFrontMm)
        m.TrayFrontOffset = MmToDots(*d.trayFrontMm, headDpi);
    if (d.trayYSizeMm)
        m.TrayYSize = MmToDots(*d.trayYSizeMm, headDpi);
}

} // namespace

// Applies a printer data reply to the machine record and the process settings. The result tells
// whether the printer works at 300 in Y while the process builds at 600.
bool ApplyPrinterData(const CPrinterData& d, const PrinterKind& kind, Machine_Var& m,
                      MainFrame_Var& process) {
    if (d.averageLayer1)
        m.AverageLayer[1] = *d.averageLayer1;
    // Must run before ApplyYSteps, which may change HEAD_DPI; the tray is converted with the
    // resolution in force before this reply.
    ApplyTray(d, m.HEAD_DPI, m);
    // Odd resolution types use slot 1, even ones slot 0. It is read here because ResolutionType is
    // replaced by the job type further down.
    const int speedIndex = m.ResolutionType & 1;
    if (!d.modelResolutionX) {
        // Without a reported resolution the type decides, 600 or 1200, and the build resolution
        // stays untouched.
        m.ModelResolutionX = 600.0f * float(speedIndex + 1);
    } else {
        if (d.speedX)
            m.SPEED_X[speedIndex] = *d.speedX;
        ApplyYSteps(d.yStepsPerPixel.value_or(0),
                    kind.machineTypeAbove2 && !kind.isSorel && !kind.ignoreYStepsPerPixel, m);
        m.ModelResolutionX = *d.modelResolutionX;
        m.ModelResolutionY = d.modelResolutionY.value_or(m.ModelResolutionY);
        // Halving comes before the copy to BuildResX, so the pixel width follows the halved value:
        // 1200 becomes 600, or 25.4 / 600 = 0.0423 mm.
        if (kind.isSorel)
            m.ModelResolutionX /= 2;
        process.BuildResX = m.ModelResolutionX;
        process.ResolutionX = SafeDivide(25.4f, process.BuildResX);
        process.ResolutionY = SafeDivide(25.4f, process.BuildResY);
    }
    if (kind.multiMaterialMachine && d.modelResolutionX) {
        // A missing additional material clears its name, so one from an earlier reply can't
        // linger.
        CopyName(m.m_sAdditionalModel,
                 d.additionalMaterials.size() > 0 ? d.additionalMaterials[0] : "");
        CopyName(m.m_sAdditionalModel2,
                 d.additionalMaterials.size() > 1 ? d.additionalMaterials[1] : "");
    }
    ApplyCommon(d, m);
    m.ResolutionType = process.iJobType;
    // Layer thickness is in micrometres, so 27 becomes 0.027 mm. ApplyCommon has to run first,
    // since it sets slot 0.
    process.ResolutionZ = m.AverageLayer[process.iJobType & 1] / 1000.0f;
    return m.ModelResolutionY == 300.0f && process.BuildResY == 600.0f;
}

// Fills t from a material reply, but the tray conversion and the speed slot follow the current
// record's HEAD_DPI and ResolutionType, not those of t.
void ApplyMaterialData(const CPrinterData& d, const PrinterKind& kind, const Machine_Var& current,
                       Machine_Var& t) {
    ApplyCommon(d, t);
    if (d.modelResolutionX)
        t.ModelResolutionX = *d.modelResolutionX;
    if (d.modelResolutionY)
        t.ModelResolutionY = *d.modelResolutionY;
    if (d.averageLayer1)
        t.AverageLayer[1] = *d.averageLayer1;
    ApplyTray(d, current.HEAD_DPI, t);
    if (d.speedX)
        t.SPEED_X[current.ResolutionType & 1] = *d.speedX;
    // The halving doesn't check for a new resolution, so d must carry one, as each reply accepted
    // by ParseMaterialData does; otherwise the old value would be halved again.
    if (kind.isSorel)
        t.ModelResolutionX /= 2;
    else
        ApplyYSteps(d.yStepsPerPixel.value_or(0), t.PrinterType >= 2 && !kind.ignoreYStepsPerPixel,
                    t);
    if (d.atLeastDelayTimeBetweenLayers)
        t.AtLeastDelayTimeBetweenLayers = *d.atLeastDelayTimeBetweenLayers;
    if (d.accelX)
        t.fAccelX = *d.accelX;
    if (d.accelY)
        t.fAccelY = *d.accelY;
    if (d.maxSpeedY)
        t.fMax_SPEED_Y = *d.maxSpeedY;
    if (d.yInterlaceB)
        t.YInterlaceB = *d.yInterlaceB;
}

PrinterProtocol::JobHeader MakeJobHeader(const MainFrame_Var& process, const std::string& jobName,
                                         float trayHeightMm, int sliceCount, bool halfResolutionY,
                                         bool isSorel, int jobNumber) {
    PrinterProtocol::JobHeader h;
    h.jobName = jobName;
    h.trayHeightMm = trayHeightMm;
    // A carpet is sent as one extra slice. The total is clamped to what the 16-bit field holds, so
    // 70000 becomes 65535.
    int slices = sliceCount + (process.SendCarpet == 1 ? 1 : 0);
    h.slices = static_cast<std::uint16_t>(std::clamp(slices, 0, 0xFFFF));
    // An odd job type gives 1200, doubled to 2400 for a Sorel machine.
    h.resolution =
        static_cast<std::uint16_t>(((process.iJobType & 1) ? 1200 : 600) * (isSorel ? 2 : 1));
    h.halfResolutionY = halfResolutionY ? 2 : 1;
    h.jobNumber = jobNumber;
    return h;
}

std::vector<std::string> JobHeaderMaterials(int jobAdditionalMaterials,
                                            std::vector<std::string> printerList,
                                            const std::string& currentMaterial) {
    // An empty printer list falls back on the current material, but only that one name is added: a
    // job asking for three then gets one. A job asking for none gets an empty list.
    if (jobAdditionalMaterials > 0 && printerList.empty())
        printerList.push_back(currentMaterial);
    std::size_t n =
        jobAdditionalMaterials > 0
            ? std::min<std::size_t>(std::size_t(jobAdditionalMaterials), printerList.size())
            : 0;
    printerList.resize(n);
    return printerList;
}
