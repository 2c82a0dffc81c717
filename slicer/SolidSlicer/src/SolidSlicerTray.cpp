// The tray's shell manager behind the exported tray calls; the slicer objects
// hand it to their managers when they prepare a model.
#include "SolidSlicer/SolidSlicer.h"
#include "TrayShellManager.h"

#include "ShellCore/ShellManager.h"

ShellLib::ShellManager* InitTrayforBuild(float x, float y, float z) {
    try {
        return CreateTrayShellManager(x, y, z);
    } catch (...) {
        FreeTrayShellManager();
        return nullptr;
    }
}

void FreeTray() {
    FreeTrayShellManager();
}
