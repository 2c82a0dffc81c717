#pragma once
// The build parameters a tray document keeps in its scene (carpet, pedestal,
// thickening, grids), read through the properties library from a tray as
// the engine read it.
#include "VxBuildProperies/MainFrame_Var.h"

#include <string>

class VxScene;
struct TrayTree;

// The properties library reads the given scene while it is its current one;
// the caller's current scene comes back afterwards.
class CurrentSceneScope {
public:
    explicit CurrentSceneScope(VxScene* scene);
    ~CurrentSceneScope();
    CurrentSceneScope(const CurrentSceneScope&) = delete;
    CurrentSceneScope& operator=(const CurrentSceneScope&) = delete;

private:
    VxScene* m_pPrevious;
};

// The tray's parameters over `record`; a tray that keeps none (or only some:
// false, the reason in `error`) leaves the others as they were. The Y
// resolution stays the record's: the engine settles it with the printer.
bool ReadTrayParams(const TrayTree& tree, MainFrame_Var& record, std::string* error = nullptr);
// The same of a tray the caller opened as a scene.
bool ReadTrayParams(VxScene& scene, MainFrame_Var& record, std::string* error = nullptr);
