#pragma once
// The estimate of a job being built: made once the tray is prepared, it
// gives the send loop the time till each layer and, whenever the printer
// reports its tank weights, predicts whether a tank will run out during the
// job and tells the update receiver: 1039 the tank weights, 1038 the model
// and support material the job still needs and 1037 whether a tank will run
// out (all in grams).
//
// Thread rule: the build thread.
#include "estimate/JobEstimate.h"

#include "LayerSection/PrinterReplies.h"

#include <memory>
#include <optional>

class CLayerSectionApp;

class CBuildEstimate {
public:
    // The machine record of the properties library unless one is given.
    explicit CBuildEstimate(CLayerSectionApp& app,
                            std::optional<Machine_Var> machine = std::nullopt);
    ~CBuildEstimate();

    // Estimates the prepared tray.
    const JobEstimateResult& Run();
    const JobEstimateResult& Result() const { return m_pEstimate->Result(); }
    // Seconds from the job's start to the engine's layer (from 0).
    int TimeTillLayer(int layer) const;
    // Model material (all channels) and support the job still needs after
    // the engine's layer, in mg.
    MaterialAmounts LeftAfter(int layer);
    // New tank weights from the printer while `layer` is built: the end of
    // material is predicted again and the receiver told. 1 predicted, 0
    // when the weights are not valid or the search gave up.
    int OnTankWeights(const CPrinterState& state, int layer);
    const MaterialEnd& End() const { return m_End; }

private:
    CLayerSectionApp& m_App;
    Machine_Var m_Machine;
    MainFrame_Var m_Record;
    std::unique_ptr<CJobEstimate> m_pEstimate;
    std::unique_ptr<CEngineEstimateModels> m_pModels;
    MaterialEnd m_End;
};

// The prepared tray estimated again in another mode (that mode's process and
// machine records): the models keep the shapes they were prepared with; the
// layer thickness, the resolutions, the head's speeds and the material
// factors are the mode's.
JobEstimateResult ReEstimateForMode(const CLayerSectionApp& app, const MainFrame_Var& record,
                                    const Machine_Var& machine);
