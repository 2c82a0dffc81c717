#pragma once
// The parts of an assembly move as one: the layout takes every assembly of
// a tray as one model, whose footprint is the union of its parts' footprints
// and which is never turned (its parts keep their places in it).
//
// Thread rule: the caller's thread (the tree is written by the caller only).
#include "pack/LayoutModels.h"

#include <vector>

// The lowest Z of each node's unit (an assembly's parts share one floor),
// from the nodes' boxes.
std::vector<double> UnitFloors(const std::vector<LayoutNode>& nodes);

// Puts each assembly's parts into one entry in place of its first part:
// `parts` holds them all, the box is their union, the label "Assembly" (with
// "#2"... for further ones), the projection the union of theirs and
// `prepare` set when every part was to be prepared. Other entries stay.
void MergeAssemblies(std::vector<LayoutNode>& nodes, std::vector<char>& prepare,
                     std::vector<LayoutProjection>& projections);

// A unit's box under its placement turned by `quarterTurns` (an assembly's:
// the union of its parts', never turned); false when a file cannot be read.
bool UnitBox(const LayoutNode& n, CModelBoxes& boxes, int quarterTurns, double box[6],
             std::string& error);
// Turns (a model only) and moves a unit by (dx, dy, dz) mm.
void MoveUnit(const LayoutNode& n, int quarterTurns, double dx, double dy, double dz);
