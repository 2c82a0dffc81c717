// Feeds the input to the reply reader as the bytes a printer sends (through a socket pair whose
// far end closes after them), then to each payload parser and to the slice packet reader.
#include "LayerSection/PrinterLink.h"
#include "LayerSection/PrinterReplies.h"
#include "LayerSection/SlicePacket.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void Parsers(const std::uint8_t* data, std::size_t size) {
    CPrinterData d;
    ParsePrinterData(data, size, 6, d);
    ParsePrinterData(data, size, 7, d);
    ParseMaterialData(data, size, d);
    CPrinterVersion v;
    ParsePrinterVersion(data, size, v);
    CPrinterState state;
    std::vector<std::string> lines;
    ApplyStatusReplyLines(data, size, 0, state, lines);
    SlicePacketContent content;
    std::string error;
    ParseSlicePacket(data, size, 7, true, content, error);
    ParseSlicePacket(data, size, 6, false, content, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Parsers(data, size);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    int big = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    std::size_t off = 0;
    while (off < size) {
        ssize_t n = write(fds[0], data + off, size - off);
        if (n <= 0)
            break;
        off += std::size_t(n);
    }
    close(fds[0]);
    PrinterLinkSettings settings;
    settings.frameTimeoutMs = 50;
    settings.acknowledgeMs = 50;
    settings.waitMs = 50;
    CPrinterLink link(settings);
    link.Attach(TTcpIpComm::Adopt(fds[1], "fuzz"));
    std::uint8_t result = 0;
    for (int i = 0; i < 100000 && link.IsConnected(); ++i)
        link.RcvCommand(result, (i & 1) != 0);
    return 0;
}
