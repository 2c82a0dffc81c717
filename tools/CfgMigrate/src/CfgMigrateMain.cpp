// CfgMigrate: what the packages' maintainer scripts need around an upgrade of
// a station: stop the queue servers, back up the station, run the
// configuration migration, check that the printer's software and a materials
// package fit, install a materials package's materials into the station's
// material-mix database. Every question is an argument; the answers are exit
// codes and lines on standard output, the reasons of a refusal or failure on
// standard error ("--help" prints the usage on standard output):
//   0 done or compatible, 2 usage or an invalid printer version, 3 a printer
//   version of other printers, 4 refused or failed, 5 no configuration for
//   the printer model, 6 no migration program to run, 7 no printer to ask, 8
//   a printer the version tables do not name (not checked).
#include "Migration.h"
#include "PrinterCheck.h"
#include "PrinterQuery.h"
#include "StationBackup.h"
#include "StopServices.h"
#include "Versions.h"

#include "platform/CommandLine.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 4;
constexpr int kNoMigrationProgram = 6;
constexpr int kNoPrinter = 7;

constexpr const char* kUsageText =
    "usage: CfgMigrate stop [--session] [--timeout S] [--force] [--root DIR]\n"
    "       CfgMigrate backup --from-version V [--data DIR] [--ini DIR] [--db DIR]\n"
    "       CfgMigrate migrate [--data DIR] [--ini DIR] [--mean 1|2] [--program PATH] "
    "[--timeout S] [--version V]\n"
    "       CfgMigrate check-printer --config DIR (--machine-type T | --data DIR) "
    "--version TEXT\n"
    "       CfgMigrate printer-version [--data DIR] [--printer HOST[:PORT]] [--timeout S]\n"
    "       CfgMigrate check-materials --installed V --lowest L --highest H "
    "[--reinstall NAME]\n"
    "       CfgMigrate install-materials --from DIR [--data DIR] [--ini DIR] [--db DIR]\n";

void PrintUsage() {
    platform::cmdline::ShowUsage(kUsageText);
}

// A message of the checks as console lines (on standard error unless `to`
// says otherwise).
void PrintMessage(std::string text, const std::string& fill = {}, std::FILE* to = stderr) {
    if (const auto at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, fill);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    std::fprintf(to, "%s\n", out.c_str());
}

// The options of one command: flags without values and options with one.
struct Options {
    std::set<std::string> flags;
    std::map<std::string, std::string> values;
    bool Has(const std::string& name) const { return values.count(name) != 0; }
    std::string Get(const std::string& name, const std::string& fallback = {}) const {
        const auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

std::optional<Options> ParseOptions(int argc, char** argv, const std::set<std::string>& flags,
                                    const std::set<std::string>& valued) {
    Options options;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (flags.count(a)) {
            options.flags.insert(a);
        } else if (valued.count(a) && i + 1 < argc && !options.Has(a)) {
            options.values[a] = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// A whole decimal number within [low, high].
std::optional<int> ParseNumber(const std::string& text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}

// The folder of this program (the installation's program folder).
std::filesystem::path ProgramFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

bool HasControlCharacters(const std::string& text) {
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

int Stop(const Options& options) {
    cfgmigrate::StopOptions stop;
    stop.session = options.flags.count("--session") != 0;
    stop.force = options.flags.count("--force") != 0;
    if (options.Has("--timeout")) {
        const auto seconds = ParseNumber(options.Get("--timeout"), 0, 86400);
        if (!seconds)
            return PrintUsage(), kUsage;
        stop.timeoutSec = *seconds;
    }
    if (options.Has("--root")) {
        std::error_code ec;
        const auto root = std::filesystem::weakly_canonical(options.Get("--root"), ec);
        if (ec || options.Get("--root").empty())
            return PrintUsage(), kUsage;
        if (root != "/")
            stop.root = root.string();
    }
    return cfgmigrate::StopServices(stop);
}

int Backup(const Options& options) {
    if (!options.Has("--from-version"))
        return PrintUsage(), kUsage;
    const std::string version = options.Get("--from-version");
    // The version is written into the backup's ini: a line break in it would
    // add lines of the caller's choosing there.
    if (HasControlCharacters(version)) {
        std::fprintf(stderr, "CfgMigrate: the version holds control characters\n");
        return kUsage;
    }
    cfgmigrate::StationFolders folders;
    folders.data = options.Get("--data", platform::folders::DataFolder());
    folders.ini = options.Get("--ini", platform::folders::IniFolder());
    folders.db = options.Get("--db", cfgmigrate::MixDatabaseRoot(folders.ini, folders.data));
    const auto failed = cfgmigrate::BackupStation(folders, version, [](const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    });
    if (failed) {
        std::fprintf(stderr, "backup failed: %s: %s\n", failed->file.c_str(),
                     failed->reason.c_str());
        return kFailed;
    }
    std::printf("backed up\n");
    return 0;
}

int Migrate(const Options& options) {
    namespace fs = std::filesystem;
    const std::string data = options.Get("--data", platform::folders::DataFolder());
    const std::string ini = options.Get("--ini", platform::folders::IniFolder());
    const fs::path programFolder = ProgramFolder();
    std::error_code ec;
    // A printer PC has the queue server installed beside this program.
    int mean = fs::is_regular_file(programFolder / "VarnoJQ", ec) ? 2 : 1;
    if (options.Has("--mean")) {
        const auto chosen = ParseNumber(options.Get("--mean"), 1, 2);
        if (!chosen)
            return PrintUsage(), kUsage;
        mean = *chosen;
    }
    int timeout = 600;
    if (options.Has("--timeout")) {
        const auto seconds = ParseNumber(options.Get("--timeout"), 1, 86400);
        if (!seconds)
            return PrintUsage(), kUsage;
        timeout = *seconds;
    }
    // The version the station is migrated to is written into its ini, where
    // the users' own stations read which configuration they last followed.
    const std::string version = options.Get("--version");
    if (HasControlCharacters(version)) {
        std::fprintf(stderr, "CfgMigrate: the version holds control characters\n");
        return kUsage;
    }
    const int machineType = cfgmigrate::BackupMachineType(data);
    std::printf("machine type %d\n", machineType);
    const std::string program = options.Get("--program", (programFolder / "cfgmigrate").string());
    // An installation without its migration program would leave the station
    // on its old configuration while the package manager reports success.
    if (!fs::exists(program, ec)) {
        std::fflush(stdout);
        std::fprintf(stderr, "CfgMigrate: no migration program %s\n", program.c_str());
        return kNoMigrationProgram;
    }
    const std::string argument = programFolder.parent_path().string() + "," + std::to_string(mean) +
                                 "," + std::to_string(machineType);
    std::printf("running %s %s\n", program.c_str(), argument.c_str());
    std::fflush(stdout);
    const cfgmigrate::ProgramRun run =
        cfgmigrate::RunProgram(program, argument, data, ini, timeout);
    if (!run.started) {
        std::fprintf(stderr, "the migration program did not start: %s\n", run.error.c_str());
        return kFailed;
    }
    if (run.overran) {
        std::fprintf(stderr, "the migration program ran past %d s\n", timeout);
        return kFailed;
    }
    if (run.exitCode != 0) {
        std::fprintf(stderr, "the migration program failed (exit code %d)\n", run.exitCode);
        return kFailed;
    }
    if (!version.empty() &&
        !platform::profile::WriteString(ini + "/VxStudio.ini", "General", "Version", version)) {
        std::fprintf(stderr, "CfgMigrate: %s/VxStudio.ini cannot be written\n", ini.c_str());
        return kFailed;
    }
    std::printf("migrated\n");
    return 0;
}

int CheckPrinter(const Options& options) {
    if (!options.Has("--config") || options.Has("--machine-type") == options.Has("--data"))
        return PrintUsage(), kUsage;
    // The machine type given, or the station's own (its machine ini).
    const auto machineType = options.Has("--machine-type")
                                 ? ParseNumber(options.Get("--machine-type"), INT_MIN, INT_MAX)
                                 : std::optional<int>(cfgmigrate::MachineTypeOf(
                                       options.Get("--data") + "/Config/varno.ini"));
    if (!machineType)
        return PrintUsage(), kUsage;
    // Without a version there is nothing to vouch for the printer: refused
    // like a wrong one.
    const auto check = cfgmigrate::CheckPrinterVersion(options.Get("--version"), *machineType,
                                                       options.Get("--config"));
    if (!check.model.empty())
        std::printf("model=%s\n", check.model.c_str());
    if (!check.version.empty())
        std::printf("version=%s\n", check.version.c_str());
    if (!check.required.empty())
        std::printf("required=%s\n", check.required.c_str());
    switch (check.result) {
    case cfgmigrate::PrinterCheck::Compatible:
        break;
    case cfgmigrate::PrinterCheck::Invalid:
        PrintMessage(cfgmigrate::kInvalidText);
        break;
    case cfgmigrate::PrinterCheck::OtherPrinter:
        PrintMessage(cfgmigrate::kOtherPrinterText);
        break;
    case cfgmigrate::PrinterCheck::Incompatible:
        PrintMessage(cfgmigrate::kIncompatibleText);
        break;
    case cfgmigrate::PrinterCheck::NoConfiguration:
        std::fprintf(stderr, "no configuration for the model: %s\n", check.file.c_str());
        break;
    case cfgmigrate::PrinterCheck::NotInTables:
        std::fprintf(stderr, "no table names machine type %d with printer software %s\n",
                     *machineType, options.Get("--version").c_str());
        break;
    }
    return int(check.result);
}

// The printer of the station (its machine ini's [Port]) or the one given is
// asked for its software version.
int PrinterVersion(const Options& options) {
    std::string host;
    int port = 0;
    if (options.Has("--printer")) {
        const std::string printer = options.Get("--printer");
        const std::size_t colon = printer.rfind(':');
        host = printer.substr(0, colon);
        const auto given = colon == std::string::npos
                               ? std::optional<int>(21)
                               : ParseNumber(printer.substr(colon + 1), 1, 65535);
        if (!given || host.empty())
            return PrintUsage(), kUsage;
        port = *given;
    } else {
        const std::string data = options.Get("--data", platform::folders::DataFolder());
        platform::profile::Document ini;
        ini.Load(data + "/Config/varno.ini");
        host = ini.GetString("Port", "IP_ADDRESS", "");
        port = ini.GetInt("Port", "IP_PORT", 0);
    }
    int timeout = 10;
    if (options.Has("--timeout")) {
        const auto seconds = ParseNumber(options.Get("--timeout"), 1, 3600);
        if (!seconds)
            return PrintUsage(), kUsage;
        timeout = *seconds;
    }
    std::string upper = host;
    for (char& c : upper)
        c = char(std::toupper((unsigned char)c));
    if (host.empty() || upper == "UNKNOWN" || port <= 0 || port > 65535) {
        std::fprintf(stderr, "no printer\n");
        return kNoPrinter;
    }
    const cfgmigrate::PrinterVersionQuery query =
        cfgmigrate::QueryPrinterVersion(host, port, timeout * 1000);
    if (!query.reply) {
        std::fprintf(stderr, "printer %s:%d not reached: %s\n", host.c_str(), port,
                     query.error.c_str());
        return kNoPrinter;
    }
    std::printf("machine type=%d\nsoftware=%s\n", query.reply->machineType,
                query.reply->software.c_str());
    return 0;
}

int CheckMaterials(const Options& options) {
    if (!options.Has("--installed"))
        return PrintUsage(), kUsage;
    // The same materials package installed again is said, and installed
    // again (the package manager has no question to ask); the range still
    // holds for it.
    if (options.Has("--reinstall"))
        PrintMessage(cfgmigrate::kReinstallText, options.Get("--reinstall"), stdout);
    const std::string installed = options.Get("--installed");
    const std::string lowest = options.Get("--lowest"), highest = options.Get("--highest");
    // A package that names no range fits every version.
    if (!lowest.empty() && !highest.empty() &&
        (cfgmigrate::CompareVersions(installed, lowest) < 0 ||
         cfgmigrate::CompareVersions(installed, highest) > 0)) {
        PrintMessage(cfgmigrate::kModuleText, installed);
        return kFailed;
    }
    return 0;
}

// The materials of a materials package (DIR) copied into the station's
// material-mix database.
int InstallMaterials(const Options& options) {
    if (!options.Has("--from") || options.Get("--from").empty())
        return PrintUsage(), kUsage;
    const std::string data = options.Get("--data", platform::folders::DataFolder());
    const std::string ini = options.Get("--ini", platform::folders::IniFolder());
    const std::string db = options.Get("--db", cfgmigrate::MixDatabaseRoot(ini, data));
    std::printf("Installing materials.\n");
    if (const auto failed = cfgmigrate::InstallMaterials(options.Get("--from"), db)) {
        std::fprintf(stderr, "materials not installed: %s: %s\n", failed->file.c_str(),
                     failed->reason.c_str());
        if (!failed->unit.empty())
            std::fprintf(stderr,
                         "the package's unit %s stopped the installation; the station's "
                         "materials are as they were\n",
                         failed->unit.c_str());
        return kFailed;
    }
    std::printf("materials installed into %s/Materials\n", db.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Answers and reasons keep their order for a script that reads both.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsageText, true);
    const std::string command = argc > 1 ? argv[1] : "";
    std::optional<Options> options;
    if (command == "stop") {
        if ((options = ParseOptions(argc, argv, {"--session", "--force"}, {"--timeout", "--root"})))
            return Stop(*options);
    } else if (command == "backup") {
        if ((options = ParseOptions(argc, argv, {}, {"--from-version", "--data", "--ini", "--db"})))
            return Backup(*options);
    } else if (command == "migrate") {
        if ((options = ParseOptions(
                 argc, argv, {},
                 {"--data", "--ini", "--mean", "--program", "--timeout", "--version"})))
            return Migrate(*options);
    } else if (command == "check-printer") {
        if ((options = ParseOptions(argc, argv, {},
                                    {"--config", "--machine-type", "--data", "--version"})))
            return CheckPrinter(*options);
    } else if (command == "printer-version") {
        if ((options = ParseOptions(argc, argv, {}, {"--data", "--printer", "--timeout"})))
            return PrinterVersion(*options);
    } else if (command == "check-materials") {
        if ((options = ParseOptions(argc, argv, {},
                                    {"--installed", "--lowest", "--highest", "--reinstall"})))
            return CheckMaterials(*options);
    } else if (command == "install-materials") {
        if ((options = ParseOptions(argc, argv, {}, {"--from", "--data", "--ini", "--db"})))
            return InstallMaterials(*options);
    }
    PrintUsage();
    return kUsage;
}
