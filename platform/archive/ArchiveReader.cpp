/*
 * Decodes numbers, texts, counts and class or object tags from little-endian bytes held in memory.
 * Bytes are fetched through Take, which checks how many are left and then advances the shared
 * position m_nPos; wider forms are built from narrower reads. Tags are resolved against m_Entries,
 * where classes and objects are appended as they are met, so the records of an archive must be
 * read in the order they were written. The first failure is stored by Fail, and from then on Take
 * refuses to hand out bytes.
 */
#include "platform/ArchiveReader.h"

#include <cstring>

namespace platform::archive {

namespace {

// Appends one code point as UTF-8; unpaired surrogates become U+FFFD.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Needs 2 * units readable bytes at data, low byte first.
std::string Utf16ToUtf8(const std::uint8_t* data, std::size_t units) {
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = data[2 * i] | (data[2 * i + 1] << 8);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const std::uint32_t lo = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
                // written as F0 9F 98 80. The extra ++i skips the low half, which would otherwise
                // come out as U+FFFD.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        // Reached by a low half on its own, or by a high half with no low half after it, as in the
        // last unit. Just this unit is replaced; the next is still read in its own turn.
        if (u >= 0xD800 && u < 0xE000)
            u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

} // namespace

// Keeps the first reason, so a follow-on failure cannot hide the cause.
bool ArchiveReader::Fail(const std::string& reason) {
    if (m_sError.empty())
        m_sError = reason + " (at byte " + std::to_string(m_nPos) + ")";
    return false;
}

// All or nothing: when bytes are missing the position stays put, so the error names the place
// where the refused bytes begin. The pointer handed back refers into m_Bytes; nothing is copied.
bool ArchiveReader::Take(std::size_t size, const std::uint8_t*& data) {
    if (Failed())
        return false;
    // Comparing with Remaining() avoids the sum m_nPos + size, which could wrap for a huge size
    // and pass.
    if (size > Remaining()) {
        m_bShort = !Failed();
        m_nNeeded = m_nPos + size;
        return Fail("the archive ends early");
    }
    data = m_Bytes.data() + m_nPos;
    m_nPos += size;
    return true;
}

bool ArchiveReader::ReadU8(std::uint8_t& value) {
    const std::uint8_t* p = nullptr;
    if (!Take(1, p))
        return false;
    value = p[0];
    return true;
}

bool ArchiveReader::ReadI8(std::int8_t& value) {
    std::uint8_t u;
    if (!ReadU8(u))
        return false;
    value = static_cast<std::int8_t>(u);
    return true;
}

bool ArchiveReader::ReadU16(std::uint16_t& value) {
    const std::uint8_t* p = nullptr;
    if (!Take(2, p))
        return false;
    // Built with shifts, so the host's byte order does not matter: 2C 01 gives 300.
    value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    return true;
}

bool ArchiveReader::ReadI16(std::int16_t& value) {
    std::uint16_t u;
    if (!ReadU16(u))
        return false;
    value = static_cast<std::int16_t>(u);
    return true;
}

bool ArchiveReader::ReadU32(std::uint32_t& value) {
    const std::uint8_t* p = nullptr;
    if (!Take(4, p))
        return false;
    value = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
            (std::uint32_t(p[3]) << 24);
    return true;
}

bool ArchiveReader::ReadI32(std::int32_t& value) {
    std::uint32_t u;
    if (!ReadU32(u))
        return false;
    value = static_cast<std::int32_t>(u);
    return true;
}

bool ArchiveReader::ReadU64(std::uint64_t& value) {
    std::uint32_t lo, hi;
    // The low half comes first. If the high half is missing, the low four bytes are already
    // consumed, but value is left untouched.
    if (!ReadU32(lo) || !ReadU32(hi))
        return false;
    value = (std::uint64_t(hi) << 32) | lo;
    return true;
}

bool ArchiveReader::ReadI64(std::int64_t& value) {
    std::uint64_t u;
    if (!ReadU64(u))
        return false;
    value = static_cast<std::int64_t>(u);
    return true;
}

bool ArchiveReader::ReadF32(float& value) {
    std::uint32_t bits;
    if (!ReadU32(bits))
        return false;
    // Copies the bit pattern; a cast would convert the integer's numeric value instead.
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool ArchiveReader::ReadF64(double& value) {
    std::uint64_t bits;
    if (!ReadU64(bits))
        return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool ArchiveReader::ReadRaw(void* data, std::size_t size) {
    const std::uint8_t* p = nullptr;
    if (!Take(size, p))
        return false;
    // With size 0 a pointer may be null, which memcpy does not allow.
    if (size)
        std::memcpy(data, p, size);
    return true;
}

// The largest value of each width is the escape to the next: 5 is stored as 05, 300 as FF 2C 01,
// and 70000 as FF FF FF 70 11 01 00. A 16-bit text of 5 characters starts with FF FE FF 05.
bool ArchiveReader::ReadStringLength(std::uint64_t& length, bool& wide) {
    wide = false;
    std::uint8_t b;
    if (!ReadU8(b))
        return false;
    if (b < 0xFF) {
        length = b;
        return true;
    }
    std::uint16_t w;
    if (!ReadU16(w))
        return false;
    // The marker is recognised once; the same word after it is a plain length of 65534.
    if (w == 0xFFFE) {
        // Text of 16-bit characters: the length follows again, counted in
        // characters.
        wide = true;
        if (!ReadU8(b))
            return false;
        if (b < 0xFF) {
            length = b;
            return true;
        }
        if (!ReadU16(w))
            return false;
    }
    if (w < 0xFFFF) {
        length = w;
        return true;
    }
    std::uint32_t d;
    if (!ReadU32(d))
        return false;
    if (d < 0xFFFFFFFFu) {
        length = d;
        return true;
    }
    return ReadU64(length);
}

bool ArchiveReader::ReadString(std::string& text) {
    std::uint64_t length;
    bool wide;
    if (!ReadStringLength(length, wide))
        return false;
    const std::uint64_t bytes = wide ? length * 2 : length;
    // length is tested by itself as well because doubling can wrap: a wide length of 2^63 gives
    // bytes = 0, which would pass alone.
    if (length > Remaining() || bytes > Remaining()) {
        m_bShort = !Failed();
        m_nNeeded = m_nPos + (wide ? length * 2 : length);
        return Fail("a text is longer than the bytes left");
    }
    const std::uint8_t* p = nullptr;
    if (!Take(static_cast<std::size_t>(bytes), p))
        return false;
    if (wide)
        text = Utf16ToUtf8(p, static_cast<std::size_t>(length));
    else
        text.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    return true;
}

bool ArchiveReader::CheckCount(std::uint64_t count, std::size_t minBytesEach, const char* what) {
    if (Failed())
        return false;
    // A minimum of 0 would divide by zero below.
    const std::size_t each = minBytesEach ? minBytesEach : 1;
    // Dividing keeps a huge count from wrapping. With 10 bytes left and 4 bytes each, 2 passes and
    // 3 is refused; a count of 0 passes even at the end.
    if (count > Remaining() / each) {
        m_bShort = true;
        m_nNeeded = m_nPos + count * each;
        return Fail(std::string("the count of ") + what + " (" + std::to_string(count) +
                    ") cannot fit in the bytes left");
    }
    return true;
}

// count may already be overwritten when the check fails, so it is usable only after a true result.
bool ArchiveReader::ReadCount(std::uint32_t& count, std::size_t minBytesEach) {
    std::uint16_t w;
    if (!ReadU16(w))
        return false;
    if (w != 0xFFFF) {
        count = w;
    } else {
        if (!ReadU32(count))
            return false;
        // The 64-bit form behind 0xFFFFFFFF only serves counts no file of
        // ours can hold.
        if (count == 0xFFFFFFFFu)
            return Fail("a count of 4 G elements or more");
    }
    // An empty element (minBytesEach 0) still lets a count run far past the
    // input; every element of ours takes at least one byte.
    return CheckCount(count, minBytesEach, "elements");
}

bool ArchiveReader::ReadStringArray(std::vector<std::string>& texts) {
    std::uint32_t count;
    // An empty text still takes its length byte, hence the minimum of 1. The check also bounds the
    // reserve below by the bytes left.
    if (!ReadCount(count, 1))
        return false;
    texts.clear();
    texts.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string text;
        if (!ReadString(text))
            return false;
        texts.push_back(std::move(text));
    }
    return true;
}

// Runs after kNewClassTag has been consumed. The class enters m_Entries once its whole name is
// read, so a failed read uses up no number.
bool ArchiveReader::ReadNewClass(std::uint32_t& number) {
    Entry entry;
    entry.isClass = true;
    std::uint16_t nameLength;
    if (!ReadU16(entry.schema) || !ReadU16(nameLength))
        return false;
    if (nameLength == 0 || nameLength > kMaxClassName)
        return Fail("a class name of " + std::to_string(nameLength) + " bytes");
    entry.className.resize(nameLength);
    if (!ReadRaw(entry.className.data(), nameLength))
        return false;
    // The index the entry is about to take is its number in the archive.
    number = static_cast<std::uint32_t>(m_Entries.size());
    m_Entries.push_back(std::move(entry));
    return true;
}

bool ArchiveReader::ReadObjectTag(ObjectTag& tag) {
    std::uint16_t w;
    if (!ReadU16(w))
        return false;
    std::uint32_t full;
    if (w == kBigObjectTag) {
        if (!ReadU32(full))
            return false;
    } else {
        // Brings the 16-bit form to the 32-bit layout by moving the class bit to the top: 0x8003
        // becomes 0x80000003, while 0x0004 stays 4.
        full = (std::uint32_t(w & kClassTag) << 16) | (w & ~kClassTag & 0xFFFFu);
    }
    if (!(full & kBigClassTag)) {
        // The null object or a reference to an object read before.
        if (full == 0) {
            // Clears whatever an earlier use left in the caller's tag.
            tag = ObjectTag{};
            return true;
        }
        if (full >= m_Entries.size() || m_Entries[full].isClass)
            return Fail("a reference to object " + std::to_string(full) +
                        " that was not read before");
        tag.kind = ObjectTag::Kind::Earlier;
        tag.className = m_Entries[full].className;
        tag.schema = m_Entries[full].schema;
        tag.number = full;
        return true;
    }
    std::uint32_t classNumber;
    // Tests w and not full: kNewClassTag has the class bit set too, and would otherwise pass for a
    // reference to class 0x7FFF.
    if (w == kNewClassTag) {
        if (!ReadNewClass(classNumber))
            return false;
    } else {
        classNumber = full & ~kBigClassTag;
        if (classNumber == 0 || classNumber >= m_Entries.size() || !m_Entries[classNumber].isClass)
            return Fail("a reference to class " + std::to_string(classNumber) +
                        " that was not read before");
    }
    // Bound after ReadNewClass, because its push_back can move the entries. The push_back below
    // can do so as well, so cls must not be used after it.
    const Entry& cls = m_Entries[classNumber];
    tag.kind = ObjectTag::Kind::New;
    tag.className = cls.className;
    tag.schema = cls.schema;
    // The class is numbered before its object: the first object of a fresh archive is number 2,
    // behind class 1. The writer counts in the same order.
    tag.number = static_cast<std::uint32_t>(m_Entries.size());
    m_Entries.push_back(Entry{false, cls.className, cls.schema});
    return true;
}

bool ArchiveReader::CheckClass(const ArchiveClass& cls, const Entry& entry) {
    if (entry.className != cls.name)
        return Fail("a " + entry.className + " where a " + std::string(cls.name) + " was expected");
    if (entry.schema != cls.schema)
        return Fail("a " + entry.className + " of schema " + std::to_string(entry.schema) +
                    " where schema " + std::to_string(cls.schema) + " is read");
    return true;
}

// An accepted null also returns true, so callers must look at tag.kind before they read any
// fields.
bool ArchiveReader::ReadObjectOf(const ArchiveClass& cls, ObjectTag& tag, bool allowNull) {
    if (!ReadObjectTag(tag))
        return false;
    switch (tag.kind) {
    case ObjectTag::Kind::Null:
        return allowNull ? true
                         : Fail("a null object where a " + std::string(cls.name) + " was expected");
    case ObjectTag::Kind::Earlier:
        return Fail("a second reference to a " + tag.className);
    case ObjectTag::Kind::New:
        break;
    }
    return CheckClass(cls, Entry{true, tag.className, tag.schema});
}

// Adds an entry for a new class but none for an object, matching a lone WriteClass in the writer.
bool ArchiveReader::ReadClassOf(const ArchiveClass& cls) {
    std::uint16_t w;
    if (!ReadU16(w))
        return false;
    std::uint32_t classNumber;
    if (w == kNewClassTag) {
        if (!ReadNewClass(classNumber))
            return false;
    } else {
        std::uint32_t full;
        if (w == kBigObjectTag) {
            if (!ReadU32(full))
                return false;
        } else {
            full = (std::uint32_t(w & kClassTag) << 16) | (w & ~kClassTag & 0xFFFFu);
        }
        classNumber = full & ~kBigClassTag;
        // Without the class bit the tag is null or an object reference, and neither is accepted
        // here.
        if (!(full & kBigClassTag) || classNumber == 0 || classNumber >= m_Entries.size() ||
            !m_Entries[classNumber].isClass)
            return Fail("a class tag was expected");
    }
    return CheckClass(cls, m_Entries[classNumber]);
}

} // namespace platform::archive
