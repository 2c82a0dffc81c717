#pragma once
// The job preview library as the engine and its windows reach it: the
// library registers its entries when it loads; without it every call does
// nothing (ShowLayerSection answers 1), as for a preview library that is
// not installed.
//
// Thread rule: the calls on the thread the job preview lives on (the
// caller's window thread); RegisterJobPreview from any thread.
#include "LayerSection/LayerSectionExport.h"

#include <string>

class CDocument;
class QxNode_;

// Entry points of the job preview library; every one may be null.
struct JobPreviewProvider {
    // Colours the models built up to the height (mm).
    void (*showReadyNodes)(float height);
    // Clips the preview at the height, the finished models coloured when
    // showCompleted is set; 1 when its picture was written.
    int (*showLayerSection)(float height, int showCompleted);
    // Hides a model (or the parts of an assembly) excluded from the build.
    void (*hideNode)(const char* nodeId);
};

// Stores the pointer (the provider must outlive its registration); null
// withdraws it.
LAYERSECTION_API void RegisterJobPreview(const JobPreviewProvider* provider);

// The name under which the engine and the job preview both know a tray
// node: its place in the tray document ("#" and the index of each node
// among its siblings, from the top, joined by "/"). Every reader of the same
// tray file derives the same name, while a node's own id is only unique
// within one reading. Empty for a null node.
LAYERSECTION_API std::string JobPreviewNodeKey(const QxNode_* node);

// The build monitor's hiding of a model excluded during the build.
LAYERSECTION_API void JobPreviewHideNode(const char* nodeId);

extern "C" {
// The job preview's ready models up to `height` (mm); 0 takes the current
// build height.
LAYERSECTION_API void ShowReadyNodes(float height);
// The job preview clipped at `height` (mm), the finished models coloured
// when `mode` is set. Answers 1.
LAYERSECTION_API int ShowLayerSection(int mode, float height);

// ---- The build monitor's previews ----
// The monitor's slice preview on (`show`) or off, and whether the job
// preview's section follows the build (`followSection`: the monitor then
// refreshes it on its status reports, and at once when the build has a
// height). Turning the preview on outside a show-only job asks for the
// technical-support code (CheckPassword(1) of the properties library): 0
// when it is refused, nothing else changed; else 1.
LAYERSECTION_API int SetPreview(int show, int followSection);
// Prepares the job preview for the tray document: the section at the top
// of the tray box, then every excluded model that the tray shows is hidden
// in the preview. 1 when every node was walked; 0 without a scene.
LAYERSECTION_API int InitPreview(CDocument* document);
// The keyboard focus to the engine's own window (the build monitor), when it
// is shown: a window disabled while the monitor runs hands the focus on.
// Posted to the monitor's thread; nothing without a monitor.
LAYERSECTION_API void TwoDFocus();
}
