#pragma once
// Where the system keeps its files. Thread rule: any thread.
#include <string>

namespace platform::folders {

// The temporary folder: $TMPDIR, else /tmp. No trailing slash.
std::string TempFolder();

// The common data folder: $VARNO_DATA_DIR, else $XDG_DATA_HOME/VarnoStudio,
// else $HOME/.local/share/VarnoStudio.
std::string DataFolder();

// The folder of the applications' ini file: $VARNO_INI_DIR, else
// $XDG_CONFIG_HOME/VarnoStudio, else $HOME/.config/VarnoStudio.
std::string IniFolder();

// The station of the machine's installation, which the packages keep and
// migrate: $VARNO_MACHINE_DATA_DIR, else ROOT/var/lib/varno for a program
// installed as ROOT/usr/bin/NAME; empty for a program that is not installed
// (one run from its build tree).
std::string MachineDataFolder();

// The folder of that station's "VxStudio.ini": $VARNO_MACHINE_INI_DIR, else
// ROOT/etc/varno for a program installed as ROOT/usr/bin/NAME; else empty.
std::string MachineIniFolder();

// A new file, or folder, of its own in `folder`: PREFIX, a number in
// upper-case hex digits taken from the clock's seconds, and `suffix`
// ("jqn5F3A.vrnzf"), made at once so that no two callers share it. Hex
// digits alone: the made part can never spell a word looked for in job
// paths (the dental cases' "dxd"), as letters drawn at random could. Empty
// when none can be made.
std::string MakeUniqueFile(const std::string& folder, const std::string& prefix,
                           const std::string& suffix);
std::string MakeUniqueFolder(const std::string& folder, const std::string& prefix);

} // namespace platform::folders
