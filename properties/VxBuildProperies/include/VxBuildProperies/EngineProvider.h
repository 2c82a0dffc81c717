#pragma once
// The build engine's entry points that the properties library calls. The
// engine links this library, so the calls go the other way through this
// provider: the engine registers its functions when it loads and withdraws
// them (null) when it unloads. While an entry is not registered, the call that
// needs it is skipped and gives the neutral result a missing engine gives
// (no log line, no printer query: result 0, records left as read from the
// configuration files).
//
// Thread rule: any thread; registering while calls run is safe, and the entries
// registered stay callable until they are withdrawn.
#include "VxBuildProperies/VxBuildProperiesExport.h"

struct Machine_Var;

struct EngineProvider {
    // Writes a line to the build log (debugOnly 0) and always to the debug log.
    void (*WriteLogStr)(const char* text, int debugOnly) = nullptr;
    // Reads the printer's machine parameters into the record; non-zero on success.
    int (*bReadEmbededParams)(int printerArg, Machine_Var* record) = nullptr;
    // Reads the printer's parameters of `count` materials into the record.
    void (*ReadLiquidsParams)(Machine_Var* record, int resolutionType, const char* const* names,
                              int count) = nullptr;
    // Estimates a tray document: build time in seconds; material estimates in mg.
    int (*Estimate)(void* document, float* model, float* support, int count, int* fileSizeKb,
                    int* triangles) = nullptr;
};

// The entries are copied; null withdraws every entry.
extern "C" VXBUILDPROPERIES_API void RegisterEngineProvider(const EngineProvider* provider);
