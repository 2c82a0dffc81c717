#pragma once
// Whether a printer's own software fits this installation's configuration:
// the model lists each major printer software version runs on, the model of
// each machine type, and the lowest printer software each model's
// configuration accepts.
#include <string>
#include <string_view>

namespace cfgmigrate {

// The models (names separated by ",") that run printer software of this
// major version; "Kestra" for a version no model runs.
std::string VersionToModelList(int majorVersion);
// The model name of a machine type; "Kestra" for an unknown type.
std::string MachineTypeToModelName(int machineType);
// True when `model` is one of the whole names of `list`.
bool ModelInList(std::string_view list, std::string_view model);

enum class PrinterCheck {
    Compatible = 0,
    Invalid = 2,         // not a printer software version
    OtherPrinter = 3,    // the version runs on other printer models
    Incompatible = 4,    // the configuration needs newer printer software
    NoConfiguration = 5, // the configuration has no file for the model
    NotInTables = 8,     // the tables name neither the machine type's model nor the
                         // software's major version: not checked
};

struct PrinterCheckResult {
    PrinterCheck result = PrinterCheck::Invalid;
    std::string model;    // the machine type's model name, once known
    std::string version;  // the printer software version, four parts
    std::string required; // the lowest version the configuration accepts
    std::string file;     // the model's configuration file
};

// Checks the printer software version `text` (parts separated by ".") of a
// printer of `machineType` against the unpacked configuration in
// `configFolder` (its "config/Varno MODEL.default", [Machine Settings]
// "Version").
PrinterCheckResult CheckPrinterVersion(std::string_view text, int machineType,
                                       const std::string& configFolder);

// The messages the checks answer with (lines separated by "\r\n").
extern const char* const kIncompatibleText; // the configuration needs newer software
extern const char* const kInvalidText;      // not a printer software version
extern const char* const kOtherPrinterText; // the version is for other printers
extern const char* const kModuleText;       // %1: the installed version
extern const char* const kReinstallText;    // %1: the materials package installed again

} // namespace cfgmigrate
