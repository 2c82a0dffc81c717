#pragma once
// A program started by a test with its standard output (and with
// withStderr its standard error too) on a pipe; lines are read with a
// time-out, lines may be written to its standard input (another pipe), and
// the process is killed when the object goes.
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& args, bool withStderr = false) {
        int fds[2];
        int in[2];
        if (pipe(fds) != 0)
            return;
        if (pipe(in) != 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        m_nPid = fork();
        if (m_nPid == 0) {
            dup2(fds[1], 1);
            if (withStderr)
                dup2(fds[1], 2);
            dup2(in[0], 0);
            close(fds[0]);
            close(fds[1]);
            close(in[0]);
            close(in[1]);
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        close(in[0]);
        m_nFd = fds[0];
        m_nIn = in[1];
    }
    ~ChildProcess() {
        if (m_nPid > 0 && !m_bReaped) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
        if (m_nFd >= 0)
            close(m_nFd);
        if (m_nIn >= 0)
            close(m_nIn);
    }

    // A line on the program's standard input; false when it cannot take it.
    bool WriteLine(const std::string& text) {
        // A program that has gone must fail the test, not end it.
        std::signal(SIGPIPE, SIG_IGN);
        const std::string line = text + "\n";
        std::size_t done = 0;
        while (m_nIn >= 0 && done < line.size()) {
            const ssize_t n = write(m_nIn, line.data() + done, line.size() - done);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return done == line.size();
    }

    // The next line, or false when none comes within `wait`.
    bool ReadLine(std::string& line, std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto nl = m_sBuffer.find('\n');
            if (nl != std::string::npos) {
                line = m_sBuffer.substr(0, nl);
                m_sBuffer.erase(0, nl + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_nFd, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(m_nFd, buf, sizeof buf);
            if (n <= 0)
                return false;
            m_sBuffer.append(buf, std::size_t(n));
        }
    }
    // Every complete line that arrives until the pipe closes or `wait` ends.
    std::vector<std::string> ReadAll(std::chrono::milliseconds wait) {
        std::vector<std::string> lines;
        std::string line;
        while (ReadLine(line, wait))
            lines.push_back(line);
        return lines;
    }
    void Signal(int sig) { kill(m_nPid, sig); }
    pid_t Pid() const { return m_nPid; }
    // The exit code (or 128 + signal), -1 when it does not end within `wait`.
    int Wait(std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
                m_bReaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(5000);
        }
        return -1;
    }

private:
    pid_t m_nPid = -1;
    int m_nFd = -1;
    int m_nIn = -1;
    bool m_bReaped = false;
    std::string m_sBuffer;
};
