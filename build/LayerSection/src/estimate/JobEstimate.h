#pragma once
// The estimate of a whole job: how many passes the printer makes, how long
// the job takes (with a time table the send loop reads), how much of every
// model material and of the support it uses, and when a tank will run out.
//
// The estimate walks the tray's height in steps (100 layers by default),
// times each step as one layer times its layers, and refines a step in ten
// sub-steps only where the passes change.
//
// Thread rule: one thread runs an estimate; the results are plain values.
#include "estimate/HeadModel.h"
#include "estimate/MaterialEstimate.h"

#include "LayerPlanes.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAssemblyOverlaps;
class CLayerSectionApp;
class CModel;
class CSlicerMeasures;
class CSolidSlicer;
class CWorkerPool;

// Scales the top and bottom of `count` rectangles by a resolution factor
// (300 dpi lines to another mode's), truncating; a factor of exactly 1 leaves
// them alone.
void ScaleRectsY(PixelRect* rects, int count, float factor);

// What the estimate asks of one model of the tray.
class IEstimateModel {
public:
    virtual ~IEstimateModel() = default;
    virtual bool Excluded() const = 0;
    virtual float Top() const = 0;    // mm
    virtual float Bottom() const = 0; // mm
    // The tray height (mm) that Bands counts its heights from.
    virtual float Base() const { return 0; }
    // The model-material slot of its own material.
    virtual int Channel() const = 0;
    virtual int Triangles() const { return 0; }
    // An assembly's group: it weighs the support its parts print as one,
    // and leaves the passes to its parts.
    virtual bool IsGroup() const { return false; }
    // Area of the model's projection on the tray (mm^2): the carpet of a
    // carpet sent as slices lies under it.
    virtual double FootprintMm2() { return 0; }
    // Rectangles of the model's content at height z, in tray pixels and tray
    // lines (from the top left of the models' union, not turned upside down),
    // split wherever at least `gap` empty lines part them; their count.
    virtual int Bands(float z, int gap, PixelRect* bands, int maxBands) = 0;
    // Volumes in mm^3 between two heights (hi <= 0: the top): the model
    // material per channel, the grid and the support; false when the model
    // cannot tell.
    virtual bool Volumes(float lo, float hi, float* channels, int count, float& grid,
                         float& support) = 0;
};

struct EstimateSettings {
    bool newEngine = true;   // the time model with head travels
    bool logTravels = false; // every travel into the travels log
    std::string logFolder;   // where the travels log lies
    int extraMaterials = 0;  // model materials beyond the first (0-7)
    // The model channel of a carpet sent as slices: the job material most
    // suited to carpets (0 with one model material).
    int carpetChannel = 0;
    bool multiHead = false;
    bool halfY = false;
    bool sorel = false;
    bool trivane = false;
    float trayMinLayerTime = -1;
    // The job's model materials (names), in channel order.
    std::vector<std::string> materials;
    // Capacity left in the printer's waste container (mg; 0: not known).
    float wasteCapacity = 0;
    // The job is printing already: the printer is heated and has had the
    // long purge it starts a job with.
    bool underWay = false;
};

// Outcome of the end-of-material prediction.
struct MaterialEnd {
    int slice = 0;
    int timeS = 0;
    // bit 0 the first model material, bit 1 the support, bit 1 + k model
    // material k + 1.
    uint8_t flags = 0;
    int prevSlice = 0;
    uint8_t prevFlags = 0;
};

struct JobEstimateResult {
    int timeS = 0;        // estimated build time
    double passes = 0;    // all passes of the job
    double skipped = 0;   // passes skipped over empty gaps
    double optimised = 0; // passes with the tray at its best placement
    int minScatter = 0, maxScatter = 0, minOptScatter = 0, maxOptScatter = 0;
    int marginX = 0, marginY = 0, optMarginX = 0, optMarginY = 0;
    MaterialAmounts materials;  // mg
    float maintenanceWaste = 0; // mg
    // The share of `maintenanceWaste` in each of `materials` (mg).
    MaterialAmounts maintenance;
    int maintenanceTimeS = 0;
    int carpetTimeS = 0;
    std::array<int, 600> timeTable{};
    int checkPoints = 0;
    int wasteFillSlice = 0;
    int triangles = 0;
    int firstSlice = 0;
    double travels = 0;
    double travelTime = 0; // seconds of the travel model without heating and maintenance
    std::string placementLog;
    double carpetPasses = 0; // passes of one carpet layer (0: no carpet)
    float trayTopMm = 0;     // the top the estimate walked to
    float carpetHeightMm = 0;
    // The carpet a job started from its first slices prints before the
    // models: a sheet under the tray (mm^3, first model material) or, sent
    // as slices, the models' footprints (mm^2 per model channel) times what
    // is left of its height.
    double carpetSheetMm3 = 0;
    std::array<double, kMaxModelChannels> carpetFootprintMm2{};
    int wasteFillTimeS = 0; // till the waste container fills (0: it does not during the job)
    int calculationS = 0;   // seconds the estimate took
    // Per model given to Run, in its order: the volumes (mm^3) from the
    // job's first height up of model channels 0..2, the grid and the support
    // (all 0 for an excluded model).
    std::vector<std::array<float, 5>> modelVolumes;
};

// Seconds from the job's start to slice s of an estimate of `numberOfSlices`
// slices, read from its time table (entries every 100 slices after the
// carpet's, interpolated between them).
int TimeTillSlice(const JobEstimateResult& result, const MainFrame_Var& record, int numberOfSlices,
                  int slice);

class CJobEstimate {
public:
    CJobEstimate(const Machine_Var& machine, const MainFrame_Var& record,
                 EstimateSettings settings);
    CJobEstimate(const CJobEstimate&) = delete;
    CJobEstimate& operator=(const CJobEstimate&) = delete;

    // The tray: width in pixels, length in lines, number of slices.
    int trayWidth = 0;
    int trayLines = 0;
    int numberOfSlices = 0;

    // Estimates the job from `firstSlice` (-1: 0); `stepHeight` 0: 100 layers
    // a step; `factor` 1 for the current mode.
    const JobEstimateResult& Run(const std::vector<IEstimateModel*>& models, int firstSlice = -1,
                                 float stepHeight = 0, float factor = 1, bool noMaterials = false);
    const JobEstimateResult& Result() const { return m_Result; }

    // Seconds from the job's start to slice s.
    int TimeTillSlice(int slice) const;
    // An estimate from a later slice counts its times from there: they move
    // by `seconds` (the time up to that slice) to count from the job's start.
    void ShiftTimes(int seconds);
    // Height in mm of a slice (slices from 1).
    float SliceHeight(int slice) const { return EstimateSliceHeight(m_Record, slice); }

    // The material band of height h and its gaps (empty: no material).
    PassRects GetPassRects(const std::vector<IEstimateModel*>& models, float h, float factor);
    // Weights (mg) used between two heights.
    MaterialAmounts MaterialsBetween(const std::vector<IEstimateModel*>& models, float lo,
                                     float hi);
    // Waste (mg) between two heights.
    float WasteBetween(const std::vector<IEstimateModel*>& models, float lo, float hi);

    // The slice at which a waste container with `capacity` mg of room fills,
    // from slice a to slice b (0: the last); the capacity is reduced by the
    // waste up to the slice returned. A negative capacity gives a.
    int EstimateWaste(const std::vector<IEstimateModel*>& models, int a, float& capacity, int b);
    // After an estimate: the slice and time at which the waste container of
    // `capacity` mg of room fills, the purges of the maintenance counted in
    // (result's wasteFillSlice and wasteFillTimeS; the last slice and 0 when
    // it does not fill).
    void FindWasteFill(const std::vector<IEstimateModel*>& models, float capacity);

    // When will a tank run out: the tanks' contents (mg) against what the job
    // still uses from the slice after `currentSlice`. 1 done, 0 when the
    // search could not place the end.
    int PredictMaterialEnd(const std::vector<IEstimateModel*>& models, const MaterialAmounts& tanks,
                           int currentSlice, int timeOffsetS, MaterialEnd& end);

    CHeadModel& Head() { return m_Head; }

private:
    int Channels() const { return m_Settings.extraMaterials + 1; }
    // Weights (mg) of the carpet still to print when slice s is next.
    MaterialAmounts CarpetFrom(int s) const;
    // The printing outlasts the tanks but the purges W (mg) do not fit: the
    // end moves back to where what is left covers the purges. 0 when that
    // lies below the tray.
    int RefineForMaintenance(const std::vector<IEstimateModel*>& models, float W,
                             const MaterialAmounts& left, int firstSlice, int lastSlice,
                             MaterialEnd& end);
    void AddVolumes(IEstimateModel& model, const float* channels, float grid, float support,
                    double* slots, double& supportVolume) const;
    PassCount Count(PassRects& rects);
    double TimeOf(PassRects& rects, PassCount& count, double layers);

    // Copies: the head model refers to these, so the estimate is neither
    // copied nor moved.
    const Machine_Var m_Machine;
    const MainFrame_Var m_Record;
    EstimateSettings m_Settings;
    CHeadModel m_Head;
    JobEstimateResult m_Result;
    float m_fTop = 0; // the tray's top (mm) the estimate walked to
};

// The estimate's view of the engine's prepared models (positions from the
// engine's tray rectangle).
class CEngineEstimateModels {
public:
    // Mixes' shares from the material-mix database.
    explicit CEngineEstimateModels(const CLayerSectionApp& app);
    // Mixes' shares from `compositions` (shares of the job's materials, then
    // the support's; empty for no mix).
    CEngineEstimateModels(const CLayerSectionApp& app,
                          std::function<std::vector<float>(const std::string&)> compositions);
    // Every model measured with another mode's record (kept by the views).
    CEngineEstimateModels(const CLayerSectionApp& app, const MainFrame_Var& otherMode);
    // Each model measured with its own record of another mode (one per
    // prepared model, in their order).
    CEngineEstimateModels(const CLayerSectionApp& app, const std::vector<MainFrame_Var>& otherMode);
    ~CEngineEstimateModels();
    const std::vector<IEstimateModel*>& Models() const { return m_Views; }
    // Measures the models whole ahead, the different parts at once on `pool`:
    // the estimate, the report's weights and the tank checks then find them
    // measured. Only while no other thread drives the engine's models (no
    // layer is being composed).
    void MeasureWhole(CWorkerPool& pool);

private:
    void Build(const CLayerSectionApp& app,
               std::function<std::vector<float>(const std::string&)> compositions);

    std::vector<MainFrame_Var> m_OtherMode;               // one per model, or none
    std::shared_ptr<const CAssemblyOverlaps> m_pOverlaps; // null: no part loses anything
    std::vector<std::unique_ptr<IEstimateModel>> m_Owned;
    std::vector<IEstimateModel*> m_Views;
    std::shared_ptr<CSlicerMeasures> m_pMeasures; // what the views' slicers measured
    std::vector<CSolidSlicer*> m_Slicers;         // the models' slicers, in their order
};

// The settings of an estimate from the engine and the configuration (machine
// ini [Quality] "Log Travels" and "New Estimation Eng").
EstimateSettings EngineEstimateSettings(const CLayerSectionApp& app, const Machine_Var& machine);
