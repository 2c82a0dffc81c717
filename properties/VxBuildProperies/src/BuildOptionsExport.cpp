// The build options the job queue hands to its clients: the station's model
// and support materials, its model resolutions and its build mode.
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "VxBuildProperiesApp.h"

#include "jq/BuildOptions.h"

#include "platform/Profile.h"

#include <strings.h>

namespace {

// A whole material listing (names of at most 255 characters).
std::vector<std::string> Listing(bool support) {
    std::vector<std::string> names;
    char name[256] = "";
    ResinSearch* search = GetFirstResin(name, sizeof(name), support);
    if (!search)
        return names;
    do
        names.emplace_back(name);
    while (GetNextResin(name, sizeof(name), search));
    return names;
}

} // namespace

int GetBuildOptions(CBuildOptions* options) {
    if (!options)
        return -1;
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    options->pModelMaterials = std::make_unique<std::vector<std::string>>();
    options->pSupportMaterials = std::make_unique<std::vector<std::string>>();
    std::vector<std::string>& models = *options->pModelMaterials;
    std::vector<std::string>& supports = *options->pSupportMaterials;

    Machine_Var machine;
    app.CopyCurrent(nullptr, &machine, nullptr);
    options->n1 = int16_t(int32_t(machine.ModelResolutionX));
    options->n2 = int16_t(int32_t(machine.ModelResolutionY));
    options->b1 = uint8_t(machine.ResolutionType & 0xFF);

    models = Listing(false);
    std::string current =
        platform::profile::GetString(app.MachineIniPath(), "Resin Type", "Support", "", 256);
    supports.push_back(current.empty() ? std::string("Tintora390") : current);
    for (std::string& name : Listing(true))
        if (strcasecmp(name.c_str(), supports.front().c_str()) != 0)
            supports.push_back(std::move(name));

    // The index of the current model material; -1 also for an empty listing
    // (an index of 1 there would name a material the list does not hold).
    const std::string color =
        platform::profile::GetString(app.MachineIniPath(), "Resin Type", "Color", "", 256);
    for (std::size_t i = 0; i < models.size(); ++i)
        if (!color.empty() && strcasecmp(models[i].c_str(), color.c_str()) == 0)
            return int(i);
    return -1;
}
