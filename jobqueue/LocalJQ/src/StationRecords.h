#pragma once
// The workstation's own records from its properties library: what the
// client answers without a printer, and where the printer's machine record
// is installed so that every reader of the library in this process sees the
// printer's type. The library's exports may be called from any thread; the
// client calls them on its main thread.
#include <cstdint>
#include <string>
#include <vector>

namespace station_records {

// A default machine record (553 bytes), as a request for the printer's
// record starts from.
std::vector<uint8_t> DefaultMachine();
// The printing mode byte a machine record asks for.
uint8_t MachineMode(const std::vector<uint8_t>& record);
// The printer type a machine record names (-1 for bytes of another size).
int PrinterType(const std::vector<uint8_t>& record);
// The library's current machine record (553 bytes).
std::vector<uint8_t> CurrentMachine();
// Makes `record` (553 bytes) the library's current machine record; false
// for bytes of another size (nothing installed).
bool InstallMachine(const std::vector<uint8_t>& record);
// The model name of the library's current machine ("" when unknown).
std::string MachineName();
// Sets the station up for its printer: a machine type chosen for it, else
// (`filesOnly` false) the type of the current machine record when it is
// not the station's.
void FollowPrinter(bool filesOnly);

// The station's own trays ("trays.cfg" whole; empty when it cannot be read).
std::vector<uint8_t> TraysData();
// The station's build options as the automation object answers them.
std::vector<uint8_t> BuildOptions();
// The 9576-byte record of "resin" or "resin,support" in a printing mode.
std::vector<uint8_t> ResinParams(const std::string& text, uint8_t mode);
// A composite material's 9023-byte record.
std::vector<uint8_t> ComplexResinParams(const std::vector<std::string>& bases,
                                        const std::string& name, uint8_t mode);
// The composite materials of the base materials.
bool ComplexResins(const std::vector<std::string>& bases, std::vector<std::string>& out);

} // namespace station_records
