// Seeds for the build options reader: replies as the server writes them,
// with both lists, with none, and with the model list only.
#include "FuzzInput.h"

#include "jq/BuildOptions.h"
#include "jq/StationRecords.h"

#include <memory>
#include <string>

namespace {

void SaveBuildOptionsSeed(const char* dir, const char* name, const std::string& bytes) {
    varno_fuzz::WriteSeed(dir, name, bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    CBuildOptions options;
    SaveBuildOptionsSeed(argv[1], "none", jq::BuildOptionsBytes(options, -2));
    options.pModelMaterials =
        std::make_unique<std::vector<std::string>>(std::vector<std::string>{"VeroClear", "Rigid"});
    SaveBuildOptionsSeed(argv[1], "models", jq::BuildOptionsBytes(options, 1));
    options.pSupportMaterials = std::make_unique<std::vector<std::string>>(1, "FullCure705");
    SaveBuildOptionsSeed(argv[1], "both", jq::BuildOptionsBytes(options, 0));
    return 0;
}
