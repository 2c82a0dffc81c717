#include "MeshCut.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace qxscene {

namespace {

double Cross2(const double* o, const double* a, const double* b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

double LoopArea(const std::vector<double>& p, const std::vector<int32_t>& loop) {
    double area = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const double* a = &p[2 * std::size_t(loop[i])];
        const double* b = &p[2 * std::size_t(loop[(i + 1) % loop.size()])];
        area += a[0] * b[1] - b[0] * a[1];
    }
    return area / 2;
}

bool InsideLoop(const std::vector<double>& p, const std::vector<int32_t>& loop, const double* q) {
    bool inside = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const double* a = &p[2 * std::size_t(loop[i])];
        const double* b = &p[2 * std::size_t(loop[j])];
        if ((a[1] > q[1]) != (b[1] > q[1]) &&
            q[0] < (b[0] - a[0]) * (q[1] - a[1]) / (b[1] - a[1]) + a[0])
            inside = !inside;
    }
    return inside;
}

bool InTriangle(const double* a, const double* b, const double* c, const double* q) {
    return Cross2(a, b, q) > 0 && Cross2(b, c, q) > 0 && Cross2(c, a, q) > 0;
}

// Joins a hole into an outline through a bridge from the hole's rightmost
// vertex to a vertex of the outline it can see (the two bridge edges run
// both ways, so the result is one closed boundary).
void Bridge(const std::vector<double>& p, std::vector<int32_t>& outline,
            const std::vector<int32_t>& hole) {
    std::size_t m = 0;
    for (std::size_t i = 1; i < hole.size(); ++i)
        if (p[2 * std::size_t(hole[i])] > p[2 * std::size_t(hole[m])])
            m = i;
    const double* M = &p[2 * std::size_t(hole[m])];
    // The nearest outline edge that a ray to +x from M crosses.
    double bestX = INFINITY;
    std::size_t bestEdge = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const double* a = &p[2 * std::size_t(outline[i])];
        const double* b = &p[2 * std::size_t(outline[(i + 1) % outline.size()])];
        if ((a[1] > M[1]) == (b[1] > M[1]) && a[1] != M[1])
            continue;
        if (a[1] == b[1])
            continue;
        const double x = a[0] + (M[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
        if (x >= M[0] && x < bestX)
            bestX = x, bestEdge = i;
    }
    std::size_t pick = bestEdge;
    if (bestX == INFINITY) {
        // No edge to the right (cannot happen for a hole inside): nearest vertex.
        double best = INFINITY;
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const double* a = &p[2 * std::size_t(outline[i])];
            const double d = std::hypot(a[0] - M[0], a[1] - M[1]);
            if (d < best)
                best = d, pick = i;
        }
    } else {
        const std::size_t next = (bestEdge + 1) % outline.size();
        pick = p[2 * std::size_t(outline[bestEdge])] > p[2 * std::size_t(outline[next])] ? bestEdge
                                                                                         : next;
        const double I[2] = {bestX, M[1]};
        const double* P = &p[2 * std::size_t(outline[pick])];
        // A reflex outline vertex inside the triangle M, I, P blocks the view:
        // take the one closest in angle to the ray instead.
        double bestAngle = INFINITY;
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const double* v = &p[2 * std::size_t(outline[i])];
            const double* prev =
                &p[2 * std::size_t(outline[(i + outline.size() - 1) % outline.size()])];
            const double* nxt = &p[2 * std::size_t(outline[(i + 1) % outline.size()])];
            if (Cross2(prev, v, nxt) > 0 || v == P)
                continue;
            const bool inside = (P[1] > M[1]) ? InTriangle(M, I, P, v) : InTriangle(M, P, I, v);
            if (!inside)
                continue;
            const double angle = std::atan2(std::fabs(v[1] - M[1]), v[0] - M[0]);
            if (angle < bestAngle)
                bestAngle = angle, pick = i;
        }
    }
    std::vector<int32_t> joined;
    joined.reserve(outline.size() + hole.size() + 2);
    joined.insert(joined.end(), outline.begin(), outline.begin() + std::ptrdiff_t(pick) + 1);
    for (std::size_t k = 0; k <= hole.size(); ++k)
        joined.push_back(hole[(m + k) % hole.size()]);
    joined.push_back(outline[pick]);
    joined.insert(joined.end(), outline.begin() + std::ptrdiff_t(pick) + 1, outline.end());
    outline = std::move(joined);
}

// Ear clipping of one counter-clockwise boundary. Whatever the geometry,
// every boundary edge ends in exactly one triangle, so a closed mesh stays
// closed even where rounding leaves no clean ear.
void EarClip(const std::vector<double>& p, std::vector<int32_t> poly,
             std::vector<int32_t>& triangles) {
    auto at = [&](int32_t i) { return &p[2 * std::size_t(i)]; };
    while (poly.size() > 3) {
        const std::size_t n = poly.size();
        std::size_t ear = n;
        for (std::size_t i = 0; i < n && ear == n; ++i) {
            const int32_t a = poly[(i + n - 1) % n], b = poly[i], c = poly[(i + 1) % n];
            if (Cross2(at(a), at(b), at(c)) <= 0)
                continue;
            bool blocked = false;
            for (std::size_t k = 0; k < n && !blocked; ++k) {
                const int32_t q = poly[k];
                if (q == a || q == b || q == c)
                    continue;
                const double* Q = at(q);
                if ((Q[0] == at(a)[0] && Q[1] == at(a)[1]) ||
                    (Q[0] == at(b)[0] && Q[1] == at(b)[1]) ||
                    (Q[0] == at(c)[0] && Q[1] == at(c)[1]))
                    continue;
                blocked = Cross2(at(a), at(b), Q) >= 0 && Cross2(at(b), at(c), Q) >= 0 &&
                          Cross2(at(c), at(a), Q) >= 0;
            }
            if (!blocked)
                ear = i;
        }
        if (ear == n) {
            // No clean ear (rounding): the flattest corner goes.
            double best = INFINITY;
            for (std::size_t i = 0; i < n; ++i) {
                const double c = std::fabs(
                    Cross2(at(poly[(i + n - 1) % n]), at(poly[i]), at(poly[(i + 1) % n])));
                if (c < best)
                    best = c, ear = i;
            }
        }
        triangles.insert(triangles.end(),
                         {poly[(ear + n - 1) % n], poly[ear], poly[(ear + 1) % n]});
        poly.erase(poly.begin() + std::ptrdiff_t(ear));
    }
    if (poly.size() == 3)
        triangles.insert(triangles.end(), {poly[0], poly[1], poly[2]});
}

} // namespace

void TriangulateLoops(const std::vector<double>& points,
                      const std::vector<std::vector<int32_t>>& loops,
                      std::vector<int32_t>& triangles) {
    std::vector<std::size_t> outlines, holes;
    std::vector<double> areas(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (loops[i].size() < 3)
            continue;
        areas[i] = LoopArea(points, loops[i]);
        (areas[i] > 0 ? outlines : holes).push_back(i);
    }
    // Each hole belongs to the smallest outline around it: tried by its
    // vertices in turn, since one may lie on the outline itself (loops that
    // touch at a corner).
    std::vector<std::vector<std::size_t>> holesOf(loops.size());
    std::vector<std::size_t> orphans;
    for (std::size_t h : holes) {
        std::size_t owner = loops.size();
        for (std::size_t k = 0; k < loops[h].size() && owner == loops.size(); ++k) {
            const double* q = &points[2 * std::size_t(loops[h][k])];
            for (std::size_t o : outlines) {
                bool onOutline = false;
                for (int32_t i : loops[o])
                    onOutline |= points[2 * std::size_t(i)] == q[0] &&
                                 points[2 * std::size_t(i) + 1] == q[1];
                if (!onOutline && areas[o] > -areas[h] && InsideLoop(points, loops[o], q) &&
                    (owner == loops.size() || areas[o] < areas[owner]))
                    owner = o;
            }
        }
        if (owner != loops.size())
            holesOf[owner].push_back(h);
        else
            orphans.push_back(h);
    }
    // A hole no outline holds (rounding, or a section that is not a simple
    // region) is still clipped on its own: its triangles may face the wrong
    // way, but every cut edge keeps its partner, so the part stays closed.
    for (std::size_t h : orphans)
        EarClip(points, loops[h], triangles);
    for (std::size_t o : outlines) {
        std::vector<int32_t> outline = loops[o];
        auto& mine = holesOf[o];
        // Rightmost holes first, so later bridges never cross earlier ones.
        std::sort(mine.begin(), mine.end(), [&](std::size_t a, std::size_t b) {
            auto right = [&](std::size_t h) {
                double x = -INFINITY;
                for (int32_t i : loops[h])
                    x = std::max(x, points[2 * std::size_t(i)]);
                return x;
            };
            return right(a) > right(b);
        });
        for (std::size_t h : mine)
            Bridge(points, outline, loops[h]);
        EarClip(points, std::move(outline), triangles);
    }
}

void CutByPlane(const CutMesh& mesh, const QxPlane& plane, CutMesh& kept, CutMesh& other,
                double epsilon) {
    kept = CutMesh();
    other = CutMesh();
    const double n[3] = {plane.a, plane.b, plane.c};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const std::size_t count = mesh.vertices.size() / 3;
    std::vector<double> d(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double* v = &mesh.vertices[3 * i];
        d[i] = (n[0] * v[0] + n[1] * v[1] + n[2] * v[2] + plane.d) / length;
        if (std::fabs(d[i]) < epsilon)
            d[i] = 0;
    }
    // Both sides share one vertex list (the old vertices and the cut ones);
    // each side keeps only the vertices its faces use at the end.
    std::vector<double> verts = mesh.vertices;
    std::map<std::pair<int32_t, int32_t>, int32_t> cutOf;
    auto cutVertex = [&](int32_t a, int32_t b) {
        const auto key = std::minmax(a, b);
        auto it = cutOf.find(key);
        if (it != cutOf.end())
            return it->second;
        const int32_t lo = key.first, hi = key.second;
        const double t = d[std::size_t(lo)] / (d[std::size_t(lo)] - d[std::size_t(hi)]);
        const int32_t index = int32_t(verts.size() / 3);
        for (int k = 0; k < 3; ++k)
            verts.push_back(mesh.vertices[3 * std::size_t(lo) + k] +
                            t * (mesh.vertices[3 * std::size_t(hi) + k] -
                                 mesh.vertices[3 * std::size_t(lo) + k]));
        d.push_back(0);
        cutOf.emplace(key, index);
        return index;
    };
    std::vector<int32_t> keptTris, otherTris;
    auto emit = [](std::vector<int32_t>& out, const std::vector<int32_t>& poly) {
        for (std::size_t k = 2; k < poly.size(); ++k)
            out.insert(out.end(), {poly[0], poly[k - 1], poly[k]});
    };
    for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        const int32_t v[3] = {mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]};
        const double dv[3] = {d[std::size_t(v[0])], d[std::size_t(v[1])], d[std::size_t(v[2])]};
        if (dv[0] == 0 && dv[1] == 0 && dv[2] == 0) {
            // A face in the plane bounds the side it faces away from.
            const double* a = &mesh.vertices[3 * std::size_t(v[0])];
            const double* b = &mesh.vertices[3 * std::size_t(v[1])];
            const double* c = &mesh.vertices[3 * std::size_t(v[2])];
            const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const double dot = n[0] * (e1[1] * e2[2] - e1[2] * e2[1]) +
                               n[1] * (e1[2] * e2[0] - e1[0] * e2[2]) +
                               n[2] * (e1[0] * e2[1] - e1[1] * e2[0]);
            (dot < 0 ? keptTris : otherTris)
                .insert((dot < 0 ? keptTris : otherTris).end(), {v[0], v[1], v[2]});
            continue;
        }
        std::vector<int32_t> above, below;
        for (int k = 0; k < 3; ++k) {
            const int32_t a = v[k], b = v[(k + 1) % 3];
            const double da = dv[k], db = dv[(k + 1) % 3];
            if (da >= 0)
                above.push_back(a);
            if (da <= 0)
                below.push_back(a);
            if ((da > 0 && db < 0) || (da < 0 && db > 0)) {
                const int32_t c = cutVertex(a, b);
                above.push_back(c);
                below.push_back(c);
            }
        }
        if (above.size() >= 3 && !(dv[0] <= 0 && dv[1] <= 0 && dv[2] <= 0))
            emit(keptTris, above);
        if (below.size() >= 3 && !(dv[0] >= 0 && dv[1] >= 0 && dv[2] >= 0))
            emit(otherTris, below);
    }
    // The kept side's open edges in the plane, reversed, are its cap's
    // boundary; the other side's cap is the same, turned over.
    std::map<std::pair<int32_t, int32_t>, int> edges;
    for (std::size_t t = 0; t + 2 < keptTris.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const int32_t a = keptTris[t + std::size_t(k)],
                          b = keptTris[t + std::size_t((k + 1) % 3)];
            if (d[std::size_t(a)] == 0 && d[std::size_t(b)] == 0)
                ++edges[{a, b}];
        }
    std::unordered_multimap<int32_t, int32_t> next; // cap edges b -> a
    for (const auto& [edge, uses] : edges) {
        auto reverse = edges.find({edge.second, edge.first});
        const int back = reverse == edges.end() ? 0 : reverse->second;
        for (int k = back; k < uses; ++k)
            next.emplace(edge.second, edge.first);
    }
    std::vector<std::vector<int32_t>> loops;
    while (!next.empty()) {
        auto it = next.begin();
        const int32_t start = it->first;
        std::vector<int32_t> loop = {start};
        int32_t at = it->second;
        next.erase(it);
        while (at != start) {
            loop.push_back(at);
            auto step = next.find(at);
            if (step == next.end()) {
                loop.clear(); // an open chain: the input was not closed here
                break;
            }
            at = step->second;
            next.erase(step);
        }
        if (loop.size() >= 3)
            loops.push_back(std::move(loop));
    }
    if (!loops.empty()) {
        // Plane axes (w, uu) with w x uu = -n, so the kept side's cap (facing
        // -n) runs counter-clockwise in them.
        double u[3] = {0, 0, 0};
        const int minor = std::fabs(n[0]) <= std::fabs(n[1]) && std::fabs(n[0]) <= std::fabs(n[2])
                              ? 0
                              : (std::fabs(n[1]) <= std::fabs(n[2]) ? 1 : 2);
        u[minor] = 1;
        double w[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2],
                       n[0] * u[1] - n[1] * u[0]};
        const double uu[3] = {w[1] * n[2] - w[2] * n[1], w[2] * n[0] - w[0] * n[2],
                              w[0] * n[1] - w[1] * n[0]};
        std::vector<double> flat(verts.size() / 3 * 2, 0.0);
        for (const auto& loop : loops)
            for (int32_t i : loop) {
                const double* p = &verts[3 * std::size_t(i)];
                flat[2 * std::size_t(i)] = p[0] * w[0] + p[1] * w[1] + p[2] * w[2];
                flat[2 * std::size_t(i) + 1] = p[0] * uu[0] + p[1] * uu[1] + p[2] * uu[2];
            }
        std::vector<int32_t> cap;
        TriangulateLoops(flat, loops, cap);
        keptTris.insert(keptTris.end(), cap.begin(), cap.end());
        for (std::size_t t = 0; t + 2 < cap.size(); t += 3)
            otherTris.insert(otherTris.end(), {cap[t], cap[t + 2], cap[t + 1]});
    }
    auto compact = [&](const std::vector<int32_t>& all, CutMesh& out) {
        // A cap corner where loops touch can give a triangle of two equal
        // corners; it encloses nothing and its two real edges cancel.
        std::vector<int32_t> tris;
        tris.reserve(all.size());
        for (std::size_t t = 0; t + 2 < all.size(); t += 3)
            if (all[t] != all[t + 1] && all[t + 1] != all[t + 2] && all[t] != all[t + 2])
                tris.insert(tris.end(), {all[t], all[t + 1], all[t + 2]});
        std::vector<int32_t> map(verts.size() / 3, -1);
        out.triangles.reserve(tris.size());
        for (int32_t i : tris) {
            int32_t& m = map[std::size_t(i)];
            if (m < 0) {
                m = int32_t(out.vertices.size() / 3);
                out.vertices.insert(out.vertices.end(), &verts[3 * std::size_t(i)],
                                    &verts[3 * std::size_t(i)] + 3);
            }
            out.triangles.push_back(m);
        }
    };
    compact(keptTris, kept);
    compact(otherTris, other);
}

} // namespace qxscene
