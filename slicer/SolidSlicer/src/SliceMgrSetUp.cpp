// The slicing set-ups of a placed model (mesh, SLC, caller's Z-buffer) and the
// operations that change a prepared model afterwards.
#include "SliceMgr.h"
#include "SlicerMath.h"

#include "PixelOffsetter.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/Matrix4x4.h"
#include "SolidSlicer/SLCDatabase.h"
#include "TriangleZIndex.h"
#include "ZBuffer.h"

#include "PixOffset/PixOffset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// A depth in layers from a length in mm, within the 16-bit depth codes the
// distance maps compare; a hostile length cannot overflow the counts.
int Layers(double mm, double t, bool roundUp) {
    const double v = roundUp ? std::ceil(mm / t) : std::trunc(mm / t + 0.5);
    if (!(v > 0))
        return 0;
    return v > 16383 ? 16383 : int(v);
}

// Scale by the record's factors about point c (row-major, column vectors).
void ScaleAbout(const SliceProperties& p, const double* c, double* m) {
    const double s[3] = {p.ScaleX, p.ScaleY, p.ScaleZ};
    std::fill_n(m, 16, 0.0);
    for (int k = 0; k < 3; ++k) {
        m[5 * k] = s[k];
        m[4 * k + 3] = c[k] - s[k] * c[k];
    }
    m[15] = 1;
}

void Multiply(const double* a, const double* b, double* r) {
    double t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * i + k] * b[4 * k + j];
            t[4 * i + j] = sum;
        }
    std::copy_n(t, 16, r);
}

void ToDouble(const float* m, double* d) {
    for (int i = 0; i < 16; ++i)
        d[i] = m[i];
}

void ToFloat(const double* d, float* m) {
    for (int i = 0; i < 16; ++i)
        m[i] = float(d[i]);
}

// Moves the vertices by x and the normals by its inverse transpose. False
// when x is singular (nothing moved).
bool MoveDatabase(Database& db, const double* x) {
    double inverse[16];
    if (!InvertMatrix4x4d(x, inverse))
        return false;
    float xf[16], normals[16];
    ToFloat(x, xf);
    ToFloat(inverse, normals);
    TransposeMatrix4x4(normals);
    db.Transform(xf);
    db.TransformNormals(normals);
    return true;
}

// The normals' x and y words that a full set-up reuses.
std::vector<float> SavedFacing(const Database& db) {
    db.WriteNormals();
    std::vector<float> facing(2 * std::size_t(std::max(db.m_nTriangles, 0)));
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        facing[2 * std::size_t(i)] = db.m_pTriangles[i].nx;
        facing[2 * std::size_t(i) + 1] = db.m_pTriangles[i].ny;
    }
    return facing;
}

// Anything that prepares the same mesh again, or moves it, needs the facing
// back first: the fills choose the down-facing triangles by their normals,
// and the volumes read them. The words a set-up saved come back as they
// were; without them (another mesh) the facing is taken from the geometry.
void RestoreNormals(Database& db, const std::vector<float>& facing) {
    db.WriteNormals(); // nz, and the normals FixNormal compares, are read
    if (facing.size() == 2 * std::size_t(std::max(db.m_nTriangles, 0))) {
        for (int32_t i = 0; i < db.m_nTriangles; ++i) {
            db.m_pTriangles[i].nx = facing[2 * std::size_t(i)];
            db.m_pTriangles[i].ny = facing[2 * std::size_t(i) + 1];
        }
        return;
    }
    if (db.m_pVertices) {
        for (int32_t i = 0; i < db.m_nTriangles; ++i)
            db.m_pTriangles[i].FixNormal(db.m_pVertices.get());
        return;
    }
    if (!db.m_pGridVertices)
        return;
    for (int32_t i = 0; i < db.m_nTriangles; ++i) {
        Triangle& t = db.m_pTriangles[i];
        Vertex n;
        t.GridNormal(db.m_pGridVertices.get(), db.m_dGridStepX, db.m_dGridStepY, db.m_dGridStepZ,
                     n);
        if (n.x == 0 && n.y == 0 && n.z == 0)
            t.nx = t.ny = t.nz = kDegenerateNormal;
        else
            t.nx = n.x, t.ny = n.y, t.nz = n.z;
    }
}

// Quick mode keeps of every height only whether the pixel holds model; the
// lower map goes with the upper one only where the caller asks.
void KeepCoverageOnly(CZBuffer& zbuf, bool withLower) {
    const std::size_t n = std::size_t(zbuf.m_Width) * std::size_t(zbuf.m_Height);
    for (uint16_t* map : {zbuf.m_pUpper.get(), withLower ? zbuf.m_pLower : nullptr})
        if (map)
            for (std::size_t i = 0; i < n; ++i)
                map[i] = map[i] ? 1 : 0;
}

} // namespace

void CSliceMgr::ResetSlicingCursor() {
    m_CurLayer = -5;
    m_Restart = true;
    m_WindowFill = 0;
    m_Direction = 1;
    m_PrevDirection = 1;
}

void CSliceMgr::SetUpDepths(const SliceProperties& p) {
    const double t = p.LayerThickness;
    const int coats = p.ClampedCoatCount();
    float cz = 0;
    for (int i = 0; i < coats; ++i)
        cz += p.CoatValue3[i];
    // Valid wall-coat records give their own Z depth: the deepest coat stack
    // of the shells they make.
    ShellLib::WallCoatJob wall;
    if (CheckWallCoats(wall)) {
        ShellLib::ShellJob job;
        wall.ExportShellJob(job);
        cz = job.GetMaxZHeight();
    } else {
        cz += std::max(0.0f, float(p.Coat0Value6) - float(p.CoatValue3[0]));
    }
    m_CoatLayers = Layers(cz, t, false);
    m_VacancyLayers = Layers(p.VacancyDepth, t, false);
    m_ShellDepth = m_CoatLayers > 0 ? m_CoatLayers : Layers(p.LessOutlineZ, t, true);
}

void CSliceMgr::SetUpLookRange(bool full, bool growShell) {
    const SliceProperties& p = *m_pProps;
    const double t = p.LayerThickness;
    m_LookUp = Layers(p.InterfWidthZDown, t, true);
    m_LookDown = Layers(p.InterfWidthZUp, t, true);
    m_OutlineDepth = Layers(p.FineOutlineZ, t, true);
    if (!full)
        return;
    const int before = m_LookUp + m_LookDown;
    m_LookUp += m_OutlineDepth;
    m_LookDown += m_OutlineDepth;
    if (growShell) {
        const int reach = std::max(m_LookDown, (m_LookUp != 0 && m_ShellDepth != 0) ? 1 : 0);
        if (reach == m_ShellDepth)
            ++m_ShellDepth;
    }
    if (!m_pZBuf)
        return;
    const int sum = m_LookUp + m_LookDown;
    if (growShell) {
        // Without a shell model the coat maps look both ways; with one the
        // coats need no map, only a shell depth that has no coats does.
        const int coatDepth = !m_pShellModel     ? 2 * m_ShellDepth
                              : m_CoatLayers < 1 ? m_ShellDepth
                                                 : 0;
        m_pZBuf->SetUpLayerMaps(uint16_t(sum), uint16_t(sum - 2 * m_OutlineDepth),
                                uint16_t(coatDepth));
    } else {
        m_pZBuf->SetUpLayerMaps(uint16_t(sum), uint16_t(before), uint16_t(m_ShellDepth));
    }
}

// Coat bitmaps, the second scratch bitmap and the work area the Z-buffer
// object, the offsetters and the raster sets share.
void CSliceMgr::SetUpWorkArea(bool full) {
    // A ShellModel is made for one frame and one record: every set-up that
    // makes the coat bitmaps makes it again or goes without.
    m_pShellModel.reset();
    m_nShellCount = 0;
    m_TwoMaterialShells = false;
    if (!full)
        return;
    const SliceProperties& p = *m_pProps;
    const int coatCount = p.ClampedCoatCount();
    const bool coats = m_CoatLayers > 0 || coatCount > 0;
    const std::size_t bytes = LayerBytes();
    // A caller's Z-buffer has no model to shell; without the tray's shell
    // manager the coats come from the Z-buffer's coat band instead.
    const bool model = m_pDatabase || m_pSlcDatabase;
    if (coats && p.CoatShells && model && SetUpCoatShells()) {
        m_nCoatBlocks = std::max(coatCount, int(m_nShellCount));
        m_pCoats = std::make_unique<uint8_t[]>(
            std::max<std::size_t>(bytes * std::size_t(m_nCoatBlocks), 1));
        m_pTemp2 = std::make_unique<uint8_t[]>(std::max<std::size_t>(bytes, 1));
        return;
    }
    if (m_ShellDepth <= 0 && m_CoatLayers <= 0)
        return;
    const std::size_t cells =
        std::size_t(slicermath::RoundUp32(p.Width)) * std::size_t(std::max(p.Height, 0));
    // 2 W H + 64 bytes: two byte images of W H + 32 bytes each.
    auto area = std::make_unique<uint16_t[]>(cells + 32);
    m_pHeights = area.get();
    m_pHeights2 = reinterpret_cast<uint8_t*>(m_pHeights) + cells + 32;
    m_pZBuf->m_pWork = std::move(area);
    m_nCoatBlocks = std::max(coatCount, 1);
    m_pCoats = std::make_unique<uint8_t[]>(std::max<std::size_t>(bytes * m_nCoatBlocks, 1));
    m_pTemp2 = std::make_unique<uint8_t[]>(std::max<std::size_t>(bytes, 1));
}

void CSliceMgr::AllocateWindow() {
    m_WindowSize = std::max(2 * std::max(m_ShellDepth, m_VacancyLayers), m_LookUp + m_LookDown) + 1;
    m_Window.clear();
    m_Window.resize(std::size_t(m_WindowSize));
    m_WindowFill = 0;
}

bool CSliceMgr::InitOffsetter(PixelOffsetter& offsetter, int width, int height, double px,
                              double py, double band) {
    const SliceProperties& p = *m_pProps;
    // The packed record's tables are not aligned for doubles: copies go in.
    std::array<double, SliceProperties::kLutSize> dist{}, size{};
    for (int i = 0; i < SliceProperties::kLutSize; ++i) {
        dist[i] = p.VacancyDist[i];
        size[i] = p.VacancySize[i];
    }
    const bool vacancies = dist[0] > 0;
    if (m_pHeights) {
        const std::size_t half =
            std::size_t(slicermath::RoundUp32(p.Width)) * std::size_t(p.Height) + 32;
        offsetter.SetBuffers(reinterpret_cast<uint8_t*>(m_pHeights), m_pHeights2, half);
    }
    const int ok = offsetter.Init(
        width, height, px, py, band, p.OffsetEdge1, p.OffsetEdge2, p.OffsetEdge3, p.OffsetEdge4,
        0.1, p.MinRemainSupport, p.AirGapSize, vacancies ? dist.data() : nullptr,
        vacancies ? size.data() : nullptr, p.VacancyBorderDist, p.VacancyMaxSupportDepth, 1);
    // A model whose offsets cannot be made must not be printed without them;
    // a record that asks for no outline band, air gap or vacancy needs none.
    const bool asked = double(p.OffsetEdge0) != 0 || double(p.AirGapSize) > 0 || vacancies;
    if (!ok && asked)
        return Fail("the pixel offsetter cannot be set up: " + offsetter.Reason());
    return true;
}

bool CSliceMgr::SetUpOffsetters() {
    const SliceProperties& p = *m_pProps;
    const int W = slicermath::RoundUp32(p.Width), H = p.Height;
    const double px = p.PixelSizeX, py = p.PixelSizeY;
    if (!m_pOffsetter) {
        m_pOffsetter = std::make_unique<PixelOffsetter>();
        m_pOffsetter->Reset();
    }
    if (!InitOffsetter(*m_pOffsetter, W, H, px, py, -double(p.OffsetEdge0)))
        return false;
    if (!(p.SubSampledOffset && m_VacancyActive))
        return true;
    const double sx = p.SubSampleX, sy = p.SubSampleY;
    if (!(sx >= 1) || !(sy >= 1))
        return Fail("the sub-sampling factors must be at least 1");
    if (!m_pOffsetterLow) {
        m_pOffsetterLow = std::make_unique<PixelOffsetter>();
        m_pOffsetterLow->Reset();
    }
    // The frame every layer works in (rounded up to whole 32-pixel words):
    // the offsetter's rows are whole bytes, so a factor that leaves a ragged
    // width (3 on a 64-pixel frame gives 22) would refuse the model at set-up
    // although each layer sets the offsetter up again for this frame.
    int lowW = 0, lowH = 0;
    LowResolutionFrame(lowW, lowH);
    return InitOffsetter(*m_pOffsetterLow, lowW, lowH, sx * px, sy * py, 0.0);
}

SliceProperties& CSliceMgr::BeginSetUp(int layers, const SliceProperties& props, bool full,
                                       bool growShell) {
    FreeSliceData();
    *m_pProps = props;
    SliceProperties& p = *m_pProps;
    p.Width = slicermath::RoundUp32(p.Width);
    m_NumSlices = layers + p.CoverLayers;
    // The loaders refuse models this far from the tray; a caller's record
    // that asks for it must not reach an undefined conversion.
    const double bottom = double(p.BottomZ) / p.LayerThickness + 0.5;
    m_BottomLayer = std::fabs(bottom) < 2147483647.0 ? int(bottom) : 0;
    m_bBandVolumesValid = false;
    SetUpDepths(p);

    m_pZBuf = std::make_unique<CZBuffer>(p);
    SetUpWorkArea(full);
    SetUpLookRange(full, growShell);
    return p;
}

bool CSliceMgr::SetUpSlicing(int layers, const SliceProperties& props, double thinWallRef,
                             bool full, const CZBuffer* prepared) {
    // The height index and the cut work on the grid form of the placed mesh;
    // a mesh moved since (SetMatrix) has none until it is placed again.
    if (full && !m_pDatabase->m_pGridVertices) {
        FreeSliceData();
        return Fail("the model was moved since it was placed: prepare it again to slice it");
    }
    SliceProperties& p = BeginSetUp(layers, props, full, true);
    const double t = p.LayerThickness;
    if (prepared) {
        m_pZBuf->ShareFrom(*prepared);
    } else {
        m_pZBuf->PrepareModel(*m_pDatabase, p, m_NumSlices, thinWallRef);
        if (full && p.ZBufQuickMode)
            KeepCoverageOnly(*m_pZBuf, true);
        m_pZBuf->SummariseUpper();
        m_pZBuf->MarkAsPrepared();
    }
    // Only the cut of model layers reads the height index and the facing
    // kept for a later set-up: a footprint goes without both.
    const bool meshSlicing = full && !m_bFootprintOnly;
    if (meshSlicing) {
        m_Facing = SavedFacing(*m_pDatabase);
        m_pMeshSlicer = std::make_unique<TriangleZIndex>(m_pDatabase.get());
        m_pMeshSlicer->Build(t, p.BottomZ);
    }
    ResetSlicingCursor();
    m_Rebuild = true;
    if (full) {
        m_pZBuf->ClearLayerMaps();
        AllocateWindow();
        m_VacancyActive = p.VacancyDist[0] > 0 && p.VacancySize[0] > 0;
        if (p.DigitalOffset) {
            SetUpPixOffset(m_pDatabase->m_pszPath.c_str());
        } else if (!SetUpOffsetters()) {
            return false;
        }
        if (meshSlicing)
            m_pDatabase->ComputeProjectedAreas();
    }
    m_pTemp1 = std::make_unique<uint8_t[]>(std::max<std::size_t>(LayerBytes(), 1));
    if (full) {
        m_pPreparedRecord = std::make_unique<SliceProperties>(p);
        m_PreparedThinWallRef = thinWallRef;
    }
    return true;
}

bool CSliceMgr::CanSharePreparation(double thinWallRef) const {
    // The copy prepares from the record as it is now: a record changed since
    // the set-up (CopyProperties, the estimate fields) would make other maps.
    return m_pDatabase && m_pMeshSlicer && m_pZBuf && m_pZBuf->CanBeShared() && m_pPreparedRecord &&
           m_PreparedThinWallRef == thinWallRef &&
           std::memcmp(m_pPreparedRecord.get(), m_pProps.get(), sizeof(SliceProperties)) == 0;
}

int CSliceMgr::SetUpSlcSlicing(int layers, const SliceProperties& props, double thinWallRef,
                               bool full) {
    SliceProperties& p = BeginSetUp(layers, props, full, false);
    if (full)
        AllocateWindow();
    m_pZBuf->PrepareFromSlc(*m_pSlcDatabase, p, m_NumSlices, thinWallRef);
    if (full && p.ZBufQuickMode)
        KeepCoverageOnly(*m_pZBuf, true);
    m_pZBuf->SummariseUpper();
    ResetSlicingCursor();
    m_Rebuild = true;
    if (!full)
        return 0;
    m_pZBuf->ClearLayerMaps();
    m_VacancyActive = p.VacancyDist[0] > 0 && p.VacancySize[0] > 0;
    // The layer passes of an SLC model with digital offset need the PixOffset
    // objects as much as a mesh does.
    if (p.DigitalOffset)
        SetUpPixOffset("SLC");
    if (!SetUpOffsetters())
        return 0;
    m_pTemp1 = std::make_unique<uint8_t[]>(std::max<std::size_t>(LayerBytes(), 1));
    return 1;
}

int CSliceMgr::SetUpZBufSlicing(std::unique_ptr<uint16_t[]> zbuf, int layers,
                                SliceProperties* props, bool full) {
    m_sReason.clear();
    FreeSliceData();
    m_pDatabase.reset();
    m_pSlcDatabase.reset();
    if (!props || !(props->LayerThickness > 0) || !(props->PixelSizeX > 0) ||
        !(props->PixelSizeY > 0) || props->Width <= 0 || props->Height <= 0) {
        Fail("the record's frame, pixel sizes and layer thickness must be positive");
        m_NumSlices = 0;
        return 0;
    }
    try {
        *m_pProps = *props;
        SliceProperties& p = *m_pProps;
        p.Width = slicermath::RoundUp32(p.Width);
        const double t = p.LayerThickness;
        m_NumSlices = layers + p.CoverLayers;
        m_bBandVolumesValid = false;
        m_CoatLayers = 0;
        for (int i = 0; i < p.ClampedCoatCount(); ++i)
            m_CoatLayers += Layers(p.CoatValue3[i], t, true);
        m_ShellDepth = m_CoatLayers > 0 ? m_CoatLayers : Layers(p.LessOutlineZ, t, true);
        if (zbuf) {
            m_pZBuf = std::make_unique<CZBuffer>(p);
            if (full) {
                m_pTemp1 = std::make_unique<uint8_t[]>(std::max<std::size_t>(LayerBytes(), 1));
                SetUpWorkArea(m_ShellDepth > 0);
            }
            SetUpLookRange(full, true);
            m_pZBuf->PrepareFromBuffer(std::move(zbuf), p, m_NumSlices);
            if (p.ZBufQuickMode && full)
                KeepCoverageOnly(*m_pZBuf, false);
            m_pZBuf->SummariseUpper();
        }
        if (p.DigitalOffset)
            SetUpPixOffset("KMF");
        ResetSlicingCursor();
        m_Rebuild = true;
        return m_NumSlices;
    } catch (const char* text) {
        FreeSliceData();
        m_NumSlices = 0;
        return Failed(text && std::string(text) == "Cancel" ? "cancelled" : "Z-buffer set-up",
                      text);
    } catch (...) {
        FreeSliceData();
        m_NumSlices = 0;
        return Failed("out of memory during the Z-buffer set-up", nullptr);
    }
}

bool CSliceMgr::ApplyProperties(SliceProperties* props) {
    m_sReason.clear();
    if (!props)
        return Fail("no slicing record");
    if (!m_pDatabase)
        return Fail("new properties need a mesh model");
    SliceProperties& p = *props;
    const double px = p.PixelSizeX, py = p.PixelSizeY, t = p.LayerThickness;
    if (!(px > 0) || !(py > 0) || !(t > 0))
        return Fail("the record's pixel sizes and layer thickness must be positive");
    try {
        m_bBandVolumesValid = false;
        const bool rescale = double(p.ScaleX) != double(m_pProps->ScaleX) ||
                             double(p.ScaleY) != double(m_pProps->ScaleY) ||
                             double(p.ScaleZ) != double(m_pProps->ScaleZ);
        if (rescale)
            return RescaleModel(p);

        double minX, maxX, minY, maxY, minZ, maxZ;
        m_pDatabase->GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
        const double mx = std::max(double(p.ThickenModelX), double(p.ThickenSupportX));
        const double my = std::max(double(p.ThickenModelY), double(p.ThickenSupportY));
        const int layers = int(maxZ / t + 1.5);
        p.OriginX = minX - mx;
        p.OriginY = minY - my;
        p.BottomZ = minZ;
        p.Width = (int((maxX - minX + 2 * mx) / px + 1) + 31) & ~31;
        p.Height = int((maxY - minY + 2 * my) / py + 1);
        const SliceProperties& c = *m_pProps;
        // The slice count holds the cover layers; the new count is compared with them.
        const bool changed = float(p.ThickenModelX) != float(c.ThickenModelX) ||
                             float(p.ThickenModelY) != float(c.ThickenModelY) ||
                             float(p.ThickenSupportX) != float(c.ThickenSupportX) ||
                             float(p.ThickenSupportY) != float(c.ThickenSupportY) ||
                             p.Width != c.Width || p.Height != c.Height ||
                             layers + p.CoverLayers != m_NumSlices;
        if (changed) {
            ResizeSlicing(layers, p);
            if (!m_sReason.empty())
                return false;
        }
        m_SliceMode = p.SliceMode;
        if (!changed)
            *m_pProps = p;
        return true;
    } catch (const char* text) {
        FreeSliceData();
        return Failed("new properties", text) != 0;
    } catch (...) {
        FreeSliceData();
        return Failed("out of memory while applying new properties", nullptr) != 0;
    }
}

// A new slicing rectangle for the same placed model. The whole set-up runs
// again (as full as the one before), so the coat bitmaps, the distance maps
// and the offsetters match the new frame and the new work area.
void CSliceMgr::ResizeSlicing(int layers, const SliceProperties& props) {
    const bool full = m_pMeshSlicer != nullptr;
    FreeSliceData(); // the height index keeps its slots in the normals' words
    RestoreNormals(*m_pDatabase, m_Facing);
    SetUpSlicing(layers, props, 200.0, full);
}

// The record's scale changed: the mesh goes from the old scale to the new
// one about the model's corner (min x, max y, min z) and is set up again.
bool CSliceMgr::RescaleModel(SliceProperties& p) {
    // The height index keeps its slots in the normals' words: it goes first.
    FreeSliceData();
    Database& d = *m_pDatabase;
    double minX, maxX, minY, maxY, minZ, maxZ;
    d.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    double M[16], Minv[16];
    ToDouble(m_Matrix, M);
    if (!InvertMatrix4x4d(M, Minv))
        return Fail("the model matrix is singular");
    const double corner[4] = {minX, maxY, minZ, 1};
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = Minv[4 * i] * corner[0] + Minv[4 * i + 1] * corner[1] + Minv[4 * i + 2] * corner[2] +
               Minv[4 * i + 3];
    double Snew[16], Sold[16], A[16], B[16], Binv[16], X[16];
    ScaleAbout(p, c, Snew);
    ScaleAbout(*m_pProps, c, Sold);
    Multiply(M, Snew, A);
    Multiply(M, Sold, B);
    if (!InvertMatrix4x4d(B, Binv))
        return Fail("the current scale is singular");
    Multiply(A, Binv, X);
    RestoreNormals(d, m_Facing);
    m_Facing.clear(); // true again in the mesh itself
    if (!MoveDatabase(d, X))
        return Fail("the new scale is singular");
    RestoreNormals(d, m_Facing); // the new facing from the scaled vertices

    d.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    const double px = p.PixelSizeX, py = p.PixelSizeY, t = p.LayerThickness;
    const SliceProperties& cur = *m_pProps;
    const double mx = std::max(double(cur.ThickenModelX), double(cur.ThickenSupportX));
    const double my = std::max(double(cur.ThickenModelY), double(cur.ThickenSupportY));
    // Back to the grid form the slicing works on, with the preparation's steps.
    d.m_dOriginX = minX;
    d.m_dOriginY = minY;
    const double q = (maxY - minY) / (py / 4) >= 65536.0 ? 2.0 : 4.0;
    if ((maxX - minX) / (px / 2) >= 65535.0 || (maxY - minY) / (py / q) >= 65535.0 ||
        maxZ / (t / 2) >= 65535.0)
        return Fail("the model is too large for the slicing grid");
    d.QuantizeVertices(float(px / 2), float(py / q), float(t / 2), float(t / 2));
    d.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);

    p.OriginX = minX - mx;
    p.OriginY = minY - my;
    p.BottomZ = minZ;
    p.Width =
        slicermath::RoundUp32(int((maxX - minX + 2 * mx) / px + 1)); // as the set-up will have it
    p.Height = int((maxY - minY + 2 * my) / py + 1);
    m_Bounds[0] = minX, m_Bounds[1] = maxX, m_Bounds[2] = minY;
    m_Bounds[3] = maxY, m_Bounds[4] = minZ, m_Bounds[5] = maxZ;
    m_Width = p.Width;
    m_SliceMode = p.SliceMode;
    return SetUpSlicing(int(maxZ / t + 1), p, 200.0, true);
}

int CSliceMgr::ApplyMatrix(const float* matrix) {
    m_sReason.clear();
    if (!m_pDatabase || !matrix) {
        Fail("a new matrix needs a mesh model");
        return 0;
    }
    Database& d = *m_pDatabase;
    float mf[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            mf[j + 4 * i] = matrix[4 * j + i];
    double m[16], minv[16], cur[16];
    ToDouble(mf, m);
    ToDouble(m_Matrix, cur);
    if (!InvertMatrix4x4d(m, minv)) {
        Fail("the new matrix is singular");
        return 0;
    }
    double minX, maxX, minY, maxY, minZ, maxZ;
    d.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    const double corner[3] = {minX, maxY, minZ};
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = minv[4 * i] * corner[0] + minv[4 * i + 1] * corner[1] + minv[4 * i + 2] * corner[2] +
               minv[4 * i + 3];
    double S[16], S2[16], A[16], B[16], Binv[16], X[16];
    ScaleAbout(*m_pProps, c, S);
    ScaleAbout(*m_pProps, corner, S2);
    Multiply(m, S, A);
    Multiply(cur, S2, B);
    if (!InvertMatrix4x4d(B, Binv)) {
        Fail("the current matrix is singular");
        return 0;
    }
    Multiply(A, Binv, X);
    double Xinv[16];
    if (!InvertMatrix4x4d(X, Xinv)) {
        Fail("the new matrix is singular");
        return 0;
    }
    // The slicing state belongs to the old placement and its height index
    // keeps its slots in the normals' words: it goes, and the layers are
    // refused until the model is prepared again, rather than cut from a mesh
    // that is no longer where the Z-buffer has it.
    FreeSliceData();
    RestoreNormals(d, m_Facing);
    m_Facing.clear(); // true again in the mesh itself
    MoveDatabase(d, X);
    // The matrix in force is the new one, so a second call starts from it.
    std::copy_n(mf, 16, m_Matrix);
    m_Bounds[5] = 0;
    m_bBandVolumesValid = false;
    return 1;
}

int CSliceMgr::CopyModel(const CSliceMgr& other) {
    m_sReason.clear();
    if (this == &other || !other.m_pDatabase) {
        Fail("the other manager has no mesh to copy");
        return 0;
    }
    try {
        const Database& src = *other.m_pDatabase;
        auto copy = std::make_unique<Database>(int(other.m_pProps->ModelId));
        copy->Copy(src);
        if (!src.m_pVertices && src.m_pGridVertices) {
            // A prepared mesh is in grid form: its grid goes with it.
            copy->m_pVertices.reset();
            copy->m_pGridVertices = std::make_unique<GridVertex[]>(std::max(src.m_nVertices, 1));
            std::copy_n(src.m_pGridVertices.get(), src.m_nVertices, copy->m_pGridVertices.get());
            copy->m_nVertexCapacity = src.m_nVertices;
        }
        copy->m_dOriginX = src.m_dOriginX;
        copy->m_dOriginY = src.m_dOriginY;
        copy->m_dGridStepX = src.m_dGridStepX;
        copy->m_dGridStepY = src.m_dGridStepY;
        copy->m_dGridStepZ = src.m_dGridStepZ;
        RestoreNormals(*copy, other.m_Facing);
        // The other's maps are what preparing the copy again would make:
        // shared, they cost neither the time nor the memory a second time.
        constexpr double kThinWallRef = 200.0;
        const CZBuffer* prepared = nullptr;
        if (other.CanSharePreparation(kThinWallRef))
            prepared = other.m_pZBuf.get();
        FreeSliceData();
        m_pSlcDatabase.reset();
        m_pDatabase = std::move(copy);
        // The other's slice count holds its cover layers; the set-up adds them again.
        const SliceProperties props = *other.m_pProps;
        const int layers = other.m_NumSlices - props.CoverLayers;
        if (!SetUpSlicing(layers, props, kThinWallRef, true, prepared))
            return 0;
        std::copy_n(other.m_Matrix, 16, m_Matrix);
        std::copy_n(other.m_Transform, 16, m_Transform);
        std::copy_n(other.m_Bounds, 6, m_Bounds);
        m_Width = other.m_Width;
        m_Thickening = other.m_Thickening;
        m_BoxAngle = other.m_BoxAngle;
        m_SliceMode = other.m_SliceMode;
        return 1;
    } catch (const char* text) {
        FreeSliceData();
        return Failed("copying the model", text);
    } catch (...) {
        FreeSliceData();
        return Failed("out of memory while copying the model", nullptr);
    }
}
