#pragma once
// The engine's checks of a tray document before a build and while the user
// edits it. They work on the scene's nodes and their build marks; the caller
// saves the document. None throws.
//
// Thread rule: the caller's thread, one call at a time; never while the
// engine prepares a tray.
#include "LayerSection/LayerSectionExport.h"

class CDocument;
class VxNode;
class VxScene;

extern "C" {
// 0 the tray can be built, -1 no model to build, -2 the tray could not be
// checked, -3 a model's material is neither loaded nor a mix of the loaded
// ones (checked in the multi-material mode of the properties library).
// With the scene's "Build Inside tray only" set, models marked "Outside
// Build Tray" (an assembly as a whole) are marked "Exclude from Build" and
// hidden.
LAYERSECTION_API int CheckJob(CDocument* document);
LAYERSECTION_API int CheckJob_JQCom(VxScene* scene);
// The mesh check of one model node: 1 not a model node, 0 valid or not
// checked (no file, a model larger than the tray), 8 open edges, 4 opposite
// normals (the counts as the node's "Open Edges" / "Opp Normals"), -1 the
// model could not be read (GetError tells why). A missing model file is
// looked for beside the tray document.
LAYERSECTION_API int ValidateNode(VxNode* node, CDocument* document);
// The counts the mesh check left on the node into the outputs (a missing
// key keeps the caller's value); 1 when they add up to 0.
LAYERSECTION_API int IsValidateNode(VxNode* node, unsigned* openEdges, unsigned* oppositeNormals);
// The operator leaves a model of the tray being built out of the rest of the
// build (exclude 1; an assembly or group: every model below it) or takes it
// back (0). Only while the job prints, is stopped, paused or failed; the
// build monitor then hears of the models left out (1029, 1033). The node may
// come from any reading of the tray file: the engine knows it by its place
// in the tray. Always 0.
LAYERSECTION_API int OnExcludeNode(VxNode* node, int exclude);
// The document's node (a model, or a group or assembly with its models)
// is being deleted from a tray the engine holds prepared for an estimate
// (status 8): its prepared models go and the smaller tray is estimated
// again, without preparing its other models again (the estimate exports
// give the new figures); where the smaller tray's preparation would make
// the remaining models otherwise, the prepared tray goes instead and the
// next estimate prepares it. The node is known by its place in the tray:
// call it before the node leaves its parent. Nothing in any other status.
// Always 0.
LAYERSECTION_API int OnDeleteNode(VxNode* node, CDocument* document);
// After a build of only the models inside the tray (the scene's "Build Inside
// tray only"): the built models are removed from the document's tray, the
// models and assemblies left out are shown again and lose "Exclude from
// Build". 1 when done, 0 when the tray could not be walked (or no document).
// The caller saves the document.
LAYERSECTION_API int RemoveInsideNodes(CDocument* document);
}
