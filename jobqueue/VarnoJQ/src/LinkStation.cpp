// The link's answers about the station's materials, from the properties
// library: its exports may be called from any thread, so the connection
// threads call them directly.
#include "LinkBridge.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "jq/LinkRequests.h"

#include <cstring>
#include <memory>
#include <strings.h>

namespace {

static_assert(sizeof(Machine_Var) == jq::kMachineVarBytes);
static_assert(sizeof(MainFrame_Var) == jq::kMainFrameVarBytes);

// The material names of the configured machine (support or model).
std::vector<std::string> Listing(bool support) {
    std::vector<std::string> names;
    char buf[256];
    ResinSearch* search = GetFirstResin(buf, sizeof buf, support);
    if (!search)
        return names;
    do
        names.emplace_back(buf);
    while (GetNextResin(buf, sizeof buf, search));
    return names;
}

template <class Record>
void CopyOut(const Record& record, std::vector<uint8_t>& out, std::size_t at) {
    if (out.size() < at + sizeof(Record))
        out.resize(at + sizeof(Record));
    std::memcpy(out.data() + at, &record, sizeof(Record));
}

void SetFrameMode(MainFrame_Var& frame, uint8_t mode) {
    reinterpret_cast<uint8_t*>(&frame)[jq::kFrameModeByte] = mode;
}

} // namespace

int CLinkBridge::MachineVar(uint8_t mode, std::vector<uint8_t>& record) {
    SetMode(mode);
    ReloadMainFrmVar();
    Machine_Var* current = nullptr;
    // Asks the printer through the build engine: 0 while none is connected;
    // the record goes out either way.
    const int result = GetMachineVar(true, 0, &current);
    Machine_Var copy;
    GetMainFrameVar(nullptr, &copy);
    CopyOut(copy, record, 0);
    return result;
}

// The job queue's build options, as the bus gives them: the current model
// material's index, -1 when it is not listed (or nothing is); an empty
// support listing still names the current support.
int CLinkBridge::BuildOptions(CBuildOptions& options) {
    return ::GetBuildOptions(&options);
}

// Only a material of the machine's own listing becomes the station's: the
// name is written into the machine settings, and a client's text must not
// put anything else there.
void CLinkBridge::SetBuildResin(const std::string& material) {
    for (const auto& name : Listing(false))
        if (strcasecmp(name.c_str(), material.c_str()) == 0) {
            ::SetBuildResin(name.c_str());
            return;
        }
}

int CLinkBridge::ResinParams(const std::string& text, uint8_t mode, std::vector<uint8_t>& record) {
    MainFrame_Var frame;
    Machine_Var machine;
    SetFrameMode(frame, mode);
    const auto comma = text.find(',');
    const std::string material = text.substr(0, comma);
    const std::string second = comma == std::string::npos ? "" : text.substr(comma + 1);
    const bool ok = GetResinParams(material.c_str(), &frame, &machine, second.c_str());
    CopyOut(frame, record, 0);
    CopyOut(machine, record, sizeof(MainFrame_Var));
    return ok ? 1 : 0;
}

std::vector<uint8_t> CLinkBridge::TraysData() {
    int size = 0;
    std::unique_ptr<unsigned char[]> data(GetTraysData(&size));
    if (!data || size <= 0)
        return {};
    return std::vector<uint8_t>(data.get(), data.get() + size);
}

bool CLinkBridge::ComplexResins(const std::vector<std::string>& bases,
                                std::vector<std::string>& out) {
    return GetComplexRisins(bases, out, false);
}

int CLinkBridge::ComplexResinParams(const std::vector<std::string>& bases, const std::string& name,
                                    uint8_t mode, std::vector<uint8_t>& record) {
    MainFrame_Var frame;
    SetFrameMode(frame, mode);
    const bool ok = GetComplexResinParams(bases, name.c_str(), &frame, false);
    CopyOut(frame, record, 0);
    return ok ? 1 : 0;
}
