#pragma once
// Files over the job queue link: a 32-bit length, then the bytes in chunks of
// 4000, the receiver confirming (one byte 1) every chunk shorter than 4000
// bytes and every N-th full chunk (N = length / 400000 when that is above 1,
// else 2). A file of k x 4000 bytes whose last chunk is not an N-th one ends
// unconfirmed: the request's own reply that follows (the queue part of a job
// upload) tells the sender that the whole file arrived, and the connection
// breaking instead tells it to resume (ResumeSendFile). A length of 0 or
// below is refused at both ends (a file of 2 GiB or more does not fit the
// format and is never cut).
// Thread rule: one thread at a time per socket.
#include "jq/LinkSocket.h"
#include "jq/jqExport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jq {

inline constexpr int32_t kLinkChunk = 4000;

// Whether chunk `index` (from 1) of a file of `length` bytes is confirmed.
JQ_API bool ChunkIsConfirmed(int64_t length, int64_t index);

// Where a broken transfer stood, as the side that lost the connection knows
// it: the file, its length and the bytes received (or handed to the socket).
struct TransferPoint {
    std::string name;
    int64_t size = 0;
    int64_t offset = 0;
};

// What a transfer may do beyond the bytes: resume on a second connection and
// report progress.
struct TransferHooks {
    // Puts a new connection in place of the broken one (`socket` is replaced);
    // false when none comes. The client reconnects and sends the byte 25; the
    // server waits for its peer to do so. The position exchange follows: the
    // receiver sends where it stands (int32), the sender goes on from there.
    std::function<bool(CLinkSocket& socket, const TransferPoint& point)> reopen;
    // The share of the file done, 0 to 1; false cancels the transfer and
    // closes the connection.
    std::function<bool(double done)> progress;
};

// The most resumptions of one transfer: a peer that breaks every new
// connection again cannot keep a transfer (and its thread) alive forever.
inline constexpr int kMaxResumes = 8;

// Sends the file; false with `error` (a file that cannot be opened or is too
// big sends the length 0, as the receiver expects).
// `tailOpen`: set when the file's last run went out without a confirmation.
JQ_API bool SendFile(CLinkSocket& socket, const std::string& path, std::string& error,
                     const TransferHooks& hooks = {}, bool* tailOpen = nullptr);
// The connection broke after SendFile handed over an unconfirmed end: goes on
// over a second connection (hooks.reopen) from where the receiver stands.
JQ_API bool ResumeSendFile(CLinkSocket& socket, const std::string& path, std::string& error,
                           const TransferHooks& hooks);
// Receives a file into `path` (created or truncated); false with `error`.
// `maxBytes` bounds what a peer may send. A broken transfer resumes at the
// last whole chunk before the break.
JQ_API bool ReceiveFile(CLinkSocket& socket, const std::string& path, int64_t maxBytes,
                        std::string& error, const TransferHooks& hooks = {});
// The same into memory (pictures); the length is bounded before anything is
// allocated.
JQ_API bool ReceiveBytes(CLinkSocket& socket, std::vector<uint8_t>& bytes, int64_t maxBytes,
                         std::string& error, const TransferHooks& hooks = {});

// The 20-byte version reply: the text, NUL-padded, at most 19 characters.
JQ_API std::string VersionReply(const std::string& version);
// Compares two version texts part by part as numbers ("8.10" > "8.5");
// missing parts count as 0. -1, 0 or 1.
JQ_API int CompareVersions(const std::string& a, const std::string& b);

// Peers allowed on the link: a list of addresses and networks separated by
// commas or blanks ("127.0.0.1, 10.1.0.0/16, ::1"); "loopback" stands for
// 127.0.0.0/8 and ::1.
class JQ_API CPeerAllowList {
public:
    // False with `error` for an entry that is not an address or network.
    bool Parse(const std::string& text, std::string& error);
    bool Allows(const std::string& address) const;

private:
    struct Net {
        int family;
        uint8_t bytes[16];
        int prefix;
    };
    std::vector<Net> m_Nets;
};

} // namespace jq
