// Which printers the station works with, checked as the printer link connects.
#include "LayerSectionApp.h"

#include "ErrorTexts.h"
#include "LayerSection/ConfigUpdateTool.h"
#include "LayerSection/PrinterLink.h"
#include "LayerSection/PrinterReplies.h"
#include "VxBuildProperies/PrinterExports.h"
#include "platform/Format.h"
#include "platform/Profile.h"

#include <cstdio>

namespace {

// Passed as the default for the station's setting; the entries are printer types.
constexpr const char* kAllowedMachines = "6, 8, 9, 10, 11, 12, 14, 15, 18";
constexpr std::size_t kAllowedMachinesSize = 400;

// Looks for the printer type in a comma-separated list. Each piece is read with %d, which skips
// leading blanks, so "6, 8" yields 6 and 8; a piece that does not start with a number is passed
// over.
bool MachineAllowed(const std::string& studioIni, int printerType) {
    const std::string list = platform::profile::GetString(
        studioIni, "JobManager", "Allowed Machines List", kAllowedMachines, kAllowedMachinesSize);
    std::size_t start = 0;
    // The <= lets an empty last piece through, as after a trailing comma; substr accepts a start
    // equal to the size, the scan finds no number, and the next start ends the loop.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string token = list.substr(start, comma - start);
        int type = 0;
        if (std::sscanf(token.c_str(), "%d", &type) == 1 && type == printerType)
            return true;
        start = comma + 1;
    }
    return false;
}

// The printer's software is recent enough for this station's configuration
// of its model; a model without a defaults file is not one it knows.
bool SoftwareSupported(const MachineSupport& support, const Machine_Var& machine) {
    std::string path;
    if (!support.defaultsFile || !support.defaultsFile(machine.PrinterType, path))
        return false;
    // Narrowed to float because the printer's version is a float: 4.2f is slightly below the
    // double 4.2, so comparing against the double would turn down an equal version.
    const float needed = float(platform::profile::ParseDouble(
        platform::profile::GetString(path, "Machine Settings", "Version", "1.0")));
    const float version = machine.version;
    return version >= needed;
}

} // namespace

// Tests the printer type first and the software version only for an allowed type while online. A
// refusal is both logged and notified here, so callers need not report it. Without machine support
// settings there is nothing to test against and the machine passes.
bool CLayerSectionApp::CheckMachineSupported(const Machine_Var& machine) {
    if (!m_Settings.machineSupport)
        return true;
    const MachineSupport& support = *m_Settings.machineSupport;
    int message = 0;
    if (!MachineAllowed(support.studioIni, machine.PrinterType))
        message = 485;
    else if (!m_bOffline && !SoftwareSupported(support, machine))
        message = 486;
    if (message == 0)
        return true;
    m_Log.WriteLogStr(EngineMessage(message), 0);
    Notify(EngineMessage(message));
    return false;
}

// Switches the station to the configuration of the connected printer. The order matters: classify
// the change against the old type, run the update tool if the change calls for it, change the
// machine, reload the records, and set the new type last.
void CLayerSectionApp::FollowMachineChange(int printerType, int protocolVersion) {
    if (!m_Settings.machineSupport || !m_Settings.machine ||
        !m_Settings.machineSupport->changeMachine)
        return;
    const MachineSupport& support = *m_Settings.machineSupport;
    const int stationType = m_Settings.machine->PrinterType;
    // Without a platform lookup both types get -1, so they compare as the same platform.
    auto platform = [&](int type) { return support.platformOf ? support.platformOf(type) : -1; };
    const MachineChange change = ClassifyMachineChange(
        stationType, printerType, protocolVersion, platform(stationType), platform(printerType));
    if (change == MachineChange::None)
        return;
    auto name = [&](int type) {
        return support.modelName ? support.modelName(type) : std::to_string(type);
    };
    const std::string from = name(stationType), to = name(printerType);
    if (change == MachineChange::RunUpdateTool) {
        m_Log.WriteLogStr(
            platform::format::Format("Changing from package %s to %s", from.c_str(), to.c_str()),
            0);
        const ConfigUpdateRun run =
            RunConfigUpdateTool(support.updateToolFolder, printerType, support.updateToolLimitMs);
        // A tool that fails to start or finish is only logged; the change of machine below still
        // goes ahead.
        if (!run.bStarted)
            m_Log.WriteLogStr("The configuration update tool could not be started", 1);
        else if (!run.bFinished)
            m_Log.WriteLogStr("The configuration update tool did not end in time", 1);
    } else {
        m_Log.WriteLogStr(platform::format::Format("Changing from configuration %s to %s",
                                                   from.c_str(), to.c_str()),
                          0);
    }
    support.changeMachine(to);
    // The reload works on copies, so when it fails the settings keep their former records instead
    // of half-loaded ones.
    Machine_Var machine = *m_Settings.machine;
    MainFrame_Var record = m_Settings.record;
    if (support.reloadRecords && support.reloadRecords(machine, record)) {
        // The job is made of the new configuration's records.
        m_Settings.record = record;
        *m_Settings.machine = machine;
        // These settings are derived from the machine's record and type, so they have to follow
        // the reload.
        m_Settings.headPpn = machine.HEAD_PPN;
        m_Settings.mixingMachine = IsZMMachine(printerType, false);
        m_Log.WriteLogStr("The records of the new configuration are loaded", 1);
    }
    // Set after the reload, which replaces the whole machine record, and also when nothing was
    // reloaded. The next connection is then classified against this type.
    m_Settings.machine->PrinterType = printerType;
    m_Settings.compose.printerType = printerType;
}

// Connects, adapts the station to the printer and then checks it. False means that the connection
// or version query failed, or that the printer was refused.
bool CLayerSectionApp::ConnectPrinter(CPrinterLink& link, const std::string& address, int port) {
    if (!link.Connect(address, port) || !link.QueryVersion())
        return false;
    // This has to precede the copy of the machine record below, so that the copy comes from the
    // configuration just switched to.
    if (const auto& version = link.State().version)
        FollowMachineChange(version->machineType, version->protocolVersion);
    // The station's record as the printer describes itself.
    Machine_Var machine = m_Settings.machine ? *m_Settings.machine : Machine_Var{};
    // The printer's values go into a local copy used for the check; the station's own record is
    // not written here.
    if (const auto& version = link.State().version) {
        machine.PrinterType = version->machineType;
        machine.PlatFormType = uint8_t(version->machineType);
        machine.version = float(ParseVersionNumber(version->softwareText));
        // The queries of a mode carry the mode on the machines that take it.
        link.Settings().printerType = version->machineType;
    }
    if (!CheckMachineSupported(machine)) {
        // A refusal implies that machineSupport is set, since the check passes without it; the
        // pointer therefore needs no test of its own.
        if (m_Settings.machineSupport->forgetAddress)
            m_Settings.machineSupport->forgetAddress();
        // Ends the connection, so a refused printer does not stay linked after the false return.
        link.Drop();
        return false;
    }
    // The backup is requested only for an accepted printer and a configured folder; its outcome
    // does not affect the connection.
    if (!link.Settings().backupFolder.empty())
        link.RequestBackupFile();
    return true;
}
