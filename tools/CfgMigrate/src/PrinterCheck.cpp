/*
 * Judges a printer software version, given as dotted text, against the machine type and the
 * configuration unpacked in a folder. One table turns the major version into a list of models, the
 * other turns the machine type into a single model; that model has to stand in the list, and it
 * then picks the configuration file naming the lowest version accepted. Both tables answer
 * "Kestra" where they have no entry, and the check relies on that shared word. The result starts
 * as Invalid, so an early return that sets nothing refuses the text as mistyped.
 */
#include "PrinterCheck.h"

#include "Versions.h"

#include "platform/Profile.h"

#include <cctype>
#include <filesystem>
#include <vector>

namespace cfgmigrate {

const char* const kIncompatibleText =
    "This version of Varno Studio is incompatible with the current printer's software.\r\nTo "
    "upgrade the printer to use this version of Varno Studio,contact your Varno service provider.";
const char* const kInvalidText = "Invalid version.\r\nCheck Help > About in printer application "
                                 "and re-enter the version number.";
const char* const kOtherPrinterText =
    "The printer software version you entered is not compatible with this upgrade.\r\nClick OK to "
    "re-enter the version number\r\nor\r\nClick Cancel and contact Varno Customer Support to "
    "assistance. ";
const char* const kModuleText =
    "This module is not compatible with Varno Studio vers. %1.\r\nInstallation will be canceled.";
const char* const kReinstallText = "%1 is already installed.\r\nClick OK to re-install the module.";

namespace {

// The literals are joined in the middle of names, so the space closing "Varno260 " belongs to the
// name. No space may follow a comma, since ModelInList compares the pieces untrimmed.
const char* const kMixora260List = "Varno260 Mixora3,Varno260 Mixora3S,Varno260 Mixora1,Varno260 "
                                   "Mixora1S,Varno260 Mixora2,Varno260 Mixora2S,Varno260 Cuspida "
                                   "Max,Varno260 Cuspida";
// Serves major versions 30 and 33 alike, so a name added here is accepted for both. "Varno30Pro"
// and "Varno30 Pro" are separate models, of machine types 18 and 2002.
const char* const kVarno30List = "Dovina30,Varno30 Tutorel,Varno30Pro,Varno30 Standard,Varno30 "
                                 "Molarix,Varno30 Pro,Varno30 MolarixV2,Varno30 TutorelV3P2";

// True for an empty text too, so a caller that needs a digit tests for emptiness itself. The cast
// is needed because isdigit is undefined for negative char values.
bool AllDigits(std::string_view text) {
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

// Each name must be spelled exactly as MachineTypeToModelName gives it, capitals and spaces
// included; otherwise that model ends as OtherPrinter.
std::string VersionToModelList(int majorVersion) {
    switch (majorVersion) {
    case 24:
    case 25:
        return "Dovina24,Varno24 Standard";
    case 27:
        return "VESK 260V,VESK 260VS,Vesk 260VS Cuspida,Vesk 260VSSUP";
    case 28:
        return "Mixora260";
    case 29:
        return kMixora260List;
    case 30:
        return kVarno30List;
    // Machine type 2010, "Varno30 Apexo", therefore passes with major version 33 but not with 30.
    case 33:
        return std::string(kVarno30List) + ",Varno30 Apexo";
    case 36:
        return "VESK 350V";
    case 37:
        return "Mixora350";
    case 38:
        return "Varno350 Mixora3,Varno350 Mixora2,Varno350 Mixora1,Varno350 Mixora3S,Varno350 "
               "Mixora2S,Varno350 Mixora1S,Varno350 Cuspida Max,Varno350 Cuspida";
    case 50:
        return "VESK 500V";
    case 57:
        return "Mixora500";
    case 58:
        return "Varno500 Mixora3,Varno500 Mixora2,Varno500 Mixora1,Varno500 Mixora3S,Varno500 "
               "Mixora2S,Varno500 Mixora1S,Varno500 Cuspida Max,Varno500 Cuspida";
    case 100:
        return "Varno1000 Mixora2";
    default:
        return "Kestra";
    }
}

// The name returned is both looked up in the version's list and built into the configuration's
// file name, so changing a spelling here means changing it in both places.
std::string MachineTypeToModelName(int machineType) {
    switch (machineType) {
    case 6:
        return "VESK 500V";
    case 8:
        return "VESK 350V";
    case 9:
        return "Dovina30";
    case 10:
        return "Mixora500";
    case 11:
        return "Mixora350";
    case 14:
        return "Mixora260";
    case 15:
        return "Dovina24";
    case 18:
        return "Varno30Pro";
    case 20:
        return "Varno30 Tutorel";
    case 24:
        return "Varno30 MolarixV2";
    case 211:
        return "Varno30 TutorelV3P2";
    case 2000:
        return "Varno30 Standard";
    case 2002:
        return "Varno30 Pro";
    case 2005:
        return "Varno30 Molarix";
    case 2010:
        return "Varno30 Apexo";
    case 2020:
        return "Varno260 Mixora1S";
    case 2021:
        return "Varno260 Mixora1";
    case 2024:
        return "Varno24 Standard";
    case 2025:
        return "Varno260 Mixora2S";
    case 2026:
        return "Varno260 Mixora2";
    case 2030:
        return "Varno350 Mixora1S";
    case 2031:
        return "Varno350 Mixora1";
    case 2035:
        return "Varno350 Mixora2S";
    case 2036:
        return "Varno350 Mixora2";
    case 2040:
        return "Varno500 Mixora1S";
    case 2041:
        return "Varno500 Mixora1";
    case 2045:
        return "Varno500 Mixora2S";
    case 2046:
        return "Varno500 Mixora2";
    case 2062:
        return "Varno500 Mixora3S";
    case 2063:
        return "Varno500 Mixora3";
    case 2067:
        return "Varno500 Cuspida";
    case 2068:
        return "Varno500 Cuspida Max";
    case 2072:
        return "Varno350 Mixora3S";
    case 2073:
        return "Varno350 Mixora3";
    case 2077:
        return "Varno350 Cuspida";
    case 2078:
        return "Varno350 Cuspida Max";
    case 2082:
        return "Varno260 Mixora3S";
    case 2083:
        return "Varno260 Mixora3";
    case 2087:
        return "Varno260 Cuspida";
    case 2088:
        return "Varno260 Cuspida Max";
    case 2100:
        return "Varno1000 Mixora2";
    case 2410:
        return "VESK 260V";
    case 2415:
        return "VESK 260VS";
    case 2417:
        return "Vesk 260VS Cuspida";
    case 2419:
        return "Vesk 260VSSUP";
    default:
        return "Kestra";
    }
}

// Compares whole pieces between commas, so "Varno350 Cuspida" is not found through "Varno350
// Cuspida Max". An empty model is refused first, because an empty list would otherwise yield an
// empty piece equal to it.
bool ModelInList(std::string_view list, std::string_view model) {
    if (model.empty())
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        if (list.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                               : comma - start) == model)
            return true;
        if (comma == std::string_view::npos)
            return false;
        start = comma + 1;
    }
}

PrinterCheckResult CheckPrinterVersion(std::string_view text, int machineType,
                                       const std::string& configFolder) {
    PrinterCheckResult out;
    // The four parts the operator reads from the printer's about box; a fifth
    // has no place in it.
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty pieces are kept: an empty text gives one empty part, and "30." gives "30" and an empty
    // one.
    for (;;) {
        const std::size_t dot = text.find('.', start);
        parts.emplace_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                            : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() > 4)
        return out;
    // Missing parts become empty strings, so the indexes up to 3 below are valid. "30" alone then
    // fails on its empty second part.
    parts.resize(4);
    const std::string& major = parts[0];
    // Three digits at most keep std::stoi below within range. An empty major version gets past
    // this test, as AllDigits accepts it.
    if (major.size() > 3 || !AllDigits(major) || parts[1].empty() || !AllDigits(parts[1]))
        return out;
    // The tables know only some printers: a machine type they give no model,
    // or a printer software of a major version no model of theirs runs,
    // cannot be judged by them, and refusing it would leave such a printer
    // without upgrades for ever. It is let through unchecked (the caller
    // says so); an empty major version stays a typing mistake.
    const std::string model = MachineTypeToModelName(machineType);
    // std::stoi throws on an empty text, so an empty major version takes the "Kestra" marker
    // directly.
    const std::string list = major.empty() ? "Kestra" : VersionToModelList(std::stoi(major));
    if (model == "Kestra" || (list == "Kestra" && !major.empty())) {
        out.result = PrinterCheck::NotInTables;
        // An empty model tells the caller that the machine type was the unknown one; a filled one,
        // that only the major version was.
        out.model = model == "Kestra" ? std::string() : model;
        return out;
    }
    // Reached only with an empty major version and a known model; the result is still Invalid.
    if (list == "Kestra")
        return out;
    out.model = model;
    // The version is known but belongs to other models, as when machine type 2010 comes with
    // "30.1.2".
    if (!ModelInList(list, out.model)) {
        out.result = PrinterCheck::OtherPrinter;
        return out;
    }
    if (parts[3].empty())
        parts[3] = "1";
    for (const auto& part : parts)
        out.version.append(out.version.empty() ? "" : ".").append(part);

    // The model name comes from the table above, never from the caller, so
    // the file stays in the configuration's folder.
    out.file = configFolder + "/config/Varno " + out.model + ".default";
    platform::profile::Document ini;
    std::error_code ec;
    // The error_code overload answers false instead of throwing when the file is missing. The path
    // is already in the result, so NoConfiguration still names the file looked for.
    if (!std::filesystem::is_regular_file(out.file, ec) || !ini.Load(out.file)) {
        out.result = PrinterCheck::NoConfiguration;
        return out;
    }
    const auto required = ini.Find("Machine Settings", "Version");
    if (!required || required->empty()) {
        // A configuration that does not say what it needs cannot vouch for
        // any printer.
        out.result = PrinterCheck::NoConfiguration;
        return out;
    }
    // The cut to 50 characters comes before the comparison, so the text reported is exactly the
    // text compared.
    out.required = std::string(required->substr(0, 50));
    // Only a result below 0 refuses; a printer whose version compares equal to the required one
    // passes.
    out.result = CompareVersions(out.version, out.required) < 0 ? PrinterCheck::Incompatible
                                                                : PrinterCheck::Compatible;
    return out;
}

} // namespace cfgmigrate
