#pragma once
// What the client reads of "VxStudio.ini" in the ini folder, section
// [JobManager]: the server ("ServerIP", trimmed; empty or "Unknown": no
// printer chosen) and its link port ("Link Port", 21), "Show All" (0) and
// "Hide GUI" (1). An empty server is one not yet chosen: nothing connects and
// jobs wait in the outbox; "Unknown" is the no-printer mode.
// Thread rule: a value.
#include <string>

struct ClientSettings {
    std::string dataFolder;
    std::string iniFolder;
    std::string serverHost;
    int linkPort = 21;
    bool showAll = false;
    bool hideGui = true;

    static ClientSettings Read(const std::string& dataFolder, const std::string& iniFolder);
    // Takes "HOST" or "HOST:PORT" for this run; false for a bad port.
    bool TakeServer(const std::string& server);
    // The no-printer mode: every connect counts as up and nothing is sent.
    bool IsDemoOnly() const;
    // No printer to ask: the no-printer mode, or a station whose server is
    // not chosen yet. Job commands are answered here and the station's own
    // records stand for the printer's.
    bool NoPrinter() const { return IsDemoOnly() || serverHost.empty(); }
    std::string IniFile() const { return iniFolder + "/VxStudio.ini"; }
    std::string OutboxFolder() const { return dataFolder + "/Outbox"; }
};
