#pragma once
// The signature line of a unit file: the file's name enciphered with TEA
// (16 cycles) under a key taken from the signing text (normally the machine
// name), written as lower-case hex. It ties a unit to the station that made
// it; the database reads units the same way whether it matches or not.
#include <string>

namespace zm {

// Longest file name a signature is made for or checked against: the longest
// name a Linux folder holds. Longer signature lines are not deciphered.
inline constexpr std::size_t kMaxSignedTitle = 255;

// The hex digits of the signature of `title`; empty when the title is empty or
// longer than kMaxSignedTitle.
std::string SignTitle(const std::string& title, const std::string& signingText);

// True when the hex digits decipher to `title`, compared without regard to
// case (bytes 0x80 and above read as the end of the text).
bool SignatureMatches(const std::string& hex, const std::string& title,
                      const std::string& signingText);

} // namespace zm
