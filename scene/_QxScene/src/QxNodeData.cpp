/*
 * Keeps a node's user data in one flat parameter list, where a sectioned item is stored under the
 * name "section@key", plus an optional back face plane. The get, set and remove methods hand on
 * the list's result, 0 for success. The two section queries split the stored names at the first
 * "@" again.
 */
#include "_QxScene/QxNodeData.h"

#include <set>

namespace {

// ("View", "Zoom") gives "View@Zoom". A null section gives "@Zoom", an entry distinct from plain
// "Zoom", although both are listed under the empty section.
std::string Sectioned(const char* section, const char* key) {
    return std::string(section ? section : "") + "@" + (key ? key : "");
}

} // namespace

int QxNodeData::GetUserData(const char* key, std::string& out) const {
    return m_List.Get(key, out);
}

int QxNodeData::GetUserData(const char* section, const char* key, std::string& out) const {
    return m_List.Get(Sectioned(section, key).c_str(), out);
}

int QxNodeData::SetUserData(const char* key, const char* value) {
    return m_List.Set(key, value);
}

int QxNodeData::SetUserData(const char* section, const char* key, const char* value) {
    return m_List.Set(Sectioned(section, key).c_str(), value);
}

int QxNodeData::RemoveUserData(const char* key) {
    return m_List.Remove(key);
}

int QxNodeData::RemoveUserData(const char* section, const char* key) {
    return m_List.Remove(Sectioned(section, key).c_str());
}

int QxNodeData::GetUserDataSectionNames(std::vector<std::string>& out) const {
    // The set removes duplicates and sorts the names, with upper and lower case kept apart.
    std::set<std::string> sections;
    for (const std::string& e : m_List.Entries()) {
        const std::string name = e.substr(0, e.find('='));
        const std::size_t at = name.find('@');
        sections.insert(at == std::string::npos ? std::string() : name.substr(0, at));
    }
    out.assign(sections.begin(), sections.end());
    return 0;
}

int QxNodeData::GetUserDataSection(const char* section, std::vector<std::string>& out,
                                   int keysOnly) const {
    // Cleared first, so a section without entries gives an empty list and still returns 0.
    out.clear();
    const std::string wanted = section ? section : "";
    for (const std::string& e : m_List.Entries()) {
        const std::size_t eq = e.find('=');
        const std::string name = e.substr(0, eq);
        const std::size_t at = name.find('@');
        const std::string s = at == std::string::npos ? std::string() : name.substr(0, at);
        if (s != wanted)
            continue;
        const std::string key = at == std::string::npos ? name : name.substr(at + 1);
        // From "View@Zoom=3", section "View" yields "Zoom=3", or just "Zoom" with keysOnly.
        out.push_back(keysOnly ? key
                               : key + "=" + (eq == std::string::npos ? "" : e.substr(eq + 1)));
    }
    return 0;
}

void QxNodeData::SetBackFacePlane(float a, float b, float c, float d) {
    m_BackFacePlane[0] = a, m_BackFacePlane[1] = b, m_BackFacePlane[2] = c;
    m_BackFacePlane[3] = d;
    m_bBackFacePlane = true;
}

// Until a plane has been set this returns false and leaves the caller's array untouched.
bool QxNodeData::GetBackFacePlane(float plane[4]) const {
    if (!m_bBackFacePlane)
        return false;
    for (int i = 0; i < 4; ++i)
        plane[i] = m_BackFacePlane[i];
    return true;
}
