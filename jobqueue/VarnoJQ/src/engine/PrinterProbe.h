#pragma once
// Whether the station's printer accepts a TCP connection, asked without ever
// blocking the caller: a connection is begun, looked at on later calls and
// closed again as soon as it has opened or failed. A job that waits for its
// printer asks on every tick of the run loop.
//
// Thread rule: one thread at a time.
#include <chrono>
#include <string>

class CPrinterProbe {
public:
    CPrinterProbe() = default;
    CPrinterProbe(const CPrinterProbe&) = delete;
    CPrinterProbe& operator=(const CPrinterProbe&) = delete;
    ~CPrinterProbe() { Close(); }

    // True once a connection to `address`:`port` has opened; false while
    // one is still being opened, after one failed, and for an address that
    // cannot be used.
    bool Answers(const std::string& address, int port);

private:
    void Close();

    // A connection still being opened waits at most this long.
    static constexpr std::chrono::seconds kOpenLimit{3};
    // A failed connection is tried again no sooner than this.
    static constexpr std::chrono::milliseconds kRetryGap{500};

    int m_nFd = -1;
    std::string m_sTarget; // "address:port" of the open attempt
    std::chrono::steady_clock::time_point m_tBegun{};
    std::chrono::steady_clock::time_point m_tFailed{};
};
