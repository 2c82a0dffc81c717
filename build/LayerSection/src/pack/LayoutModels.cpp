/*
 * Turns the model nodes of a tray tree into what a layout works on: labelled sources, boxes, mesh
 * checks and coarse footprints. StartLayoutRun puts the job in order and collects the nodes,
 * ReadNodeBox fills their boxes through a CModelBoxes that caches what it has read by path,
 * PrepareProjections renders the footprints on a worker pool, and AllPrepared turns the first
 * failure into a failed job. Placements are row-vector matrices with the move in the last row; Box
 * and CheckMesh transpose a copy before they hand it to the file readers.
 */
#include "pack/LayoutModels.h"

#include "ErrorTexts.h"
#include "LayerSectionApp.h"
#include "TrayScan.h"
#include "WorkerPool.h"

#include "SolidSlicer/Database.h"
#include "SolidSlicer/Matrix4x4.h"
#include "SolidSlicer/SLCDatabase.h"
#include "SolidSlicer/SliceRect.h"
#include "_QxScene/QxNode_.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

// Relies on ScanTrayTree filling scan.models and nodes in step, so that index i means the same
// model in both.
std::vector<LayoutNode> CollectLayoutNodes(QxNode_* root, const std::string& folder) {
    TrayScan scan;
    std::vector<QxNode_*> nodes;
    ScanTrayTree(root, folder, scan, &nodes);
    std::vector<LayoutNode> out;
    std::map<std::string, int> seen;
    // A model left out of the build still stands on the tray: the layout
    // makes room for it and checks it, so that it can be taken back in.
    for (std::size_t i = 0; i < scan.models.size(); ++i) {
        LayoutNode n;
        n.node = nodes[i];
        n.source = scan.models[i];
        // A new map entry starts at 0, so the first copy counts as 1 and keeps the bare name. The
        // count goes by name and not by path: two different files called "part" become "part" and
        // "part#2".
        const int k = ++seen[n.source.name];
        n.label = k == 1 ? n.source.name : n.source.name + "#" + std::to_string(k);
        out.push_back(std::move(n));
    }
    return out;
}

std::vector<LayoutNode> StartLayoutRun(CLayerSectionApp& app, QxNode_* root,
                                       const std::string& folder) {
    // The flag is raised before FreeTrayResources, so that a preparation under way can see it, and
    // lowered afterwards; left at 1 it would still stand when the new run begins.
    if (app.GetStatus() == kJobPreparing)
        app.m_bCancel = 1;
    app.FreeTrayResources();
    app.m_bCancel = 0;
    std::vector<LayoutNode> nodes = CollectLayoutNodes(root, folder);
    // The caller must test the result for empty: the status is then already done, and a run
    // carried on from there would work on no models.
    if (nodes.empty()) {
        app.PostJobStatus(kJobDone, true);
        return nodes;
    }
    app.SetError(kErrNone, "");
    app.PostJobStatus(kJobPreparing, true);
    return nodes;
}

// ---- Boxes ----

CModelBoxes::CModelBoxes() = default;
// Defined here and not in the header, because the maps own Database and SLCDatabase objects
// through unique_ptr and deleting those needs the complete types, which the header only
// forward-declares.
CModelBoxes::~CModelBoxes() = default;

// `placement` is filled before the file is touched, so it holds the node's matrix even when false
// comes back. n.box must not be used then: it may be unset or hold numbers that are not finite.
bool ReadNodeBox(CLayerSectionApp& app, CModelBoxes& boxes, LayoutNode& n, QxMatrix& placement,
                 bool failJob) {
    std::memcpy(placement.Data(), n.source.matrix, sizeof n.source.matrix);
    std::string error;
    if (boxes.Box(n.source, placement, n.box, error))
        return true;
    const std::string text = EngineMessage(467) + n.source.name + " (" + error + ")";
    if (failJob)
        app.FailJob(kErrModelNotPrepared, text);
    else
        app.SetError(kErrModelNotPrepared, text);
    return false;
}

// The key holds the bits of the 16 floats, so a box is found again only for exactly the same
// matrix; 0.0 and -0.0 already differ. Comparing bits also keeps the map's order sound if a matrix
// holds a NaN.
CModelBoxes::Placed CModelBoxes::PlacedKey(const ModelSource& source, const QxMatrix& placement) {
    Placed key{source.path, {}};
    std::memcpy(key.second.data(), placement.Data(), sizeof key.second);
    return key;
}

// Contour files and remembered boxes stay. A box that will be wanted later has to go through
// Remember before this call, or its mesh is read from the file again.
void CModelBoxes::ForgetMeshes() {
    m_Meshes.clear();
}

bool CModelBoxes::Remember(const ModelSource& source, const QxMatrix& placement,
                           std::string& error) {
    std::array<double, 6> box;
    if (!Box(source, placement, box.data(), error))
        return false;
    m_Remembered[PlacedKey(source, placement)] = box;
    return true;
}

bool CModelBoxes::Box(const ModelSource& source, const QxMatrix& placement, double box[6],
                      std::string& error) {
    // With nothing remembered the key is not built, which spares a copy of the path on each call.
    if (!m_Remembered.empty())
        if (const auto it = m_Remembered.find(PlacedKey(source, placement));
            it != m_Remembered.end()) {
            std::copy(it->second.begin(), it->second.end(), box);
            return true;
        }
    // The readers take the column-vector form.
    QxMatrix m = placement;
    // After this the move stands at indices 3, 7 and 11 of the array instead of 12, 13 and 14.
    m.Transpose();
    try {
        if (source.isSlc) {
            auto& slc = m_Contours[source.path];
            if (!slc) {
                auto read = std::make_unique<SLCDatabase>(-1);
                if (!read->ReadSlcFile(source.path.c_str()) || read->LayerCount() <= 0) {
                    error = read->ReadError();
                    // `slc` refers to the null entry that operator[] made, so it may not be
                    // touched after this erase; the error text comes from `read`, which is still
                    // alive.
                    m_Contours.erase(source.path);
                    return false;
                }
                double b[6];
                read->GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
                slc = std::move(read);
            }
            slc->GetTransformedExtents(box[0], box[1], box[2], box[3], box[4], box[5], m.Data());
            return true;
        }
        // Where the application holds the model's mesh, its points are
        // looked over in place each time, and no copy of them is kept.
        const bool held = m_Meshes.find(source.path) == m_Meshes.end() &&
                          Database(-1).HeldTransformedBounds(source.path.c_str(), m.Data(), box);
        if (!held) {
            auto& mesh = m_Meshes[source.path];
            if (!mesh) {
                auto read = std::make_unique<Database>(-1);
                if (read->ReadModelPoints(source.path.c_str()) != Database::kRead ||
                    read->m_nVertices <= 0) {
                    error = read->ReadError();
                    if (error.empty())
                        error = "the model file holds no vertex";
                    m_Meshes.erase(source.path);
                    return false;
                }
                mesh = std::move(read);
            }
            mesh->GetTransformedBounds(box[0], box[1], box[2], box[3], box[4], box[5], m.Data());
        }
    } catch (...) {
        error = "the model file cannot be read";
        return false;
    }
    // A NaN compares false with everything, so a later size test on such a box would come out by
    // accident; it is refused here, with a reason the user can be shown.
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(box[i])) {
            error = "the placed model has coordinates that are not finite";
            return false;
        }
    return true;
}

// Works on its own transformed copy of the mesh and leaves the cached one in file coordinates.
// `out` is cleared first, so a false return and a contour file both leave zero counts.
bool CModelBoxes::CheckMesh(const ModelSource& source, const QxMatrix& placement, float stepX,
                            float stepY, float stepZ, MeshCheck& out, std::string& error) {
    out = MeshCheck{};
    if (source.isSlc)
        return true;
    double box[6];
    if (!Box(source, placement, box, error))
        return false;
    // Written as !(step > 0) so that a NaN is refused along with zero and negative steps.
    if (!(stepX > 0) || !(stepY > 0) || !(stepZ > 0)) {
        error = "the check grid has no size";
        return false;
    }
    // The grid numbers are 16-bit: a model too large for the grid is checked
    // on a coarser one rather than folded onto itself.
    constexpr double kGridLimit = 65000;
    // Example: stepX 0.04 gives a grid of 0.02 mm, which reaches 65000 x 0.02 = 1300 mm. A model
    // 2600 mm wide gets 2600 / 65000 = 0.04 mm instead. Z takes the whole step, not half of it.
    const double sx = std::max(double(stepX) / 2, (box[1] - box[0]) / kGridLimit);
    const double sy = std::max(double(stepY) / 2, (box[3] - box[2]) / kGridLimit);
    const double sz = std::max(double(stepZ), (box[5] - box[4]) / kGridLimit);
    try {
        Database mesh(-1);
        const auto cached = m_Meshes.find(source.path);
        if (cached != m_Meshes.end() && cached->second->m_nTriangles > 0) {
            // Copied because the steps below move, flip and quantize the vertices in place, while
            // Box goes on using the cached mesh with other placements.
            mesh.Copy(*cached->second);
        } else if (mesh.ReadModelFile(source.path.c_str()) != Database::kRead) {
            // The box was taken from the points alone; the check needs the
            // triangles.
            error = mesh.ReadError().empty() ? "the model file cannot be read" : mesh.ReadError();
            return false;
        }
        // The model stands on the floor: z counts from its bottom.
        QxMatrix m = placement;
        m.Transpose();
        float* t = m.Data();
        // Index 11 is the move in Z. With the box's bottom at 12.5 mm the move shrinks by 12.5 and
        // the lowest vertex comes to 0, up to float rounding.
        t[11] = float(double(t[11]) - box[4]);
        mesh.Transform(t);
        // A mirroring placement, such as a scale of (-1, 1, 1), has a negative determinant and
        // turns the triangles inside out. Flipping them back keeps a mirrored model from being
        // reported as wrongly oriented.
        if (Determinant4x4(t) < 0)
            mesh.FlipOrientation();
        float normals[16];
        if (!InvertMatrix4x4(t, normals)) {
            error = "the placement matrix is singular";
            return false;
        }
        // Normals go through the transposed inverse, not the matrix itself, or they would lean
        // under uneven scaling: with X doubled, the normal (1, 1, 0) must become (0.5, 1, 0)
        // before it is brought to unit length.
        TransposeMatrix4x4(normals);
        mesh.TransformNormals(normals);
        double b[6];
        mesh.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
        mesh.m_dOriginX = b[0];
        mesh.m_dOriginY = b[2];
        const bool topDown = mesh.IsTopFacingDown();
        mesh.QuantizeVertices(float(sx), float(sy), float(sz), float(sz));
        int32_t bad = 0, orientation = 0, reserved = 0;
        mesh.CheckConnectivity(bad, orientation, reserved);
        // In a mesh that is inside out as a whole each triangle still agrees with its neighbours,
        // so comparing neighbours cannot show it; the answer taken before quantizing overrides the
        // count.
        if (topDown)
            orientation = mesh.m_nTriangles;
        // A negative count cast to unsigned would become a huge number and make Valid() false,
        // hence the floor at 0.
        out.openEdges = uint32_t(std::max(bad, 0));
        out.oppositeNormals = uint32_t(std::max(orientation, 0));
    } catch (...) {
        error = "the model's mesh cannot be checked";
        return false;
    }
    return true;
}

// ---- Placements ----

namespace {

// Goes from the nearest group outwards and stops before the node that has no parent, so a matrix
// on the root itself does not count. A node directly under the root gets the identity.
QxMatrix ParentsOf(const QxNode_* node) {
    QxMatrix m;
    for (const QxNode_* p = node->GetParentNode(); p && p->GetParentNode();
         p = p->GetParentNode()) {
        QxMatrix up;
        p->GetPropertyMatrix(up);
        m.Mult(up);
    }
    return m;
}

} // namespace

QxMatrix NodePlacement(const QxNode_* node) {
    return node->TrayPlacement();
}

void SetNodePlacement(QxNode_* node, const QxMatrix& placement) {
    // units x own x parents = placement: own = units^-1 x placement x
    // parents^-1 (the file's units stay the node's own).
    QxMatrix inverse = ParentsOf(node);
    QxMatrix own;
    const float units = node->UnitsScale();
    // Example: for a file with a units scale of 25.4 and a wanted placement that scales by 25.4,
    // the node's own matrix comes out with scale 1.
    own.Scale(1.0f / units, 1.0f / units, 1.0f / units);
    own *= placement;
    // Without groups the inversion is skipped, and the node's matrix picks up no rounding from it.
    if (!inverse.IsIdent()) {
        if (!inverse.Inverse())
            return; // a group scaled to nothing: the node stays as it is
        own *= inverse;
    }
    node->SetPropertyMatrix(own);
}

// The turn is about the tray's origin, not the model's centre, so a turned model also travels and
// the move has to bring it back. One quarter turn takes (10, 0) to (0, 10) before the move is
// added.
QxMatrix TurnAndMove(const QxMatrix& placement, int quarterTurns, float dx, float dy, float dz) {
    QxMatrix m = placement;
    // Brings any count into 0..3, negative ones too: -1 becomes 3 and 5 becomes 1.
    const int k = ((quarterTurns % 4) + 4) % 4;
    if (k) {
        // Exact cosines and sines of quarter turns; row vectors:
        // (x, y) becomes (x c - y s, x s + y c).
        static constexpr float kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
        QxMatrix r;
        r.Cell(0, 0) = kCos[k];
        r.Cell(0, 1) = kSin[k];
        r.Cell(1, 0) = -kSin[k];
        r.Cell(1, 1) = kCos[k];
        m *= r;
    }
    QxMatrix t;
    t.Cell(3, 0) = dx;
    t.Cell(3, 1) = dy;
    t.Cell(3, 2) = dz;
    m *= t;
    return m;
}

// Resolution and pixel size must change together: 50.8 dpi gives 25.4 / 50.8 = 0.5 mm. The layer
// thickness stays as in `record`. `dpi` must be above 0.
MainFrame_Var LayoutRecord(const MainFrame_Var& record, float dpi) {
    MainFrame_Var r = record;
    r.BuildResX = dpi;
    r.BuildResY = dpi;
    r.ResolutionX = 25.4f / dpi;
    r.ResolutionY = 25.4f / dpi;
    return r;
}

// ---- Preparation ----

namespace {

// The rows and columns holding the model's content at height z.
PixelRect ContentAt(const CSolidSlicer& slicer, float z) {
    int32_t first = 0, right = 0;
    int32_t starts[kMaxSliceBands + 1] = {}, ends[kMaxSliceBands] = {};
    if (!slicer.GetSliceRect(first, starts, right, ends, z, 0))
        return {};
    // The bands end at the first zero, and their ends are the last rows inside. With ends 40, 95,
    // 0 the largest is 95 and the rectangle's bottom becomes 96, one past it. Its left is 0, not
    // the first column with content.
    int last = ends[0];
    for (int i = 1; i < kMaxSliceBands && ends[i] != 0; ++i)
        last = std::max(last, int(ends[i]));
    return {0, first, right, last + 1};
}

// The parts of the model above the pocket's last layer, less a pedestal
// (which lifts the model), as the footprint render sees them.
void RenderHighParts(CModel& model, float pocketTop, std::size_t bytes, LayoutProjection& p) {
    const MainFrame_Var& r = model.Record();
    const float t = r.ResolutionZ > 0 ? r.ResolutionZ : 0.03f;
    const float h = pocketTop - t;
    if (model.GetTopHeight() < h)
        return;
    // The pedestal counts in whole layers: 0.1 mm at 0.03 mm layers is 3 layers, or 0.09 mm. With
    // a pocket top of 2 mm, h is 1.97 and the render starts at 1.88 in the model's own height. A
    // pedestal that reaches h lifts the whole model above the pocket, so it is rendered from its
    // bottom.
    const float pedestal = std::floor(std::max(r.PedestThick, 0.0f) / t) * t;
    const float z = pedestal >= h ? 0.0001f : h - pedestal;
    if (model.RenderSlice(z, 4) != 1) {
        // Nothing reaches there after all.
        return;
    }
    const uint8_t* plane = model.SupportMaterialPlane();
    p.highPlane.assign(plane, plane + bytes);
    p.high = true;
}

} // namespace

// Task i writes only to out[i] and (*keep)[i], and both vectors get their full size before the
// first task starts, so the slots need no lock. `prepare` must have an entry for each node.
bool PrepareProjections(const std::vector<LayoutNode>& nodes, const std::vector<char>& prepare,
                        const MainFrame_Var& record, const SliceComposeSettings& compose,
                        float trayTop, int threads, float shiftX, float shiftY, bool heights,
                        const LayoutCallbacks& callbacks, std::vector<LayoutProjection>& out,
                        std::vector<std::unique_ptr<CModel>>* keep, float pocketTop) {
    out.assign(nodes.size(), LayoutProjection{});
    if (keep) {
        keep->clear();
        keep->resize(nodes.size());
    }
    const float px = record.ResolutionX, py = record.ResolutionY;
    // The shift is rounded to whole pixels, and the rounded value is used both to move the model
    // and to move its rectangle back. At 0.5 mm pixels a shift of 3.2 mm becomes 6 pixels, so the
    // model moves 3 mm.
    const int shiftPxX = int(std::lround(shiftX / px)), shiftPxY = int(std::lround(shiftY / py));
    SliceComposeSettings settings = compose;
    settings.xFactor = settings.yFactor = 1;
    settings.halfY = false;
    ModelContext context;
    context.trayTop = trayTop;
    std::atomic<int> done{0}, cancel{0};
    int total = 0;
    CWorkerPool pool(threads);
    CTaskGroup group;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!prepare[i])
            continue;
        ++total;
        group.Run(pool, [&, i] {
            // `beginning` may wait a long time, so cancelling is asked about again straight after
            // it. This runs on a worker: cancelled() must stand calls from several threads, and
            // must keep answering true once it has.
            if (!cancel && callbacks.beginning) {
                callbacks.beginning();
                if (callbacks.cancelled && callbacks.cancelled())
                    cancel = 1;
            }
            if (!cancel) {
                ModelSource source = nodes[i].source;
                const QxMatrix moved =
                    TurnAndMove(QxMatrix(), 0, float(shiftPxX) * px, float(shiftPxY) * py, 0);
                QxMatrix m;
                std::memcpy(m.Data(), source.matrix, sizeof source.matrix);
                m *= moved;
                std::memcpy(source.matrix, m.Data(), sizeof source.matrix);
                LayoutProjection& p = out[i];
                auto owned = std::make_unique<CModel>(source, record, context);
                CModel& model = *owned;
                SliceProperties props;
                ComposeSliceProperties(props, record, 0, int(i), false, 0, 0, 0, settings);
                // A model nobody keeps is asked for its footprint alone.
                if (!model.Prepare(props, keep == nullptr)) {
                    p.error = model.LastError();
                } else if (model.RenderSlice(0.0001f, 4) != 1) {
                    p.error = "the model's footprint cannot be made";
                } else {
                    p.width = model.PlaneWidth();
                    p.rows = model.PlaneRows();
                    const std::size_t bytes =
                        std::size_t(PlaneRowBytes(p.width)) * std::size_t(p.rows);
                    const uint8_t* plane = model.SupportMaterialPlane();
                    // Copied out because the plane belongs to the model, which is destroyed at the
                    // end of the task unless it is kept, and because RenderHighParts renders the
                    // same model again.
                    p.plane.assign(plane, plane + bytes);
                    p.rect = model.GetSliceRect(px, py);
                    p.rect.left -= shiftPxX;
                    p.rect.right -= shiftPxX;
                    p.rect.top -= shiftPxY;
                    p.rect.bottom -= shiftPxY;
                    p.top = model.GetTopHeight();
                    // A top of 12.3 mm gives 13 entries, for 0.0001, 1, 2 ... 12 mm; taller models
                    // stop at 1000 entries.
                    for (int mm = 0; heights && mm < std::min(int(std::ceil(p.top)), 1000); ++mm)
                        p.heights.push_back(
                            ContentAt(model.Slicer(), mm == 0 ? 0.0001f : float(mm)));
                    if (pocketTop > 0)
                        RenderHighParts(model, pocketTop, bytes, p);
                    p.prepared = true;
                    if (keep)
                        (*keep)[i] = std::move(owned);
                }
            }
            // Tasks skipped by a cancel count as well, so that the progress still reaches the
            // total.
            ++done;
        });
    }
    const auto tick = std::chrono::milliseconds(50);
    bool cancelled = false;
    // The tasks use this function's locals by reference, so it may not return before the last one
    // has ended. A cancel therefore only sets the flag and the wait goes on while the remaining
    // tasks fall through.
    while (!group.WaitFor(tick)) {
        if (callbacks.progress)
            callbacks.progress(done, total);
        if (!cancelled && callbacks.cancelled && callbacks.cancelled()) {
            cancelled = true;
            cancel = 1;
        }
    }
    if (callbacks.progress)
        callbacks.progress(done, total);
    // Asked once more because the loop body may never have run, when the tasks ended within the
    // first 50 ms, or a cancel may have come after its last turn.
    if (!cancelled && callbacks.cancelled && callbacks.cancelled())
        cancelled = true;
    return !cancelled;
}

bool AllPrepared(CLayerSectionApp& app, const std::vector<LayoutNode>& nodes,
                 const std::vector<char>& prepare,
                 const std::vector<LayoutProjection>& projections) {
    // To be called after PrepareProjections gave true: a cancelled run leaves models unprepared
    // with an empty reason, and they would fail the job here.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (prepare[i] && !projections[i].prepared) {
            app.FailJob(kErrModelNotPrepared, EngineMessage(467) + nodes[i].source.name + " (" +
                                                  projections[i].error + ")");
            return false;
        }
    return true;
}
