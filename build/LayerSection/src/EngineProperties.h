#pragma once
// The engine's settings taken from the properties library: the current
// process record, the station's log settings and the log folder, and the
// engine's entry points registered for the properties library's calls.
#include "LayerSectionApp.h"

#include "VxBuildProperies/Machine_Var.h"

// The current records and log settings of the process (the properties
// library reads the configuration of the data folder on its first call).
// The materials keep the values of `base`; the tray box too when the
// station's "VxStudio.ini" has none.
EngineSettings LoadEngineSettings(const EngineSettings& base = {});

// The tray box of a station's ini file ([VxTray] "MinX" ... "MaxZ"; Y
// stretched by the head's resolution over 300 dpi) into `box` (min X, max X,
// min Y, max Y, min Z, max Z); false, `box` unchanged, without a box there.
bool ReadTrayBox(const std::string& iniPath, float headDpi, float box[6]);

// The X and Y resolution factors and the interleaving of Y into `settings`:
// factors other than 1 build at 300 dpi in Y; a machine that prints 300 dpi
// in Y with a record that builds 600 interleaves (compose.halfY, ResolutionY
// of a 600 dpi row).
void ApplyResolutionMode(EngineSettings& settings, const Machine_Var& machine, int xFactor,
                         int yFactor);

// The log folder: the data folder + "/Log", created.
std::string GetLogFolder();

// The printer's machine record `machine`, given by a caller in place of a
// link to it, laid over `settings`: the record and the printer model it
// names, the X resolution the printer builds at and the Y interleaving.
void ApplyGivenMachine(EngineSettings& settings, const Machine_Var& machine);

// The settings a station builds (and estimates) a tray with: the station's
// records with the tray's materials, a plain 600 x 300 dpi, 0.03 mm record
// where the configuration has none, and the one-lamp variant of the mode for
// a tray one UV lamp can cure. A machine record given to the engine
// (bSetEmbededParams) stands for the station's.
EngineSettings StationEngineSettings(const std::string& tray);
