#pragma once
// One TCP connection of the job queue link. Every read and write waits at
// most the socket's time-out (the link's bytes have no time limits of their
// own), and a closing flag shared by the connections ends waits early.
// Thread rule: one thread at a time per socket.
#include "jq/jqExport.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace jq {

class JQ_API CLinkSocket {
public:
    CLinkSocket() = default;
    explicit CLinkSocket(int fd);
    ~CLinkSocket();
    CLinkSocket(CLinkSocket&& other) noexcept;
    CLinkSocket& operator=(CLinkSocket&& other) noexcept;
    CLinkSocket(const CLinkSocket&) = delete;
    CLinkSocket& operator=(const CLinkSocket&) = delete;

    // Connects to host:port (a name or an address); false with Error().
    // `localAddress`, when given, is the address the connection comes from.
    bool Connect(const std::string& host, int port, int timeoutMs,
                 const std::string& localAddress = "");
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }
    int Fd() const { return m_nFd; }

    void SetTimeout(int timeoutMs) { m_nTimeoutMs = timeoutMs; }
    void SetClosingFlag(const std::atomic<bool>* closing) { m_pClosing = closing; }

    bool SendAll(const void* data, std::size_t size);
    bool SendU8(uint8_t v) { return SendAll(&v, 1); }
    bool SendI32(int32_t v);
    // Exactly `size` bytes; false on time-out, closing, error or end of
    // stream (PeerClosed then tells).
    bool RecvExact(void* data, std::size_t size);
    bool RecvU8(uint8_t& v) { return RecvExact(&v, 1); }
    bool RecvI32(int32_t& v);
    // Whatever is there, up to `size` bytes (at least one); 0 on failure.
    std::size_t RecvSome(void* data, std::size_t size);

    // Puts bytes back in front of what is still to be read (what an archive
    // reader took beyond its object).
    void Unread(const uint8_t* data, std::size_t size);
    // Reads one archive-borne record of unknown length: `parse` is tried on
    // the bytes so far and more are read while it fails for want of bytes,
    // up to `maxBytes`; the bytes after the record stay for the next read.
    // `parse` gets the bytes and returns the count it used (0: failed, with
    // `short` set when more bytes could help).
    template <class Parse> bool ReadRecord(std::size_t maxBytes, Parse parse, std::string& error);

    // The peer's address as text ("127.0.0.1", "::1").
    std::string PeerAddress() const;
    bool PeerClosed() const { return m_bPeerClosed; }
    const std::string& Error() const { return m_sError; }

private:
    bool WaitFor(short events);
    // The error of a request on a link that is not open; false.
    bool Closed();

    int m_nFd = -1;
    int m_nTimeoutMs = 30000;
    const std::atomic<bool>* m_pClosing = nullptr;
    bool m_bPeerClosed = false;
    std::string m_sError;
    std::string m_sPending;
};

template <class Parse>
bool CLinkSocket::ReadRecord(std::size_t maxBytes, Parse parse, std::string& error) {
    std::string bytes;
    uint8_t buf[65536];
    for (;;) {
        bool isShort = false;
        if (!bytes.empty()) {
            const std::size_t used = parse(bytes, isShort, error);
            if (used > 0) {
                Unread(reinterpret_cast<const uint8_t*>(bytes.data()) + used, bytes.size() - used);
                return true;
            }
            if (!isShort)
                return false;
        }
        if (bytes.size() >= maxBytes) {
            error = "a record longer than " + std::to_string(maxBytes) + " bytes";
            return false;
        }
        const std::size_t n = RecvSome(buf, std::min(sizeof buf, maxBytes - bytes.size()));
        if (n == 0) {
            error = "the record ends early: " + m_sError;
            return false;
        }
        bytes.append(reinterpret_cast<const char*>(buf), n);
    }
}

} // namespace jq
