#pragma once
// A web server of the test's own on 127.0.0.1 serving a folder (python's
// http.server), for the update check's tests. Port() is empty when it did
// not start.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class CSiteServer {
public:
    explicit CSiteServer(const std::filesystem::path& site) {
        const std::filesystem::path script = site / "serve.py";
        std::ofstream(script) << "import http.server, functools, sys\n"
                                 "h = functools.partial(http.server.SimpleHTTPRequestHandler, "
                                 "directory=sys.argv[1])\n"
                                 "s = http.server.HTTPServer(('127.0.0.1', 0), h)\n"
                                 "print(s.server_address[1], flush=True)\n"
                                 "s.serve_forever()\n";
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            // The system's interpreter first: a wrapper in front of it costs seconds.
            execl("/usr/bin/python3", "python3", script.c_str(), site.c_str(), nullptr);
            execlp("python3", "python3", script.c_str(), site.c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        // A loaded machine starts python slowly: up to a minute for the port.
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            m_sPort += c;
        close(fds[0]);
    }
    ~CSiteServer() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    CSiteServer(const CSiteServer&) = delete;
    CSiteServer& operator=(const CSiteServer&) = delete;
    const std::string& Port() const { return m_sPort; }

private:
    pid_t m_Pid = -1;
    std::string m_sPort;
};
