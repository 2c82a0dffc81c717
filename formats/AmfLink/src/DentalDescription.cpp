/*
 * Turns the UTF-16 description of a dental case into the structure the kit takes, refusing
 * anything incomplete. The bytes are converted to UTF-8 and checked for NUL references before the
 * XML parser sees them. The file extension and case key are read next, then the payloads in
 * document order. Every step reports through the same error string and stops at the first fault,
 * so the description may be partly filled on failure and counts only when the result is true.
 */
#include "DentalDescription.h"

#include <tinyxml2.h>

#include <charconv>
#include <regex>
#include <set>

namespace amflink {

namespace {

// Emits one to four bytes by the size of the code point: U+20AC falls in the three-byte range and
// gives E2 82 AC. Surrogates must be combined or refused by the caller, since they are not checked
// here.
void AppendDentalUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The text of the element at `path` below `from` (names separated by "/");
// false when an element or its text is missing.
bool DentalText(const tinyxml2::XMLElement* from, const char* path, std::string& text,
                std::string& error) {
    // Each round cuts one name off the front and steps to the first child of that name:
    // "MeshCryptInfo/Encryption" takes two rounds. A missing child makes the pointer null, which
    // ends the loop.
    std::string_view rest = path;
    const tinyxml2::XMLElement* at = from;
    while (at && !rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        at = at->FirstChildElement(name.c_str());
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    // GetText gives null for an element without text, so an empty element is refused like a
    // missing one.
    if (!at || !at->GetText()) {
        error = std::string("the case description lacks ") + path;
        return false;
    }
    text = at->GetText();
    return true;
}

// A name that stays a plain file name inside the output folder.
bool IsPlainPayloadName(const std::string& name) {
    // The explicit length 3 keeps the NUL in the set of forbidden characters; without it the
    // string would end before it. Two dots are refused anywhere, so "a..b" fails too.
    return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           name.find("..") == std::string::npos;
}

bool ReadPayload(const tinyxml2::XMLElement* payload, uint64_t archiveBytes, DentalPayload& out,
                 std::string& error) {
    const tinyxml2::XMLElement* mesh = payload->FirstChildElement("Mesh");
    if (!mesh) {
        error = "the case description lacks Payload/Mesh";
        return false;
    }
    std::string size;
    // Reading stops at the first missing text, so the error names the first one lacking in this
    // order.
    if (!DentalText(mesh, "FileName", out.fileName, error) ||
        !DentalText(mesh, "Filetype", out.fileType, error) ||
        !DentalText(mesh, "MeshCryptInfo/Encryption", out.encryption, error) ||
        !DentalText(mesh, "MeshCryptInfo/Compression", out.compression, error) ||
        !DentalText(mesh, "MeshCryptInfo/SizeInBytes", size, error))
        return false;
    if (!IsPlainPayloadName(out.fileName) || !IsPlainPayloadName(out.fileType)) {
        error = "the payload name \"" + out.fileName + "." + out.fileType +
                "\" would leave the output folder";
        return false;
    }
    // from_chars stops at the first character that is no digit, so the end pointer must reach the
    // end of the text: "12kB" parses as 12 but is refused. A size equal to archiveBytes still
    // passes.
    const auto parsed = std::from_chars(size.data(), size.data() + size.size(), out.size);
    if (size.empty() || size.front() == '-' || parsed.ec != std::errc() ||
        parsed.ptr != size.data() + size.size() || out.size > archiveBytes) {
        error = "the payload \"" + out.fileName + "\" has the size \"" + size +
                "\", not a byte count within the case's " + std::to_string(archiveBytes) + " bytes";
        return false;
    }
    return true;
}

} // namespace

bool Utf16XmlToUtf8(std::string_view bytes, std::string& utf8, std::string& error) {
    // The bytes are cast to unsigned because a plain char may be signed, and 0xFF would then
    // compare as -1.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
        bytes.remove_prefix(2);
    // Ten bytes are the five characters "<?xml" in little-endian order; big-endian text has the
    // zero bytes first and fails here.
    if (bytes.size() < 10 || bytes.substr(0, 10) != std::string_view("<\0?\0x\0m\0l\0", 10) ||
        bytes.size() % 2 != 0) {
        error = "the case description is not UTF-16 XML";
        return false;
    }
    utf8.clear();
    // One byte for each UTF-16 unit is enough for plain ASCII; other text makes the string grow.
    utf8.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // The low byte comes first: AC 20 gives 0x20AC.
        uint32_t c = uint8_t(bytes[i]) | uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (c >= 0xD800 && c < 0xDC00) {
            // A high surrogate at the very end has no partner; the 0 used in its place fails the
            // range check below.
            const uint32_t low = i + 3 < bytes.size()
                                     ? uint8_t(bytes[i + 2]) | uint32_t(uint8_t(bytes[i + 3])) << 8
                                     : 0;
            if (low < 0xDC00 || low >= 0xE000) {
                error = "the case description holds a broken UTF-16 surrogate pair";
                return false;
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of 2 then passes over the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if ((c >= 0xDC00 && c < 0xE000) || c == 0) {
            error = c == 0 ? "the case description holds a NUL character"
                           : "the case description holds a broken UTF-16 surrogate pair";
            return false;
        }
        AppendDentalUtf8(utf8, c);
    }
    return true;
}

bool ReadDentalDescription(std::string_view bytes, uint64_t archiveBytes,
                           DentalCaseDescription& description, std::string& error) {
    // Clearing first keeps payloads of an earlier read from mixing with this one.
    description = {};
    std::string text;
    if (!Utf16XmlToUtf8(bytes, text, error))
        return false;
    // A character reference to NUL would cut a name short where it is read
    // as C text; such a description is refused like a NUL character.
    static const std::regex nulReference("&#(0+|[xX]0+);");
    // The pattern covers decimal and hexadecimal forms with any number of zeros, such as "&#0;"
    // and "&#x00;". It has to run on the raw text, before the parser resolves references.
    if (std::regex_search(text, nulReference)) {
        error = "the case description holds a NUL character";
        return false;
    }
    tinyxml2::XMLDocument xml;
    if (xml.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        error = std::string("the case description is not well-formed XML: ") +
                (xml.ErrorStr() ? xml.ErrorStr() : "");
        return false;
    }
    const tinyxml2::XMLElement* root = xml.FirstChildElement("DentalCase");
    const tinyxml2::XMLElement* file = root ? root->FirstChildElement("File") : nullptr;
    // Only the presence of the extension attribute is checked; an empty value passes.
    if (!root || !file || !file->Attribute("extension")) {
        error = "the case description lacks DentalCase/File with its extension";
        return false;
    }
    description.extension = file->Attribute("extension");
    if (!DentalText(root, "Encryptions/Encryption/Key", description.key, error))
        return false;
    const tinyxml2::XMLElement* payloads = root->FirstChildElement("Payloads");
    if (!payloads || !payloads->FirstChildElement("Payload")) {
        error = "the case description lacks Payloads/Payload";
        return false;
    }
    // Holds both the bare name and the name with its type for each payload, since the kit's output
    // uses the first and the final part the second.
    std::set<std::string> names;
    for (auto* payload = payloads->FirstChildElement("Payload"); payload;
         payload = payload->NextSiblingElement("Payload")) {
        DentalPayload entry;
        if (!ReadPayload(payload, archiveBytes, entry, error))
            return false;
        // A payload "a" of type "stl" takes "a" and "a.stl". A second "a" is refused whatever its
        // type, and so is a payload whose bare name is "a.stl".
        if (!names.insert(entry.fileName).second ||
            !names.insert(entry.fileName + "." + entry.fileType).second) {
            error = "two payloads are named \"" + entry.fileName + "\"";
            return false;
        }
        description.payloads.push_back(std::move(entry));
    }
    return true;
}

} // namespace amflink
