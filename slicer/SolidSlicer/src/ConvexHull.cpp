#include "ConvexHull.h"
#include "SlicerMath.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Points nearer than this (mm) to the line through the leftmost and the
// rightmost point, or to a split line, are on it and cannot widen the hull.
constexpr double kOnLine = 0.01;
// More points than this are snapped to the hull's grid first.
constexpr int32_t kSnapAbove = 10000;
// Footprints of fewer points use a tenth of the grid step as hull tolerance.
constexpr int32_t kFullToleranceFrom = 100;
constexpr double kExtentStart = 100000;
constexpr double kSweepStart = 2.356194490125;       // 3/4 pi
constexpr double kSweepStep = 0.0034906585038888887; // 0.2 degrees
constexpr int kSweepSteps = 1200;
constexpr double kNearlyVertical = 1.57069632675;     // atan above this counts as vertical
constexpr double kQuarterTurnAndMore = 1.67079632675; // candidates within this of the first

bool SamePoint(const FootprintPoint& a, const FootprintPoint& b) {
    return a.x == b.x && a.y == b.y;
}

// Cross product of (b - a) and (p - a): positive when p lies left of a -> b.
double Side(const FootprintPoint& a, const FootprintPoint& b, const FootprintPoint& p) {
    return (double(b.x) - a.x) * (double(p.y) - a.y) - (double(b.y) - a.y) * (double(p.x) - a.x);
}

double Distance(const FootprintPoint& a, const FootprintPoint& b, const FootprintPoint& p) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0)
        return std::hypot(double(p.x) - a.x, double(p.y) - a.y);
    return std::fabs(Side(a, b, p)) / length;
}

// The lower chain (side 0) has the outside on the right of each edge as it
// runs from left to right, the upper chain (side 1) on the left. A point
// counts as on the line within kOnLine of it, measured square to the line:
// measured along x the band grows without bound as the line flattens, and
// points well outside a shallow edge were dropped from the hull.
bool IsOutside(const FootprintPoint& a, const FootprintPoint& b, const FootprintPoint& p,
               int side) {
    const double s = Side(a, b, p);
    if ((side == 0 && s >= 0) || (side == 1 && s <= 0))
        return false;
    return Distance(a, b, p) >= kOnLine;
}

} // namespace

struct ConvexHull::Task {
    std::vector<FootprintPoint> points; // strictly outside the edge a -> b
    FootprintPoint a, b;
};

bool ConvexHull::Build(const Vertex* vertices, int32_t count, float step) {
    std::vector<FootprintPoint> points(std::max(count, 0));
    for (int32_t i = 0; i < count; ++i)
        points[i] = {vertices[i].x, vertices[i].y};
    return quickHull(points, step);
}

bool ConvexHull::Build(const GridVertex* vertices, int32_t count, float step) {
    std::vector<FootprintPoint> points(std::max(count, 0));
    for (int32_t i = 0; i < count; ++i)
        points[i] = {float(double(step) * vertices[i].ix), float(double(step) * vertices[i].iy)};
    return quickHull(points, step);
}

bool ConvexHull::BuildFromGrid(const GridVertex* vertices, int32_t count, double originX,
                               double originY, double gridStepX, double gridStepY, float step) {
    std::vector<FootprintPoint> points(std::max(count, 0));
    for (int32_t i = 0; i < count; ++i)
        points[i] = {float(originX + vertices[i].ix * gridStepX),
                     float(originY + vertices[i].iy * gridStepY)};
    return quickHull(points, step);
}

void ConvexHull::AddEdge(FootprintPoint a, FootprintPoint b) {
    HullEdge e{a.x, a.y, b.x, b.y, 0.0, uint8_t(a.x == b.x)};
    if (e.vertical)
        e.slope = kVerticalSlope;
    else if (a.y != b.y)
        e.slope = (double(b.y) - a.y) / (double(b.x) - a.x);
    m_Edges.push_back(e);
}

// A chain that ran past the number of distinct points went round in circles:
// it is cut back to the first repetition of its last edge.
void ConvexHull::DropOverflow() {
    if (!m_bOverflow)
        return;
    m_bOverflow = false;
    if (m_Edges.empty())
        return;
    const HullEdge last = m_Edges.back();
    for (std::size_t i = 0; i + 1 < m_Edges.size(); ++i) {
        const HullEdge& e = m_Edges[i];
        if (e.x0 == last.x0 && e.y0 == last.y0 && e.x1 == last.x1 && e.y1 == last.y1) {
            m_Edges.resize(i + 1);
            return;
        }
    }
}

// Splits the chain from a to b at its farthest outside point, depth first, the
// part from a before the part to b, so the edges come out in chain order. A
// work stack instead of recursion keeps long chains off the call stack.
void ConvexHull::SplitChain(std::vector<FootprintPoint> points, FootprintPoint a, FootprintPoint b,
                            int side) {
    std::vector<Task> stack;
    stack.push_back({std::move(points), a, b});
    while (!stack.empty()) {
        Task task = std::move(stack.back());
        stack.pop_back();
        if (int32_t(m_Edges.size()) >= m_nDistinct) {
            m_bOverflow = true;
            continue;
        }
        // The exact distance picks the farthest point: with coordinates cut to
        // whole millimetres a nearer point could win, giving a hull that is
        // not convex, or an edge could end early and lose a corner.
        std::size_t farthest = 0;
        double distance = -1;
        for (std::size_t i = 0; i < task.points.size(); ++i) {
            const double d = Distance(task.a, task.b, task.points[i]);
            if (d > distance) {
                distance = d;
                farthest = i;
            }
        }
        if (task.points.empty() || distance < m_fTolerance) {
            AddEdge(task.a, task.b);
            continue;
        }
        const FootprintPoint c = task.points[farthest];
        Task first{{}, task.a, c}, second{{}, c, task.b};
        for (std::size_t i = 0; i < task.points.size(); ++i) {
            if (i == farthest)
                continue;
            const FootprintPoint& p = task.points[i];
            if (IsOutside(task.a, c, p, side))
                first.points.push_back(p);
            else if (IsOutside(c, task.b, p, side))
                second.points.push_back(p);
        }
        stack.push_back(std::move(second));
        stack.push_back(std::move(first));
    }
}

bool ConvexHull::quickHull(std::vector<FootprintPoint>& points, float step) {
    m_Edges.clear();
    m_bOverflow = false;
    m_nPoints = int32_t(points.size());
    m_nDistinct = 0;
    m_fTolerance = m_nPoints >= kFullToleranceFrom ? step : step / 10;
    if (points.empty())
        return false;
    if (m_nPoints > kSnapAbove && step > 0)
        for (FootprintPoint& p : points) {
            p.x = float(double(step) * std::trunc(double(p.x) / step + 0.5));
            p.y = float(double(step) * std::trunc(double(p.y) / step + 0.5));
        }
    std::sort(points.begin(), points.end(), [](const FootprintPoint& a, const FootprintPoint& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    const FootprintPoint a = points.front();
    std::size_t last = points.size() - 1;
    const FootprintPoint b = points[last];
    while (last > 0 && SamePoint(points[last - 1], b))
        --last;

    m_nDistinct = 2;
    std::vector<FootprintPoint> lower, upper;
    for (std::size_t i = 1; i < last; ++i) {
        const FootprintPoint& p = points[i];
        if (SamePoint(p, points[i - 1]))
            continue;
        ++m_nDistinct;
        if (IsOutside(a, b, p, 0))
            lower.push_back(p);
        else if (IsOutside(a, b, p, 1))
            upper.push_back(p);
    }
    SplitChain(std::move(lower), a, b, 0);
    DropOverflow();
    SplitChain(std::move(upper), a, b, 1);
    DropOverflow();
    return true;
}

double ConvexHull::Extent(double theta, const FootprintPoint& f, const FootprintPoint& s,
                          double limit) {
    const double c = std::cos(theta), sn = std::sin(theta);
    double minX = kExtentStart, minY = kExtentStart, maxX = -kExtentStart, maxY = -kExtentStart;
    auto widen = [&](float x, float y) {
        const double rx = x * c - y * sn, ry = x * sn + y * c;
        minX = std::min(minX, rx);
        maxX = std::max(maxX, rx);
        minY = std::min(minY, ry);
        maxY = std::max(maxY, ry);
    };
    widen(f.x, f.y);
    widen(s.x, s.y);
    for (const HullEdge& e : m_Edges)
        widen(e.x0, e.y0);
    m_fMinX = float(minX);
    m_fMinY = float(minY);
    m_fMaxX = float(maxX);
    m_fMaxY = float(maxY);
    const double w = maxX - minX, h = maxY - minY;
    return std::max(w, h) <= limit ? std::min(w, h) : std::max(w, h);
}

double ConvexHull::TrayFitAngle(double trayX, double trayY, double minAngle) {
    if (m_Edges.empty())
        return 0;
    const double a = trayX, b = trayY;
    std::vector<HullEdge> sorted = m_Edges;
    std::stable_sort(sorted.begin(), sorted.end(), [](const HullEdge& p, const HullEdge& q) {
        if (p.vertical != q.vertical)
            return p.vertical > q.vertical;
        return !p.vertical && p.slope < q.slope;
    });

    // The extreme points in +x and +y stand for the hull's last vertex, which
    // starts no edge.
    double minX = kExtentStart, maxX = -kExtentStart, maxY = -kExtentStart;
    for (const HullEdge& e : sorted)
        for (const FootprintPoint p : {FootprintPoint{e.x0, e.y0}, FootprintPoint{e.x1, e.y1}}) {
            minX = std::min(minX, double(p.x));
            maxX = std::max(maxX, double(p.x));
            maxY = std::max(maxY, double(p.y));
        }
    FootprintPoint f, s;
    for (const HullEdge& e : sorted)
        for (const FootprintPoint p : {FootprintPoint{e.x0, e.y0}, FootprintPoint{e.x1, e.y1}}) {
            if (p.x == maxX)
                f = p;
            if (p.y == maxY)
                s = p;
        }

    double best = Extent(0, f, s, a) - 0.1;
    double bestSlope = 0;
    if (maxX - minX >= a - 0.1)
        minAngle = 0; // it does not fit along X as it lies: every direction is worth a try
    const double t = std::tan(minAngle);
    const double lowest = t, highest = t == 0 ? 1e100 : 1 / t;
    double u = std::atan(sorted.front().slope);
    if (u > kNearlyVertical)
        u = -slicermath::kHalfPi;

    bool tried = false;
    double lastTried = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const HullEdge& e = sorted[i];
        if (e.vertical)
            continue;
        const double angle = std::atan(e.slope);
        // Directions a quarter turn past the first repeat earlier boxes.
        if (i > 0 && std::fabs(angle - u) > kQuarterTurnAndMore)
            break;
        const double magnitude = std::fabs(e.slope);
        if (e.slope == 0 || magnitude < lowest || magnitude > highest)
            continue;
        if (tried && std::fabs(e.slope - lastTried) < 0.1)
            continue;
        tried = true;
        lastTried = e.slope;
        const double extent = Extent(-angle, f, s, a);
        if (extent < best) {
            best = extent;
            bestSlope = e.slope;
        }
    }

    double r = -std::atan(bestSlope);
    if (r > slicermath::kPi)
        r -= slicermath::kPi;
    if (Extent(r, f, s, a) > a) {
        const double fitLimit = std::min(a, b);
        bool fitted = false;
        for (int k = 0; k < kSweepSteps && !fitted; ++k) {
            const double d = r + kSweepStart - k * kSweepStep;
            Extent(d, f, s, fitLimit);
            const double w = double(m_fMaxX) - m_fMinX, h = double(m_fMaxY) - m_fMinY;
            if (std::max(w, h) < std::max(a, b) && std::min(w, h) < std::min(a, b)) {
                r = d;
                fitted = true;
            }
        }
        // Without a fit the decision below must see the box at r, not the
        // last angle of the sweep.
        if (!fitted)
            Extent(r, f, s, a);
    }
    const double w = double(m_fMaxX) - m_fMinX, h = double(m_fMaxY) - m_fMinY;
    if (h - w > 0.5 && h < a)
        r += slicermath::kHalfPi; // the long side goes along X where it fits
    return r;
}
