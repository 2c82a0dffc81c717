#pragma once
// Assemblies (groups of model nodes that print as one part) and groups of
// clones of a tray, as the tray scan finds them, and the assembly masters:
// for every assembly the material whose shrink compensation governs all of
// its parts, so that the parts keep fitting each other.
//
// Thread rule: pure functions of their arguments (WriteAssemblyMasters
// writes the tree it is given: one thread at a time per tree).
#include "MaterialLists.h"

#include "VxBuildProperies/MainFrame_Var.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct ModelSource;
class CLayerSectionApp;
class QxNode_;

// One assembly: the outermost node marked "VxAssembly" that encloses models.
struct AssemblyGroup {
    std::string id; // the assembly node's id
    // Material of the part named by the assembly's "Assembly Color Master";
    // empty when there is none.
    std::string colorMasterMaterial;
    // The parts, as indices into the scan's models, in tree order.
    std::vector<std::size_t> members;
    bool excluded = false; // "Exclude from Build" on the assembly or above
};

// The master of one assembly.
struct AssemblyMaster {
    std::string material;    // the governing material ("" for the current one)
    bool onAssembly = false; // a colour master set on the assembly chose it
    MainFrame_Var record;    // its record; the scale fields govern the parts
};
// By assembly id.
using AssemblyMasters = std::map<std::string, AssemblyMaster>;

// The shrink compensation's weight of a record: the larger, the more the
// parts of that material shrink.
double AssemblyScaleScore(const MainFrame_Var& record);

// The masters of the assemblies: only on a mixing machine (else empty). A
// colour master's material governs its assembly; otherwise the part material
// of the highest score (the first seen on equal scores). A material without
// a record stands for the current record. Excluded parts are left out.
AssemblyMasters PrepareAssemblyMasters(const std::vector<ModelSource>& models,
                                       const std::vector<AssemblyGroup>& assemblies,
                                       const CMaterialLists& lists, const MainFrame_Var& current,
                                       bool mixingMachine);

// Marks every assembly of the tree that has a master with "Default Assembly
// Color Master" = the master's material. The number of nodes marked.
int WriteAssemblyMasters(QxNode_* root, const AssemblyMasters& masters);

// The tray's assembly scales: the masters of the tree's assemblies, from the
// engine's material records, its current record and its machine, written
// onto the assemblies (nothing on a machine that does not mix materials).
// 1 when the tree was scanned, 0 without a tree.
int CalcAssemblyScales(CLayerSectionApp& app, QxNode_* root, const std::string& folder);

// How a part of an assembly is scaled: about the assembly's lower corner
// instead of its own, with the master's X and Y factors.
struct AssemblyScale {
    bool inAssembly = false;
    float shift[3] = {0, 0, 0}; // (1 - factor) x the assembly's minimum, per axis
};
// `record` (the part's own record) takes the master's Scale_FactorX and
// Scale_FactorY (the current record's without a master); `minimum` is the
// assembly's unscaled lower corner (mm).
AssemblyScale ScaleAssemblyPart(MainFrame_Var& record, const AssemblyMaster* master,
                                const MainFrame_Var& current, const double minimum[3]);

// A part sliced as a model of its own (a tray that does not compose its
// assemblies): the slicer scales it about its own lower corner, so it is
// moved where the scale about the assembly's corner puts it, and `scale`
// is cleared. False with the reason in `error` when the part's file cannot
// be read.
bool PlacePartAlone(ModelSource& part, const MainFrame_Var& record, AssemblyScale& scale,
                    std::string& error);

// The assembly's unscaled lower corner (mm): the least X, Y and Z of its
// parts as placed in the tray, read from the model files. False with the
// reason in `error` when a part's file cannot be read.
bool AssemblyMinimum(const std::vector<ModelSource>& models, const AssemblyGroup& group,
                     double minimum[3], std::string& error);
// True when the factors leave a part as it is (no shift to compute).
bool IsUnscaled(const MainFrame_Var& record);

// Index of each model's assembly in `assemblies`, -1 for a model in none.
std::vector<int> AssemblyOfModels(std::size_t modelCount,
                                  const std::vector<AssemblyGroup>& assemblies);
