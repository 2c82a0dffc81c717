// Moving the closed contours of one layer outward or inward by a distance d
// (mm) before they are rasterised again. A positive d moves every edge to its
// right: with the material on the left of every contour, outer boundaries move
// out and holes shrink. All geometry runs in double over the float points.
#include "SliceSegments.h"
#include "SlicerMath.h"

#include <algorithm>
#include <cmath>

namespace {

// Edges this short (mm) are used unnormalised.
constexpr double kShortEdge = 1e-6;
// A vertex whose half-turn tangent exceeds this (a turn sharper than about
// 168.6 degrees) is dropped: its miter would run far away.
constexpr double kSpikeTangent = 10.0;

struct Vec {
    double x = 0;
    double y = 0;
};

Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator*(double s, Vec a) {
    return {s * a.x, s * a.y};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
double Cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}
double Length(Vec a) {
    return std::sqrt(Dot(a, a));
}
double Angle(Vec a) {
    return std::atan2(a.y, a.x);
}
Vec At(const ContourPoint& p) {
    return {p.x, p.y};
}

Vec Normalised(Vec a) {
    const double l = Length(a);
    return l > kShortEdge ? (1.0 / l) * a : a;
}

// The normal on the right of a direction: where a positive d moves the edge.
Vec RightNormal(Vec e) {
    return {e.y, -e.x};
}

// Twice the signed area (positive counter-clockwise).
double TwiceArea(const Contour& c) {
    double sum = 0;
    for (int i = 0; i < c.m_nCount; ++i) {
        const ContourPoint& a = c.m_pPoints[i];
        const ContourPoint& b = c.m_pPoints[(i + 1) % c.m_nCount];
        sum += double(a.x) * b.y - double(b.x) * a.y;
    }
    return sum;
}

// The first point after i, cyclically, that is not a gap (i itself when all
// others are). A point dropped earlier in the pass must not stand in for the
// successor of the last point, or a corner there would be judged against a
// point 1e10 mm away.
int NextKept(const Contour& c, int i) {
    for (int k = 1; k < c.m_nCount; ++k) {
        const int j = (i + k) % c.m_nCount;
        if (!c.m_pPoints[j].IsGap())
            return j;
    }
    return i;
}

// Simplifies one contour in place; false when it is to be deleted.
bool SimplifyContour(Contour& c, double d) {
    int kept = c.m_nCount - 1;
    for (int i = 0; i < c.m_nCount; ++i) {
        if (c.m_pPoints[kept].IsGap())
            return false;
        const Vec k = At(c.m_pPoints[kept]);
        const Vec p = At(c.m_pPoints[i]);
        const Vec n = At(c.m_pPoints[NextKept(c, i)]);
        const bool straight = std::fabs(Angle(p - k) - Angle(n - p)) < 0.001;
        const bool tooClose = Length(p - k) < 0.01 * d;
        const bool doublesBack = Dot(n - p, p - k) < 0 && std::fabs(Cross(p - k, n - k)) < 1e-6;
        if (straight || tooClose || doublesBack)
            c.MarkGap(i);
        else
            kept = i;
    }
    c.Compact();
    return c.m_nCount >= 2;
}

// The offset points of vertex P (predecessor Q, successor C), appended to
// `out`'s contour `slot`.
void OffsetVertex(Vec q, Vec p, Vec c, double d, ContourList& out, int slot) {
    const Vec in = p - q, outEdge = c - p;
    const Vec eIn = Normalised(in), eOut = Normalised(outEdge);
    const Vec nIn = RightNormal(eIn), nOut = RightNormal(eOut);
    const double phi = Angle(eOut) - Angle(eIn);
    const double t = std::tan(phi / 2);
    if (std::fabs(t) > kSpikeTangent)
        return;
    const double cross = Cross(p - q, c - q);
    const double dot = Dot(in, outEdge);
    const double lIn = Length(in), lOut = Length(outEdge);
    const Vec miter = p + d * nOut + (-d * t) * eOut;
    auto emit = [&](Vec v) { out.AppendPoint(slot, float(v.x), float(v.y)); };

    // The moved edges overlap at a corner that closes up.
    const bool overlap = (cross < 0 && dot < 0.3 * lIn * lOut && d >= 0) ||
                         (cross > 0 && dot < -0.3 * lIn * lOut && d < 0);
    // The moved edges part at a sharp corner that opens up.
    const bool bevel = (cross > 0 && dot < -0.3 * lIn * lOut && d >= 0) ||
                       (cross < 0 && dot < -0.3 * lIn * lOut && d < 0);
    const double ad = std::fabs(d);
    if (overlap) {
        const Vec toQ = q - p, toC = c - p;
        const double alpha = std::atan2(Cross(toQ, toC), Dot(toQ, toC));
        const double cot = std::fabs(std::cos(alpha / 2) / std::sin(alpha / 2));
        if (ad > lIn && ad <= lOut) {
            emit(p + d * nOut + (d * (cot - 0.9)) * eOut);
        } else if (ad <= lIn && ad > lOut) {
            emit(p + d * nIn + (-d * (cot - 0.9)) * eIn);
        } else if (ad > lIn && ad > lOut) {
            // Both edges are shorter than the distance: the miter would land
            // beyond both of them; go no farther than d from the corner.
            const Vec toMiter = miter - p;
            const double length = Length(toMiter);
            const Vec dir = Normalised(toMiter);
            emit(p + std::min(ad, length) * dir);
        } else {
            emit(miter);
        }
    } else if (bevel) {
        // The cut is tangent to the circle of radius |d| about P: each moved
        // edge runs on past P's foot by |d| tan(turn / 4). The turn is taken
        // in (-pi, pi] so that a right turn of a shrinking outline cuts at
        // the same distance as a left turn of a growing one.
        double turn = phi;
        if (turn > slicermath::kPi)
            turn -= 2 * slicermath::kPi;
        else if (turn <= -slicermath::kPi)
            turn += 2 * slicermath::kPi;
        const double b = std::tan(turn / 4);
        emit(p + d * nIn + (d * b) * eIn);
        emit(p + d * nOut + (-d * b) * eOut);
    } else {
        emit(miter);
    }
}

} // namespace

int SliceSegments::SetOrientationFlags(ContourList* list) {
    if (!list || !list->HasArray())
        return 0;
    for (int i = 0; i < list->Count(); ++i) {
        Contour* c = list->At(i);
        if (c && c->m_nCount >= 2)
            c->m_nOrientation = TwiceArea(*c) > 0 ? 1 : 0;
    }
    return 1;
}

int SliceSegments::DropClosingContours(ContourList* list, double d) {
    if (!list || !list->HasArray())
        return 0;
    const double span = 2 * std::fabs(d);
    for (int i = 0; i < list->Count();) {
        Contour* c = list->At(i);
        if (!c || c->m_nCount < 2) {
            ++i;
            continue;
        }
        const double a2 = TwiceArea(*c);
        c->m_nOrientation = a2 > 0 ? 1 : 0;
        float minX = c->m_pPoints[0].x, maxX = minX, minY = c->m_pPoints[0].y, maxY = minY;
        for (int k = 1; k < c->m_nCount; ++k) {
            minX = std::min(minX, c->m_pPoints[k].x);
            maxX = std::max(maxX, c->m_pPoints[k].x);
            minY = std::min(minY, c->m_pPoints[k].y);
            maxY = std::max(maxY, c->m_pPoints[k].y);
        }
        const bool small = !(double(maxX) - minX > span && double(maxY) - minY > span);
        const bool closes = (a2 < 0 && d > 0) || (a2 > 0 && d < 0);
        if (small && closes)
            list->RemoveSlot(i); // the next contour moves into slot i
        else
            ++i;
    }
    return 1;
}

int SliceSegments::SimplifyContours(ContourList* list, double d) {
    if (!list || !list->HasArray())
        return 0;
    for (int i = 0; i < list->Count();) {
        Contour* c = list->At(i);
        if (c && c->m_nCount >= 2 && !SimplifyContour(*c, d)) {
            list->RemoveSlot(i);
            continue;
        }
        ++i;
    }
    return 1;
}

int SliceSegments::OffsetContours(ContourList* in, ContourList* out, double d) {
    if (!in || !out || !in->HasArray())
        return 0;
    // New contours go after whatever the output list holds already.
    int slot = out->Count();
    for (int i = 0; i < in->Count(); ++i) {
        const Contour* c = in->At(i);
        if (!c || c->m_nCount < 3)
            continue;
        const int n = c->m_nCount;
        // Vertex P = point k % n, from point 1 round to point 0.
        for (int k = 1; k <= n; ++k) {
            const Vec q = At(c->m_pPoints[k - 1]);
            const Vec p = At(c->m_pPoints[k % n]);
            const Vec next = At(c->m_pPoints[(k + 1) % n]);
            OffsetVertex(q, p, next, d, *out, slot);
        }
        if (slot < out->Count() && out->At(slot) && out->At(slot)->m_nCount > 0)
            ++slot;
    }
    return 1;
}
