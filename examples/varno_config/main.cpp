// varno_config: the station configuration as the properties library reads it.
//
//   varno_config dump [--data DIR] [--ini DIR]
//       loads the library from that data folder (and ini folder) and prints
//       every field of the current Machine_Var, MainFrame_Var and GlobalProp,
//       one "Record.field=value" a line
//   varno_config encode IN OUT     writes IN encoded to OUT
//   varno_config decode IN OUT     writes the plain text of the encoded IN to OUT
//
// Exit 0 on success, 2 with one line naming the file and the reason when a
// folder or file cannot be read or written, 1 for a wrong command line.
// Other tools call this command line: keep it stable.
#include "RecordDump.h"

#include "VxBuildProperies/VxBuildProperies.h"

#include "platform/CommandLine.h"
#include "platform/Encoded.h"
#include "platform/Profile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage("usage: varno_config dump [--data DIR] [--ini DIR]\n"
                                        "       varno_config encode IN OUT\n"
                                        "       varno_config decode IN OUT\n",
                                        asked, 1);
}

int Fail(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "varno_config: %s: %s\n", file.c_str(), reason.c_str());
    return 2;
}

// A folder that must exist and be readable; empty reason when it is.
std::string FolderProblem(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "not a folder";
    if (access(folder.c_str(), R_OK | X_OK) != 0)
        return std::strerror(errno);
    return {};
}

int Dump(int argc, char** argv) {
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc)
            return Usage();
        const std::string option = argv[i], folder = argv[i + 1];
        if (option != "--data" && option != "--ini")
            return Usage();
        if (const std::string problem = FolderProblem(folder); !problem.empty())
            return Fail(folder, problem);
        setenv(option == "--data" ? "VARNO_DATA_DIR" : "VARNO_INI_DIR", folder.c_str(), 1);
    }
    const char* data = std::getenv("VARNO_DATA_DIR");
    if (data && *data) {
        const std::string ini = std::string(data) + "/Config/varno.ini";
        if (access(ini.c_str(), F_OK) == 0 && access(ini.c_str(), R_OK) != 0)
            return Fail(ini, std::strerror(errno));
    }
    MainFrame_Var frame;
    Machine_Var machine;
    GetMainFrameVar(&frame, &machine);
    const GlobalProp global = *GetGlobalProp();
    std::string out;
    DumpMachineVar(out, machine);
    DumpMainFrameVar(out, frame);
    DumpGlobalProp(out, global);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int Convert(bool encode, const std::string& in, const std::string& out) {
    const platform::encoded::Key key = platform::encoded::ConfiguredKey();
    std::string text, error;
    if (encode) {
        if (!platform::profile::ReadFile(in, text, &error))
            return Fail(in, error.substr(error.find(": ") + 2));
        if (!platform::encoded::EncodeFile(out, text, key, error))
            return Fail(out, error.substr(error.find(": ") + 2));
        return 0;
    }
    if (!platform::encoded::DecodeFile(in, key, text, error))
        return Fail(in, error.substr(error.find(": ") + 2));
    if (!platform::profile::ReplaceFile(out, text))
        return Fail(out, std::strerror(errno ? errno : EIO));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "dump")
        return Dump(argc, argv);
    if ((command == "encode" || command == "decode") && argc == 4)
        return Convert(command == "encode", argv[2], argv[3]);
    return Usage();
}
