// The minimum-support orientation search: angle sweeps about X, Y and Z over
// a coarse height map, started from the distribution of the face normals.
#include "OrientSearch.h"
#include "SlicerMath.h"

#include "PrepProgress.h"
#include "SlicerParallel.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/Matrix4x4.h"
#include "VertexTurn.h"
#include "ZBuffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr double kStep = 0.08726646259722222;       // 5 degrees
constexpr double kFineStep = 0.004363323129861111;  // 0.25 degrees
constexpr double kSweepEnd = 6.282185307;           // just below a full turn
constexpr double kSnapWindow = 0.03490658503888889; // 2 degrees
constexpr double kOneDegree = 0.017453292519444445;
// Fine candidates run from -5 to +4.75 degrees: counted, not accumulated, so
// rounding never adds a forty-first one.
constexpr int kFineCandidates = 40;

constexpr float kGridStep = 0.9f;       // mm, the grid the model is searched on
constexpr double kMinWeight = 1e-10;    // squared areas below this carry no direction
constexpr double kHeightWeight = 1e7;   // cost of a millimetre of height
constexpr double kTiny = 0.00001;       // components and limits below this count as 0
constexpr double kSteepRatio = 1600;    // z^2 / (x^2 + y^2) above this: a face looking up or down
constexpr double kTrayShare = 0.1;      // share of the side faces that lines up the tray
constexpr double kBaseMargin = 1000;    // the start's cost is lowered by this ...
constexpr double kRequiredGain = 10000; // ... and must be beaten by this more
constexpr double kRefineGain = 100;     // a further refinement round must gain this
constexpr double kZSweepShare = 0.95;   // a turn about Z must save 5 %

constexpr int kSideBins = 90; // side directions, whole degrees modulo 90
constexpr int kStageOrientating = 11;
constexpr int kProgressModel = 1;

// Every extent of a turned model is at most its diagonal. Beyond this the
// 0.9 mm grid (65536 steps), the 16-bit heights of the 1 mm map and its memory
// (diagonal^2 cells, 50 MB here) stop being meaningful; no printer tray comes
// near it.
constexpr double kMaxSpanMm = 5000;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A turn by `angle` radians about one axis, row-major on column vectors.
void AxisRotation(int axis, double angle, float* R) {
    std::memcpy(R, kIdentity, sizeof kIdentity);
    const float c = float(std::cos(angle));
    const float s = float(std::sin(angle));
    switch (axis) {
    case 0:
        R[5] = c, R[6] = -s, R[9] = s, R[10] = c;
        break;
    case 1:
        R[0] = c, R[2] = s, R[8] = -s, R[10] = c;
        break;
    default:
        R[0] = c, R[1] = -s, R[4] = s, R[5] = c;
        break;
    }
}

double ZeroTiny(double v) {
    return std::fabs(v) < kTiny ? 0.0 : v;
}

// An angle in [0, pi): atan2 plus pi when negative.
double HalfTurnAngle(double a, double b) {
    const double t = std::atan2(a, b);
    return t < 0 ? t + slicermath::kPi : t;
}

// Whole degrees of an angle in [0, pi), as the histograms bin them.
int Degrees(double angle) {
    const int d = int(angle * slicermath::kRadToDeg + 0.5);
    return d < 0 ? 0 : d;
}

// To k * pi/2 when within 2 degrees of it.
double SnapToQuarter(double angle) {
    const int k = int(angle / slicermath::kHalfPi + 0.5);
    const double quarter = k * slicermath::kHalfPi;
    return std::fabs(angle - quarter) < kSnapWindow ? quarter : angle;
}

// The first index of the largest sum.
int HeaviestBin(const std::vector<double>& sums) {
    int best = 0;
    for (int i = 1; i < int(sums.size()); ++i)
        if (sums[i] > sums[best])
            best = i;
    return best;
}

bool IsFinite(const Vertex& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

COrientSearch::COrientSearch(double heightLimit) : m_dLimit(heightLimit) {}

COrientSearch::~COrientSearch() = default;

OrientResult COrientSearch::Refuse(std::string reason) const {
    OrientResult r;
    r.reason = std::move(reason);
    return r;
}

namespace {

// What is wrong with the input, or null.
const char* CheckMatrix(const float* matrix) {
    if (!matrix)
        return "no matrix to orient";
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(matrix[i]))
            return "the matrix holds a value that is not a number";
    return nullptr;
}

// The scene's matrix (columns first) as the database moves by it.
void TransposeInto(const float* matrix, float* T) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            T[r * 4 + c] = matrix[c * 4 + r];
}

const char* CheckSpan(const double* b) {
    const double dx = b[1] - b[0], dy = b[3] - b[2], dz = b[5] - b[4];
    const double span = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(span <= kMaxSpanMm))
        return "the placed model is too large to orient";
    return nullptr;
}

} // namespace

std::string COrientSearch::CheckInput(const Database& db, const float* matrix) const {
    if (const char* problem = CheckMatrix(matrix))
        return problem;
    if (db.m_nTriangles <= 0 || !db.m_pTriangles)
        return "the model has no triangles";
    if (!db.m_pVertices || db.m_nVertices <= 0)
        return "the model has no float vertices";
    // A million triangles are looked over in parts on the slicer's threads.
    constexpr int64_t kItemsAPart = 65536;
    std::atomic<bool> bad{false};
    const int32_t vertices = db.m_nVertices;
    slicerparallel::ForEachPart(db.m_nTriangles, kItemsAPart, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end && !bad.load(std::memory_order_relaxed); ++i) {
            const Triangle& t = db.m_pTriangles[i];
            if (t.i0 < 0 || t.i0 >= vertices || t.i1 < 0 || t.i1 >= vertices || t.i2 < 0 ||
                t.i2 >= vertices)
                bad = true;
        }
    });
    if (bad)
        return "a triangle refers to a vertex the model does not have";
    slicerparallel::ForEachPart(vertices, kItemsAPart, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end && !bad.load(std::memory_order_relaxed); ++i)
            if (!IsFinite(db.m_pVertices[i]))
                bad = true;
    });
    if (bad)
        return "a vertex coordinate is not a number";
    float T[16];
    TransposeInto(matrix, T);
    double b[6];
    db.GetTransformedBounds(b[0], b[1], b[2], b[3], b[4], b[5], T);
    const char* problem = CheckSpan(b);
    return problem ? problem : std::string();
}

// ---- The scene matrix, kept in step with the database ----
//
// The database moves by the transpose of the scene matrix, so a turn R of the
// database is followed by S = S x R^T. For a turn about Z this is the scene's
// own Rotate(0, 0, a); for X and Y the scene's Rotate turns the other way, so
// the matrix composes the transpose directly and always stands for the
// orientation that was measured.

void COrientSearch::Follow(const float* R) {
    float result[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            long double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += (long double)m_fMatrix[r * 4 + k] * (long double)R[c * 4 + k];
            result[r * 4 + c] = float(sum);
        }
    std::memcpy(m_fMatrix, result, sizeof result);
}

void COrientSearch::FollowTurn(Axis axis, double angle) {
    if (angle == 0)
        return;
    float R[16];
    AxisRotation(axis, angle, R);
    Follow(R);
}

void COrientSearch::Transposed(float* T) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            T[r * 4 + c] = m_fMatrix[c * 4 + r];
}

void COrientSearch::TurnedNormal(const float* T, int index, double n[3]) const {
    const Triangle& t = m_pDB->m_pTriangles[index];
    const double x = t.nx, y = t.ny, z = t.nz;
    n[0] = float(T[0] * x + T[1] * y + T[2] * z);
    n[1] = float(T[4] * x + T[5] * y + T[6] * z);
    n[2] = float(T[8] * x + T[9] * y + T[10] * z);
}

// Triangles without area in the model keep the degenerate mark instead of a
// normal; their shape on the search grid is an artefact of the grid and says
// nothing about the model's faces, so they stay out of the histograms.
bool COrientSearch::CountsInHistogram(int index, double& weight) const {
    const Triangle& t = m_pDB->m_pTriangles[index];
    if (t.HasInvalidNormal())
        return false;
    weight = m_pDB->SquaredTriangleArea(t);
    return weight >= kMinWeight;
}

// Each counted triangle's bin, weight and angle (`bin` is given its normal
// turned by T), worked out in parts on the search's team a block at a time;
// `take` then sees them in triangle order, so sums come out as one loop's.
void COrientSearch::ForBinned(const float* T,
                              const std::function<bool(const double*, Binned&)>& bin,
                              const std::function<void(int32_t, const Binned&)>& take) {
    const int32_t count = m_pDB->m_nTriangles;
    constexpr int32_t kBlock = 65536, kTrianglesAPart = 2048;
    std::vector<Binned> bins(std::size_t(std::clamp(count, 0, kBlock)));
    for (int32_t first = 0; first < count; first += kBlock) {
        const int32_t n = std::min(kBlock, count - first);
        const auto work = [&](int32_t begin, int32_t end) {
            for (int32_t i = begin; i < end; ++i) {
                Binned& b = bins[std::size_t(i)];
                double normal[3];
                b.bin = -1;
                if (!CountsInHistogram(first + i, b.weight))
                    continue;
                TurnedNormal(T, first + i, normal);
                if (!bin(normal, b))
                    b.bin = -1;
            }
        };
        const int parts = m_pTeam ? std::max(1, n / kTrianglesAPart) : 1;
        if (parts <= 1)
            work(0, n);
        else
            m_pTeam->Run(parts, [&](int part, int) {
                work(int32_t(int64_t(n) * part / parts), int32_t(int64_t(n) * (part + 1) / parts));
            });
        for (int32_t i = 0; i < n; ++i)
            if (bins[std::size_t(i)].bin >= 0)
                take(first + i, bins[std::size_t(i)]);
    }
}

// ---- Cost of an orientation ----

namespace {

// A model of fewer than two parts of this many vertices turns on the search's
// thread alone.
constexpr int64_t kVerticesAPart = 2048;
// A turn's vertices in parts of at most this many, and at least one part a
// thread of the team: each thread then mostly takes the same part turn after
// turn, whose vertices stay in its own processor's cache (on two processors
// this turns a model of 40 000 vertices a tenth sooner than parts of 4096),
// while a large model's parts stay small enough that a member the system
// keeps waiting holds up little of a turn.
constexpr int64_t kVerticesATurnPart = 32768;

// Every triangle's normal from its corners: a million of them take tens of
// milliseconds in extended precision, so large models share the work out.
void FixNormals(Database& db) {
    Triangle* triangles = db.m_pTriangles.get();
    const Vertex* vertices = db.m_pVertices.get();
    slicerparallel::ForEachPart(db.m_nTriangles, 65536, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            triangles[i].FixNormal(vertices);
    });
}

} // namespace

void COrientSearch::Split() {
    if (m_bSplit)
        return;
    Database& db = *m_pDB;
    const int32_t count = db.m_nVertices;
    m_X.resize(std::size_t(std::max(count, 0)));
    m_Y.resize(m_X.size());
    m_Z.resize(m_X.size());
    // Each height map reads the corners of the triangles in their order, and
    // a welded model numbers its points in an order of its own: numbered
    // again in the order the triangles first use them, the corners a map
    // reads lie side by side in memory instead of all over it. Nothing the
    // search decides depends on the numbering; once an orientation keeps
    // vertices in the old one, it stays.
    std::vector<int32_t> number;
    if (!m_bKept) {
        number.assign(std::size_t(std::max(count, 0)), -1);
        int32_t next = 0;
        for (int32_t t = 0; t < db.m_nTriangles; ++t) {
            const Triangle& triangle = db.m_pTriangles[t];
            for (const int32_t i : {triangle.i0, triangle.i1, triangle.i2})
                if (i >= 0 && i < count && number[std::size_t(i)] < 0)
                    number[std::size_t(i)] = next++;
        }
        for (int32_t& n : number)
            if (n < 0)
                n = next++; // no triangle's: after the others
    }
    for (int32_t i = 0; i < count; ++i) {
        const Vertex& v = db.m_pVertices[i];
        const std::size_t at =
            number.empty() ? std::size_t(i) : std::size_t(number[std::size_t(i)]);
        m_X[at] = v.x, m_Y[at] = v.y, m_Z[at] = v.z;
    }
    if (!number.empty()) {
        const auto renumber = [&](int32_t& i) {
            if (i >= 0 && i < count)
                i = number[std::size_t(i)];
        };
        for (int32_t t = 0; t < db.m_nTriangles; ++t) {
            Triangle& triangle = db.m_pTriangles[t];
            renumber(triangle.i0), renumber(triangle.i1), renumber(triangle.i2);
        }
    }
    m_fLower = 0;
    m_bSplit = true;
    // Renumbered, the database's vertices wait for Join to be written back.
    m_bJoined = number.empty();
}

void COrientSearch::Join() {
    if (!m_bSplit || m_bJoined)
        return;
    Database& db = *m_pDB;
    const double lower = m_fLower;
    for (int32_t i = 0; i < db.m_nVertices; ++i) {
        if (lower != 0)
            m_Z[i] = float(m_Z[i] - lower);
        db.m_pVertices[i] = {m_X[i], m_Y[i], m_Z[i]};
    }
    m_fLower = 0;
    m_bJoined = true;
}

void COrientSearch::Move(const float* R, bool split) {
    Database& db = *m_pDB;
    m_nCurrent = 0; // no measure stands for the model any more
    double* b = m_dBounds;
    if (R && db.m_pVertices && split) {
        Split();
        double m[12];
        std::copy_n(R, 12, m);
        const int32_t count = int32_t(m_X.size());
        // A large model turns in parts on the search's team: each vertex is
        // turned on its own, and the parts' boxes merge into the one a single
        // pass finds (minimum and maximum in any order).
        const int parts =
            m_pTeam ? int(std::clamp<int64_t>((count + kVerticesATurnPart - 1) / kVerticesATurnPart,
                                              m_pTeam->Members() + 1, 65535))
                    : 1;
        std::vector<vertexturn::Box> boxes(static_cast<std::size_t>(parts));
        const vertexturn::Lanes lanes = vertexturn::Widest();
        const float lower = m_fLower;
        const auto turn = [&](int part, int) {
            const int64_t begin = int64_t(count) * part / parts;
            const int64_t end = int64_t(count) * (part + 1) / parts;
            vertexturn::Turn(lanes, m_X.data() + begin, m_Y.data() + begin, m_Z.data() + begin,
                             int32_t(end - begin), m, lower, boxes[std::size_t(part)]);
        };
        if (m_pTeam)
            m_pTeam->Run(parts, turn);
        else
            turn(0, 0);
        vertexturn::Box box;
        for (const vertexturn::Box& part : boxes)
            for (int k = 0; k < 3; ++k) {
                box.lo[k] = std::min(box.lo[k], part.lo[k]);
                box.hi[k] = std::max(box.hi[k], part.hi[k]);
            }
        m_bJoined = false;
        if (count > 0) {
            b[0] = box.lo[0], b[1] = box.hi[0], b[2] = box.lo[1], b[3] = box.hi[1];
            b[4] = box.lo[2], b[5] = box.hi[2];
        } else {
            b[0] = b[2] = b[4] = 1e16;
            b[1] = b[3] = b[5] = -1e16;
        }
        // Standing the model on z = 0 is left to the next pass over the
        // vertices (the next turn's, or whatever reads them first).
        m_fLower = count > 0 ? box.lo[2] : 0.0f;
        return;
    }
    // The database's own form (its grid, before the first turn).
    Join();
    m_bSplit = false;
    if (R)
        db.Transform(R);
    db.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    if (b[4] != 0)
        for (int32_t i = 0; i < db.m_nVertices; ++i)
            db.m_pVertices[i].z = float(db.m_pVertices[i].z - b[4]);
}

void COrientSearch::Turn(Axis axis, double angle) {
    if (angle == 0)
        return;
    float R[16];
    AxisRotation(axis, angle, R);
    Move(R);
}

// A candidate's volume lies between 0 and every cell of its map filled to
// the top layer the volume counts, so its cost lies between its height term
// and that plus the map's whole volume. Most comparisons of the search are
// settled by those bounds alone (a turn that is a millimetre lower wins
// whatever its volume); only the rest need the height map, which is filled
// from the vertices the candidate stood on, so every decision is the one the
// measured costs would give.
COrientSearch::Measure COrientSearch::Evaluate() {
    ReportPrepProgress(kStageOrientating, kProgressModel, m_fFraction);
    const double* b = m_dBounds;
    Measure m;
    m.height = b[5] - b[4];
    m.heightCounts = m_dLimit <= kTiny || m_dLimit <= m.height;
    std::copy_n(b, 4, m.box);
    const int width = MapWidth(b), rows = MapRows(b);
    const int top = int(std::trunc(m.height + 0.5)); // the volume's top layer
    const double topLayers = top > 0 ? (top < 32767 ? top : 32767) : 32767;
    const double most = width > 0 && rows > 0 ? double(width) * rows * topLayers : 0.0;
    const double heightTerm = m.heightCounts ? m.height * kHeightWeight : 0.0;
    m.low = 0.0 + heightTerm;
    m.high = most + heightTerm;
    m.stamp = ++m_nMeasures;
    m_nCurrent = m.stamp;
    return m;
}

COrientSearch::Measure COrientSearch::Cost(const float* R) {
    Move(R);
    return Evaluate();
}

int COrientSearch::MapWidth(const double* b) {
    const int width = int(b[1] - b[0] + 0.5);
    return (width + 31) / 32 * 32;
}

int COrientSearch::MapRows(const double* b) {
    return int(b[3] - b[2] + 0.5);
}

void COrientSearch::Keep(Measure& m) {
    if (m.known || m.vertices)
        return;
    m_bKept = true;
    const int32_t count = m_pDB->m_nVertices;
    // Every vertex is written below: no zeroing first.
    m.vertices = std::make_shared_for_overwrite<Vertex[]>(std::size_t(std::max(count, 1)));
    Vertex* kept = m.vertices.get();
    if (m_bSplit && !m_bJoined) {
        // Straight from the arrays, as Join would write them back: the
        // database's copy is not needed before the next turn.
        const double lower = m_fLower;
        for (int32_t i = 0; i < count; ++i)
            kept[i] = {m_X[i], m_Y[i], lower != 0 ? float(m_Z[i] - lower) : m_Z[i]};
    } else {
        std::copy_n(m_pDB->m_pVertices.get(), count, kept);
    }
}

void COrientSearch::Measured(Measure& m) {
    if (m.known)
        return;
    Database& db = *m_pDB;
    const double* b = m.box;
    CZBuffer map;
    const auto fill = [&] {
        map.FillForOrientation(db, MapWidth(b), MapRows(b), 1.0, 1.0, 1.0, b[0], b[2], 0.0,
                               int(std::ceil(m.height + 0.5)), m_pTeam.get());
    };
    if (m.vertices) {
        // The database lends its vertex array to the candidate's for the fill.
        std::unique_ptr<Vertex[]> current = std::move(db.m_pVertices);
        db.m_pVertices.reset(m.vertices.get());
        struct GiveBack {
            Database& db;
            std::unique_ptr<Vertex[]>& current;
            ~GiveBack() {
                (void)db.m_pVertices.release();
                db.m_pVertices = std::move(current);
            }
        } giveBack{db, current};
        fill();
    } else if (m.stamp == m_nCurrent) {
        Join();
        fill();
    } else {
        throw std::logic_error("a candidate was left unmeasured after the model moved on");
    }
    float unused;
    m.volume = map.VolumeBetween(unused, 0, m.height);
    m.cost = m.volume + (m.heightCounts ? m.height * kHeightWeight : 0.0);
    m.low = m.high = m.cost;
    m.known = true;
    m.vertices.reset();
}

bool COrientSearch::Below(Measure& a, Measure& b, double share) {
    if (a.high < share * b.low)
        return true;
    if (a.low >= share * b.high)
        return false;
    Measured(a);
    Measured(b);
    return a.cost < share * b.cost;
}

// ---- Sweeps ----

double COrientSearch::Sweep(Axis axis, Measure& best, bool fivePercent) {
    float R[16];
    AxisRotation(axis, kStep, R);
    // A turn about Z must beat 95 % of the best.
    const double share = fivePercent ? kZSweepShare : 1.0;
    double remembered = 0;
    int last = 0;
    for (int k = 1; k * kStep < kSweepEnd; ++k) {
        Measure candidate = Cost(R);
        if (Below(candidate, best, share)) {
            Keep(candidate);
            best = std::move(candidate);
            remembered = k * kStep;
        }
        last = k;
    }
    Turn(axis, remembered - last * kStep);
    if (!fivePercent) {
        best = Evaluate();
        Keep(best);
    }
    return remembered;
}

double COrientSearch::FineSweep(Axis axis, Measure& best) {
    float first[16], R[16];
    AxisRotation(axis, -kStep, first);
    AxisRotation(axis, kFineStep, R);
    double remembered = 0;
    double at = 0;
    for (int k = 0; k < kFineCandidates; ++k) {
        at = -kStep + k * kFineStep;
        Measure candidate = Cost(k == 0 ? first : R);
        if (Below(candidate, best, 1.0)) {
            Keep(candidate);
            best = std::move(candidate);
            remembered = at;
        }
    }
    Turn(axis, remembered - at);
    return remembered;
}

COrientSearch::Measure COrientSearch::Refine(Measure best) {
    const double ax = Sweep(kAxisX, best, false);
    const double ay = Sweep(kAxisY, best, false);
    if (ax > kOneDegree) {
        // A turn about X was found: try the other order of the two sweeps
        // from the start and keep the cheaper result.
        Measure c1 = std::move(best);
        Turn(kAxisY, -ay);
        Turn(kAxisX, -ax);
        best = Evaluate();
        Keep(best);
        const double ay2 = Sweep(kAxisY, best, false);
        const double ax2 = Sweep(kAxisX, best, false);
        if (Below(c1, best, 1.0)) {
            Turn(kAxisX, -ax2);
            Turn(kAxisY, -ay2);
            Turn(kAxisX, ax);
            Turn(kAxisY, ay);
            best = Evaluate();
            Keep(best);
            FollowTurn(kAxisX, ax);
            FollowTurn(kAxisY, ay);
        } else {
            FollowTurn(kAxisY, ay2);
            FollowTurn(kAxisX, ax2);
        }
    } else {
        FollowTurn(kAxisX, ax);
        FollowTurn(kAxisY, ay);
        FollowTurn(kAxisX, Sweep(kAxisX, best, false));
    }
    FollowTurn(kAxisZ, Sweep(kAxisZ, best, true));
    FollowTurn(kAxisX, FineSweep(kAxisX, best));
    FollowTurn(kAxisY, FineSweep(kAxisY, best));
    return best;
}

// ---- Start from the face normals ----

// The side faces (not looking up or down) by their direction about the
// vertical, in whole degrees modulo 90, in triangle order.
void COrientSearch::ForSideFaces(const float* T,
                                 const std::function<void(int32_t, const Binned&)>& take) {
    ForBinned(
        T,
        [&](const double* n, Binned& b) {
            const double flat = n[0] * n[0] + n[1] * n[1];
            if (flat > 0 ? n[2] * n[2] / flat > kSteepRatio : n[2] != 0)
                return false;
            b.angle = HalfTurnAngle(ZeroTiny(n[0]), ZeroTiny(n[1]));
            b.bin = Degrees(b.angle) % kSideBins;
            return true;
        },
        take);
}

COrientSearch::Measure COrientSearch::InitialOrientation() {
    Join(); // the weights are read from the vertices
    float T[16];
    Transposed(T);

    // The heaviest direction of the normals, on a 1-degree grid of two angles.
    constexpr int kBins = 180 * 180;
    std::vector<double> sums(kBins, 0.0), heaviest(kBins, 0.0);
    std::vector<int32_t> owner(kBins, -1);
    ForBinned(
        T,
        [&](const double* n, Binned& b) {
            const double x = ZeroTiny(n[0]), y = ZeroTiny(n[1]), z = ZeroTiny(n[2]);
            const int k = Degrees(HalfTurnAngle(x, z)) % 180;
            const int j = Degrees(HalfTurnAngle(x, y)) % 180;
            b.bin = j + 180 * k;
            return true;
        },
        [&](int32_t i, const Binned& b) {
            sums[b.bin] += b.weight;
            if (b.weight > heaviest[b.bin]) {
                heaviest[b.bin] = b.weight;
                owner[b.bin] = i;
            }
        });
    const int top = owner[HeaviestBin(sums)];
    if (top >= 0) {
        double n[3];
        TurnedNormal(T, top, n);
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double bx = ZeroTiny(n[0] / length), by = ZeroTiny(n[1] / length),
                     bz = ZeroTiny(n[2] / length);
        if (by != 0) {
            // Turns that direction onto the vertical (downwards once the
            // turn is made proper), then a quarter turn about X stands it
            // along Y.
            const double m = std::sqrt(by * by + bz * bz);
            float A[16] = {float(m),
                           float(-bx * by / m),
                           float(-bx * bz / m),
                           0,
                           0,
                           float(-bz / m),
                           float(by / m),
                           0,
                           float(bx),
                           float(by),
                           float(bz),
                           0,
                           0,
                           0,
                           0,
                           1};
            if (Determinant4x4(A) < 0)
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        A[r * 4 + c] = -A[r * 4 + c];
            Move(A);
            Follow(A);
            const float quarterX[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
            Move(quarterX);
            Follow(quarterX);
            Transposed(T);
        }
    }

    Join(); // the weights below are read from the vertices
    // The heaviest direction of the side faces about the vertical.
    std::vector<double> sideSums(kSideBins, 0.0), sideHeaviest(kSideBins, 0.0),
        sideAngle(kSideBins, 0.0);
    ForSideFaces(T, [&](int32_t, const Binned& b) {
        sideSums[b.bin] += b.weight;
        if (b.weight > sideHeaviest[b.bin]) {
            sideHeaviest[b.bin] = b.weight;
            sideAngle[b.bin] = b.angle;
        }
    });
    const double theta = SnapToQuarter(sideAngle[HeaviestBin(sideSums)]);
    FollowTurn(kAxisZ, theta);
    float R[16];
    AxisRotation(kAxisZ, theta, R);
    return Cost(R);
}

// ---- The whole search ----

bool COrientSearch::OrientModel(Measure& outcome, bool onGrid) {
    Database& db = *m_pDB;
    if (!onGrid) {
        // The caller's turn into place has stood the model on z = 0 and left
        // its box.
        const double* b = m_dBounds;
        db.m_dOriginX = b[0];
        db.m_dOriginY = b[2];
        // The database itself changes form: the split arrays go.
        Join();
        m_bSplit = false;
        db.QuantizeVertices(kGridStep, kGridStep, kGridStep, kGridStep);
    }
    db.RemoveSmallTriangles();
    // A large model is turned and its height maps filled by a team of
    // threads for the search; members that spin between turns want a
    // processor each.
    const int64_t parts = db.m_nVertices / kVerticesAPart;
    const int members =
        int(std::min<int64_t>({int64_t(slicerparallel::UsableProcessors()), 8, parts}) - 1);
    if (members > 0)
        m_pTeam = std::make_unique<slicerparallel::LoopTeam>(members);
    bool anyFace = false;
    for (int32_t i = 0; i < db.m_nTriangles && !anyFace; ++i) {
        double w;
        anyFace = CountsInHistogram(i, w);
    }
    if (!anyFace)
        return false;

    m_fFraction = 0;
    ReportPrepProgress(kStageOrientating, kProgressModel, m_fFraction);
    Measure start = Cost(kIdentity);
    Measured(start);
    const double base = start.cost - kBaseMargin;
    float saved[16];
    std::memcpy(saved, m_fMatrix, sizeof saved);

    Measure c = InitialOrientation();
    Keep(c);
    m_fFraction = 0.5f;
    ReportPrepProgress(kStageOrientating, kProgressModel, m_fFraction);
    // The few decisions outside the sweeps take the measured costs.
    Measured(c);
    Measure d = c;
    if (c.cost > kTiny)
        for (;;) {
            d = Refine(c);
            Measured(d);
            if (!(d.cost < c.cost - kRefineGain && d.cost > kTiny))
                break;
            c = d;
        }
    if (d.cost + kRequiredGain < base) {
        outcome = Cost(kIdentity);
        Measured(outcome);
    } else {
        // Not worth a change: the starting matrix stays (the database does
        // not follow it back, nothing reads its vertices any more).
        std::memcpy(m_fMatrix, saved, sizeof saved);
        outcome = start;
    }
    return true;
}

// The heaviest direction of the side faces in the final orientation, when it
// holds more than a tenth of their weight; 0 otherwise.
double COrientSearch::TrayAlignment() {
    float T[16];
    Transposed(T);
    std::vector<double> sums(kSideBins, 0.0), heaviest(kSideBins, 0.0), angle(kSideBins, 0.0);
    double total = 0;
    ForSideFaces(T, [&](int32_t, const Binned& b) {
        sums[b.bin] += b.weight;
        total += b.weight;
        if (b.weight > heaviest[b.bin]) {
            heaviest[b.bin] = b.weight;
            angle[b.bin] = b.angle;
        }
    });
    const int top = HeaviestBin(sums);
    return sums[top] > kTrayShare * total ? angle[top] : 0.0;
}

OrientResult COrientSearch::OrientInPlace(Database& db, float* matrix) {
    // A mesh the host holds, which the database only noted, goes straight
    // onto the search's grid in its place: the search never reads the
    // million triangles the grid collapses, so their copy and normals are
    // never made. The host checked its numbers; the rest is checked here.
    bool onGrid = false;
    double box[6];
    if (db.HasDeferredTake()) {
        if (const char* problem = CheckMatrix(matrix))
            return Refuse(problem);
        float T[16];
        TransposeInto(matrix, T);
        onGrid = db.TakeDeferredOntoGrid(T, kGridStep, kGridStep, box);
        if (onGrid) {
            if (const char* problem = CheckSpan(box))
                return Refuse(problem);
        } else if (db.TakeDeferred() != Database::kRead) {
            return Refuse("not enough memory for the model");
        }
    }
    if (!onGrid) {
        std::string problem = CheckInput(db, matrix);
        if (!problem.empty())
            return Refuse(std::move(problem));
    }
    m_pDB = &db;
    std::memcpy(m_fMatrix, matrix, sizeof m_fMatrix);
    if (onGrid) {
        // Where the turn into place below would have left the model.
        std::copy_n(box, 6, m_dBounds);
        m_nCurrent = 0;
    } else {
        FixNormals(db);
        float T[16];
        Transposed(T);
        // Once, before the model is brought onto the search's grid: in place,
        // without a second copy of a large model's vertices.
        Move(T, false);
    }

    Measure outcome;
    const bool oriented = OrientModel(outcome, onGrid);
    if (!oriented) {
        m_pTeam.reset();
        m_pDB = nullptr;
        return Refuse("the model has no face with an area to orient by");
    }
    // Line the model up with the tray about the vertical.
    Join();
    FollowTurn(kAxisZ, SnapToQuarter(TrayAlignment()));
    // Cells that are integers but for rounding become exact integers.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float& cell = m_fMatrix[r * 4 + c];
            const double whole = std::round(double(cell));
            if (std::fabs(cell - whole) < kTiny)
                cell = float(whole) + 0.0f;
        }
    std::memcpy(matrix, m_fMatrix, sizeof m_fMatrix);
    m_pDB = nullptr;
    m_pTeam.reset();

    OrientResult r;
    r.result = 1;
    r.height = outcome.height;
    r.volume = outcome.volume;
    r.cost = outcome.cost;
    return r;
}

OrientResult COrientSearch::OrientCopy(Database& db, float* matrix) {
    if (db.TakeDeferred() != Database::kRead)
        return Refuse("not enough memory for the model");
    std::string problem = CheckInput(db, matrix);
    if (!problem.empty())
        return Refuse(std::move(problem));
    for (int32_t i = 0; i < db.m_nTriangles; ++i)
        db.m_pTriangles[i].FixNormal(db.m_pVertices.get());
    Database copy(db.m_nProgressId);
    copy.Copy(db);
    return OrientInPlace(copy, matrix);
}
