/*
 * Reads a station's machine type from its ini and runs the migration program as a child process
 * under a time limit. RunProgram prepares the environment, spawns the child and polls it through
 * WaitUntil, and ExitCodeOf turns the wait status into one number. In the result, started has to
 * be looked at first, then overran, and exitCode last.
 */
#include "Migration.h"

#include "platform/Profile.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace cfgmigrate {
namespace {

// A child ended by a signal gets 128 plus the signal number, as shells report it: SIGKILL (9)
// gives 137.
int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for the child until `deadline`; true when it ended (status filled).
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    for (;;) {
        // WNOHANG keeps the call from blocking, so the deadline can be tested between polls; the
        // child is polled at least once even when the deadline has already passed.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

int BackupMachineType(const std::string& dataFolder) {
    return MachineTypeOf(dataFolder + "/Config/Backup/varno.ini");
}

int MachineTypeOf(const std::string& machineIni) {
    platform::profile::Document ini;
    ini.Load(machineIni);
    // A chosen type of 0 or more wins; -1 stands for none, and then "Machine Type" decides, with 2
    // when that is absent too.
    const int chosen = ini.GetInt("Machine Settings", "Chosen Machine Type", -1);
    if (chosen >= 0)
        return chosen;
    return ini.GetInt("Machine Settings", "Machine Type", 2);
}

ProgramRun RunProgram(const std::string& program, const std::string& argument,
                      const std::string& dataFolder, const std::string& iniFolder, int timeoutSec) {
    ProgramRun run;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited values of both variables are dropped, so the child sees just the folders
        // passed in.
        if (entry.rfind("VARNO_DATA_DIR=", 0) != 0 && entry.rfind("VARNO_INI_DIR=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("VARNO_DATA_DIR=" + dataFolder);
    env.push_back("VARNO_INI_DIR=" + iniFolder);
    std::vector<char*> envp;
    // These pointers refer into the strings of env, which must not change until the spawn is done.
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program, arg = argument;
    std::vector<char*> argv = {path.data(), arg.data(), nullptr};
    pid_t pid = -1;
    if (const int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
        rc != 0) {
        // posix_spawn returns the error number itself, so errno is not consulted.
        run.error = std::strerror(rc);
        return run;
    }
    run.started = true;
    int status = 0;
    if (WaitUntil(pid, std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec),
                  status)) {
        run.exitCode = ExitCodeOf(status);
        return run;
    }
    // A migration that hangs would hold the package manager for ever: it is
    // asked to end, then ended.
    run.overran = true;
    kill(pid, SIGTERM);
    if (!WaitUntil(pid, std::chrono::steady_clock::now() + std::chrono::seconds(5), status)) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait may block; it also reaps the child.
        waitpid(pid, &status, 0);
    }
    run.exitCode = ExitCodeOf(status);
    return run;
}

} // namespace cfgmigrate
