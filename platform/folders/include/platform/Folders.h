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

} // namespace platform::folders
