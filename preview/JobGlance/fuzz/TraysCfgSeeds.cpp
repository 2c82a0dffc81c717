// Seed "trays.cfg" files: the null map, an empty map, and maps of one and of
// three templates.
#include "FuzzInput.h"
#include "TrayTemplates.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    auto write = [&](const char* name, const TrayTemplateMap* map) {
        const std::vector<uint8_t> bytes = StoreTrayTemplates(map);
        varno_fuzz::WriteSeed(out, name, bytes.data(), bytes.size());
    };
    write("null.cfg", nullptr);
    TrayTemplateMap map;
    write("empty.cfg", &map);
    CTrayData tray{"tray.stl", {0, 0, 0, 250, 200, 180}, {0, 0, 0, 240, 190, 150}};
    map["t1.vrntf"] = tray;
    write("one.cfg", &map);
    tray.fileName = std::string(300, 'x'); // a name past the one-byte length
    map["t2.vrntf"] = tray;
    map["wide.vrntf"] = CTrayData{};
    write("three.cfg", &map);
    return 0;
}
