// The printer's own data of a mode made the job's before its tray is
// prepared: what the printer prints at (layer thickness, resolutions, head
// and maintenance) outranks the station's defaults.
#include "ErrorTexts.h"
#include "LayerSectionApp.h"
#include "SendStart.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/PrinterLink.h"
#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/PrinterRecords.h"
#include "VxBuildProperies/PrinterExports.h"
#include "platform/Format.h"

#include <cmath>
#include <optional>
#include <strings.h>

namespace printerdata {

// Thicker layers than a millimetre no printer lays; a thickness of 0 (or
// not a number) would leave the tray without layers or with endless ones.
bool UsableLayerUm(float um) {
    // The value is in micrometres, so 1000 is the millimetre limit and is itself still accepted.
    return std::isfinite(um) && um > 0.0f && um <= 1000.0f;
}

// Names are compared without regard to case, so a printer and a station that differ only in
// capitals do not trigger a change of material.
bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace printerdata

// Sets the station's main or support material to the one the printer reports. True only when the
// main material really changed, because that alone makes the caller load a new process record; a
// support change gives false even when it took. The caller must have checked that machineSupport
// and its two functions are set.
bool CLayerSectionApp::FollowPrinterMaterial(const std::optional<std::string>& loaded,
                                             bool support) {
    const MachineSupport& station = *m_Settings.machineSupport;
    const std::string current = station.currentMaterial(support);
    if (!loaded || loaded->empty() || printerdata::SameName(*loaded, current))
        return false;
    using platform::format::Format;
    m_Log.WriteLogStr(Format(support ? "Support should be changed: from %s to %s updating "
                                       "configuration..."
                                     : "Main Resin should be changed: from %s to %s updating "
                                       "configuration...",
                             current.c_str(), loaded->c_str()),
                      0);
    station.setMaterial(*loaded, support);
    // The setter's result is judged by reading the material back, since the station may keep its
    // old one.
    const std::string now = station.currentMaterial(support);
    if (printerdata::SameName(now, *loaded))
        m_Log.WriteLogStr(support ? "New support was set." : "Main Resin was set.", 0);
    else
        m_Log.WriteLogStr(Format(support ? "New support was not set. It is remained to be: %s"
                                         : "Main Resin was not set. It is remained to be: %s",
                                 now.c_str()),
                          0);
    return !support && printerdata::SameName(now, *loaded);
}

// The machine type alone can decide this; otherwise a printer that reports at least one further
// material counts as multi-material. The printer may be null.
bool CLayerSectionApp::IsMultiMaterialMachine(int type, const CPrinterState* printer) {
    if (IsZMMachine(type, false) || GetNumofMaterialsSupported(type) > 1)
        return true;
    return printer && printer->printerData && !printer->printerData->additionalMaterials.empty();
}

// Brings the printer's materials and data into the job's settings. False, with the settings
// unchanged, when the link holds no data even after asking for it.
bool CLayerSectionApp::ReadPrinterData(CPrinterLink& link) {
    MainFrame_Var& record = m_Settings.record;
    // Data the link already holds is used without a new request. The low three bits of the job
    // type choose the mode asked for.
    if (!link.State().printerData &&
        !link.QueryPrinterData(PrinterProtocol::ModeNumber(record.iJobType & 7)))
        m_Log.WriteLogStr("Request for PrinterData failed.", 1);
    const CPrinterState& state = link.State();
    if (!state.printerData) {
        TellPrinterDataMissing(link.Settings().showMessage);
        return false;
    }
    // Materials come first: a new main material replaces the whole process record, and the
    // printer's values must then be laid over that record. In the other order they would be lost.
    FollowPrinterMaterials(state);
    const Machine_Var machine = TakePrinterData(state);
    m_Log.WriteLogStr(platform::format::Format(
                          "PrinterData received: layer %f mm, resolution %f x %f dpi, half Y %d",
                          double(record.ResolutionZ), double(machine.ModelResolutionX),
                          double(machine.ModelResolutionY), m_Settings.compose.halfY ? 1 : 0),
                      1);
    return true;
}

void CLayerSectionApp::FollowPrinterMaterials(const CPrinterState& state) {
    if (!state.printerData || !m_Settings.machineSupport ||
        !m_Settings.machineSupport->currentMaterial || !m_Settings.machineSupport->setMaterial)
        return;
    const CPrinterData& data = *state.printerData;
    const MachineSupport& station = *m_Settings.machineSupport;
    // The station follows what the printer holds; the job is made of the
    // new material's record.
    const std::string wasModel = station.currentMaterial(false);
    // The old name was read just before, because this call changes what the station reports and
    // the log below needs both.
    const bool modelChanged = FollowPrinterMaterial(data.modelMaterial, false);
    FollowPrinterMaterial(data.supportMaterial, true);
    if (modelChanged) {
        // The reader fills a copy, so the job's record stays whole when the material cannot be
        // read. The material's name is replaced below in either case.
        MainFrame_Var fresh = m_Settings.record;
        if (m_Settings.materialReader.material &&
            m_Settings.materialReader.material(*data.modelMaterial, fresh))
            m_Settings.record = fresh;
        // Entry 0 is the main material and must exist before it is assigned.
        if (m_Settings.materials.empty())
            m_Settings.materials.push_back("");
        m_Settings.materials[0] = *data.modelMaterial;
    }
    std::string wasSecond;
    const bool furtherChanged = FollowPrinterFurtherMaterials(state, wasSecond);
    if (modelChanged || furtherChanged) {
        const std::string second =
            data.additionalMaterials.empty() ? "" : data.additionalMaterials[0];
        m_Log.WriteLogStr(
            platform::format::Format("The resins have been changed from %s %s to %s %s",
                                     wasModel.c_str(), wasSecond.c_str(),
                                     data.modelMaterial.value_or(wasModel).c_str(), second.c_str()),
            0);
        // The station's windows show the materials anew.
        PostUpdate({1040, 0, 0, {}});
    }
}

// The message is optional, but the status event is posted either way, so the windows learn of it
// even when messages are turned off.
void CLayerSectionApp::TellPrinterDataMissing(bool showMessage) {
    if (showMessage)
        Notify(EngineMessage(452));
    PostUpdate({kEventPrinterStatus, 0, 0, {}});
}

bool CLayerSectionApp::FollowPrinterFurtherMaterials(const CPrinterState& state,
                                                     std::string& wasSecond) {
    const MachineSupport& station = *m_Settings.machineSupport;
    // Set before any early return, because the caller logs it even when only the main material
    // changed.
    wasSecond = station.furtherMaterial           ? station.furtherMaterial(2)
                : m_Settings.materials.size() > 1 ? m_Settings.materials[1]
                                                  : std::string();
    const CPrinterData& data = *state.printerData;
    const int type =
        PrinterMachineType(state, m_Settings.machine ? m_Settings.machine->PrinterType : 0);
    // additionalListed separates a printer that lists no further materials from one that says
    // nothing of them: the first clears the station's materials 2 and 3, the second leaves them
    // alone.
    if (!data.additionalListed || !IsMultiMaterialMachine(type, &state) ||
        !station.furtherMaterial || !station.setFurtherMaterial)
        return false;
    if (!data.additionalMaterials.empty()) {
        m_Log.WriteLogStr("Additional Model resins:", 0);
        for (const std::string& name : data.additionalMaterials)
            m_Log.WriteLogStr(name, 0);
    }
    // The second and third model materials are the printer's first two
    // further ones; a printer that holds fewer leaves the others empty.
    bool changed = false;
    for (int n = 2; n <= 3; ++n) {
        const std::size_t k = std::size_t(n - 2);
        // A printer that lists only A gives material 2 the name A and material 3 an empty name;
        // names past the second are logged but not set.
        const std::string name =
            k < data.additionalMaterials.size() ? data.additionalMaterials[k] : std::string();
        const std::string was = n == 2 ? wasSecond : station.furtherMaterial(n);
        if (!printerdata::SameName(was, name))
            changed = true;
        // The name is set even when it matches, and only a real difference makes the result true.
        station.setFurtherMaterial(name, n);
    }
    return changed;
}

// Lays the printer's data over the process record and, when there is one, the machine record.
// Returns the machine values used, so the caller can log them even when the engine keeps no
// machine record.
Machine_Var CLayerSectionApp::TakePrinterData(const CPrinterState& state) {
    // Without a machine record of its own the engine takes only what the
    // process record holds of the printer's data.
    MainFrame_Var& record = m_Settings.record;
    // The work is done on a copy. A blank one is given the job's mode as its resolution type,
    // while the engine's own record keeps the type it has.
    Machine_Var machine = m_Settings.machine ? *m_Settings.machine : Machine_Var{};
    if (!m_Settings.machine)
        machine.ResolutionType = record.iJobType;
    m_Settings.compose.halfY = ApplyPrinterDataTo(state, machine, record);
    if (m_Settings.machine)
        *m_Settings.machine = machine;
    return machine;
}

// Switches the job to another mode; nothing is read again when the mode is already the one asked
// for.
void CLayerSectionApp::ChangeJobType(int jobType, const CPrinterState& printer) {
    MainFrame_Var& record = m_Settings.record;
    if (record.iJobType == jobType)
        return;
    // Set before the copy is made, so the reader starts from a record that already carries the new
    // mode, and so the mode changes even if reading fails.
    record.iJobType = uint8_t(jobType);
    // The job's material's record of the new mode, with the printer's data
    // of that mode over it.
    MainFrame_Var fresh = record;
    if (!m_Settings.materials.empty() && m_Settings.materialReader.material &&
        m_Settings.materialReader.material(m_Settings.materials[0], fresh)) {
        // The reader may have overwritten the mode, so it is set again before the copy becomes the
        // job's record.
        fresh.iJobType = uint8_t(jobType);
        // The Y resolution stays as the station's settings made it.
        fresh.BuildResY = record.BuildResY;
        fresh.ResolutionY = record.ResolutionY;
        record = fresh;
    }
    // Comes last so that the printer's values outrank those just read from the material's record.
    TakePrinterData(printer);
}

bool CLayerSectionApp::ApplyPrinterDataTo(const CPrinterState& state, Machine_Var& machine,
                                          MainFrame_Var& record) {
    // Without printer data both records stay as they are, and the false returned here becomes the
    // compose setting for half Y.
    if (!state.printerData)
        return false;
    const CPrinterData& data = *state.printerData;
    const int type =
        PrinterMachineType(state, m_Settings.machine ? m_Settings.machine->PrinterType : 0);
    PrinterKind kind;
    kind.machineTypeAbove2 = type >= 2;
    kind.isSorel = IsSorel(type);
    kind.ignoreYStepsPerPixel = m_Settings.ignoreYStepsPerPixel;
    kind.multiMaterialMachine = IsMultiMaterialMachine(type, &state);
    // Kept before ApplyPrinterData writes over them, so that an unusable thickness can be undone.
    const float keptLayers[2] = {machine.AverageLayer[0], machine.AverageLayer[1]};
    const float keptZ = record.ResolutionZ;
    const bool halfY = ApplyPrinterData(data, kind, machine, record);
    // Bit 0 of the job type picks the thickness to check: job type 4 looks at entry 0, job type 5
    // at entry 1.
    const int speed = record.iJobType & 1;
    if (!printerdata::UsableLayerUm(machine.AverageLayer[speed])) {
        m_Log.WriteLogStr(platform::format::Format("The printer's layer thickness %f um is not "
                                                   "used: the layers stay %f mm",
                                                   double(machine.AverageLayer[speed]),
                                                   double(keptZ)),
                          1);
        // Both entries and the layer height go back together, so the two records agree as they did
        // before. A reported 0 um, for example, leaves the earlier height in force, while the
        // printer's other values stay applied.
        machine.AverageLayer[0] = keptLayers[0];
        machine.AverageLayer[1] = keptLayers[1];
        record.ResolutionZ = keptZ;
    }
    return halfY;
}
