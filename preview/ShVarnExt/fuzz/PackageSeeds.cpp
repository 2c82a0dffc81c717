// Seeds: packages made by the project's own zip writer: a preview first or
// after the tray, with and without a comment.
#include "FuzzInput.h"
#include "SeedBitmap.h"
#include "_QxScene/QZip.h"

#include <cstdint>
#include <fstream>
#include <vector>

// Fills the folder named by the first argument with two small archives, one for each row of the
// seed table. The member files are first laid down in a fresh work folder, because bZip is given
// that folder and a file name, not bytes. Without an argument nothing is written and the exit code
// is 2.
int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::filesystem::path work = varno_fuzz::FreshFolder("package_seeds");
    const std::vector<uint8_t> preview = seed_bitmap::SeedBitmap(4, 3, 24, false);
    // The unnamed stream closes at the end of this statement, so the file is complete before bZip
    // reads it.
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
