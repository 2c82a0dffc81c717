#pragma once
// Starts the printer simulator on loopback for one test and stops it afterwards.

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class PrinterSimProcess {
public:
    explicit PrinterSimProcess(std::vector<std::string> args) {
        std::vector<std::string> all = {PRINTER_SIM_PATH, "--port", "0"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = fdopen(out[0], "r");
        if (m_pid > 0 && m_out && std::fscanf(m_out, "port %d", &m_port) != 1)
            m_port = 0;
    }
    ~PrinterSimProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            std::fclose(m_out);
    }
    int Port() const { return m_port; }
    // Reads the simulator's output up to a line holding `text`; false at its end.
    bool WaitForLine(const std::string& text, std::string* line = nullptr) {
        char buf[512];
        while (m_out && std::fgets(buf, sizeof buf, m_out)) {
            if (std::string(buf).find(text) != std::string::npos) {
                if (line)
                    *line = buf;
                return true;
            }
        }
        return false;
    }

    // Every line of the simulator's output up to and with the first one
    // holding `text` (all of it when the output ends first): a test that
    // looks for several lines afterwards never waits for one that is missing.
    std::string LinesUntil(const std::string& text) {
        std::string lines;
        char buf[512];
        while (m_out && std::fgets(buf, sizeof buf, m_out)) {
            lines += buf;
            if (std::string(buf).find(text) != std::string::npos)
                break;
        }
        return lines;
    }

    // Stops the simulator and returns all it printed that was not read yet:
    // what a printer that never saw a job's end said.
    std::string StopAndRead() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        std::string lines;
        char buf[512];
        while (m_out && std::fgets(buf, sizeof buf, m_out))
            lines += buf;
        return lines;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    int m_port = 0;
};
