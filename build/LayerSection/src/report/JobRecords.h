#pragma once
// What the engine's prepared models give to the data collection records and
// to the build logs when sending starts: one model line per prepared model
// and each model's description.
//
// Thread rule: the build thread (the models are not freed meanwhile).
#include "DataCollection.h"

#include <array>
#include <vector>

class CLayerSectionApp;
class CModel;

// Fills the model lines of `state` from the engine's prepared models, in
// tray order, and counts the models to build (excluded ones are listed, with
// their flag, but not counted). `volumes` (may be null): the estimate's
// volumes of each prepared model (JobEstimateResult::modelVolumes).
void AddModelRecords(const CLayerSectionApp& app, DataCollectionState& state,
                     const std::vector<std::array<float, 5>>* volumes = nullptr);

// The description of one prepared model: heading and materials to both logs,
// scale to the debug log, building style to both when the model's record asks
// for support.
void LogModelDescription(CLayerSectionApp& app, const CModel& model);
