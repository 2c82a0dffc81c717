// Seeds: packages made by the project's own zip writer: a preview first or
// after the tray, with and without a comment.
#include "FuzzInput.h"
#include "_QxScene/QZip.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace {

// A 4 x 3 24-bit bottom-up bitmap.
std::vector<uint8_t> PreviewSeed() {
    std::vector<uint8_t> b(54 + 12 * 3, 0);
    const auto put = [&b](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, uint32_t(b.size()));
    put(10, 54);
    put(14, 40);
    put(18, 4);
    put(22, 3);
    b[26] = 1;
    b[28] = 24;
    for (std::size_t i = 54; i < b.size(); ++i)
        b[i] = uint8_t(i * 53);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::filesystem::path work = varno_fuzz::FreshFolder("package_seeds");
    const std::vector<uint8_t> preview = PreviewSeed();
    std::ofstream(work / "preview.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(preview.data()), std::streamsize(preview.size()));
    std::ofstream(work / "tray.vtf") << "tray";
    struct Seed {
        const char* name;
        const char* first;
        const char* second;
        const char* comment;
    };
    for (const Seed& s : {Seed{"first.vrndf", "preview.bmp", "tray.vtf", "Assembly\nA\nB"},
                          Seed{"later.vdf", "tray.vtf", "preview.bmp", ""}}) {
        const std::filesystem::path out = std::filesystem::path(argv[1]) / s.name;
        QZip zip;
        zip.SetComment(s.comment);
        zip.bZip(out.c_str(), work.c_str(), s.first, 0, 0, 0);
        zip.bZip(out.c_str(), work.c_str(), s.second, 0, 0, 1);
    }
    return 0;
}
