#pragma once
// Preparing a tray's models before a build: a model turned for the least
// support, and the assemblies' scale masters.
//
// Thread rule: the caller's thread; never while the engine prepares a job
// (the orientation uses the slicer's one node database).
#include "LayerSection/LayerSectionExport.h"

class CDocument;

extern "C" {
// Turns the model of the scene-node handle (a node of the document's tray)
// so that it is built as low as possible with the least support, keeping its
// minimum X, maximum Y and minimum Z where they were, and marks it "Auto
// Oriented" = "1". A model loaded from slice contours, one whose box has a
// longer diagonal than the tray's, or one whose geometry cannot be read is
// left as it was. `angle` is accepted and not used.
LAYERSECTION_API void OrientateNode(CDocument* document, void* handle, double angle);
// On a mixing machine, marks every assembly of the document's tray with
// "Default Assembly Color Master" = the material whose scale governs it (its
// colour master, else its part material of the highest scale score). 1 when
// the tray was scanned; 0 without a tray, or while a job runs.
LAYERSECTION_API int CalcAssemblyScales(CDocument* document);
}
