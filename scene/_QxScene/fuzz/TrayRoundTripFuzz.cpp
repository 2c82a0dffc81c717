// A tray scene file that reads is written in the form it was read in, read
// again and written again: the two written files are the same bytes.
#include "FuzzInput.h"
#include "_QxScene/QReadVTF.h"
#include "_QxScene/QWriteVTF.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The three files have one name in three sibling folders: the scene is
    // named after its file, and model paths are written relative to the
    // tray's folder and resolved against it when read.
    const auto folder = varno_fuzz::FreshFolder("roundtrip");
    for (const char* sub : {"in", "first", "second"})
        std::filesystem::create_directory(folder / sub);
    const std::string input = (folder / "in" / "tray.vtf").string();
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    QiProfile attributes;
    unsigned flags = 0;
    std::unique_ptr<QxNode_> root(QReadVTF(&attributes).ReadFile(input.c_str(), flags));
    if (!root)
        return 0;
    const std::string first = (folder / "first" / "tray.vtf").string();
    const std::string second = (folder / "second" / "tray.vtf").string();
    // The text form refuses values it cannot carry; that is a refusal, not a
    // fault.
    if (QWriteVTF(&attributes).WriteFile(first.c_str(), flags & 1u, root.get()) != 0)
        return 0;
    QiProfile again;
    unsigned againFlags = 0;
    std::unique_ptr<QxNode_> back(QReadVTF(&again).ReadFile(first.c_str(), againFlags));
    if (!back || againFlags != (flags & 1u))
        __builtin_trap(); // what we wrote must read
    if (QWriteVTF(&again).WriteFile(second.c_str(), againFlags, back.get()) != 0)
        __builtin_trap();
    if (Bytes(first) != Bytes(second))
        __builtin_trap();
    return 0;
}
