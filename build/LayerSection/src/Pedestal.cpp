/*
 * Raises models so that they stand on the pedestal, and corrects the tray's top for counting
 * layers. LiftOntoPedestal first measures the lowest point of each model to build, then finds the
 * lowest point of each assembly, and only then changes matrices, so a file that cannot be read
 * leaves the models untouched. PartsTop takes its thickness from PedestalThickness, which gives 0
 * when no pedestal is built.
 */
#include "Pedestal.h"

#include "WorkerPool.h"
#include "pack/LayoutModels.h"

#include "_QxScene/QxMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

float PedestalThickness(const MainFrame_Var& record) {
    const float thickness = record.PedestThick;
    return record.doPedestal != 0 && thickness > 0 ? thickness : 0.0f;
}

bool LiftOntoPedestal(std::vector<ModelSource>& models,
                      const std::vector<AssemblyGroup>& assemblies, double floor, double thickness,
                      CWorkerPool& pool, std::string& name, std::string& error) {
    if (!(thickness > 0) || models.empty())
        return true;
    // Every file is read once, the files in parallel.
    std::map<std::string, std::vector<std::size_t>> byFile;
    for (std::size_t i = 0; i < models.size(); ++i)
        if (!models[i].excluded)
            byFile[models[i].path].push_back(i);
    std::vector<double> bottom(models.size(), 0.0);
    std::vector<std::string> errors(models.size());
    // Bytes rather than vector<bool>, whose packed bits would make workers writing neighbouring
    // entries race.
    std::vector<char> read(models.size(), 0);
    CTaskGroup group;
    for (const auto& entry : byFile) {
        const std::vector<std::size_t>* indices = &entry.second;
        // The loop's pointer is captured by value because it changes with each pass; the rest are
        // locals that outlive the tasks through Wait. Each task writes only the entries of its own
        // file's models.
        group.Run(pool, [&, indices] {
            CModelBoxes boxes;
            for (std::size_t i : *indices) {
                QxMatrix placement;
                std::memcpy(placement.Data(), models[i].matrix, sizeof models[i].matrix);
                double box[6];
                if (!boxes.Box(models[i], placement, box, errors[i]))
                    return;
                bottom[i] = box[4];
                read[i] = 1;
            }
        });
    }
    group.Wait();
    for (const auto& entry : byFile)
        for (std::size_t i : entry.second)
            if (!read[i]) {
                // A task stops at its first failure, so the first unread model of a file is the
                // one that holds the error text.
                name = models[i].name;
                error = errors[i].empty() ? "the model file cannot be read" : errors[i];
                return false;
            }
    // An assembly moves as a whole, from its lowest part.
    const std::vector<int> assemblyOf = AssemblyOfModels(models.size(), assemblies);
    std::vector<double> unitBottom(assemblies.size(), HUGE_VAL);
    for (std::size_t i = 0; i < models.size(); ++i)
        if (!models[i].excluded && assemblyOf[i] >= 0) {
            double& b = unitBottom[std::size_t(assemblyOf[i])];
            b = std::min(b, bottom[i]);
        }
    const double top = floor + thickness;
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (models[i].excluded)
            continue;
        const double b = assemblyOf[i] >= 0 ? unitBottom[std::size_t(assemblyOf[i])] : bottom[i];
        // With the top at 1.5 mm, an assembly whose parts begin at 0 and 4 mm is lifted by 1.5, to
        // 1.5 and 5.5, which keeps the parts' spacing.
        const double lift = top - b;
        // A model laid on the pedestal already stays where it is.
        if (lift >= 0.001)
            models[i].matrix[14] = float(double(models[i].matrix[14]) + lift);
    }
    return true;
}

double PartsTop(double highestTop, const MainFrame_Var& record) {
    const double thickness = PedestalThickness(record);
    const double t = record.ResolutionZ;
    if (!(thickness > 0) || !(t > 0))
        return highestTop;
    // Whole layers, a hair's breadth below a layer boundary counting as on it.
    const double whole = std::floor(thickness / t + 1e-4) * t;
    // A pedestal of 1.0 mm in 0.3 mm layers prints 0.9 mm, so the top drops by 0.1 mm. The max
    // keeps the rounding allowance from raising it.
    return highestTop - std::max(0.0, thickness - whole);
}
