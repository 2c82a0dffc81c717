/*
 * Covers the printer-facing bookkeeping around a job's sending: material and tank figures, the
 * materials the job relies on, the job header, the packet options and debug dumps.
 * AnnounceSendStart takes its monitor flag from TanksBelowEstimate and its log text from
 * SendStartLines. JobMaterialsOf takes the names that MaterialChangedDuringJob later compares with
 * the printer's current ones. SetPrinterPacking fills options that DumpSlicePacket needs again to
 * parse the finished frame. Apart from the last logged rectangle and two mutexes, no state is kept
 * here between calls.
 */
#include "SendStart.h"

#include "BuildLog.h"
#include "LayerSectionApp.h"
#include "estimate/EstimateStore.h"
#include "estimate/HeadModel.h"
#include "estimate/MaterialEstimate.h"

#include "LayerSection/PrinterRecords.h"
#include "VxBuildProperies/PrinterExports.h"
#include "platform/Folders.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <strings.h>
#include <utility>

using platform::format::Format;

namespace {

// Tanks the printer reports in whole grams: the log shows them as such.
int WholeGrams(float mg) {
    // Rounds to the nearest gram, halves away from zero: 1499 mg gives 1, 1500 mg gives 2.
    return int(std::lround(double(mg) / 1000));
}

// Channel 0 is the main model material, so the further ones can number at most one less than the
// channels. Callers index model[k] up to this result, which the clamp keeps in range.
int ExtraChannels(int extraMaterials) {
    return std::clamp(extraMaterials, 0, kMaxModelChannels - 1);
}

} // namespace

// Adds the material lost to maintenance over the given time to the calculated amounts and returns
// that waste. CalcMaintenanceTime is called only for the waste it writes through the pointer. The
// channel count passed on includes the main material, hence the extra one.
float BookMaintenanceWaste(MaterialAmounts& calculated, const Machine_Var& machine, double seconds,
                           bool addLongPurge, int extraMaterials) {
    // Must start at 0: if no waste is written, nothing is booked and 0 is returned.
    float waste = 0;
    CalcMaintenanceTime(machine, seconds, &waste, addLongPurge);
    if (waste > 0)
        AddMaintenanceWaste(calculated, waste, ExtraChannels(extraMaterials) + 1,
                            IsTrivaneMachine(machine.PrinterType));
    return waste;
}

bool TanksBelowEstimate(const CPrinterState& tanks, const MaterialAmounts& estimated,
                        int extraMaterials) {
    // Without valid weights there is nothing to compare, so no shortage is reported.
    if (tanks.bWeightsInvalid)
        return false;
    // A tank must hold the estimate plus this reserve: for 500 mg needed, 509 mg is short and 510
    // mg is enough.
    constexpr float kSpareMg = 10;
    // A negative weight counts as no reading and never as a shortage.
    const auto below = [](float tankMg, float neededMg) {
        return tankMg >= 0 && tankMg < neededMg + kSpareMg;
    };
    if (below(tanks.modelWeightMg, estimated.model[0]) ||
        below(tanks.supportWeightMg, estimated.support))
        return true;
    // Only tanks the printer reported are compared. Additional tank k feeds model channel k + 1,
    // because channel 0 has its own weight field.
    const int extra = std::min(ExtraChannels(extraMaterials), tanks.additionalTanksReported);
    for (int k = 0; k < extra && k < kMaxAdditionalTanks; ++k)
        if (below(tanks.additionalWeightMg[std::size_t(k)], estimated.model[std::size_t(k + 1)]))
            return true;
    return false;
}

// Returns the log entries in order: the tanks when their weights are valid, the main estimate,
// then one entry for each further material.
std::vector<std::string> SendStartLines(const SendStartEstimate& estimate,
                                        const CPrinterState& tanks, int extraMaterials) {
    std::vector<std::string> lines;
    const int extra = ExtraChannels(extraMaterials);
    // Empty when no end flag is set, so the main entry then finishes after the building time.
    const std::string end =
        estimate.end.flags != 0
            ? Format("\r\nEstimated 'till EOL' Time: %s\r\nEstimated 'EOL' slice#: %d",
                     SecondsToHMS(estimate.end.timeS).c_str(), estimate.end.slice)
            : std::string();
    if (!tanks.bWeightsInvalid) {
        std::string line =
            Format("\r\nModel Tank: %d g\r\nSupport Tank: %d g", WholeGrams(tanks.modelWeightMg),
                   WholeGrams(tanks.supportWeightMg));
        // Tank index 0 is labelled Model2, matching channel 1 in the estimate entries below.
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
    // The monitor hears 1 for a shortage and 0 for enough; with invalid weights it gets no
    // message, so neither is claimed.
    if (!tanks.bWeightsInvalid)
        app.PostMonitor(
            {1030, TanksBelowEstimate(tanks, estimate.materials, extraMaterials) ? 1 : 0, 0, {}});
    for (const std::string& line : SendStartLines(estimate, tanks, extraMaterials))
        app.Log().DebugLine(line);
    // Only the process's main application object feeds the estimate dialog, and only while there
    // is one. The amounts go as whole grams: adding 0.5 before the cast turns 12.6 into 13.
    if (&app == &TheApp() && TheEstimateStore().HasEstimateDialog())
        TheEstimateStore().PostEstimateDialog({1027,
                                               int64_t(estimate.materials.model[0] / 1000 + 0.5f),
                                               int64_t(estimate.materials.support / 1000 + 0.5f),
                                               {}});
}

// Names the printer does not report become empty strings, which MaterialChangedDuringJob takes as
// unknown and skips.
JobMaterials JobMaterialsOf(const CPrinterState& printer) {
    if (!printer.printerData)
        return {};
    return {printer.printerData->modelMaterial.value_or(""),
            printer.printerData->supportMaterial.value_or("")};
}

// Returns the refusal text for the first material that changed, model before support, or an empty
// string when none did. It only logs and reports; stopping the job is up to the caller.
std::string MaterialChangedDuringJob(CLayerSectionApp& app, const CPrinterState& printer,
                                     const JobMaterials& job) {
    if (!printer.printerData)
        return {};
    // The entries hold references into the printer state and the job's names, so both must outlive
    // the table, as the parameters do here.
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
        // A change needs a known name on both sides. Case is ignored, so "Resin A" and "RESIN A"
        // are the same material.
        if (!m.now || m.now->empty() || m.was.empty() ||
            strcasecmp(m.now->c_str(), m.was.c_str()) == 0)
            continue;
        app.Log().WriteLogStr(Format(m.change, m.was.c_str(), m.now->c_str()), 0);
        app.Log().WriteLogStr(m.refused, 0);
        return m.refused;
    }
    return {};
}

// The type the printer itself reports wins; the station's setting serves only until a version is
// known.
int PrinterMachineType(const CPrinterState& printer, int stationType) {
    return printer.version ? printer.version->machineType : stationType;
}

std::vector<std::uint8_t> PrinterJobHeader(const PrinterProtocol::JobHeader& header,
                                           const CPrinterState& printer, int machineType,
                                           int jobType, int extraMaterials,
                                           const std::string& currentMaterial) {
    // Other machines get the plain header, without job type or material list.
    if (!CLayerSectionApp::IsMultiMaterialMachine(machineType, &printer) && !IsSorel(machineType))
        return PrinterProtocol::JobHeaderPayload(header);
    const std::vector<std::string> loaded =
        printer.printerData ? printer.printerData->additionalMaterials : std::vector<std::string>{};
    // Only the low byte of the job type is sent, raised by one: 0 goes out as 1, 0x102 as 3.
    return PrinterProtocol::MultiJobHeaderPayload(
        header, (jobType & 0xFF) + 1, JobHeaderMaterials(extraMaterials, loaded, currentMaterial));
}

// Sets only the fields that depend on printer, job and settings; others, such as buildResX, keep
// the caller's values.
void SetPrinterPacking(SlicePacketOptions& packing, const CLayerSectionApp& app,
                       const CPrinterState& printer, int machineType, int extraMaterials) {
    packing.protocolVersion = printer.protocolVersion;
    packing.extraMaterials = extraMaterials;
    // A job with further materials forces the multi-material layout, whatever the machine type
    // says.
    packing.multiMaterialMachine =
        extraMaterials > 0 || CLayerSectionApp::IsMultiMaterialMachine(machineType, &printer);
    packing.printerType = machineType;
    packing.fillGaps = app.Settings().compose.fillGaps != 0;
    packing.compress = app.Settings().compressionType != 0;
    packing.flipModelSupport = app.Settings().flipModelSupport;
}

// The resolution is logged on every call, but the rectangle only when it differs from the last one
// logged, whichever job or application that came from.
void LogSlicePacket(CLayerSectionApp& app, int slice, float buildResX, const SliceRect& rect,
                    bool empty) {
    static std::mutex logged;
    static SliceRect last;
    CBuildLog& log = app.Log();
    log.WriteLogStr(Format("Slice Bitmap Resolution %f DPI", double(buildResX)), 1);
    if (empty)
        log.WriteLogStr(Format("Slice #: %d is empty", slice), 1);
    // Comparing, storing and logging stay under one lock, so concurrent calls cannot log the same
    // change twice or out of order.
    std::lock_guard<std::mutex> lock(logged);
    if (rect == last)
        return;
    last = rect;
    log.WriteLogStr(
        Format("Rect: X=%d, Y=%d, W=%d, H=%d", int(rect.x), int(rect.y), int(rect.w), int(rect.h)),
        1);
}

// Writes tightly packed one-bit rows as a monochrome BMP in the temp folder, replacing a file of
// that name. Widths must be a multiple of 8, since source rows are taken as whole bytes.
bool SaveDebugBitmap(const std::string& name, const std::uint8_t* data, int width, int height) {
    if (!data || width <= 0 || height <= 0 || width % 8 != 0)
        return false;
    const std::size_t rowBytes = std::size_t(width) / 8;
    // BMP rows are padded to four bytes: a width of 40 gives 5 data bytes and a stride of 8.
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    // File header, info header and two palette entries put the pixels at byte 62.
    const std::size_t offset = 14 + 40 + 8;
    const std::size_t image = stride * std::size_t(height);
    // Keeps the total within a signed 32-bit size, so the header fields written below cannot
    // overflow.
    if (offset + image > 0x7FFFFFFF)
        return false;
    // Zero filling supplies the row padding, the black palette entry and the header fields not set
    // below.
    std::vector<std::uint8_t> f(offset + image, 0);
    // BMP numbers are little-endian; writing byte by byte gives that order on any host.
    auto put32 = [&f](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, std::uint32_t(f.size()));
    put32(10, std::uint32_t(offset));
    put32(14, 40);
    put32(18, std::uint32_t(width));
    // A positive height means bottom-up rows, so the first source row appears at the bottom of the
    // picture.
    put32(22, std::uint32_t(height));
    f[26] = 1; // planes
    f[28] = 1; // bits a pixel
    put32(34, std::uint32_t(image));
    put32(46, 2);
    put32(58, 0x00FFFFFF); // entry 0 black, 1 white
    for (int y = 0; y < height; ++y)
        std::memcpy(f.data() + offset + stride * std::size_t(y), data + rowBytes * std::size_t(y),
                    rowBytes);
    std::ofstream out(platform::folders::TempFolder() + "/" + name,
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return bool(out);
}

// In debug mode, dumps the layer's planes as they were before packing, then the planes read back
// from the frame, so the two can be compared.
void DumpSlicePacket(const CLayerSectionApp& app, const SliceLayer* layer,
                     const SlicePacketOptions& packing, int slice, bool carpet,
                     const std::vector<std::uint8_t>& frame) {
    if (!app.m_nDebugMode)
        return;
    const int extra = std::clamp(packing.extraMaterials, 0, 2);
    if (layer && !carpet) {
        // The width comes from the row bytes, padding included, so it is a multiple of 8 as
        // SaveDebugBitmap requires.
        const int w32 = int(layer->RowBytes() * 8);
        const std::string suffix = Format("_#%d_Resolution=%f  width=%d  trayH=%d.bmp", slice,
                                          double(packing.buildResX), w32, layer->rows);
        const std::pair<const char*, int> planes[] = {
            {"Model", 0}, {"Support", 2}, {"Model2", 3}, {"Model3", 4}};
        // Without further materials only planes 0 and 2 qualify; one adds plane 3, two add plane
        // 4. Absent planes are skipped.
        for (const auto& [name, plane] : planes)
            if (plane < 3 + extra && layer->planes[std::size_t(plane)])
                SaveDebugBitmap(name + suffix, layer->planes[std::size_t(plane)], w32, layer->rows);
    }
    // Compressed frames are not read back, so only the layer's planes are dumped for them.
    if (packing.compress)
        return;
    SlicePacketContent content;
    std::string error;
    // Version and machine kind must be those the frame was packed with; a frame that does not
    // parse leaves no files.
    if (!ParseSlicePacket(frame.data(), frame.size(), packing.protocolVersion,
                          packing.multiMaterialMachine, content, error))
        return;
    // These names carry no slice number, so each packet overwrites the files of the one before.
    const char* names[] = {"Model1.bmp", "Support.bmp", "Model2.bmp", "Model3.bmp"};
    // Layers packed at once write the same files: one after the other.
    static std::mutex writing;
    std::lock_guard<std::mutex> lock(writing);
    const std::string prefix = carpet ? "Carpet-" : "";
    for (std::size_t k = 0; k < content.planes.size() && k < 4; ++k) {
        // The records go out support first with "Flip Model Support".
        const std::size_t which = k < 2 && packing.flipModelSupport ? 1 - k : k;
        const SlicePacketContent::Record& r = content.planes[k];
        // The result is ignored: a plane that cannot be saved, such as one 12 pixels wide, is left
        // out and the rest still go.
        SaveDebugBitmap(prefix + names[which], r.rows.data(), r.rect.w, r.rect.h);
    }
}
