#pragma once
// Stopping the station's queue servers before their files are replaced.
#include <string>

namespace cfgmigrate {

struct StopOptions {
    bool session = false; // the session bus instead of the system bus
    int timeoutSec = 30;  // how long the users' programs and the servers are waited for
    bool force = false;   // go on while the tray application runs
    // An installation into another root: only programs started from below
    // it are waited for and ended, and no bus is asked (the buses are this
    // machine's, and their servers are not that installation's).
    std::string root;
};

// Unless forced, waits while a user of the station runs the tray application
// ("waiting for USER to close VxStudio" once for each; "USER has not closed
// VxStudio" and 4 when the time is up); then asks both queue servers to exit
// over the bus, sends the signal SIGTERM to those still running after a
// moment ("ending NAME of USER"), waits for their processes, and prints
// "stopped" (0) or "still running NAME" (4).
int StopServices(const StopOptions& options);

} // namespace cfgmigrate
