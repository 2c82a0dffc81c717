// Seed units written by the library's own writer: a sliced unit of three
// materials, a random one, an encoded one and a signed one; and the sliced
// one with a resolution no printer has (a DPI of 0, layers of no number).
#include "ZMManager/ZMUnitFile.h"

#include <cstdio>
#include <string>
#include <utility>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    ZMUnitRecord sliced;
    sliced.sizeX = 7;
    sliced.sizeY = 3;
    sliced.sizeZ = 2;
    sliced.materialCount = 3;
    sliced.materials = {"Rigid White", "Rigid Black", "Pellix Clear"};
    sliced.text = "Seed";
    sliced.coatingNames[0] = "Gloss";
    sliced.coatingValues[0] = 1.5f;
    std::vector<uint8_t> cells(std::size_t(sliced.CellCount()));
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = uint8_t(i % 5);
    sliced.distribution = CountCells(cells.data(), cells.size());
    ZMUnitRecord random = sliced;
    random.random = true;
    random.randomShares = {0.2f, 0.3f, 0.4f};
    random.randomSupportShare = 0.1f;
    random.visible = false;
    bool ok = WriteUnitFile(out + "/sliced.zmu", sliced, cells.data(), cells.size(), false, "") &&
              WriteUnitFile(out + "/random.zmu", random, nullptr, 0, false, "") &&
              WriteUnitFile(out + "/encoded.zmu", sliced, cells.data(), cells.size(), true, "") &&
              WriteUnitFile(out + "/signed.zmu", sliced, cells.data(), cells.size(), false,
                            "Station 500");
    // Units of a resolution no printer has, which the reader refuses: the
    // writer never makes them, so their bytes are the sliced seed's with the
    // resolution lines changed.
    std::string image;
    ok = ok && FormatUnit(sliced, cells.data(), cells.size(), "sliced.zmu", "", image);
    const std::pair<const char*, const char*> resolutions[] = {
        {"dpi-zero.zmu", "DPI=0.00,200.00\r\n"},
        {"layer-thickness-nan.zmu", "Thickness=nan\r\n"},
    };
    for (const auto& [name, line] : resolutions) {
        const std::string key = std::string(line).substr(0, std::string(line).find('=') + 1);
        const std::size_t at = image.find("\r\n" + key);
        if (!ok || at == std::string::npos) {
            ok = false;
            break;
        }
        std::string bad = image;
        bad.replace(at + 2, bad.find("\r\n", at + 2) + 2 - (at + 2), line);
        std::FILE* f = std::fopen((out + "/" + name).c_str(), "wb");
        ok = f && std::fwrite(bad.data(), 1, bad.size(), f) == bad.size();
        if (f)
            ok = std::fclose(f) == 0 && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the seeds to %s\n", argv[0], out.c_str());
        return 1;
    }
    return 0;
}
