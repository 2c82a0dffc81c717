/*
 * Turns polygons given as corner indexes into a fixed triangle mesh, and answers questions about
 * it: its box, its volume, its triangles as an index list and a box tree for casting rays.
 * FromPolygons checks the indexes before the constructor uses them to read vertices. The box is
 * worked out at once, the tree only when first asked for.
 */
#include "qxscene/QxPolygonList.h"

#include "QxBoxTree.h"

#include <algorithm>

QxPolygonList::QxPolygonList(std::vector<float> vertices, std::vector<Triangle> triangles)
    : m_Vertices(std::move(vertices)), m_Triangles(std::move(triangles)) {
    bool first = true;
    for (const Triangle& t : m_Triangles)
        for (int32_t i : t.v) {
            const float* p = GetVertex(i);
            // The box starts at the first corner rather than at the origin, which might lie
            // outside the mesh. Vertices that no triangle uses do not widen it.
            if (first) {
                m_Box.minX = m_Box.maxX = p[0];
                m_Box.minY = m_Box.maxY = p[1];
                m_Box.minZ = m_Box.maxZ = p[2];
                first = false;
                continue;
            }
            m_Box.minX = std::min(m_Box.minX, p[0]), m_Box.maxX = std::max(m_Box.maxX, p[0]);
            m_Box.minY = std::min(m_Box.minY, p[1]), m_Box.maxY = std::max(m_Box.maxY, p[1]);
            m_Box.minZ = std::min(m_Box.minZ, p[2]), m_Box.maxZ = std::max(m_Box.maxZ, p[2]);
        }
}

std::shared_ptr<const QxPolygonList>
QxPolygonList::FromPolygons(std::vector<float> vertices, const std::vector<int32_t>& polygons,
                            std::string* error) {
    // Whole vertices only: 10 floats make 3 vertices, so index 3 is refused and the resize below
    // cuts the odd float off.
    const int64_t count = int64_t(vertices.size() / 3);
    std::vector<Triangle> triangles;
    std::vector<int32_t> corners;
    for (int32_t index : polygons) {
        if (index >= 0) {
            if (index >= count) {
                if (error)
                    *error = "corner " + std::to_string(index) + " is not a vertex";
                return nullptr;
            }
            corners.push_back(index);
            continue;
        }
        // A fan from the first corner: 0 1 2 3 -1 gives the triangles 0 1 2 and 0 2 3. A polygon
        // of fewer than three corners gives none.
        for (std::size_t k = 2; k < corners.size(); ++k)
            triangles.push_back({{corners[0], corners[k - 1], corners[k]}});
        corners.clear();
    }
    if (!corners.empty()) {
        if (error)
            *error = "the last polygon is not closed by a negative entry";
        return nullptr;
    }
    vertices.resize(std::size_t(count) * 3);
    return std::make_shared<const QxPolygonList>(std::move(vertices), std::move(triangles));
}

void QxPolygonList::GetPolyListData(std::vector<int32_t>& out) const {
    out.clear();
    // Three corners and a -1 for each triangle, then one more -1 at the end, so two triangles take
    // 9 entries. FromPolygons reads that last one as an empty polygon and adds nothing.
    out.reserve(m_Triangles.size() * 4 + 1);
    for (const Triangle& t : m_Triangles)
        out.insert(out.end(), {t.v[0], t.v[1], t.v[2], -1});
    out.push_back(-1);
}

double QxPolygonList::Volume() const {
    double sum = 0;
    for (const Triangle& t : m_Triangles) {
        const float *a = GetVertex(t.v[0]), *b = GetVertex(t.v[1]), *c = GetVertex(t.v[2]);
        // a . (b x c), the signed volume of the tetrahedron with the origin, x6.
        sum += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
               double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
               double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    // The signed volumes cancel outside a closed mesh, so the origin may lie anywhere. The sign
    // follows the winding of the triangles.
    return sum / 6.0;
}

QxPolygonList::~QxPolygonList() = default;

const QxBoxTree& QxPolygonList::BoxTree() const {
    // Const callers on several threads may ask at once; call_once builds one tree and makes the
    // others wait for it. If the build throws, the next call tries again.
    std::call_once(m_TreeOnce, [this] { m_pTree = std::make_unique<QxBoxTree>(*this); });
    return *m_pTree;
}
