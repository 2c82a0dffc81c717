#pragma once
// The machine the designer prepares materials for, asked of the job queue
// server (`org.varno.VarnoJQ`, interface `org.varno.IJobRoster` at
// "/JobRoster"): its build options, machine name and machine record. A
// failed call is retried once after a second, on a fresh connection. No
// server on the bus gives the count 0 at once and without a message.
//
// Thread rule: one thread at a time (a blocking bus call).
#include "ZMdesign/Designer.h"
#include "ZMdesign/ZMdesignCoreExport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zmd {

// The fields of the server's machine record (`Machine_Var`, 553 bytes) the
// designer reads.
inline constexpr std::size_t kMachineVarBytes = 553;
inline constexpr std::size_t kAverageLayerOffset = 200; // two floats, the second in microns
inline constexpr std::size_t kModelResolutionXOffset = 208;
inline constexpr std::size_t kModelResolutionYOffset = 212;
inline constexpr std::size_t kPrinterTypeOffset = 220;

// Fills `machine` from a record of at least kMachineVarBytes; false otherwise.
ZMDESIGNCORE_API bool ReadMachineRecord(const std::vector<uint8_t>& record, MachineInfo& machine);

// The model-material names of the server's build-options bytes; false for
// damaged bytes.
ZMDESIGNCORE_API bool ParseBuildOptions(const std::vector<uint8_t>& bytes,
                                        std::vector<std::string>& models,
                                        std::vector<std::string>& supports);

// The model-material count (0 .. 3) with the machine's name, type,
// resolution, layer and materials. `message` receives the error text of a
// call that failed twice ("COleException caught. SCODE = %x\n").
ZMDESIGNCORE_API int QueryJobQueueMachine(bool systemBus, MachineInfo& machine,
                                          const std::function<void(const std::string&)>& message);

// The model-material count of the station's own machine record (its machine
// ini, read by the properties library): 2 or 3 for a mixing machine, 1 for
// another, 0 when the station names no machine. Taken when no job queue
// server answers, so that a new unit still has its materials' slots.
ZMDESIGNCORE_API int StationModelMaterialCount();

} // namespace zmd
