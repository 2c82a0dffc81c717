#include "QxBoxTree.h"

#include "ParallelTasks.h"
#include "qxscene/QxLargePages.h"

#include <algorithm>
#include <cmath>
#include <memory>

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

struct QxBoxTree::Item {
    float min[3], max[3], centre[3];
    int32_t triangle;
};

namespace {

struct QxBoxTreeBox {
    float min[3], max[3];
};

template <class Item> QxBoxTreeBox QxBoxTreeBoxOf(const Item* items, int32_t count) {
    QxBoxTreeBox box;
    for (int k = 0; k < 3; ++k)
        box.min[k] = INFINITY, box.max[k] = -INFINITY;
    for (int32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            box.min[k] = std::min(box.min[k], items[i].min[k]);
            box.max[k] = std::max(box.max[k], items[i].max[k]);
        }
    return box;
}

int QxBoxTreeAxis(const QxBoxTreeBox& box) {
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (box.max[k] - box.min[k] > box.max[axis] - box.min[axis])
            axis = k;
    return axis;
}

// Items [first, first + count) split at their median along the box's
// longest axis: the lower half first.
template <class Item> void QxBoxTreeSplit(Item* items, int32_t count, const QxBoxTreeBox& box) {
    const int axis = QxBoxTreeAxis(box);
    std::nth_element(items, items + count / 2, items + count, [axis](const Item& a, const Item& b) {
        return a.centre[axis] < b.centre[axis];
    });
}

// Subtrees below this many triangles are built whole by one task.
constexpr int32_t kQxBoxTreeTask = 1 << 15;

} // namespace

QxBoxTree::QxBoxTree(const QxPolygonList& mesh) : m_Mesh(mesh) {
    const int32_t n = mesh.GetTriangleCount();
    if (n == 0)
        return;
    std::unique_ptr<Item[]> items(new Item[std::size_t(n)]);
    qxscene::AdviseLargePages(items.get(), std::size_t(n) * sizeof(Item));
    const int32_t chunk = 1 << 16;
    qxscene::ParallelTasks(std::size_t((n + chunk - 1) / chunk), [&](std::size_t c) {
        for (int32_t i = int32_t(c) * chunk; i < std::min(n, int32_t(c + 1) * chunk); ++i) {
            const auto& t = mesh.Triangles()[std::size_t(i)];
            Item& item = items[std::size_t(i)];
            const float *a = mesh.GetVertex(t.v[0]), *b = mesh.GetVertex(t.v[1]),
                        *c3 = mesh.GetVertex(t.v[2]);
            for (int k = 0; k < 3; ++k) {
                item.min[k] = std::min({a[k], b[k], c3[k]});
                item.max[k] = std::max({a[k], b[k], c3[k]});
                item.centre[k] = (a[k] + b[k] + c3[k]) / 3.0f;
            }
            item.triangle = i;
        }
    });
    // The top of the tree: large ranges split level by level (the ranges of
    // one level on all processors); each range left is a task.
    struct Top {
        int32_t first, count;
        QxBoxTreeBox box;
        int32_t lower = -1, upper = -1; // children in `top`; -1: a task
        int32_t task = -1;
    };
    std::vector<Top> top{{0, n, QxBoxTreeBoxOf(items.get(), n)}};
    std::vector<int32_t> level{0}, tasks;
    while (!level.empty()) {
        std::vector<int32_t> split;
        for (int32_t t : level)
            (top[std::size_t(t)].count > kQxBoxTreeTask ? split : tasks).push_back(t);
        qxscene::ParallelTasks(split.size(), [&](std::size_t i) {
            const Top& range = top[std::size_t(split[i])];
            QxBoxTreeSplit(items.get() + range.first, range.count, range.box);
        });
        level.clear();
        for (int32_t t : split) {
            const int32_t first = top[std::size_t(t)].first, count = top[std::size_t(t)].count;
            top[std::size_t(t)].lower = int32_t(top.size());
            top.push_back({first, count / 2, {}});
            top[std::size_t(t)].upper = int32_t(top.size());
            top.push_back({first + count / 2, count - count / 2, {}});
            level.push_back(int32_t(top.size()) - 2);
            level.push_back(int32_t(top.size()) - 1);
        }
        qxscene::ParallelTasks(level.size(), [&](std::size_t i) {
            Top& range = top[std::size_t(level[i])];
            range.box = QxBoxTreeBoxOf(items.get() + range.first, range.count);
        });
    }
    // Each task's subtree in its own list, its inner nodes numbered from 0.
    std::vector<std::vector<Node>> built(tasks.size());
    qxscene::ParallelTasks(tasks.size(), [&](std::size_t i) {
        Top& range = top[std::size_t(tasks[i])];
        range.task = int32_t(i);
        std::vector<Node>& nodes = built[i];
        // Leaves hold at least two triangles (a range above the leaf size
        // splits in halves), so a range has fewer nodes than triangles.
        nodes.reserve(std::size_t(range.count));
        struct Build {
            std::vector<Node>& nodes;
            Item* items;
            int32_t Run(int32_t first, int32_t count, const QxBoxTreeBox& box) {
                const int32_t index = int32_t(nodes.size());
                Node node;
                std::copy(box.min, box.min + 3, node.min);
                std::copy(box.max, box.max + 3, node.max);
                if (count <= kQxBoxTreeLeaf) {
                    node.first = first, node.count = count;
                    nodes.push_back(node);
                    return index;
                }
                node.count = 0;
                nodes.push_back(node);
                QxBoxTreeSplit(items + first, count, box);
                const int32_t half = count / 2;
                Run(first, half, QxBoxTreeBoxOf(items + first, half));
                const int32_t second = Run(first + half, count - half,
                                           QxBoxTreeBoxOf(items + first + half, count - half));
                nodes[std::size_t(index)].first = second;
                return index;
            }
        } build{nodes, items.get()};
        build.Run(range.first, range.count, range.box);
    });
    // Depth first: a top node, its lower side, its upper side.
    std::size_t total = top.size() - tasks.size();
    for (const auto& nodes : built)
        total += nodes.size();
    m_Nodes.reserve(total);
    qxscene::AdviseLargePages(m_Nodes.data(), total * sizeof(Node));
    struct Emit {
        std::vector<Node>& out;
        const std::vector<Top>& top;
        const std::vector<std::vector<Node>>& built;
        void Run(int32_t t) {
            const Top& range = top[std::size_t(t)];
            if (range.task >= 0) {
                const int32_t base = int32_t(out.size());
                const auto& nodes = built[std::size_t(range.task)];
                out.insert(out.end(), nodes.begin(), nodes.end());
                for (auto node = out.begin() + base; node != out.end(); ++node)
                    if (node->count == 0)
                        node->first += base;
                return;
            }
            const int32_t index = int32_t(out.size());
            Node node;
            std::copy(range.box.min, range.box.min + 3, node.min);
            std::copy(range.box.max, range.box.max + 3, node.max);
            node.count = 0;
            out.push_back(node);
            Run(range.lower);
            out[std::size_t(index)].first = int32_t(out.size());
            Run(range.upper);
        }
    } emit{m_Nodes, top, built};
    emit.Run(0);
    m_Order.resize(std::size_t(n));
    for (int32_t i = 0; i < n; ++i)
        m_Order[std::size_t(i)] = items[std::size_t(i)].triangle;
}

bool QxBoxTree::Cast(const double origin[3], const double direction[3], Hit& hit,
                     const std::function<bool(double, int32_t)>& accept) const {
    if (m_Nodes.empty())
        return false;
    // Per axis: the slab distances are min * inverse - offset (and the same
    // for max); an axis the ray runs parallel to is tested by its origin alone
    // (there 0 * infinity would give no number).
    double inverse[3], offset[3];
    bool parallel[3];
    for (int k = 0; k < 3; ++k) {
        parallel[k] = direction[k] == 0;
        inverse[k] = parallel[k] ? 0 : 1.0 / direction[k];
        offset[k] = origin[k] * inverse[k];
    }
    double best = INFINITY;
    int32_t bestTriangle = -1;
    // The slab test of a box: the ray's entry t, or infinity when it misses
    // or enters beyond the best hit so far.
    auto enter = [&](const Node& n) {
        double t0 = 0, t1 = best;
        for (int k = 0; k < 3; ++k) {
            if (parallel[k]) {
                if (origin[k] < n.min[k] || origin[k] > n.max[k])
                    return double(INFINITY);
                continue;
            }
            double a = double(n.min[k]) * inverse[k] - offset[k];
            double b = double(n.max[k]) * inverse[k] - offset[k];
            if (a > b)
                std::swap(a, b);
            t0 = std::max(t0, a);
            // A margin for the rounding of the distances: a hit on the box's
            // face is not lost.
            t1 = std::min(t1, b * (1 + 1e-12) + 1e-12);
        }
        return t0 <= t1 ? t0 : double(INFINITY);
    };
    // Each entry a node and where the ray enters it: a node whose entry lies
    // beyond a hit found meanwhile is passed over without a second test.
    struct Pending {
        int32_t node;
        double t;
    };
    Pending stack[128];
    int depth = 0;
    const double rootT = enter(m_Nodes[0]);
    if (rootT == INFINITY)
        return false;
    stack[depth++] = {0, rootT};
    const auto& triangles = m_Mesh.Triangles();
    while (depth > 0) {
        const Pending top = stack[--depth];
        if (top.t > best)
            continue;
        const Node& n = m_Nodes[std::size_t(top.node)];
        if (n.count > 0) {
            for (int32_t i = n.first; i < n.first + n.count; ++i) {
                const int32_t tri = m_Order[std::size_t(i)];
                const auto& t = triangles[std::size_t(tri)];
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
        const int32_t first = top.node + 1, second = n.first;
        const double tFirst = enter(m_Nodes[std::size_t(first)]);
        const double tSecond = enter(m_Nodes[std::size_t(second)]);
        if (depth + 2 > int(std::size(stack)))
            return false; // cannot happen: median splits keep the depth below 64
        if (tFirst <= tSecond) {
            if (tSecond != INFINITY)
                stack[depth++] = {second, tSecond};
            if (tFirst != INFINITY)
                stack[depth++] = {first, tFirst};
        } else {
            if (tFirst != INFINITY)
                stack[depth++] = {first, tFirst};
            stack[depth++] = {second, tSecond};
        }
    }
    if (bestTriangle < 0)
        return false;
    hit.t = best;
    hit.triangle = bestTriangle;
    return true;
}
