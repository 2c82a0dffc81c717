#pragma once
// What pack_tray and validate_tray share: the engine's settings from a data
// folder (or a plain record of model and support without one), the machine
// record, and the tray scene file read into a tree.
#include "EngineProperties.h"
#include "LayerSectionApp.h"

#include "VxBuildProperies/VxBuildProperies.h"
#include "_QxScene/QReadVTF.h"
#include "_QxScene/QiProfile.h"
#include "_QxScene/QxNode_.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace traytool {

// A number of [low, high]; false when the text is not one.
inline bool ParseNumber(const char* text, double& out, double low, double high) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= low && v <= high))
        return false;
    out = v;
    return true;
}

// The engine's settings and the machine record; false (with a line on
// stderr) when the configuration has no resolution.
inline bool Configure(const char* tool, const std::string& dataDir, EngineSettings& settings,
                      Machine_Var& machine) {
    MainFrame_Var& r = settings.record;
    machine = Machine_Var{};
    if (!dataDir.empty()) {
        setenv("VARNO_DATA_DIR", dataDir.c_str(), 1);
        settings = LoadEngineSettings(settings);
        GetMainFrameVar(nullptr, &machine);
        if (!(r.ResolutionX > 0) || !(r.ResolutionY > 0) || !(r.ResolutionZ > 0)) {
            std::fprintf(stderr, "%s: %s: the configuration has no resolution\n", tool,
                         dataDir.c_str());
            return false;
        }
    } else {
        // No configuration: a plain record of model and support.
        r.Scale_FactorX = r.Scale_FactorY = r.Scale_FactorZ = 1;
        r.Type_support = 2;
        r.ResolutionX = 25.4f / 600;
        r.ResolutionY = 25.4f / 300;
        r.BuildResX = 600;
        r.BuildResY = 300;
        r.ResolutionZ = 0.03f;
    }
    settings.log.writeLog = settings.log.writeDebugLog = 0;
    return true;
}

struct Tray {
    std::string path; // absolute
    std::string folder;
    std::unique_ptr<QxNode_> root;
    QiProfile attributes;
    unsigned flags = 0;
    std::string error;
};

// Reads the tray; false with the reason in tray.error.
inline bool ReadTray(const std::string& path, Tray& tray) {
    std::error_code ec;
    tray.path = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec)
        tray.path = path;
    tray.folder = std::filesystem::path(tray.path).parent_path().string();
    QReadVTF reader(&tray.attributes);
    tray.root.reset(reader.ReadFile(tray.path.c_str(), tray.flags));
    if (!tray.root) {
        tray.error = reader.GetError().empty() ? "the tray cannot be read" : reader.GetError();
        return false;
    }
    return true;
}

} // namespace traytool
