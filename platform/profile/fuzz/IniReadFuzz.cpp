// Any bytes as an ini file: every kind of look-up answers, edits keep the text
// readable, and nothing costs more than the text's size suggests.
#include "platform/Profile.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::profile::Document doc(text);
    for (const std::string& section : doc.Sections()) {
        for (const std::string& key : doc.Keys(section)) {
            doc.GetString(section, key, "fallback", 30);
            doc.GetInt(section, key, -1);
            platform::profile::ParseDouble(doc.GetString(section, key, ""));
        }
        doc.Entries(section);
        doc.HasEntries(section);
    }
    // The first line's words as names: sections and keys that may or may not exist.
    const std::string head = text.substr(0, std::min<std::size_t>(text.find('\n'), 64));
    doc.GetString(head, head, "", 0);
    // A plain name set as a key's section is read back.
    bool plain = !head.empty() && head.front() != ' ' && head.back() != ' ';
    for (char c : head)
        plain = plain && c > ' ' - 1 && c < 127 && c != '[' && c != ']' && c != '=' && c != '\t';
    std::string edited = text;
    platform::profile::SetValue(edited, head, "Key", "Value");
    if (plain && platform::profile::Document(edited).GetString(head, "Key", "") != "Value")
        __builtin_trap();
    return 0;
}
