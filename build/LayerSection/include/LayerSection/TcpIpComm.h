#pragma once
// The TCP link to the printer's embedded computer: one connected socket, whole-buffer writes and
// reads that never wait for more than what has arrived.
//
// Thread rule: one thread at a time. A link passes from thread to thread by moving its owner
// (std::unique_ptr<TTcpIpComm>); the socket itself is not tied to a thread, so there is no
// detaching or re-attaching, and the printer keeps seeing one connection.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TTcpIpComm {
public:
    // Longest address text the link keeps (the address field holds 31 characters).
    static constexpr std::size_t kMaxAddress = 31;

    // Connects at once with a time-out (the address: a host name or a dotted address; a longer
    // text than kMaxAddress is refused). IsConnected() tells the result, LastError() the reason.
    TTcpIpComm(int port, const std::string& address, int connectTimeoutMs = 5000);
    // Takes over a socket that is already connected (a peer this process accepted, one end of a
    // socket pair); the link closes it.
    static std::unique_ptr<TTcpIpComm> Adopt(int connectedFd, const std::string& address);
    ~TTcpIpComm();
    TTcpIpComm(const TTcpIpComm&) = delete;
    TTcpIpComm& operator=(const TTcpIpComm&) = delete;

    bool IsConnected() const { return m_fd >= 0; }
    // Set when the peer closed, a read or a write failed; the socket is closed then.
    bool IsLinkLost() const { return m_bLinkLost; }
    const std::string& GetAddress() const { return m_sAddress; }
    int GetPort() const { return m_nPort; }
    const std::string& LastError() const { return m_sError; }

    // Writes the whole buffer (never raising SIGPIPE); gives up when the socket takes nothing for
    // writeTimeoutMs. False, with the link lost, on any failure.
    bool Write(const void* data, std::size_t bytes, int writeTimeoutMs = 30000);
    bool WriteByte(int value);
    bool WriteString(const char* text);

    // Copies up to `bytes` bytes that have arrived; 0 when nothing has, when `bytes` is 0 or when
    // there is no socket. Never blocks. A closed peer or a socket error drops the link.
    std::size_t Read(void* dst, std::size_t bytes);
    // The next byte 0-255, or -1 when none has arrived.
    int ReadByte();
    // Waits up to timeoutMs for bytes to arrive (or the link to drop); true when something can
    // be read. Lets callers wait without a busy loop.
    bool WaitReadable(int timeoutMs);

    // Where the link writes its build-log lines (a lost connection, a failed send). Called on the
    // thread that uses the link; none by default.
    void SetLog(std::function<void(const std::string&)> log) { m_Log = std::move(log); }

    // Closes the socket (an orderly shutdown); IsConnected() turns false.
    void Close();
    // Closes and connects again to the same address.
    bool Reconnect();

private:
    TTcpIpComm() = default;
    bool Open();
    void Lose(const char* why, int error);
    void LoseOnReceive(int error);
    void Log(const std::string& line) const;

    int m_fd = -1;
    int m_nPort = 0;
    int m_nConnectTimeoutMs = 0;
    std::string m_sAddress;
    std::string m_sError;
    bool m_bLinkLost = false;
    std::function<void(const std::string&)> m_Log;
};
