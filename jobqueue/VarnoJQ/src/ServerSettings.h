#pragma once
// Where the server keeps its files and the settings it reads at start-up.
// Thread rule: a value.
#include <string>

struct ServerSettings {
    std::string dataFolder;                // "state.cfg", "history.cfg", "Jobs/", "Config/"
    std::string iniFolder;                 // "VxStudio.ini"
    bool restricted = false;               // [JobManager] Full = 0
    bool hideGui = true;                   // [JobManager] Hide GUI
    int editingTimeout = 60;               // [JobManager] Editing Timeout, seconds
    int maxHistory = 50;                   // [JobManager] Max History Size
    int linkPort = 21;                     // [JobManager] Link Port
    std::string linkAddress = "127.0.0.1"; // [JobManager] Link Address: where to listen
    std::string linkAllow = "loopback";    // [JobManager] Link Allow: peers let in
    // "Wait4VxStExits": the lock file and how long a job's start waits for it
    // ([JobManager] Tray Lock Wait, seconds) before it is tried again later.
    std::string trayLockFile;
    int trayLockWaitMs = 5000;
    // After a completed job the server restarts once no automation client
    // has held it for longer than this ([JobManager] Restart Quiet Time,
    // seconds; 0: at once when none holds it).
    int restartQuietSeconds = 10;
    // The command line's "show_Completed" (the server started again after a
    // job): the completed job at the head of the queue is kept and shown as
    // the last finished job, also in restricted mode.
    bool showCompleted = false;

    // Reads the [JobManager] keys of the ini folder's "VxStudio.ini".
    static ServerSettings Read(const std::string& dataFolder, const std::string& iniFolder);

    std::string IniFile() const { return iniFolder + "/VxStudio.ini"; }
    std::string MachineIni() const { return dataFolder + "/Config/varno.ini"; }
    std::string JobFolder() const { return dataFolder + "/Jobs"; }
    std::string StateFile() const { return dataFolder + "/state.cfg"; }
    std::string HistoryFile() const { return dataFolder + "/history.cfg"; }
    std::string NumberFile() const { return dataFolder + "/jobnumber.cfg"; }
    std::string EditStateFile() const { return dataFolder + "/editstate.cfg"; }
};
