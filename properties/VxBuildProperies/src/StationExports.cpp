// Trays, estimates, the service code, the printer address and the update check.
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "VxBuildProperiesApp.h"

#include "platform/Curl.h"
#include "platform/Profile.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Copies at most size - 1 bytes and always ends the text with a zero byte, so text that is too
// long is cut rather than refused. With size 4, "abcdef" becomes "abc" and the result is 3. A null
// buffer or a size of zero or less writes nothing and gives 0.
int CopyStationText(char* out, int size, const std::string& text) {
    if (!out || size <= 0)
        return 0;
    const std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return int(n);
}

// True for anything stat can reach, so a folder counts as well as a file.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Reads the material's configuration for type 0 first and for the machine's type second. Each read
// passes the name found so far as its fallback, so the machine's own entry wins and a file that
// cannot be read changes nothing. The result is empty when neither names a tray.
std::string TrayName(const std::string& material, int machineType) {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    std::string path, text, error, tray;
    for (int type : {0, machineType}) {
        app.ResinConfigFile(material, type, false, "", path);
        platform::profile::Document doc;
        if (platform::encoded::ReadFile(path, app.Key(), text, error))
            doc.Parse(std::move(text));
        tray = doc.GetString("Tray", "Name", tray);
    }
    return tray;
}

// The second material's state, shared by the setters below; the mutex guards the other three
// fields. The document pointer is only stored here, and nothing in this code frees it.
struct SecondMaterial {
    std::mutex mutex;
    MainFrame_Var frame;
    std::string name;
    void* document = nullptr;
};

// A local static is built on the first call, and the language makes that first call safe between
// threads.
SecondMaterial& Second() {
    static SecondMaterial second;
    return second;
}

// The write callback of libcurl, which may be called several times for one body, so the limit
// applies to the running total. Returning fewer bytes than were offered makes libcurl abort the
// transfer, and GetUpdateLink then sees a result other than CURLE_OK.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    std::string& body = *static_cast<std::string*>(user);
    // A version file is a few lines: anything beyond 64 KB is not one.
    if (body.size() + size * count > 65536)
        return 0;
    body.append(data, size * count);
    return size * count;
}

} // namespace

// Looks for the tray of the material and mode, then for the tray of the material alone. When
// neither exists it still writes the path of the model's general tray but returns false, without
// checking that this file exists. Callers can therefore find a path in the buffer on either
// result.
bool bGetTray(int machineType, const char* material, char* out, int size, int mode) {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    const std::string model = app.Models().ModelName(machineType, false, false);
    std::string root =
        platform::profile::GetString(app.StationIniPath(), "Env", "QR_ROOT", "", 257);
    for (char& c : root)
        if (c == '\\')
            c = '/';
    const std::string folder = root + "/Template/Models/";
    const std::string resin = material ? material : "";
    std::string name = TrayName(resin, machineType);
    // A material whose configuration names no tray is looked up under its own name.
    if (name.empty())
        name = resin;
    // Mode 0 with model M and tray name N looks for "10Inch M NHQ.vrntf" before "10Inch M
    // N.vrntf". A mode without a suffix makes both paths the same.
    const char* suffix = mode == 0 ? "HQ" : mode == 1 ? "HS" : mode == 3 ? "ZM" : "";
    const std::string first = folder + "10Inch " + model + " " + name + suffix + ".vrntf";
    const std::string second = folder + "10Inch " + model + " " + name + ".vrntf";
    if (Exists(first)) {
        CopyStationText(out, size, first);
        return true;
    }
    if (Exists(second)) {
        CopyStationText(out, size, second);
        return true;
    }
    CopyStationText(out, size, folder + "10Inch " + model + ".vrntf");
    return false;
}

bool GetTray(int machineType, const char* material, char* out, int size) {
    if (machineType <= 0)
        machineType = GetTrayMachineVer();
    // Mode -1 selects no suffix, so only the material's plain tray is looked for.
    return bGetTray(machineType, material, out, size, -1);
}

bool GetResinTray(const char* material, int machineType, int mode, char* out, int size) {
    // Only a negative type is replaced by the current machine's; zero goes on as given, whereas
    // GetTray replaces it too.
    if (machineType < 0)
        machineType = GetTrayMachineVer();
    return bGetTray(machineType, material, out, size, mode);
}

// Returns a copy made with new[], which the caller owns and must release with delete[]. The size
// is zeroed first, so each null result (file unreadable, file empty, no memory) comes with a size
// of 0.
unsigned char* GetTraysData(int* size) {
    if (size)
        *size = 0;
    std::string bytes;
    if (!platform::profile::ReadFile(CVxBuildProperiesApp::Get().DataFolder() + "trays.cfg",
                                     bytes) ||
        bytes.empty())
        return nullptr;
    unsigned char* data = new (std::nothrow) unsigned char[bytes.size()];
    if (!data)
        return nullptr;
    std::memcpy(data, bytes.data(), bytes.size());
    if (size)
        *size = int(bytes.size());
    return data;
}

void SetMainFrmVar(const MainFrame_Var* frame, const Machine_Var* machine) {
    CVxBuildProperiesApp::Get().CommitCurrent(frame, machine, nullptr);
}

// A null frame keeps the one stored before, while a null material clears the name.
void SetScndResinVar(const char* material, const MainFrame_Var* frame) {
    SecondMaterial& second = Second();
    std::lock_guard<std::mutex> lock(second.mutex);
    if (frame)
        second.frame = *frame;
    second.name = material ? material : "";
}

void* SetDocument4Scene(void* document) {
    SecondMaterial& second = Second();
    std::lock_guard<std::mutex> lock(second.mutex);
    second.document = document;
    return document;
}

// Gives the rounded limits around an estimate. At 7 percent, 1000 gives 930 to 1070. For 100 the
// margin of 7 is raised to 20, giving 80 to 120. For 25 the lower limit would be 5 and is raised
// to 10, with 45 above. Either output pointer may be null.
void GetEstimationRange(const char* material, double value, double* low, double* high) {
    double pct = 7;
    if (material && *material) {
        const std::string text = platform::profile::GetString(
            CVxBuildProperiesApp::Get().StationIniPath(), "VxMaterials",
            std::string(material) + "_AllowedEstimationError%", "7.0", 1025);
        if (!text.empty())
            pct = platform::profile::ParseDouble(text);
        // A percentage of zero means the default here, not an exact estimate. The test is made in
        // float, so a value too small for a float counts as zero too.
        if (float(pct) == 0)
            pct = 7;
    }
    double width = value * pct / 100;
    if (width < 20)
        width = 20;
    // Adding 0.5 before floor rounds to the nearest whole number.
    double lo = std::floor(value - width + 0.5);
    if (lo < 10)
        lo = 10;
    if (low)
        *low = lo;
    if (high)
        *high = std::floor(value + width + 0.5);
}

// The code depends only on the local month and day, so it changes at local midnight. On 31
// December the plain form is 12 * 100 + 31 = 1231. The variant is 31 * 37 + 12 * 11 = 1279, which
// the remainder brings down to 279.
int GetJQPassword(bool variant) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int month = local.tm_mon + 1, day = local.tm_mday;
    return variant ? (day * 37 + month * 11) % 1000 : month * 100 + day;
}

// Returns 0 both when the address is already the current one, ignoring case, and when the final
// write fails; 1 means the new address was written. A null address is stored as "UNKNOWN".
int SetMachineAddr(const char* address, int printerArg) {
    const std::string text = address ? address : "UNKNOWN";
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    {
        // The lock covers the comparison and the change together, and ends with this block, before
        // the ini file is written and the printer is read.
        std::lock_guard<std::recursive_mutex> lock(app.RecordsMutex());
        GlobalProp& global = app.CurrentGlobal();
        if (strcasecmp(global.sAddress, text.c_str()) == 0)
            return 0;
        CopyStationText(global.sAddress, sizeof(global.sAddress), text);
    }
    app.CheckMashineVersion(false);
    platform::profile::WriteString(app.MachineIniPath(), "Port", "IP_ADDRESS", text);
    // The address is already in the ini file when the printer's values are read. It is written
    // once more afterwards, and that last write decides the result.
    app.ReadPrinterIntoCurrent(printerArg);
    app.CheckMashineVersion(false);
    return platform::profile::WriteString(app.MachineIniPath(), "Port", "IP_ADDRESS", text) ? 1 : 0;
}

// Compares part by part as numbers, so "1.10" is newer than "1.9". A version that runs out of
// parts counts as zero from there on, which makes "1.2" equal to "1.2.0".
int CompareVersions(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        unsigned long long x = 0, y = 0;
        // The limit stops the number from overflowing: once it reaches 1000000000, the digits left
        // over are read as the next part.
        while (i < a.size() && a[i] >= '0' && a[i] <= '9' && x < 1000000000ull)
            x = x * 10 + unsigned(a[i++] - '0');
        while (j < b.size() && b[j] >= '0' && b[j] <= '9' && y < 1000000000ull)
            y = y * 10 + unsigned(b[j++] - '0');
        if (x != y)
            return x < y ? -1 : 1;
        // Skip to the next part: past the separator (or any other text).
        while (i < a.size() && !(a[i] >= '0' && a[i] <= '9'))
            ++i;
        while (j < b.size() && !(b[j] >= '0' && b[j] <= '9'))
            ++j;
    }
    return 0;
}

// False means the version file could not be fetched, with the reason in error. An empty file gives
// true with error set, so a caller has to look at error on success as well.
bool GetUpdateLink(const std::string& ownVersion, std::string& link, std::string& error) {
    link.clear();
    error.clear();
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    const std::string base =
        platform::profile::GetString(app.MachineIniPath(), "General", "Check4Updates", "", 257);
    if (base.empty()) {
        error = "no update address: [General] Check4Updates is empty";
        return false;
    }
    // Nothing is put between the base and the model name, so the configured base has to end with
    // its own separator.
    const std::string address =
        base + app.Models().ModelName(GetMashineVer(), false, false) + ".txt";
    const platform::curl::Api* api = platform::curl::Load(&error);
    if (!api)
        return false;
    CURL* curl = api->easy_init();
    if (!curl) {
        error = "no internet session";
        return false;
    }
    std::string body;
    api->easy_setopt(curl, CURLOPT_URL, address.c_str());
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // The call blocks its thread until the transfer ends, for 30 seconds at the longest.
    api->easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Makes an HTTP status of 400 or above fail the transfer; otherwise the server's error page
    // would be read as a version file.
    api->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    const CURLcode result = api->easy_perform(curl);
    // The session is released before the result is looked at, so the failing path does not leak
    // it.
    api->easy_cleanup(curl);
    if (result != CURLE_OK) {
        error = address + ": " + api->easy_strerror(result);
        return false;
    }
    // A file without even its first line: the caller tells the operator and
    // goes on with an empty version (the page of the current version).
    if (body.empty())
        error = address + ": the published version cannot be read";
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= body.size() && lines.size() < 3) {
        std::size_t end = body.find('\n', at);
        if (end == std::string::npos)
            end = body.size();
        std::string line = body.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    // Pads a short file with empty lines, so the indexes below always exist.
    lines.resize(3);
    // The first line is the published version. If it is 5.2 and the program is 5.1, the third line
    // is the link; if the program is 5.2 or newer, it is the second.
    link = CompareVersions(lines[0], ownVersion) > 0 ? lines[2] : lines[1];
    // A link that starts with a slash is relative to the base; its slash is dropped because the
    // base brings one.
    if (!link.empty() && (link[0] == '\\' || link[0] == '/'))
        link = base + link.substr(1);
    return true;
}

int GetJQPath(char* out, int size) {
    std::string root = platform::profile::GetString(CVxBuildProperiesApp::Get().StationIniPath(),
                                                    "Env", "QR_ROOT", "", 257);
    if (root.empty()) {
        CopyStationText(out, size, "");
        return 0;
    }
    for (char& c : root)
        if (c == '\\')
            c = '/';
    CopyStationText(out, size, root + "/Bin/");
    return 1;
}

bool GetJobFolder(std::string& out) {
    out = CVxBuildProperiesApp::Get().DataFolder() + "Jobs/";
    // The result is ignored because mkdir also fails when the folder is already there; the stat
    // below decides. Only the last level is created, so the data folder must exist.
    mkdir(out.c_str(), 0755);
    struct stat st {};
    return stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the text from the given file, then lets the machine's file of the same name override it.
// For "a/Abc.vmt" and model M that is "Config/M/Abc.vmt" in the data folder. Type 0 skips the
// second read, and an invalid request returns false with the buffer untouched.
bool GetMaterialInfo(const char* path, int machineType, char* out, int size, int what) {
    static const char* const kKeys[3] = {"Name", "Date", "Description"};
    if (what < 0 || what > 2 || !path)
        return false;
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    auto read = [&](const std::string& file, const std::string& fallback) {
        std::string text, error;
        platform::profile::Document doc;
        if (platform::encoded::ReadFile(file, app.Key(), text, error))
            doc.Parse(std::move(text));
        return doc.GetString("Update Info", kKeys[what], fallback, std::size_t(std::max(size, 1)));
    };
    std::string info = read(path, "");
    if (machineType != 0) {
        std::string name = path;
        const std::size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
        const std::size_t dot = name.find_last_of('.');
        if (dot != std::string::npos)
            name = name.substr(0, dot);
        const std::string model = app.Models().ModelName(machineType, false, false);
        // A model name with a slash would lead into another folder level, so the text of the given
        // file stands.
        if (model.find('/') == std::string::npos && !name.empty())
            info = read(app.DataFolder() + "Config/" + model + "/" + name + ".vmt", info);
    }
    CopyStationText(out, size, info);
    return !info.empty();
}
