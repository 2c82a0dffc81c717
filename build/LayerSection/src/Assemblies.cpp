/*
 * Works out one common shrink compensation for the parts of each assembly, so that parts of
 * different materials are scaled alike in X and Y about one shared corner. A tray scan supplies
 * models and groups; from them a master record per assembly is chosen, keyed by node id, and its
 * material is written back onto the tree. For slicing, the order matters: the assembly's minimum
 * comes first, then the part's record takes the master's factors and yields a shift, and only then
 * can a part sliced alone be moved by that shift.
 */
#include "Assemblies.h"

#include "LayerSectionApp.h"
#include "Model.h"
#include "TrayScan.h"
#include "pack/LayoutModels.h"

#include "_QxScene/QxNode_.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

double AssemblyScaleScore(const MainFrame_Var& record) {
    // Fields of the packed record are read by value: they may sit unaligned.
    const double constant = record.fScaleFactorCnst, linear = record.fScaleFactorLnr;
    // A constant of 1.02 with a linear term of 0.5 gives 2 - 1 = 1; a constant of 1.01 with -0.2
    // gives 1 + 0.4 = 1.4 and wins, although its constant is smaller.
    return (constant - 1) * 100 - 2 * linear;
}

namespace {

MainFrame_Var RecordOf(const CMaterialLists& lists, const std::string& material,
                       const MainFrame_Var& current) {
    MainFrame_Var record;
    if (material.empty() || !lists.Get(material, record))
        return current;
    return record;
}

} // namespace

AssemblyMasters PrepareAssemblyMasters(const std::vector<ModelSource>& models,
                                       const std::vector<AssemblyGroup>& assemblies,
                                       const CMaterialLists& lists, const MainFrame_Var& current,
                                       bool mixingMachine) {
    AssemblyMasters masters;
    if (!mixingMachine)
        return masters;
    for (const AssemblyGroup& group : assemblies) {
        if (group.excluded)
            continue;
        const bool colorMaster = !group.colorMasterMaterial.empty();
        AssemblyMaster* entry = nullptr;
        for (std::size_t index : group.members) {
            // Indices are checked against the model list before use. An assembly whose parts are
            // all left out never reaches the entry below and so has no master.
            if (index >= models.size() || models[index].excluded)
                continue;
            const std::string& material =
                colorMaster ? group.colorMasterMaterial : models[index].material;
            if (!entry) {
                entry = &masters[group.id];
                entry->record = RecordOf(lists, material, current);
                entry->material = material;
                entry->onAssembly = colorMaster;
                continue;
            }
            // With a colour master every part yields the same material, so the first entry stands;
            // the comparison below only decides between the parts' own materials.
            if (colorMaster && material == entry->material)
                continue;
            const MainFrame_Var other = RecordOf(lists, material, current);
            // Strictly greater, so that on equal scores the earlier part in tree order keeps the
            // assembly.
            if (AssemblyScaleScore(other) > AssemblyScaleScore(entry->record)) {
                entry->material = material;
                // Only the scale fields move to the winner. The rest of the record stays that of
                // the first part, so it must not be read as the full record of entry->material.
                MainFrame_Var& r = entry->record;
                r.fScaleFactorCnst = other.fScaleFactorCnst;
                r.fScaleFactorLnr = other.fScaleFactorLnr;
                r.Scale_FactorZ = other.Scale_FactorZ;
                r.factorY = other.factorY;
                // The X and Y factors follow the winning material too: the
                // parts are scaled by them before any layer-time pass
                // recomputes them from the four fields above.
                r.Scale_FactorX = other.Scale_FactorX;
                r.Scale_FactorY = other.Scale_FactorY;
            }
        }
    }
    return masters;
}

namespace {

int MarkAssemblies(QxNode_* node, const AssemblyMasters& masters) {
    int marked = 0;
    for (QxNode_* child = node->GetFirstChild(); child; child = child->GetNextNode()) {
        // Skipping a node here skips its whole subtree as well.
        if (child->Kind() != 1 || child->NodeSubType() == QxNodeSubTypeFile)
            continue;
        std::string mark;
        const bool assembly = child->GetPropertyUserData("VxAssembly", mark) == QxErrorNone &&
                              std::atoi(mark.c_str()) != 0;
        if (assembly) {
            const auto found = masters.find(child->ID().GetString());
            if (found != masters.end()) {
                child->SetPropertyUserData("Default Assembly Color Master",
                                           found->second.material.c_str());
                ++marked;
            }
        }
        // The search goes on below a marked assembly too; a nested one is marked only if its own
        // id has a master.
        marked += MarkAssemblies(child, masters);
    }
    return marked;
}

} // namespace

int WriteAssemblyMasters(QxNode_* root, const AssemblyMasters& masters) {
    return root ? MarkAssemblies(root, masters) : 0;
}

AssemblyScale ScaleAssemblyPart(MainFrame_Var& record, const AssemblyMaster* master,
                                const MainFrame_Var& current, const double minimum[3]) {
    const MainFrame_Var& source = master ? master->record : current;
    record.Scale_FactorX = source.Scale_FactorX;
    record.Scale_FactorY = source.Scale_FactorY;
    AssemblyScale scale;
    scale.inAssembly = true;
    // Read after the master's X and Y were stored above, while Z is still the part's own factor.
    // With a factor of 1.02 and a minimum of 50 mm the shift is -1 mm.
    const double factors[3] = {record.Scale_FactorX, record.Scale_FactorY, record.Scale_FactorZ};
    for (int i = 0; i < 3; ++i)
        scale.shift[i] = float((1.0 - factors[i]) * minimum[i]);
    return scale;
}

bool PlacePartAlone(ModelSource& part, const MainFrame_Var& record, AssemblyScale& scale,
                    std::string& error) {
    const AssemblyScale given = scale;
    // Cleared before anything can return, so the caller holds no assembly shift even when the part
    // needs no move or its file cannot be read.
    scale = AssemblyScale{};
    if (!given.inAssembly || IsUnscaled(record))
        return true;
    CModelBoxes boxes;
    QxMatrix placement;
    std::memcpy(placement.Data(), part.matrix, sizeof part.matrix);
    double box[6];
    if (!boxes.Box(part, placement, box, error))
        return false;
    // About its own corner c: x' = f x + (1 - f) c; about the assembly's
    // corner a: x' = f x + (1 - f) a. A part moved by d first has its own
    // corner moved too, so it lands at f x + (1 - f) c + d.
    const double factors[3] = {record.Scale_FactorX, record.Scale_FactorY, record.Scale_FactorZ};
    const double low[3] = {box[0], box[2], box[4]};
    // Elements 12 to 14 hold the translation. For f = 1.02, a = 50 and c = 100 the move is -1 + 2
    // = 1 mm: the corner goes to 101, which is also 1.02 x 100 - 1.
    for (int i = 0; i < 3; ++i)
        part.matrix[12 + i] =
            float(double(part.matrix[12 + i]) + given.shift[i] - (1.0 - factors[i]) * low[i]);
    return true;
}

std::vector<int> AssemblyOfModels(std::size_t modelCount,
                                  const std::vector<AssemblyGroup>& assemblies) {
    // A model listed in several assemblies gets the last one's index.
    std::vector<int> of(modelCount, -1);
    for (std::size_t a = 0; a < assemblies.size(); ++a)
        for (std::size_t index : assemblies[a].members)
            if (index < modelCount)
                of[index] = int(a);
    return of;
}

bool AssemblyMinimum(const std::vector<ModelSource>& models, const AssemblyGroup& group,
                     double minimum[3], std::string& error) {
    CModelBoxes boxes;
    bool any = false;
    // Excluded parts count towards the corner here, unlike in the choice of the master.
    for (std::size_t index : group.members) {
        if (index >= models.size())
            continue;
        const ModelSource& part = models[index];
        QxMatrix placement;
        std::memcpy(placement.Data(), part.matrix, sizeof part.matrix);
        double box[6];
        if (!boxes.Box(part, placement, box, error))
            return false;
        const double low[3] = {box[0], box[2], box[4]};
        for (int i = 0; i < 3; ++i)
            minimum[i] = any ? std::min(minimum[i], low[i]) : low[i];
        any = true;
    }
    if (!any)
        minimum[0] = minimum[1] = minimum[2] = 0;
    return true;
}

bool IsUnscaled(const MainFrame_Var& record) {
    const float x = record.Scale_FactorX, y = record.Scale_FactorY, z = record.Scale_FactorZ;
    // An exact comparison on all three axes: a factor that differs from 1 in Z alone still calls
    // for a shift.
    return x == 1.0f && y == 1.0f && z == 1.0f;
}

int CalcAssemblyScales(CLayerSectionApp& app, QxNode_* root, const std::string& folder) {
    if (!root)
        return 0;
    TrayScan scan;
    ScanTrayTree(root, folder, scan, nullptr);
    const EngineSettings& settings = app.Settings();
    WriteAssemblyMasters(root, PrepareAssemblyMasters(scan.models, scan.assemblies, app.Materials(),
                                                      settings.record, settings.mixingMachine));
    return 1;
}
