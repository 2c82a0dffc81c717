#pragma once
// Printer models by machine type code, build mode names and sections, and the
// change of the station to another printer model. Thread rule: any thread.
#include "VxBuildProperies/VxBuildProperiesExport.h"

#include <string>
#include <vector>

extern "C" {
VXBUILDPROPERIES_API int GetPrinterVersion(const char* name);
VXBUILDPROPERIES_API int GetTrayMachineVer();
VXBUILDPROPERIES_API bool IsZMMachine(int code, bool refresh);
VXBUILDPROPERIES_API bool IsTrivaneMachine(int code);
VXBUILDPROPERIES_API int GetNumofMaterialsSupported(int code);
VXBUILDPROPERIES_API bool IsVesk(int code);
VXBUILDPROPERIES_API bool IsSorel(int code);
VXBUILDPROPERIES_API int ResetData();
VXBUILDPROPERIES_API int GetLastPrinterType();
VXBUILDPROPERIES_API int GetLastPlatformType();
VXBUILDPROPERIES_API int GetLastGroupType();
VXBUILDPROPERIES_API int GetPlatformType(int code);
VXBUILDPROPERIES_API int GetGroupIndex(int code);
VXBUILDPROPERIES_API int IsSetPrintVisible(int code);
// `dst` must hold any model name (256 bytes); the name is cut to 255.
VXBUILDPROPERIES_API void GetMashineType(char* dst, int code, bool check, bool installed);
// Switches the station to another model: its default file replaces the
// machine ini and "varno.default", the station's port, address and log
// settings are kept, a material is chosen, the tray template changes and the
// other programs are told (filesOnly: the two files only).
VXBUILDPROPERIES_API void OnChangeMachineType(const char* model, const char* material,
                                              bool filesOnly);
VXBUILDPROPERIES_API void CheckMashineVersion(int filesOnly);
VXBUILDPROPERIES_API void Ignore();
// Makes a material current, changes the tray template and tells the other
// programs; non-zero when the notice was sent.
VXBUILDPROPERIES_API int SetNewResin(const char* material, const char* model);
VXBUILDPROPERIES_API int bChangeTray(const char* model, const char* trayName);
}

VXBUILDPROPERIES_API std::string& GetPrinterType(std::string& out, int code, bool installed,
                                                 bool refresh);
VXBUILDPROPERIES_API std::string& GetPlatformName(std::string& out, int index, bool platform);
// Image index texts by code; a copy.
VXBUILDPROPERIES_API std::vector<std::string> GetImagesArray();
VXBUILDPROPERIES_API bool GetPrinterCfgPath(int code, std::string& out);
VXBUILDPROPERIES_API std::string& GetGuiMaterialName(std::string& out, const char* name);
VXBUILDPROPERIES_API std::string& GetIntMaterialName(std::string& out, const char* name);
VXBUILDPROPERIES_API bool GetModeName(int mode, std::string& out, bool shortName);
VXBUILDPROPERIES_API bool GetModeSectionName(unsigned mode, std::string& out, bool allowMultiple,
                                             bool allowOneLamp);
