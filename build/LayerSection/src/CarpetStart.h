#pragma once
// The start of a complex carpet (a carpet whose layers are slices of the
// job, SendCarpet 2): the job begins with up to two carpet start layers, both
// at height 0, made from the models' footprints (the slicer's start layer
// types 6 and 7); the models' own layers follow from half a layer up.
//
// Thread rule: pure functions of the record.
#include "VxBuildProperies/MainFrame_Var.h"

// The number of start layers: the carpet's height rounded to whole layers,
// at most two; a carpet not more than one and a half layers high has one.
int CarpetStartLayers(const MainFrame_Var& record);

// The height (mm) at which slice `slice` (from 0) of the job is composed:
// 0 for a carpet start layer, else the middle of its layer above them.
float TraySliceHeight(const MainFrame_Var& record, int slice);

// The slicer's start layer type of slice `slice`, or -1 when it is none.
int CarpetStartType(const MainFrame_Var& record, int slice);
