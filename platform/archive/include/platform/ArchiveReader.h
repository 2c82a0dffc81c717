#pragma once
// Reads the class library's archive byte format from memory (see
// ArchiveWriter.h for the forms). Every length and count is checked against
// the bytes left before anything is allocated, so a damaged or hostile input
// costs no more memory or time than its own size. The first failure is kept
// with its reason and every later read fails too.
// One reader is one archive: a record read later through the same reader
// continues its class and object numbering.
// Thread rule: one thread at a time; the bytes must outlive the reader.
#include "platform/ArchiveClass.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::archive {

// What precedes an object in an archive.
struct ObjectTag {
    enum class Kind {
        Null,    // the null object: nothing follows
        New,     // a new object of `className`: its fields follow
        Earlier, // a reference to an object read before, by `number`
    };
    Kind kind = Kind::Null;
    std::string className;
    std::uint16_t schema = 0;
    std::uint32_t number = 0; // the object's number in this archive
};

class ArchiveReader {
public:
    explicit ArchiveReader(std::span<const std::uint8_t> bytes) : m_Bytes(bytes) {}
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    bool ReadU8(std::uint8_t& value);
    bool ReadI8(std::int8_t& value);
    bool ReadU16(std::uint16_t& value);
    bool ReadI16(std::int16_t& value);
    bool ReadU32(std::uint32_t& value);
    bool ReadI32(std::int32_t& value);
    bool ReadU64(std::uint64_t& value);
    bool ReadI64(std::int64_t& value);
    bool ReadF32(float& value);
    bool ReadF64(double& value);
    bool ReadRaw(void* data, std::size_t size);

    // An 8-bit text in any of the three length forms. A text stored in
    // 16-bit characters (the 0xFF 0xFFFE marker) is accepted and converted to
    // UTF-8.
    bool ReadString(std::string& text);
    // An element count in the 16-or-32-bit form; refused when `count` elements
    // of at least `minBytesEach` bytes cannot fit in the bytes left.
    bool ReadCount(std::uint32_t& count, std::size_t minBytesEach);
    // Checks a count read some other way (a plain 32-bit count) the same way.
    bool CheckCount(std::uint64_t count, std::size_t minBytesEach, const char* what);
    // A string array's body: its count, then each text.
    bool ReadStringArray(std::vector<std::string>& texts);

    // Reads the tag in front of an object. A new object is numbered here; a
    // reference must name an object (not a class) read before.
    bool ReadObjectTag(ObjectTag& tag);
    // Reads an object tag that must be the null object or a new object of
    // `cls` with its schema; anything else fails with the reason. References
    // to earlier objects are refused: the system never stores one object twice
    // and an aliased object would have two owners.
    bool ReadObjectOf(const ArchiveClass& cls, ObjectTag& tag, bool allowNull);
    // Reads a class tag alone (new or seen before) and checks it against `cls`.
    bool ReadClassOf(const ArchiveClass& cls);

    // Fails with `reason` unless a failure is already kept; always false.
    bool Fail(const std::string& reason);
    bool Failed() const { return !m_sError.empty(); }
    // The failure came from bytes missing at the end (a length, count or
    // field past the input): more input could make the read succeed.
    bool FailedShort() const { return m_bShort; }
    // For a short failure: how long the input would have had to be at least.
    std::uint64_t NeededBytes() const { return m_nNeeded; }
    const std::string& Error() const { return m_sError; }

    std::size_t Offset() const { return m_nPos; }
    std::size_t Remaining() const { return m_Bytes.size() - m_nPos; }
    bool AtEnd() const { return m_nPos == m_Bytes.size(); }
    std::uint32_t NextNumber() const { return static_cast<std::uint32_t>(m_Entries.size()); }

private:
    struct Entry {
        bool isClass = false;
        std::string className;
        std::uint16_t schema = 0;
    };
    bool Take(std::size_t size, const std::uint8_t*& data);
    bool ReadStringLength(std::uint64_t& length, bool& wide);
    bool ReadNewClass(std::uint32_t& number);
    bool CheckClass(const ArchiveClass& cls, const Entry& entry);

    std::span<const std::uint8_t> m_Bytes;
    std::size_t m_nPos = 0;
    // Index 0 stands for the null object, so numbers index this directly.
    std::vector<Entry> m_Entries{Entry{}};
    std::string m_sError;
    bool m_bShort = false;
    std::uint64_t m_nNeeded = 0;
};

} // namespace platform::archive
