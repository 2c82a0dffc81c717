// Seed units written by the library's own writer: a sliced unit of three
// materials, a random one, an encoded one and a signed one.
#include "ZMManager/ZMUnitFile.h"

#include <cstdio>
#include <string>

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
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the seeds to %s\n", argv[0], out.c_str());
        return 1;
    }
    return 0;
}
