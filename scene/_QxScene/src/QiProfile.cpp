/*
 * Stores section, key and value entries in insertion order, with an index from a lowercased
 * "section@key" to the position in the list. Set, Get and Remove go through that index and so
 * ignore case, while the entries keep the spelling last set. The two listing methods walk the
 * entries themselves and compare sections with strcasecmp.
 */
#include "_QxScene/QiProfile.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace {

std::string Lower(std::string s) {
    // The cast is needed because tolower is undefined for negative char values other than EOF.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// SectionNames applies this to sections, Section only to keys, so a section named "~x" can still
// be read by asking for it.
bool IsHiddenProfileText(const std::string& s) {
    return !s.empty() && s[0] == '~';
}

} // namespace

// ("Main", "Size") gives "main@size"; null counts as an empty string.
std::string QiProfile::Key(const char* section, const char* key) {
    return Lower(std::string(section ? section : "") + "@" + (key ? key : ""));
}

int QiProfile::Set(const char* section, const char* key, const char* value) {
    Entry e{section ? section : "", key ? key : "", value ? value : ""};
    const std::string k = Key(section, key);
    auto it = m_Index.find(k);
    if (it != m_Index.end()) {
        // Replacing in place keeps the entry's position, so the index stays valid.
        m_Entries[it->second] = std::move(e);
    } else {
        m_Index.emplace(k, m_Entries.size());
        m_Entries.push_back(std::move(e));
    }
    return 0;
}

int QiProfile::Get(const char* section, const char* key, std::string& out) const {
    auto it = m_Index.find(Key(section, key));
    if (it == m_Index.end())
        return 1;
    out = m_Entries[it->second].value;
    return 0;
}

int QiProfile::Remove(const char* section, const char* key) {
    auto it = m_Index.find(Key(section, key));
    if (it == m_Index.end())
        return 1;
    m_Entries.erase(m_Entries.begin() + long(it->second));
    // Erasing shifted the later entries, so the index is rebuilt from the ones that remain.
    m_Index.clear();
    for (std::size_t i = 0; i < m_Entries.size(); ++i)
        m_Index.emplace(Key(m_Entries[i].section.c_str(), m_Entries[i].key.c_str()), i);
    return 0;
}

void QiProfile::Clear() {
    m_Entries.clear();
    m_Index.clear();
}

std::vector<std::string> QiProfile::SectionNames(bool hide) const {
    std::vector<std::string> names;
    for (const Entry& e : m_Entries) {
        if (hide && IsHiddenProfileText(e.section))
            continue;
        // Of several spellings of one section, the first one stored is reported.
        const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return strcasecmp(n.c_str(), e.section.c_str()) == 0;
        });
        if (!known)
            names.push_back(e.section);
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return names;
}

std::vector<std::string> QiProfile::Section(const char* section, int keysOnly, bool hide) const {
    std::vector<std::string> out;
    for (const Entry& e : m_Entries) {
        if (strcasecmp(e.section.c_str(), section ? section : "") != 0)
            continue;
        if (hide && IsHiddenProfileText(e.key))
            continue;
        out.push_back(keysOnly ? e.key : e.key + "=" + e.value);
    }
    return out;
}
