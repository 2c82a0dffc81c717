#pragma once
// Small bitmap-series jobs made in the tests: BMP files written byte by byte
// from the file format (none of our reader's code), descriptors, zip packages.
#include "VxBuildProperies/MainFrame_Var.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace series_test {

namespace fs = std::filesystem;

inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A BMP of width x height with 1 or 8 bits per pixel; pixel(x, y) gives the
// value of the pixel at column x of row y counted from the picture's top.
inline std::vector<uint8_t> MakeBmp(int width, int height, int bits,
                                    const std::function<int(int, int)>& pixel,
                                    bool topDown = false) {
    const int colours = bits == 1 ? 2 : 256;
    const uint32_t rowBytes = uint32_t((width * bits + 31) / 32 * 4);
    const uint32_t offset = 14 + 40 + uint32_t(colours) * 4;
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, offset + rowBytes * uint32_t(height));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, uint32_t(width));
    Put32(b, uint32_t(topDown ? -height : height));
    Put16(b, 1);
    Put16(b, uint16_t(bits));
    Put32(b, 0);
    Put32(b, rowBytes * uint32_t(height));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, uint32_t(colours));
    Put32(b, 0);
    for (int i = 0; i < colours; ++i) {
        const uint8_t v = uint8_t(bits == 1 ? i * 255 : i);
        b.insert(b.end(), {v, v, v, 0});
    }
    for (int r = 0; r < height; ++r) {
        const int y = topDown ? r : height - 1 - r; // file rows bottom-up unless top-down
        std::vector<uint8_t> row(rowBytes, 0);
        for (int x = 0; x < width; ++x) {
            const int v = pixel(x, y);
            if (bits == 8)
                row[std::size_t(x)] = uint8_t(v);
            else if (v)
                row[std::size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A picture of layer n of material m: a bar whose place depends on both, so
// a wrong layer or a mirrored row shows.
inline int LayerPixel(int material, int layer, int x, int y) {
    return (x >= 2 + layer % 5 && x < 9 + material && y >= 1 + (layer % 3) && y < 4 + layer % 3) ||
           (x == 0 && y == 0);
}

// A job of `images` image layers of `thickness` mm in `dir`: job.txt naming a
// model and a support series of 40 x 12 pixels (LayerPixel's bars) in img/.
inline void WriteSeriesJob(const fs::path& dir, int images, double thickness) {
    for (int n = 0; n < images; ++n)
        for (int m : {0, 1}) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%04d.bmp", m ? "sup" : "mod", n);
            WriteBytes(dir / "img" / name,
                       MakeBmp(40, 12, 1, [&](int x, int y) { return LayerPixel(m, n, x, y); }));
        }
    char text[200];
    std::snprintf(text, sizeof text,
                  "[Build]\nNumber of Slices=%d\nLayer thickness=%g\n"
                  "[Materials]\nMaterial1=img/modxxxx.bmp\nSupport=img/supxxxx.bmp\n",
                  images, thickness);
    WriteText(dir / "job.txt", text);
}

// The printer's record for image series: 600 x 300 dpi, `layer` mm.
inline MainFrame_Var SeriesRecord(float layer) {
    MainFrame_Var r;
    r.ResolutionX = 25.4f / 600;
    r.ResolutionY = 25.4f / 300;
    r.ResolutionZ = layer;
    r.BuildResX = 600;
    r.BuildResY = 300;
    return r;
}

// Packs every file of `folder` into `zip` under its bare name (minizip's
// writer, not our reader); `extra` adds entries by name with given bytes,
// names that our own packer would never write included.
inline bool ZipFolder(const fs::path& folder, const fs::path& zip,
                      const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    zipFile z = zipOpen64(zip.c_str(), APPEND_STATUS_CREATE);
    if (!z)
        return false;
    auto add = [&](const std::string& name, const std::string& data) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) != ZIP_OK)
            return false;
        const bool ok = zipWriteInFileInZip(z, data.data(), unsigned(data.size())) == ZIP_OK;
        return zipCloseFileInZip(z) == ZIP_OK && ok;
    };
    bool ok = true;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), {});
        ok = add(file.filename().string(), data) && ok;
    }
    for (const auto& [name, data] : extra)
        ok = add(name, data) && ok;
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

} // namespace series_test
