/*
 * Splits a triangle mesh into its connected bodies and hands each one on as a mesh of its own.
 * Separate welds close vertices, joins triangles that share a welded vertex or edge, and can then
 * fold bodies lying inside another into it, judged by signed volume and winding number. Shells
 * runs this on a node's mesh, gives each body its own vertex numbering and passes the parts to
 * OutputParts with the node's matrix. Welding only decides what is connected; the parts are built
 * from the unwelded vertices.
 */
#include "qxscene/QxShells.h"

#include "qxscene/QxNode.h"

#include "PartOutput.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>

namespace {

// Disjoint sets over the indexes 0 to n - 1, used for vertices while welding and for triangles
// while separating.
class QxShellsUnion {
public:
    explicit QxShellsUnion(std::size_t n) : m_Parent(n) {
        std::iota(m_Parent.begin(), m_Parent.end(), std::size_t(0));
    }
    std::size_t Find(std::size_t i) {
        // Each step also points i at its grandparent, which shortens the path for later look-ups.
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

// Vertices within `epsilon` of each other (on every axis) become one: the
// vertices sorted by cells of that size, and each cell's vertices compared
// with its own and those of the 13 neighbouring cells after it in that order.
// The neighbours' places only move forward as the cells do, so the search is
// one pass after the sort.
std::vector<int32_t> QxShellsWeld(const QxPolygonList& mesh, double epsilon) {
    const int32_t n = mesh.GetVertexCount();
    std::vector<int32_t> id(static_cast<std::size_t>(n));
    std::iota(id.begin(), id.end(), 0);
    // Written as a negation so that NaN also ends here. Every vertex then keeps its own id, and
    // only triangles using the same vertex index connect.
    if (!(epsilon > 0))
        return id;
    struct Cell {
        int64_t c[3];
        int32_t vertex;
        bool operator<(const Cell& o) const {
            return std::tie(c[0], c[1], c[2], vertex) < std::tie(o.c[0], o.c[1], o.c[2], o.vertex);
        }
    };
    // Cells far out are clamped: the vertices there share cells, and the
    // exact test below still tells them apart.
    constexpr double kFar = 4.0e18;
    // The clamp limit lies below the int64_t maximum of about 9.2e18, so the small offsets added
    // to cell numbers further down cannot overflow.
    std::vector<Cell> cells(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const float* p = mesh.GetVertex(i);
        // floor, not truncation, keeps the cells around zero the same size: with epsilon 1, -0.5
        // goes to cell -1 and 0.5 to cell 0.
        for (int k = 0; k < 3; ++k)
            cells[std::size_t(i)].c[k] =
                int64_t(std::clamp(std::floor(p[k] / epsilon), -kFar, kFar));
        cells[std::size_t(i)].vertex = i;
    }
    std::sort(cells.begin(), cells.end());
    QxShellsUnion sets(static_cast<std::size_t>(n));
    // Closeness is tested per pair but joined per set, so chains grow: with epsilon 1, points at
    // 0, 0.8 and 1.6 on one axis become one vertex although the ends are 1.6 apart.
    auto close = [&](int32_t i, int32_t j) {
        const float *p = mesh.GetVertex(i), *q = mesh.GetVertex(j);
        return std::fabs(double(p[0]) - q[0]) <= epsilon &&
               std::fabs(double(p[1]) - q[1]) <= epsilon &&
               std::fabs(double(p[2]) - q[2]) <= epsilon;
    };
    auto before = [](const Cell& cell, int64_t x, int64_t y, int64_t z) {
        return std::tie(cell.c[0], cell.c[1], cell.c[2]) < std::tie(x, y, z);
    };
    // Columns after a cell: (dx, dy) with the z range dz0 .. 1.
    constexpr int kColumns[5][3] = {{0, 0, 1}, {0, 1, -1}, {1, -1, -1}, {1, 0, -1}, {1, 1, -1}};
    // One cursor per column. The first column holds one later cell and the other four hold three
    // each, which makes the 13; pairs with earlier cells were compared when those cells had their
    // turn.
    std::size_t at[5] = {};
    const std::size_t count = cells.size();
    for (std::size_t begin = 0, end; begin < count; begin = end) {
        const int64_t* c = cells[begin].c;
        for (end = begin + 1; end < count && before(cells[end], c[0], c[1], c[2] + 1);)
            ++end;
        for (std::size_t i = begin; i < end; ++i)
            for (std::size_t j = i + 1; j < end; ++j)
                if (close(cells[i].vertex, cells[j].vertex))
                    sets.Join(std::size_t(cells[i].vertex), std::size_t(cells[j].vertex));
        for (int k = 0; k < 5; ++k) {
            const int64_t x = c[0] + kColumns[k][0], y = c[1] + kColumns[k][1];
            const int64_t z0 = c[2] + kColumns[k][2], z1 = c[2] + 1;
            std::size_t& from = at[k];
            while (from < count && before(cells[from], x, y, z0))
                ++from;
            // Scans with j and leaves the cursor at the start of the range, because ranges
            // overlap: a cell at z 4 looks at z 3 to 5 in a neighbouring column, and the next at z
            // 5 needs 4 and 5 again.
            for (std::size_t j = from; j < count && before(cells[j], x, y, z1 + 1); ++j)
                for (std::size_t i = begin; i < end; ++i)
                    if (close(cells[i].vertex, cells[j].vertex))
                        sets.Join(std::size_t(cells[i].vertex), std::size_t(cells[j].vertex));
        }
    }
    // The id is the lowest vertex index in the set, so it is not compacted: if 3 and 7 weld, both
    // get 3. Arrays indexed by id therefore need the full vertex count.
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
        // atan2 gives half the solid angle with the right quadrant even when div is negative,
        // hence the factor 2. Seen from the centre of a cube each face adds 4 pi / 6, so the six
        // faces make 1 after the division below.
        total += 2 * std::atan2(det, div);
    }
    return total / (4 * M_PI);
}

// Sums the signed tetrahedra between the origin and each triangle. The corners (1,0,0), (0,1,0),
// (0,0,1) give a determinant of 1 and so a volume of 1/6. A closed body gets a positive result
// when its triangles face outward and a negative one when they face inward, as around a cavity.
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

// Returns lists of triangle indexes into the given mesh, ascending within each body. Two cubes
// that meet in a single corner vertex are one body by default and two with kEdgesOnly.
std::vector<std::vector<int32_t>> QxShells::Separate(const QxPolygonList& mesh, int flags,
                                                     double epsilon) {
    const std::vector<int32_t> id = QxShellsWeld(mesh, epsilon);
    const std::size_t count = std::size_t(mesh.GetTriangleCount());
    QxShellsUnion sets(count);
    if (flags & kEdgesOnly) {
        // Each edge under its lower vertex, in the order of the triangles, so
        // a later triangle on an edge joins the first one on it.
        const std::size_t vertices = std::size_t(mesh.GetVertexCount());
        // A counting sort by lower vertex: counts go in one place ahead, so the running sum turns
        // them into offsets. With three edges under vertex 0 and two under vertex 1, start begins
        // 0, 3, 5, and vertex 1 owns slots 3 and 4.
        std::vector<std::size_t> start(vertices + 1, 0);
        auto edge = [&](std::size_t t, int k) {
            const auto& tri = mesh.Triangles()[t];
            // Ordered ends make the edge the same whichever way a triangle runs along it;
            // neighbours with matching orientation run in opposite directions.
            return std::minmax(id[std::size_t(tri.v[k])], id[std::size_t(tri.v[(k + 1) % 3])]);
        };
        for (std::size_t t = 0; t < count; ++t)
            for (int k = 0; k < 3; ++k)
                ++start[std::size_t(edge(t, k).first) + 1];
        for (std::size_t v = 0; v < vertices; ++v)
            start[v + 1] += start[v];
        std::vector<std::pair<int32_t, std::size_t>> upper(count * 3); // other end, triangle
        // Write positions are a separate copy, as start is still needed as the bounds of each
        // vertex's slots.
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t t = 0; t < count; ++t)
            for (int k = 0; k < 3; ++k) {
                const auto [a, b] = edge(t, k);
                upper[next[std::size_t(a)]++] = {b, t};
            }
        for (std::size_t v = 0; v < vertices; ++v)
            for (std::size_t i = start[v]; i < start[v + 1]; ++i)
                for (std::size_t j = start[v]; j < i; ++j)
                    if (upper[j].first == upper[i].first) {
                        sets.Join(upper[j].second, upper[i].second);
                        break;
                    }
    } else {
        // Remembering one triangle per welded vertex is enough, since all later ones on that
        // vertex join it.
        std::vector<std::size_t> firstOf(std::size_t(mesh.GetVertexCount()), SIZE_MAX);
        for (std::size_t t = 0; t < count; ++t)
            for (int32_t v : mesh.Triangles()[t].v) {
                std::size_t& first = firstOf[std::size_t(id[std::size_t(v)])];
                if (first == SIZE_MAX)
                    first = t;
                else
                    sets.Join(first, t);
            }
    }
    // Roots are first triangles, so bodies come in the order of their roots.
    std::vector<std::vector<int32_t>> bodies;
    // Maps a root triangle to its body, with -1 for none yet.
    std::vector<int32_t> bodyOf(count, -1);
    for (std::size_t t = 0; t < count; ++t) {
        const std::size_t root = sets.Find(t);
        if (bodyOf[root] < 0) {
            bodyOf[root] = int32_t(bodies.size());
            bodies.emplace_back();
        }
        bodies[std::size_t(bodyOf[root])].push_back(int32_t(t));
    }
    if (!(flags & kKeepInside) || bodies.size() < 2)
        return bodies;
    // A body goes with the smallest outward body whose volume holds it.
    std::vector<double> volume(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i)
        volume[i] = QxShellsVolume(mesh, bodies[i]);
    std::vector<std::size_t> owner(bodies.size());
    std::iota(owner.begin(), owner.end(), std::size_t(0));
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // One vertex stands for the whole body, which presumes that bodies do not cross each
        // other.
        const float* probe = mesh.GetVertex(mesh.Triangles()[std::size_t(bodies[i][0])].v[0]);
        std::size_t best = i;
        for (std::size_t j = 0; j < bodies.size(); ++j) {
            // Only outward bodies can be owners, and of those that hold the probe the smallest
            // wins: between volumes 8 and 27 the choice is 8.
            if (j == i || volume[j] <= 0 || (best != i && volume[j] >= volume[best]))
                continue;
            // An outward body needs a strictly larger owner. An inward one has a negative volume
            // and skips this test, so a cavity of -8 can go to the block of 27 around it.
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
    // Appending whole bodies can break the ascending order: {0, 3} and {1, 2} give {0, 3, 1, 2}
    // until sorted.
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
    // The triangles and vertex indexes come from the node's mesh but the coordinates from whole,
    // so both must number their vertices alike.
    for (const auto& body : Separate(*mesh, m_nFlags, m_dEpsilon)) {
        qxscene::CutMesh part;
        // Renumbers vertices by first use: triangles (5, 9, 7) and (9, 5, 8) become (0, 1, 2) and
        // (1, 0, 3).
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
