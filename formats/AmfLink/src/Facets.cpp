/*
 * Builds triangles with unit normals and writes them as binary or ASCII STL. The binary writer
 * copies each facet's floats straight into a fixed record. The ASCII writer assembles a facet's
 * text in one buffer and formats each number by a quick path in double arithmetic, falling back to
 * the exact library conversion when the rounding is too close to call. Both writers stop at the
 * first failed write and leave the file open for the caller.
 */
#include "Facets.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace amflink {

Facet MakeFacet(const Point3f& p1, const Point3f& p2, const Point3f& p3) {
    // Widening to double before subtracting avoids float rounding in the edges. Corners (0,0,0),
    // (2,0,0), (0,3,0) give the cross product (0,0,6), and so the normal (0,0,1).
    const double ax = double(p2[0]) - p1[0], ay = double(p2[1]) - p1[1], az = double(p2[2]) - p1[2];
    const double bx = double(p3[0]) - p1[0], by = double(p3[1]) - p1[1], bz = double(p3[2]) - p1[2];
    double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Coinciding corners give length 0 and non-finite coordinates a non-finite length; dividing by
    // either would put NaN into the normal.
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
    // The last two bytes are zeroed once and never touched again; only the first 48, twelve
    // floats, change per facet.
    unsigned char record[50] = {};
    for (const Facet& facet : facets) {
        std::memcpy(record, facet.data(), 48);
        if (std::fwrite(record, 1, 50, file) != 50)
            return false;
    }
    return true;
}

namespace {

// Powers of ten a double holds exactly: a value scaled by one of them is
// rounded once.
constexpr double kStlExactTens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The seven significant digits and the decimal exponent of `value` (> 0) as
// "%e" rounds them, worked in double arithmetic: the scaled value is off by
// at most a few billionths, so the rounding is certain unless it lies within
// 1e-7 of a half; then (and outside the exact powers) false, and the caller
// takes the exact conversion. Writing ASCII STL spends most of its time here.
bool FastE13Digits(double value, uint32_t& digits, int& exponent) {
    // Estimates the power of ten that brings the value to seven digits before the point. For 250
    // the binary exponent 7 gives 2, so the shift is 4 and the scaled value 2500000.
    int shift = 6 - int(std::floor(std::ilogb(value) * 0.30102999566398120));
    double scaled = 0;
    for (int tries = 0; tries < 3; ++tries) {
        if (shift < -22 || shift > 22)
            return false;
        scaled = shift >= 0 ? value * kStlExactTens[shift] : value / kStlExactTens[-shift];
        // The estimate can be one off: 1000 first gets shift 4 and reaches 1e7, then shift 3 gives
        // 1e6.
        if (scaled < 1e6)
            ++shift;
        else if (scaled >= 1e7)
            --shift;
        else
            break;
    }
    if (!(scaled >= 1e6 && scaled < 1e7))
        return false;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // Scaling may have moved the value across the half, so a fraction this near to it cannot
    // decide the rounding.
    if (std::fabs(fraction - 0.5) < 1e-7)
        return false;
    digits = uint32_t(whole) + (fraction > 0.5 ? 1 : 0);
    // Rounding up can add a digit: 9.9999999 scales to 9999999.9 and becomes 10000000, which is
    // stored as 1000000 with the exponent raised to 1.
    if (digits == 10000000) {
        digits = 1000000;
        --shift;
    }
    exponent = 6 - shift;
    return true;
}

// Returns 0 when the quick path cannot decide, before anything is written to the output.
std::size_t FastE13(double value, char* out) {
    uint32_t digits = 0;
    int exponent = 0;
    // Zero has no logarithm and skips the digit search; the initial zeros then print as
    // "0.000000e+000". Negative zero keeps its sign through signbit.
    if (value != 0 && !FastE13Digits(std::fabs(value), digits, exponent))
        return 0;
    char* at = out;
    if (std::signbit(value))
        *at++ = '-';
    char text[7];
    // Digits come off the low end, so the text is filled from the back and keeps leading zeros.
    for (int i = 6; i >= 0; --i) {
        text[i] = char('0' + digits % 10);
        digits /= 10;
    }
    *at++ = text[0];
    *at++ = '.';
    std::memcpy(at, text + 1, 6);
    at += 6;
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    *at++ = char('0' + magnitude / 100);
    *at++ = char('0' + magnitude / 10 % 10);
    *at++ = char('0' + magnitude % 10);
    return std::size_t(at - out);
}

} // namespace

std::size_t FormatE13(double value, char* out) {
    if (std::isfinite(value)) {
        // Always at least 13 characters: no padding.
        if (const std::size_t n = FastE13(value, out))
            return n;
    }
    char digits[40];
    // Handles infinities, NaN and the values the quick path declined.
    const auto result = std::to_chars(digits, digits + 32, value, std::chars_format::scientific, 6);
    std::size_t n = std::size_t(result.ptr - digits);
    // The exponent gets a third digit: "e+05" -> "e+005".
    if (n >= 4 && digits[n - 4] == 'e') {
        digits[n] = digits[n - 1];
        digits[n - 1] = digits[n - 2];
        digits[n - 2] = '0';
        ++n;
    }
    // Only short texts need blanks: "inf" gets ten in front to reach 13 characters.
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

// Returns the new end of the text without a terminating NUL, so calls chain and the length is a
// pointer difference.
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
    // A float takes at most 14 characters here, as in "-1.234567e+005", so a whole facet needs no
    // more than 275 bytes.
    char line[512];
    for (const Facet& f : facets) {
        char* at = AppendStlTriple(line, "  facet normal", f.data());
        at = AppendStlText(at, "    outer loop\n");
        // The corners start after the three floats of the normal, at offsets 3, 6 and 9.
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
