/*
 * Reads and writes settings by section and key, in a file or, when the file name is empty, in
 * QxUI's user data. Numbers are kept as text, so the typed methods go through GetString and
 * SetString. While a CVxProfileReadScope lives, files and expanded names are kept in memory for
 * its thread, and a write there drops the file's kept copy. The free functions at the end do the
 * same for one fixed file.
 */
#include "VxGen/VxProfile.h"

#include "qxscene/QxUI.h"

#include "platform/Debug.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <cstdio>
#include <filesystem>
#include <map>

namespace vx_profile {

// The files read while a read scope lives, by path, and the names
// expanded meanwhile.
struct ReadScope {
    // Counts nested scopes; the maps are used only while it is above 0.
    int depth = 0;
    std::map<std::string, platform::profile::Document> files;
    std::map<std::string, std::string> names;
};
// Each thread has its own, so no lock is needed, but a scope must end on the thread that began it.
thread_local ReadScope t_Reads;

std::string Expanded(const char* fileName) {
    if (!fileName || !*fileName)
        return {};
    if (t_Reads.depth == 0)
        return QxUI::EvaluatePath(fileName);
    // The insertion tells whether the name is new, so each name is expanded once per scope.
    auto [name, added] = t_Reads.names.try_emplace(fileName);
    if (added)
        name->second = QxUI::EvaluatePath(fileName);
    return name->second;
}

} // namespace vx_profile

CVxProfileReadScope::CVxProfileReadScope() {
    ++vx_profile::t_Reads.depth;
}

CVxProfileReadScope::~CVxProfileReadScope() {
    // Only the end of the outermost scope empties the maps; an inner one leaves them to the scopes
    // around it.
    if (--vx_profile::t_Reads.depth == 0) {
        vx_profile::t_Reads.files.clear();
        vx_profile::t_Reads.names.clear();
    }
}

CVxProfile::CVxProfile(const char* fileName) : m_sFileName(vx_profile::Expanded(fileName)) {}

// A relative name lies in the settings folder, an absolute one is used as it is. An empty name
// stays empty and stands for QxUI's store.
std::string CVxProfile::GetPath() const {
    if (m_sFileName.empty() || m_sFileName[0] == '/')
        return m_sFileName;
    return platform::folders::IniFolder() + "/" + m_sFileName;
}

std::string CVxProfile::GetString(const char* section, const char* key,
                                  const char* fallback) const {
    const std::string value = fallback ? fallback : "";
    if (m_sFileName.empty()) {
        // Starts as the fallback, which is what comes back if the call leaves it untouched.
        std::string stored = value;
        QxUI::GetUserData(section, key, stored);
        return stored;
    }
    const std::string path = GetPath();
    if (vx_profile::t_Reads.depth == 0)
        return platform::profile::GetString(path, section ? section : "", key ? key : "", value,
                                            1024);
    // The first read of a path loads the file and later ones use that copy. Changes other programs
    // make to it meanwhile are not seen until the scope ends or this thread writes to the file.
    auto [file, added] = vx_profile::t_Reads.files.try_emplace(path);
    if (added)
        file->second.Load(path);
    return file->second.GetString(section ? section : "", key ? key : "", value, 1024);
}

void CVxProfile::SetString(const char* section, const char* key, const char* value) const {
    // The settings folder is made on the first write, as a fresh user has none.
    std::error_code ignored;
    // The "/x" is only there for parent_path to cut off, leaving the settings folder itself. An
    // error is ignored because the write below then fails and is reported.
    std::filesystem::create_directories(
        std::filesystem::path(m_sFileName.empty() ? platform::folders::IniFolder() + "/x"
                                                  : GetPath())
            .parent_path(),
        ignored);
    const bool written = m_sFileName.empty()
                             ? QxUI::SetUserData(section, key, value)
                             : platform::profile::WriteString(GetPath(), section ? section : "",
                                                              key ? key : "", value ? value : "");
    // Without this, a read in the same scope would still return the old value.
    vx_profile::t_Reads.files.erase(GetPath());
    // Callers get no result; the debug output is the only sign of a failed write.
    if (!written)
        platform::debug::Print("VxGen: [%s] %s could not be written to \"%s\"\n",
                               section ? section : "", key ? key : "", GetPath().c_str());
}

// Hexadecimal is tried first, as "%d" would read "0x10" as 0. So "0x10" gives 16, "12" gives 12,
// and text without a leading number the fallback.
int VxParseProfileInt(const std::string& text, int fallback) {
    unsigned hex = 0;
    if (std::sscanf(text.c_str(), "0x%x", &hex) == 1)
        return int(hex);
    int value = 0;
    if (std::sscanf(text.c_str(), "%d", &value) == 1)
        return value;
    return fallback;
}

int CVxProfile::GetInt(const char* section, const char* key, int fallback) const {
    // Reading with an empty default makes a missing key and an unreadable value both end in the
    // fallback.
    return VxParseProfileInt(GetString(section, key, ""), fallback);
}

void CVxProfile::SetInt(const char* section, const char* key, int value) const {
    SetString(section, key, std::to_string(value).c_str());
}

float VxParseProfileFloat(const std::string& text, float fallback) {
    // Settings hold decimal numbers: "0x10" is the number 0 followed by
    // letters, as the settings' writers have always read it, not sixteen.
    std::size_t at = text.find_first_not_of(" \t");
    // The sign is skipped so that "-0x10" is caught as well.
    if (at != std::string::npos && (text[at] == '+' || text[at] == '-'))
        ++at;
    // Needed because "%g" itself accepts hexadecimal and would return 16.
    if (at != std::string::npos && text.compare(at, 1, "0") == 0 && at + 1 < text.size() &&
        (text[at + 1] == 'x' || text[at + 1] == 'X'))
        return 0.0f;
    float value = 0;
    return std::sscanf(text.c_str(), "%g", &value) == 1 ? value : fallback;
}

float CVxProfile::GetFloat(const char* section, const char* key, float fallback) const {
    return VxParseProfileFloat(GetString(section, key, ""), fallback);
}

void CVxProfile::SetFloat(const char* section, const char* key, float value) const {
    char text[32];
    // Keeps six significant digits: 0.1234567 is stored as "0.123457".
    std::snprintf(text, sizeof text, "%g", double(value));
    SetString(section, key, text);
}

namespace {
const char* const kVxStudioIni = "VxStudio.ini";
}

// Each call builds its own CVxProfile and expands the name again. Code that reads many settings
// should hold a CVxProfileReadScope around them.
std::string VxGetProfileString(const char* section, const char* key, const char* fallback) {
    return CVxProfile(kVxStudioIni).GetString(section, key, fallback);
}
void VxSetProfileString(const char* section, const char* key, const char* value) {
    CVxProfile(kVxStudioIni).SetString(section, key, value);
}
int VxGetProfileInt(const char* section, const char* key, int fallback) {
    return CVxProfile(kVxStudioIni).GetInt(section, key, fallback);
}
void VxSetProfileInt(const char* section, const char* key, int value) {
    CVxProfile(kVxStudioIni).SetInt(section, key, value);
}
float VxGetProfileFloat(const char* section, const char* key, float fallback) {
    return CVxProfile(kVxStudioIni).GetFloat(section, key, fallback);
}
void VxSetProfileFloat(const char* section, const char* key, float value) {
    CVxProfile(kVxStudioIni).SetFloat(section, key, value);
}
