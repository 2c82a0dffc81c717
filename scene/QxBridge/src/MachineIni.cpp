/*
 * Gives the path of one ini file below the data folder and reads float settings from it as text,
 * so that absent or unparsable text yields the caller's fallback.
 */
#include "MachineIni.h"

#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/Scan.h"

std::string MachineIniPath() {
    return platform::folders::DataFolder() + "/Config/varno.ini";
}

float ReadMachineFloat(const char* section, const char* key, float fallback) {
    std::string text = platform::profile::GetString(MachineIniPath(), section, key, "");
    if (text.size() > 1024)
        text.resize(1024);
    float value = 0;
    return platform::scan::Scan(text.c_str(), "%g", &value) == 1 ? value : fallback;
}
