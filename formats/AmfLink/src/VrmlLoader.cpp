/*
 * Turns a VRML file into one assembly: a Shape instance that yields triangles becomes an ASCII STL
 * file and a part with its colour. Load reads the scene and hands the roots to VrmlWalker, which
 * goes depth first, multiplies the Transform matrices on the way down and counts nodes, Shapes and
 * triangles against fixed limits. The first failure stops the walk, and its text reaches Load
 * through the shared error string. AssignResins is a separate step on finished assemblies and
 * picks resins by colour.
 */
#include "AmfLink/VrmlLoader.h"

#include "PartFiles.h"
#include "ResinMatching.h"
#include "SourceNames.h"
#include "VrmlGeometry.h"

#include <cmath>

CVrmlLoader::~CVrmlLoader() = default;

namespace {

// A scene whose USEs multiply it beyond these is refused instead of
// exhausting time and memory.
constexpr std::size_t kMaxVisitedNodes = 1'000'000;
constexpr std::size_t kMaxSceneTriangles = 20'000'000;
constexpr std::size_t kMaxSceneParts = 10'000;

struct ShapeColour {
    double values[3] = {1, 1, 1}; // white, unlit, without a Material
    std::string text = "NoColor";
};

ShapeColour ColourOf(const amflink::VrmlNode& shape) {
    ShapeColour colour;
    const amflink::VrmlNode* appearance = shape.NodeOf("appearance");
    const amflink::VrmlNode* material = appearance ? appearance->NodeOf("material") : nullptr;
    if (!material)
        return colour;
    auto diffuse = material->Numbers("diffuseColor", {0.8, 0.8, 0.8});
    diffuse.resize(3, 0.0);
    int channel[3];
    for (int i = 0; i < 3; ++i) {
        colour.values[i] = double(float(diffuse[std::size_t(i)]));
        const double scaled = colour.values[i] * 255.0;
        // Converting an out-of-range double to int is undefined, so such channels, and NaN, become
        // 0.
        channel[i] = scaled > -1e9 && scaled < 1e9 ? int(scaled) : 0;
    }
    colour.text = std::to_string(channel[0]) + "," + std::to_string(channel[1]) + "," +
                  std::to_string(channel[2]);
    return colour;
}

class VrmlWalker {
public:
    VrmlWalker(CPartFiles& parts, std::string outputBase, std::string& error)
        : m_Parts(parts), m_sBase(std::move(outputBase)), m_Error(error) {}

    bool Walk(const amflink::VrmlNode* node, const amflink::Matrix4& matrix) {
        if (!node)
            return true;
        // Counts visits, not distinct nodes: a node reached ten times through USE counts ten
        // times.
        if (++m_nVisited > kMaxVisitedNodes)
            return Fail("the scene's instances exceed " + std::to_string(kMaxVisitedNodes) +
                        " nodes");
        if (node->type == "Shape")
            return Shape(*node, matrix);
        if (node->type == "Inline")
            return true; // outside files are never fetched
        // The local matrix goes on the right, so a point passes through the innermost Transform
        // first.
        if (node->type == "Transform")
            return Children(*node, "children", matrix * amflink::TransformMatrix(*node));
        if (node->type == "Switch") {
            const auto which = node->Numbers("whichChoice", {-1});
            const amflink::VrmlField* choice = node->Field("choice");
            // A choice of -1 or one past the end shows nothing and is no error; the test also
            // keeps the index in bounds.
            if (!choice || which.front() < 0 || which.front() >= double(choice->nodes.size()))
                return true;
            return Walk(choice->nodes[std::size_t(which.front())].get(), matrix);
        }
        // One level is walked; all of them together would stack several versions of the same
        // object.
        if (node->type == "LOD") {
            const amflink::VrmlNode* first = node->NodeOf("level");
            return Walk(first, matrix);
        }
        return Children(*node, "children", matrix);
    }

    std::vector<std::unique_ptr<CExtModel>>& Made() { return m_Made; }

private:
    bool Fail(std::string reason) {
        m_Error = std::move(reason);
        return false;
    }

    bool Children(const amflink::VrmlNode& node, const char* field,
                  const amflink::Matrix4& matrix) {
        const amflink::VrmlField* children = node.Field(field);
        if (!children)
            return true;
        for (const auto& child : children->nodes)
            if (!Walk(child.get(), matrix))
                return false;
        return true;
    }

    bool Shape(const amflink::VrmlNode& shape, const amflink::Matrix4& matrix) {
        const amflink::VrmlNode* geometry = shape.NodeOf("geometry");
        if (!geometry)
            return true; // no geometry: no part and no number
        // Taken before the mesh is built, so file numbers can have gaps: a box, a line set and a
        // sphere give files 0 and 2.
        const std::size_t number = m_nNumber++;
        if (number >= kMaxSceneParts)
            return Fail("the scene's instances exceed " + std::to_string(kMaxSceneParts) +
                        " Shapes");
        amflink::LocalMesh mesh;
        if (!amflink::GeometryTriangles(*geometry, mesh, m_Error))
            return false;
        if (mesh.triangles.empty())
            return true; // lines, points, text: no file, but the number is used
        m_nTriangles += mesh.triangles.size();
        if (m_nTriangles > kMaxSceneTriangles)
            return Fail("the scene's instances exceed " + std::to_string(kMaxSceneTriangles) +
                        " triangles");
        std::vector<amflink::Point3f> points;
        points.reserve(mesh.points.size());
        for (const auto& p : mesh.points) {
            const auto q = matrix.Apply(p);
            // The limit lies under the largest float, so the casts below cannot overflow; the
            // negated test also catches NaN.
            for (double v : q)
                if (!(std::fabs(v) <= 3.0e38))
                    return Fail("a Shape's coordinates are out of range");
            points.push_back({float(q[0]), float(q[1]), float(q[2])});
        }
        // Reversed once per cause, so that solids stay outward.
        const bool reverse = !geometry->Bool("ccw", true) != (matrix.Determinant3() < 0);
        std::vector<amflink::Facet> facets;
        facets.reserve(mesh.triangles.size());
        for (const auto& t : mesh.triangles)
            facets.push_back(reverse
                                 ? amflink::MakeFacet(points[t[0]], points[t[2]], points[t[1]])
                                 : amflink::MakeFacet(points[t[0]], points[t[1]], points[t[2]]));
        const std::string path = m_sBase + std::to_string(number) + ".stl";
        // The part is recorded after this succeeds, so m_Made names no file whose writing failed.
        if (!m_Parts.Write(
                path, [&](std::FILE* f) { return amflink::WriteAsciiStl(f, facets); }, m_Error))
            return false;
        const ShapeColour colour = ColourOf(shape);
        m_Made.push_back(
            std::make_unique<CExtModel>(path, "NoMaterial", colour.text, colour.values));
        return true;
    }

    CPartFiles& m_Parts;
    std::string m_sBase;
    std::string& m_Error;
    std::size_t m_nNumber = 0;
    std::size_t m_nVisited = 0;
    std::size_t m_nTriangles = 0;
    std::vector<std::unique_ptr<CExtModel>> m_Made;
};

} // namespace

// The assembly is added after the whole scene succeeds, so a failed load leaves the list as it
// was. With a null list the part files are still written.
bool CVrmlLoader::Load(std::string path, std::string outputFolder, AssemblyArray* assemblies) {
    amflink::VrmlScene scene;
    std::string error;
    if (!amflink::ReadVrmlFile(path, scene, error))
        return Fail(error);
    if (scene.roots.empty())
        return true;
    // For the folder "out" and the path "in/a.wrl" the first file is "out/a_VRML_0.stl".
    if (!outputFolder.empty() && outputFolder.back() != '/')
        outputFolder += '/';
    VrmlWalker walker(PartFiles(), outputFolder + amflink::BaseNameOf(path) + "_VRML_", error);
    for (const auto& root : scene.roots)
        if (!walker.Walk(root.get(), amflink::Matrix4{}))
            return Fail(error);
    // A scene without a part gives no assembly: an empty one could not be
    // inserted.
    if (walker.Made().empty())
        return true;
    auto assembly = std::make_unique<CAssembly>();
    for (auto& part : walker.Made())
        assembly->AddTreeNode(std::move(part));
    assembly->SetModelName(scene.roots.front()->name.empty() ? path : scene.roots.front()->name);
    if (assemblies)
        assemblies->push_back(std::move(assembly));
    return true;
}

// A null resin list is treated as empty, so any part raises the flag. Parts with the colour text
// "NoColor" are matched too, since skipNoColor is false. Without assemblies the flag is not
// written.
bool CVrmlLoader::AssignResins(const ExtResinArray* resins, AssemblyArray* assemblies,
                               double maxDistance, bool& notMatched) {
    if (assemblies)
        amflink::AssignNearestResin(resins ? *resins : amflink::NoResins(), *assemblies,
                                    maxDistance, false, notMatched);
    return true;
}
