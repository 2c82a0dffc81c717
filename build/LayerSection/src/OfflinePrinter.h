#pragma once
// What a station that works without a printer takes its printer to be: the
// values a connected printer would report for the job's mode, made from the
// station's own records.
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"

#include <string>
#include <vector>

struct OfflinePrinterData {
    // The printer interleaves 300 dpi rows to build 600 dpi in Y.
    bool halfResolutionY = false;
    // The further model materials the printer is taken to hold (numbers 2,
    // 3, ... of the station), in order.
    std::vector<std::string> additionalMaterials;
};

// Fills `machine` (model resolutions, head passes, scattering and the
// further materials' names) and the pixel sizes of `process` from the
// process record's build resolutions. `kind1`: a printer of the kind that
// shifts its head bands (IsSorel). `furtherMaterials`: the station's model
// materials 2, 3, ... up to the number its machine type supports (empty
// names are skipped).
OfflinePrinterData OfflinePrinterDefaults(Machine_Var& machine, MainFrame_Var& process, bool kind1,
                                          const std::vector<std::string>& furtherMaterials);

// The same from the station's configuration (its machine type's kind and
// material count, its further model materials).
OfflinePrinterData StationOfflineDefaults(Machine_Var& machine, MainFrame_Var& process);
