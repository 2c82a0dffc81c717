// Programs found by name among the machine's processes.
#include "platform/Process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace process_test {

namespace fs = std::filesystem;

// A copy of sleep under a name no other program has, running until killed,
// is found (in any case); once ended it is not, also before it is collected.
TEST(ProcessTest, FindsARunningProgramByNameAndNotAnEndedOne) {
    char dir[] = "/tmp/processtestXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string name = "VarnoSleeper" + std::to_string(getpid());
    const fs::path program = fs::path(dir) / name;
    fs::copy_file("/bin/sleep", program);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), "600", nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The child shows its new program once exec is through.
    std::optional<std::string> found;
    for (int i = 0; i < 500 && !found; ++i) {
        found = platform::process::FindRunning(
            {"NoSuchProgram", "varnosleeper" + std::to_string(getpid())});
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(found, "varnosleeper" + std::to_string(getpid()));
    EXPECT_EQ(platform::process::ProgramName(std::to_string(pid)), name);

    kill(pid, SIGKILL);
    // Ended but not collected: its /proc entry stays, as a zombie.
    siginfo_t info{};
    waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
    EXPECT_EQ(platform::process::FindRunning({name}), std::nullopt);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(platform::process::FindRunning({name}), std::nullopt);
    fs::remove_all(dir);
}

// A program of this login session is found by the session's search; the same
// program started in a process session of its own (as by another login where
// logins carry no audit session) only by the machine-wide one. Where they do
// carry one, a new process session stays in the login's session.
TEST(ProcessTest, TheSessionsSearchLeavesOtherSessionsOut) {
    char dir[] = "/tmp/processtestXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    unsigned long audit = 4294967295UL;
    if (std::FILE* f = std::fopen("/proc/self/sessionid", "r")) {
        if (std::fscanf(f, "%lu", &audit) != 1)
            audit = 4294967295UL;
        std::fclose(f);
    }
    const bool loginsCarrySessions = audit != 4294967295UL;
    struct Row {
        bool ownSession;
        bool foundInSession;
    };
    for (const Row row : {Row{false, true}, Row{true, loginsCarrySessions}}) {
        const std::string name =
            "VarnoSessioner" + std::to_string(getpid()) + (row.ownSession ? "b" : "a");
        const fs::path program = fs::path(dir) / name;
        fs::copy_file("/bin/sleep", program);
        const pid_t pid = fork();
        if (pid == 0) {
            if (row.ownSession)
                setsid();
            execl(program.c_str(), program.c_str(), "600", nullptr);
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        std::optional<std::string> anywhere;
        for (int i = 0; i < 500 && !anywhere; ++i) {
            anywhere = platform::process::FindRunning({name});
            if (!anywhere)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The child's session is set before its exec shows its name.
        EXPECT_EQ(anywhere, name) << name;
        EXPECT_EQ(platform::process::FindRunningInSession({name}).has_value(), row.foundInSession)
            << name;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir);
}

} // namespace process_test
