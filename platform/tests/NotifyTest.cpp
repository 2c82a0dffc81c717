/*
 * Sends desktop notifications and printer notices over a private D-Bus session bus and checks what
 * another process receives. Each test starts its own dbus-daemon, reads the address it prints and
 * puts it into the environment, where this process and the helpers started later find it. The
 * helper must report "ready" before anything is sent to it, and then prints a line for what it
 * receives. Child runs these programs and hands their output to the test through a pipe.
 */
#include "platform/Notify.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace notify_test {

namespace {

// A child process whose standard output the test reads line by line.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0) {
            // Standard output now refers to the pipe, so both original descriptors can be closed.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // Reached only if exec failed. _exit leaves out the exit handlers and stream buffers
            // copied from the test process.
            _exit(127);
        }
        // With its own write end open, the parent would never see the end of the output after the
        // child has gone.
        close(fds[1]);
        m_Fd = fds[0];
    }
    ~Child() {
        // The id is -1 when pipe or fork failed, and kill with -1 would signal every process this
        // user may signal.
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
        if (m_Fd >= 0)
            close(m_Fd);
    }
    // The next line, or "" after `timeoutMs` without one.
    std::string ReadLine(int timeoutMs) {
        std::string line;
        for (;;) {
            // One read can bring several lines, so the buffer is searched before waiting for more.
            const std::size_t nl = m_Buffer.find('\n');
            if (nl != std::string::npos) {
                line = m_Buffer.substr(0, nl);
                m_Buffer.erase(0, nl + 1);
                return line;
            }
            pollfd p{m_Fd, POLLIN, 0};
            // The time limit starts again after each chunk, so a line that comes in pieces may
            // take longer in total.
            if (poll(&p, 1, timeoutMs) <= 0)
                return {};
            char chunk[256];
            const ssize_t n = read(m_Fd, chunk, sizeof(chunk));
            if (n <= 0)
                return {};
            m_Buffer.append(chunk, std::size_t(n));
        }
    }

private:
    pid_t m_Pid = -1;
    int m_Fd = -1;
    std::string m_Buffer;
};

// The helpers lie in a folder next to the test program, so the working directory does not matter.
std::string ListenProgram() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "notify" /
            "notify_listen")
        .string();
}

std::string NotificationServiceProgram() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "notify" /
            "notification_service")
        .string();
}

// The notification reaches the desktop's service with every field as given;
// each one gets its own id. Without a service the call fails with a reason.
TEST(NotifyTest, DesktopNotificationReachesTheNotificationService) {
    // Without a fork the daemon stays the direct child that the destructor ends, and descriptor 1
    // is the pipe.
    Child bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    const std::string address = bus.ReadLine(10000);
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    platform::notify::DesktopNotification n;
    n.appName = "NotifyTest";
    n.icon = "dialog-information";
    n.summary = "Title";
    n.body = "Two\nlines";
    n.expireMs = 5000;
    std::string error;
    EXPECT_EQ(platform::notify::ShowDesktopNotification(n, &error), 0u);
    EXPECT_NE(error.find("no notification service"), std::string::npos) << error;

    // Declared after the bus and so ended before it.
    Child service({NotificationServiceProgram()});
    ASSERT_EQ(service.ReadLine(10000), "ready");
    EXPECT_EQ(platform::notify::ShowDesktopNotification(n, &error), 1u) << error;
    // The service writes the line break in the body as a backslash and n, which keeps the record
    // on one line.
    EXPECT_EQ(service.ReadLine(10000),
              "Notify\tNotifyTest\tdialog-information\tTitle\tTwo\\nlines\t5000");
    n.expireMs = 0;
    n.body = "x";
    EXPECT_EQ(platform::notify::ShowDesktopNotification(n, &error), 2u) << error;
    EXPECT_EQ(service.ReadLine(10000), "Notify\tNotifyTest\tdialog-information\tTitle\tx\t0");
}

// A second process on a private session bus receives the notice.
TEST(NotifyTest, SecondProcessReceivesPrinterChangedOnAPrivateBus) {
    Child bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    const std::string address = bus.ReadLine(10000);
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    Child listener({ListenProgram(), "2", "20"});
    ASSERT_EQ(listener.ReadLine(10000), "ready");
    std::string error;
    ASSERT_TRUE(platform::notify::SendPrinterChanged(12, &error)) << error;
    EXPECT_EQ(listener.ReadLine(10000), "PrinterChanged 12 0");
    ASSERT_TRUE(platform::notify::SendPrinterChanged(-3, &error)) << error;
    EXPECT_EQ(listener.ReadLine(10000), "PrinterChanged -3 0");
}

} // namespace

} // namespace notify_test
