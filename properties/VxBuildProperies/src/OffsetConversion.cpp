// Conversion of the old single offset keys of a configuration file
// ("Selective Offset (mm)", "Outline Gap size (mm)" of each mode section) into
// feature-extent tables ("Feature Extent <table> <axis> <index>" = pixels).
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/StationExports.h"

#include "VxBuildProperiesApp.h"

#include "platform/Encoded.h"
#include "platform/Format.h"
#include "platform/Profile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <dirent.h>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

constexpr int kTableX = 10; // entries of an X table
constexpr int kTableY = 5;  // entries of a Y table

std::string ModeSection(int mode) {
    std::string section;
    switch (mode & ~8) {
    case 0:
        section = "High Quality";
        break;
    case 1:
        section = "High Speed";
        break;
    case 2:
    case 3:
        section = "Multiple Materials Mode";
        break;
    case 4:
        section = "Draft";
        break;
    default:
        GetModeName(mode, section, false);
    }
    if (mode & 8)
        section += "_One_LAMP";
    return section;
}

// Pixels of a length in millimetres, rounded half up, kept within an int.
int Pixels(double mm, double pixelMm) {
    const double pixels = std::floor(mm / pixelMm + 0.5);
    return int(std::clamp(pixels, double(INT_MIN), double(INT_MAX)));
}

// Fills the entries between a and b with the midpoints of their values while
// both the index and the value lie strictly between.
void FillMidpoints(int* table, int a, int b) {
    const int c = (a + b) / 2;
    const int v = (table[a] + table[b]) / 2;
    if (!(a < c && c < b && table[a] < v && v < table[b]))
        return;
    table[c] = v;
    FillMidpoints(table, a, c);
    FillMidpoints(table, c, b);
}

// The keys of a table: the first non-zero entry (or index `count` with 0 when
// none is), then every later non-zero one.
void TableKeys(const char* table, const char* axis, const int* entries, int count,
               KeyValues& keys) {
    int i = 0;
    while (i < count && entries[i] == 0)
        ++i;
    keys.emplace_back(platform::format::Format("Feature Extent %s %s %d", table, axis, i),
                      std::to_string(i < count ? entries[i] : 0));
    for (++i; i < count; ++i)
        if (entries[i] != 0)
            keys.emplace_back(platform::format::Format("Feature Extent %s %s %d", table, axis, i),
                              std::to_string(entries[i]));
}

// The X and Y tables of one length: entry 9 (X) and entry 4 (Y) hold it in
// pixels, entry 2 is 0, and the entries between are filled with midpoints.
void ConvertLength(const char* table, double mm, double px, double py, KeyValues& keys) {
    int x[kTableX] = {}, y[kTableY] = {};
    x[9] = Pixels(mm, px);
    FillMidpoints(x, 2, 9);
    TableKeys(table, "X", x, kTableX, keys);
    y[4] = Pixels(mm, py);
    FillMidpoints(y, 2, 4);
    TableKeys(table, "Y", y, kTableY, keys);
}

bool ReadPlain(const std::string& path, const platform::encoded::Key& key, std::string& plain,
               bool& encoded) {
    std::string error;
    encoded = platform::encoded::IsEncodedFile(path);
    return platform::encoded::ReadFile(path, key, plain, error);
}

void WriteKeys(const std::string& path, const std::string& section, const KeyValues& keys,
               bool encoded, const platform::encoded::Key& key16) {
    platform::profile::EditFile(path, [&](std::string& text) {
        std::string plain = text, error;
        if (encoded && !platform::encoded::DecodeBytes(
                           {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, key16,
                           plain, error))
            return false;
        for (const auto& [name, value] : keys)
            platform::profile::SetValue(plain, section, name, value);
        text = encoded ? platform::encoded::EncodeBytes(plain, key16) : plain;
        return true;
    });
}

} // namespace

void ConvertOffsetParams(const char* file) {
    if (!file || !*file)
        return;
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    const std::string path = file;
    std::string plain;
    bool encoded = false;
    // A missing file converts nothing (the read below would create it).
    if (!ReadPlain(path, app.Key(), plain, encoded))
        return;
    // The pixel sizes of the file (its read may write defaults back into it,
    // so it comes before the text is taken). The reader allows 600 dpi in Y
    // only on a known machine type: the file's own (else the station's), so
    // that a file of a 600 dpi printer converts with its real pixel size.
    MainFrame_Var frame;
    Machine_Var machine;
    GlobalProp global;
    machine.PrinterType = platform::profile::Document(plain).GetInt(
        "Machine Settings", "Machine Type", GetTrayMachineVer());
    app.LoadMachineProcessParams(false, nullptr, path.c_str(), &frame, &machine, &global, true,
                                 nullptr);
    const double px = frame.ResolutionX;
    const double pyFile = frame.ResolutionY;
    if (!(px > 0) || !(pyFile > 0))
        return;

    if (!ReadPlain(path, app.Key(), plain, encoded))
        return;
    const platform::profile::Document doc(plain);
    for (int mode = 0; mode < 16; ++mode) {
        const std::string section = ModeSection(mode);
        // The multi-material modes print 300 dots per inch in Y: their tables
        // take that pixel size (25.4 / 300 mm), the other modes the file's own.
        // (Dividing millimetres by 300 itself made every Y entry 0.)
        const double py = (mode & 2) ? 25.4 / 300.0 : pyFile;
        KeyValues keys;
        const double offset = std::fabs(platform::profile::ParseDouble(
            doc.GetString(section, "Selective Offset (mm)", "", 256)));
        if (float(offset) != 0)
            ConvertLength("Offset", offset, px, py, keys);
        const double gap =
            platform::profile::ParseDouble(doc.GetString(section, "Outline Gap size (mm)", ""));
        if (float(gap) != 0)
            ConvertLength("Outline Gap", gap, px, py, keys);
        if (!keys.empty())
            WriteKeys(path, section, keys, encoded, app.Key());
    }
}

void ConvertOffsetParams() {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    ConvertOffsetParams(app.MachineIniPath().c_str());
    const std::string folder = app.DataFolder() + "Config/";
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() >= 14 && strncasecmp(name.c_str(), "Varno ", 6) == 0 &&
                strcasecmp(name.c_str() + name.size() - 8, ".default") == 0)
                files.push_back(folder + name);
        }
        closedir(dir);
    }
    for (const std::string& path : files)
        ConvertOffsetParams(path.c_str());
}
