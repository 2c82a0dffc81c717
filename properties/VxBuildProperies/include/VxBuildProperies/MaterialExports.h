#pragma once
// Materials, material files, composite materials, folders and the desktop
// program's mode: the exports through which the programs and the build engine
// read and change the current material of the station. Names compare without
// regard to case unless said otherwise. Material and model names are names,
// never paths: a name holding "/", "\" or ".." finds no file.
// Thread rule: any thread.
#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/VxBuildProperiesExport.h"

#include <string>
#include <vector>

// A material listing in progress; see GetFirstResin.
struct ResinSearch;
// The job queue's build options record (jq/BuildOptions.h).
class CBuildOptions;

extern "C" {

// Refreshes the current Machine_Var from the process record (and from the
// printer when `askPrinter`, through the build engine); *out receives its
// address. 1 without askPrinter, else the printer query's result (0 when no
// engine is registered).
VXBUILDPROPERIES_API int GetMachineVar(bool askPrinter, int printerArg, Machine_Var** out);
// Both caller records for a material of the configured machine; always true.
VXBUILDPROPERIES_API bool GetResinParams(const char* material, MainFrame_Var* frame,
                                         Machine_Var* machine, const char* supportName);
VXBUILDPROPERIES_API void GetMashineResingParams(const char* modelName, const char* material,
                                                 MainFrame_Var* frame, Machine_Var* machine,
                                                 const char* supportName);

// Model (support false) or support materials of the configured machine type:
// the first name into buf (at most len - 1 characters, terminated) and a search
// handle, or null when there is none. GetNextResin gives the next name; at the
// end it frees the handle and returns false. A caller that stops early frees
// the handle with CloseResinSearch.
VXBUILDPROPERIES_API ResinSearch* GetFirstResin(char* buf, int len, bool support);
VXBUILDPROPERIES_API bool GetNextResin(char* buf, int len, ResinSearch* handle);
VXBUILDPROPERIES_API void CloseResinSearch(ResinSearch* handle);

VXBUILDPROPERIES_API int GetCurrentResin(char* buf, int size);
VXBUILDPROPERIES_API void WriteCurrentResin(const char* name);
VXBUILDPROPERIES_API int GetCurrentSupport(char* buf, int size);
VXBUILDPROPERIES_API void WriteCurrentSupport(const char* name);
VXBUILDPROPERIES_API int GetCurrentResin2(char* buf, int size, int n);
VXBUILDPROPERIES_API void WriteCurrentResin2(const char* name, int n);
VXBUILDPROPERIES_API int IsMultiSupportPrinter();
VXBUILDPROPERIES_API int IsMultiSupport(int machineType);
VXBUILDPROPERIES_API int GetDefaultType();
// 2 when the model (support) material changed and the records were reloaded, else 0.
VXBUILDPROPERIES_API int SetBuildResin(const char* name);
VXBUILDPROPERIES_API int SetBuildSupport(const char* name);

VXBUILDPROPERIES_API int bVxGetMultiMaterialMode();
VXBUILDPROPERIES_API int bVxSetMultiMaterialMode(int mode);
}

// The raw text of [Resin Type] "Exclude", cut to size - 1.
VXBUILDPROPERIES_API void GetExcludedResins(char* buf, int size);

// The path of a material file into `path`. Encoded files are never decoded into
// a temporary file: readers decode them in memory (bDecodeFile), so the result
// is false and `path` names the file itself; a missing combination or support
// file also gives false, with the missing path.
VXBUILDPROPERIES_API bool GetResingConfigFile(const char* material, std::string& path, bool decode,
                                              int machineType, bool support, const char* second);

// Fills the job queue's build options: new model and support material lists
// (owned by the record), the model resolutions (dpi, truncated) and the mode
// byte. The support list starts with the current support. The index of the
// current model material in the model list; -1 when it is not there or the
// list is empty (the list sizes tell the two apart).
VXBUILDPROPERIES_API int GetBuildOptions(CBuildOptions* options);

// Composite materials of the given base materials from the material-mix
// database; false (out empty) without the database or with an empty answer.
VXBUILDPROPERIES_API bool GetComplexRisins(const std::vector<std::string>& bases,
                                           std::vector<std::string>& out, bool extended);
// The parameters of a composite material into the caller's record.
VXBUILDPROPERIES_API bool GetComplexResinParams(const std::vector<std::string>& bases,
                                                const char* mixName, MainFrame_Var* frame,
                                                bool noBaseReload);

// Folders end with "/"; each is created when missing. 0 (or false) when it cannot be.
VXBUILDPROPERIES_API int GetDataFolder(std::string& out);
VXBUILDPROPERIES_API bool GetLogFolder(std::string& out);
VXBUILDPROPERIES_API bool GetConfigFolder(std::string& out, int machineType);
VXBUILDPROPERIES_API std::string VarnoIniFileName(std::string& out);
// The version text of this library (empty module name) as the job queue
// programs exchange it.
VXBUILDPROPERIES_API std::string GetVersionString(const char* module);
