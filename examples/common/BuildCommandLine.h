// What the example builders share on their command line and terminal: the
// printer given as "HOST[:PORT]", Ctrl-C turned into a clean cancel, and the
// progress line ("layer N/M  elapsed  remaining"), and the engine record used
// when no station configuration is given.
#pragma once

#include "BuiltInGrid.h"
#include "LayerSectionApp.h"

#include "VxBuildProperies/MainFrame_Var.h"
#include "platform/CommandLine.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

// Without a station's data folder: 600 x 300 dpi at 30 um, and no build logs.
inline void UseBuiltInRecord(EngineSettings& settings) {
    MainFrame_Var& r = settings.record;
    r.ResolutionX = 25.4f / 600;
    r.ResolutionY = 25.4f / 300;
    r.ResolutionZ = 0.03f;
    r.BuildResX = 600;
    r.BuildResY = 300;
    UseBuiltInSupportGrid(r);
    settings.log.writeLog = settings.log.writeDebugLog = 0;
}

// Splits "HOST[:PORT]" at its last colon. Without a colon the whole text is
// the host and port keeps its default. False for an empty host or a port that
// is not a whole number in 1..65535.
inline bool ParsePrinterAddress(const std::string& printer, std::string& address, int& port) {
    address = printer;
    const std::size_t colon = printer.rfind(':');
    if (colon == std::string::npos)
        return !printer.empty();
    address = printer.substr(0, colon);
    return !address.empty() &&
           platform::cmdline::ParseInt(printer.c_str() + colon + 1, 1, 65535, port);
}

// A build mode from its list: 0 high quality, 1 high speed, 2 and 3 the
// multi-material modes, 4 draft, each plus 8 for its one-lamp variant.
inline bool ParseBuildMode(const char* text, int& mode) {
    int v = 0;
    if (!platform::cmdline::ParseInt(text, 0, kModeOneLamp + kModeDraft, v) || (v & 7) > kModeDraft)
        return false;
    mode = v;
    return true;
}

// Seconds as "hh:mm:ss", rounded to the nearest second.
inline std::string Clock(double seconds) {
    const int s = int(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return text;
}

namespace build_command_line_detail {

// Set by the signal handler, read by the watcher: a handler may only set a flag.
inline volatile std::sig_atomic_t g_bInterrupted = 0;

inline void OnInterrupt(int) {
    g_bInterrupted = 1;
}

} // namespace build_command_line_detail

// Turns SIGINT and SIGTERM into one call of the cancel function, made on a
// watcher thread polling every 20 ms, since a signal handler may not call into
// the build. Main thread only: construct once the build exists, Stop (or
// destroy) once the build has returned.
class CInterruptWatcher {
public:
    explicit CInterruptWatcher(std::function<void()> cancel) : m_Cancel(std::move(cancel)) {
        std::signal(SIGINT, build_command_line_detail::OnInterrupt);
        std::signal(SIGTERM, build_command_line_detail::OnInterrupt);
        m_Watcher = std::thread([this] { Watch(); });
    }
    ~CInterruptWatcher() { Stop(); }
    CInterruptWatcher(const CInterruptWatcher&) = delete;
    CInterruptWatcher& operator=(const CInterruptWatcher&) = delete;

    // Joins the watcher; the cancel function is not called after this.
    void Stop() {
        m_bDone = true;
        if (m_Watcher.joinable())
            m_Watcher.join();
    }
    bool IsInterrupted() const { return build_command_line_detail::g_bInterrupted != 0; }

private:
    void Watch() {
        while (!m_bDone) {
            if (build_command_line_detail::g_bInterrupted) {
                m_Cancel();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::function<void()> m_Cancel;
    std::atomic<bool> m_bDone{false};
    std::thread m_Watcher;
};

// One progress line per layer on stdout: rewritten in place ("\r") on a
// terminal, one plain line each otherwise, so a log reads line by line (or
// none at all off a terminal when made terminalOnly: a program whose output
// others read line by line). The clock starts at construction. Thread rule:
// the callback may run on any one thread at a time.
class CProgressLine {
public:
    explicit CProgressLine(bool terminalOnly = false)
        : m_bTerminal(isatty(STDOUT_FILENO)), m_bTerminalOnly(terminalOnly),
          m_Start(std::chrono::steady_clock::now()) {}

    std::function<void(int layer, int layers)> Callback() const {
        return [this](int layer, int layers) { Show(layer, layers); };
    }
    // Ends the line left open on a terminal.
    void Finish() const {
        if (m_bTerminal)
            std::printf("\n");
    }
    double ElapsedSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    }

private:
    void Show(int layer, int layers) const {
        if (m_bTerminalOnly && !m_bTerminal)
            return;
        const double elapsed = ElapsedSeconds();
        const double remaining = elapsed / layer * (layers - layer);
        std::printf(m_bTerminal ? "\rlayer %d/%d  %s  %s   " : "layer %d/%d  %s  %s\n", layer,
                    layers, Clock(elapsed).c_str(), Clock(remaining).c_str());
        std::fflush(stdout);
    }

    bool m_bTerminal;
    bool m_bTerminalOnly;
    std::chrono::steady_clock::time_point m_Start;
};
