#pragma once
// The options of a tray build to the printer simulator.
#include "TrayBuild.h"
#include "link/PrinterSimProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simbuild {

// A layer's acknowledgement may take long on a loaded machine.
inline TrayBuildOptions SimulatorOptions(const PrinterSimProcess& sim) {
    TrayBuildOptions options;
    options.port = sim.Port();
    options.link.acknowledgeMs = 15000;
    return options;
}

// Each of `lines` is in what the simulator `said`, in this order.
inline void ExpectLinesInOrder(const std::string& said, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = said.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after " << at << " in\n" << said;
        at = found == std::string::npos ? at : found;
    }
}

} // namespace simbuild
