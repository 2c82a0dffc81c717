/*
 * Appends values, texts, counts and object tags to the growing buffer m_Bytes, low byte first, in
 * the forms the archive reader decodes. Objects go through BeginObject, which writes a null, a
 * back reference, or a class tag after which the caller writes the fields. Classes and objects
 * draw their numbers from the shared counter m_nNext, so the order of calls decides the numbering
 * and has to match the order of reading. Input too large for a length or count form sets m_sError
 * and appends nothing.
 */
#include "platform/ArchiveWriter.h"

#include <cstring>

namespace platform::archive {

void ArchiveWriter::WriteU8(std::uint8_t value) {
    m_Bytes.push_back(value);
}

void ArchiveWriter::WriteU16(std::uint16_t value) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(value),
                               static_cast<std::uint8_t>(value >> 8)};
    m_Bytes.insert(m_Bytes.end(), b, b + 2);
}

void ArchiveWriter::WriteU32(std::uint32_t value) {
    const std::uint8_t b[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    m_Bytes.insert(m_Bytes.end(), b, b + 4);
}

void ArchiveWriter::WriteU64(std::uint64_t value) {
    WriteU32(static_cast<std::uint32_t>(value));
    WriteU32(static_cast<std::uint32_t>(value >> 32));
}

void ArchiveWriter::WriteF32(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteU32(bits);
}

void ArchiveWriter::WriteF64(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteU64(bits);
}

void ArchiveWriter::WriteRaw(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_Bytes.insert(m_Bytes.end(), p, p + size);
}

// The shortest form that fits is used: 254 bytes take the single length byte FE, while 255 bytes
// need FF FF 00.
void ArchiveWriter::WriteString(std::string_view text) {
    const std::size_t n = text.size();
    if (n < 0xFF) {
        WriteU8(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        // 0xFFFE after the escape marks a text of 16-bit characters, so that
        // length itself takes the 32-bit form.
        WriteU8(0xFF);
        WriteU16(static_cast<std::uint16_t>(n));
    } else if (n < 0xFFFFFFFFull) {
        WriteU8(0xFF);
        WriteU16(0xFFFF);
        WriteU32(static_cast<std::uint32_t>(n));
    } else {
        if (Ok())
            m_sError = "a text of 4 GiB or more cannot be stored";
        return;
    }
    WriteRaw(text.data(), n);
}

void ArchiveWriter::WriteCount(std::uint32_t count) {
    // 0xFFFF itself is the escape, so a count of 65535 already takes the six-byte form.
    if (count < 0xFFFF) {
        WriteU16(static_cast<std::uint16_t>(count));
    } else {
        WriteU16(0xFFFF);
        WriteU32(count);
    }
}

void ArchiveWriter::WriteStringArray(const std::vector<std::string>& texts) {
    if (texts.size() >= 0xFFFFFFFFull) {
        if (Ok())
            m_sError = "too many texts for one array";
        return;
    }
    WriteCount(static_cast<std::uint32_t>(texts.size()));
    for (const std::string& text : texts)
        WriteString(text);
}

void ArchiveWriter::WriteNumberTag(std::uint32_t number, bool isClass) {
    // Numbers from 0x7FFF up would collide with kBigObjectTag or run into the class bit. Class 3
    // is written as 0x8003, object 3 as 0x0003.
    if (number < kBigObjectTag) {
        WriteU16(static_cast<std::uint16_t>(number | (isClass ? kClassTag : 0)));
    } else {
        WriteU16(kBigObjectTag);
        WriteU32(number | (isClass ? kBigClassTag : 0));
    }
}

// Classes are matched by name alone; the schema is stored just at the first appearance.
void ArchiveWriter::WriteClass(const ArchiveClass& cls) {
    auto found = m_Classes.find(std::string(cls.name));
    if (found != m_Classes.end()) {
        WriteNumberTag(found->second, true);
        return;
    }
    WriteU16(kNewClassTag);
    WriteU16(cls.schema);
    WriteU16(static_cast<std::uint16_t>(cls.name.size()));
    WriteRaw(cls.name.data(), cls.name.size());
    m_Classes.emplace(std::string(cls.name), m_nNext++);
}

// True means the caller must now write the object's fields; false means the tag says everything.
// Objects are known by address, so one must not be reused for another object during the same
// archive.
bool ArchiveWriter::BeginObject(const ArchiveClass& cls, const void* object) {
    if (object == nullptr) {
        WriteNullObject();
        return false;
    }
    auto found = m_Objects.find(object);
    if (found != m_Objects.end()) {
        WriteNumberTag(found->second, false);
        return false;
    }
    WriteClass(cls);
    // The number is taken after WriteClass, which may use one for the class itself. The reader's
    // numbering relies on this order.
    m_Objects.emplace(object, m_nNext++);
    return true;
}

} // namespace platform::archive
