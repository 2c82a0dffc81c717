/*
 * Turns configuration text into tagged, enciphered bytes and back, in memory or through files.
 * Reading loads the whole file, looks for the tag and deciphers what follows it; writing enciphers
 * in memory first and then replaces the target by rename. Both cipher directions go through one
 * block walker, which leaves a short tail as it is, so the body keeps its length. The functions
 * that read or write whole files report failure as false plus an error text.
 */
#include "platform/Encoded.h"

#include "platform/Folders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::encoded {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr std::size_t kBlock = 8;

// Bytes 78 56 34 12 give 0x12345678 on any host. Each byte is widened to unsigned before the
// shift, since a promoted int could overflow at 24 places.
std::uint32_t LoadLe(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void StoreLe(std::uint32_t v, std::uint8_t* p) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// Reads a whole file, refusing more than `limit` bytes before anything is allocated.
bool ReadWhole(const std::string& path, std::size_t limit, std::string& bytes, std::string& error) {
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The checks use the open descriptor, so type and size belong to the very file that is read,
    // even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = path + ": not a regular file";
        return false;
    }
    if (std::uint64_t(st.st_size) > limit) {
        close(fd);
        error = path + ": larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    bytes.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    // read may return fewer bytes than asked. An end of file before the measured size leaves the
    // loop and fails below; bytes appended after the measurement are not read.
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    close(fd);
    if (done != bytes.size()) {
        bytes.clear();
        error = path + ": file shrank or could not be read";
        return false;
    }
    return true;
}

// Runs `block` over each whole block of `in` into `out` (which may be `in`);
// the bytes after the last whole block are copied as they are.
template <class Block>
void EachBlock(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, Block&& block) {
    const std::size_t n = std::min(in.size(), out.size());
    // For 20 bytes this gives 16: two blocks go through the cipher and the last 4 bytes are only
    // copied.
    const std::size_t whole = n / kBlock * kBlock;
    for (std::size_t at = 0; at < whole; at += kBlock) {
        // Both words are loaded before either is stored, which is what makes working in place
        // possible.
        std::uint32_t y = LoadLe(in.data() + at), z = LoadLe(in.data() + at + 4);
        block(y, z);
        StoreLe(y, out.data() + at);
        StoreLe(z, out.data() + at + 4);
    }
    if (in.data() != out.data())
        std::memmove(out.data() + whole, in.data() + whole, n - whole);
}

std::span<const std::uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace

TeaCipher::TeaCipher() : TeaCipher(KeyFromText(kDefaultKeyText)) {}

TeaCipher::TeaCipher(const Key& key, unsigned exponent) {
    SetKey(key);
    SetRounds(exponent);
}

void TeaCipher::SetKey(const Key& key) {
    for (int i = 0; i < 4; ++i)
        m_Key[i] = LoadLe(key.data() + 4 * i);
}

void TeaCipher::SetRounds(unsigned exponent) {
    // A 32-bit 1 can be shifted by at most 31 places; a larger shift is undefined.
    m_nExponent = std::min(exponent, 31u);
}

// Each half is changed by a mix of the other, and z already uses the new y. Decryption relies on
// this order.
void TeaCipher::EncryptBlock(std::uint32_t& y, std::uint32_t& z) const {
    const std::uint32_t cycles = std::uint32_t(1) << m_nExponent;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < cycles; ++i) {
        sum += kDelta;
        y += ((z << 4) + m_Key[0]) ^ (z + sum) ^ ((z >> 5) + m_Key[1]);
        z += ((y << 4) + m_Key[2]) ^ (y + sum) ^ ((y >> 5) + m_Key[3]);
    }
}

void TeaCipher::DecryptBlock(std::uint32_t& y, std::uint32_t& z) const {
    const std::uint32_t cycles = std::uint32_t(1) << m_nExponent;
    // Starts from the sum encryption ended with; for 16 cycles that is 0xE3779B90. Each cycle then
    // undoes z before y and lowers the sum last, the exact reverse of EncryptBlock.
    std::uint32_t sum = kDelta * cycles; // modulo 2^32
    for (std::uint32_t i = 0; i < cycles; ++i) {
        z -= ((y << 4) + m_Key[2]) ^ (y + sum) ^ ((y >> 5) + m_Key[3]);
        y -= ((z << 4) + m_Key[0]) ^ (z + sum) ^ ((z >> 5) + m_Key[1]);
        sum -= kDelta;
    }
}

void TeaCipher::Encrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const {
    EachBlock(in, out, [this](std::uint32_t& y, std::uint32_t& z) { EncryptBlock(y, z); });
}

void TeaCipher::Decrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const {
    EachBlock(in, out, [this](std::uint32_t& y, std::uint32_t& z) { DecryptBlock(y, z); });
}

// The array starts zeroed, so "abc" gives three key bytes followed by 13 zero bytes; bytes after
// the 16th have no effect.
Key KeyFromText(std::string_view text) {
    Key key{};
    text = text.substr(0, std::min<std::size_t>(text.size(), 29));
    std::memcpy(key.data(), text.data(), std::min(text.size(), key.size()));
    return key;
}

Key ConfiguredKey(const std::string& iniPath) {
    return KeyFromText(profile::GetString(iniPath, "General", "CMT Key", kDefaultKeyText));
}

Key ConfiguredKey() {
    return ConfiguredKey(folders::IniFolder() + "/VxStudio.ini");
}

bool HasTag(std::span<const std::uint8_t> bytes) {
    // The size test comes first so that a short input is not read past its end; kTagSize leaves
    // out the terminating zero of kTag.
    return bytes.size() >= kTagSize && std::memcmp(bytes.data(), kTag, kTagSize) == 0;
}

bool IsEncodedFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::uint8_t head[kTagSize];
    std::size_t done = 0;
    while (done < kTagSize) {
        const ssize_t n = read(fd, head + done, kTagSize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    close(fd);
    return HasTag({head, done});
}

std::string EncodeBytes(std::string_view plain, const Key& key) {
    std::string image(kTag, kTagSize);
    image.append(plain);
    // The pointer is taken after the append, which may move the buffer.
    auto* body = reinterpret_cast<std::uint8_t*>(image.data()) + kTagSize;
    TeaCipher(key).Encrypt({body, plain.size()}, {body, plain.size()});
    return image;
}

// Only the tag is checked. The format holds no checksum, so a wrong key also returns true, with
// other bytes in `plain`.
bool DecodeBytes(std::span<const std::uint8_t> image, const Key& key, std::string& plain,
                 std::string& error) {
    plain.clear();
    if (!HasTag(image)) {
        error = "not an encoded file (no \"CMT-Encoded\" tag)";
        return false;
    }
    const auto body = image.subspan(kTagSize);
    plain.resize(body.size());
    auto* out = reinterpret_cast<std::uint8_t*>(plain.data());
    TeaCipher(key).Decrypt(body, {out, body.size()});
    return true;
}

bool DecodeFile(const std::string& path, const Key& key, std::string& plain, std::string& error) {
    std::string image;
    plain.clear();
    if (!ReadWhole(path, kMaxFileSize, image, error))
        return false;
    if (!DecodeBytes(AsBytes(image), key, plain, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool ReadFile(const std::string& path, const Key& key, std::string& text, std::string& error,
              bool* wasEncoded) {
    text.clear();
    if (wasEncoded)
        *wasEncoded = false;
    std::string image;
    if (!ReadWhole(path, kMaxFileSize, image, error))
        return false;
    if (!HasTag(AsBytes(image))) {
        text = std::move(image);
        return true;
    }
    if (wasEncoded)
        *wasEncoded = true;
    return DecodeBytes(AsBytes(image), key, text, error);
}

bool EncodeFile(const std::string& path, std::string_view plain, const Key& key,
                std::string& error) {
    const std::string image = EncodeBytes(plain, key);
    const std::size_t slash = path.find_last_of('/');
    // rename works only within one file system, so the temporary file sits beside the target:
    // "a/b.ini" uses "a/", a bare "b.ini" uses "./".
    std::string tmp =
        (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/.cmt.XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    for (std::size_t done = 0; ok && done < image.size();) {
        const ssize_t n = write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += std::size_t(n);
    }
    // mkstemp creates the file for its owner only, so the mode is widened here. fsync comes before
    // the rename so that the new name does not appear ahead of its contents after a crash.
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = path + ": " + std::strerror(errno);
        unlink(tmp.c_str());
    }
    return ok;
}

} // namespace platform::encoded
