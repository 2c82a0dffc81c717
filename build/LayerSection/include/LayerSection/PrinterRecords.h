#pragma once
// What the printer's data replies change in the machine and process records, and the job header
// values taken from them. Plain functions on the caller's records; any thread, one record at a
// time. Material changes (switching the build resin or support) stay with the engine: these
// functions only report the names.

#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/PrinterReplies.h"

#include <VxBuildProperies/Machine_Var.h>
#include <VxBuildProperies/MainFrame_Var.h>

#include <string>
#include <vector>

struct PrinterKind {
    bool machineTypeAbove2 = true;     // the printer reported machine type 2 or more
    bool isSorel = false;              // a machine of the kind that halves the X resolution
    bool ignoreYStepsPerPixel = false; // [Machine Settings] "Ignore Y Steps Per Pixel"
    bool multiMaterialMachine = false;
};

// Printer data of a mode (reply 'O') into the current machine record and the process record.
// Returns the half-resolution Y flag (printer Y resolution 300 with a build Y resolution of 600).
bool ApplyPrinterData(const CPrinterData& data, const PrinterKind& kind, Machine_Var& machine,
                      MainFrame_Var& process);

// Material printer data (reply 'V') into a target record; the tray values use the current
// record's head resolution and the speed its resolution type.
void ApplyMaterialData(const CPrinterData& data, const PrinterKind& kind,
                       const Machine_Var& current, Machine_Var& target);

// Job header values from the process record: resolution 1200 in the odd (high speed) modes else
// 600, doubled for the Sorel kind; one more slice when the carpet is sent as its own packet.
PrinterProtocol::JobHeader MakeJobHeader(const MainFrame_Var& process, const std::string& jobName,
                                         float trayHeightMm, int sliceCount, bool halfResolutionY,
                                         bool isSorel, int jobNumber);

// The additional model materials named in a multi-material job header: the printer's list (the
// current material when the printer named none and the job has some), as many as the job has.
std::vector<std::string> JobHeaderMaterials(int jobAdditionalMaterials,
                                            std::vector<std::string> printerList,
                                            const std::string& currentMaterial);
