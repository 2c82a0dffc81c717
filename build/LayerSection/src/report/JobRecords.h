#pragma once
// What the engine's prepared models give to the data collection records and
// to the build logs when sending starts: one model line per prepared model
// and each model's description.
//
// Thread rule: the build thread (the models are not freed meanwhile).
#include "DataCollection.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CLayerSectionApp;
class CModel;

// Fills the model lines of `state` from the engine's prepared models, in
// tray order, and counts the models to build (excluded ones are listed, with
// their flag, but not counted). `volumes` (may be null): the estimate's
// volumes of each prepared model (JobEstimateResult::modelVolumes).
void AddModelRecords(const CLayerSectionApp& app, DataCollectionState& state,
                     const std::vector<std::array<float, 5>>* volumes = nullptr);

// The model lines of the prepared models as the build thread copies them
// after the preparation, so that other threads fill records without reading
// the models: `master` is the index of the line's master (its own index for
// a model that is no twin); `excluded`, `clones` and the volumes are filled
// by FillModelRecords.
struct ModelRecordLine {
    DataCollectionModel line;
    std::size_t master = 0;
    // The build report's name and size of the model: its own, not its master's.
    std::string reportName;
    float sizeMm[3] = {0, 0, 0};
};
std::vector<ModelRecordLine> CopyModelRecordLines(const CLayerSectionApp& app);

// The model lines of `state` from copied lines, with the exclusion flags
// (one per line, model order; missing flags count as included) and the
// estimate's volumes of each prepared model (may be null).
void FillModelRecords(const std::vector<ModelRecordLine>& lines,
                      const std::vector<uint8_t>& excluded, DataCollectionState& state,
                      const std::vector<std::array<float, 5>>* volumes = nullptr);

// The description of one prepared model: heading and materials to both logs,
// scale to the debug log, building style to both when the model's record asks
// for support.
void LogModelDescription(CLayerSectionApp& app, const CModel& model);
