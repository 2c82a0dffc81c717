/*
 * Makes and checks signatures with the same key. SignTitle enciphers the title and spells the
 * bytes as hex; SignatureMatches undoes both steps and compares the recovered text with the title,
 * not hex with hex. Both must build the cipher with the same arguments, or a signature made here
 * would no longer match.
 */
#include "UnitSignature.h"

#include "platform/Encoded.h"

#include <cstdint>
#include <strings.h>
#include <vector>

namespace zm {
namespace {

// The last 16 characters of the signing text, zero bytes after a shorter one.
platform::encoded::Key SignatureKey(const std::string& signingText) {
    platform::encoded::Key key{};
    const std::size_t from = signingText.size() > 16 ? signingText.size() - 16 : 0;
    // With a text of 20 characters, from is 4 and characters 4 to 19 fill key bytes 0 to 15.
    for (std::size_t i = from; i < signingText.size(); ++i)
        key[i - from] = uint8_t(signingText[i]);
    return key;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string SignTitle(const std::string& title, const std::string& signingText) {
    if (title.empty() || title.size() > kMaxSignedTitle)
        return {};
    std::vector<uint8_t> bytes(title.begin(), title.end());
    platform::encoded::TeaCipher(SignatureKey(signingText), 4).Encrypt(bytes, bytes);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

bool SignatureMatches(const std::string& hex, const std::string& title,
                      const std::string& signingText) {
    if (hex.empty() || hex.size() > 2 * kMaxSignedTitle)
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    // Digits are taken in pairs, high half first, so "4a" gives 0x4a. An odd last digit is
    // ignored, and the first character that is no hex digit ends the bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        bytes.push_back(uint8_t(hi * 16 + lo));
    }
    platform::encoded::TeaCipher(SignatureKey(signingText), 4).Decrypt(bytes, bytes);
    std::string text;
    for (uint8_t b : bytes) {
        if (b == 0 || b >= 0x80)
            break;
        text += char(b);
    }
    return text.size() == title.size() && strcasecmp(text.c_str(), title.c_str()) == 0;
}

} // namespace zm
