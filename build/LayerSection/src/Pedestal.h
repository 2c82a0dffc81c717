#pragma once
// Models built on a pedestal stand on it: the pedestal fills the space from
// the tray's floor up to its thickness under each model, and the model's
// first layer begins where the pedestal ends. The slicer makes pedestal
// layers only below a model's bottom, so a model that stands on the floor
// itself is lifted onto the pedestal before it is sliced, as laying a model
// on the floor by its build box (which reaches the pedestal's depth below
// it) would have placed it.
//
// Thread rule: pure functions of their arguments (the boxes are read on the
// pool's workers, each file by one of them).
#include "Assemblies.h"
#include "Model.h"

#include "VxBuildProperies/MainFrame_Var.h"

#include <string>
#include <vector>

class CWorkerPool;

// The pedestal's thickness when the record builds one, else 0.
float PedestalThickness(const MainFrame_Var& record);

// Lifts every model to build (an assembly as a whole) whose lowest point
// lies lower than the pedestal's top (`floor` + `thickness`) by 0.001 mm or
// more so that it stands on the pedestal; a model on the pedestal or above
// it stays where it is. Nothing happens when `thickness` is not above 0.
// False, with the model's name in `name` and the reason in `error`, when a
// model file cannot be read.
bool LiftOntoPedestal(std::vector<ModelSource>& models,
                      const std::vector<AssemblyGroup>& assemblies, double floor, double thickness,
                      CWorkerPool& pool, std::string& name, std::string& error);

// The top of the tray's parts (mm) for counting its layers, from the highest
// top of its models: less the part of the pedestal that is not a whole
// number of layers, since the pedestal is printed in whole layers.
double PartsTop(double highestTop, const MainFrame_Var& record);
