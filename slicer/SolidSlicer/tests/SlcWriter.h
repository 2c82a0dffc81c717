#pragma once
// A small SLC writer for the tests, sharing no code with the slicer's reader:
// a text header padded so its end marker closes the first 2048 bytes, the 256
// reserved bytes, the sampling table, the layer records and the terminator.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace slcfixture {

using Point = std::array<float, 2>;
// Points without the closing one; the writer repeats the first point.
using Polygon = std::vector<Point>;

struct Layer {
    float z = 0;
    std::vector<Polygon> contours;
};

struct File {
    std::string header = "-SLCVER 2.0 -UNIT MM -TYPE PART";
    // Entries of minimum z, layer thickness, line width compensation, reserved.
    std::vector<std::array<float, 4>> table = {{0, 0.1f, 0, 0}};
    std::vector<Layer> layers;
    bool terminator = true;
};

template <typename T> void Put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

inline void PutContour(std::string& out, const Polygon& p) {
    Put<uint32_t>(out, uint32_t(p.size() + 1));
    Put<uint32_t>(out, 0);
    for (const Point& q : p) {
        Put<float>(out, q[0]);
        Put<float>(out, q[1]);
    }
    // The closing point repeats the first; an empty polygon still has one.
    const Point closing = p.empty() ? Point{0, 0} : p[0];
    Put<float>(out, closing[0]);
    Put<float>(out, closing[1]);
}

// Header text, padding, marker, reserved bytes and sampling table.
inline std::string Prologue(const File& f) {
    std::string out = f.header;
    if (out.size() < 2045)
        out.append(2045 - out.size(), ' ');
    out += "\r\n\x1A";
    out.append(256, '\0');
    Put<int8_t>(out, int8_t(f.table.size()));
    for (const auto& entry : f.table)
        for (float v : entry)
            Put<float>(out, v);
    return out;
}

inline std::string Bytes(const File& f) {
    std::string out = Prologue(f);
    for (const Layer& layer : f.layers) {
        Put<float>(out, layer.z);
        Put<uint32_t>(out, uint32_t(layer.contours.size()));
        for (const Polygon& p : layer.contours)
            PutContour(out, p);
    }
    if (f.terminator) {
        Put<float>(out, f.layers.empty() ? 0.0f : f.layers.back().z);
        Put<uint32_t>(out, 0xFFFFFFFFu);
    }
    return out;
}

// An axis-aligned rectangle, counter-clockwise (clockwise when `hole`).
inline Polygon Rectangle(float x0, float y0, float x1, float y1, bool hole = false) {
    Polygon p = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (hole)
        p = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    return p;
}

} // namespace slcfixture
