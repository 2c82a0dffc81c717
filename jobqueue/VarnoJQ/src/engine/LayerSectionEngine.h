#pragma once
// The server's build engine over LayerSection: a job's tray is built to the
// station's printer (the address and port of the machine configuration, read
// again for every job) on a thread of its own, and the engine's status events
// (1034) go to the target given here, where the run loop follows them.
// Bitmap-series jobs go through the engine's own import.
//
// Thread rule: every call from the server's main thread; the build thread
// only reports through events.
#include "ServerServices.h"

#include "platform/Events.h"

#include <memory>

struct EngineSettings;

// `target` receives the engine's status events; `settings` gives the engine's
// settings for a job's tray (null: those of the station's configuration,
// falling back to a plain 600 x 300 dpi, 0.03 mm record where it has none).
std::shared_ptr<IBuildEngine>
LayerSectionEngine(platform::events::Target target,
                   std::function<EngineSettings(const std::string& tray)> settings = {});

struct SliceLayer;

// The picture of one composed layer (see PreviewPicture): a later plane
// drawn over an earlier one, model materials over support.
PreviewPicture MakePreviewPicture(const SliceLayer& planes, int layer, int layers,
                                  int maxSide = PreviewPicture::kMaxPreviewSide);

// The job preview library's pictures of a tray (the 3D progress). The
// engine's own calls into the preview (models left out of a build) come from
// its build threads, which the library does not allow: they are withdrawn,
// and the server alone draws, on its main thread.
std::shared_ptr<IJobPreview> JobGlancePreview();
