// The station's build policy over a multi-material printer: a tray of one
// model material prints by mixing the materials the printer holds, or in a
// DJ mode on them (the printer may have to load the tray's material), as the
// policy allows.
#include "TrayBuild.h"

#include "SendStart.h"
#include "TrayScan.h"

#include "LayerSection/PrinterReplies.h"

void CTrayBuild::ApplyJobPolicy(const CPrinterState& printer, JobMaterialCheck& check) {
    const auto& station = m_App.Settings().machineSupport;
    if (!station || !station->applyPolicy || check.message == 407)
        return;
    const int type = PrinterMachineType(printer, m_Machine.PrinterType);
    if (!CLayerSectionApp::IsMultiMaterialMachine(type, &printer) || !printer.printerData)
        return;
    const std::vector<std::string> tray = TrayMaterials();
    if (tray.size() != 1)
        return;
    std::vector<std::string> loaded;
    if (printer.printerData->modelMaterial && !printer.printerData->modelMaterial->empty())
        loaded.push_back(*printer.printerData->modelMaterial);
    for (const std::string& name : printer.printerData->additionalMaterials)
        if (!name.empty())
            loaded.push_back(name);
    if (loaded.empty())
        return; // the printer does not tell what it holds
    std::vector<std::string> job = tray;
    int dj = 0;
    char highSpeed = 0, mix = 0;
    const int result = station->applyPolicy(loaded, job, &dj, &highSpeed, &mix);
    std::string trayResin, traySupport;
    ReadTrayResins(m_sPreparedPath, trayResin, traySupport);
    // The printer is told the materials the policy wants it to hold.
    check.jobMaterials = loaded;
    if (result == 0 || SupportsDiffer(traySupport, PrinterSupport(printer))) {
        check.message = 507;
        return;
    }
    check.message = 0;
    m_App.Log().WriteLogStr(std::string("Printing in ") + ((result & 1) ? "MIX" : "DJ") + " Mode",
                            0);
}
