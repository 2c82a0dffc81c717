// The station's build policy over a multi-material printer: a tray of one
// model material prints by mixing the materials the printer holds, or in a
// DJ mode on them (the printer may have to load the tray's material), as the
// policy allows.
#include "TrayBuild.h"

#include "ErrorTexts.h"
#include "SendStart.h"
#include "TrayScan.h"

#include "LayerSection/PrinterLink.h"
#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/PrinterReplies.h"
#include "VxBuildProperies/ReportInfo.h"

int CTrayBuild::DecideJobPolicy(CPrinterLink& link, const std::string& trayPath) {
    m_bPolicyDecided = false;
    const auto& station = m_App.Settings().machineSupport;
    if (!station || !station->applyPolicy)
        return 1;
    const CPrinterState& printer = link.State();
    const int type = PrinterMachineType(printer, m_Machine.PrinterType);
    if (!CLayerSectionApp::IsMultiMaterialMachine(type, &printer) || !printer.printerData)
        return 1;
    const MainFrame_Var& r = m_App.Settings().record;
    if (!((r.m_iEnableModes >> (r.iJobType & 7)) & 1))
        return 1; // the material check refuses the mode itself
    const std::vector<std::string> tray = TrayMaterialNames(trayPath);
    if (tray.size() != 1)
        return 1;
    std::vector<std::string> loaded;
    if (printer.printerData->modelMaterial && !printer.printerData->modelMaterial->empty())
        loaded.push_back(*printer.printerData->modelMaterial);
    for (const std::string& name : printer.printerData->additionalMaterials)
        if (!name.empty())
            loaded.push_back(name);
    if (loaded.empty())
        return 1; // the printer does not tell what it holds
    std::vector<std::string> job = tray;
    int dj = 0;
    char highSpeed = 0, mix = 0;
    const int result = station->applyPolicy(loaded, job, &dj, &highSpeed, &mix);
    std::string trayResin, traySupport;
    ReadTrayResins(trayPath, trayResin, traySupport);
    if (result == 0 || SupportsDiffer(traySupport, PrinterSupport(printer))) {
        PlaySounfFile(kSoundMessage);
        // The printer is told the materials the policy wants it to hold.
        return RefuseMaterials(link, loaded, 507);
    }
    m_bPolicyDecided = true;
    m_App.Log().WriteLogStr(std::string("Printing in ") + ((result & 1) ? "MIX" : "DJ") + " Mode",
                            0);
    // A job in a multi-material mode takes the speed the policy chose (a
    // mix keeps the tray's): the tray is prepared with that mode's records
    // and the printer's layers of it.
    if (r.iJobType & 2) {
        const int speed = result == 1 ? (r.iJobType & 1) : (highSpeed ? 1 : 0);
        m_App.ChangeJobType((r.iJobType & 8) | speed | 2, printer);
    }
    return 1;
}

int CTrayBuild::RefuseMaterials(CPrinterLink& link, const std::vector<std::string>& materials,
                                int message) {
    // The printer is told which materials the job wants, so its operator
    // sees what to load.
    const bool multi = materials.size() > 1;
    const std::vector<std::uint8_t> names = PrinterProtocol::MaterialNamesPayload(
        materials, multi, m_App.Settings().record.iJobType & 7, multi);
    link.SendControlPackage('T', names.data(), names.size());
    link.Drop();
    return Fail(kErrMaterialMismatch, EngineMessage(message));
}
