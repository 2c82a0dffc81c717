/*
 * Gathers helpers for an application's user interface: packing and unpacking trays, expanding path
 * variables, storing user settings, previewing model files and converting units. The calls keep no
 * state between them beyond the settings file and a constant units table. Pack and unpack write
 * the error text only on failure, and the unit searches rely on the table's ascending order.
 */
#include "qxscene/QxUI.h"

#include "ReaderPlugins.h"
#include "TrayFiles.h"

#include "_QxScene/PackTray.h"

#include "platform/Folders.h"
#include "platform/Profile.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

QxError QxUI::PackModel(const QxScene& scene, const char* path, std::string* error) {
    std::string reason;
    if (scene.GetModelFileName().empty()) {
        reason = "the tray has not been saved";
    } else {
        std::unique_ptr<QxNode_> light = QxTrayFiles::LightTree(scene, scene.GetModelFileName());
        if (PackTray(light.get(), path, reason) == QxErrorNone)
            return QxErrorNone;
    }
    if (error)
        *error = reason;
    return QxErrorFailed;
}

QxError QxUI::UnPackModel(QxScene& scene, const char* pack, const char* folder,
                          std::string* error) {
    std::string tray, reason;
    if (UnPackTray(pack, folder, tray, reason) == QxErrorNone) {
        // The reason comes from whichever stage failed. If opening fails, nothing here undoes the
        // unpacking.
        if (scene.OpenModelFile(tray.c_str()) == QxErrorNone)
            return QxErrorNone;
        reason = scene.GetLastError();
    }
    if (error)
        *error = reason;
    return QxErrorFailed;
}

namespace {

// Searching resumes behind the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, or the loop would not end.
void QxUIReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string QxUI::EvaluatePath(const char* path) {
    std::string text = path ? path : "";
    if (text.find("${QR_ROOT}") != std::string::npos) {
        const std::string ini = platform::folders::IniFolder() + "/VxStudio.ini";
        const std::string root = platform::profile::GetString(
            ini, "Env", "QR_ROOT", platform::folders::DataFolder() + "/Toolkit");
        QxUIReplaceAll(text, "${QR_ROOT}", root);
    }
    QxUIReplaceAll(text, "${QR_USR_INI}", platform::folders::IniFolder() + "/QrUser.ini");
    // Done last so that backslashes brought in by the replaced values are turned as well.
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

namespace {

std::string QxUIUserDataPath() {
    return platform::folders::IniFolder() + "/QrUserData.ini";
}

} // namespace

// The value is left untouched unless the key is found.
bool QxUI::GetUserData(const char* section, const char* key, std::string& value) {
    platform::profile::Document store;
    if (!section || !key || !store.Load(QxUIUserDataPath()))
        return false;
    const auto found = store.Find(section, key);
    if (!found)
        return false;
    value = std::string(*found);
    return true;
}

bool QxUI::SetUserData(const char* section, const char* key, const char* value) {
    return section && key &&
           platform::profile::WriteString(QxUIUserDataPath(), section, key, value ? value : "");
}

std::vector<std::string> QxUI::GetModelFileExtensions() {
    std::vector<std::string> out = {"stl"};
    for (const std::string& ext : qxscene::PluginExtensions())
        if (ext != "stl")
            out.push_back(ext);
    return out;
}

bool QxUI::GetModelFilePreview(const char* path, QCModelFilePreview& preview) {
    if (!path)
        return false;
    std::string ext = std::filesystem::path(path).extension().string();
    // Rejects a missing extension and a bare trailing dot; "part.STL" passes as ".STL" and becomes
    // "stl".
    if (ext.size() < 2)
        return false;
    ext.erase(0, 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::unique_ptr<QCModelFilePluginAPI> plugin = qxscene::MakePluginReader(ext);
    // A successful call is not enough: the plugin must also have set the flag to 1.
    return plugin && plugin->Preview(path, &preview) != 0 && preview.flag == 1;
}

const std::vector<QxUI::Units>& QxUI::GetUnitsTable() {
    // Sizes are in micrometres and must stay ascending, since FindUnits, FindLargestUnits and
    // FindSmallestUnits depend on it.
    static const std::vector<Units> table = {
        {"Millimeter", 1000}, {"Centimeter", 10000}, {"Inch", 25400}};
    return table;
}

double QxUI::ConvertToUnits(double value, int from, int to) {
    // Multiplying first keeps the arithmetic in double: 2 inches to millimetres is 2 * 25400 /
    // 1000 = 50.8. A target of zero or less returns the value unchanged.
    return to > 0 ? value * from / to : value;
}

int QxUI::FindUnits(double micrometres, int direction) {
    const std::vector<Units>& table = GetUnitsTable();
    // Direction 0 picks the next unit up, anything else the next one down: 12000 gives 25400 or
    // 10000. Past the end of the table, such as 30000 upwards or 500 downwards, the result is 0.
    if (direction == 0) {
        for (const Units& u : table)
            if (u.micrometres >= micrometres)
                return u.micrometres;
        return 0;
    }
    for (auto u = table.rbegin(); u != table.rend(); ++u)
        if (u->micrometres <= micrometres)
            return u->micrometres;
    return 0;
}

int QxUI::FindLargestUnits() {
    return GetUnitsTable().back().micrometres;
}

int QxUI::FindSmallestUnits() {
    return GetUnitsTable().front().micrometres;
}

std::string QxUI::GetUnitsName(int micrometres) {
    for (const Units& u : GetUnitsTable())
        if (u.micrometres == micrometres)
            return u.name;
    // Sizes outside the table are named by their length, so 500 becomes "0.5 mm".
    char text[48];
    std::snprintf(text, sizeof text, "%g mm", micrometres / 1000.0);
    return text;
}
