#include "qxscene/QxShells.h"

#include "qxscene/QxNode.h"

#include "PartOutput.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

namespace {

class QxShellsUnion {
public:
    explicit QxShellsUnion(std::size_t n) : m_Parent(n) {
        std::iota(m_Parent.begin(), m_Parent.end(), std::size_t(0));
    }
    std::size_t Find(std::size_t i) {
        while (m_Parent[i] != i)
            i = m_Parent[i] = m_Parent[m_Parent[i]];
        return i;
    }
    // The smaller root wins, so a set's root is its first member.
    void Join(std::size_t a, std::size_t b) {
        a = Find(a), b = Find(b);
        if (a != b)
            m_Parent[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<std::size_t> m_Parent;
};

// Vertices within `epsilon` of each other become one: a grid of cells of
// that size, each vertex compared with those of the neighbouring cells.
std::vector<int32_t> QxShellsWeld(const QxPolygonList& mesh, double epsilon) {
    const int32_t n = mesh.GetVertexCount();
    std::vector<int32_t> id(static_cast<std::size_t>(n));
    std::iota(id.begin(), id.end(), 0);
    if (!(epsilon > 0))
        return id;
    QxShellsUnion sets(static_cast<std::size_t>(n));
    std::unordered_map<uint64_t, std::vector<int32_t>> cells;
    auto cellOf = [&](const float* p, int dx, int dy, int dz) {
        const int64_t x = int64_t(std::floor(p[0] / epsilon)) + dx;
        const int64_t y = int64_t(std::floor(p[1] / epsilon)) + dy;
        const int64_t z = int64_t(std::floor(p[2] / epsilon)) + dz;
        return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xBF58476D1CE4E5B9ull ^
               uint64_t(z) * 0x94D049BB133111EBull;
    };
    for (int32_t i = 0; i < n; ++i) {
        const float* p = mesh.GetVertex(i);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = cells.find(cellOf(p, dx, dy, dz));
                    if (it == cells.end())
                        continue;
                    for (int32_t j : it->second) {
                        const float* q = mesh.GetVertex(j);
                        if (std::fabs(double(p[0]) - q[0]) <= epsilon &&
                            std::fabs(double(p[1]) - q[1]) <= epsilon &&
                            std::fabs(double(p[2]) - q[2]) <= epsilon)
                            sets.Join(std::size_t(i), std::size_t(j));
                    }
                }
        cells[cellOf(p, 0, 0, 0)].push_back(i);
    }
    for (int32_t i = 0; i < n; ++i)
        id[std::size_t(i)] = int32_t(sets.Find(std::size_t(i)));
    return id;
}

// The winding number of the point about a body's triangles (solid angles,
// van Oosterom and Strackee): about 1 inside a closed outward body, 0 outside.
double QxShellsWinding(const QxPolygonList& mesh, const std::vector<int32_t>& body,
                       const float* q) {
    double total = 0;
    for (int32_t t : body) {
        const auto& tri = mesh.Triangles()[std::size_t(t)];
        double v[3][3];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                v[k][c] = double(mesh.GetVertex(tri.v[k])[c]) - q[c];
        const double la = std::sqrt(v[0][0] * v[0][0] + v[0][1] * v[0][1] + v[0][2] * v[0][2]);
        const double lb = std::sqrt(v[1][0] * v[1][0] + v[1][1] * v[1][1] + v[1][2] * v[1][2]);
        const double lc = std::sqrt(v[2][0] * v[2][0] + v[2][1] * v[2][1] + v[2][2] * v[2][2]);
        const double det = v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) -
                           v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
                           v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]);
        auto dot = [](const double* a, const double* b) {
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        };
        const double div =
            la * lb * lc + dot(v[0], v[1]) * lc + dot(v[1], v[2]) * la + dot(v[2], v[0]) * lb;
        total += 2 * std::atan2(det, div);
    }
    return total / (4 * M_PI);
}

double QxShellsVolume(const QxPolygonList& mesh, const std::vector<int32_t>& body) {
    double sum = 0;
    for (int32_t t : body) {
        const auto& tri = mesh.Triangles()[std::size_t(t)];
        const float *a = mesh.GetVertex(tri.v[0]), *b = mesh.GetVertex(tri.v[1]),
                    *c = mesh.GetVertex(tri.v[2]);
        sum += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
               double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
               double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    return sum / 6;
}

} // namespace

void QxShells::SetFilesFormat(const char* format, int /*kind*/) {
    m_sFormat = format ? format : "";
}

std::vector<std::vector<int32_t>> QxShells::Separate(const QxPolygonList& mesh, int flags,
                                                     double epsilon) {
    const std::vector<int32_t> id = QxShellsWeld(mesh, epsilon);
    const std::size_t count = std::size_t(mesh.GetTriangleCount());
    QxShellsUnion sets(count);
    if (flags & kEdgesOnly) {
        std::map<std::pair<int32_t, int32_t>, std::size_t> firstOf;
        for (std::size_t t = 0; t < count; ++t)
            for (int k = 0; k < 3; ++k) {
                const auto& tri = mesh.Triangles()[t];
                const auto key =
                    std::minmax(id[std::size_t(tri.v[k])], id[std::size_t(tri.v[(k + 1) % 3])]);
                auto [it, fresh] = firstOf.try_emplace(key, t);
                if (!fresh)
                    sets.Join(it->second, t);
            }
    } else {
        std::unordered_map<int32_t, std::size_t> firstOf;
        for (std::size_t t = 0; t < count; ++t)
            for (int32_t v : mesh.Triangles()[t].v) {
                auto [it, fresh] = firstOf.try_emplace(id[std::size_t(v)], t);
                if (!fresh)
                    sets.Join(it->second, t);
            }
    }
    std::map<std::size_t, std::vector<int32_t>> byRoot; // roots are first triangles
    for (std::size_t t = 0; t < count; ++t)
        byRoot[sets.Find(t)].push_back(int32_t(t));
    std::vector<std::vector<int32_t>> bodies;
    for (auto& [root, body] : byRoot)
        bodies.push_back(std::move(body));
    if (!(flags & kKeepInside) || bodies.size() < 2)
        return bodies;
    // A body goes with the smallest outward body whose volume holds it.
    std::vector<double> volume(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i)
        volume[i] = QxShellsVolume(mesh, bodies[i]);
    std::vector<std::size_t> owner(bodies.size());
    std::iota(owner.begin(), owner.end(), std::size_t(0));
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const float* probe = mesh.GetVertex(mesh.Triangles()[std::size_t(bodies[i][0])].v[0]);
        std::size_t best = i;
        for (std::size_t j = 0; j < bodies.size(); ++j) {
            if (j == i || volume[j] <= 0 || (best != i && volume[j] >= volume[best]))
                continue;
            if (volume[i] > 0 && volume[i] >= volume[j])
                continue;
            if (QxShellsWinding(mesh, bodies[j], probe) > 0.5)
                best = j;
        }
        owner[i] = best;
    }
    // Follow owners to the outermost body (chains are short; a loop cannot
    // form because each step goes to a larger volume).
    std::vector<std::vector<int32_t>> merged;
    std::map<std::size_t, std::size_t> slot;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        std::size_t top = i;
        for (int guard = 0; owner[top] != top && guard < int(bodies.size()); ++guard)
            top = owner[top];
        auto [it, fresh] = slot.try_emplace(top, merged.size());
        if (fresh)
            merged.emplace_back();
        auto& into = merged[it->second];
        into.insert(into.end(), bodies[i].begin(), bodies[i].end());
    }
    for (auto& body : merged)
        std::sort(body.begin(), body.end());
    std::sort(merged.begin(), merged.end(),
              [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return merged;
}

QxError QxShells::Shells(QxNode* node) {
    m_Shells.clear();
    m_Files.clear();
    m_Nodes.clear();
    m_sError.clear();
    const auto mesh = node ? node->GetModelMesh() : nullptr;
    if (!mesh || mesh->GetTriangleCount() == 0) {
        m_sError = "the node has no mesh to separate";
        return QxErrorFailed;
    }
    // In the node's own frame with its units applied.
    const qxscene::CutMesh whole = qxscene::FromNode(*node, QxMatrix());
    for (const auto& body : Separate(*mesh, m_nFlags, m_dEpsilon)) {
        qxscene::CutMesh part;
        std::unordered_map<int32_t, int32_t> index;
        for (int32_t t : body)
            for (int32_t v : mesh->Triangles()[std::size_t(t)].v) {
                auto [it, fresh] = index.try_emplace(v, int32_t(part.vertices.size() / 3));
                if (fresh)
                    part.vertices.insert(part.vertices.end(), &whole.vertices[3 * std::size_t(v)],
                                         &whole.vertices[3 * std::size_t(v)] + 3);
                part.triangles.push_back(it->second);
            }
        m_Shells.push_back(qxscene::ToPolygonList(part));
    }
    QxMatrix own;
    node->GetPropertyMatrix(own, 1);
    if (!qxscene::OutputParts(m_Shells, m_sFormat, m_pParent, own, m_Files, m_Nodes, m_sError))
        return QxErrorFailed;
    return QxErrorNone;
}
