#include "EngineProperties.h"

#include "MaterialLists.h"
#include "TrayScan.h"

#include "LayerSection/Estimates.h"
#include "LayerSection/LayerSection.h"
#include "LayerSection/PrinterStatus.h"

#include "VxBuildProperies/EngineProvider.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/SceneExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

std::string GetLogFolder() {
    const std::string folder = platform::folders::DataFolder() + "/Log";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

bool ReadTrayBox(const std::string& iniPath, float headDpi, float box[6]) {
    static const char* const kKeys[6] = {"MinX", "MaxX", "MinY", "MaxY", "MinZ", "MaxZ"};
    float read[6];
    for (int i = 0; i < 6; ++i) {
        const std::string text = platform::profile::GetString(iniPath, "VxTray", kKeys[i], "0");
        read[i] = 0;
        if (std::sscanf(text.c_str(), "%g", &read[i]) != 1)
            read[i] = 0;
    }
    // A station without a tray box keeps the one it has: a box of nothing
    // would put every model outside the tray.
    if (!(read[1] > read[0]) || !(read[3] > read[2]) || !(read[5] > read[4]))
        return false;
    // The head's resolution stretches the tray's depth.
    const float factor = (headDpi > 0 ? headDpi : 298.4f) / 300.0f;
    read[3] = read[2] + (read[3] - read[2]) * factor;
    std::copy(read, read + 6, box);
    return true;
}

void ApplyResolutionMode(EngineSettings& settings, const Machine_Var& machine, int xFactor,
                         int yFactor) {
    MainFrame_Var& r = settings.record;
    settings.compose.xFactor = std::max(1, xFactor);
    settings.compose.yFactor = std::max(1, yFactor);
    // Reduced planes are built from 300 dpi rows.
    if (settings.compose.xFactor != 1 || settings.compose.yFactor != 1) {
        r.BuildResY = 300.0f;
        r.ResolutionY = 25.4f / 300.0f;
    }
    settings.compose.halfY = machine.ModelResolutionY == 300.0f && r.BuildResY == 600.0f;
    if (settings.compose.halfY)
        r.ResolutionY = 25.4f / 600.0f;
    settings.decreaseYRes = machine.bDcrYRes_FG != 0;
}

namespace engine_properties {

// The settings that follow the machine record: the record itself, the
// printer model it names and its head.
void TakeMachine(EngineSettings& settings, const Machine_Var& machine) {
    settings.headPpn = machine.HEAD_PPN;
    settings.compose.printerType = machine.PrinterType;
    settings.mixingMachine = IsZMMachine(machine.PrinterType, false);
    char name[256] = {};
    GetMashineType(name, machine.PrinterType, false, false);
    // The server takes at most 52 characters of it.
    settings.machineName.assign(name, std::min<std::size_t>(std::strlen(name), 52));
    settings.machine = machine;
}

} // namespace engine_properties

EngineSettings LoadEngineSettings(const EngineSettings& base) {
    EngineSettings settings = base;
    Machine_Var machine;
    GetMainFrameVar(&settings.record, &machine);
    engine_properties::TakeMachine(settings, machine);
    ReadTrayBox(platform::folders::IniFolder() + "/VxStudio.ini", machine.HEAD_DPI,
                settings.trayBox);
    if (const GlobalProp* global = GetGlobalProp()) {
        settings.log.fileName = global->sLogName.c_str();
        settings.log.writeLog = global->bWriteLog;
        settings.log.writeDebugLog = global->bWriteDebugLog;
        settings.log.maxSizeMb = global->fMaxLogSizeMb;
        settings.compose.fillGaps = global->iFillGaps;
        settings.compressionType = global->iCompressionType;
        // Kind-1 printers: the X offset and the head bands' row offset.
        const std::string ini = global->sIniPath.c_str();
        settings.xOffset = platform::profile::GetInt(ini, "Process", "Sorel Xoffset", 0);
        const int moveY = platform::profile::GetInt(ini, "Process", "Sorel Move Y Xoffset", 0);
        settings.moveYOffset = settings.headPpn > 0 ? moveY % settings.headPpn : 0;
        settings.overturnSlices = platform::profile::GetInt(ini, "Process", "Overturn Slices", 0);
        settings.useSameSlice = platform::profile::GetInt(ini, "Process", "Use Same Slice", 0) != 0;
        settings.flipModelSupport =
            platform::profile::GetInt(ini, "Process", "Flip Model Support", 0) != 0;
        // Without support the slicer keeps only the models' footprints in
        // its height maps: nothing is laid under an overhang.
        settings.compose.noSupport = platform::profile::GetInt(ini, "Process", "No Support", 0);
        settings.randomPixel = platform::profile::GetInt(ini, "Process", "Random Pixel", 1) != 0;
        settings.ignoreYStepsPerPixel =
            platform::profile::GetInt(ini, "Machine Settings", "Ignore Y Steps Per Pixel", 0) != 0;
        settings.previewUseControl =
            platform::profile::GetInt(ini, "Preview", "UseDirectX", 1) != 0;
        settings.gridColorByMaterial =
            platform::profile::GetInt(ini, "Config", "Grid Color by Material", 1) != 0;
        const std::string wait =
            platform::profile::GetString(ini, "Config", "Wait for Slice created Factor", "1.2");
        settings.sliceWaitFactor = platform::profile::ParseDouble(wait);
        // Two blanks before "Factor", as the machine ini spells them.
        ApplyResolutionMode(settings, machine,
                            platform::profile::GetInt(ini, "Process", "X Resolution  Factor", 1),
                            platform::profile::GetInt(ini, "Process", "Y Resolution  Factor", 1));
    } else {
        ApplyResolutionMode(settings, machine, 1, 1);
    }
    MachineSupport support;
    support.studioIni = platform::folders::IniFolder() + "/VxStudio.ini";
    support.defaultsFile = [](int printerType, std::string& path) {
        return GetPrinterCfgPath(printerType, path);
    };
    support.forgetAddress = [] { SetMachineAddr(nullptr, 0); };
    support.platformOf = [](int printerType) { return GetPlatformType(printerType); };
    support.modelName = [](int printerType) {
        std::string name;
        return GetPrinterType(name, printerType, false, false);
    };
    support.changeMachine = [](const std::string& model) {
        OnChangeMachineType(model.c_str(), "", false);
    };
    support.reloadRecords = [](Machine_Var& machine, MainFrame_Var& record) {
        GetMainFrameVar(&record, &machine);
        return true;
    };
    support.currentMaterial = [](bool supportMaterial) {
        char name[256] = {};
        if (supportMaterial)
            GetCurrentSupport(name, int(sizeof name));
        else
            GetCurrentResin(name, int(sizeof name));
        return std::string(name);
    };
    support.setMaterial = [](const std::string& name, bool supportMaterial) {
        return (supportMaterial ? SetBuildSupport(name.c_str()) : SetBuildResin(name.c_str())) != 0;
    };
    support.furtherMaterial = [](int n) {
        char name[256] = {};
        GetCurrentResin2(name, int(sizeof name), n);
        return std::string(name);
    };
    support.setFurtherMaterial = [](const std::string& name, int n) {
        WriteCurrentResin2(name.c_str(), n);
    };
    support.applyPolicy = [](std::vector<std::string>& loaded, std::vector<std::string>& job,
                             int* dj, char* highSpeed, char* mix) {
        return ApplyPolicy(loaded, job, dj, highSpeed, mix, -1);
    };
    settings.machineSupport = std::move(support);
    settings.log.folder = GetLogFolder();
    // The records of the job's further materials come from the material files.
    settings.materialReader.material = [](const std::string& name, MainFrame_Var& record) {
        Machine_Var machine;
        return GetResinParams(name.c_str(), &record, &machine, nullptr);
    };
    settings.materialReader.composite = [](const std::vector<std::string>& bases,
                                           const std::string& name, MainFrame_Var& record) {
        return GetComplexResinParams(bases, name.c_str(), &record, false);
    };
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
        provider.ReadLiquidsParams = &ReadLiquidsParams;
        provider.bReadEmbededParams = &bReadEmbededParams;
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

void ApplyGivenMachine(EngineSettings& settings, const Machine_Var& machine) {
    MainFrame_Var& r = settings.record;
    engine_properties::TakeMachine(settings, machine);
    // The printer builds at its model resolution in X.
    if (machine.ModelResolutionX > 0) {
        r.BuildResX = machine.ModelResolutionX;
        r.ResolutionX = 25.4f / r.BuildResX;
    }
    if (r.BuildResY > 0)
        r.ResolutionY = 25.4f / r.BuildResY;
    settings.compose.halfY = machine.ModelResolutionY == 300.0f && r.BuildResY == 600.0f;
    if (settings.compose.halfY)
        r.ResolutionY = 25.4f / 600.0f;
    // The layer the printer lays in the mode, as a job's start takes it
    // from the printer.
    const float layerUm = machine.AverageLayer[r.iJobType & 1];
    if (layerUm > 0)
        r.ResolutionZ = layerUm / 1000.0f;
}

EngineSettings StationEngineSettings(const std::string& tray) {
    EngineSettings base;
    base.materials = TrayMaterialNames(tray);
    EngineSettings settings = LoadEngineSettings(base);
    if (TheApp().m_GivenMachine)
        ApplyGivenMachine(settings, *TheApp().m_GivenMachine);
    const MainFrame_Var& r = settings.record;
    if (!(r.ResolutionX > 0) || !(r.ResolutionY > 0) || !(r.ResolutionZ > 0) || r.BuildResX <= 0 ||
        r.BuildResY <= 0) {
        // No usable process record in the configuration: a plain one.
        MainFrame_Var plain;
        plain.ResolutionX = 25.4f / 600;
        plain.ResolutionY = 25.4f / 300;
        plain.ResolutionZ = 0.03f;
        plain.BuildResX = 600;
        plain.BuildResY = 300;
        plain.Scale_FactorX = plain.Scale_FactorY = plain.Scale_FactorZ = 1;
        plain.Type_support = 2;
        settings.record = plain;
    }
    // A tray that one UV lamp can cure is built in the one-lamp variant of
    // its mode: its materials' records are then read for that variant.
    ApplySingleLampMode(settings, TheApp().Materials(), tray);
    return settings;
}
