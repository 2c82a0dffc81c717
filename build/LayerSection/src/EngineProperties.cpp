#include "EngineProperties.h"

#include "LayerSection/Estimates.h"
#include "LayerSection/LayerSection.h"

#include "VxBuildProperies/EngineProvider.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Folders.h"

#include <filesystem>

std::string GetLogFolder() {
    const std::string folder = platform::folders::DataFolder() + "/Log";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

EngineSettings LoadEngineSettings(const EngineSettings& base) {
    EngineSettings settings = base;
    Machine_Var machine;
    GetMainFrameVar(&settings.record, &machine);
    settings.headPpn = machine.HEAD_PPN;
    settings.compose.printerType = machine.PrinterType;
    if (const GlobalProp* global = GetGlobalProp()) {
        settings.log.fileName = global->sLogName.c_str();
        settings.log.writeLog = global->bWriteLog;
        settings.log.writeDebugLog = global->bWriteDebugLog;
        settings.log.maxSizeMb = global->fMaxLogSizeMb;
        settings.compose.fillGaps = global->iFillGaps;
    }
    settings.log.folder = GetLogFolder();
    // The mixes the loaded materials can make (none without the database).
    if (settings.composites.empty() && settings.materials.size() >= 2)
        GetComplexRisins(settings.materials, settings.composites, false);
    return settings;
}

namespace {

// The engine's entry points for the properties library, registered while the
// engine library is loaded.
struct ProviderRegistration {
    ProviderRegistration() {
        EngineProvider provider;
        provider.WriteLogStr = &WriteLogStr;
        // The properties library's document is the tray file's path.
        provider.Estimate = [](void* document, float* model, float* support, int count,
                               int* fileSizeKb, int* triangles) {
            return Estimate(static_cast<const char*>(document), model, support, count, fileSizeKb,
                            triangles);
        };
        RegisterEngineProvider(&provider);
    }
    ~ProviderRegistration() { RegisterEngineProvider(nullptr); }
};

const ProviderRegistration g_Registration;

} // namespace
