// jq_state dump FILE: the jobs of a queue file ("state.cfg", "history.cfg"),
// one per line: key, state, title, slice count, current slice and package
// path, separated by tabs. A damaged file gives one line and exit code 2; the
// file is only read, never moved or changed.
#include "jq/QueueFile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "dump") != 0) {
        std::fprintf(stderr, "usage: jq_state dump FILE\n");
        return 1;
    }
    const std::string path = argv[2];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::printf("jq_state: %s: cannot be opened\n", path.c_str());
        return 2;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::string error;
    auto queue = jq::ParseQueueFile(bytes, nullptr, &error);
    if (!queue) {
        std::printf("jq_state: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    // A stored job's key (its start number) reads back as its job number.
    for (const auto& job : queue->Items())
        std::printf("%d\t%d\t%s\t%d\t%d\t%s\n", job->iJobNumber, job->iState, job->sTitle.c_str(),
                    job->iNumSlices, job->iCurSlice, job->sPkgFilePath.c_str());
    return 0;
}
