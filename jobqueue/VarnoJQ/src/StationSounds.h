#pragma once
// The station's sounds for the server's alerts: a named sound ("JQ_Print
// Started.WAV") is played from the data folder's "Sounds" by the properties
// library, which follows the station's report settings (sound alerts on or
// off, the sound device). Desktop alerts go on to `alerts`.
// Thread rule: main thread (as the run loop that raises the alerts).
#include "ServerServices.h"

#include <memory>

std::shared_ptr<IServerAlerts> StationSounds(std::shared_ptr<IServerAlerts> alerts);
