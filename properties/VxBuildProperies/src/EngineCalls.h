#pragma once
// The build engine's registered entry points, as the library's code calls them.
// Each call checks its entry at the moment of the call, so an entry point
// registered after this library loaded is found. Thread rule: any thread.
#include "VxBuildProperies/EngineProvider.h"

namespace engine {

// A copy of the entries registered now (every entry null when none are).
EngineProvider Current();

// The log writer; false (nothing written) when none is registered.
bool WriteLog(const char* text, int debugOnly);

} // namespace engine
