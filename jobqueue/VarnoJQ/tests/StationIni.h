#pragma once
// The station settings the daemon tests start their server with.
#include <filesystem>
#include <fstream>
#include <string>

// Writes INI_DIR/VxStudio.ini so that the server a test questions after a job
// is the one that built it: a job under the sanitizers on a busy machine can
// outlast the default quiet time, after which a server with no bus client
// starts itself again. A test of that restart writes its own settings.
inline void KeepServerAfterJobs(const std::string& iniDir) {
    std::filesystem::create_directories(iniDir);
    std::ofstream(iniDir + "/VxStudio.ini") << "[JobManager]\r\nRestart Quiet Time=600\r\n";
}
