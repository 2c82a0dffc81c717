#include "MixPlanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zm {
namespace {

inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline void StoreWord(uint8_t* p, uint32_t logical) {
    const uint32_t v = __builtin_bswap32(logical);
    std::memcpy(p, &v, 4);
}

// 32 unit columns from column c = 32 * off + sh of a plane row.
inline uint32_t Columns(const uint32_t* row, int off, int sh) {
    return sh ? (row[off] << sh) | (row[off + 1] >> (32 - sh)) : row[off];
}

std::vector<uint32_t> PlaneOf(const ZMUnitRecord& u, const std::vector<uint8_t>& cells,
                              int rowWords, uint8_t value) {
    std::vector<uint32_t> plane(std::size_t(rowWords) * std::size_t(u.sizeY) *
                                std::size_t(u.sizeZ));
    const std::size_t rows = std::size_t(u.sizeY) * std::size_t(u.sizeZ);
    for (std::size_t r = 0; r < rows; ++r) {
        const uint8_t* cellRow = cells.data() + r * std::size_t(u.sizeX);
        uint32_t* out = plane.data() + r * std::size_t(rowWords);
        int x = 0;
        for (int j = 0; j < rowWords; ++j) {
            uint32_t word = 0;
            for (int k = 0; k < 32; ++k) {
                word = (word << 1) | uint32_t(cellRow[x] == value);
                if (++x == u.sizeX)
                    x = 0;
            }
            out[j] = word;
        }
    }
    return plane;
}

struct Thresholds {
    int n = 0;
    int material[8] = {};
    int support = 0;
};

Thresholds ThresholdsOf(const ZMMixPlanes& mix) {
    Thresholds t;
    t.n = std::clamp(mix.unitMaterials, 0, 8);
    float sum = 0;
    for (int i = 0; i < t.n; ++i) {
        sum += mix.randomShares[i];
        t.material[i] = int(std::floor(sum * 32767.0f));
    }
    t.support = int(std::floor((mix.randomSupportShare + sum) * 32767.0f));
    return t;
}

} // namespace

std::shared_ptr<ZMMixPlanes> BuildMixPlanes(const ZMUnitRecord& unit,
                                            const std::vector<uint8_t>& cells) {
    auto mix = std::make_shared<ZMMixPlanes>();
    mix->random = unit.random;
    mix->sizeX = unit.sizeX;
    mix->sizeY = unit.sizeY;
    mix->sizeZ = unit.sizeZ;
    mix->unitMaterials = std::clamp(unit.materialCount, 0, 8);
    mix->randomShares = unit.randomShares;
    mix->randomSupportShare = unit.randomSupportShare;
    for (int i = 0; i < mix->unitMaterials; ++i)
        mix->materials.push_back(unit.materials[i]);
    if (unit.random)
        return mix;
    mix->rowWords = (unit.sizeX + 31) / 32 + (unit.sizeX % 32 ? 1 : 0);
    // A narrow unit costs up to 8 bytes a cell and plane; keep the planes of
    // a large unit in proportion to its file instead of exhausting memory.
    const double planeWords = double(mix->rowWords) * unit.sizeY * unit.sizeZ;
    if (planeWords * (mix->unitMaterials + 1) > double(kMaxPlaneWords))
        return nullptr;
    for (int v = 0; v < mix->unitMaterials; ++v)
        mix->planes.push_back(PlaneOf(unit, cells, mix->rowWords, uint8_t(v)));
    mix->support = PlaneOf(unit, cells, mix->rowWords, uint8_t(mix->unitMaterials));
    return mix;
}

int64_t LayerIndex(float slicePosZ, float pixelSizeZ) {
    const float q = slicePosZ / pixelSizeZ;
    if (!(pixelSizeZ > 0) || !std::isfinite(q))
        return 0;
    return int64_t(std::clamp(double(std::floor(q)), -2147483648.0, 2147483647.0));
}

int UnitSliceIndex(float slicePosZ, float pixelSizeZ, int sizeZ) {
    if (sizeZ <= 0)
        return 0;
    const int64_t s = (LayerIndex(slicePosZ, pixelSizeZ) - 1) % sizeZ;
    return int(s < 0 ? s + sizeZ : s);
}

void SplitSlice(const ZMMixPlanes& mix, int width, int rows, float slicePosZ, float pixelSizeZ,
                uint8_t* model, bool clearModel, const std::vector<SplitTarget>& targets,
                platform::random::Random15& random) {
    if (width <= 0 || rows <= 0)
        return;
    const std::size_t words = (std::size_t(width) + 31) / 32;
    const std::size_t rowBytes = words * 4;
    const std::size_t nt = targets.size();

    if (mix.random) {
        const Thresholds t = ThresholdsOf(mix);
        for (int y = 0; y < rows; ++y) {
            const std::size_t at = std::size_t(y) * rowBytes;
            for (std::size_t w = 0; w < words; ++w) {
                uint8_t* m = model + at + 4 * w;
                const uint32_t M = LoadWord(m);
                if (!M)
                    continue;
                uint32_t masks[9] = {};
                for (int k = 0; k < 32; ++k) {
                    const int r = random.Next();
                    int i = 0;
                    while (i < t.n && r >= t.material[i])
                        ++i;
                    if (i < t.n || r < t.support)
                        masks[i] |= 0x80000000u >> k;
                }
                if (clearModel)
                    StoreWord(m, 0);
                for (std::size_t i = 0; i < nt; ++i) {
                    const int v = targets[i].value;
                    const uint32_t mask = v == -1 ? masks[t.n] : (v >= 0 && v < t.n ? masks[v] : 0);
                    uint8_t* d = targets[i].dest + at + 4 * w;
                    StoreWord(d, (targets[i].assign ? 0 : LoadWord(d)) | (M & mask));
                }
            }
        }
        return;
    }

    // Where each slice word starts in a unit row.
    std::vector<int> off(words), sh(words);
    for (std::size_t w = 0; w < words; ++w) {
        const int64_t c = int64_t(32 * w) % mix.sizeX;
        off[w] = int(c / 32);
        sh[w] = int(c % 32);
    }
    const int slice = UnitSliceIndex(slicePosZ, pixelSizeZ, mix.sizeZ);
    std::vector<const uint32_t*> planeOf(nt);
    for (std::size_t i = 0; i < nt; ++i) {
        const int v = targets[i].value;
        planeOf[i] = v == -1
                         ? mix.support.data()
                         : (v >= 0 && v < int(mix.planes.size()) ? mix.planes[v].data() : nullptr);
    }
    std::vector<const uint32_t*> rowOf(nt);
    for (int y = 0; y < rows; ++y) {
        const std::size_t unitRow =
            std::size_t(slice) * std::size_t(mix.sizeY) + std::size_t(y % mix.sizeY);
        for (std::size_t i = 0; i < nt; ++i)
            rowOf[i] = planeOf[i] ? planeOf[i] + unitRow * std::size_t(mix.rowWords) : nullptr;
        const std::size_t at = std::size_t(y) * rowBytes;
        for (std::size_t w = 0; w < words; ++w) {
            uint8_t* m = model + at + 4 * w;
            const uint32_t M = LoadWord(m);
            if (!M)
                continue;
            if (clearModel)
                StoreWord(m, 0);
            for (std::size_t i = 0; i < nt; ++i) {
                const uint32_t bits = rowOf[i] ? Columns(rowOf[i], off[w], sh[w]) : 0;
                uint8_t* d = targets[i].dest + at + 4 * w;
                StoreWord(d, (targets[i].assign ? 0 : LoadWord(d)) | (M & bits));
            }
        }
    }
}

} // namespace zm
