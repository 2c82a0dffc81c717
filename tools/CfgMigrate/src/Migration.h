#pragma once
// The configuration migration after an upgrade: the installed migration
// program is started on the station's backup with the installation's folder,
// the kind of station and its printer's machine type.
#include <string>

namespace cfgmigrate {

// The machine type of the station's backup machine ini ("varno.ini" of
// DATA/Config/Backup): [Machine Settings] "Chosen Machine Type", when below 0
// "Machine Type", else 2.
int BackupMachineType(const std::string& dataFolder);
// The same of any machine ini (the station's own: DATA/Config/varno.ini).
int MachineTypeOf(const std::string& machineIni);

// How a started program ended.
struct ProgramRun {
    bool started = false;
    bool overran = false; // ran past the limit (and was stopped)
    int exitCode = -1;    // its exit code, 128 + signal when a signal ended it
    std::string error;    // why it did not start
};

// Starts `program` with the single argument `argument` (an argument list:
// no shell reads it) and the data and ini folders in its environment, and
// waits at most `timeoutSec` seconds; a program still running then is ended.
ProgramRun RunProgram(const std::string& program, const std::string& argument,
                      const std::string& dataFolder, const std::string& iniFolder, int timeoutSec);

} // namespace cfgmigrate
