// The build options a job queue server answers with, as the tray
// application reads them: any bytes.
#include "jq/BuildOptions.h"
#include "jq/StationRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> models, supports;
    if (!jq::ParseBuildOptions({data, size}, models, supports))
        return 0;
    // What was read, written again as a server writes it, reads the same.
    CBuildOptions options;
    options.pModelMaterials = std::make_unique<std::vector<std::string>>(models);
    options.pSupportMaterials = std::make_unique<std::vector<std::string>>(supports);
    const std::string bytes = jq::BuildOptionsBytes(options, 0);
    std::vector<std::string> models2, supports2;
    if (!jq::ParseBuildOptions({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                               models2, supports2) ||
        models2 != models || supports2 != supports)
        __builtin_trap();
    return 0;
}
