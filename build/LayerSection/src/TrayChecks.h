#pragma once
// Checks of a tray document before it is built, over the scene's nodes and
// their build marks: is there anything to build, may every model's material
// be printed, and is one model's mesh closed and turned the same way.
//
// Thread rule: the caller's thread, one call at a time (the scene has no
// lock); never while the engine prepares a tray.
#include <functional>
#include <string>
#include <vector>

class CLayerSectionApp;
class VxNode;
class VxScene;

// A step over one node: non-zero goes on, 0 ends the walk.
using NodeStep = std::function<int(VxNode& node)>;

// Walks the scene's nodes in tree order: every model node (a node of a
// model file, also a box or the tray, which the steps tell apart) to
// `modelStep`, every assembly, after its members, to `assemblyStep` (either
// may be empty). Nodes marked "Exclude from Build" (and everything below
// them) are skipped unless `withExcluded`. 1 when every step went on, 0 when
// one ended the walk.
int ScanNodes(VxScene& scene, const NodeStep& modelStep, const NodeStep& assemblyStep,
              bool withExcluded);

// A node of a model file the engine can build: of a model file that is no
// tray document, not the tray, not a box, with a matrix; `fileMustExist`
// also asks that the file can be read.
bool IsModelNode(VxNode& node, bool fileMustExist);

// What the material check of a tray goes by.
struct TrayMaterialRules {
    // The tray is checked against the loaded materials (the properties
    // library's multi-material mode).
    bool check = false;
    std::vector<std::string> trayMaterials; // exactly as named
    std::vector<std::string> composites;    // any case; "generic" is never one
    // Model materials beyond the first the job prints (0: one material).
    int extraMaterials = 0;
};

// The check of a tray for a build: 0 buildable, -1 no model to build, -2 the
// scene could not be read, -3 a model's material is neither loaded nor a mix
// of the loaded ones. With the scene's "Build Inside tray only" set, models
// (or their outermost assemblies) marked "Outside Build Tray" are marked
// "Exclude from Build" and hidden, before the count and again after a check
// that passed. The scene gets the tray's path as "Tray"/"OrigPath" and every
// checked model node its path as "OrigPath".
int CheckTray(VxScene& scene, const TrayMaterialRules& rules);

// After a build of only the models inside the tray: the models built leave
// the scene, the ones left out ("Exclude from Build" on them or their
// assembly) lose the mark and are shown again, and so are their assemblies.
// 1 when the scene was walked to its end.
int RemoveBuiltNodes(VxScene& scene);

// The rules of the station: the properties library's mode and the current
// scene's materials and job type, the mixes those make on the engine's
// machine, and the machine's further materials.
TrayMaterialRules StationMaterialRules(CLayerSectionApp& app, VxScene& scene);

// The mesh check of one model node: 1 not a model node, 0 valid (or not
// checked: a group of clones, no file, a box), 8 open edges ("Open Edges" =
// their count on the node), 4 triangles turned against their neighbours
// ("Opp Normals"), -1 the model could not be read (error text, logs, job
// status 6). A model larger than the tray in X, Y or Z is coloured as outside
// and answers 0. `trayFolder` is where a model file missing at its own path
// is looked for.
int ValidateModelNode(CLayerSectionApp& app, VxNode& node, const std::string& trayFolder);

// The counts a mesh check left on the node: each present key into its
// output (a missing key keeps the caller's value); 1 when they add up to 0.
int IsValidatedNode(VxNode& node, unsigned* openEdges, unsigned* oppositeNormals);
