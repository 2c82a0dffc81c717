#include "_QxScene/QiPrmList.h"

#include <cstring>

long QiPrmList::Find(const char* name) const {
    const std::size_t n = std::strlen(name);
    for (std::size_t i = 0; i < m_Entries.size(); ++i) {
        const std::string& e = m_Entries[i];
        if (e.size() >= n && e.compare(0, n, name) == 0 && (e.size() == n || e[n] == '='))
            return long(i);
    }
    return -1;
}

int QiPrmList::Set(const char* name, const char* value) {
    if (!name || !*name || std::strlen(name) >= kMaxName || std::strchr(name, '='))
        return 1;
    if (value && std::strlen(value) >= kMaxValue)
        return 1;
    const long at = Find(name);
    if (!value || !*value) {
        if (at >= 0)
            m_Entries.erase(m_Entries.begin() + at);
        return 0;
    }
    std::string entry = std::string(name) + "=" + value;
    if (at >= 0)
        m_Entries[at] = std::move(entry);
    else
        m_Entries.push_back(std::move(entry));
    return 0;
}

int QiPrmList::Get(const char* name, std::string& out) const {
    if (!name)
        return 1;
    const long at = Find(name);
    if (at < 0)
        return 1;
    const std::string& e = m_Entries[at];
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
    m_Entries.erase(m_Entries.begin() + at);
    return 0;
}
