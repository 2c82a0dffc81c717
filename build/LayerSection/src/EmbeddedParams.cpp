// The printer's parameters given by a caller instead of read over a link:
// the tray application reaches the printer only through its job queue
// server, which hands it the printer's machine record and the material's
// records.
#include "EngineProperties.h"
#include "JobControl.h"
#include "LayerSectionApp.h"

#include "LayerSection/LayerSection.h"

#include "VxBuildProperies/StationExports.h"

namespace embedded_params {

// The settings the engine holds, to be given again with a new record.
// Before its first preparation it holds defaults that name no log folder:
// the logs would open in whatever folder the caller was started from, not
// in the station's Log folder where the reports collect them.
EngineSettings HeldSettings(const CLayerSectionApp& app) {
    EngineSettings settings = app.Settings();
    if (settings.log.folder.empty())
        settings.log.folder = GetLogFolder();
    return settings;
}

} // namespace embedded_params

extern "C" {

int bSetEmbededParams(const Machine_Var* machine) {
    CLayerSectionApp& app = TheApp();
    if (!machine) {
        app.m_GivenMachine.reset();
        return 0;
    }
    app.m_GivenMachine = *machine;
    // The station's current machine record is the one the estimates and
    // checks read.
    SetMainFrmVar(nullptr, machine);
    // A running job keeps the settings it started with; the next
    // preparation takes the record.
    if (!TheJobControl().IsRunning()) {
        EngineSettings settings = embedded_params::HeldSettings(app);
        ApplyGivenMachine(settings, *machine);
        app.ApplySettings(settings);
    }
    return 1;
}

int SetLiquidParams(const char* /*resin*/, const MainFrame_Var* frame, const Machine_Var* machine) {
    if (!frame || TheJobControl().IsRunning())
        return 0;
    CLayerSectionApp& app = TheApp();
    EngineSettings settings = embedded_params::HeldSettings(app);
    settings.record = *frame;
    const bool held = settings.machine.has_value();
    if (held && machine) {
        settings.machine = *machine;
        // A record given as the printer's gives way to the material's.
        if (app.m_GivenMachine)
            app.m_GivenMachine = *machine;
    }
    app.ApplySettings(settings);
    // The station's current records are what the next trays are prepared
    // with: both of them, whether or not the engine held a machine record
    // yet (the station's record of another job type would otherwise stay
    // until the engine's first preparation, and an estimate made before it
    // would differ from the one made after).
    SetMainFrmVar(frame, machine);
    return 1;
}
}
