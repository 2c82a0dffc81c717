#pragma once
// Writes the class library's archive byte format into memory: fixed-width
// numbers little-endian, texts with a 1, 3 or 7 byte length, counts of 16 or
// 32 bits, objects with class tags numbered per archive. One writer is one
// archive: a record written later through the same writer continues its class
// and object numbering, so tags are never fixed constants.
// Thread rule: one thread at a time.
#include "platform/ArchiveClass.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::archive {

class ArchiveWriter {
public:
    ArchiveWriter() = default;
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    void WriteU8(std::uint8_t value);
    void WriteI8(std::int8_t value) { WriteU8(static_cast<std::uint8_t>(value)); }
    void WriteU16(std::uint16_t value);
    void WriteI16(std::int16_t value) { WriteU16(static_cast<std::uint16_t>(value)); }
    void WriteU32(std::uint32_t value);
    void WriteI32(std::int32_t value) { WriteU32(static_cast<std::uint32_t>(value)); }
    void WriteU64(std::uint64_t value);
    void WriteI64(std::int64_t value) { WriteU64(static_cast<std::uint64_t>(value)); }
    void WriteF32(float value);
    void WriteF64(double value);
    void WriteRaw(const void* data, std::size_t size);

    // An 8-bit text: its length as one byte below 255, else 0xFF and 16 bits
    // below 0xFFFE, else 0xFF 0xFFFF and 32 bits; then the bytes, no terminator.
    // A text of 4 GiB or more cannot be stored: the writer fails.
    void WriteString(std::string_view text);
    // An element count: 16 bits below 0xFFFF, else 0xFFFF and 32 bits.
    void WriteCount(std::uint32_t count);
    // A string array's body: its count, then each text.
    void WriteStringArray(const std::vector<std::string>& texts);

    void WriteNullObject() { WriteU16(kNullTag); }
    // Starts the object at `object` of class `cls`. The first time the object
    // is seen it writes the class tag (the description when the class is new
    // here), numbers the object and answers true: the caller then writes the
    // object's fields. An object already written gets a reference to its
    // number and the answer false: nothing more is written for it.
    bool BeginObject(const ArchiveClass& cls, const void* object);
    // The class tag alone, numbering the class when it is new here.
    void WriteClass(const ArchiveClass& cls);

    // False once something could not be written (see WriteString).
    bool Ok() const { return m_sError.empty(); }
    const std::string& Error() const { return m_sError; }

    const std::vector<std::uint8_t>& Bytes() const { return m_Bytes; }
    std::vector<std::uint8_t> TakeBytes() { return std::move(m_Bytes); }
    std::size_t Size() const { return m_Bytes.size(); }
    // The number the next new class or object receives.
    std::uint32_t NextNumber() const { return m_nNext; }

private:
    void WriteNumberTag(std::uint32_t number, bool isClass);

    std::vector<std::uint8_t> m_Bytes;
    std::unordered_map<std::string, std::uint32_t> m_Classes;
    std::unordered_map<const void*, std::uint32_t> m_Objects;
    std::uint32_t m_nNext = 1;
    std::string m_sError;
};

} // namespace platform::archive
