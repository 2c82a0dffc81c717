/*
 * Decides what a change of machine type calls for, and runs the external tool for it as a child
 * process. The two functions do not call each other: the caller acts on the first one's answer.
 * The run is polled up to a time limit, and its result tells whether the tool started, whether it
 * ended in time and with which code.
 */
#include "LayerSection/ConfigUpdateTool.h"

#include <chrono>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

MachineChange ClassifyMachineChange(int oldType, int newType, int protocolVersion, int oldPlatform,
                                    int newPlatform) {
    if (oldType == newType)
        return MachineChange::None;
    // A negative platform matches nothing, not even another negative one: -1 and -1 lead to
    // SwitchConfiguration.
    bool samePlatform = oldPlatform >= 0 && newPlatform >= 0 && oldPlatform == newPlatform;
    return protocolVersion >= 5 && samePlatform ? MachineChange::RunUpdateTool
                                                : MachineChange::SwitchConfiguration;
}

ConfigUpdateRun RunConfigUpdateTool(std::string programFolder, int newMachineType, int timeoutMs) {
    namespace fs = std::filesystem;
    ConfigUpdateRun run;
    if (programFolder.empty()) {
        std::error_code ec;
        programFolder = fs::read_symlink("/proc/self/exe", ec).parent_path().string();
        if (ec)
            return run;
    }
    fs::path tool = fs::path(programFolder) / "cfgmigrate";
    if (access(tool.c_str(), X_OK) != 0)
        return run;
    std::string program = tool.string(), flag = "/UpgradeParams",
                type = std::to_string(newMachineType);
    std::vector<char*> argv = {program.data(), flag.data(), type.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    run.bStarted = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // With WNOHANG the call gives 0 while the tool still runs and -1 on an error, which leaves
        // the loop with bFinished unset.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.bFinished = true;
            // A tool ended by a signal has no exit code and reports -1.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return run;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Past the limit: reap the tool when it ends, without holding the caller.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return run;
}
