#pragma once
// Programs running on this machine, found by name through /proc. Thread rule:
// any thread.
#include <optional>
#include <string>
#include <vector>

namespace platform::process {

// The program name of a process without folder and extension, from
// /proc/PID/exe, or from /proc/PID/comm when the link cannot be read (another
// user's process); empty when the process is gone.
std::string ProgramName(const std::string& pid);

// The first of `names` (compared without regard to case) that a running
// process other than this one (ended ones not yet collected left out) has as its program name, or
// nothing.
std::optional<std::string> FindRunning(const std::vector<std::string>& names);

// The same among the processes of this user's login session only: the same
// real user and the same login session (the kernel's audit session of the
// login; where logins carry none, the process session). Another user's
// program, or one of another login on the machine, is not this user's to
// close.
std::optional<std::string> FindRunningInSession(const std::vector<std::string>& names);

// A running process found by its program name.
struct Running {
    std::string name; // as the caller named it
    int pid = 0;
    std::string user; // its owner's login name, or the user id when it has none
};

// Every running process other than this one (ended ones left out) whose
// program name is one of `names` (compared without regard to case), in the
// order /proc lists them.
std::vector<Running> FindAllRunning(const std::vector<std::string>& names);

} // namespace platform::process
