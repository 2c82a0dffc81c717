/*
 * Turns the properties library's machine, frame, tray and build option data into flat byte
 * vectors, and takes machine records back from bytes. A record is the raw memory of the library's
 * struct, so its size and layout are the format. The functions keep no state of their own:
 * InstallMachine hands a record to the library, and CurrentMachine and MachineName ask the library
 * again on each call.
 */
#include "StationRecords.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "jq/BuildOptions.h"
#include "jq/LinkRequests.h"
#include "jq/StationRecords.h"

#include <cstring>
#include <memory>

namespace station_records {

namespace {

// The sizes are fixed at compile time because Append writes whole structs: a changed member or
// packing would otherwise shift every byte after it for the reader.
static_assert(sizeof(Machine_Var) == jq::kMachineVarBytes);
static_assert(sizeof(MainFrame_Var) == jq::kMainFrameVarBytes);

template <class Record> void Append(const Record& record, std::vector<uint8_t>& out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), bytes, bytes + sizeof(Record));
}

void SetFrameMode(MainFrame_Var& frame, uint8_t mode) {
    reinterpret_cast<uint8_t*>(&frame)[jq::kFrameModeByte] = mode;
}

} // namespace

std::vector<uint8_t> DefaultMachine() {
    std::vector<uint8_t> bytes;
    Append(Machine_Var(), bytes);
    return bytes;
}

// Needs only enough bytes to reach the mode, not a whole record; a shorter one gives mode 0.
uint8_t MachineMode(const std::vector<uint8_t>& record) {
    constexpr std::size_t kModeByte = offsetof(Machine_Var, ResolutionType);
    return record.size() > kModeByte ? record[kModeByte] : 0;
}

int PrinterType(const std::vector<uint8_t>& record) {
    if (record.size() != sizeof(Machine_Var))
        return -1;
    Machine_Var machine;
    // Copied into a real struct, as the vector's bytes are not themselves a Machine_Var object.
    std::memcpy(&machine, record.data(), sizeof machine);
    return machine.PrinterType;
}

std::vector<uint8_t> CurrentMachine() {
    Machine_Var* current = nullptr;
    GetMachineVar(false, 0, &current);
    Machine_Var copy;
    // The answer is this copy; the pointer filled above is not read.
    GetMainFrameVar(nullptr, &copy);
    std::vector<uint8_t> bytes;
    Append(copy, bytes);
    return bytes;
}

bool InstallMachine(const std::vector<uint8_t>& record) {
    if (record.size() != sizeof(Machine_Var))
        return false;
    Machine_Var machine;
    std::memcpy(&machine, record.data(), sizeof machine);
    SetMachineVar(&machine);
    return true;
}

std::string MachineName() {
    char name[256] = {};
    GetMashineType(name, -1, false, true);
    // A printer whose model the workstation has not installed still has its
    // model's name.
    if (name[0] == '\0')
        GetMashineType(name, -1, false, false);
    return name;
}

void FollowPrinter(bool filesOnly) {
    CheckMashineVersion(filesOnly ? 1 : 0);
}

std::vector<uint8_t> TraysData() {
    int size = 0;
    // Takes ownership of the library's array, which is freed on return, after its bytes have been
    // copied.
    std::unique_ptr<unsigned char[]> data(::GetTraysData(&size));
    if (!data || size <= 0)
        return {};
    return std::vector<uint8_t>(data.get(), data.get() + size);
}

std::vector<uint8_t> BuildOptions() {
    CBuildOptions options;
    const int result = ::GetBuildOptions(&options);
    // The library's result code goes into the bytes too, so a failure is not turned into an empty
    // answer here.
    const std::string bytes = jq::BuildOptionsBytes(options, result);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The text is a material, or a material, a comma and a support material.
std::vector<uint8_t> ResinParams(const std::string& text, uint8_t mode) {
    MainFrame_Var frame;
    Machine_Var machine;
    SetFrameMode(frame, mode);
    const auto comma = text.find(',');
    // Without a comma the whole text is the material and the support is empty. "A,B" has its comma
    // at 1 and gives "A" and "B"; only the first comma splits.
    const std::string material = text.substr(0, comma);
    const std::string support = comma == std::string::npos ? "" : text.substr(comma + 1);
    if (!GetResinParams(material.c_str(), &frame, &machine, support.c_str()))
        return {};
    std::vector<uint8_t> bytes;
    // The frame comes first, then the machine: 9023 + 553 = 9576 bytes, with nothing between them.
    Append(frame, bytes);
    Append(machine, bytes);
    return bytes;
}

std::vector<uint8_t> ComplexResinParams(const std::vector<std::string>& bases,
                                        const std::string& name, uint8_t mode) {
    MainFrame_Var frame;
    SetFrameMode(frame, mode);
    // Without a printer the station's answer stands whatever the mix
    // database said: the record as the library left it.
    GetComplexResinParams(bases, name.c_str(), &frame, false);
    std::vector<uint8_t> bytes;
    Append(frame, bytes);
    return bytes;
}

bool ComplexResins(const std::vector<std::string>& bases, std::vector<std::string>& out) {
    GetComplexRisins(bases, out, false);
    return true;
}

} // namespace station_records
