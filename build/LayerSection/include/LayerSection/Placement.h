#pragma once
// The engine's layout exports over a tray document: automatic packing of its
// models and the check of its placement. They work on the tray as the light
// scene graph holds it (the document's scene); the nodes are moved and marked
// there and the caller saves the document.
//
// Thread rule: the caller's thread, one call at a time; the models are
// prepared on the engine's workers while the call waits. None throws.
#include "LayerSection/LayerSectionExport.h"

class CDocument;
class VxScene;

extern "C" {
// Packs the tray's models at `resolution` dpi (0: 50.8), turning them by
// quarter turns when `mayTurn`, `spacing` mm apart; a model that fits in no
// quarter turn is turned freely, by at least `angle` degrees away from the
// tray's axes (any turn when it is too long for the tray's X as it lies; 90
// or more: never). `placed` (may be null) receives the count placed.
// 1 every model placed, 0 some model left in front of the tray or a failure
// (GetError tells why), -1 no model, -2 a model could not be prepared.
LAYERSECTION_API int PackNodees(CDocument* document, float resolution, int mayTurn, float spacing,
                                float angle, int* placed);
LAYERSECTION_API int PackNodees1(VxScene* scene, float resolution, int mayTurn, float spacing,
                                 float angle, int* placed);
// Checks the tray's placement at `resolution` dpi (0: 50.8): the result bits
// 1 outside the tray, 2 collisions, 4 opposite normals, 8 open edges (both
// with `testMeshes`), 16 two different files of one name, 32 nothing could
// be tested, 64 the estimated time exceeds `timeLimit` seconds (with
// `estimate` and a limit above 0); 0 no model, -1 a model could not be
// prepared. With `estimate` and `supportEstimate` not null, the estimate
// goes out: `modelEstimates` (may be null) 8 model-material amounts in mg,
// `supportEstimate` the support in mg, `buildTime` (may be null) seconds.
// `freeAfter` is accepted: the prepared models are always freed.
LAYERSECTION_API int PlacementValidation(CDocument* document, float resolution, int testMeshes,
                                         int estimate, int freeAfter, float* modelEstimates,
                                         float* supportEstimate, int* buildTime, float timeLimit);
// The height (mm) the print pass after the one that reaches `height` ends
// at: the machine's passes (nozzles, scattered nozzles, interlace) on the
// head's 300 dpi grid, at most the tray box's depth. The machine is the
// engine's (the station's while it holds none), the tray the document's.
LAYERSECTION_API float Height2NextPass(float height, CDocument* document);
LAYERSECTION_API int PlacementValidation1(VxScene* scene, float resolution, int testMeshes,
                                          int estimate, int freeAfter, float* modelEstimates,
                                          float* supportEstimate, int* buildTime, float timeLimit);
}
