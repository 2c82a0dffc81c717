// The printer model, mode and machine change exports.
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "VxBuildProperiesApp.h"

#include "platform/Profile.h"

#include <cstring>
#include <sys/stat.h>

namespace {

CPrinterModels& Models() {
    return CVxBuildProperiesApp::Get().Models();
}

} // namespace

// The lookup can also change the cached kind and material count that IsVesk, IsSorel and
// GetNumofMaterialsSupported read. A true refresh reloads them for this code, unless installed is
// set, which returns before the caches are touched.
std::string& GetPrinterType(std::string& out, int code, bool installed, bool refresh) {
    out = Models().ModelName(code, installed, refresh);
    return out;
}

int GetPrinterVersion(const char* name) {
    return CPrinterModels::PrinterVersion(name ? name : "");
}

// A negative code stands for the machine that GetMashineVer() reports, and the version check runs
// before that code is read. dst needs room for 256 bytes: a name is cut at 255 and a zero follows
// it.
void GetMashineType(char* dst, int code, bool check, bool installed) {
    if (check)
        CheckMashineVersion(0);
    if (code < 0)
        code = GetMashineVer();
    // The lookup runs even for a null dst, and it can fill the cached kind and material count.
    const std::string name = Models().ModelName(code, installed, false);
    if (!dst)
        return;
    const std::size_t n = std::min<std::size_t>(name.size(), 255);
    std::memcpy(dst, name.data(), n);
    dst[n] = 0;
}

// The ini is read on each call, and 2 stands in for a missing value; the built-in table names that
// code VESK 410.
int GetTrayMachineVer() {
    return platform::profile::GetInt(CVxBuildProperiesApp::Get().MachineIniPath(),
                                     "Machine Settings", "Machine Type", 2);
}

bool IsZMMachine(int code, bool refresh) {
    return Models().IsZMMachine(code, refresh);
}
bool IsTrivaneMachine(int code) {
    return Models().NumMaterials(code) > 2;
}
int GetNumofMaterialsSupported(int code) {
    return Models().NumMaterials(code);
}
bool IsVesk(int code) {
    return Models().IsVesk(code);
}
bool IsSorel(int code) {
    return Models().IsSorel(code);
}

// Afterwards the kind and count are worked out from the code again, until a lookup refills the
// caches. The result is the constant -1.
int ResetData() {
    Models().ResetData();
    return -1;
}

int GetLastPrinterType() {
    return Models().LastPrinterType();
}
int GetLastPlatformType() {
    return Models().LastPlatformType();
}
int GetLastGroupType() {
    return Models().LastGroupType();
}

std::string& GetPlatformName(std::string& out, int index, bool platform) {
    out = Models().PlatformName(index, platform);
    return out;
}

int GetPlatformType(int code) {
    return Models().PlatformType(code);
}
int GetGroupIndex(int code) {
    return Models().GroupIndex(code);
}
int IsSetPrintVisible(int code) {
    return Models().IsVisible(code);
}
std::vector<std::string> GetImagesArray() {
    return Models().Images();
}

// The name comes from the tables and not from the installed list, where ScanInstalled may have put
// a display name that differs from the file name. out receives the path even when the result is
// false.
bool GetPrinterCfgPath(int code, std::string& out) {
    std::string model = Models().ModelName(code, false, false);
    out = CVxBuildProperiesApp::Get().DataFolder() + "Config/Varno " + model + ".default";
    struct stat st {};
    // A slash in the model, as in VESK 450/T, would turn part of the name into a folder, so such a
    // model gives false.
    return model.find('/') == std::string::npos && stat(out.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

std::string& GetGuiMaterialName(std::string& out, const char* name) {
    out = Models().GuiMaterialName(name ? name : "");
    return out;
}

std::string& GetIntMaterialName(std::string& out, const char* name) {
    out = Models().IntMaterialName(name ? name : "");
    return out;
}

// False means an empty name: mode 4 has no built-in long name, so without a dictionary entry only
// its short name, Draft, is found.
bool GetModeName(int mode, std::string& out, bool shortName) {
    out = Models().ModeName(mode, shortName);
    return !out.empty();
}

bool GetModeSectionName(unsigned mode, std::string& out, bool allowMultiple, bool allowOneLamp) {
    out = Models().ModeSectionName(mode, allowMultiple, allowOneLamp);
    return !out.empty();
}

void OnChangeMachineType(const char* model, const char* material, bool filesOnly) {
    CVxBuildProperiesApp::Get().OnChangeMachineType(model ? model : "", material ? material : "",
                                                    filesOnly);
}

void CheckMashineVersion(int filesOnly) {
    CVxBuildProperiesApp::Get().CheckMashineVersion(filesOnly != 0);
}
void Ignore() {
    CVxBuildProperiesApp::Get().Ignore();
}

int SetNewResin(const char* material, const char* model) {
    return CVxBuildProperiesApp::Get().SetNewResin(material ? material : "", model ? model : "");
}

int bChangeTray(const char* model, const char* trayName) {
    return CVxBuildProperiesApp::Get().ChangeTray(model ? model : "", trayName ? trayName : "");
}
