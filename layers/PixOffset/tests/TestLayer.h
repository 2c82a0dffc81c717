#pragma once
// Layer bitmaps for the tests and benchmarks: drawn from text pictures,
// generated from shapes, compared and printed. Pixel access is written here
// on its own, independent of the library.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace pixtest {

// A layer bitmap: rows of width / 8 bytes, row 0 first, leftmost pixel in the
// most significant bit.
struct Layer {
    int width = 0; // a multiple of 32
    int height = 0;
    std::vector<unsigned char> bits;

    Layer() = default;
    Layer(int w, int h);

    bool Get(int x, int y) const;
    void Set(int x, int y, bool value = true);
    unsigned char* Data() { return bits.data(); }
    const unsigned char* Data() const { return bits.data(); }
    long Count() const;
    bool operator==(const Layer& o) const = default;
};

// A picture: one string a row, row 0 first; '#' is a set pixel, anything else
// clear. The width is `width`, or the longest line rounded up to 32.
Layer FromPicture(const std::vector<std::string>& rows, int width = 0);
// The layer as a picture ('#' and '.'), one line a row, for failure messages.
std::string ToPicture(const Layer& layer);
// Lets test failures show layers as pictures.
inline void PrintTo(const Layer& layer, std::ostream* os) {
    *os << '\n' << ToPicture(layer);
}
// Rows become columns; both sizes must be multiples of 32.
Layer Transpose(const Layer& layer);
Layer Or(const Layer& a, const Layer& b);
Layer AndNot(const Layer& a, const Layer& b);
bool IsSubset(const Layer& a, const Layer& b); // every pixel of a is in b

// Random rectangles, discs and rings (filled shapes with straight edges,
// concave corners and curved boundaries).
Layer RandomShapes(int width, int height, int shapes, uint32_t seed);
// Random noise of the given density in percent.
Layer RandomNoise(int width, int height, int percent, uint32_t seed);

// A tray layer at print size: several parts (discs, plates with holes, ribs
// of various thickness, brackets) and support beside and under them that
// touches the parts along parts of their boundary. Without ribs, the ribbed
// parts (thin walls with support between them: many short runs, nearly all
// of them bordering support) become discs.
struct TrayLayer {
    Layer model;
    Layer support;
};
TrayLayer MakeTrayLayer(int width, int height, uint32_t seed, bool withRibs = true);

} // namespace pixtest
