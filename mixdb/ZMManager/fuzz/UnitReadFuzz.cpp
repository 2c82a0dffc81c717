// Any bytes as a unit file, plain or encoded: the reader answers with a unit
// whose cells match its size and whose resolution is in range, or with a
// reason; a unit it takes, the
// listings' reads take too; a unit with cells is then made into planes and
// splits a small slice. Never a crash, an overrun or a cost out of
// proportion to the file.
#include "MixPlanes.h"
#include "ZMManager/ZMUnitFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZMUnitRecord unit;
    std::vector<uint8_t> cells;
    ZMUnitReadInfo info;
    ZMUnitReadOptions options;
    options.signingText = "Station 500";
    platform::random::Random15 random(7);
    options.random = &random;
    if (!ReadUnitBytes(data, size, "Fuzz.zmu", unit, &cells, options, &info)) {
        if (info.error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    if (int64_t(cells.size()) != unit.CellCount())
        __builtin_trap();
    // A unit taken has a pitch and layers a printer can have.
    if (!UnitResolutionInRange(unit))
        __builtin_trap();
    // A unit the full read takes has a whole header, so every listing
    // takes it too: a cut header is refused by all of them alike.
    for (int limit : {int(kZMSectionMaterials), int(kZMSectionDescription)}) {
        ZMUnitRecord listed;
        ZMUnitReadOptions listing;
        listing.lastSection = limit;
        if (!ReadUnitBytes(data, size, "Fuzz.zmu", listed, nullptr, listing))
            __builtin_trap();
    }
    if (unit.random || cells.size() > (1u << 20))
        return 0;
    auto mix = zm::BuildMixPlanes(unit, cells);
    if (!mix)
        return 0;
    const int width = 70, rows = 5, words = (width + 31) / 32;
    std::vector<uint8_t> model(std::size_t(words) * 4 * rows, 0xA5), support(model.size());
    std::vector<std::vector<uint8_t>> planes(std::size_t(mix->unitMaterials) + 1,
                                             std::vector<uint8_t>(model.size()));
    std::vector<zm::SplitTarget> targets;
    for (int v = 0; v <= mix->unitMaterials; ++v)
        targets.push_back({planes[std::size_t(v)].data(), v, false});
    targets.push_back({support.data(), -1, false});
    zm::SplitSlice(*mix, width, rows, 0.5f, 0.03f, model.data(), true, targets, random);
    return 0;
}
