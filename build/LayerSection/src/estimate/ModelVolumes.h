#pragma once
// The volumes of a prepared model as the estimate counts them: model material
// per channel, support grid (model material too) and support material,
// between two heights. Beyond what the slicer measures it splits the support
// by the grid style, adds the pedestal, moves the coats to their materials'
// channels, spreads a material mix over its base materials by its shares, and
// fills a hollow model's inside with its hollow grid.
//
// Thread rule: the thread that drives the model's slicer (the estimate's or the
// build thread between layers): a pedestal is measured by rendering the model.
#include "estimate/JobEstimate.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class CModel;
class CSolidSlicer;
class CWorkerPool;

// The shares of a material mix (ingredient shares of the job's materials in
// their order, then the support's): empty when the name is no mix.
using CompositionLookup = std::function<std::vector<float>(const std::string& name)>;

// The mixes' shares from the material-mix database for a job of `materials`
// (two or more names; fewer give no mix). Copies share one database client
// and its answers: use them on one thread at a time.
CompositionLookup MixDatabaseCompositions(std::vector<std::string> materials);

// Fraction of a support region that a grid style fills with model material.
double GridFraction(const MainFrame_Var& record);
// Fraction of the support's outer band that the fine grid fills.
double FineGridFraction(const MainFrame_Var& record);
// Fraction of a pedestal that its grid fills with model material.
double PedestalGridFraction(const MainFrame_Var& record);
// Fraction of a hollow model's inside that its hollow grid fills.
double HollowGridFraction(const MainFrame_Var& record);

// While one is alive (and active) on a thread, the views used on that thread
// never render their model, since another thread may be composing its layers
// into the same planes: a pedestal's footprint is then the model's rectangle.
class CNoModelRendering {
public:
    explicit CNoModelRendering(bool active = true);
    ~CNoModelRendering();
    CNoModelRendering(const CNoModelRendering&) = delete;
    CNoModelRendering& operator=(const CNoModelRendering&) = delete;

private:
    bool m_bPrevious;
};
// No CNoModelRendering is active on this thread: no other thread uses the
// engine's models now.
bool ModelRenderingAllowed();

// mm^3 of a model's own material and of its support that others print in
// their place between two heights (hi <= 0: the top): the overlaps of a part
// of an assembly with the rest of it.
struct SharedLoss {
    double model = 0;
    double support = 0;
};
using SharedVolume = std::function<SharedLoss(float lo, float hi)>;

// What a slicer measures of its whole model (mm^3): the model, the model
// with its support column, the interface and fine-outline bands and the
// coats (CSolidSlicer::CalculateVolumes).
struct WholeModelVolumes {
    float model = 0, total = 0, third = 0;
    double interface = 0, fineOutline = 0;
    double coats[kMaxCoatings] = {};
};

// The occupied rows of a layer as the slicer gives them
// (CSolidSlicer::GetSliceRect, see SliceRect.h): 0 in `found` without material.
struct SliceRectFigures {
    int found = 0;
    int32_t firstRow = 0, rightExtent = 0;
    int32_t bandStarts[kMaxBands + 1] = {}, bandEnds[kMaxBands] = {};
};

// What the slicers of a set of views measure, each once per slicer: the
// estimate, the report's weights and the first tank check each ask for
// every model whole, and the copies of one part share their master's slicer
// (the estimate's walk asks each copy for the same layers). The figures hold
// while the slicers keep the geometry and the record they had at the first
// measure (as the views' own coat figures do).
//
// Thread rule: the thread that drives the views.
class CSlicerMeasures {
public:
    const WholeModelVolumes& Whole(CSolidSlicer& slicer);
    const SliceRectFigures& SliceRect(const CSolidSlicer& slicer, float z, int gap);
    // Measures every one of `slicers` not yet measured whole, the different
    // slicers at once on `pool` (the calling thread takes its share): each
    // figure is its own slicer's alone, the same as measured one after the
    // other. Only while no other thread drives any of these slicers.
    void MeasureWhole(const std::vector<CSolidSlicer*>& slicers, CWorkerPool& pool);

private:
    std::map<const CSolidSlicer*, WholeModelVolumes> m_Whole;
    std::map<std::tuple<const CSolidSlicer*, float, int>, SliceRectFigures> m_Rects;
};

// The estimate's view of a prepared model at its place in the tray (pixels
// and lines from the top left of the models' union). `materials`: the job's
// model materials in channel order; `extraMaterials` those beyond the first;
// `record` (may be null) another mode's process record, which must outlive the
// view, in place of the model's; `shared` (may be empty) what the model's
// own material and its support lose to other parts of its assembly; `whole`
// (may be null: the view measures at every ask) what the views of one set
// share.
std::unique_ptr<IEstimateModel> MakeModelView(CModel& model, int offsetX, int offsetY,
                                              const std::vector<std::string>& materials,
                                              int extraMaterials, CompositionLookup compositions,
                                              const MainFrame_Var* record = nullptr,
                                              SharedVolume shared = {},
                                              std::shared_ptr<CSlicerMeasures> measures = nullptr);

// The estimate's view of an assembly's group model (see AssemblyGroups.h):
// what the assembly prints beyond what its parts weigh themselves, that is
// the support under and between them, once. `parts` are the assembly's
// models and `views` their views, in the same order; a part excluded gives
// its place back (the group's height map is raised again from the parts
// that print). The group has no passes and no model material of its own.
std::unique_ptr<IEstimateModel> MakeGroupView(std::unique_ptr<CModel> group,
                                              std::vector<CModel*> parts,
                                              std::vector<IEstimateModel*> views);
