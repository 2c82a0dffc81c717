#pragma once
// The reader plug-ins of the process: found once in the qdb folder, loaded on
// first use and kept loaded for the process (their objects may live in
// scenes until the end).
// Thread rule: any thread (own lock).
#include "qxscene/QCModelFilePluginAPI.h"

#include <memory>
#include <string>
#include <vector>

namespace qxscene {

// The folder searched: $QX_QDB_DIR, else "qdb" beside libqxscene (the build
// tree), else "plugins" beside it (an installation).
std::string PluginFolder();
// A new reader of the extension (lower case, no dot), or null when no
// plug-in takes it.
std::unique_ptr<QCModelFilePluginAPI> MakePluginReader(const std::string& ext);
bool HasPluginReader(const std::string& ext);
// The extensions plug-ins read, sorted.
std::vector<std::string> PluginExtensions();
// Forgets what was found, so the folder is searched again (tests).
void ResetPluginReaders();

} // namespace qxscene
