#include "Facets.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace amflink {

Facet MakeFacet(const Point3f& p1, const Point3f& p2, const Point3f& p3) {
    const double ax = double(p2[0]) - p1[0], ay = double(p2[1]) - p1[1], az = double(p2[2]) - p1[2];
    const double bx = double(p3[0]) - p1[0], by = double(p3[1]) - p1[1], bz = double(p3[2]) - p1[2];
    double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length > 0 && std::isfinite(length)) {
        nx /= length;
        ny /= length;
        nz /= length;
    } else {
        nx = ny = nz = 0;
    }
    return {float(nx), float(ny), float(nz), p1[0], p1[1], p1[2],
            p2[0],     p2[1],     p2[2],     p3[0], p3[1], p3[2]};
}

bool WriteBinaryStl(std::FILE* file, const std::vector<Facet>& facets) {
    static_assert(std::endian::native == std::endian::little, "STL is little-endian");
    char header[80];
    std::memset(header, ' ', sizeof header);
    std::memcpy(header, "Default", 7);
    const uint32_t count = uint32_t(facets.size());
    if (std::fwrite(header, 1, 80, file) != 80 || std::fwrite(&count, 4, 1, file) != 1)
        return false;
    unsigned char record[50] = {};
    for (const Facet& facet : facets) {
        std::memcpy(record, facet.data(), 48);
        if (std::fwrite(record, 1, 50, file) != 50)
            return false;
    }
    return true;
}

std::size_t FormatE13(double value, char* out) {
    char digits[40];
    const auto result = std::to_chars(digits, digits + 32, value, std::chars_format::scientific, 6);
    std::size_t n = std::size_t(result.ptr - digits);
    // The exponent gets a third digit: "e+05" -> "e+005".
    if (n >= 4 && digits[n - 4] == 'e') {
        digits[n] = digits[n - 1];
        digits[n - 1] = digits[n - 2];
        digits[n - 2] = '0';
        ++n;
    }
    const std::size_t pad = n < 13 ? 13 - n : 0;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, digits, n);
    return pad + n;
}

namespace {

char* AppendStlText(char* at, const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(at, text, n);
    return at + n;
}

char* AppendStlTriple(char* at, const char* prefix, const float* v) {
    at = AppendStlText(at, prefix);
    for (int i = 0; i < 3; ++i) {
        *at++ = ' ';
        at += FormatE13(double(v[i]), at);
    }
    *at++ = '\n';
    return at;
}

} // namespace

bool WriteAsciiStl(std::FILE* file, const std::vector<Facet>& facets) {
    if (std::fputs("solid Default\n", file) < 0)
        return false;
    char line[512];
    for (const Facet& f : facets) {
        char* at = AppendStlTriple(line, "  facet normal", f.data());
        at = AppendStlText(at, "    outer loop\n");
        for (int c = 0; c < 3; ++c)
            at = AppendStlTriple(at, "      vertex ", f.data() + 3 + 3 * c);
        at = AppendStlText(at, "    endloop\n  endfacet\n");
        const std::size_t n = std::size_t(at - line);
        if (std::fwrite(line, 1, n, file) != n)
            return false;
    }
    return std::fputs("endsolid Default\n", file) >= 0;
}

} // namespace amflink
