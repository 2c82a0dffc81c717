// Scan conversion of a mesh into height maps.
//
// Triangles go to pixel space (X, Y in pixels, Y snapped off the row centres),
// then a polygon scan walks two vertex chains row by row and writes one cell
// per pixel centre inside the polygon, interpolating the height incrementally.
// The conservative mode scans a second time along columns and marks one cell
// for every row and column the polygon crosses without covering a centre, so
// steep and sub-pixel triangles leave a trace.
#include "PrepProgress.h"
#include "SlicerMath.h"
#include "SlicerParallel.h"
#include "SolidSlicer/Database.h"
#include "ZBuffer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A polygon point on the scan axis u, the span axis v, and the height in
// layers above the bottom.
struct ScanPoint {
    double u, v, z;
};

struct ScanEdge {
    double v = 0, z = 0, dv = 0, dz = 0;
};

// Lines and columns computed in double may lie far outside the frame; clamp
// before converting so no value overflows an int.
int ToInt(double x) {
    return int(std::clamp(x, -1.0e9, 1.0e9));
}

// Height of a sample in whole layers, rounded up, kept in 16 bits.
uint16_t CeilLayers(double zl) {
    if (zl >= 65535.0)
        return 65535;
    const int h = int(zl);
    return uint16_t(h < zl ? h + 1 : h);
}

struct RaiseCell {
    void operator()(uint16_t& cell, double zl) const {
        if (zl > 0) {
            const uint16_t h = CeilLayers(zl);
            if (h > cell)
                cell = h;
        }
    }
};

struct LowerCell {
    void operator()(uint16_t& cell, double zl) const {
        const uint16_t h = zl > 0 ? CeilLayers(zl) : 0;
        const uint16_t v = h == 65535 ? h : uint16_t(h + 1);
        if (cell == 0 || v < cell)
            cell = v;
    }
};

void StartEdge(const ScanPoint& a, const ScanPoint& b, ScanEdge& e, int line) {
    double du = b.u - a.u;
    if (du == 0)
        du = 1;
    e.dv = (b.v - a.v) / du;
    e.dz = (b.z - a.z) / du;
    const double frac = line + 0.5 - a.u;
    e.v = a.v + e.dv * frac;
    e.z = a.z + e.dz * frac;
}

// The cells first..last of a row between two edges, the height interpolated
// from the left edge's at each cell centre.
template <typename Update, typename CellAt>
[[gnu::always_inline]] inline void FillSpan(const ScanEdge& left, const ScanEdge& right, int first,
                                            int last, int line, Update& update, CellAt& cell) {
    const double width = right.v - left.v;
    const double dz = (right.z - left.z) / (width != 0 ? width : 1);
    double z = left.z + (first + 0.5 - left.v) * dz;
    for (int k = first; k <= last; ++k, z += dz)
        update(cell(line, k), z);
}

// One pass of the scan. Lines run along u (rows in the normal pass, columns in
// the swapped one); spans run along v. cell(line, position) gives the cell.
template <typename Update, typename CellAt>
void ScanPass(const ScanPoint* p, int n, int lines, int spanLength, bool conservative,
              Update update, CellAt cell) {
    int top = 0;
    for (int i = 1; i < n; ++i)
        if (p[i].u < p[top].u)
            top = i;
    int li = top, ri = top, remaining = n;
    int line = ToInt(std::ceil(p[top].u - 0.5));
    int leftEnd = line - 1, rightEnd = line - 1;
    ScanEdge l, r;
    auto span = [&](const ScanEdge& left, const ScanEdge& right) {
        const int first = std::max(ToInt(std::ceil(left.v - 0.5)), 0);
        const int last = std::min(ToInt(std::floor(right.v - 0.5)), spanLength - 1);
        if (last < first) {
            if (conservative) {
                const double at = std::floor(left.v);
                if (at >= 0 && at < spanLength)
                    update(cell(line, int(at)), std::max(left.z, right.z));
            }
            return;
        }
        FillSpan(left, right, first, last, line, update, cell);
    };
    while (remaining > 0) {
        while (leftEnd <= line && remaining > 0) {
            --remaining;
            const int i = li > 0 ? li - 1 : n - 1;
            StartEdge(p[li], p[i], l, line);
            leftEnd = ToInt(std::floor(p[i].u + 0.5));
            li = i;
        }
        while (rightEnd <= line && remaining > 0) {
            --remaining;
            const int i = ri + 1 < n ? ri + 1 : 0;
            StartEdge(p[ri], p[i], r, line);
            rightEnd = ToInt(std::floor(p[i].u + 0.5));
            ri = i;
        }
        const int end = std::min(leftEnd, rightEnd);
        if (line < 0 && end > line) {
            // Lines before the frame write nothing: step over them at once.
            const int skip = std::min(end, 0) - line;
            l.v += l.dv * skip, l.z += l.dz * skip;
            r.v += r.dv * skip, r.z += r.dz * skip;
            line += skip;
        }
        for (; line < end; ++line) {
            if (line >= lines)
                return;
            if (l.v <= r.v)
                span(l, r);
            else
                span(r, l);
            l.v += l.dv, l.z += l.dz;
            r.v += r.dv, r.z += r.dz;
        }
    }
}

template <typename Update>
void ScanInto(const ScanPoint* rows, const ScanPoint* columns, int n, int width, int height,
              bool conservative, uint16_t* target, Update update) {
    const std::size_t stride = std::size_t(width);
    ScanPass(rows, n, height, width, conservative, update,
             [&](int row, int col) -> uint16_t& { return target[row * stride + col]; });
    if (conservative)
        ScanPass(columns, n, width, height, true, update,
                 [&](int col, int row) -> uint16_t& { return target[row * stride + col]; });
}

// The orientation search's fill: every vertex is put into map space once
// (row, column, height in layers), as the general fill puts each triangle's
// corners, and each triangle then goes to the same row scan. Most triangles of
// a large mesh are smaller than a cell; one whose rows or columns hold no cell
// centre is passed over before the scan, which would write nothing for it.
// Interpolating along an edge may land this far outside its corners' span.
constexpr double kSpanDrift = 1e-6;

// Where a corner's row and column centres lie: the first row centre at or
// after it and the end of the last at or before it, likewise the columns
// (with the span's drift). Rounding, ceiling, floor and the clamp never turn
// a smaller value into a larger one, so a triangle's first row is the least
// of its corners' and its last the greatest: the test for a triangle that
// writes nothing reads four whole numbers a corner.
struct CornerCells {
    int lineFirst, lineEnd, cellFirst, cellLast;
};

struct MapCorners {
    // Every entry is written before it is read: no zeroing first.
    explicit MapCorners(int32_t vertices)
        : points(std::make_unique_for_overwrite<ScanPoint[]>(std::size_t(vertices))),
          usable(std::make_unique_for_overwrite<uint8_t[]>(std::size_t(vertices))),
          cells(std::make_unique_for_overwrite<CornerCells[]>(std::size_t(vertices))) {}
    std::unique_ptr<ScanPoint[]> points; // u row, v column, z layers above the bottom
    std::unique_ptr<uint8_t[]> usable;   // 0: a coordinate is not a number
    // Of a corner that is not a number: none (its triangles write nothing).
    std::unique_ptr<CornerCells[]> cells;
};

[[gnu::always_inline]] inline CornerCells CellsOf(const ScanPoint& p) {
    return {ToInt(std::ceil(p.u - 0.5)), ToInt(std::floor(p.u + 0.5)),
            ToInt(std::ceil(p.v - kSpanDrift - 0.5)), ToInt(std::floor(p.v + kSpanDrift - 0.5))};
}

// The row scan of a triangle whose corners' rows hold one row centre,
// `line` (on the coarse map of a large mesh, nearly every triangle that
// writes anything): the walk down the edges chooses, from the corners' end
// rows alone, the left and the right edge it scans that row with, so only
// those two are worked out, in the walk's own arithmetic, and their span is
// the walk's. The cells and values are those the full scan writes. `ends`:
// each corner's end row, as an edge reaching it ends.
template <typename Update, typename CellAt>
[[gnu::always_inline]] inline void ScanOneRow(const ScanPoint* p, const int* ends, int line,
                                              int spanLength, Update update, CellAt cell) {
    int top = 0;
    for (int i = 1; i < 3; ++i)
        if (p[i].u < p[top].u)
            top = i;
    int remaining = 3;
    int leftFrom = top, leftTo = top, leftEnd = line - 1;
    while (leftEnd <= line && remaining > 0) {
        --remaining;
        leftFrom = leftTo;
        leftTo = leftTo > 0 ? leftTo - 1 : 2;
        leftEnd = ends[leftTo];
    }
    int rightFrom = top, rightTo = top, rightEnd = line - 1;
    while (rightEnd <= line && remaining > 0) {
        --remaining;
        rightFrom = rightTo;
        rightTo = rightTo < 2 ? rightTo + 1 : 0;
        rightEnd = ends[rightTo];
    }
    if (std::min(leftEnd, rightEnd) <= line)
        return; // the edges ran out before the row
    ScanEdge l, r;
    StartEdge(p[leftFrom], p[leftTo], l, line);
    StartEdge(p[rightFrom], p[rightTo], r, line);
    const ScanEdge& left = l.v <= r.v ? l : r;
    const ScanEdge& right = l.v <= r.v ? r : l;
    const int first = std::max(ToInt(std::ceil(left.v - 0.5)), 0);
    const int last = std::min(ToInt(std::floor(right.v - 0.5)), spanLength - 1);
    if (last < first)
        return;
    FillSpan(left, right, first, last, line, update, cell);
}

// A triangle the row scan writes nothing for: a corner out of the model or not
// a number, or no row centre or no column centre between its corners (as
// their cells tell, with the span's drift), within the frame.
[[gnu::always_inline]] inline bool MapTriangleWritesNothing(const MapCorners& corners,
                                                            const Triangle& t, int32_t vertices,
                                                            int width, int height) {
    // Told without a branch a test: on a coarse map about half the triangles
    // of a large mesh write nothing, in no order a processor could guess.
    const bool inModel = (uint32_t(t.i0) < uint32_t(vertices)) &
                         (uint32_t(t.i1) < uint32_t(vertices)) &
                         (uint32_t(t.i2) < uint32_t(vertices));
    const int32_t i0 = inModel ? t.i0 : 0, i1 = inModel ? t.i1 : 0, i2 = inModel ? t.i2 : 0;
    const bool usable = corners.usable[i0] & corners.usable[i1] & corners.usable[i2];
    const CornerCells& a = corners.cells[i0];
    const CornerCells& b = corners.cells[i1];
    const CornerCells& c = corners.cells[i2];
    const int line = std::min({a.lineFirst, b.lineFirst, c.lineFirst});
    const int lineEnd = std::max({a.lineEnd, b.lineEnd, c.lineEnd});
    const int firstCell = std::max(std::min({a.cellFirst, b.cellFirst, c.cellFirst}), 0);
    const int lastCell = std::min(std::max({a.cellLast, b.cellLast, c.cellLast}), width - 1);
    return !(inModel & usable & (line < lineEnd) & (lineEnd > 0) & (line < height) &
             (lastCell >= firstCell));
}

template <typename Update>
[[gnu::always_inline]] inline void ScanTrianglesInto(const Database& db, const MapCorners& corners,
                                                     int32_t first, int32_t end, int width,
                                                     int height, uint16_t* target, Update update) {
    const std::size_t stride = std::size_t(width);
    const auto cell = [&](int row, int col) -> uint16_t& { return target[row * stride + col]; };
    const int32_t vertices = db.m_nVertices;
    if (vertices <= 0)
        return;
    // The triangles that write something are picked out a batch at a time,
    // then scanned.
    constexpr int32_t kBatch = 256;
    int32_t writing[kBatch];
    for (int32_t batch = first; batch < end; batch += kBatch) {
        const int32_t batchEnd = std::min(end, batch + kBatch);
        int n = 0;
        for (int32_t i = batch; i < batchEnd; ++i) {
            writing[n] = i;
            n += !MapTriangleWritesNothing(corners, db.m_pTriangles[i], vertices, width, height);
        }
        for (int k = 0; k < n; ++k) {
            const Triangle& t = db.m_pTriangles[writing[k]];
            const CornerCells& a = corners.cells[t.i0];
            const CornerCells& b = corners.cells[t.i1];
            const CornerCells& c = corners.cells[t.i2];
            // The scan's first line and the end of its last, as the scan
            // works them out.
            const int line = std::min({a.lineFirst, b.lineFirst, c.lineFirst});
            const int lineEnd = std::max({a.lineEnd, b.lineEnd, c.lineEnd});
            const ScanPoint p[3] = {corners.points[t.i0], corners.points[t.i1],
                                    corners.points[t.i2]};
            const int ends[3] = {a.lineEnd, b.lineEnd, c.lineEnd};
            if (lineEnd == line + 1)
                ScanOneRow(p, ends, line, width, update, cell);
            else
                ScanPass(p, 3, height, width, false, update, cell);
        }
    }
}

// Where a vertex lies on the orientation map.
struct MapFrame {
    double originX, originY, pixelX, pixelY, bottom, layer;
};

// The orientation search's map has cells and layers of 1 mm: a product or a
// quotient by 1 is the value itself, so the corners of such a map are placed
// without them (four divisions a corner fewer), on the same numbers.
// SnapToRowCentre's arithmetic with a pitch of 1.
[[gnu::always_inline]] inline double SnapToUnitRowCentre(double v, double origin) {
    const double f = v - origin + 0.5;
    const double g = std::trunc(f);
    const double r = f - g;
    if (r < 0.05)
        return float(origin + (g - 0.55));
    if (r > 0.95)
        return float(origin + (g + 0.45));
    return v;
}

template <bool kUnit>
[[gnu::always_inline]] inline void PlaceCorners(const Database& db, const MapFrame& frame,
                                                int32_t begin, int32_t end, MapCorners& corners) {
    for (int32_t i = begin; i < end; ++i) {
        const Vertex& f = db.m_pVertices[i];
        double x, y, z;
        if constexpr (kUnit) {
            x = f.x - frame.originX;
            y = SnapToUnitRowCentre(f.y, frame.originY) - frame.originY;
            z = f.z - frame.bottom;
        } else {
            x = (f.x - frame.originX) / frame.pixelX;
            y = (SnapToRowCentre(f.y, frame.originY, frame.pixelY) - frame.originY) / frame.pixelY;
            z = (f.z - frame.bottom) / frame.layer;
        }
        corners.usable[i] = std::isfinite(x) && std::isfinite(y) && std::isfinite(double(f.z));
        corners.points[i] = {y, x, z};
        corners.cells[i] = corners.usable[i] ? CellsOf(corners.points[i]) : CornerCells{};
    }
}

[[gnu::always_inline]] inline void PlaceCorners(const Database& db, const MapFrame& frame,
                                                int32_t begin, int32_t end, MapCorners& corners) {
    if (frame.pixelX == 1 && frame.pixelY == 1 && frame.layer == 1)
        PlaceCorners<true>(db, frame, begin, end, corners);
    else
        PlaceCorners<false>(db, frame, begin, end, corners);
}

// The fill's two loops, also built for processors with SSE4.1, whose floor,
// ceiling and truncation are one instruction each instead of a dozen: the
// loops round a dozen values a corner and a triangle. Both builds give the
// same whole numbers and so the same map.
void PlaceCornersPlain(const Database& db, const MapFrame& frame, int32_t begin, int32_t end,
                       MapCorners& corners) {
    PlaceCorners(db, frame, begin, end, corners);
}

void ScanTrianglesPlain(const Database& db, const MapCorners& corners, int32_t first, int32_t end,
                        int width, int height, uint16_t* target) {
    ScanTrianglesInto(db, corners, first, end, width, height, target, RaiseCell());
}

#if defined(__x86_64__)
__attribute__((target("sse4.1"))) void PlaceCornersRounding(const Database& db,
                                                            const MapFrame& frame, int32_t begin,
                                                            int32_t end, MapCorners& corners) {
    PlaceCorners(db, frame, begin, end, corners);
}

__attribute__((target("sse4.1"))) void ScanTrianglesRounding(const Database& db,
                                                             const MapCorners& corners,
                                                             int32_t first, int32_t end, int width,
                                                             int height, uint16_t* target) {
    ScanTrianglesInto(db, corners, first, end, width, height, target, RaiseCell());
}
#endif

struct OrientationFillLoops {
    void (*place)(const Database&, const MapFrame&, int32_t, int32_t, MapCorners&);
    void (*scan)(const Database&, const MapCorners&, int32_t, int32_t, int, int, uint16_t*);
};

OrientationFillLoops FillLoops() {
#if defined(__x86_64__)
    static const bool rounding = __builtin_cpu_supports("sse4.1");
    if (rounding)
        return {PlaceCornersRounding, ScanTrianglesRounding};
#endif
    return {PlaceCornersPlain, ScanTrianglesPlain};
}

// A triangle of the row scan (the fills other than the conservative one)
// that writes nothing: a corner that is not a number, or no row centre or no
// column centre between its corners, as the orientation fill tells them.
// Most triangles of a large mesh on a coarse frame are such, and are passed
// over before the scan is set up.
// No row centre between lowU and highU (rows), or no cell centre between
// lowV and highV (columns, with the span's drift), within the frame.
bool SpansNoCentre(double lowU, double highU, double lowV, double highV, int width, int height) {
    const int line = ToInt(std::ceil(lowU - 0.5));
    const int lineEnd = ToInt(std::floor(highU + 0.5));
    if (line >= lineEnd || lineEnd <= 0 || line >= height)
        return true;
    const int firstCell = std::max(ToInt(std::ceil(lowV - kSpanDrift - 0.5)), 0);
    const int lastCell = std::min(ToInt(std::floor(highV + kSpanDrift - 0.5)), width - 1);
    return lastCell < firstCell;
}

// Whether the point (u, v) lies clear of triangle p (u row, v column), farther
// than ten times kSpanDrift beyond one of its edges, by a margin the
// arithmetic here cannot eat up. On the one line through u the row scan's
// span strays from the triangle's by a few units in the last place (each
// edge it walks there reaches across the line, and the fraction of it is
// taken in one subtraction), so a triangle whose only candidate cell has
// its centre there writes nothing. A triangle too thin for its facing to be
// told, or with an edge that climbs a line by less than a thousandth, spans
// more than a few cells or lies far out (where the scan could stray
// further), is never clear.
bool ClearOfPoint(const ScanPoint* p, double u, double v) {
    const double u1 = p[1].u - p[0].u, v1 = p[1].v - p[0].v;
    const double u2 = p[2].u - p[0].u, v2 = p[2].v - p[0].v;
    const double area = u1 * v2 - v1 * u2;
    if (!(std::fabs(area) > 1e-12 * (std::fabs(u1 * v2) + std::fabs(v1 * u2))))
        return false;
    const double facing = area > 0 ? 1.0 : -1.0;
    bool clear = false;
    for (int k = 0; k < 3; ++k) {
        const ScanPoint& a = p[k];
        const ScanPoint& b = p[k == 2 ? 0 : k + 1];
        const double du = b.u - a.u, dv = b.v - a.v;
        if ((du != 0 && std::fabs(du) < 1e-3) || !(std::fabs(dv) <= 4) || !(std::fabs(a.u) < 1e6) ||
            !(std::fabs(a.v) < 1e6))
            return false;
        const double across = du * (v - a.v), along = dv * (u - a.u);
        // |du| + |dv| is at least the edge's length.
        const double margin = kSpanDrift * 10 * (std::fabs(du) + std::fabs(dv)) +
                              1e-12 * (std::fabs(across) + std::fabs(along));
        clear = clear || facing * (across - along) < -margin;
    }
    return clear;
}

bool WritesNothing(const ZBufPolygon& polygon, int width, int height) {
    const ZBufPolygon::Point* p = polygon.v;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(p[k].x) || !std::isfinite(p[k].y) || !std::isfinite(p[k].z))
            return true;
    return SpansNoCentre(std::min({p[0].y, p[1].y, p[2].y}), std::max({p[0].y, p[1].y, p[2].y}),
                         std::min({p[0].x, p[1].x, p[2].x}), std::max({p[0].x, p[1].x, p[2].x}),
                         width, height);
}

// A triangle the lower, vertical and underside fills take: facing down, its
// slope's squared tangent within [tan2Low, tan2High].
bool FacesDownWithin(const Triangle& t, double tan2Low, double tan2High) {
    if (!(t.nz < 0))
        return false;
    const double nz2 = double(t.nz) * t.nz;
    const double tan2 = (double(t.nx) * t.nx + double(t.ny) * t.ny) / nz2;
    return !(tan2 < tan2Low || tan2 > tan2High);
}

} // namespace

double SnapToRowCentre(double v, double origin, double pitch) {
    const double f = v - origin + pitch / 2;
    const double g = std::trunc(f / pitch);
    const double r = f - g * pitch;
    if (r < 0.05 * pitch)
        return float(origin + pitch * (g - 0.55));
    if (r > 0.95 * pitch)
        return float(origin + pitch * (g + 0.45));
    return v;
}

// Map space of the grid numbers a model spans. A grid corner's column
// depends on its ix alone, its row (snapped off the row centres) on its iy
// alone and its height on its iz alone: a fill works each out once a number
// (a model spans a few thousand) rather than once a corner (a million
// triangles have three million), and reads the very doubles the corner's
// own arithmetic gives. The whole numbers say where the corner's row and
// column centres lie (as CornerCells does for a float corner), so that the
// test for a triangle that writes nothing reads whole numbers alone.
struct GridCornerTables {
    struct Column {
        double v;
        int cellFirst, cellLast;
    };
    struct Row {
        double u;
        int lineFirst, lineEnd;
    };
    std::vector<Column> columns; // by ix
    std::vector<Row> rows;       // by iy
    std::vector<double> layers;  // by iz: the height in layers above the bottom
    // False where a value is not a number, or the model spans more numbers
    // than the fill has corners: each corner is then worked out on its own.
    bool usable = false;
};

namespace {

GridCornerTables MakeGridCornerTables(const Database& db, double originX, double originY,
                                      double pixelX, double pixelY, double bottom,
                                      double layerThickness, int64_t triangles) {
    GridCornerTables tables;
    const int32_t count = db.m_nVertices;
    const GridVertex* grid = db.m_pGridVertices.get();
    if (!grid || count <= 0 || !(layerThickness > 0))
        return tables;
    // The greatest grid numbers (the least are 0 or near it: the grid's
    // origin is the model's least corner).
    const int parts = slicerparallel::PartsFor(count, 65536);
    std::vector<GridVertex> greatest(std::size_t(parts), GridVertex{0, 0, 0});
    slicerparallel::RunParts(parts, count, [&](int part, int64_t begin, int64_t end) {
        GridVertex g{0, 0, 0};
        for (int64_t i = begin; i < end; ++i) {
            g.ix = std::max(g.ix, grid[i].ix);
            g.iy = std::max(g.iy, grid[i].iy);
            g.iz = std::max(g.iz, grid[i].iz);
        }
        greatest[std::size_t(part)] = g;
    });
    std::size_t spanX = 0, spanY = 0, spanZ = 0;
    for (const GridVertex& g : greatest) {
        spanX = std::max<std::size_t>(spanX, std::size_t(g.ix) + 1);
        spanY = std::max<std::size_t>(spanY, std::size_t(g.iy) + 1);
        spanZ = std::max<std::size_t>(spanZ, std::size_t(g.iz) + 1);
    }
    if (int64_t(spanX + spanY + spanZ) > 3 * triangles)
        return tables;
    tables.columns.resize(spanX);
    for (std::size_t ix = 0; ix < spanX; ++ix) {
        const double v = (db.GridToX(uint16_t(ix)) - originX) / pixelX;
        if (!std::isfinite(v))
            return tables;
        tables.columns[ix] = {v, ToInt(std::ceil(v - kSpanDrift - 0.5)),
                              ToInt(std::floor(v + kSpanDrift - 0.5))};
    }
    tables.rows.resize(spanY);
    for (std::size_t iy = 0; iy < spanY; ++iy) {
        const double u =
            (SnapToRowCentre(db.GridToY(uint16_t(iy)), originY, pixelY) - originY) / pixelY;
        if (!std::isfinite(u))
            return tables;
        tables.rows[iy] = {u, ToInt(std::ceil(u - 0.5)), ToInt(std::floor(u + 0.5))};
    }
    tables.layers.resize(spanZ);
    for (std::size_t iz = 0; iz < spanZ; ++iz) {
        const double z = db.GridToZ(uint16_t(iz));
        if (!std::isfinite(z))
            return tables;
        tables.layers[iz] = (z - bottom) / layerThickness;
    }
    tables.usable = true;
    return tables;
}

} // namespace

void CZBuffer::ScanPolygon(const ZBufPolygon& polygon, int width, int height,
                           uint16_t* target) const {
    const int n = polygon.count;
    if (n < 1 || n > ZBufPolygon::kMaxVertices || width <= 0 || height <= 0 || !target ||
        !(m_LayerT > 0))
        return;
    ScanPoint rows[ZBufPolygon::kMaxVertices], columns[ZBufPolygon::kMaxVertices];
    for (int i = 0; i < n; ++i) {
        const ZBufPolygon::Point& p = polygon.v[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return; // a corrupt vertex bounds nothing
        // Interpolating the height in layers keeps the division out of the
        // pixel loop; the height is linear over the polygon either way.
        const double zl = (p.z - m_Bottom) / m_LayerT;
        rows[i] = {p.y, p.x, zl};
        columns[i] = {p.x, p.y, zl};
    }
    const bool conservative = m_FillMode == kFillConservative;
    if (m_FillMode == kFillUnderside)
        ScanInto(rows, columns, n, width, height, false, target, LowerCell());
    else
        ScanInto(rows, columns, n, width, height, conservative, target, RaiseCell());
}

void CZBuffer::FillTriangles(const Database& db, bool gridForm, int width, int height,
                             double originX, double originY, double pixelX, double pixelY,
                             uint16_t* target, Selection selection, double tan2Low, double tan2High,
                             int stage, int32_t firstTriangle, int32_t endTriangle,
                             const GridCornerTables* tables) const {
    const int32_t count = db.m_nTriangles;
    const int32_t end = endTriangle < 0 ? count : std::min(endTriangle, count);
    const bool grid = gridForm && db.m_pGridVertices;
    if (!target || !(pixelX > 0) || !(pixelY > 0) || (!grid && !db.m_pVertices))
        return;
    const bool rowScanOnly = m_FillMode != kFillConservative;
    const int32_t first = std::max(firstTriangle, 0);
    GridCornerTables own;
    if (grid && !tables) {
        own = MakeGridCornerTables(db, originX, originY, pixelX, pixelY, m_Bottom, m_LayerT,
                                   int64_t(end) - first);
        tables = &own;
    }
    if (grid && tables->usable && width > 0 && height > 0) {
        FillGridTriangles(db, *tables, width, height, target, selection, tan2Low, tan2High, stage,
                          first, end);
        return;
    }
    ZBufPolygon polygon;
    polygon.count = 3;
    // Grid corners give a first look at a triangle from its least and
    // greatest grid numbers alone. A corner's column grows with its grid
    // number, and so does its row once snapped off the row centres, but for
    // the float rounding of a snapped row (far less than the slack). A
    // triangle passed over here is one the exact test below would pass over
    // too.
    const bool quick = rowScanOnly && grid;
    const double snapSlack =
        1e-4 + 0x1p-22 *
                   (std::fabs(originY) + std::fabs(db.GridToY(0)) + std::fabs(db.GridToY(0xFFFF))) /
                   pixelY;
    const int32_t vertices = db.m_nVertices;
    for (int32_t i = first; i < end; ++i) {
        if (stage >= 0 && (i - first) % 100 == 0)
            ReportPrepProgress(stage, m_ProgressId, float(i - first) / float(end - first));
        const Triangle& t = db.m_pTriangles[i];
        if (selection != Selection::All && !FacesDownWithin(t, tan2Low, tan2High))
            continue;
        const int32_t index[3] = {t.i0, t.i1, t.i2};
        if (quick && t.i0 >= 0 && t.i0 < vertices && t.i1 >= 0 && t.i1 < vertices && t.i2 >= 0 &&
            t.i2 < vertices) {
            const GridVertex& a = db.m_pGridVertices[t.i0];
            const GridVertex& b = db.m_pGridVertices[t.i1];
            const GridVertex& c = db.m_pGridVertices[t.i2];
            const uint16_t lowX = std::min({a.ix, b.ix, c.ix}),
                           highX = std::max({a.ix, b.ix, c.ix});
            const uint16_t lowY = std::min({a.iy, b.iy, c.iy}),
                           highY = std::max({a.iy, b.iy, c.iy});
            const double lowU =
                (SnapToRowCentre(db.GridToY(lowY), originY, pixelY) - originY) / pixelY - snapSlack;
            const double highU =
                (SnapToRowCentre(db.GridToY(highY), originY, pixelY) - originY) / pixelY +
                snapSlack;
            const double lowV = (db.GridToX(lowX) - originX) / pixelX;
            const double highV = (db.GridToX(highX) - originX) / pixelX;
            if (SpansNoCentre(lowU, highU, lowV, highV, width, height))
                continue;
        }
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            const int32_t v = index[k];
            if (v < 0 || v >= db.m_nVertices) {
                valid = false;
                break;
            }
            double x, y, z;
            if (grid) {
                const GridVertex& g = db.m_pGridVertices[v];
                x = db.GridToX(g.ix), y = db.GridToY(g.iy), z = db.GridToZ(g.iz);
            } else {
                const Vertex& f = db.m_pVertices[v];
                x = f.x, y = f.y, z = f.z;
            }
            polygon.v[k] = {(x - originX) / pixelX,
                            (SnapToRowCentre(y, originY, pixelY) - originY) / pixelY, z};
        }
        if (valid && !(rowScanOnly && WritesNothing(polygon, width, height)))
            ScanPolygon(polygon, width, height, target);
    }
}

void CZBuffer::FillGridTriangles(const Database& db, const GridCornerTables& tables, int width,
                                 int height, uint16_t* target, Selection selection, double tan2Low,
                                 double tan2High, int stage, int32_t first, int32_t end) const {
    const GridVertex* grid = db.m_pGridVertices.get();
    const int32_t vertices = db.m_nVertices;
    const bool conservative = m_FillMode == kFillConservative;
    const bool underside = m_FillMode == kFillUnderside;
    const std::size_t stride = std::size_t(width);
    const auto cell = [&](int row, int col) -> uint16_t& { return target[row * stride + col]; };
    int untilReport = 0; // every hundredth triangle, the first included
    constexpr int32_t kAhead = 16;
    for (int32_t i = first; i < end; ++i) {
        if (stage >= 0 && untilReport-- == 0) {
            untilReport = 99;
            ReportPrepProgress(stage, m_ProgressId, float(i - first) / float(end - first));
        }
        const Triangle& t = db.m_pTriangles[i];
        if (selection != Selection::All && !FacesDownWithin(t, tan2Low, tan2High))
            continue;
        if (i + kAhead < end) {
            // The corners of a large mesh lie all over its vertex array: the
            // ones a few triangles on are asked for while this one is worked.
            const Triangle& next = db.m_pTriangles[i + kAhead];
            for (const int32_t v : {next.i0, next.i1, next.i2})
                if (v >= 0 && v < vertices)
                    __builtin_prefetch(grid + v);
        }
        if (t.i0 < 0 || t.i0 >= vertices || t.i1 < 0 || t.i1 >= vertices || t.i2 < 0 ||
            t.i2 >= vertices)
            continue;
        const GridVertex& a = grid[t.i0];
        const GridVertex& b = grid[t.i1];
        const GridVertex& c = grid[t.i2];
        const GridCornerTables::Row& ra = tables.rows[a.iy];
        const GridCornerTables::Row& rb = tables.rows[b.iy];
        const GridCornerTables::Row& rc = tables.rows[c.iy];
        const GridCornerTables::Column& ca = tables.columns[a.ix];
        const GridCornerTables::Column& cb = tables.columns[b.ix];
        const GridCornerTables::Column& cc = tables.columns[c.ix];
        int line = 0, lineEnd = 0;
        if (!conservative) {
            // The row scan's first line and the end of its last, and its
            // first and last cell, as WritesNothing finds them.
            line = std::min({ra.lineFirst, rb.lineFirst, rc.lineFirst});
            lineEnd = std::max({ra.lineEnd, rb.lineEnd, rc.lineEnd});
            if (line >= lineEnd || lineEnd <= 0 || line >= height)
                continue;
            const int firstCell = std::max(std::min({ca.cellFirst, cb.cellFirst, cc.cellFirst}), 0);
            const int lastCell =
                std::min(std::max({ca.cellLast, cb.cellLast, cc.cellLast}), width - 1);
            if (lastCell < firstCell)
                continue;
            // Most triangles of a large mesh on a coarse frame that get this
            // far have one row centre and one cell centre within reach, and
            // half of them miss it.
            if (lineEnd - line == 1 && lastCell == firstCell) {
                const ScanPoint corners[3] = {{ra.u, ca.v, 0}, {rb.u, cb.v, 0}, {rc.u, cc.v, 0}};
                if (ClearOfPoint(corners, line + 0.5, firstCell + 0.5))
                    continue;
            }
        }
        const double la = tables.layers[a.iz], lb = tables.layers[b.iz], lc = tables.layers[c.iz];
        const ScanPoint rows[3] = {{ra.u, ca.v, la}, {rb.u, cb.v, lb}, {rc.u, cc.v, lc}};
        if (conservative) {
            const ScanPoint columns[3] = {{ca.v, ra.u, la}, {cb.v, rb.u, lb}, {cc.v, rc.u, lc}};
            ScanInto(rows, columns, 3, width, height, true, target, RaiseCell());
        } else if (lineEnd - line == 1) {
            // One row centre within the frame (the rows before the frame and
            // after it were ruled out above): the walk's two edges for it.
            const int ends[3] = {ra.lineEnd, rb.lineEnd, rc.lineEnd};
            if (underside)
                ScanOneRow(rows, ends, line, width, LowerCell(), cell);
            else
                ScanOneRow(rows, ends, line, width, RaiseCell(), cell);
        } else if (underside) {
            ScanPass(rows, 3, height, width, false, LowerCell(), cell);
        } else {
            ScanPass(rows, 3, height, width, false, RaiseCell(), cell);
        }
    }
}

void CZBuffer::FillUpper(const Database& db, int width, int height, double originX, double originY,
                         double pixelX, double pixelY, uint16_t* target) {
    // Every cell takes the highest of the heights written to it, in any
    // order: a large mesh is filled in parts on several threads, each into a
    // map of its own, and the maps are merged cell by cell. Only where a map
    // costs less than the triangles it takes (a coarse frame, a placement's)
    // are the copies worth it; a fine frame is filled by this thread alone.
    const std::size_t cells = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    const int32_t count = db.m_nTriangles;
    constexpr int64_t kTrianglesAPart = 65536;
    const int parts = m_FillMode == kFillUnderside || !target || cells > std::size_t(count) / 4
                          ? 1
                          : slicerparallel::PartsFor(count, kTrianglesAPart);
    if (parts <= 1) {
        FillTriangles(db, true, width, height, originX, originY, pixelX, pixelY, target,
                      Selection::All, 0, 0, 2);
        return;
    }
    // The parts share one set of the grid's tables.
    const GridCornerTables tables =
        MakeGridCornerTables(db, originX, originY, pixelX, pixelY, m_Bottom, m_LayerT, count);
    std::vector<std::unique_ptr<uint16_t[]>> maps(std::size_t(parts - 1));
    for (auto& map : maps)
        map = std::make_unique<uint16_t[]>(cells); // zeroed
    // The first part fills the target and reports the progress (and so the
    // cancel).
    slicerparallel::RunParts(parts, count, [&](int part, int64_t begin, int64_t end) {
        FillTriangles(db, true, width, height, originX, originY, pixelX, pixelY,
                      part == 0 ? target : maps[std::size_t(part - 1)].get(), Selection::All, 0, 0,
                      part == 0 ? 2 : -1, int32_t(begin), int32_t(end), &tables);
    });
    for (const auto& map : maps)
        for (std::size_t i = 0; i < cells; ++i)
            target[i] = std::max(target[i], map[i]);
}

void CZBuffer::FillLower(const Database& db, int width, int height, double originX, double originY,
                         double pixelX, double pixelY, uint16_t* target, double maxAngle) {
    db.WriteNormals(); // the selection reads them
    const int previous = m_FillMode;
    m_FillMode = kFillUpper;
    const double limit = std::tan(maxAngle * slicermath::kDegreesToRadians);
    const double high = maxAngle > 0 ? limit * limit : HUGE_VAL;
    FillTriangles(db, true, width, height, originX, originY, pixelX, pixelY, target,
                  Selection::Lower, 0, high, 3);
    m_FillMode = previous;
}

void CZBuffer::FillVertical(const Database& db, int width, int height, double originX,
                            double originY, double pixelX, double pixelY, uint16_t* target,
                            double angle, double minAngle) {
    db.WriteNormals(); // the selection reads them
    const int previous = m_FillMode;
    m_FillMode = kFillConservative;
    const double high = std::tan(angle * slicermath::kDegreesToRadians);
    const double low = minAngle == 0 ? 0 : std::tan(minAngle * slicermath::kDegreesToRadians);
    FillTriangles(db, true, width, height, originX, originY, pixelX, pixelY, target,
                  Selection::Vertical, low * low, high * high, 4);
    m_FillMode = previous;
}

void CZBuffer::FillUnderside(const Database& db, int width, int height, double originX,
                             double originY, double pixelX, double pixelY, uint16_t* target) {
    db.WriteNormals(); // the selection reads them
    const int previous = m_FillMode;
    m_FillMode = kFillUnderside;
    FillTriangles(db, true, width, height, originX, originY, pixelX, pixelY, target,
                  Selection::Underside, 0, HUGE_VAL, -1);
    m_FillMode = previous;
}

void CZBuffer::FillForOrientation(const Database& db, int width, int height, double pixelX,
                                  double pixelY, double layerThickness, double originX,
                                  double originY, double bottom, int layerCount,
                                  slicerparallel::LoopTeam* team) {
    m_PixelX = pixelX;
    m_PixelY = pixelY;
    m_LayerT = layerThickness;
    m_Bottom = bottom;
    m_LayerCount = layerCount;
    m_Width = width;
    m_Height = height;
    ResetUpper(width, height);
    if (width <= 0 || height <= 0 || !(pixelX > 0) || !(pixelY > 0) || !(m_LayerT > 0) ||
        !db.m_pVertices || db.m_nTriangles <= 0)
        return;
    // Every cell takes the highest of the heights written to it, in any
    // order: a large mesh is filled in parts, the parts of each thread into a
    // map of its own, and the maps are merged cell by cell (the orientation
    // search fills one map per candidate turn). The maps here are coarse, so
    // the copies cost little.
    const int32_t count = db.m_nTriangles;
    const int32_t vertices = db.m_nVertices;
    const auto range = [](int64_t n, int part, int of) { return int32_t(n * part / of); };
    MapCorners corners(std::max(vertices, 0));
    const MapFrame frame{originX, originY, pixelX, pixelY, m_Bottom, m_LayerT};
    const OrientationFillLoops loops = FillLoops();
    const auto place = [&](int32_t begin, int32_t end) {
        loops.place(db, frame, begin, end, corners);
    };
    const std::size_t cells = std::size_t(m_Width) * std::size_t(m_Height);
    // The first thread's map is the upper map itself.
    std::vector<std::unique_ptr<uint16_t[]>> maps;
    const auto mapOf = [&](int thread) {
        return thread == 0 ? m_pUpper.get() : maps[std::size_t(thread - 1)].get();
    };
    if (team && team->Members() > 0) {
        // Small parts, so that a member the system keeps waiting holds up
        // little of the fill.
        constexpr int32_t kItemsAPart = 2048;
        maps.resize(std::size_t(team->Members()));
        for (auto& map : maps)
            map = std::make_unique<uint16_t[]>(cells); // zeroed
        const int placeParts = std::clamp(vertices / kItemsAPart, 1, 65535);
        team->Run(placeParts, [&](int part, int) {
            place(range(vertices, part, placeParts), range(vertices, part + 1, placeParts));
        });
        const int parts = std::clamp(count / kItemsAPart, 1, 65535);
        team->Run(parts, [&](int part, int worker) {
            loops.scan(db, corners, range(count, part, parts), range(count, part + 1, parts),
                       m_Width, m_Height, mapOf(worker));
        });
    } else {
        constexpr int32_t kTrianglesAPart = 16384;
        const int parts = slicerparallel::PartsFor(count, kTrianglesAPart);
        maps.resize(std::size_t(parts - 1));
        for (auto& map : maps)
            map = std::make_unique<uint16_t[]>(cells); // zeroed
        place(0, vertices);
        slicerparallel::RunParts(parts, count, [&](int part, int64_t begin, int64_t end) {
            loops.scan(db, corners, int32_t(begin), int32_t(end), m_Width, m_Height, mapOf(part));
        });
    }
    uint16_t* upper = m_pUpper.get();
    for (const auto& map : maps)
        for (std::size_t i = 0; i < cells; ++i)
            upper[i] = std::max(upper[i], map[i]);
}
