// Programs found by name among the machine's processes.
#include "platform/Process.h"

#include <chrono>
#include <csignal>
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

} // namespace process_test
