#pragma once
// What a job's send loop does as sending starts, the same for a tray and for
// an image-series job. With the printer's tanks weighed, the long purge the
// printer starts the job with is booked as the job's consumption and the
// build monitor is told whether a tank holds less than the job needs (1030:
// 1, else 0; the monitor shows the material window for 1). The debug log gets
// the tanks and the job's estimate; an open estimate dialog the estimated
// grams (1027).
//
// Thread rule: the build thread.
#include "estimate/JobEstimate.h"

#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/PrinterReplies.h"
#include "LayerSection/SlicePacket.h"

#include <string>
#include <vector>

class CLayerSectionApp;

// The job's estimate as sending starts (all 0: the job has none).
struct SendStartEstimate {
    MaterialAmounts materials; // mg
    int timeS = 0;
    MaterialEnd end; // flags 0: no tank runs out during the job
};

// The purges of `seconds` of printing (and the long purge a job starts with
// when `addLongPurge`) booked into `calculated`: all to the model material
// and the support with one model material; with further model materials
// half to each of the first `extraMaterials` + 1 model channels and to the
// support (halved again on a three-material machine). Returns the waste (mg).
float BookMaintenanceWaste(MaterialAmounts& calculated, const Machine_Var& machine, double seconds,
                           bool addLongPurge, int extraMaterials);

// True when a model tank the job prints from (channel 0 and the first
// `extraMaterials` further tanks the printer reports) or the support tank
// holds less than the job's estimate for it + 10 mg. A weight the printer
// does not tell (below 0), or tanks not weighed, warn of nothing.
bool TanksBelowEstimate(const CPrinterState& tanks, const MaterialAmounts& estimated,
                        int extraMaterials);

// The debug log's plain lines as sending starts: the tanks (when weighed),
// the estimate (with the material end when one is foreseen), then the
// further model materials' estimates.
std::vector<std::string> SendStartLines(const SendStartEstimate& estimate,
                                        const CPrinterState& tanks, int extraMaterials);

// All of the above but the booking: 1030 to the build monitor when the tanks
// were weighed, the lines to the debug log and 1027 to an open estimate
// dialog (the process's engine only).
void AnnounceSendStart(CLayerSectionApp& app, const SendStartEstimate& estimate,
                       const CPrinterState& tanks, int extraMaterials);

// The materials a job started in (the printer's data as the job header
// went; empty: not told).
struct JobMaterials {
    std::string model, support;
};
JobMaterials JobMaterialsOf(const CPrinterState& printer);

// The printer now reports another model or support material than the job
// started in: both lines go to the build log and the second ("Can't change
// ... params while building", the job's error text) is returned; empty while
// the materials hold.
std::string MaterialChangedDuringJob(CLayerSectionApp& app, const CPrinterState& printer,
                                     const JobMaterials& job);

// The printer's machine type: its version reply's, else the station's.
int PrinterMachineType(const CPrinterState& printer, int stationType);

// The job header's bytes: multi-material and mixing printers, and those of
// kind 1, get the multi-material header with the job's mode (`jobType` + 1)
// and the further materials it prints in (the printer's list, as many as the
// job's `extraMaterials`; the current material when the printer names none);
// every other printer the plain header.
std::vector<std::uint8_t> PrinterJobHeader(const PrinterProtocol::JobHeader& header,
                                           const CPrinterState& printer, int machineType,
                                           int jobType, int extraMaterials,
                                           const std::string& currentMaterial);

// The slice packets' settings that follow the printer and the station: the
// protocol, the count field of multi-material machines (also whenever the
// job sends further records), the support gap of early printers, the
// station's record order ("Flip Model Support") and compression.
void SetPrinterPacking(SlicePacketOptions& packing, const CLayerSectionApp& app,
                       const CPrinterState& printer, int machineType, int extraMaterials);

// The debug log's lines of one packet as it leaves the packer, in the order
// the layers go out: the resolution it was made at, an empty layer, and its
// rectangle on the printer whenever that differs from the last one logged
// (one rectangle for the whole process, so a run of same-sized layers logs
// it once).
void LogSlicePacket(CLayerSectionApp& app, int slice, float buildResX, const SliceRect& rect,
                    bool empty);

// A plane as a monochrome bitmap file `name` in the temporary folder: rows of
// `width` pixels (bit 7 the leftmost), `height` of them, the first the
// picture's bottom row; a set pixel is white. False when it cannot be
// written.
bool SaveDebugBitmap(const std::string& name, const std::uint8_t* data, int width, int height);

// In debug mode, what a packet was made of, for a service engineer to look
// at in the temporary folder: the layer's planes before compression
// ("Model", "Support", "Model2", "Model3" with the slice, resolution, width
// and rows in the name; none for the carpet, whose planes the packer makes)
// and, when the packet is not compressed, its records as the printer takes
// them ("Model1.bmp", "Support.bmp", "Model2.bmp", "Model3.bmp", "Carpet-"
// before each for the carpet), replaced by every packet.
void DumpSlicePacket(const CLayerSectionApp& app, const SliceLayer* layer,
                     const SlicePacketOptions& packing, int slice, bool carpet,
                     const std::vector<std::uint8_t>& frame);
