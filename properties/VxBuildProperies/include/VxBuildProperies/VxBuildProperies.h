#pragma once
// The exported interface of the properties library: the current machine and
// process records of the process and the station settings, their reload, and
// the encoded configuration files. The library starts on the first call (the
// data folder and ini folder come from VARNO_DATA_DIR and VARNO_INI_DIR).
//
// Pointers returned point into the library's current records: callers never
// free them and may keep them for the life of the process. The current records
// are replaced as whole copies under a lock; GetMainFrameVar copies both under
// that lock, so a caller that wants a consistent pair copies through it.
// Thread rule: any thread.
#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/VxBuildProperiesExport.h"

#include <string>

extern "C" {

VXBUILDPROPERIES_API MainFrame_Var* GetMainFrmVar();
VXBUILDPROPERIES_API Machine_Var* GetMashineVar();
VXBUILDPROPERIES_API GlobalProp* GetGlobalProp();
// Copies both current records (9023 and 553 bytes); either may be null. Returns dst.
VXBUILDPROPERIES_API MainFrame_Var* GetMainFrameVar(MainFrame_Var* dst, Machine_Var* dstMachine);
// Re-reads the machine ini and the current material's files into the current records.
VXBUILDPROPERIES_API MainFrame_Var* ReloadMainFrmVar();
// One parameter read with these arguments; null records mean the current ones,
// a null or empty ini path the machine ini; `layer` non-zero: a later layer.
VXBUILDPROPERIES_API void ReadMainFrameVar(int full, const char* material, const char* iniPath,
                                           MainFrame_Var* frame, Machine_Var* machine,
                                           GlobalProp* global, int layer);
// Replaces the current Machine_Var and derives the process record's
// resolutions, selective offsets and scale factors from it.
VXBUILDPROPERIES_API void SetMachineVar(const Machine_Var* machine);
// ResolutionType = mode cut to 16 bits, sign-extended; iJobType = its low byte.
VXBUILDPROPERIES_API int SetMode(int mode);
VXBUILDPROPERIES_API int GetMashineVer();

// Encoded files ("CMT-Encoded" + TEA with the station key).
VXBUILDPROPERIES_API bool IsCodedFile(const char* path);
}

// The plain text of an encoded file, decoded in memory (no plain copy is ever
// written to a temporary file). False for a file that is not encoded or cannot
// be read.
VXBUILDPROPERIES_API bool bDecodeFile(const char* path, std::string& plain);
// Stamps [Update Info] "Date" ("%d/%m/%y") into the plain text of `plainPath`,
// writes it encoded to `outPath` (atomically) and deletes `plainPath`.
VXBUILDPROPERIES_API bool bEncodeFile(const char* outPath, const char* plainPath);
