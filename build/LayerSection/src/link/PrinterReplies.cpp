/*
 * Decodes printer replies into structures and produces the log text that goes with them. The
 * parsers clear their output, check the length, then read fixed offsets, so a reply that is too
 * short returns false and leaves defaults behind. Status replies work differently: they update a
 * lasting state, where a weight that can't be used usually leaves the previous one in place. The
 * raw status record is kept there too, and MachineStatusOf rebuilds the structure from it.
 */
#include "LayerSection/PrinterReplies.h"

#include "LayerSection/MachineStatus.h"
#include "LayerSection/PrinterProtocol.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace PrinterProtocol;

namespace {

// Heavier readings are logged and ignored. Accepted grams are stored as milligrams, so the largest
// stored weight is 50,000,000.
constexpr std::uint32_t kMaxTankGrams = 50000;

// The attribute lets the compiler check arguments against literal formats. Formats passed at run
// time, as in the tank lambda below, escape that check and must be matched by hand.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off, so long material names can shorten a log entry.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

std::string TimeText(std::time_t t) {
    std::tm tm{};
    // localtime_r fills the caller's structure, so threads don't share a static buffer.
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%X on %x", &tm);
    return buf;
}

// A float from the printer as an integer: truncated, with what no int holds (NaN, huge values)
// clamped instead of being undefined.
std::int32_t TruncateToInt(float v) {
    if (!(v == v))
        return 0;
    // As a float this constant rounds to 2147483648, the first value too large for the integer, so
    // equality has to be caught as well.
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Needs 46 readable bytes, which both callers check first. Bytes 32 to 39 hold the resolutions and
// are left out because the two replies don't decode them alike.
void ReadCommonFields(const std::uint8_t* p, CPrinterData& out) {
    out.time = GetI32(p);
    out.numScatterNozzles = GetI32(p + 4);
    out.longPurgePeriod = GetI32(p + 8);
    out.shortPurgePeriod = GetI32(p + 12);
    out.extraPurgePeriod = GetI32(p + 16);
    out.wipePeriod = GetI32(p + 20);
    out.fireAllPeriod = GetI32(p + 24);
    out.averageLayer0 = GetF32(p + 28);
    out.usePassMask = p[40];
    out.yScanMode = p[41];
    out.yInterlace = GetI32(p + 42);
}

} // namespace

std::string PrinterTimeText(std::time_t t) {
    return TimeText(t);
}

// Yields one entry, or two when the material names and axis values arrived. Missing optional
// values in the first entry print as 0, just like a reported zero.
std::vector<std::string> PrinterDataLogLines(const CPrinterData& d, std::time_t received) {
    std::vector<std::string> lines;
    lines.push_back(Printf(
        "PrinterData received at %s:\r\n"
        "         PassMaskUsed = %d; YScanMode = %d; YInterlace = %d;\r\n"
        "         ScatterNozzles = %d; MaxScatter = %d;\r\n"
        "         Purge periods: Long = %d; Short = %d; Extra = %d; "
        "Wipe = %d; FireAll = %d;\r\n"
        "         Layer thickness (um): HQ = %f; HS = %f",
        TimeText(received).c_str(), int(d.usePassMask), int(d.yScanMode), int(d.yInterlace),
        int(d.numScatterNozzles), int(d.maxScatter.value_or(0)), int(d.longPurgePeriod),
        int(d.shortPurgePeriod), int(d.extraPurgePeriod), int(d.wipePeriod), int(d.fireAllPeriod),
        double(d.averageLayer0), double(d.averageLayer1.value_or(0.0f))));
    // The axis values come with the support material's name: a reply short of them holds none.
    if (d.supportMaterial && d.speedX && d.yStepsPerPixel)
        lines.push_back(Printf("         Model Liquid: %s\r\n         Support Liquid: %s\r\n"
                               "         X Velocity %f\r\n         Y Steps per pixel %f",
                               d.modelMaterial.value_or("").c_str(), d.supportMaterial->c_str(),
                               double(*d.speedX), double(*d.yStepsPerPixel)));
    return lines;
}

std::string MaterialDataLogLine(const CPrinterData& d) {
    return Printf("CMD_RESIN_DATA received with AtLeastDelayTimeBetweenLayers=%d\r\n",
                  int(d.atLeastDelayTimeBetweenLayers.value_or(0)));
}

// Accepts replies of several lengths, each threshold adding the fields that end there. A 66-byte
// reply, for example, gives both layer thicknesses and the tray values but no material names.
// Fields not reached stay unset, which the Apply functions take as a sign to keep their old
// values.
bool ParsePrinterData(const std::uint8_t* p, std::size_t n, int protocolVersion,
                      CPrinterData& out) {
    out = CPrinterData{};
    if (n < 46)
        return false;
    ReadCommonFields(p, out);
    if (n >= 50)
        out.averageLayer1 = GetF32(p + 46);
    if (n >= 66) {
        out.maxScatter = GetI32(p + 50);
        out.trayRearMm = GetU32(p + 54);
        out.trayFrontMm = GetU32(p + 58);
        out.trayYSizeMm = GetU32(p + 62);
    }
    if (n >= 98)
        out.modelMaterial = GetName(p + 66, kNameField);
    // The resolutions lie within the first 46 bytes but are only reported for replies this long.
    // ApplyPrinterData therefore gets the resolution together with the speed and Y steps, or none
    // of them.
    if (n >= 138) {
        // From protocol version 7 these four bytes are a float, before that an unsigned integer.
        // The bytes of 600.0f read as an integer would give 1142292480.
        out.modelResolutionX =
            protocolVersion >= 7 ? GetF32(p + 32) : static_cast<float>(GetU32(p + 32));
        out.modelResolutionY = static_cast<float>(GetU32(p + 36));
        out.supportMaterial = GetName(p + 98, kNameField);
        out.speedX = GetF32(p + 130);
        out.yStepsPerPixel = GetF32(p + 134);
    }
    if (n >= 142) {
        // Set even when the count is zero, so an empty list can be told from a reply without one.
        out.additionalListed = true;
        // Names are read only as far as the reply reaches, whatever count it announces.
        int count = GetI16(p + 138);
        for (int k = 0; k < count; ++k) {
            std::size_t at = 142 + kNameField * std::size_t(k);
            // A count of 5 with room for two whole names gives two; a negative count never enters
            // the loop.
            if (at + kNameField > n)
                break;
            out.additionalMaterials.push_back(GetName(p + at, kNameField));
        }
    }
    return true;
}

bool ParseMaterialData(const std::uint8_t* p, std::size_t n, CPrinterData& out) {
    out = CPrinterData{};
    // The first 78 bytes are required as a whole, so after success all fields up to the delay time
    // are set, and only the four trailing ones remain optional.
    if (n < 78)
        return false;
    ReadCommonFields(p, out);
    out.modelResolutionX = static_cast<float>(GetU32(p + 32));
    out.modelResolutionY = static_cast<float>(GetU32(p + 36));
    out.averageLayer1 = GetF32(p + 46);
    out.maxScatter = GetI32(p + 50);
    out.trayRearMm = GetU32(p + 54);
    out.trayFrontMm = GetU32(p + 58);
    out.trayYSizeMm = GetU32(p + 62);
    out.speedX = GetF32(p + 66);
    out.yStepsPerPixel = GetF32(p + 70);
    out.atLeastDelayTimeBetweenLayers = GetI32(p + 74);
    // The longer form's fields, each only when the reply holds it whole.
    if (n >= 82)
        out.accelX = GetF32(p + 78);
    if (n >= 86)
        out.accelY = GetF32(p + 82);
    if (n >= 90)
        out.maxSpeedY = GetF32(p + 86);
    // This field arrives as a float but is kept as an integer: 2.9 becomes 2.
    if (n >= 94)
        out.yInterlaceB = TruncateToInt(GetF32(p + 90));
    return true;
}

bool ParsePrinterVersion(const std::uint8_t* p, std::size_t n, CPrinterVersion& out) {
    out = CPrinterVersion{};
    if (n < 37)
        return false;
    out.time = GetI32(p);
    out.protocolText = GetName(p + 4, 32);
    out.machineType = p[36];
    // The software text takes whatever follows the type byte; a 37-byte reply leaves it empty.
    out.softwareText = GetName(p + 37, n - 37);
    // Only the leading digits count, so "7.2" gives 7, and text without a number gives 0.
    out.protocolVersion = static_cast<int>(std::strtol(out.protocolText.c_str(), nullptr, 10));
    return true;
}

// Keeps the first dot and drops later ones, so a dotted version becomes one decimal number:
// "1.10.8" is joined as "1.108". Parts aren't padded, so "1.2" ranks above "1.10", which reads as
// 1.1.
double ParseVersionNumber(const std::string& text) {
    std::string joined;
    std::size_t start = 0;
    bool first = true;
    // Equality admits one more, empty part for empty text or a trailing dot; the missing next dot
    // then ends the loop.
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        std::string part =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        joined += part;
        if (first) {
            joined += '.';
            first = false;
        }
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    double value = std::strtod(joined.c_str(), nullptr);
    // Text that doesn't yield a number, and an actual zero, both fall back on this version.
    return value == 0.0 ? 1.108 : value;
}

// Updates the state from one status reply and appends log lines to those already in the list. It
// returns false only for a reply too short to use, which leaves the state unchanged.
bool ApplyStatusReplyLines(const std::uint8_t* p, std::size_t n, std::time_t now,
                           CPrinterState& state, std::vector<std::string>& lines) {
    if (n < 45) {
        lines.push_back(Printf("Status reply of %zu bytes is too short: ignored", n));
        return false;
    }
    std::memcpy(state.statusRecord.data(), p, 45);
    std::int32_t stamp = static_cast<std::int32_t>(now);
    // The printer's first four bytes are replaced by the local reception time, so the stored
    // record tells when it arrived here.
    std::memcpy(state.statusRecord.data(), &stamp, 4);
    state.bStatusReceived = true;
    ++state.statusReplies;
    CMachineStatus status;
    // The structure is laid directly over the bytes after the time, so its size and field order
    // must match the reply; with 45 bytes guaranteed, it may take up 41 at most.
    std::memcpy(&status, p + 4, sizeof status);
    // Weighing disabled on either main tank invalidates the weights as a whole.
    state.bWeightsInvalid = status.modelTankState == kTankWeighingDisabled ||
                            status.supportTankState == kTankWeighingDisabled;
    int announced = n >= 47 ? GetI16(p + 45) : 0;
    lines.push_back(Printf("CMD_STATUS received at %s, NumberOfAdditionalModelResins=%d",
                           TimeText(now).c_str(), announced));
    if (state.bWeightsInvalid) {
        lines.push_back(Printf("Container Weight disabled, received at %s", TimeText(now).c_str()));
        // Only the waste weight is marked with -1. The early return leaves the other weights and
        // the additional tank count at their last values.
        state.wasteWeightMg = -1;
        return true;
    }
    auto tank = [&](std::uint8_t tankState, std::uint32_t grams, float& weightMg,
                    const char* rangeText, const char* removedText) {
        // Any state but present is logged as removed, and the last known weight stays. The
        // disabled state can't get here, because it returned above.
        if (tankState == kTankPresent) {
            if (grams <= kMaxTankGrams)
                weightMg = float(grams) * 1000.0f;
            else
                lines.push_back(Printf(rangeText, (unsigned long)grams));
        } else {
            lines.push_back(Printf(removedText, TimeText(now).c_str()));
        }
    };
    tank(status.modelTankState, status.modelWeight, state.modelWeightMg,
         "Model Container Weight is out of range: ignored.\r\n(MCW= %lu)",
         "Model Tank removed, received at %s");
    tank(status.supportTankState, status.supportWeight, state.supportWeightMg,
         "Support Container Weight is out of range: ignored.\r\n(SCW= %lu)",
         "Support Tank removed, received at %s");
    // Waste has its own branches because its disabled state affects this tank alone and sets -1. A
    // removed tank keeps its last weight, and other states pass without a log line.
    if (status.wasteState == kTankPresent) {
        if (status.wasteWeight <= kMaxTankGrams)
            state.wasteWeightMg = float(status.wasteWeight) * 1000.0f;
        else
            lines.push_back(Printf("Waste Container Weight is out of range: ignored.\r\n(SCW= %lu)",
                                   (unsigned long)status.wasteWeight));
    } else if (status.wasteState == kTankRemoved) {
        lines.push_back(Printf("Waste Tank removed, received at %s", TimeText(now).c_str()));
    } else if (status.wasteState == kTankWeighingDisabled) {
        lines.push_back(Printf("Waste Tank disabled, received at %s", TimeText(now).c_str()));
        state.wasteWeightMg = -1;
    }
    // A reply this short has no room for the additional tanks, so their weights are reset instead
    // of being kept.
    if (n < 49) {
        state.additionalWeightMg.fill(0);
        state.additionalTanksReported = 0;
        return true;
    }
    // The count comes from the printer: only the tanks the engine keeps and the reply holds.
    int count = announced < 0 ? 0 : announced;
    int kept = 0;
    for (int k = 0; k < count && k < kMaxAdditionalTanks; ++k) {
        // Each tank takes five bytes, a state and a four-byte weight: tank 1 has its state at 54
        // and its weight from 55.
        std::size_t at = 49 + 5 * std::size_t(k);
        if (at + 5 > n)
            break;
        // Counted before the state is checked, so a listed tank that isn't present still adds to
        // the total while its earlier weight stays.
        ++kept;
        if (p[at] != kTankPresent)
            continue;
        std::uint32_t grams = GetU32(p + at + 1);
        // The log numbers additional tanks from 2, so index 0 appears as "Model 2".
        if (grams <= kMaxTankGrams)
            state.additionalWeightMg[k] = float(grams) * 1000.0f;
        else
            lines.push_back(
                Printf("Model %d Container Weight is out of range: ignored.\r\n(SCW= %lu)", k + 2,
                       (unsigned long)grams));
    }
    state.additionalTanksReported = kept;
    return true;
}

CMachineStatus MachineStatusOf(const CPrinterState& state) {
    CMachineStatus status;
    // Skips the four-byte reception time, mirroring the copy in ApplyStatusReplyLines. Until
    // bStatusReceived is set, the record holds no printer data.
    std::memcpy(&status, state.statusRecord.data() + 4, sizeof status);
    return status;
}
