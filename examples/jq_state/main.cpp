// jq_state dump FILE: the jobs of a queue file ("state.cfg", "history.cfg"),
// one per line: key, state, title, slice count, current slice and package
// path, separated by tabs. A damaged file gives one line and exit code 2; the
// file is only read, never moved or changed.
#include "jq/QueueFile.h"
#include "platform/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: jq_state dump FILE\n";

std::string ReadError(const std::string& path, std::vector<uint8_t>& bytes) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return "no such file";
    if (!std::filesystem::is_regular_file(path, ec))
        return "not a file";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot be opened";
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return "cannot be read";
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    // A wrong command line exits 1, as the README has always told.
    if (argc != 3 || std::strcmp(argv[1], "dump") != 0)
        return platform::cmdline::ShowUsage(kUsage, false, 1);
    const std::string path = argv[2];
    std::vector<uint8_t> bytes;
    std::string error = ReadError(path, bytes);
    auto queue = error.empty() ? jq::ParseQueueFile(bytes, nullptr, &error) : nullptr;
    if (!queue) {
        std::fprintf(stderr, "jq_state: %s: %s\n", path.c_str(),
                     error.empty() ? "not a queue file" : error.c_str());
        return 2;
    }
    // A stored job's key (its start number) reads back as its job number.
    for (const auto& job : queue->Items())
        std::printf("%d\t%d\t%s\t%d\t%d\t%s\n", job->iJobNumber, job->iState, job->sTitle.c_str(),
                    job->iNumSlices, job->iCurSlice, job->sPkgFilePath.c_str());
    return 0;
}
