#pragma once
// Trays, station folders, estimates, the service code, the printer address and
// the check for a newer version. Thread rule: any thread.
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/VxBuildProperiesExport.h"

#include <string>
#include <vector>

extern "C" {
// The tray template path of a printer model, material and mode into `out`
// (at most `size` - 1 characters); true when the template is the material's own.
VXBUILDPROPERIES_API bool bGetTray(int machineType, const char* material, char* out, int size,
                                   int mode);
VXBUILDPROPERIES_API bool GetTray(int machineType, const char* material, char* out, int size);
VXBUILDPROPERIES_API bool GetResinTray(const char* material, int machineType, int mode, char* out,
                                       int size);
// "trays.cfg" of the data folder whole, as bytes: a new array of *size bytes
// that the caller frees with delete[]; null and *size 0 when it cannot be read.
VXBUILDPROPERIES_API unsigned char* GetTraysData(int* size);
VXBUILDPROPERIES_API void SetMainFrmVar(const MainFrame_Var* frame, const Machine_Var* machine);
VXBUILDPROPERIES_API void SetScndResinVar(const char* material, const MainFrame_Var* frame);
// The acceptance range of an estimated quantity (grams) of a material.
VXBUILDPROPERIES_API void GetEstimationRange(const char* material, double value, double* low,
                                             double* high);
// The service code of the local day. A convenience gate that keeps casual users
// out of the service screens, not access control: anyone can compute it.
VXBUILDPROPERIES_API int GetJQPassword(bool variant);
// Records a new printer address; 0 when it is unchanged.
VXBUILDPROPERIES_API int SetMachineAddr(const char* address, int printerArg);
VXBUILDPROPERIES_API void* SetDocument4Scene(void* document);
// The toolkit's program folder ([Env] "QR_ROOT" + "/Bin/") into `out`; 0 and
// an empty text without a root.
VXBUILDPROPERIES_API int GetJQPath(char* out, int size);
// Release information of a material file: what 0 "Name", 1 "Date", 2
// "Description" of [Update Info]; with a machine type, the per-model file of the
// same name overrides it. True when the text is not empty.
VXBUILDPROPERIES_API bool GetMaterialInfo(const char* path, int machineType, char* out, int size,
                                          int what);
}

// The jobs folder of the data folder ("Jobs/", created); false when it is not there.
VXBUILDPROPERIES_API bool GetJobFolder(std::string& out);

// Versions compared as numbers, part by part ("8.10" is newer than "8.5");
// negative, 0 or positive as `a` is older, the same or newer.
VXBUILDPROPERIES_API int CompareVersions(const std::string& a, const std::string& b);
// Fetches "<[General] Check4Updates><model>.txt" and answers the link to show:
// line 3 when the published version (line 1) is newer than `ownVersion`, else
// line 2; relative links ("/" or "\") are completed with the base address.
// False with `error` set when no address is configured or the fetch fails;
// true with `error` set when the file holds no first line (the link is then
// line 2's, empty).
VXBUILDPROPERIES_API bool GetUpdateLink(const std::string& ownVersion, std::string& link,
                                        std::string& error);

// The palette picture ("palette.png") of the mix folder of the given basic
// materials in the material-mix database; true when the file exists.
VXBUILDPROPERIES_API bool GetZMPalettPath(const std::vector<std::string>& materials,
                                          std::string& out);
// The comma-separated entries of "order.lst" in that folder, in file order
// (runs of commas count as one, nothing is trimmed); true when it was read.
VXBUILDPROPERIES_API bool GetZMOrder(const std::vector<std::string>& materials,
                                     std::vector<std::string>& out);

// Converts the old offset keys of each mode section of a configuration file
// (plain or encoded) into feature-extent tables; the old keys stay.
VXBUILDPROPERIES_API void ConvertOffsetParams(const char* file);
// The same for the machine ini and every per-model default file
// ("Varno *.default") of the Config folder.
VXBUILDPROPERIES_API void ConvertOffsetParams();
