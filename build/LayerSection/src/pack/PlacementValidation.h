#pragma once
// Placement validation: what is wrong with a tray before it is built. Models
// that reach outside the tray box, models whose footprints collide, and two
// different model files that share a name. The faulty nodes are marked
// ("Outside Build Tray", "Validate Status") and coloured.
//
// Thread rule: as packing (PackTray.h): the caller's thread owns the tree,
// the preparation runs on workers while the caller waits.
#include "pack/PackTray.h"
#include "pack/Pocket.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// Result bits.
enum : int {
    kValidateOutside = 1,
    kValidateCollision = 2,
    kValidateOppositeNormals = 4,
    kValidateOpenEdges = 8,
    kValidateSameName = 16,
    kValidateNothingTested = 32,
    kValidateTimeLimit = 64,
};

struct PlacementFinding {
    enum Kind { kOutside, kCollision, kDuplicate, kOpenEdges, kOppositeNormals };
    Kind kind = kOutside;
    std::string a; // the model's label; the file name for a duplicate
    std::string b; // the other model of a collision
    uint32_t color = 0;
    uint32_t count = 0; // edges or triangles of a mesh fault
};

// The estimate of the validated tray (with ValidationOptions::estimate).
struct ValidationEstimate {
    bool valid = false;
    int timeS = 0;
    std::array<float, 8> model{}; // mg per model-material channel
    float support = 0;            // mg
};

struct ValidationReport {
    int bits = 0;
    int tested = 0; // models tested for collisions
    bool cancelled = false;
    // The model the check stopped at: its file cannot be read (the error
    // text says why; bit 32, the engine's error node names its node).
    std::string unreadable;
    std::vector<PlacementFinding> findings;
    ValidationEstimate estimate;
};

struct ValidationOptions {
    float dpi = 0;           // layout resolution; 0 or less: 50.8
    bool testMeshes = false; // open edges and opposite normals of every mesh
    // The job's time and materials, from the models prepared for the check.
    bool estimate = false;
    // With the estimate: a time (s) the job must not exceed; 0 none.
    float timeLimitS = 0;
    // The machine the job is timed for; unset: the properties library's.
    std::optional<Machine_Var> machine;
    // The tray's pocket (as PackOptions::pocket); unset: the station's.
    std::optional<std::array<float, 6>> pocket;
    // The build parameters the models are checked with (as
    // PackOptions::record); unset: the settings' record.
    std::optional<MainFrame_Var> record;
};

// True when the two files differ: their sizes, or their first 1024 bytes;
// a file that cannot be opened differs.
bool ModelFilesDiffer(const std::string& a, const std::string& b);

// Validates the tray tree `root` (read from a file in `folder`) with the
// engine's settings. The result bits, 0 when there is no model to test, 1
// alone when cancelled, -1 when a model could not be prepared (job status 6,
// the error in the engine). A model whose mesh is faulty is not tested
// against the tray's limits (its box means little), only for collisions.
int PlacementValidation(CLayerSectionApp& app, QxNode_* root, const std::string& folder,
                        const ValidationOptions& options, const LayoutCallbacks& callbacks,
                        ValidationReport& report);
// The same at `dpi` without mesh test or estimate.
int PlacementValidation(CLayerSectionApp& app, QxNode_* root, const std::string& folder, float dpi,
                        const LayoutCallbacks& callbacks, ValidationReport& report);
