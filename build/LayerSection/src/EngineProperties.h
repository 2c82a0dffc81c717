#pragma once
// The engine's settings taken from the properties library: the current
// process record, the station's log settings and the log folder, and the
// engine's entry points registered for the properties library's calls.
#include "LayerSectionApp.h"

// The current records and log settings of the process (the properties
// library reads the configuration of the data folder on its first call).
// The tray box and the materials keep the values of `base`.
EngineSettings LoadEngineSettings(const EngineSettings& base = {});

// The log folder: the data folder + "/Log", created.
std::string GetLogFolder();
