#pragma once
// The models of a tray document with their own build settings, for the job
// information of the queue server and its clients.
//
// Thread rule: the caller's thread, one call at a time (the scene has no
// lock); never while the engine prepares a tray.
#include "LayerSection/LayerSectionExport.h"

#include "VxBuildProperies/ModelProp.h"

class CDocument;

extern "C" {
// One record per model of the document's tray (models left out of the build
// are not listed), in tray order: the model file's name, its build box and
// its build settings (the tray's settings with the model's own over them).
// The number of records goes to *count (may be null). Null, with a count of
// 0, for a tray without models, a null document or a tray that cannot be
// read. The caller frees the array with delete[] (wrap it in
// std::unique_ptr<ModelProp[]>); the file names stay valid for the process.
// The station's own records are left as they were.
LAYERSECTION_API ModelProp* GetJobProperties(CDocument* document, int* count);
}
