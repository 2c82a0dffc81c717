#pragma once
// Encoded configuration files: the 11-byte tag "CMT-Encoded" followed by the
// plain file enciphered with TEA (little-endian words, 2^n cycles per block,
// the bytes after the last whole 8-byte block copied unchanged, so the body is
// exactly as long as the plain file). Decoding happens in memory only: no
// plain copy of an encoded file ever reaches the disk.
//
// The key is the station setting [General] "CMT Key" of "VxStudio.ini" (its
// first 16 bytes; a shorter text is padded with zero bytes); every station
// that has not configured it uses the built-in "Plomer Kastrudin".
//
// Thread rule: any thread; nothing here keeps shared state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::encoded {

inline constexpr char kTag[] = "CMT-Encoded";
inline constexpr std::size_t kTagSize = 11;
inline constexpr char kDefaultKeyText[] = "Plomer Kastrudin";
// Configuration files are small; anything larger is refused before it is read.
inline constexpr std::size_t kMaxFileSize = 64u << 20;

using Key = std::array<std::uint8_t, 16>;

// TEA with the published round constant. Default: the built-in key and
// exponent 4 (16 cycles per block), as the system's encoded files use.
class TeaCipher {
public:
    TeaCipher();
    explicit TeaCipher(const Key& key, unsigned exponent = 4);

    // 16 key bytes taken as four little-endian 32-bit words.
    void SetKey(const Key& key);
    // The cipher runs 2^exponent cycles per block (exponent 0..31; larger is cut to 31).
    void SetRounds(unsigned exponent);

    // `out` must hold `in.size()` bytes; `in` and `out` may be the same bytes.
    void Encrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;
    void Decrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;

    // One block as two words, for checks against published vectors.
    void EncryptBlock(std::uint32_t& y, std::uint32_t& z) const;
    void DecryptBlock(std::uint32_t& y, std::uint32_t& z) const;

private:
    std::uint32_t m_Key[4];
    unsigned m_nExponent = 4;
};

// The key bytes of a key text: its first 16 bytes, zero bytes after a shorter
// text. The text is cut to 29 characters first, as the setting is read.
Key KeyFromText(std::string_view text);

// The key configured in the ini file at `iniPath` ([General] "CMT Key"), the
// built-in text when the file or the key is missing.
Key ConfiguredKey(const std::string& iniPath);
// The same for the station's "VxStudio.ini" in the ini folder.
Key ConfiguredKey();

// True when the bytes start with the tag.
bool HasTag(std::span<const std::uint8_t> bytes);
// True when the file opens and its first 11 bytes are the tag.
bool IsEncodedFile(const std::string& path);

// Tag + enciphered `plain`.
std::string EncodeBytes(std::string_view plain, const Key& key);
// The plain bytes of an encoded image; false with `error` set when the tag is missing.
bool DecodeBytes(std::span<const std::uint8_t> image, const Key& key, std::string& plain,
                 std::string& error);

// The plain bytes of an encoded file. False with `error` set when the file cannot
// be read, is larger than kMaxFileSize or is not encoded; `plain` is then empty.
bool DecodeFile(const std::string& path, const Key& key, std::string& plain, std::string& error);

// Reads a file that may or may not be encoded: decoded when it carries the tag,
// the bytes as they stand otherwise. `wasEncoded` (optional) tells which.
bool ReadFile(const std::string& path, const Key& key, std::string& text, std::string& error,
              bool* wasEncoded = nullptr);

// Writes tag + enciphered `plain` to `path` through a temporary file in the same
// folder renamed over the old one. False with `error` set on failure.
bool EncodeFile(const std::string& path, std::string_view plain, const Key& key,
                std::string& error);

} // namespace platform::encoded
