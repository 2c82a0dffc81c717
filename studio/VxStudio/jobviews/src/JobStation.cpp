/*
 * Collects the printer's settings, the loaded materials and the user's name into one JobStation
 * value, which row and tank code can then use without asking again. The two name lookups are
 * stored in it as functions.
 */
#include "VxJobViews/JobStation.h"

#include "VxStudio/StudioDoc.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace job_station {

// Stops at the field's size, so a field filled to its last byte without a terminator is not read
// past its end.
std::string Text(const char* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n])
        ++n;
    return std::string(field, n);
}

// The account database comes first and the USER variable is only the fallback; with neither the
// name is empty.
std::string UserName() {
    if (const passwd* pw = getpwuid(getuid()))
        return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

} // namespace job_station

JobStation ReadJobStation() {
    JobStation s;
    const Machine_Var* machine = GetMashineVar();
    s.machineType = ReadStationInfo().machineType;
    // At least one material is assumed, even if the lookup reports none.
    s.materials = std::max(1, GetNumofMaterialsSupported(s.machineType));
    s.mixes = IsZMMachine(s.machineType, false);
    // Without machine data the modes and further resins keep the defaults of JobStation.
    if (machine) {
        s.enabledModes = machine->m_iEnableModes;
        s.secondResin =
            job_station::Text(machine->m_sAdditionalModel, sizeof(machine->m_sAdditionalModel));
        s.thirdResin =
            job_station::Text(machine->m_sAdditionalModel2, sizeof(machine->m_sAdditionalModel2));
    }
    char name[260] = {};
    GetCurrentResin(name, int(sizeof(name)));
    s.currentResin = name;
    // Emptied again so that the resin's name cannot pass for the support's if the next call writes
    // nothing.
    name[0] = '\0';
    GetCurrentSupport(name, int(sizeof(name)));
    s.currentSupport = name;
    s.userName = job_station::UserName();
    s.displayName = [](const std::string& material) {
        std::string out;
        return GetGuiMaterialName(out, material.c_str());
    };
    s.modeName = [](int mode) {
        std::string out;
        GetModeName(mode, out, true);
        return out;
    };
    return s;
}
