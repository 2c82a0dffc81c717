#pragma once
// The printer's own software version, asked of the printer over its link: the
// version command 'N' and its reply (machine type and software text).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cfgmigrate {

struct PrinterVersionReply {
    int machineType = 0;
    std::string software;
};

// The printer's reply frames as they arrive (acknowledgement bytes between
// them): the version reply once whole; nothing while it is incomplete.
// `bad` is set for bytes that cannot be a reply (an oversized frame).
std::optional<PrinterVersionReply> ReadVersionReply(const std::uint8_t* bytes, std::size_t count,
                                                    bool& bad);

struct PrinterVersionQuery {
    std::optional<PrinterVersionReply> reply;
    std::string error; // why there is none
};

// Connects to the printer, asks its version and waits at most `timeoutMs`.
PrinterVersionQuery QueryPrinterVersion(const std::string& host, int port, int timeoutMs);

} // namespace cfgmigrate
