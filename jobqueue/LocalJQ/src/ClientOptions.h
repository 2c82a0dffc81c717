#pragma once
// The client daemon's command line:
//   LocalJQ --foreground [--data DIR] [--ini DIR] [--server HOST[:PORT]]
// and the switches after "-" or "/" that service managers and older
// installers pass, compared without case: "Service" runs headless as
// --foreground does; "RegServer" and "UnregServer" have nothing to register
// (the user unit and the bus's activation file do that) and end.
#include <string>
#include <vector>

struct ClientOptions {
    bool foreground = false;
    bool service = false;
    bool registration = false;
    std::string dataFolder; // empty: the user's data folder
    std::string iniFolder;  // empty: the user's ini folder
    std::string server;     // empty: [JobManager] ServerIP and Link Port of the ini
    std::string error;      // a switch without its value

    static ClientOptions Parse(const std::vector<std::string>& args);
};
