#pragma once
// A real SMTP server for tests (Debian's aiosmtpd, started on 127.0.0.1 by
// the test itself): stores every message it takes in a folder, refuses
// recipients whose address starts with "refuse".
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class SmtpSink {
public:
    SmtpSink() {
        char tmpl[] = "/tmp/varno_smtp_XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        m_Dir = tmpl;
        std::filesystem::create_directories(m_Dir / "mail");
        const char* src = std::getenv("VARNO_SOURCE_DIR");
        const std::string script =
            std::string(src ? src : VARNO_SOURCE_DIR) + "/platform/tests/smtp_sink.py";
        m_Pid = fork();
        if (m_Pid == 0) {
            const std::string port = (m_Dir / "port").string(), out = (m_Dir / "mail").string(),
                              stop = (m_Dir / "stop").string();
            // Debian's interpreter: the one the aiosmtpd package installs for.
            execl("/usr/bin/python3", "python3", script.c_str(), port.c_str(), out.c_str(),
                  stop.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // A loaded machine starts python slowly.
        for (int i = 0; i < 1200 && m_nPort == 0; ++i) {
            std::ifstream in(m_Dir / "port");
            if (!(in >> m_nPort))
                m_nPort = 0;
            if (m_nPort == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~SmtpSink() {
        if (m_Pid > 0) {
            std::ofstream(m_Dir / "stop") << "1";
            int status = 0;
            waitpid(m_Pid, &status, 0);
        }
        if (!m_Dir.empty())
            std::filesystem::remove_all(m_Dir);
    }
    int Port() const { return m_nPort; }
    // The stored messages, oldest first.
    std::vector<std::string> Messages() const {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(m_Dir / "mail"))
            if (e.path().extension() == ".eml")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::vector<std::string> out;
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            out.push_back(ss.str());
        }
        return out;
    }
    const std::filesystem::path& Dir() const { return m_Dir; }

private:
    std::filesystem::path m_Dir;
    pid_t m_Pid = -1;
    int m_nPort = 0;
};
