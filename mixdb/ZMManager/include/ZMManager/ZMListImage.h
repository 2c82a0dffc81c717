#pragma once
// The archived image of a list of strings, as the list methods of the
// material-mix database hand it over the wire: the class-library archive of a
// string array written as an object. Bytes, little-endian:
//   0xFFFF (new class), schema 0, name length 12, "CStringArray",
//   count (16-bit; 0xFFFF and a 32-bit count when larger),
//   per string its length (8-bit; 0xFF and 16-bit when 255 or more;
//   0xFF 0xFFFF and 32-bit when 65534 or more) and its 8-bit characters.
// Thread rule: any thread.
#include "ZMManager/ZMManagerExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

ZMMANAGER_API std::vector<uint8_t> ArchiveStringList(const std::vector<std::string>& strings);

// Reads an image back; false with `error` set when it is not such an image or
// is truncated. Counts and lengths are checked against the bytes that remain
// before anything is reserved for them; texts stored in 16-bit characters
// come back as UTF-8.
ZMMANAGER_API bool ReadStringListImage(const uint8_t* data, std::size_t size,
                                       std::vector<std::string>& strings, std::string* error);
