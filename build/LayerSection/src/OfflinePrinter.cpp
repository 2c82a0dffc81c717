/*
 * Fills the machine and process records with values for a job when no printer reports them, and
 * settles whether a job goes to a printer at all. StationOfflineDefaults gathers the station's
 * further materials and hands them to OfflinePrinterDefaults, which changes both records in place
 * and returns the row interleaving and the material list. ChoosePrinter works apart from these: it
 * settles the address and leaves the outcome in m_bOffline.
 */
#include "OfflinePrinter.h"

#include "LayerSectionApp.h"

#include "ErrorTexts.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/ReportInfo.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kUnknownAddress = "UNKNOWN";

// At most 119 bytes are copied into the zeroed field, so a longer name is cut and the text always
// ends in a null.
void CopyPrinterName(char (&field)[120], const std::string& name) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

} // namespace

OfflinePrinterData OfflinePrinterDefaults(Machine_Var& machine, MainFrame_Var& process, bool kind1,
                                          const std::vector<std::string>& furtherMaterials) {
    OfflinePrinterData data;
    const float buildResX = process.BuildResX, buildResY = process.BuildResY;
    machine.ModelResolutionY = 300.0f;
    data.halfResolutionY = buildResY == 600.0f;
    // Double drop doubles only the model resolution: with BuildResX 300 it becomes 600, while the
    // pixel size below stays 25.4 / 300, about 0.085 mm.
    machine.ModelResolutionX = float(process.doDoubleDrop ? 2 : 1) * buildResX;
    // (A record without build resolutions keeps its pixel sizes.)
    if (buildResX > 0)
        process.ResolutionX = 25.4f / buildResX;
    const int type = machine.PrinterType;
    machine.HEAD_PPN = type == 5 || kind1 || (process.iJobType & 2) ? 4 : 2;
    int number = 2;
    for (const std::string& name : furtherMaterials) {
        if (!name.empty()) {
            data.additionalMaterials.push_back(name);
            CopyPrinterName(number == 2 ? machine.m_sAdditionalModel : machine.m_sAdditionalModel2,
                            name);
        }
        // The number advances for an empty name too, so material 3 keeps its own field when
        // material 2 is missing.
        if (++number > 3)
            break;
    }
    machine.MaxScatter = machine.NUMBER_OF_NOZZLES;
    machine.numScatterNozzles = 200 / machine.HEAD_PPN;
    if (buildResY > 0)
        process.ResolutionY = 25.4f / buildResY;
    return data;
}

OfflinePrinterData StationOfflineDefaults(Machine_Var& machine, MainFrame_Var& process) {
    const int type = machine.PrinterType;
    std::vector<std::string> further;
    for (int n = 2; n <= GetNumofMaterialsSupported(type) && n <= 3; ++n) {
        char name[256] = {};
        GetCurrentResin2(name, int(sizeof name), n);
        further.emplace_back(name);
    }
    return OfflinePrinterDefaults(machine, process, IsSorel(type), further);
}

void CLayerSectionApp::SetAddressHandler(std::function<std::string()> handler) {
    std::lock_guard<std::mutex> lock(m_AddressMutex);
    m_AddressHandler = std::move(handler);
}

bool CLayerSectionApp::ChoosePrinter(std::string& address, bool showUi) {
    m_bOffline = false;
    const auto askAddress = [this]() -> std::string {
        std::function<std::string()> handler;
        {
            // The handler is copied under the lock and called after it is released, so a slow
            // handler, or one that sets a new handler, cannot block on this mutex.
            std::lock_guard<std::mutex> lock(m_AddressMutex);
            handler = m_AddressHandler;
        }
        return handler && !m_nNoShowMessages ? handler() : std::string();
    };
    if (address.empty()) {
        m_bAddressAsked = false;
        if (showUi)
            address = askAddress();
        if (address.empty())
            address = kUnknownAddress;
    }
    if (strcasecmp(address.c_str(), kUnknownAddress) != 0)
        return true;
    m_bOffline = true;
    // An address already given as UNKNOWN does not clear m_bAddressAsked, so the question is not
    // repeated on later calls; an empty address clears it.
    if (m_nNoShowMessages || m_bAddressAsked)
        return false;
    PlaySounfFile(kSoundMessage);
    m_bAddressAsked = true;
    if (!Ask(EngineMessage(419)))
        return false;
    // The operator wants the printer: the job is printed, not walked
    // through, and fails as any connection does when no printer is named.
    m_bOffline = false;
    m_bAddressAsked = false;
    address = askAddress();
    return !address.empty() && strcasecmp(address.c_str(), kUnknownAddress) != 0;
}
