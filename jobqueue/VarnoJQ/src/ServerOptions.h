#pragma once
// The daemon's command line:
//   VarnoJQ --foreground [--data DIR] [--ini DIR] [--link-port N]
// (--link-port 0: a free port, printed as "link port N" before "ready")
// and the switches after "-" or "/" that service managers and older
// installers pass, compared without case:
// "Service" (run headless, as the systemd unit does), "RegServer" and
// "UnregServer" (nothing to register here: the unit file does it; the
// program says so and ends), "show_Completed" (the head of the queue is shown
// as the last finished job; the printer's model is not checked). The server
// starts itself again after a job with "--restarted": the completed job is
// shown as with "show_Completed", and the printer's model is checked as at
// any start. Other such tokens are ignored; an unknown
// "--" option or a word that is no switch is a wrong command line (error),
// and "--help" or "-h" asks for the usage (help) without starting anything.
#include <string>
#include <vector>

struct ServerOptions {
    bool foreground = false;
    bool service = false;
    bool registration = false;
    bool showCompleted = false;
    bool restarted = false; // started again by the server after a job
    std::string dataFolder; // empty: the default data folder
    std::string iniFolder;  // empty: the default ini folder
    int linkPort = -1;      // -1: [JobManager] Link Port of the ini (21)
    bool help = false;
    std::string error; // a wrong command line: why

    static ServerOptions Parse(const std::vector<std::string>& args);
};

inline constexpr const char* kServerUsage =
    "usage: VarnoJQ --foreground [--data DIR] [--ini DIR] [--link-port N]\n"
    "       VarnoJQ -Service | -RegServer | -UnregServer | -show_Completed\n";
