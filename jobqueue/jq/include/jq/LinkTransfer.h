#pragma once
// Files over the job queue link: a 32-bit length, then the bytes in chunks of
// 4000, the receiver confirming (one byte 1) every chunk shorter than 4000
// bytes and every N-th full chunk (N = length / 400000 when that is above 1,
// else 2). The last chunk is always confirmed, also when the length is a
// multiple of 4000: the sender reports success only once the receiver has the
// whole file. A length of 0 or below is refused at both ends (a file of 2 GiB
// or more does not fit the format and is never cut).
// Thread rule: one thread at a time per socket.
#include "jq/LinkSocket.h"
#include "jq/jqExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jq {

inline constexpr int32_t kLinkChunk = 4000;

// Whether chunk `index` (from 1) of a file of `length` bytes is confirmed.
JQ_API bool ChunkIsConfirmed(int64_t length, int64_t index);

// Sends the file; false with `error` (a file that cannot be opened or is too
// big sends the length 0, as the receiver expects).
JQ_API bool SendFile(CLinkSocket& socket, const std::string& path, std::string& error);
// Receives a file into `path` (created or truncated); false with `error`.
// `maxBytes` bounds what a peer may send.
JQ_API bool ReceiveFile(CLinkSocket& socket, const std::string& path, int64_t maxBytes,
                        std::string& error);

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
