#pragma once
// The station's material records as both the job queue link and the
// automation object hand them out: raw parameter records in their default
// state with the printing mode, and name lists as "CStringArray" archives.
// Thread rule: any thread (the queue's material calls are).
#include "jq/LinkQueue.h"
#include "jq/jqExport.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CBuildOptions;

namespace jq {

// A process parameter record of `size` bytes in its default state with the
// printing mode.
JQ_API std::vector<uint8_t> DefaultFrame(std::size_t size, uint8_t mode);

// A material's record (MainFrame_Var then Machine_Var, kMainMashineVarBytes)
// for "material" or "material,support"; the queue's result (0: unknown).
JQ_API int ResinParamsRecord(ILinkQueue& queue, const std::string& text, uint8_t mode,
                             std::vector<uint8_t>& record);
// A composite material's MainFrame_Var (kMainFrameVarBytes); the queue's result.
JQ_API int ComplexResinParamsRecord(ILinkQueue& queue, const std::vector<std::string>& bases,
                                    const std::string& name, uint8_t mode,
                                    std::vector<uint8_t>& record);

// One "CStringArray" object in an archive.
JQ_API std::string StringArrayBytes(const std::vector<std::string>& names);
// The names of such an archive; false with `error` for damaged bytes or
// more than `maxNames` names.
JQ_API bool ParseStringArray(std::span<const uint8_t> bytes, std::vector<std::string>& names,
                             std::size_t maxNames, std::string& error);

// The build options as the server writes them for its automation clients:
// the model and support lists (each an object), the two 16-bit values and
// the properties library's result as a 32-bit value.
JQ_API std::string BuildOptionsBytes(const CBuildOptions& options, int result);
// Those bytes read back: the two lists (empty for an absent one) and, when
// `result` is given, the properties library's result (the index of the
// current model material, -1 for none); false for damaged or cut bytes.
JQ_API bool ParseBuildOptions(std::span<const uint8_t> bytes, std::vector<std::string>& models,
                              std::vector<std::string>& supports, int* result = nullptr);

} // namespace jq
