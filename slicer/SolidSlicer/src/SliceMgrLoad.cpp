// Loading a model and placing it in tray coordinates: the mesh and SLC file
// paths and the placement of a mesh before its slicing set-up.
#include "SliceMgr.h"
#include "SlicerMath.h"

#include "ConvexHull.h"
#include "PrepProgress.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/Matrix4x4.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SLCDatabase.h"
#include "platform/Debug.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

namespace {

// Vertices of the grid form are 16-bit grid numbers.
constexpr double kGridLimit = 65535.0;
// A slicing rectangle is addressed by 16-bit rows and columns in the height
// lists; larger frames are refused instead of silently losing support.
constexpr double kMaxFramePixels = 65535.0;
// The largest build tray a model may be prepared for when the caller names
// none, mm: a few stray vertices far apart must not set up frames of
// gigabytes before anything is refused.
constexpr double kLargestTrayXY = 1000.0;
constexpr double kLargestTrayZ = 1000.0;

struct Box {
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    bool IsFinite() const {
        for (double v : {minX, maxX, minY, maxY, minZ, maxZ})
            if (!std::isfinite(v) || std::fabs(v) > 1e15)
                return false;
        return true;
    }
};

Box TransformedBounds(const Database& db, const float* m, Vertex* highest = nullptr) {
    Box b;
    db.GetTransformedBounds(b.minX, b.maxX, b.minY, b.maxY, b.minZ, b.maxZ, m, highest);
    return b;
}

Box Bounds(const Database& db) {
    Box b;
    db.GetBounds(b.minX, b.maxX, b.minY, b.maxY, b.minZ, b.maxZ);
    return b;
}

void ScaleMatrix(const SliceProperties& p, float* s) {
    slicermath::Identity(s);
    s[0] = float(double(p.ScaleX));
    s[5] = float(double(p.ScaleY));
    s[10] = float(double(p.ScaleZ));
}

// r = a x b (both row-major 4x4).
void Product(const float* a, const float* b, float* r) {
    float t[16];
    std::copy_n(a, 16, t);
    MultiplyMatrix4x4(t, b);
    std::copy_n(t, 16, r);
}

void RotationZ(double angle, float* r) {
    slicermath::Identity(r);
    const double c = std::cos(angle), s = std::sin(angle);
    r[0] = float(c);
    r[1] = float(-s);
    r[4] = float(s);
    r[5] = float(c);
}

// The text a reader's result code is reported with.
const char* ReadFailureText(int code) {
    switch (code) {
    case 2:
        return "Insufficient memory to read model file";
    case 3:
        return "Can\x92t read model file";
    case 4:
        return "Syntax error while parsin model file";
    case 7:
        return "Wrong geometry has been detected";
    default:
        return "";
    }
}

bool IsCancel(const char* text) {
    return text && std::string(text) == "Cancel";
}

// The grid a model of box b is sliced on: its steps, and the height above
// which a vertex stays off the bottom layer.
struct SlicingGrid {
    double x, y, z, keep;
};

SlicingGrid SlicingGridOf(const Box& b, const SliceProperties& p, bool full) {
    const double px = p.PixelSizeX, py = p.PixelSizeY, t = p.LayerThickness;
    const double q = (b.maxY - b.minY) / (py / 4) >= 65536.0 ? 2.0 : 4.0;
    return {px / 2, py / q, t / 2, full ? t / 2 : 0.01};
}

// Grid numbers are 16-bit: a model past 65535 steps would wrap onto itself.
bool FitsTheGrid(const Box& b, const SlicingGrid& g) {
    return !(!(g.x > 0) || !(g.y > 0) || !(g.z > 0) || (b.maxX - b.minX) / g.x >= kGridLimit ||
             (b.maxY - b.minY) / g.y >= kGridLimit || b.maxZ / g.z >= kGridLimit);
}

} // namespace

void CSliceMgr::TakeCallerMatrix(const float* matrix) {
    // The caller's matrix is column-major; ours keeps the translation in 3, 7, 11.
    if (!matrix) {
        slicermath::Identity(m_Transform);
    } else {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m_Transform[j + 4 * i] = matrix[4 * j + i];
    }
    std::copy_n(m_Transform, 16, m_Matrix);
}

int CSliceMgr::LoadMeshModel(const char* path, int& layers, const float* matrix,
                             SliceProperties* props, bool full, float thinWallRef) {
    m_sReason.clear();
    layers = 0;
    if (!props) {
        Fail("no slicing record");
        return 0;
    }
    auto db = std::make_unique<Database>(int(props->ModelId));
    try {
        // Where the application already holds the file's mesh, its shared
        // corners: the preparation welds them into the same database as the
        // file's facets, as it does a scene node's. The read only notes such
        // a mesh: the placement takes it from there.
        int read;
        {
            const Database::DeferHeldTakes defer(true);
            read = db->ReadModelMesh(path ? path : "");
        }
        if (read != Database::kRead) {
            const char* text = ReadFailureText(read);
            m_sReason = *text ? text : "the model file cannot be read";
            if (!db->ReadError().empty())
                m_sReason += ": " + db->ReadError();
            throw text;
        }
        return PrepareModel(std::move(db), layers, matrix, props, 100.0f, 0.0f, 0.0f, thinWallRef,
                            full, false, false, 0.0f, 0.0f, 0.0f);
    } catch (const char* text) {
        m_pDatabase.reset();
        return Failed(IsCancel(text) ? "cancelled" : "reading the model file", text);
    } catch (const std::bad_alloc&) {
        m_pDatabase.reset();
        return Failed("out of memory while reading the model file", nullptr);
    } catch (...) {
        m_pDatabase.reset();
        return Failed("reading the model file", nullptr);
    }
}

int CSliceMgr::PrepareModel(std::unique_ptr<Database> db, int& layers, const float* matrix,
                            SliceProperties* props, float orientLimit, float trayX, float trayY,
                            float thinWallRef, bool full, bool /*reserved*/, bool check,
                            float checkStepX, float checkStepY, float checkStepZ) {
    m_sReason.clear();
    layers = 0;
    FreeSliceData();
    m_pSlcDatabase.reset();
    m_pDatabase = std::move(db);
    try {
        if (!m_pDatabase || !props) {
            Fail("no model to prepare");
            return 0;
        }
        if (trayX > 0 && trayY > 0)
            SetTrayLimit(trayX, trayY);
        Database& d = *m_pDatabase;
        const double px = props->PixelSizeX, py = props->PixelSizeY, t = props->LayerThickness;
        if (!(px > 0) || !(py > 0) || !(t > 0)) {
            // A refused model keeps its mesh as read.
            if (d.TakeDeferred() != Database::kRead)
                throw std::bad_alloc();
            Fail("the record's pixel sizes and layer thickness must be positive");
            return 0;
        }
        float T[16];
        // A held mesh the read only noted goes straight to the grid form
        // where the placement moves it as a whole (no footprint turn, no
        // mesh check) and nothing would refuse it; else it is copied first.
        bool placed = false;
        if (d.HasDeferredTake()) {
            placed = !check && orientLimit >= 2 * slicermath::kPi &&
                     PlaceHeldMesh(d, matrix, *props, full, T);
            if (!placed && d.TakeDeferred() != Database::kRead)
                throw std::bad_alloc();
        }
        if (!placed) {
            if (d.m_nTriangles <= 0 || d.m_nVertices <= 0) {
                Fail("the model has no triangles");
                return 0;
            }
            PlaceMesh(d, matrix, *props, orientLimit, trayX, trayY, full, T);
            if (!m_sReason.empty())
                return 0;

            bool checkOnly = false;
            if (!QuantizeForSlicing(d, *props, full, check, checkStepX, checkStepY, checkStepZ,
                                    checkOnly))
                return 0;
            if (checkOnly)
                return 1;
        }

        // Step 10: bounds of the grid form; a preview keeps the float bottom.
        const Box grid = Bounds(d);
        const double floatMinZ = m_Bounds[4];
        m_Bounds[0] = grid.minX, m_Bounds[1] = grid.maxX, m_Bounds[2] = grid.minY;
        m_Bounds[3] = grid.maxY, m_Bounds[5] = grid.maxZ;
        m_Bounds[4] = full ? grid.minZ : floatMinZ;

        if (!FitSlicingRect(*props, full, layers))
            return 0;
        if (!SetUpSlicing(layers, *props, thinWallRef, full)) {
            FreeSliceData();
            return 0;
        }
        if (full) {
            if (GetCancel())
                throw "Cancel";
            ReportPrepProgress(10, props->ModelId, 1.0f);
        }
        return 1;
    } catch (const char* text) {
        FreeSliceData();
        return Failed(IsCancel(text) ? "cancelled" : "preparing the model", text);
    } catch (const std::bad_alloc&) {
        FreeSliceData();
        return Failed("out of memory while preparing the model", nullptr);
    } catch (...) {
        FreeSliceData();
        return Failed("preparing the model", nullptr);
    }
}

// Steps 2 to 4 of the placement: a preview's lift and the scale about the
// lower corner of the caller's matrix (m_Transform, moved as well). T
// receives the matrix the vertices go through; false where the model's box
// is not finite.
bool CSliceMgr::PlacementMatrix(const Database& d, const SliceProperties& props, bool full,
                                float* T, float* boxMatrix, double* box) {
    Box b0 = TransformedBounds(d, m_Transform);
    if (!b0.IsFinite())
        return false;
    if (!full && b0.minZ < 0) {
        // A preview lifts a model that reaches below the tray to z = 1.
        m_Transform[11] = float(double(m_Transform[11]) - b0.minZ + 1.0);
        b0 = TransformedBounds(d, m_Transform);
    }

    float S[16];
    ScaleMatrix(props, S);
    Product(S, m_Transform, T);
    // A scale of 1 leaves the matrix as it was (to the sign of a zero): the
    // box is the one just made.
    const Box scaled =
        std::memcmp(T, m_Transform, sizeof m_Transform) == 0 ? b0 : TransformedBounds(d, T);
    double dx = b0.minX - scaled.minX, dy = b0.minY - scaled.minY, dz = b0.minZ - scaled.minZ;
    if (props.BaseShift && full) {
        dx = props.BaseShiftX;
        dy = props.BaseShiftY;
        dz = props.BaseShiftZ;
    }
    if (boxMatrix && box) {
        std::copy_n(m_Transform, 16, boxMatrix);
        const double b[6] = {b0.minX, b0.maxX, b0.minY, b0.maxY, b0.minZ, b0.maxZ};
        std::copy_n(b, 6, box);
    }
    // The scale keeps the model's lower corner where the caller's matrix put it.
    for (auto [k, delta] : {std::pair{3, dx}, std::pair{7, dy}, std::pair{11, dz}}) {
        m_Transform[k] = float(double(m_Transform[k]) + delta);
        T[k] = float(double(T[k]) + delta);
    }
    return true;
}

// PlaceMesh and QuantizeForSlicing of a held mesh the read only noted, for a
// placement without a footprint turn or a mesh check, in one go: the same
// matrix, bounds, grid and normals. False (nothing taken) where a step would
// refuse the model or memory is short: the copy then goes the usual way and
// says what is at fault.
bool CSliceMgr::PlaceHeldMesh(Database& d, const float* matrix, const SliceProperties& props,
                              bool full, float* T) {
    std::fill_n(m_Bounds, 6, 0.0);
    m_BoxAngle = 0;
    TakeCallerMatrix(matrix);
    const bool flip = Determinant4x4(m_Transform) < 0;
    float boxMatrix[16];
    double box[6];
    if (!PlacementMatrix(d, props, full, T, boxMatrix, box))
        return false;
    // Unscaled and unshifted, the model goes where its box was made for.
    const Box placed = std::memcmp(T, boxMatrix, sizeof boxMatrix) == 0
                           ? Box{box[0], box[1], box[2], box[3], box[4], box[5]}
                           : TransformedBounds(d, T);
    if (!placed.IsFinite() || (full && placed.minZ < -props.LayerThickness / 2))
        return false;
    float inverse[16];
    if (!InvertMatrix4x4(T, inverse))
        return false;
    TransposeMatrix4x4(inverse);
    const SlicingGrid grid = SlicingGridOf(placed, props, full);
    // A footprint's height map reads the corners alone: its normals wait
    // until something asks for them (the fills that choose by facing, the
    // volumes), which a placement's footprint seldom does.
    if (!FitsTheGrid(placed, grid) ||
        !d.TakeDeferredPlaced(T, flip, inverse, float(grid.x), float(grid.y), float(grid.z),
                              float(grid.keep), placed.minX, placed.minY, m_bFootprintOnly))
        return false;
    m_Bounds[0] = placed.minX, m_Bounds[1] = placed.maxX, m_Bounds[2] = placed.minY;
    m_Bounds[3] = placed.maxY, m_Bounds[4] = placed.minZ, m_Bounds[5] = placed.maxZ;
    std::copy_n(T, 16, m_Transform);
    return true;
}

// Steps 1 to 8 of the placement: caller matrix, lift of a preview, scale about
// the lower corner, optional footprint turn, normals. T receives the
// transform the vertices went through; m_Transform keeps it as well.
void CSliceMgr::PlaceMesh(Database& d, const float* matrix, const SliceProperties& props,
                          float orientLimit, float trayX, float trayY, bool full, float* T) {
    if (!d.m_pVertices) {
        // A grid-form database goes back to floats before it is placed.
        float id[16];
        slicermath::Identity(id);
        d.Transform(id);
    }
    std::fill_n(m_Bounds, 6, 0.0);
    m_BoxAngle = 0;
    TakeCallerMatrix(matrix);
    for (int32_t i = 0; i < d.m_nVertices; ++i) {
        const Vertex& v = d.m_pVertices[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            Fail("the model has coordinates that are not finite");
            return;
        }
    }
    if (Determinant4x4(m_Transform) < 0)
        d.FlipOrientation();
    if (!PlacementMatrix(d, props, full, T)) {
        Fail("the model has coordinates that are not finite");
        return;
    }

    d.Transform(T);
    const Box placed = Bounds(d);
    if (!placed.IsFinite()) {
        Fail("the placed model has coordinates that are not finite");
        return;
    }
    // Grid heights count from the tray up: a model below it would be squashed flat.
    if (full && placed.minZ < -props.LayerThickness / 2) {
        Fail("the placed model reaches below the tray");
        return;
    }
    m_Bounds[0] = placed.minX, m_Bounds[1] = placed.maxX, m_Bounds[2] = placed.minY;
    m_Bounds[3] = placed.maxY, m_Bounds[4] = placed.minZ, m_Bounds[5] = placed.maxZ;
    d.m_dOriginX = placed.minX;
    d.m_dOriginY = placed.minY;

    const double angle = TurnFootprint(d, props, orientLimit, trayX, trayY);
    if (std::fabs(angle) >= orientLimit) {
        m_BoxAngle = float(angle);
        float R[16];
        RotationZ(angle, R);
        const Box before = Bounds(d);
        const Box turned = TransformedBounds(d, R);
        R[3] = float(before.minX - turned.minX);
        R[7] = float(before.minY - turned.minY);
        d.Transform(R);
        Product(R, T, T);
        const Box after = Bounds(d);
        m_Bounds[0] = after.minX, m_Bounds[1] = after.maxX, m_Bounds[2] = after.minY;
        m_Bounds[3] = after.maxY, m_Bounds[4] = after.minZ, m_Bounds[5] = after.maxZ;
        d.m_dOriginX = after.minX;
        d.m_dOriginY = after.minY;
    }
    // The full placement, as GetTansformMatrix reports it.
    std::copy_n(T, 16, m_Transform);

    float inverse[16];
    if (!InvertMatrix4x4(T, inverse)) {
        Fail("the placement matrix is singular (a scale of 0?)");
        return;
    }
    TransposeMatrix4x4(inverse);
    d.TransformNormals(inverse);
}

// Steps 5 and 6: the turn about Z that fits the footprint into the tray, and
// the half turn that puts the model's top towards the low x side.
double CSliceMgr::TurnFootprint(Database& d, const SliceProperties& props, float orientLimit,
                                float trayX, float trayY) {
    const double P = orientLimit;
    const double px = props.PixelSizeX, py = props.PixelSizeY, t = props.LayerThickness;
    const Box b = Bounds(d);
    const double ex = b.maxX - b.minX, ey = b.maxY - b.minY;
    const double fitA = trayY - py / 2, fitB = trayX - px;
    double angle = 0;
    if (P < 1.57079632675 &&
        (std::min(fitA, fitB) < std::min(ey, ex) || std::max(fitA, fitB) < std::max(ey, ex))) {
        // Snapped and welded first, so the hull sees few, clean points.
        if ((b.maxX - b.minX) / (px / 4) >= kGridLimit ||
            (b.maxY - b.minY) / (px / 4) >= kGridLimit || b.maxZ / (t / 2) >= kGridLimit) {
            Fail("the model is too large for the slicing grid");
            return 0;
        }
        d.QuantizeVertices(float(px / 4), float(px / 4), float(t / 2), 0.01f);
        float id[16];
        slicermath::Identity(id);
        d.Transform(id);
        ConvexHull hull;
        if (!hull.Build(d.m_pVertices.get(), d.m_nVertices, float(px / 4)) ||
            hull.Edges().empty()) {
            platform::debug::Print("Error in quickHull\r\n");
        } else {
            angle = hull.TrayFitAngle(trayX - 2 * px, trayY - 2 * py, P);
        }
    } else if (P < 1.57179632675 && ey > std::min(fitA, fitB)) {
        angle = 1.5707964;
    }

    if (P < 2 * slicermath::kPi) {
        auto turnedTopIsHigh = [&](double a) {
            float R[16];
            RotationZ(a, R);
            Vertex top{0, 0, 0};
            const Box r = TransformedBounds(d, R, &top);
            return top.x > (r.minX + r.maxX) / 2;
        };
        if (std::fabs(angle) >= P) {
            if (turnedTopIsHigh(angle))
                angle += slicermath::kPi;
        } else {
            // Vertices within half a layer of the top: the least and greatest x.
            double least = 1e300, greatest = -1e300;
            for (int32_t i = 0; i < d.m_nVertices; ++i) {
                const Vertex& v = d.m_pVertices[i];
                if (std::fabs(double(v.z)) >= b.maxZ - t / 2) {
                    least = std::min(least, double(v.x));
                    greatest = std::max(greatest, double(v.x));
                }
            }
            if (greatest >= least && b.maxX - greatest < least - b.minX) {
                angle += slicermath::kPi;
                if (std::fabs(angle) >= P && turnedTopIsHigh(angle))
                    angle += slicermath::kPi;
            }
        }
    }
    return angle;
}

// Step 9: the mesh check, and the grid form the slicing works on.
bool CSliceMgr::QuantizeForSlicing(Database& d, const SliceProperties& props, bool full, bool check,
                                   float sx, float sy, float sz, bool& checkOnly) {
    const double px = props.PixelSizeX, py = props.PixelSizeY, t = props.LayerThickness;
    const Box b = Bounds(d);
    auto quantize = [&](double stepX, double stepY, double stepZ, double keep) {
        if (!FitsTheGrid(b, {stepX, stepY, stepZ, keep}))
            return Fail("the model is too large for the slicing grid");
        d.QuantizeVertices(float(stepX), float(stepY), float(stepZ), float(keep));
        return true;
    };
    const SlicingGrid slicing = SlicingGridOf(b, props, full);
    const double q = (b.maxY - b.minY) / (py / 4) >= 65536.0 ? 2.0 : 4.0;
    if (!check)
        return quantize(slicing.x, slicing.y, slicing.z, slicing.keep);

    d.m_bCheckPass = 1;
    const bool topDown = d.IsTopFacingDown();
    if (sx == 0) {
        if (!quantize(px / 2, py / 2, t, t))
            return false;
        d.CheckConnectivity(m_CheckCount[0], m_CheckCount[1], m_CheckCount[2]);
        checkOnly = true;
        return true;
    }
    if (!quantize(sx / 2.0, sy / 2.0, sz, sz))
        return false;
    d.CheckConnectivity(m_CheckCount[0], m_CheckCount[1], m_CheckCount[2]);
    if (topDown)
        m_CheckCount[1] = d.m_nTriangles;
    if (full || std::fabs(px - sx) > 0.00001)
        return quantize(px / 2, py / q, t / 2, sz / 2.0);
    return true;
}

// Steps 11 and 12: margins, origin, layer count and the slicing rectangle,
// written back into the caller's record.
bool CSliceMgr::FitSlicingRect(SliceProperties& props, bool /*full*/, int& layers) {
    const double px = props.PixelSizeX, py = props.PixelSizeY, t = props.LayerThickness;
    double mx = std::max(double(props.ThickenModelX), double(props.ThickenSupportX));
    double my = std::max(double(props.ThickenModelY), double(props.ThickenSupportY));
    const double carpet = props.CarpetThicken;
    if (carpet > 0) {
        const double e = carpet + double(props.CarpetProtectorXY);
        mx = std::max(mx, e);
        my = std::max(my, e);
    }
    m_Thickening = float(std::max(mx, my));
    const double ax = px * int(mx / px + 0.5), ay = py * int(my / py + 0.5);
    const double spanX = m_Bounds[1] - m_Bounds[0] + 2 * ax;
    const double spanY = m_Bounds[3] - m_Bounds[2] + 2 * ay;
    const double maxZ = m_Bounds[5];
    if (!std::isfinite(spanX) || !std::isfinite(spanY) || spanX / px > kMaxFramePixels ||
        spanY / py > kMaxFramePixels || maxZ / t > kGridLimit ||
        std::fabs(m_Bounds[4]) / t > kGridLimit)
        return Fail("the slicing rectangle is too large");
    // The model must fit the tray one way round or the other (the footprint
    // turn has had its chance), within a pixel.
    const double trayX = m_TrayLimitX > 0 ? m_TrayLimitX : kLargestTrayXY;
    const double trayY = m_TrayLimitY > 0 ? m_TrayLimitY : kLargestTrayXY;
    const double ex = m_Bounds[1] - m_Bounds[0], ey = m_Bounds[3] - m_Bounds[2];
    const double tolerance = std::max(px, py);
    if (std::min(ex, ey) > std::min(trayX, trayY) + tolerance ||
        std::max(ex, ey) > std::max(trayX, trayY) + tolerance)
        return Fail(platform::format::Format(
            "the model's footprint, %.1f x %.1f mm, does not fit the build tray of %.1f x %.1f mm",
            ex, ey, trayX, trayY));
    if (maxZ > kLargestTrayZ)
        return Fail(platform::format::Format(
            "the model reaches %.1f mm high, more than the build tray can hold (%.0f mm)", maxZ,
            kLargestTrayZ));
    props.OriginX = m_Bounds[0] - ax;
    props.OriginY = m_Bounds[2] - ay;
    props.BottomZ = m_Bounds[4];
    layers = int(maxZ / t + 1.49);
    if (layers < 1) {
        layers = 0;
        return Fail("the model is less than one layer high");
    }
    const int W = std::max(1, int(std::ceil(spanX / px)));
    const int H = std::max(1, int(std::ceil(spanY / py)));
    m_Width = W;
    m_SliceMode = props.SliceMode;
    props.Width = W;
    props.Height = H;
    return true;
}

int CSliceMgr::LoadSlcModel(const char* path, int& layers, const float* matrix,
                            SliceProperties* props, bool full, float thinWallRef) {
    m_sReason.clear();
    layers = 0;
    if (!props) {
        Fail("no slicing record");
        return 0;
    }
    FreeSliceData();
    m_pDatabase.reset();
    auto slc = std::make_unique<SLCDatabase>(int32_t(props->ModelId));
    try {
        const double px = props->PixelSizeX, py = props->PixelSizeY, t = props->LayerThickness;
        if (!(px > 0) || !(py > 0) || !(t > 0)) {
            Fail("the record's pixel sizes and layer thickness must be positive");
            return 0;
        }
        if (!slc->ReadSlcFile(path ? path : "")) {
            Fail(slc->ReadError());
            return 0;
        }
        m_BoxAngle = 0;
        TakeCallerMatrix(matrix);
        Box b0, scaled;
        slc->GetTransformedExtents(b0.minX, b0.maxX, b0.minY, b0.maxY, b0.minZ, b0.maxZ,
                                   m_Transform);
        float S[16], T[16];
        ScaleMatrix(*props, S);
        Product(S, m_Transform, T);
        slc->GetTransformedExtents(scaled.minX, scaled.maxX, scaled.minY, scaled.maxY, scaled.minZ,
                                   scaled.maxZ, T);
        const double delta[3] = {b0.minX - scaled.minX, b0.minY - scaled.minY,
                                 b0.minZ - scaled.minZ};
        for (int k = 0; k < 3; ++k) {
            m_Transform[3 + 4 * k] = float(double(m_Transform[3 + 4 * k]) + delta[k]);
            T[3 + 4 * k] = float(double(T[3 + 4 * k]) + delta[k]);
        }
        slc->Transform(T);
        std::copy_n(T, 16, m_Transform);
        Box b;
        slc->GetBounds(b.minX, b.maxX, b.minY, b.maxY, b.minZ, b.maxZ);
        if (!b.IsFinite() || b.maxX < b.minX || b.maxY < b.minY) {
            Fail("the SLC model has no contours");
            return 0;
        }
        m_Bounds[0] = b.minX, m_Bounds[1] = b.maxX, m_Bounds[2] = b.minY;
        m_Bounds[3] = b.maxY, m_Bounds[4] = b.minZ, m_Bounds[5] = b.maxZ;
        if (!FitSlicingRect(*props, full, layers))
            return 0;
        // The SLC path rounds its layer count half up.
        layers = int(m_Bounds[5] / t + 1.5);
        m_pSlcDatabase = std::move(slc);
        SetUpSlcSlicing(layers, *props, thinWallRef, full);
        if (!m_sReason.empty()) {
            FreeSliceData();
            m_pSlcDatabase.reset();
            return 0;
        }
        return 1;
    } catch (const char* text) {
        FreeSliceData();
        m_pSlcDatabase.reset();
        return Failed(IsCancel(text) ? "cancelled" : "reading the SLC file", text);
    } catch (const std::bad_alloc&) {
        FreeSliceData();
        m_pSlcDatabase.reset();
        return Failed("out of memory while preparing the SLC model", nullptr);
    } catch (...) {
        FreeSliceData();
        m_pSlcDatabase.reset();
        return Failed("preparing the SLC model", nullptr);
    }
}
