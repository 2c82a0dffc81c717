#pragma once
// The printer simulator and a job queue server on loopback, as the client's
// tests start them: the server's data in DIR/server (its station building to
// the printer's port), its settings in DIR/serverini.
#include "ChildProcess.h"
#include "StationIni.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Starts the simulator (slices into DIR/printed, with `more` arguments):
// its port, empty when it did not come up.
inline std::string StartPrinterSim(std::unique_ptr<ChildProcess>& printer,
                                   const std::string& program, const std::string& dir,
                                   const std::vector<std::string>& more = {}) {
    using namespace std::chrono_literals;
    std::vector<std::string> args = {program, "--port", "0", "--out", dir + "/printed"};
    args.insert(args.end(), more.begin(), more.end());
    printer = std::make_unique<ChildProcess>(args);
    std::string line;
    if (!printer->ReadLine(line, 10s) || line.rfind("port ", 0) != 0)
        return {};
    return line.substr(5);
}

// The server's station, building to the printer at `printerPort`.
inline void WriteServerStation(const std::string& dir, const std::string& printerPort) {
    const std::string data = dir + "/server";
    std::filesystem::create_directories(data + "/Config");
    std::ofstream(data + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" << printerPort
        << "\r\n[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine "
           "Type=12\r\n";
    std::ofstream(data + "/Config/Varno VESK 415.default")
        << "[Machine Settings]\r\nMachine Type=12\r\n";
    KeepServerAfterJobs(dir + "/serverini");
}

// (Re)starts the server on `port` (0: a free one): its link port, -1 when it
// did not come up.
inline int StartLinkServer(std::unique_ptr<ChildProcess>& server, const std::string& program,
                           const std::string& dir, int port) {
    using namespace std::chrono_literals;
    server.reset();
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{program, "--foreground", "--data", dir + "/server", "--ini",
                                 dir + "/serverini", "--link-port", std::to_string(port)});
    std::string line;
    int found = -1;
    while (server->ReadLine(line, 20s)) {
        if (line.rfind("link port ", 0) == 0)
            found = std::atoi(line.c_str() + 10);
        if (line == "ready")
            return found;
    }
    return -1;
}
