#pragma once
// Automatic packing of a tray: every model is dropped to the tray floor,
// prepared at a coarse layout resolution, laid out by PackItems, and its node
// moved (and turned, where allowed) to its place; models that fit nowhere are
// lined up in front of the tray and coloured with the outside colour.
//
// Thread rule: the caller's thread drives the run and owns the tree; the
// model preparation runs on workers while the caller waits with progress
// reports and may cancel. One run at a time per engine object.
#include "pack/LayoutModels.h"
#include "pack/PackLayout.h"

#include "VxBuildProperies/Machine_Var.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CLayerSectionApp;
class QiProfile;
class QxNode_;

// The machine's print passes in raster rows of `dpi` (Y): the nozzles of a
// pass (times the nozzles per pixel on machine types above 1), the scattered
// nozzles and the interlace.
PassGeometry LayoutPasses(const Machine_Var& machine, float dpi);

struct PackOptions {
    float dpi = 0;        // layout resolution; 0 or less: 50.8
    bool mayTurn = false; // models may be turned about Z by quarter turns
    float spacing = 0;    // mm kept free between models
    // The least free turn (degrees) worth making: a model that fits in no
    // quarter turn is turned by at least this much away from the tray's axes
    // (any turn when its length along X does not fit as it lies); 90 or
    // more: never turned freely.
    float angle = 0;
    int threads = 0; // preparation workers; 0: one per processor
    // The tray's pocket (min X, max X, min Y, max Y, min Z, max Z in mm);
    // unset: the station's machine configuration's.
    std::optional<std::array<float, 6>> pocket;
    // The build parameters the models are laid out with (the tray's own over
    // the station's, as its build takes them); unset: the settings' record.
    std::optional<MainFrame_Var> record;
    // Asked when the engine's layout leaves some model outside: a host that
    // shows the tray in the outside 3D toolkit lays the scene out there
    // (the tray box given, narrowed by the room models keep at its edges) and
    // answers non-zero when it did; the nodes are then left as it arranged
    // them. Unset: the scene bridge's answer, 0 on the light scene graph.
    std::function<int(const float trayBox[6])> autoLayout;
};

struct PackReport {
    int placed = 0;
    int unplaced = 0;
    double timeS = 0; // estimated print time of the packed tray
    bool cancelled = false;
    std::vector<std::string> unplacedLabels;
    int attempts = 0;
    double usedArea = 0; // share of the tray's area under the models' footprints
};

// The outside colour of the placement marks (three bytes, red low).
struct PlacementColors {
    uint32_t outside = 0;
    uint32_t collision = 0;
    uint32_t meshFault = 0;
    uint32_t conflictingName = 0;
};
// The station's colours: "VxStudio.ini" section "VxPlacementValidation"
// ("Color1", "Color2", "Color3", "ConflictingNameColor"); 0 when missing.
PlacementColors LoadPlacementColors();

// Paints a model in the placement colour `rgb` (0xBBGGRR).
void SetNodeColour(QxNode_* node, uint32_t rgb);

// The tray box the outside toolkit lays the models out in: it keeps
// `spacing` between models where the build grows them by their thickening,
// so the box is narrowed on every side by the part of the widest thickening
// (the glossy style's support, and style 0's two when `style0`: some model is
// built in style 0) that the spacing does not cover.
void ShrinkBoxForThickening(const MainFrame_Var& record, float spacing, bool style0, float box[6]);

// Packs the models of the tray tree `root` (read from a file in `folder`)
// with the engine's settings (process record, tray box, workers) and the
// machine record (print passes and the time estimate). `attributes` (may be
// null) receives "Auto Placement"/"Status" = "OK".
// 1 every model placed, or cancelled; 0 some model left outside the tray or
// a failure (job status 6, the error in the engine); -1 no model; -2 a model
// could not be prepared.
int PackNodees(CLayerSectionApp& app, QxNode_* root, const std::string& folder,
               QiProfile* attributes, const Machine_Var& machine, const PackOptions& options,
               const LayoutCallbacks& callbacks, PackReport& report);
