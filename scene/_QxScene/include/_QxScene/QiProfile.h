#pragma once
// The scene attributes of a tray: values under a section and a key, both found
// without regard to case, each entry keeping its texts in their own letter
// case. Entries keep the order in which they were first set, so a tray read
// and written again lists them as before.
// Thread rule: one thread at a time.
#include "_QxScene/_QxSceneExport.h"

#include <string>
#include <unordered_map>
#include <vector>

class QXSCENE_API QiProfile {
public:
    struct Entry {
        std::string section, key, value;
    };

    // Stores (replacing any entry of that section and key); always 0.
    int Set(const char* section, const char* key, const char* value);
    // 1 when there is no such entry.
    int Get(const char* section, const char* key, std::string& out) const;
    int Remove(const char* section, const char* key);
    void Clear();
    // Each section once, ascending without regard to case; with `hide`
    // sections beginning with "~" are left out.
    std::vector<std::string> SectionNames(bool hide = false) const;
    // The entries of a section (found without regard to case) in entry order:
    // the key, or with keysOnly 0 the key, "=" and the value; with `hide` keys
    // beginning with "~" are left out.
    std::vector<std::string> Section(const char* section, int keysOnly, bool hide = false) const;
    const std::vector<Entry>& Entries() const { return m_Entries; }

private:
    static std::string Key(const char* section, const char* key);

    std::vector<Entry> m_Entries;
    std::unordered_map<std::string, std::size_t> m_Index;
};
