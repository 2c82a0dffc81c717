#pragma once
// Engine settings of the tests' quick trays.
#include "LayerSectionApp.h"
#include "TrayFixtures.h"

#include "SolidSlicer/SolidSlicer.h"

#include <algorithm>
#include <string>

namespace enginefixtures {

// The tests' record at 0.5 mm layers (a 5 mm block in 10), two threads, the
// logs in `folder`.
inline EngineSettings HalfMmLayers(const std::string& folder) {
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.5f);
    settings.threads = 2;
    settings.log.folder = folder;
    return settings;
}

// HalfMmLayers() on a tray box of 50 x 40 mm (100 mm high): the planes, and
// their comparison, stay small.
inline EngineSettings HalfMmLayersSmallTray(const std::string& folder) {
    EngineSettings settings = HalfMmLayers(folder);
    const float box[6] = {0, 50, 0, 40, 0, 100};
    std::copy(box, box + 6, settings.trayBox);
    return settings;
}

// For its lifetime the process runs its engine as the job queue server does
// (build mode), whose jobs keep their errors in the data collection.
class ServerBuildMode {
public:
    ServerBuildMode() { SetBuildMode(1); }
    ~ServerBuildMode() { SetBuildMode(0); }
    ServerBuildMode(const ServerBuildMode&) = delete;
    ServerBuildMode& operator=(const ServerBuildMode&) = delete;
};

} // namespace enginefixtures
