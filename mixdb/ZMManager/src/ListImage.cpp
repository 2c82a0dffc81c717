#include "ZMManager/ZMListImage.h"

#include <cstring>

namespace {

constexpr char kClassName[] = "CStringArray";

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

class ByteReader {
public:
    ByteReader(const uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}
    std::size_t Remaining() const { return m_nSize - m_nPos; }
    bool Get(std::size_t bytes, uint32_t& v) {
        if (Remaining() < bytes)
            return false;
        v = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            v |= uint32_t(m_pData[m_nPos + i]) << (8 * i);
        m_nPos += bytes;
        return true;
    }
    const uint8_t* Take(std::size_t bytes) {
        const uint8_t* p = m_pData + m_nPos;
        m_nPos += bytes;
        return p;
    }

private:
    const uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nPos = 0;
};

bool Fail(std::string* error, const char* why) {
    if (error)
        *error = why;
    return false;
}

} // namespace

std::vector<uint8_t> ArchiveStringList(const std::vector<std::string>& strings) {
    std::vector<uint8_t> out;
    Put16(out, 0xFFFF);
    Put16(out, 0);
    Put16(out, sizeof(kClassName) - 1);
    out.insert(out.end(), kClassName, kClassName + sizeof(kClassName) - 1);
    if (strings.size() < 0xFFFF) {
        Put16(out, uint32_t(strings.size()));
    } else {
        Put16(out, 0xFFFF);
        Put32(out, uint32_t(strings.size()));
    }
    for (const std::string& s : strings) {
        const std::size_t n = s.size();
        if (n < 255) {
            out.push_back(uint8_t(n));
        } else if (n < 0xFFFE) {
            out.push_back(0xFF);
            Put16(out, uint32_t(n));
        } else {
            out.push_back(0xFF);
            Put16(out, 0xFFFF);
            Put32(out, uint32_t(n));
        }
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

bool ReadStringListImage(const uint8_t* data, std::size_t size, std::vector<std::string>& strings,
                         std::string* error) {
    ByteReader in(data, size);
    uint32_t tag = 0, schema = 0, nameLength = 0, count = 0;
    if (!in.Get(2, tag) || !in.Get(2, schema) || !in.Get(2, nameLength))
        return Fail(error, "truncated class header");
    if (tag != 0xFFFF || schema != 0 || nameLength != sizeof(kClassName) - 1 ||
        in.Remaining() < nameLength ||
        std::memcmp(in.Take(nameLength), kClassName, nameLength) != 0)
        return Fail(error, "not an archived string array");
    if (!in.Get(2, count) || (count == 0xFFFF && !in.Get(4, count)))
        return Fail(error, "truncated count");
    // Every string takes at least its one length byte.
    if (count > in.Remaining())
        return Fail(error, "count exceeds the image");
    std::vector<std::string> read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = 0;
        if (!in.Get(1, n) || (n == 0xFF && !in.Get(2, n)) || (n == 0xFFFF && !in.Get(4, n)))
            return Fail(error, "truncated string length");
        if (n == 0xFFFE)
            return Fail(error, "wide-character strings are not part of this image");
        if (n > in.Remaining())
            return Fail(error, "string exceeds the image");
        const uint8_t* p = in.Take(n);
        read.emplace_back(reinterpret_cast<const char*>(p), n);
    }
    strings = std::move(read);
    return true;
}
