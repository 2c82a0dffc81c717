#pragma once
// The options of a tray build to the printer simulator.
#include "TrayBuild.h"
#include "link/PrinterSimProcess.h"

namespace simbuild {

// A layer's acknowledgement may take long on a loaded machine.
inline TrayBuildOptions SimulatorOptions(const PrinterSimProcess& sim) {
    TrayBuildOptions options;
    options.port = sim.Port();
    options.link.acknowledgeMs = 15000;
    return options;
}

} // namespace simbuild
