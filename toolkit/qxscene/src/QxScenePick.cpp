/*
 * Finds what a ray meets in the tray. ScanPick walks the tree, takes the ray into the frame of
 * each mesh, and keeps the nearest hit that no clip plane cuts away; PickLines may then put a
 * polyline passing close to the ray in its place. Matrices work on row vectors, with the
 * translation in cells 12 to 14. The pick mode methods run the same search with the scene's scan
 * mask and pass the result to the sinks.
 */
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include "QxBoxTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A matrix in double with its inverse; false when it has none.
bool QxPickInverse(const QxMatrix& m, double out[16]) {
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m.m_fCells[i];
    // Gauss-Jordan with partial pivoting.
    double inv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int c = 0; c < 4; ++c) {
        // The largest entry of the column is taken as pivot. A quarter turn has zeros on its
        // diagonal, so dividing by the diagonal as it stands would fail on a sound matrix.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r * 4 + c]) > std::fabs(a[pivot * 4 + c]))
                pivot = r;
        // No usable pivot means the matrix flattens space, as a scale of 0 along one axis does;
        // out is then left unwritten.
        if (std::fabs(a[pivot * 4 + c]) < 1e-20)
            return false;
        for (int k = 0; k < 4; ++k) {
            std::swap(a[c * 4 + k], a[pivot * 4 + k]);
            std::swap(inv[c * 4 + k], inv[pivot * 4 + k]);
        }
        const double scale = 1.0 / a[c * 4 + c];
        for (int k = 0; k < 4; ++k)
            a[c * 4 + k] *= scale, inv[c * 4 + k] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            // Copied before the row changes, because the loop below overwrites this very cell when
            // k reaches c.
            const double f = a[r * 4 + c];
            for (int k = 0; k < 4; ++k)
                a[r * 4 + k] -= f * a[c * 4 + k], inv[r * 4 + k] -= f * inv[c * 4 + k];
        }
    }
    std::memcpy(out, inv, sizeof inv);
    return true;
}

// A row vector (x, y, z, w) times a 4 x 4 matrix in double.
void QxPickApply(const double m[16], const double in[3], double w, double out[3]) {
    // With w = 1 the translation is added, for points; with w = 0 it drops out, for directions.
    // The fourth column is not used, so there is no perspective division.
    for (int c = 0; c < 3; ++c)
        out[c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + w * m[12 + c];
}

// The nearest points of the segment a..b (at s in [0, 1]) and the ray
// o + t d (d a unit vector, t >= 0).
void QxPickClosest(const double a[3], const double b[3], const double o[3], const double d[3],
                   double& s, double& t) {
    double v[3], r[3];
    for (int k = 0; k < 3; ++k)
        v[k] = b[k] - a[k], r[k] = a[k] - o[k];
    const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double vd = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
    const double vr = v[0] * r[0] + v[1] * r[1] + v[2] * r[2];
    const double dr = d[0] * r[0] + d[1] * r[1] + d[2] * r[2];
    s = 0;
    if (vv > 1e-30) {
        // Near zero when segment and ray are parallel, where s stays 0. The limit is relative to
        // vv, so the length of the segment does not matter. Example: a = (-1, 1, 5), b = (3, 1, 5)
        // and a ray from the origin along z give vv = 16, vd = 0, vr = -4, dr = 5, so s = 4 / 16 =
        // 0.25 and t = 5.
        const double den = vv - vd * vd;
        if (den > 1e-12 * vv)
            s = std::clamp((vd * dr - vr) / den, 0.0, 1.0);
    }
    // Worked out from the clamped s, so when an end of the segment is nearest, t belongs to that
    // end.
    t = vd * s + dr;
    if (t < 0) {
        // The nearest place lies behind the ray's start, so the start itself is used and s becomes
        // the point of the segment closest to it.
        t = 0;
        s = vv > 1e-30 ? std::clamp(-vr / vv, 0.0, 1.0) : 0;
    }
}

// Whether `m` is the identity, as QxMatrix::IsIdent tells, without a call
// into the scene's library: a pick asks it several times of every node on
// every ray.
bool QxPickIsIdentity(const QxMatrix& m) {
    // Cells 0, 5, 10 and 15 are the diagonal. The comparison is exact, so a matrix that is off by
    // rounding takes the full path.
    for (int i = 0; i < 16; ++i)
        if (m.m_fCells[i] != (i % 5 == 0 ? 1.0f : 0.0f))
            return false;
    return true;
}

// A node's mesh-to-tray matrix as GetMeshMatrix() *= GetTrayMatrix() gives
// it (its own matrix times each ancestor's), without the products by an
// identity, which most of these matrices are: a pick takes it for every node
// on every ray, and a product in long double costs more than a ray's cast.
// (Such a product changes nothing but the sign of a zero.)
QxMatrix QxPickToTray(const QxNode& node) {
    QxMatrix tray, step;
    node.GetPropertyMatrix(tray, 1);
    // With row vectors the node's own matrix comes first and each ancestor is multiplied on the
    // right, nearest first.
    for (const QxNode* p = node.GetParentNode(); p; p = p->GetParentNode()) {
        p->GetPropertyMatrix(step, 1);
        if (!QxPickIsIdentity(step))
            tray *= step;
    }
    QxMatrix toTray = node.GetMeshMatrix();
    if (QxPickIsIdentity(toTray))
        return tray;
    if (!QxPickIsIdentity(tray))
        toTray *= tray;
    return toTray;
}

bool QxPickIsPickable(const QxNode& node, unsigned scanMask) {
    // Geometry children follow the lock of their parent, and the draw masks of both must let the
    // scan through.
    const QxNode* owner = node.IsGeometryChild() ? node.GetParentNode() : &node;
    return node.IsShown() && !(owner->GetLockMode() & QxNode::kLockNotPickable) &&
           QxScene::IsScanned(node.GetDrawMask(), scanMask) &&
           QxScene::IsScanned(owner->GetDrawMask(), scanMask);
}

} // namespace

// Adds, changes or removes a plane by name. A known name is changed in place, or removed when the
// plane is null; removing an unknown name fails.
QxError QxScene::SetClipPlane(const char* name, const QxPlane* plane, int interactive,
                              bool enabled) {
    if (!name || !*name)
        return QxErrorFailed;
    for (auto it = m_ClipPlanes.begin(); it != m_ClipPlanes.end(); ++it)
        if (it->name == name) {
            if (plane)
                it->plane = *plane, it->interactive = interactive, it->enabled = enabled;
            else
                m_ClipPlanes.erase(it);
            return QxErrorNone;
        }
    if (!plane)
        return QxErrorFailed;
    m_ClipPlanes.push_back({name, *plane, interactive, enabled});
    return QxErrorNone;
}

bool QxScene::GetClipPlane(const char* name, QxPlane& out, bool* enabled) const {
    for (const ClipPlane& c : m_ClipPlanes)
        if (name && c.name == name) {
            out = c.plane;
            if (enabled)
                *enabled = c.enabled;
            return true;
        }
    return false;
}

// One enabled plane that does not keep the point is enough, so what remains is the part kept by
// all enabled planes.
bool QxScene::IsClippedAway(double x, double y, double z) const {
    for (const ClipPlane& c : m_ClipPlanes)
        if (c.enabled && !c.plane.IsKept(x, y, z))
            return true;
    return false;
}

bool QxScene::Pick(const float origin[3], const float direction[3], QxPickInfo& out,
                   double lineReach, double lineReachPerUnit) const {
    return ScanPick(origin, direction, out, lineReach, lineReachPerUnit, ~0u);
}

bool QxScene::ScanPick(const float origin[3], const float direction[3], QxPickInfo& out,
                       double lineReach, double lineReachPerUnit, unsigned scanMask) const {
    out = QxPickInfo();
    std::copy(origin, origin + 3, out.origin);
    std::copy(direction, direction + 3, out.direction);
    const double length =
        std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                  double(direction[2]) * direction[2]);
    // Fails for a zero, NaN or infinite direction; out then carries the ray but no node.
    if (!(length > 0) || !std::isfinite(length))
        return false;
    const double o[3] = {origin[0], origin[1], origin[2]};
    // With a unit direction t is a distance in tray units: a direction of (0, 0, 2) still reports
    // a hit 10 away as 10.
    const double d[3] = {direction[0] / length, direction[1] / length, direction[2] / length};
    double best = INFINITY;
    const QxNode* root = m_pRoot.get();
    for (const QxNode* n = root; n; n = n->GetNextInTree(root)) {
        const auto& mesh = n->GetPolygonList();
        if (!mesh || mesh->GetTriangleCount() == 0 || !QxPickIsPickable(*n, scanMask))
            continue;
        const QxMatrix toTray = QxPickToTray(*n);
        // A mesh the tray holds as it is takes the ray and gives its corners
        // as they are (what the products by the identity give but for the
        // sign of a zero).
        const bool identity = QxPickIsIdentity(toTray);
        double inverse[16];
        // A mesh flattened by its matrix has no inverse to take the ray through, so it is passed
        // over.
        if (!identity && !QxPickInverse(toTray, inverse))
            continue;
        // The ray in the mesh's frame keeps its t: points map one to one.
        double lo[3], ld[3];
        if (identity) {
            for (int k = 0; k < 3; ++k)
                lo[k] = o[k], ld[k] = d[k];
        } else {
            // The direction is deliberately not made unit again. With a mesh scaled by 2, a ray
            // from z = 10 downwards becomes start 5 and step -0.5; a face at mesh z = 1 is met at
            // t = 8, which is also its distance in the tray.
            QxPickApply(inverse, o, 1, lo);
            QxPickApply(inverse, d, 0, ld);
        }
        QxBoxTree::Hit hit;
        // Clipping is tested inside the cast, not on its result, so a hit that is cut away does
        // not hide what lies behind it in the same mesh.
        const auto accept = [&](double t, int32_t) {
            return !IsClippedAway(o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]);
        };
        // Only a hit nearer than the nearest of the meshes before counts: the
        // cast passes over the boxes beyond it.
        if (!mesh->BoxTree().Cast(lo, ld, hit, best, accept))
            continue;
        best = hit.t;
        // A hit on a geometry child is reported as a hit on its parent.
        out.node = const_cast<QxNode*>(n->IsGeometryChild() ? n->GetParentNode() : n);
        out.triangle = hit.triangle;
        out.distance = float(hit.t);
        // The corners go to the tray frame before the normal is taken. Under uneven scaling, a
        // mesh normal put through the same matrix would no longer stand upright on the face.
        double corner[3][3];
        double m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = toTray.m_fCells[i];
        for (int k = 0; k < 3; ++k) {
            const float* v = hit.corner[k];
            if (identity) {
                for (int c = 0; c < 3; ++c)
                    corner[k][c] = v[c];
                continue;
            }
            const double p[3] = {v[0], v[1], v[2]};
            QxPickApply(m, p, 1, corner[k]);
        }
        const double e1[3] = {corner[1][0] - corner[0][0], corner[1][1] - corner[0][1],
                              corner[1][2] - corner[0][2]};
        const double e2[3] = {corner[2][0] - corner[0][0], corner[2][1] - corner[0][1],
                              corner[2][2] - corner[0][2]};
        double nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
        const double nl = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
        for (int k = 0; k < 3; ++k) {
            out.point[k] = float(o[k] + hit.t * d[k]);
            // A triangle without area has no normal; it gets zeros instead of a division by zero.
            out.normal[k] = nl > 0 ? float(nrm[k] / nl) : 0.0f;
        }
        out.plane = QxPlane::FromPointNormal(out.point, out.normal);
    }
    // Comes after the mesh walk because a line is judged against the nearest surface of the whole
    // tray.
    if (lineReach > 0 || lineReachPerUnit > 0)
        PickLines(o, d, lineReach, lineReachPerUnit, best, scanMask, out);
    return out.node != nullptr;
}

// Looks for the polyline segment nearest along the ray among those within reach of it. It
// overwrites out only on success, so a mesh hit stands if no line qualifies.
void QxScene::PickLines(const double o[3], const double d[3], double reach, double reachPerUnit,
                        double best, unsigned scanMask, QxPickInfo& out) const {
    double bestLine = INFINITY;
    const QxNode* root = m_pRoot.get();
    for (const QxNode* n = root; n; n = n->GetNextInTree(root)) {
        const auto& line = n->GetPolyLine();
        // Fewer than 6 floats is fewer than two points, hence no segment.
        if (!line || line->size() < 6 || !QxPickIsPickable(*n, scanMask))
            continue;
        double m[16];
        const QxMatrix toTray = n->GetTrayMatrix();
        for (int i = 0; i < 16; ++i)
            m[i] = toTray.m_fCells[i];
        double a[3], b[3];
        const double first[3] = {(*line)[0], (*line)[1], (*line)[2]};
        QxPickApply(m, first, 1, b);
        // Each segment starts where the last one ended, so every point is transformed once. Floats
        // left over after the last whole point are ignored.
        for (std::size_t i = 3; i + 3 <= line->size(); i += 3) {
            std::copy(b, b + 3, a);
            const double next[3] = {(*line)[i], (*line)[i + 1], (*line)[i + 2]};
            QxPickApply(m, next, 1, b);
            double s = 0, t = 0;
            QxPickClosest(a, b, o, d, s, t);
            double p[3], gap = 0;
            for (int k = 0; k < 3; ++k) {
                p[k] = a[k] + s * (b[k] - a[k]);
                const double q = o[k] + t * d[k];
                gap += (p[k] - q) * (p[k] - q);
            }
            const double within = reach + reachPerUnit * t;
            // A line may lie behind the surface by up to its reach and still win, so edges drawn
            // on a face can be picked. With the surface at 10 and a reach of 0.5, a line at 10.4
            // is taken and one at 10.5 is not. Among lines the smaller t wins, not the smaller
            // gap.
            if (!(t > 0) || std::sqrt(gap) > within || t >= bestLine || t - within >= best ||
                IsClippedAway(p[0], p[1], p[2]))
                continue;
            bestLine = t;
            out.node = const_cast<QxNode*>(n);
            // For a line this is the segment's index: i = 3, the second point, gives segment 0.
            out.triangle = int(i / 3 - 1);
            out.distance = float(t);
            for (int k = 0; k < 3; ++k)
                out.point[k] = float(p[k]), out.normal[k] = 0;
            // A line has no face, so the normal is zero and the plane is the default one.
            out.plane = QxPlane();
        }
    }
}

void QxScene::StartPickMode(int mode) {
    // Set before the event, so sinks that look at the scene see the new mode.
    m_nPickMode = mode;
    Notify([&](QxEvents& e) { e.OnPickModeStart(mode); });
}

void QxScene::PickModeMove(const float origin[3], const float direction[3]) {
    QxPickInfo info;
    // The result is not tested: sinks hear of a miss too, with a null node. Both reaches are 0, so
    // pick mode meets meshes only.
    ScanPick(origin, direction, info, 0, 0, m_nScanMask);
    Notify([&](QxEvents& e) { e.OnPickModeMove(info); });
}

void QxScene::PickModeClick(const float origin[3], const float direction[3]) {
    QxPickInfo info;
    // Unlike a move, a click that hits nothing sends no event.
    if (!ScanPick(origin, direction, info, 0, 0, m_nScanMask))
        return;
    Notify([&](QxEvents& e) { e.OnPickPoint(info); });
    Notify([&](QxEvents& e) { e.OnPickedChanged(info); });
}

void QxScene::PickModeEnd(const float origin[3], const float direction[3]) {
    QxPickInfo info;
    const bool hit = ScanPick(origin, direction, info, 0, 0, m_nScanMask);
    // The mode is ended before the events go out, so a sink that starts a new pick mode in reply
    // does not have it wiped afterwards.
    m_nPickMode = 0;
    Notify([&](QxEvents& e) { e.OnPickModeEnd(info); });
    // The end of the mode is announced on a miss as well; the point events need a hit.
    if (!hit)
        return;
    Notify([&](QxEvents& e) { e.OnPickPoint(info); });
    Notify([&](QxEvents& e) { e.OnPickedChanged(info); });
}
