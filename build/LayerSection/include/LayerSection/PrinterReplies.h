#pragma once
// What the printer's reply frames carry, parsed within their length field only, and the state
// of the printer as the replies leave it. Any thread for the parsers; CPrinterState follows the
// thread rule of the link that owns it.

#include "LayerSection/MachineStatus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The additional model tanks the engine keeps; a status reply announcing more is read up to this.
constexpr int kMaxAdditionalTanks = 7;

// Printer data of a mode (reply 'O') or material printer data (reply 'V'); a field is present
// only when the reply's length reaches it.
struct CPrinterData {
    std::int32_t time = 0;
    std::int32_t numScatterNozzles = 0, longPurgePeriod = 0, shortPurgePeriod = 0,
                 extraPurgePeriod = 0, wipePeriod = 0, fireAllPeriod = 0;
    float averageLayer0 = 0;
    std::uint8_t usePassMask = 0, yScanMode = 0;
    std::int32_t yInterlace = 0;
    // The two raw words of the model resolution: uint32 before protocol 7, float from 7 on for X.
    std::optional<float> modelResolutionX, modelResolutionY;
    std::optional<float> averageLayer1;
    std::optional<std::int32_t> maxScatter;
    std::optional<std::uint32_t> trayRearMm, trayFrontMm, trayYSizeMm;
    std::optional<std::string> modelMaterial, supportMaterial;
    std::optional<float> speedX, yStepsPerPixel;
    std::vector<std::string> additionalMaterials; // 'O' only
    // The reply reached the list of further materials (an empty list then
    // says the printer holds none).
    bool additionalListed = false;
    // 'V' only
    std::optional<std::int32_t> atLeastDelayTimeBetweenLayers;
    std::optional<float> accelX, accelY, maxSpeedY;
    std::optional<std::int32_t> yInterlaceB;
};

// Parses 'O'; false when the reply is too short for its fixed part (46 bytes).
bool ParsePrinterData(const std::uint8_t* payload, std::size_t bytes, int protocolVersion,
                      CPrinterData& out);
// Parses 'V'; false when shorter than 78 bytes.
bool ParseMaterialData(const std::uint8_t* payload, std::size_t bytes, CPrinterData& out);

// The build-log lines of a printer data reply ('O'): its head and pass values, then, when the
// reply reached them, the materials it holds and its axis values.
std::vector<std::string> PrinterDataLogLines(const CPrinterData& data, std::time_t received);
// The debug-log line of a material data reply ('V').
std::string MaterialDataLogLine(const CPrinterData& data);

// The printer version of reply 'N'.
struct CPrinterVersion {
    std::int32_t time = 0;
    std::string protocolText;
    int protocolVersion = 3;
    int machineType = 0;
    std::string softwareText;
};
bool ParsePrinterVersion(const std::uint8_t* payload, std::size_t bytes, CPrinterVersion& out);

// The software version text as a number: the first part, a point, the further parts joined
// ("2.3.1" gives 2.31); 1.108 when there is no number.
double ParseVersionNumber(const std::string& text);

struct CPrinterState {
    // Status reply: bytes 0-3 the host's receive time, 4-44 the CMachineStatus record.
    std::array<std::uint8_t, 45> statusRecord{};
    bool bStatusReceived = false;
    int statusReplies = 0; // status replies read so far on this link
    bool bWeightsInvalid = true;
    float modelWeightMg = 0, supportWeightMg = 0, wasteWeightMg = 0;
    std::array<float, kMaxAdditionalTanks> additionalWeightMg{};
    int additionalTanksReported = 0;

    bool bSliceRequested = false;
    bool bJobEnd = false;
    bool bPrinterStopped = false; // 'D' arrived
    std::int16_t printerStopSlice = -2;
    int stopReason = 0;
    std::int32_t totalPasses = 0, printedPasses = 0;
    std::uint8_t endOfLiquidType = 0;
    std::time_t onlineTime = 0;
    std::int32_t buildTotalPasses = 0, buildActualPasses = 0; // reply 'W'

    int protocolVersion = 3;
    bool bProtocolAbove3 = false;
    std::optional<CPrinterVersion> version;
    std::optional<CPrinterData> printerData;  // last 'O'
    std::optional<CPrinterData> materialData; // last 'V'
};

// The printer status record of the last status reply (bytes 4-44 of statusRecord), as
// GetMachineStatus hands it out.
CMachineStatus MachineStatusOf(const CPrinterState& state);

// A time as the printer's reply lines in the build log write it ("... received at %s").
std::string PrinterTimeText(std::time_t t);

// Applies a status reply ('A') to the state; `log` receives the build-log lines. Returns false
// (nothing changed) for a reply shorter than 45 bytes.
template <class Log>
bool ApplyStatusReply(const std::uint8_t* payload, std::size_t bytes, std::time_t now,
                      CPrinterState& state, Log&& log);
bool ApplyStatusReplyLines(const std::uint8_t* payload, std::size_t bytes, std::time_t now,
                           CPrinterState& state, std::vector<std::string>& lines);

template <class Log>
bool ApplyStatusReply(const std::uint8_t* payload, std::size_t bytes, std::time_t now,
                      CPrinterState& state, Log&& log) {
    std::vector<std::string> lines;
    bool ok = ApplyStatusReplyLines(payload, bytes, now, state, lines);
    for (const std::string& line : lines)
        log(line);
    return ok;
}
