#pragma once
// What automatic packing and placement validation share: the model nodes of a
// tray tree with their placements and boxes, the process record of a layout
// run (a coarse resolution), and the models prepared at that resolution on
// workers, each leaving its projection onto the tray floor.
//
// Thread rule: the tree is read and written by the calling thread only; the
// preparation runs on workers while the caller waits, reports progress and
// may cancel.
#include "ComposeSliceProperties.h"
#include "LayerPlanes.h"
#include "Model.h"
#include "estimate/LayerTimes.h"

#include "VxBuildProperies/MainFrame_Var.h"
#include "_QxScene/QxMatrix.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QxNode_;
class CLayerSectionApp;
class Database;
class SLCDatabase;

// The layout resolution when none is given: 0.5 mm pixels.
inline constexpr float kDefaultLayoutDpi = 50.8f;

// Progress and cancel of a layout run: progress(prepared, total) is called
// on the caller's thread while the models are prepared; cancelled() is asked
// as often.
struct LayoutCallbacks {
    std::function<void(int prepared, int total)> progress;
    std::function<bool()> cancelled;
    // Called on the preparing thread before each model's preparation; it
    // may wait there.
    std::function<void()> beginning;
};

// A model node of the tray and where it stands.
struct LayoutNode {
    QxNode_* node = nullptr;
    ModelSource source; // source.matrix is the placement in the tray
    std::string label;  // the file's base name, "#2", "#3"... for repeats
    double box[6] = {}; // min X, max X, min Y, max Y, min Z, max Z (mm)
    // An assembly laid out as one: its parts (node is the first's).
    std::vector<LayoutNode> parts;
};

// The model nodes of a tray tree (those excluded from the build too),
// labelled in tray order.
std::vector<LayoutNode> CollectLayoutNodes(QxNode_* root, const std::string& folder);
// A layout run's start: a preparation under way is cancelled, the prepared
// tray freed and the tray's model nodes collected; the engine is told it is
// preparing them, or that it is done when the tray holds none.
std::vector<LayoutNode> StartLayoutRun(CLayerSectionApp& app, QxNode_* root,
                                       const std::string& folder);

// What the mesh check found: edges used by one triangle only (or more than
// two), and triangles turned against their neighbours (all of them when the
// model's top faces down).
struct MeshCheck {
    uint32_t openEdges = 0;
    uint32_t oppositeNormals = 0;
    bool Valid() const { return openEdges == 0 && oppositeNormals == 0; }
};

// Boxes of model files under placements; every file is read once.
class CModelBoxes {
public:
    CModelBoxes();
    ~CModelBoxes();
    // False with the reason in `error` when the file cannot be read.
    bool Box(const ModelSource& source, const QxMatrix& placement, double box[6],
             std::string& error);
    // Checks the mesh of a model file under its placement as the slicer's
    // check pass does: its vertices welded on a grid of (stepX / 2, stepY / 2,
    // stepZ) mm, then every edge matched with its partner. False with the
    // reason in `error` when the file cannot be read or the placement is
    // singular; contour files have no mesh and pass.
    bool CheckMesh(const ModelSource& source, const QxMatrix& placement, float stepX, float stepY,
                   float stepZ, MeshCheck& out, std::string& error);
    // Keeps the box of `source` under `placement`, as Box gives it, for the
    // Box calls with that very placement once the meshes are let go.
    bool Remember(const ModelSource& source, const QxMatrix& placement, std::string& error);
    // Lets the points read so far go (the memory of a large mesh while the
    // models are prepared): a later box is a remembered one, or read again.
    void ForgetMeshes();

private:
    using Placed = std::pair<std::string, std::array<uint32_t, 16>>;
    static Placed PlacedKey(const ModelSource& source, const QxMatrix& placement);
    std::map<Placed, std::array<double, 6>> m_Remembered;
    std::map<std::string, std::unique_ptr<Database>> m_Meshes;
    std::map<std::string, std::unique_ptr<SLCDatabase>> m_Contours;
};

// The box of `n` under its own placement (`placement` receives it); a model
// file that cannot be read gives false with error 467 kept, and, with
// `failJob`, fails the job.
bool ReadNodeBox(CLayerSectionApp& app, CModelBoxes& boxes, LayoutNode& n, QxMatrix& placement,
                 bool failJob = true);

// The node's placement in the tray (its file's units, its matrix, those of
// its groups), and the node's own matrix set so that its placement becomes
// `placement`.
QxMatrix NodePlacement(const QxNode_* node);
void SetNodePlacement(QxNode_* node, const QxMatrix& placement);
// placement x a turn of `quarterTurns` x 90 degrees about Z
// (counter-clockwise seen from above) x a move by (dx, dy, dz).
QxMatrix TurnAndMove(const QxMatrix& placement, int quarterTurns, float dx, float dy, float dz);

// The process record of a layout run at `dpi` in X and Y.
MainFrame_Var LayoutRecord(const MainFrame_Var& record, float dpi);

// The nodes (their boxes read) as scaled by `record`: the parts of an
// assembly about the assembly's lower corner, the others each about its own.
std::vector<ScaledModelBox> LayoutModelBoxes(const std::vector<LayoutNode>& nodes,
                                             const MainFrame_Var& record);
// `record`, the record in use, compensated for the layer time of the tray the
// nodes fill (their boxes read) as the build compensates it, so that the
// models are laid out at the sizes they will be built with.
void CompensateLayoutRecord(const CLayerSectionApp& app, const Machine_Var& machine,
                            const std::vector<LayoutNode>& nodes, MainFrame_Var& record);
// The compensation of `records` for the tray the scaled `boxes` fill, with
// the head over the tray as the job's estimate sees it and the tray's minimum
// layer time from `delays`. `box` receives the tray box first measured;
// returns Scale_FactorX of the record in use (see CalcLayerTimeScale).
float CompensateTrayRecords(const CLayerSectionApp& app, const Machine_Var& machine,
                            const std::vector<ScaledModelBox>& boxes,
                            const std::vector<LayerDelayModel>& delays,
                            const LayerTimeScaleRecords& records, double sliceWaitFactor,
                            int* sliceWaitMs, float box[6]);

// A model prepared at the layout resolution: its projection (the plane of
// the footprint render), and where the plane lies in layout pixels.
struct LayoutProjection {
    bool prepared = false;
    std::string error;
    std::vector<uint8_t> plane; // rows of PlaneRowBytes(width)
    int width = 0, rows = 0;
    PixelRect rect; // tray pixels of the layout resolution
    float top = 0;  // mm
    // With `heights` asked for: the plane's rows and columns holding the
    // model's content at each whole millimetre of height (0.0001, 1, 2...).
    std::vector<PixelRect> heights;
    // With a pocket asked for: the parts of a model reaching above the
    // pocket (the plane's frame), `high` when it has any.
    bool high = false;
    std::vector<uint8_t> highPlane;
};

// Prepares the models with `prepare` set on workers and renders their
// projections. The models are moved by (shiftX, shiftY) mm first (whole
// pixels keep the layout's grid); the rectangles are given without it.
// False when cancelled (the rest stays unprepared). With `keep`, the
// prepared models stay there (by node; null where none was prepared). With
// `pocketTop` (mm, the pocket's height) above 0, the parts of each model that
// reach above it are rendered too.
bool PrepareProjections(const std::vector<LayoutNode>& nodes, const std::vector<char>& prepare,
                        const MainFrame_Var& record, const SliceComposeSettings& compose,
                        float trayTop, int threads, float shiftX, float shiftY, bool heights,
                        const LayoutCallbacks& callbacks, std::vector<LayoutProjection>& out,
                        std::vector<std::unique_ptr<CModel>>* keep = nullptr, float pocketTop = 0);
// Whether every model with `prepare` set was prepared; the first that was
// not fails the job (467, with the reason) and gives false.
bool AllPrepared(CLayerSectionApp& app, const std::vector<LayoutNode>& nodes,
                 const std::vector<char>& prepare,
                 const std::vector<LayoutProjection>& projections);
