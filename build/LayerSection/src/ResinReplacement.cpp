// A one-material printer holding another model resin (or support) than the
// tray was made for. The printer cannot print the tray's resin; the operator
// either changes the printer's resin and restarts, or builds the tray in the
// resin the printer holds. Another resin shrinks and lays down differently,
// so the tray's placement is checked again for it before anything is sent.
#include "TrayBuild.h"

#include "ErrorTexts.h"
#include "SendStart.h"
#include "TrayScan.h"
#include "pack/PlacementValidation.h"

#include "LayerSection/PrinterLink.h"
#include "VxBuildProperies/ReportInfo.h"
#include "_QxScene/QxNode_.h"

#include "platform/Format.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>

namespace resinreplacement {

// The update window's command that shows the operator the tray as the
// placement check marked it, before each question on what it found.
constexpr uint32_t kWindowCommand = 0x0111;
constexpr int64_t kShowPlacementCommand = 32773;

// The placement is checked at the layout's resolution, as the operator's own
// check runs it.
constexpr float kCheckDpi = 50.8f;

bool Differ(const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() && strcasecmp(a.c_str(), b.c_str()) != 0;
}

} // namespace resinreplacement

std::string CTrayBuild::PrinterSupport(const CPrinterState& state) const {
    if (state.printerData && state.printerData->supportMaterial)
        return *state.printerData->supportMaterial;
    const auto& station = m_App.Settings().machineSupport;
    return station && station->currentMaterial ? station->currentMaterial(true) : std::string();
}

bool SupportsDiffer(const std::string& a, const std::string& b) {
    return resinreplacement::Differ(a, b);
}

int CTrayBuild::CheckTrayResin(CPrinterLink& link, const std::string& trayPath) {
    m_bResinReplaced = false;
    const CPrinterState& state = link.State();
    const int type = PrinterMachineType(state, m_Machine.PrinterType);
    if (link.IsOffline() || CLayerSectionApp::IsMultiMaterialMachine(type, &state))
        return 1;
    // The tray's resin: the one it was made for, else its models' first.
    TrayScan scan;
    std::string trayResin, traySupport;
    if (!ReadTrayResins(trayPath, trayResin, traySupport, &scan))
        return 1; // the preparation reports the tray that cannot be read
    if (trayResin.empty())
        for (const ModelSource& m : scan.models)
            if (!m.excluded && !m.material.empty()) {
                trayResin = m.material;
                break;
            }
    // What the printer holds; a printer that does not tell has the
    // station's materials.
    const EngineSettings& settings = m_App.Settings();
    std::string resin, support;
    if (state.printerData && state.printerData->modelMaterial)
        resin = *state.printerData->modelMaterial;
    else if (!settings.materials.empty())
        resin = settings.materials.front();
    support = PrinterSupport(state);
    if (!resinreplacement::Differ(trayResin, resin) && !SupportsDiffer(traySupport, support))
        return 1;
    const MainFrame_Var& r = settings.record;
    if (!((r.m_iEnableModes >> (r.iJobType & 31)) & 1)) {
        PlaySounfFile(kSoundMessage);
        link.Drop();
        return Fail(kErrMaterialMismatch, EngineMessage(407));
    }
    // The operator is asked only what a Yes can honour: a tray of several
    // model materials cannot be built in the one resin this printer holds,
    // whatever the answer. It is refused now, with the reason, as the
    // material check would refuse it after the question.
    std::vector<std::string> materials;
    for (const ModelSource& m : scan.models)
        if (!m.excluded && !m.material.empty() &&
            std::none_of(materials.begin(), materials.end(), [&](const std::string& n) {
                return strcasecmp(n.c_str(), m.material.c_str()) == 0;
            }))
            materials.push_back(m.material);
    if (materials.size() > 1) {
        PlaySounfFile(kSoundMessage);
        return RefuseMaterials(link, materials, 507);
    }
    if (!ReplaceResin(trayPath, trayResin + "," + traySupport, resin + "," + support)) {
        link.Drop();
        return 0;
    }
    return 1;
}

int CTrayBuild::ReplaceResin(const std::string& trayPath, const std::string& tray,
                             const std::string& current) {
    // The operator's window shows why the job waits (status 10 reports the
    // text again without changing the status).
    m_App.SetError(kErrNone, EngineMessage(408));
    m_App.PostJobStatus(kJobReportAgain, true);
    PlaySounfFile(kSoundMessage);
    if (!m_App.Ask(platform::format::Format(EngineMessage(409), tray.c_str(), current.c_str())))
        return Fail(kErrMaterialMismatch, EngineMessage(410));
    m_bResinReplaced = true;
    m_App.PostJobStatus(kJobNone, false);
    TrayScan scan;
    TrayTree tree;
    if (!ScanTrayFile(trayPath, scan, &tree))
        return Fail(kErrPreparationFailed, std::string(EngineMessage(417)) + ": " + scan.error);
    ValidationOptions options;
    options.dpi = resinreplacement::kCheckDpi;
    // Unclosed contours and inverted normals are asked about too.
    options.testMeshes = true;
    options.machine = m_Machine;
    ValidationReport report;
    const int bits = PlacementValidation(m_App, tree.root.get(),
                                         std::filesystem::path(trayPath).parent_path().string(),
                                         options, {}, report);
    if (bits < 0)
        return 0; // a model could not be prepared: status 6, the error set
    if (!AcceptPlacement(bits))
        return 0;
    m_App.PostJobStatus(kJobPreparing, false);
    return 1;
}

int CTrayBuild::AcceptPlacement(int bits) {
    const auto attention = [this] {
        PlaySounfFile(kSoundMessage);
        m_App.PostUpdate(
            {resinreplacement::kWindowCommand, resinreplacement::kShowPlacementCommand, 0, {}});
    };
    if (bits & kValidateOutside) {
        attention();
        return Fail(kErrModelOutsideTray, EngineMessage(411));
    }
    // Each finding the operator may accept; unattended, none is.
    const struct {
        int bit;
        int message;
    } questions[] = {
        {kValidateCollision, 412},
        {kValidateOpenEdges, 413},
        {kValidateOppositeNormals, 414},
    };
    for (const auto& q : questions) {
        if (!(bits & q.bit))
            continue;
        attention();
        // Refused, the job ends as the resin the tray cannot take (the
        // error code tells callers it failed: the text alone would not).
        if (!m_App.Ask(EngineMessage(q.message)))
            return Fail(kErrMaterialMismatch, EngineMessage(408));
    }
    return 1;
}
