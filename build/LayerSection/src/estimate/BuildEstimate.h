#pragma once
// The estimate of a job being built: made once the tray is prepared, it
// gives the send loop the time till each layer and, whenever the printer
// reports its tank weights, predicts whether a tank will run out during the
// job and tells the update receiver: 1039 the tank weights, 1038 the model
// and support material the job still needs and 1037 whether a tank will run
// out (all in grams).
//
// Thread rule: the build thread; TimeTillLayer and OnSliceSent may also be
// called from the sending thread.
#include "estimate/JobEstimate.h"

#include "LayerSection/PrinterReplies.h"
#include "LayerSection/SlicePacket.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class CLayerSectionApp;
class VxScene;

class CBuildEstimate {
public:
    // The machine record of the properties library unless one is given.
    explicit CBuildEstimate(CLayerSectionApp& app,
                            std::optional<Machine_Var> machine = std::nullopt);
    ~CBuildEstimate();

    // Estimates the prepared tray and keeps the estimate for the exports
    // (the process's engine only). Outside estimate mode the build log gets
    // the placement, the carpet passes and the job's totals; in estimate mode
    // the job status becomes 8. The build monitor and the estimate dialog are
    // told (1028, 1027).
    const JobEstimateResult& Run(bool estimateMode = false);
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
    // Models were excluded from the build (or taken back) as `layer` was
    // composed: the job is estimated again from that layer on with the
    // models that print now, its times going on from where the estimate
    // had that layer, and the end of material predicted again from the
    // tanks last reported. What the job has consumed stays booked.
    void OnModelsExcluded(int layer);
    // The room left in the printer's waste container (mg): when the job will
    // fill it, the build log says at which slice and when, and the user is
    // asked to put an empty container in (unless messages are off).
    void OnWasteRoom(float roomMg);
    // A slice packet was sent: what it lays down is booked as consumed (the
    // process's engine only; GetActConsumptions reads it), and every
    // maintenance period (the largest of 600 s and the long and extra purge
    // periods) of printing the purges' waste of that time. `printingS`: the
    // printing time so far in seconds (negative: since the first packet).
    void OnSliceSent(const SlicePacketCounts& counts, double printingS = -1);
    // Maintenance waste booked apart from the periods above (the long purge
    // a job starts with, the rest of the printing time at its end).
    void OnMaintenance(const MaterialAmounts& mg);
    // What the printer reported it holds: a one-material job on a printer
    // that names further model materials draws from every tank alike, so
    // each packet's model material is booked spread over channel 0 and one
    // channel per name.
    void OnPrinterMaterials(const CPrinterState& state);
    // Model channels a packet's model material is booked over (1: channel 0).
    int ModelSpread() const { return m_nModelSpread; }
    // Each prepared model's own material (all model channels) and support,
    // whole, in the engine's model order (mg); empty before Run.
    std::vector<MaterialAmounts> ModelMaterials();

private:
    void WriteLog(const JobEstimateResult& res);
    void Publish(const JobEstimateResult& res);

    CLayerSectionApp& m_App;
    Machine_Var m_Machine;
    MainFrame_Var m_Record;
    std::unique_ptr<CJobEstimate> m_pEstimate;
    std::unique_ptr<CEngineEstimateModels> m_pModels;
    MaterialEnd m_End;
    std::optional<MaterialAmounts> m_LastTanks; // the tanks last reported (mg)
    bool m_bHeatingBooked = false;              // a later estimate holds the heating whole
    // Guards m_pEstimate's replacement during a build against TimeTillLayer
    // on other threads; every other use is on the thread that replaces it.
    mutable std::mutex m_SwapMutex;
    bool m_bEstimateMode = false;
    bool m_bWasteChecked = false;
    std::optional<std::chrono::steady_clock::time_point> m_FirstPacket;
    double m_BookedS = 0; // printing time up to which maintenance is booked
    int m_nModelSpread = 1;
};

// The tray's minimum layer time from the materials of its prepared models
// (-1: none sets one).
float GetLayerDelay(const CLayerSectionApp& app);

// The prepared tray estimated again in another mode (that mode's process and
// machine records): the models keep the shapes they were prepared with; each
// model's slicing record takes the mode's layer thickness, support and grid
// for the volumes (and gets its own back after); the resolutions, the head's
// speeds, the minimum layer time and the material factors are the mode's.
// `slices` (may be null) receives the mode's slice count. With the tray's
// scene (may be null) each model's own settings in the tray (build style,
// grid style, hollowing, coats) go onto its copy of the mode's record, as a
// fresh preparation in that mode would put them.
JobEstimateResult ReEstimateForMode(const CLayerSectionApp& app, const MainFrame_Var& record,
                                    const Machine_Var& machine, int* slices = nullptr,
                                    VxScene* scene = nullptr);
