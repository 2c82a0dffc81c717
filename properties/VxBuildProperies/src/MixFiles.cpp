// The palette picture and the material order of a material mix, found in the
// mix's folder of the material-mix database.
#include "VxBuildProperies/StationExports.h"

#include "VxBuildProperiesApp.h"

#include "platform/Profile.h"

#include <sys/stat.h>

namespace {

// The folder of the mix of the given basic materials (ending with "/"); false
// without a name, without the database or when it has no such folder.
bool MixFolder(const std::vector<std::string>& materials, std::string& folder) {
    folder.clear();
    IZMManager* zm = CVxBuildProperiesApp::Get().ZMManager();
    if (materials.empty() || !zm)
        return false;
    ZMResult result;
    if (materials.size() <= 2)
        result = zm->GetZentileMaterialFolder(materials[0], materials[materials.size() - 1], "", 0,
                                              folder);
    else
        result = zm->GetZentileMaterialFolderEx(materials, "", 0, folder);
    return result == kZMOk && !folder.empty();
}

} // namespace

bool GetZMPalettPath(const std::vector<std::string>& materials, std::string& out) {
    std::string folder;
    if (!MixFolder(materials, folder))
        return false;
    out = folder + "palette.png";
    struct stat st {};
    return stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool GetZMOrder(const std::vector<std::string>& materials, std::vector<std::string>& out) {
    out.clear();
    std::string folder, text;
    if (!MixFolder(materials, folder) || !platform::profile::ReadFile(folder + "order.lst", text))
        return false;
    // Runs of commas count as one; nothing is trimmed (a line end stays in its entry).
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t comma = text.find(',', at);
        const std::size_t end = comma == std::string::npos ? text.size() : comma;
        if (end > at)
            out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}
