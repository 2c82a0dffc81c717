#include "QxBoxTree.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr int32_t kQxBoxTreeLeaf = 4;

} // namespace

bool QxRayTriangle(const double o[3], const double d[3], const float* a, const float* b,
                   const float* c, double& t) {
    const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                         d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (det == 0)
        return false;
    const double inv = 1.0 / det;
    const double s[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < 0 || u > 1)
        return false;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                         s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < 0 || u + v > 1)
        return false;
    t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    return true;
}

QxBoxTree::QxBoxTree(const QxPolygonList& mesh) : m_Mesh(mesh) {
    const int32_t n = mesh.GetTriangleCount();
    m_Order.resize(std::size_t(n));
    std::iota(m_Order.begin(), m_Order.end(), 0);
    std::vector<float> centres(std::size_t(n) * 3);
    for (int32_t i = 0; i < n; ++i) {
        const auto& t = mesh.Triangles()[std::size_t(i)];
        for (int k = 0; k < 3; ++k)
            centres[std::size_t(i) * 3 + k] =
                (mesh.GetVertex(t.v[0])[k] + mesh.GetVertex(t.v[1])[k] +
                 mesh.GetVertex(t.v[2])[k]) /
                3.0f;
    }
    m_Nodes.reserve(std::size_t(2 * n / kQxBoxTreeLeaf + 2));
    if (n > 0)
        Build(0, n, centres);
}

int32_t QxBoxTree::Build(int32_t first, int32_t count, const std::vector<float>& centres) {
    const int32_t index = int32_t(m_Nodes.size());
    m_Nodes.push_back({});
    Node node;
    for (int k = 0; k < 3; ++k)
        node.min[k] = INFINITY, node.max[k] = -INFINITY;
    for (int32_t i = first; i < first + count; ++i) {
        const auto& t = m_Mesh.Triangles()[std::size_t(m_Order[std::size_t(i)])];
        for (int32_t v : t.v)
            for (int k = 0; k < 3; ++k) {
                node.min[k] = std::min(node.min[k], m_Mesh.GetVertex(v)[k]);
                node.max[k] = std::max(node.max[k], m_Mesh.GetVertex(v)[k]);
            }
    }
    if (count <= kQxBoxTreeLeaf) {
        node.first = first;
        node.count = count;
        m_Nodes[std::size_t(index)] = node;
        return index;
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (node.max[k] - node.min[k] > node.max[axis] - node.min[axis])
            axis = k;
    const int32_t half = count / 2;
    std::nth_element(m_Order.begin() + first, m_Order.begin() + first + half,
                     m_Order.begin() + first + count, [&](int32_t a, int32_t b) {
                         return centres[std::size_t(a) * 3 + axis] <
                                centres[std::size_t(b) * 3 + axis];
                     });
    node.count = 0;
    m_Nodes[std::size_t(index)] = node;
    Build(first, half, centres);
    const int32_t second = Build(first + half, count - half, centres);
    m_Nodes[std::size_t(index)].first = second;
    return index;
}

bool QxBoxTree::Cast(const double origin[3], const double direction[3], Hit& hit,
                     const std::function<bool(double, int32_t)>& accept) const {
    if (m_Nodes.empty())
        return false;
    double inverse[3];
    for (int k = 0; k < 3; ++k)
        inverse[k] = 1.0 / direction[k]; // infinite for a zero component: slabs still work
    double best = INFINITY;
    int32_t bestTriangle = -1;
    // The slab test of a box: the ray's entry t, or infinity when it misses
    // or enters beyond the best hit so far.
    auto enter = [&](const Node& n) {
        double t0 = 0, t1 = best;
        for (int k = 0; k < 3; ++k) {
            double a = (double(n.min[k]) - origin[k]) * inverse[k];
            double b = (double(n.max[k]) - origin[k]) * inverse[k];
            if (std::isnan(a) || std::isnan(b)) {
                // Parallel to the slab with the origin on its face.
                if (origin[k] < n.min[k] || origin[k] > n.max[k])
                    return double(INFINITY);
                continue;
            }
            if (a > b)
                std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b * (1 + 1e-12) + 1e-12);
            if (t0 > t1)
                return double(INFINITY);
        }
        return t0;
    };
    int32_t stack[128];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node& n = m_Nodes[std::size_t(stack[--depth])];
        if (enter(n) == INFINITY)
            continue;
        if (n.count > 0) {
            for (int32_t i = n.first; i < n.first + n.count; ++i) {
                const int32_t tri = m_Order[std::size_t(i)];
                const auto& t = m_Mesh.Triangles()[std::size_t(tri)];
                double at;
                if (QxRayTriangle(origin, direction, m_Mesh.GetVertex(t.v[0]),
                                  m_Mesh.GetVertex(t.v[1]), m_Mesh.GetVertex(t.v[2]), at) &&
                    at > 0 && at < best && (!accept || accept(at, tri))) {
                    best = at;
                    bestTriangle = tri;
                }
            }
            continue;
        }
        // Nearer child last, so it is taken first.
        const int32_t first = int32_t(&n - m_Nodes.data()) + 1, second = n.first;
        const double tFirst = enter(m_Nodes[std::size_t(first)]);
        const double tSecond = enter(m_Nodes[std::size_t(second)]);
        if (depth + 2 > int(std::size(stack)))
            return false; // cannot happen: median splits keep the depth below 64
        if (tFirst <= tSecond) {
            if (tSecond != INFINITY)
                stack[depth++] = second;
            if (tFirst != INFINITY)
                stack[depth++] = first;
        } else {
            if (tFirst != INFINITY)
                stack[depth++] = first;
            stack[depth++] = second;
        }
    }
    if (bestTriangle < 0)
        return false;
    hit.t = best;
    hit.triangle = bestTriangle;
    return true;
}
