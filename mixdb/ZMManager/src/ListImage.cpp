/*
 * Turns a list of strings into an archived string array and back, with one class tag for both
 * directions so that the reader expects what the writer puts.
 */
#include "ZMManager/ZMListImage.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

namespace {

constexpr platform::archive::ArchiveClass kStringArray{"CStringArray", 0};

} // namespace

std::vector<uint8_t> ArchiveStringList(const std::vector<std::string>& strings) {
    platform::archive::ArchiveWriter writer;
    writer.BeginObject(kStringArray, &strings);
    writer.WriteStringArray(strings);
    return writer.TakeBytes();
}

bool ReadStringListImage(const uint8_t* data, std::size_t size, std::vector<std::string>& strings,
                         std::string* error) {
    platform::archive::ArchiveReader reader(std::span<const uint8_t>(data, size));
    platform::archive::ObjectTag tag;
    // Strings are collected in a local list, so the caller's list stays as it was when the object
    // tag or the array cannot be read.
    std::vector<std::string> read;
    if (!reader.ReadObjectOf(kStringArray, tag, false) || !reader.ReadStringArray(read)) {
        if (error)
            *error = reader.Error();
        return false;
    }
    strings = std::move(read);
    return true;
}
