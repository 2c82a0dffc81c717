#pragma once
// The tray's shell manager: one per tray, made at tray start for the tray's
// printing resolution and shared by the slicers of every model of the tray,
// whose coat shells stamp the same cached ellipse brushes.
//
// This is the one place that holds the tray's manager for the slicer's
// callers; the slice managers never reach for it themselves, they are handed
// it (CSliceMgr::SetShellManager). A slice manager keeps its own reference, so
// a manager replaced or freed here stays alive until the last model that was
// set up with it lets it go.
//
// Thread rule: any thread. Making or freeing the manager while models are
// being set up is the caller's ordering to get right (tray start and tray
// end); the holder itself is guarded.
#include <memory>

namespace ShellLib {
class ShellManager;
}

// Replaces the tray's manager by a new one with the three resolutions (dots
// per inch; z in layers per inch) and returns it. The holder keeps it.
ShellLib::ShellManager* CreateTrayShellManager(float dpiX, float dpiY, float dpiZ);

// The tray's manager, or null before the first CreateTrayShellManager and
// after FreeTrayShellManager.
std::shared_ptr<ShellLib::ShellManager> GetTrayShellManager();

// Lets the tray's manager go (tray end); tests call it to start clean.
void FreeTrayShellManager();
