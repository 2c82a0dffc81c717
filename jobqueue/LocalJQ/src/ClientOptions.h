#pragma once
// The client daemon's command line:
//   LocalJQ --foreground [--data DIR] [--ini DIR] [--server HOST[:PORT]]
// and the switches after "-" or "/" that service managers and older
// installers pass, compared without case: "Service" runs headless as
// --foreground does; "RegServer" and "UnregServer" have nothing to register
// (the user unit and the bus's activation file do that) and end. Other such
// tokens are ignored; an unknown "--" option or a word that is no switch is
// a wrong command line (error), and "--help" or "-h" asks for the usage
// (help) without starting anything.
#include <string>
#include <vector>

struct ClientOptions {
    bool foreground = false;
    bool service = false;
    bool registration = false;
    std::string dataFolder; // empty: the user's data folder
    std::string iniFolder;  // empty: the user's ini folder
    std::string server;     // empty: [JobManager] ServerIP and Link Port of the ini
    bool help = false;
    std::string error; // a wrong command line: why

    static ClientOptions Parse(const std::vector<std::string>& args);
};

inline constexpr const char* kClientUsage =
    "usage: LocalJQ --foreground [--data DIR] [--ini DIR] [--server HOST[:PORT]]\n"
    "       LocalJQ -Service | -RegServer | -UnregServer\n";
