/*
 * Builds and parses the byte records for resin parameters, name lists and build options. The
 * parameter records start from a default frame, are filled in by the queue and are then forced to
 * their fixed size. Lists and options go through the archive format, where a null list counts as
 * an empty one on reading.
 */
#include "jq/StationRecords.h"

#include "jq/BuildOptions.h"
#include "jq/LinkRequests.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

namespace jq {

namespace {

std::string Bytes(const platform::archive::ArchiveWriter& ar) {
    return std::string(ar.Bytes().begin(), ar.Bytes().end());
}

} // namespace

// size must be greater than 6059 and kFrameModeByte, since the three bytes are set without a
// check.
std::vector<uint8_t> DefaultFrame(std::size_t size, uint8_t mode) {
    std::vector<uint8_t> record(size, 0);
    record[6058] = 255; // every mode enabled
    record[6059] = 100;
    record[kFrameModeByte] = mode;
    return record;
}

int ResinParamsRecord(ILinkQueue& queue, const std::string& text, uint8_t mode,
                      std::vector<uint8_t>& record) {
    // The defaults go in before the call, so bytes the queue leaves alone keep them.
    record = DefaultFrame(kMainMashineVarBytes, mode);
    const int result = queue.ResinParams(text, mode, record);
    // Whatever the queue did to its length, the record leaves with the fixed size: cut if longer,
    // filled with zeros if shorter.
    record.resize(kMainMashineVarBytes);
    return result;
}

int ComplexResinParamsRecord(ILinkQueue& queue, const std::vector<std::string>& bases,
                             const std::string& name, uint8_t mode, std::vector<uint8_t>& record) {
    record = DefaultFrame(kMainFrameVarBytes, mode);
    const int result = queue.ComplexResinParams(bases, name, mode, record);
    // The same fixing of the length as in ResinParamsRecord, with the size of the main frame.
    record.resize(kMainFrameVarBytes);
    return result;
}

// Writes what ParseStringArray reads. The bytes may hold zeros, so the string is a container here
// and its length must be kept.
std::string StringArrayBytes(const std::vector<std::string>& names) {
    platform::archive::ArchiveWriter ar;
    if (ar.BeginObject(CBuildOptions::StringArrayClass(), &names))
        ar.WriteStringArray(names);
    return Bytes(ar);
}

// A null object succeeds with no names. On a failure names is empty and error says why.
bool ParseStringArray(std::span<const uint8_t> bytes, std::vector<std::string>& names,
                      std::size_t maxNames, std::string& error) {
    names.clear();
    platform::archive::ArchiveReader ar(bytes);
    platform::archive::ObjectTag tag;
    bool ok = ar.ReadObjectOf(CBuildOptions::StringArrayClass(), tag, true);
    if (ok && tag.kind != platform::archive::ObjectTag::Kind::Null)
        ok = ar.ReadStringArray(names);
    if (!ok) {
        error = ar.Error();
        names.clear();
        return false;
    }
    // Exactly maxNames is still accepted. With a limit of 10, eleven names are dropped as a whole,
    // not cut to ten.
    if (names.size() > maxNames) {
        error = std::to_string(names.size()) + " names";
        names.clear();
        return false;
    }
    return true;
}

// Order: model materials, support materials, n1, n2 and the result as an int32. ParseBuildOptions
// depends on it.
std::string BuildOptionsBytes(const CBuildOptions& options, int result) {
    platform::archive::ArchiveWriter ar;
    for (const auto* list : {options.pModelMaterials.get(), options.pSupportMaterials.get()})
        if (ar.BeginObject(CBuildOptions::StringArrayClass(), list))
            ar.WriteStringArray(*list);
    ar.WriteI16(options.n1);
    ar.WriteI16(options.n2);
    ar.WriteI32(result);
    return Bytes(ar);
}

// On false the lists may be partly filled, since each is read straight into the caller's vector;
// result is set only when all was read.
bool ParseBuildOptions(std::span<const uint8_t> bytes, std::vector<std::string>& models,
                       std::vector<std::string>& supports, int* result) {
    platform::archive::ArchiveReader ar(bytes);
    for (auto* list : {&models, &supports}) {
        list->clear();
        platform::archive::ObjectTag tag;
        if (!ar.ReadObjectOf(CBuildOptions::StringArrayClass(), tag, true))
            return false;
        if (tag.kind != platform::archive::ObjectTag::Kind::Null && !ar.ReadStringArray(*list))
            return false;
    }
    // Read only to get past them to the result.
    int16_t n1, n2;
    int32_t value;
    if (!ar.ReadI16(n1) || !ar.ReadI16(n2) || !ar.ReadI32(value))
        return false;
    if (result)
        *result = value;
    return true;
}

} // namespace jq
