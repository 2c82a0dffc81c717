#pragma once
// The assembly groups of a prepared tray: one group model per assembly, the
// union of its parts' shapes. The estimate weighs an assembly's support as
// its group's (the parts' supports meet and print once); placement
// validation tests an assembly's footprint as one.
//
// Thread rule: the caller's thread; the parts' height maps and planes are
// only read (with height maps nothing is rendered).
#include "LayerPlanes.h"

#include <memory>
#include <vector>

class CModel;

// A part's rectangle in its slicer's pixels: its tray rectangle times the
// resolution factors, as wide and as high as its slicer's layers.
PixelRect SlicingRect(const CModel& part);

// One group model per assembly of `models` (the parts: models of an
// assembly; groups among them are passed over), in the order of their
// assembly ids. With height maps each group's map is raised from its parts'
// (see RaiseGroupHeightMap); without, its plane is the OR of its parts'
// support-material planes as they stand (a footprint render leaves the
// part's projection there). Empty when no model belongs to an assembly.
std::vector<std::unique_ptr<CModel>> BuildAssemblyGroups(const std::vector<CModel*>& models,
                                                         bool heightMaps);

// The group's height map again from `parts` (those of its assembly that
// print): per pixel the highest top of a part or its support, in layers
// above the tray. False when the group has no height map.
bool RaiseGroupHeightMap(CModel& group, const std::vector<const CModel*>& parts);
