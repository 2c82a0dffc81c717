#pragma once
// Small meshes made in the tests and benchmarks, with an STL writer of their
// own that shares no code with the slicer's. Every closed mesh here has its
// triangles counter-clockwise seen from outside.
#include "SolidSlicer/Database.h"

#include <array>
#include <string>
#include <vector>

namespace fixtures {

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::array<int, 3>> triangles;
};

Mesh MakeBox(double x0, double y0, double z0, double x1, double y1, double z1);
// A UV sphere with `slices` around z and `stacks` from pole to pole.
Mesh MakeSphere(double cx, double cy, double cz, double r, int slices, int stacks);
// The same with radii rx, ry, rz along the axes.
Mesh MakeEllipsoid(double cx, double cy, double cz, double rx, double ry, double rz, int slices,
                   int stacks);
// A tube: a cylinder of radius rOuter with a vertical through-hole of radius
// rInner, both regular polygons of `segments` sides.
Mesh MakeTube(double cx, double cy, double rOuter, double rInner, double z0, double z1,
              int segments);
// A prism over a simple polygon given counter-clockwise in the XY plane.
Mesh MakePrism(const std::vector<std::array<double, 2>>& polygon, double z0, double z1);
void Append(Mesh& to, const Mesh& from);

// The volume enclosed by a closed mesh, by signed tetrahedra.
double Volume(const Mesh& mesh);

// The signed area of a closed mesh's cross-section at height z, in double,
// from the mesh itself: each cut triangle adds its segment's shoelace term.
double SectionArea(const Mesh& mesh, double z);

// STL bytes written independently of the slicer's writer.
std::string TextStl(const Mesh& mesh, const std::string& name = "fixture");
std::string BinaryStl(const Mesh& mesh, const std::string& header = "fixture");

// Fills a database in float form, three fresh vertices per triangle, as the
// reader would, with normals from the right-hand rule.
void Load(Database& db, const Mesh& mesh);

// What the outside tool admesh reports of an STL file it reads on its own:
// facet count, bounds and volume (-1 where it said nothing).
struct AdmeshReport {
    int facets = -1;
    double min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
    double volume = -1;
};
AdmeshReport RunAdmesh(const std::string& path);

// Writes bytes to a file; returns the path.
std::string WriteFile(const std::string& path, const std::string& bytes);

// The bytes of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A fresh temporary folder removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return m_sPath + "/" + name; }
    const std::string& Root() const { return m_sPath; }

private:
    std::string m_sPath;
};

} // namespace fixtures
