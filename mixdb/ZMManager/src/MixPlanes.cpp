#include "MixPlanes.h"

#include "DrawThreshold.h"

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
        t.material[i] = DrawThreshold(sum);
    }
    t.support = DrawThreshold(mix.randomSupportShare + sum);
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

namespace {

// Random mixes: one draw a model pixel. The class of a draw comes from a
// table of the 32768 draws (first material whose threshold lies above it,
// else support below its threshold, else air), so a draw costs one look-up.
void SplitRandom(const ZMMixPlanes& mix, std::size_t words, int rows, uint8_t* model,
                 bool clearModel, const std::vector<SplitTarget>& targets,
                 platform::random::Random15& random) {
    const Thresholds t = ThresholdsOf(mix);
    std::vector<uint8_t> classOf(32768);
    for (int r = 0; r < 32768; ++r) {
        int i = 0;
        while (i < t.n && r >= t.material[i])
            ++i;
        classOf[std::size_t(r)] = uint8_t(i < t.n || r < t.support ? i : 9); // 9: air
    }
    const std::size_t rowBytes = words * 4;
    for (int y = 0; y < rows; ++y) {
        const std::size_t at = std::size_t(y) * rowBytes;
        for (std::size_t w = 0; w < words; ++w) {
            uint8_t* m = model + at + 4 * w;
            const uint32_t M = LoadWord(m);
            if (!M)
                continue;
            uint32_t masks[10] = {};
            for (int k = 0; k < 32; ++k)
                masks[classOf[std::size_t(random.Next())]] |= 0x80000000u >> k;
            if (clearModel)
                StoreWord(m, 0);
            for (const SplitTarget& target : targets) {
                const int v = target.value;
                const uint32_t mask = v == -1 ? masks[t.n] : (v >= 0 && v < t.n ? masks[v] : 0);
                uint8_t* d = target.dest + at + 4 * w;
                StoreWord(d, (target.assign ? 0 : LoadWord(d)) | (M & mask));
            }
        }
    }
}

// The rows of one plane laid out as slice rows: for a unit row, the bytes of
// the unit's columns repeated over the slice's width, in the bitmaps' byte
// order. Made once per unit row and call, so the split of a slice row is a
// byte-wise AND and OR that the compiler vectorises.
class ExpandedRows {
public:
    ExpandedRows(const ZMMixPlanes& mix, const uint32_t* plane, int slice, std::size_t words,
                 bool keepAll)
        : m_Mix(mix), m_pPlane(plane), m_nSlice(slice), m_nWords(words), m_Off(words),
          m_Shift(words) {
        for (std::size_t w = 0; w < words; ++w) {
            const int64_t c = int64_t(32 * w) % mix.sizeX;
            m_Off[w] = int(c / 32);
            m_Shift[w] = int(c % 32);
        }
        const std::size_t kept = keepAll ? std::size_t(mix.sizeY) : 1;
        m_Bytes.resize(kept * words * 4);
        m_Made.assign(kept, -1);
    }

    const uint8_t* Row(int unitRow) {
        const std::size_t slot = m_Made.size() == 1 ? 0 : std::size_t(unitRow);
        uint8_t* out = m_Bytes.data() + slot * m_nWords * 4;
        if (m_Made[slot] == unitRow)
            return out;
        const uint32_t* row =
            m_pPlane + (std::size_t(m_nSlice) * std::size_t(m_Mix.sizeY) + std::size_t(unitRow)) *
                           std::size_t(m_Mix.rowWords);
        for (std::size_t w = 0; w < m_nWords; ++w)
            StoreWord(out + 4 * w, Columns(row, m_Off[w], m_Shift[w]));
        m_Made[slot] = unitRow;
        return out;
    }

private:
    const ZMMixPlanes& m_Mix;
    const uint32_t* m_pPlane;
    int m_nSlice;
    std::size_t m_nWords;
    std::vector<int> m_Off, m_Shift;
    std::vector<uint8_t> m_Bytes;
    std::vector<int> m_Made; // the unit row each slot holds, -1 none
};

void AndInto(uint8_t* __restrict dest, const uint8_t* __restrict model,
             const uint8_t* __restrict bits, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        dest[i] = model[i] & bits[i];
}

void OrAndInto(uint8_t* __restrict dest, const uint8_t* __restrict model,
               const uint8_t* __restrict bits, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        dest[i] |= model[i] & bits[i];
}

// Expanded rows are kept for every unit row when they take at most this much.
constexpr std::size_t kMaxExpandedBytes = std::size_t(16) << 20;

} // namespace

void SplitSlice(const ZMMixPlanes& mix, int width, int rows, float slicePosZ, float pixelSizeZ,
                uint8_t* model, bool clearModel, const std::vector<SplitTarget>& targets,
                platform::random::Random15& random) {
    if (width <= 0 || rows <= 0)
        return;
    const std::size_t words = (std::size_t(width) + 31) / 32;
    const std::size_t rowBytes = words * 4;
    if (mix.random) {
        SplitRandom(mix, words, rows, model, clearModel, targets, random);
        return;
    }

    const int slice = UnitSliceIndex(slicePosZ, pixelSizeZ, mix.sizeZ);
    const bool keepAll =
        std::size_t(std::min(mix.sizeY, rows)) * rowBytes * targets.size() <= kMaxExpandedBytes &&
        mix.sizeY <= rows;
    std::vector<std::unique_ptr<ExpandedRows>> expanded;
    for (const SplitTarget& target : targets) {
        const int v = target.value;
        const uint32_t* plane =
            v == -1 ? mix.support.data()
                    : (v >= 0 && v < int(mix.planes.size()) ? mix.planes[v].data() : nullptr);
        expanded.push_back(plane ? std::make_unique<ExpandedRows>(mix, plane, slice, words, keepAll)
                                 : nullptr);
    }
    // The model row is read before any target is written: a target may be the model.
    std::vector<uint8_t> modelRow(rowBytes);
    std::vector<uint8_t> none(rowBytes, 0);
    for (int y = 0; y < rows; ++y) {
        uint8_t* m = model + std::size_t(y) * rowBytes;
        std::memcpy(modelRow.data(), m, rowBytes);
        if (clearModel)
            std::memset(m, 0, rowBytes);
        const int unitRow = y % mix.sizeY;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const uint8_t* bits = expanded[i] ? expanded[i]->Row(unitRow) : none.data();
            uint8_t* d = targets[i].dest + std::size_t(y) * rowBytes;
            if (targets[i].assign)
                AndInto(d, modelRow.data(), bits, rowBytes);
            else
                OrAndInto(d, modelRow.data(), bits, rowBytes);
        }
    }
}

} // namespace zm
