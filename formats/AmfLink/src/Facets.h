#pragma once
// Triangles of one part as they are written to STL: twelve floats a facet,
// the unit normal (0 0 0 for a degenerate facet), then the three corners.
#include <array>
#include <cstdio>
#include <vector>

namespace amflink {

using Facet = std::array<float, 12>;
using Point3f = std::array<float, 3>;

// The facet of three corners; the normal is (p2 - p1) x (p3 - p1) in double,
// made unit length, stored as floats.
Facet MakeFacet(const Point3f& p1, const Point3f& p2, const Point3f& p3);

// Binary STL: an 80-byte header of "Default" and blanks, the count (32-bit
// little-endian), then per facet its twelve floats and a 16-bit 0.
bool WriteBinaryStl(std::FILE* file, const std::vector<Facet>& facets);
// ASCII STL ("solid Default" ... "endsolid Default"); numbers as "%13e" with
// an exponent of at least three digits.
bool WriteAsciiStl(std::FILE* file, const std::vector<Facet>& facets);

// "%13e" of `value` with a three-digit exponent into `out` (at least 16
// bytes); the length written.
std::size_t FormatE13(double value, char* out);

} // namespace amflink
