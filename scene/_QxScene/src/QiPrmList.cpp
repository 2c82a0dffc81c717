/*
 * Keeps "name=value" strings in order, together with an index from each name to its position. Set,
 * Get and Remove ask Find for the position and return 0 on success, 1 on refusal. List and index
 * must change together, or lookups would reach the wrong entry.
 */
#include "_QxScene/QiPrmList.h"

#include <cstring>

long QiPrmList::Find(const char* name) const {
    // Stored names never hold "=": a name that does can match no entry.
    if (std::strchr(name, '='))
        return -1;
    const auto it = m_Index.find(name);
    return it == m_Index.end() ? -1 : long(it->second);
}

void QiPrmList::EraseAt(std::size_t at) {
    // The name is read out of the entry, so this must come before the entry is erased.
    m_Index.erase(m_Entries[at].substr(0, m_Entries[at].find('=')));
    m_Entries.erase(m_Entries.begin() + long(at));
    // Later entries moved down by one: after erasing position 1 of 4, indexes 2 and 3 become 1 and
    // 2.
    for (auto& [name, index] : m_Index)
        if (index > at)
            --index;
}

int QiPrmList::Set(const char* name, const char* value) {
    if (!name || !*name || std::strlen(name) >= kMaxName || std::strchr(name, '='))
        return 1;
    if (value && std::strlen(value) >= kMaxValue)
        return 1;
    const long at = Find(name);
    // An empty value deletes the entry; if there was none, that still counts as success.
    if (!value || !*value) {
        if (at >= 0)
            EraseAt(std::size_t(at));
        return 0;
    }
    std::string entry = std::string(name) + "=" + value;
    if (at >= 0) {
        m_Entries[std::size_t(at)] = std::move(entry);
    } else {
        m_Index.emplace(name, m_Entries.size());
        m_Entries.push_back(std::move(entry));
    }
    return 0;
}

int QiPrmList::Get(const char* name, std::string& out) const {
    if (!name)
        return 1;
    const long at = Find(name);
    if (at < 0)
        return 1;
    const std::string& e = m_Entries[at];
    // The first "=" ends the name, so "a=b=c" yields the value "b=c".
    const std::size_t eq = e.find('=');
    out = eq == std::string::npos ? std::string() : e.substr(eq + 1);
    return 0;
}

int QiPrmList::Remove(const char* name) {
    if (!name)
        return 1;
    const long at = Find(name);
    if (at < 0)
        return 1;
    EraseAt(std::size_t(at));
    return 0;
}
