#pragma once
// The description of a dental case ("DentalCase.xml", UTF-16 little-endian
// with or without a byte-order mark) read into the kit's terms.
#include "AmfLink/DentalCaseKit.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace amflink {

// UTF-16LE bytes (a leading byte-order mark skipped) as UTF-8; false with
// `error` for text that is not UTF-16LE XML (it must open with "<?xml"), an
// odd length, a broken surrogate pair or a NUL character.
bool Utf16XmlToUtf8(std::string_view bytes, std::string& utf8, std::string& error);

// Reads the description: the file extension, the case key and the payloads
// (each with its mesh's file name and type, and its cipher data). Refuses a
// missing element or text, a size that is no 64-bit decimal or exceeds
// `archiveBytes`, and any file name or type that could leave the output
// folder ("/", "\", "..", empty), or two payloads of one name.
bool ReadDentalDescription(std::string_view bytes, uint64_t archiveBytes,
                           DentalCaseDescription& description, std::string& error);

} // namespace amflink
