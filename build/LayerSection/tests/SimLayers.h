#pragma once
// The layers the printer simulator wrote, read without our bitmap code, and
// compared with the planes the engine packed.
#include "LayerPlanes.h"

#include "LayerSection/SlicePacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace simlayers {

// A 1-bit BMP as the simulator writes it: bottom-up rows padded to 4 bytes,
// palette entry 1 the set pixel.
struct Bmp {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    uint32_t offset = 0;
    bool Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < 62 || bytes[0] != 'B' || bytes[1] != 'M')
            return false;
        std::memcpy(&offset, &bytes[10], 4);
        std::memcpy(&width, &bytes[18], 4);
        std::memcpy(&height, &bytes[22], 4);
        return true;
    }
    bool Get(int x, int y) const {
        const int stride = ((width + 7) / 8 + 3) / 4 * 4;
        const std::size_t at = offset + std::size_t(stride) * std::size_t(height - 1 - y) + x / 8;
        return (bytes[at] >> (7 - x % 8)) & 1;
    }
};

inline bool PlaneBit(const std::vector<uint8_t>& plane, int width, int x, int y) {
    const int row = PlaneRowBytes(width);
    return (plane[std::size_t(y) * row + x / 8] >> (7 - x % 8)) & 1;
}

// What the engine packed for one layer: plane 0 (the grid merged into it by
// the packet) and the support plane, in tray rows.
struct PackedLayer {
    std::vector<uint8_t> model, support;
};
struct PackedTray {
    int width = 0, height = 0;
    std::map<int, PackedLayer> layers;
    // Takes the planes of a layer as it was packed.
    void Take(const SliceLayer& p, int slice) {
        width = p.widthPx;
        height = p.rows;
        const std::size_t bytes = p.RowBytes() * std::size_t(p.rows);
        layers[slice].model.assign(p.planes[0], p.planes[0] + bytes);
        layers[slice].support.assign(p.planes[2], p.planes[2] + bytes);
    }
};

inline std::string LayerFile(const std::string& dir, int slice, int plane) {
    char name[64];
    std::snprintf(name, sizeof name, "/layer_%05d_plane_%d.bmp", slice, plane);
    return dir + name;
}

// Layers of which the simulator wrote plane 0.
inline std::vector<int> ReceivedLayers(const std::string& dir) {
    std::vector<int> layers;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        int slice = 0;
        if (name.size() == 23 && name.ends_with("_plane_0.bmp") &&
            std::sscanf(name.c_str(), "layer_%d_", &slice) == 1)
            layers.push_back(slice);
    }
    std::sort(layers.begin(), layers.end());
    return layers;
}

// Every plane of every layer in `expected` equals, bit for bit, what the
// simulator wrote in `dir`.
inline void ExpectLayersAsPacked(const std::string& dir, const PackedTray& expected) {
    for (const auto& [slice, layer] : expected.layers)
        for (int k = 0; k < 2; ++k) {
            const std::vector<uint8_t>& bits = k == 0 ? layer.model : layer.support;
            Bmp bmp;
            const bool any =
                std::any_of(bits.begin(), bits.end(), [](uint8_t v) { return v != 0; });
            if (!bmp.Load(LayerFile(dir, slice, k))) {
                EXPECT_FALSE(any) << "layer " << slice << " plane " << k << " is missing";
                continue;
            }
            // Row by row as bytes; a row that differs is looked at pixel by
            // pixel to name the first difference.
            const int rowBytes = PlaneRowBytes(expected.width);
            const int fileRowBytes = (bmp.width + 7) / 8;
            const int fileStride = (fileRowBytes + 3) / 4 * 4;
            std::vector<uint8_t> row(std::size_t(rowBytes), 0);
            for (int y = 0; y < expected.height; ++y) {
                std::fill(row.begin(), row.end(), 0);
                if (y < bmp.height) {
                    const std::size_t at =
                        bmp.offset + std::size_t(fileStride) * std::size_t(bmp.height - 1 - y);
                    const int n = std::min(fileRowBytes, rowBytes);
                    if (at + std::size_t(n) <= bmp.bytes.size())
                        std::memcpy(row.data(), bmp.bytes.data() + at, std::size_t(n));
                    if (bmp.width % 8 != 0 && fileRowBytes <= rowBytes)
                        row[std::size_t(fileRowBytes - 1)] &= uint8_t(0xFF << (8 - bmp.width % 8));
                }
                const uint8_t* want = bits.data() + std::size_t(rowBytes) * std::size_t(y);
                if (std::memcmp(row.data(), want, std::size_t(rowBytes)) == 0)
                    continue;
                // Bytes may differ in the padding beyond the tray's width
                // alone; every pixel must be equal.
                for (int x = 0; x < expected.width; ++x) {
                    const bool got = x < bmp.width && y < bmp.height && bmp.Get(x, y);
                    ASSERT_EQ(got, PlaneBit(bits, expected.width, x, y))
                        << "layer " << slice << " plane " << k << " at " << x << "," << y;
                }
            }
        }
}

} // namespace simlayers
