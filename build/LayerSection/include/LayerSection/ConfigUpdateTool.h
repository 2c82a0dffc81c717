#pragma once
// The printer reports another machine type: either the workstation switches its configuration
// itself, or (same platform, protocol 5 or more) the configuration update tool "cfgmigrate"
// prepares the files first. The tool runs as a child process that is waited for with a limit.
// Any thread.

#include <string>

enum class MachineChange {
    None,                // same machine type
    SwitchConfiguration, // another platform or protocol below 5: switch at once
    RunUpdateTool,       // same platform, protocol 5 or more: "cfgmigrate" first, then switch
};

// platform types as the properties library gives them; a negative one counts as different.
MachineChange ClassifyMachineChange(int oldType, int newType, int protocolVersion, int oldPlatform,
                                    int newPlatform);

struct ConfigUpdateRun {
    bool bStarted = false;  // false: no tool in the folder (or it could not start); nothing waited
    bool bFinished = false; // false with bStarted: the limit passed; the tool keeps running apart
    int exitCode = -1;      // not looked at by the link; for the log
};

// Runs programFolder/"cfgmigrate" "/UpgradeParams" N and waits at most timeoutMs for it. A tool
// still running at the limit is left to finish on its own (and reaped), so that a slow migration
// is not cut off half-way through the configuration files. An empty folder means the folder of
// the running program.
ConfigUpdateRun RunConfigUpdateTool(std::string programFolder, int newMachineType, int timeoutMs);
