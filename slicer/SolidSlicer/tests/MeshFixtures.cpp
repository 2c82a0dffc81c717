/*
 * Builds closed test solids as indexed triangle meshes, writes them as text or binary STL, and
 * loads them straight into a Database. The shapes wind their triangles counter-clockwise seen from
 * outside, and Normal, Volume and SectionArea take their signs from that winding. Volume and
 * SectionArea work on the mesh as given, without grid snapping, which makes them a reference for
 * the slicer's results. The rest wraps files, a scratch directory and the external admesh program.
 */
#include "MeshFixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fixtures {
namespace {

int AddVertex(Mesh& m, double x, double y, double z) {
    m.vertices.push_back({float(x), float(y), float(z)});
    return int(m.vertices.size()) - 1;
}

// Two triangles over a quad a-b-c-d given counter-clockwise from outside.
void Quad(Mesh& m, int a, int b, int c, int d) {
    m.triangles.push_back({a, b, c});
    m.triangles.push_back({a, c, d});
}

// Unit normal from the cross product of two edges. A triangle without area keeps a zero vector,
// since dividing by its zero length would give NaN.
std::array<double, 3> Normal(const Vertex& a, const Vertex& b, const Vertex& c) {
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > 0)
        for (double& v : n)
            v /= l;
    return {n[0], n[1], n[2]};
}

} // namespace

Mesh MakeBox(double x0, double y0, double z0, double x1, double y1, double z1) {
    Mesh m;
    int v[8];
    // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. So v[5] is (x1, y0,
    // z1), and the face lists below rely on this numbering.
    for (int i = 0; i < 8; ++i)
        v[i] = AddVertex(m, (i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0);
    Quad(m, v[0], v[2], v[3], v[1]); // bottom, facing -z
    Quad(m, v[4], v[5], v[7], v[6]); // top
    Quad(m, v[0], v[1], v[5], v[4]); // y0
    Quad(m, v[2], v[6], v[7], v[3]); // y1
    Quad(m, v[0], v[4], v[6], v[2]); // x0
    Quad(m, v[1], v[3], v[7], v[5]); // x1
    return m;
}

Mesh MakeSphere(double cx, double cy, double cz, double r, int slices, int stacks) {
    return MakeEllipsoid(cx, cy, cz, r, r, r, slices, stacks);
}

// Latitude rings between two poles. The vertices lie on the true surface, so the flat faces stay
// inside it and volumes come out slightly small. Gives 2 * slices * (stacks - 1) triangles, 120
// for 12 slices and 6 stacks.
Mesh MakeEllipsoid(double cx, double cy, double cz, double rx, double ry, double rz, int slices,
                   int stacks) {
    Mesh m;
    const double pi = std::acos(-1.0);
    const int south = AddVertex(m, cx, cy, cz - rz);
    std::vector<int> rings;
    for (int j = 1; j < stacks; ++j) {
        const double theta = pi * j / stacks - pi / 2;
        for (int i = 0; i < slices; ++i) {
            const double phi = 2 * pi * i / slices;
            AddVertex(m, cx + rx * std::cos(theta) * std::cos(phi),
                      cy + ry * std::cos(theta) * std::sin(phi), cz + rz * std::sin(theta));
        }
    }
    const int north = AddVertex(m, cx, cy, cz + rz);
    // Depends on the order of the adds above: south pole at 0, then the rings from the bottom up.
    // The modulo closes the seam: with 12 slices ring(2, 12) is 13, the same as ring(2, 0).
    auto ring = [&](int j, int i) { return 1 + (j - 1) * slices + (i % slices); };
    for (int i = 0; i < slices; ++i)
        m.triangles.push_back({south, ring(1, i + 1), ring(1, i)});
    for (int j = 1; j + 1 < stacks; ++j)
        for (int i = 0; i < slices; ++i)
            Quad(m, ring(j, i), ring(j, i + 1), ring(j + 1, i + 1), ring(j + 1, i));
    for (int i = 0; i < slices; ++i)
        m.triangles.push_back({north, ring(stacks - 1, i), ring(stacks - 1, i + 1)});
    return m;
}

Mesh MakeTube(double cx, double cy, double rOuter, double rInner, double z0, double z1,
              int segments) {
    Mesh m;
    const double pi = std::acos(-1.0);
    auto at = [&](double r, int i, double z) {
        // Each segment adds its own eight vertices, so neighbours meet only by equal coordinates.
        // Wrapping i makes the last segment end exactly where the first began; the computed sine
        // of a full turn is not quite zero and could leave a tiny gap.
        const double phi = 2 * pi * (i % segments) / segments;
        return AddVertex(m, cx + r * std::cos(phi), cy + r * std::sin(phi), z);
    };
    for (int i = 0; i < segments; ++i) {
        const int ob0 = at(rOuter, i, z0), ob1 = at(rOuter, i + 1, z0);
        const int ot0 = at(rOuter, i, z1), ot1 = at(rOuter, i + 1, z1);
        const int ib0 = at(rInner, i, z0), ib1 = at(rInner, i + 1, z0);
        const int it0 = at(rInner, i, z1), it1 = at(rInner, i + 1, z1);
        Quad(m, ob0, ob1, ot1, ot0); // outer wall, facing out
        Quad(m, ib1, ib0, it0, it1); // inner wall, facing the hole
        Quad(m, ot0, ot1, it1, it0); // top ring
        Quad(m, ob1, ob0, ib0, ib1); // bottom ring
    }
    return m;
}

// Extrudes a counter-clockwise polygon; a clockwise one would turn the faces inward. Indices 0 to
// n - 1 are the bottom outline and n to 2n - 1 the top one, so n + i sits above i.
Mesh MakePrism(const std::vector<std::array<double, 2>>& polygon, double z0, double z1) {
    Mesh m;
    const int n = int(polygon.size());
    for (const auto& p : polygon)
        AddVertex(m, p[0], p[1], z0);
    for (const auto& p : polygon)
        AddVertex(m, p[0], p[1], z1);
    const int cb = AddVertex(m, 0, 0, z0), ct = AddVertex(m, 0, 0, z1);
    // Caps fan from a centre; the polygon must be star-shaped about its mean.
    double mx = 0, my = 0;
    for (const auto& p : polygon)
        mx += p[0] / n, my += p[1] / n;
    m.vertices[cb] = {float(mx), float(my), float(z0)};
    m.vertices[ct] = {float(mx), float(my), float(z1)};
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        Quad(m, i, j, n + j, n + i);
        m.triangles.push_back({cb, j, i});
        m.triangles.push_back({ct, n + i, n + j});
    }
    return m;
}

// Shifts the copied indices past the vertices already present: after an 8-vertex box, {0, 2, 3}
// becomes {8, 10, 11}. The two must be different meshes, because from is read while to grows.
void Append(Mesh& to, const Mesh& from) {
    const int base = int(to.vertices.size());
    to.vertices.insert(to.vertices.end(), from.vertices.begin(), from.vertices.end());
    for (auto t : from.triangles)
        to.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
}

// Adds the signed tetrahedra between the origin and each triangle. On a closed mesh the parts
// outside cancel, so its position does not matter; inward faces make the result negative.
double Volume(const Mesh& mesh) {
    double sum = 0;
    for (const auto& t : mesh.triangles) {
        const Vertex &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
        sum += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
               double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
               double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
    }
    return sum / 6.0;
}

// Needs no chaining of segments: each crossed triangle adds the shoelace term of its own segment,
// and for a closed mesh the sum is the section's area in whatever order they come. Holes run the
// other way and subtract.
double SectionArea(const Mesh& mesh, double z) {
    double twice = 0;
    for (const auto& t : mesh.triangles) {
        const Vertex* v[3] = {&mesh.vertices[t[0]], &mesh.vertices[t[1]], &mesh.vertices[t[2]]};
        std::vector<std::array<double, 2>> points;
        int below = 0;
        for (int j = 0; j < 3; ++j)
            below += v[j]->z < z;
        // A corner exactly at z counts as above. With one or two corners below there is exactly
        // one crossing each way, so both down and up get set.
        if (below == 0 || below == 3)
            continue;
        // Walk the edges in order; the crossing from below to above comes after
        // the crossing from above to below for a counter-clockwise outward face.
        std::array<double, 2> down{}, up{};
        for (int j = 0; j < 3; ++j) {
            const Vertex &a = *v[j], &b = *v[(j + 1) % 3];
            if ((a.z < z) == (b.z < z))
                continue;
            const double s = (z - a.z) / (double(b.z) - a.z);
            const std::array<double, 2> p = {a.x + s * (double(b.x) - a.x),
                                             a.y + s * (double(b.y) - a.y)};
            (a.z < z ? up : down) = p;
        }
        twice += down[0] * up[1] - up[0] * down[1];
    }
    return twice / 2;
}

std::string TextStl(const Mesh& mesh, const std::string& name) {
    std::string out = "solid " + name + "\n";
    char line[256];
    for (const auto& t : mesh.triangles) {
        const Vertex &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
        const auto n = Normal(a, b, c);
        std::snprintf(line, sizeof(line), "  facet normal %.9g %.9g %.9g\n    outer loop\n", n[0],
                      n[1], n[2]);
        out += line;
        for (const Vertex* v : {&a, &b, &c}) {
            std::snprintf(line, sizeof(line), "      vertex %.9g %.9g %.9g\n", v->x, v->y, v->z);
            out += line;
        }
        out += "    endloop\n  endfacet\n";
    }
    return out + "endsolid " + name + "\n";
}

// An 80-byte header, cut or zero-padded to size, a 4-byte count, then 50 bytes per triangle: 684
// bytes for a box of 12. Numbers are copied in host byte order, which matches STL's little-endian
// layout on little-endian machines.
std::string BinaryStl(const Mesh& mesh, const std::string& header) {
    std::string out(84, '\0');
    std::memcpy(out.data(), header.data(), std::min<std::size_t>(header.size(), 80));
    const uint32_t count = uint32_t(mesh.triangles.size());
    std::memcpy(&out[80], &count, 4);
    for (const auto& t : mesh.triangles) {
        const Vertex &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
        const auto n = Normal(a, b, c);
        const float values[12] = {float(n[0]), float(n[1]), float(n[2]), a.x, a.y, a.z,
                                  b.x,         b.y,         b.z,         c.x, c.y, c.z};
        out.append(reinterpret_cast<const char*>(values), 48);
        out.append(2, '\0');
    }
    return out;
}

// Gives every triangle three vertices of its own, as an STL file does, so triangle k uses 3k to 3k
// + 2. Grid vertices of an earlier model are dropped, so QuantizeVertices must run again before
// they are read.
void Load(Database& db, const Mesh& mesh) {
    const int32_t n = int32_t(mesh.triangles.size());
    db.m_pVertices = std::make_unique<Vertex[]>(3 * n + 1);
    db.m_pGridVertices.reset();
    db.m_pTriangles = std::make_unique<Triangle[]>(n);
    for (int32_t k = 0; k < n; ++k) {
        const auto& t = mesh.triangles[k];
        for (int j = 0; j < 3; ++j)
            db.m_pVertices[3 * k + j] = mesh.vertices[t[j]];
        const auto nrm = Normal(mesh.vertices[t[0]], mesh.vertices[t[1]], mesh.vertices[t[2]]);
        db.m_pTriangles[k] = {float(nrm[0]), float(nrm[1]), float(nrm[2]),
                              3 * k,         3 * k + 1,     3 * k + 2};
    }
    db.m_nVertices = db.m_nVertexCapacity = 3 * n;
    db.m_nTriangles = db.m_nTriangleCapacity = n;
}

namespace {

// The number after `label` and the next `separator` in `text`, if any.
bool NumberAfter(const std::string& text, const std::string& label, char separator, double& value) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos)
        return false;
    // The separator may lie anywhere after the label. The number behind it ends at the first
    // character that does not fit, so "Min X = -1.5, Max" with '=' gives -1.5.
    const std::size_t sep = text.find(separator, at + label.size());
    if (sep == std::string::npos)
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str() + sep + 1, &end);
    return end != text.c_str() + sep + 1;
}

} // namespace

// Picks figures out of the report that admesh prints. A figure whose label is missing keeps its
// default from AdmeshReport, and an unopened pipe returns the defaults throughout.
AdmeshReport RunAdmesh(const std::string& path) {
    AdmeshReport report;
    const std::string command = "admesh --no-check '" + path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return report;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe.get()))
        out.append(buffer, n);
    double value = 0;
    if (NumberAfter(out, "Number of facets", ':', value))
        report.facets = int(value);
    if (NumberAfter(out, "Volume", ':', value))
        report.volume = value;
    const char* axes[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k) {
        NumberAfter(out, std::string("Min ") + axes[k], '=', report.min[k]);
        NumberAfter(out, std::string("Max ") + axes[k], '=', report.max[k]);
    }
    return report;
}

// Returns the path so that a caller can write a file and name it in one expression. Binary mode
// keeps line ends and STL bytes unchanged.
std::string WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}

// A file that cannot be opened reads as an empty string rather than an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "slicerXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_sPath = pattern;
}

TempDir::~TempDir() {
    // Given an error code, remove_all reports a failed delete through it; an exception leaving the
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_sPath, ignored);
}

} // namespace fixtures
