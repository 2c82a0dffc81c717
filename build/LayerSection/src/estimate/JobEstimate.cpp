/*
 * Estimates time, passes and materials of a job by walking up the tray in height steps.
 * CEngineEstimateModels wraps the application's models in views, and Run asks them for bands and
 * volumes and has m_Head price the bands. Run leaves all in m_Result, which TimeTillSlice,
 * ShiftTimes, FindWasteFill and PredictMaterialEnd then read, so it must come first. The tray size
 * and numberOfSlices are inputs that Run and the later questions share. The time table in the
 * result is the link between slices and seconds: entry 0 is the carpet and a zero after it ends
 * the table.
 */
#include "estimate/JobEstimate.h"

#include "AssemblyGroups.h"
#include "estimate/AssemblyOverlap.h"
#include "estimate/ModelVolumes.h"
#include "estimate/TravelsLog.h"

#include "LayerSectionApp.h"
#include "Model.h"

#include "VxBuildProperies/PrinterExports.h"
#include "platform/Debug.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

CEngineEstimateModels::CEngineEstimateModels(const CLayerSectionApp& app)
    : CEngineEstimateModels(app, MixDatabaseCompositions(app.Settings().materials)) {}

CEngineEstimateModels::CEngineEstimateModels(const CLayerSectionApp& app,
                                             CompositionLookup compositions) {
    Build(app, std::move(compositions));
}

// One copy of the record for each model; it is filled before Build, which reads it.
CEngineEstimateModels::CEngineEstimateModels(const CLayerSectionApp& app,
                                             const MainFrame_Var& otherMode)
    : m_OtherMode(app.Models().size(), otherMode) {
    Build(app, MixDatabaseCompositions(app.Settings().materials));
}

CEngineEstimateModels::CEngineEstimateModels(const CLayerSectionApp& app,
                                             const std::vector<MainFrame_Var>& otherMode)
    : m_OtherMode(otherMode) {
    // Brings the list to one record per model: two records for five models give the last three the
    // second one. An empty list stays empty, which Build takes as no other mode.
    m_OtherMode.resize(otherMode.empty() ? 0 : app.Models().size(),
                       otherMode.empty() ? MainFrame_Var{} : otherMode.back());
    Build(app, MixDatabaseCompositions(app.Settings().materials));
}

void CEngineEstimateModels::Build(const CLayerSectionApp& app, CompositionLookup compositions) {
    const MainFrame_Var& r = app.Settings().record;
    const PixelRect tray = app.TrayRect();
    const std::vector<std::string>& materials = app.Settings().materials;
    // The first material is the base channel, so four names make three extra channels. With three
    // planes or fewer all goes into one channel.
    const int extra = app.Planes().Count() > 3
                          ? std::clamp(int(materials.size()) - 1, 0, kMaxModelChannels - 1)
                          : 0;
    // Overlapping parts of assemblies print their union.
    if (!app.Assemblies().empty()) {
        // Another mode's record is in the engine's slicers meanwhile.
        auto overlaps = CAssemblyOverlaps::Measured(app, m_OtherMode.empty());
        // Kept only when something overlaps; otherwise the views get an empty function and no loss
        // is asked for.
        if (overlaps->Any())
            m_pOverlaps = std::move(overlaps);
    }
    // The copies of the lookup share one database client; the views share
    // what the slicers measure.
    m_pMeasures = std::make_shared<CSlicerMeasures>();
    for (std::size_t i = 0; i < app.Models().size(); ++i) {
        CModel& model = *app.Models()[i];
        m_Slicers.push_back(&model.Slicer());
        // The rectangle is taken in the job's resolution and passed on relative to the tray's
        // corner.
        const PixelRect rect = model.GetSliceRect(r.ResolutionX, r.ResolutionY);
        SharedVolume shared;
        // The function holds its own share of the overlaps, so they live as long as it does. i is
        // the model's index, the key by which the loss is looked up.
        if (m_pOverlaps)
            shared = [overlaps = m_pOverlaps, i](float lo, float hi) {
                const PartLoss lost = overlaps->Lost(i, lo, hi);
                return SharedLoss{lost.model, lost.support};
            };
        const MainFrame_Var* record = i < m_OtherMode.size() ? &m_OtherMode[i] : nullptr;
        m_Owned.push_back(MakeModelView(model, rect.left - tray.left, rect.top - tray.top,
                                        materials, extra, compositions, record, std::move(shared),
                                        m_pMeasures));
        // Up to here view i belongs to model i. The grouping below and callers that pair the two
        // lists rely on this order.
        m_Views.push_back(m_Owned.back().get());
    }
    // Each assembly's support, once for all its parts, after the models.
    std::vector<CModel*> all;
    for (const auto& model : app.Models())
        all.push_back(model.get());
    for (auto& group : BuildAssemblyGroups(all, true)) {
        std::vector<CModel*> parts;
        std::vector<IEstimateModel*> views;
        // Parts are found by the assembly they name; groups are passed over so that no group
        // becomes a part of another.
        for (std::size_t i = 0; i < all.size(); ++i)
            if (!all[i]->IsGroup() && all[i]->Source().assemblyId == group->Source().assemblyId) {
                parts.push_back(all[i]);
                views.push_back(m_Views[i]);
            }
        // The parts' views are borrowed by pointer and stay owned by m_Owned. Group views go to
        // the end, which leaves the models' indices as they were.
        m_Owned.push_back(MakeGroupView(std::move(group), std::move(parts), std::move(views)));
        m_Views.push_back(m_Owned.back().get());
    }
}

CEngineEstimateModels::~CEngineEstimateModels() = default;

void CEngineEstimateModels::MeasureWhole(CWorkerPool& pool) {
    m_pMeasures->MeasureWhole(m_Slicers, pool);
}

EstimateSettings EngineEstimateSettings(const CLayerSectionApp& app, const Machine_Var& machine) {
    EstimateSettings s;
    const MainFrame_Var& r = app.Settings().record;
    s.materials = app.Settings().materials;
    if (app.Planes().Count() > 3) {
        // The same formula as in Build: both must agree, or the views would fill other channels
        // than the estimate reads.
        s.extraMaterials = std::clamp(int(s.materials.size()) - 1, 0, kMaxModelChannels - 1);
        s.carpetChannel = CarpetChannel(app.Materials(), s.materials, r);
    }
    s.multiHead = machine.PrinterType > 1;
    s.halfY = r.BuildResX == 300 && r.BuildResY == 600;
    s.sorel = IsSorel(machine.PrinterType);
    s.trivane = IsTrivaneMachine(machine.PrinterType);
    platform::profile::Document ini;
    // Without the file the defaults of EstimateSettings stay. With the file but without the keys,
    // the new engine is on and the log is off.
    if (ini.Load(platform::folders::DataFolder() + "/Config/varno.ini")) {
        s.logTravels = ini.GetInt("Quality", "Log Travels", 0) == 1;
        // The travels log forces the new engine, because the old formula prices no single travels
        // and would have nothing to write.
        s.newEngine = ini.GetInt("Quality", "New Estimation Eng", 1) == 1 || s.logTravels;
    }
    s.logFolder = app.Settings().log.folder;
    return s;
}

// m_Head refers to this object's machine and record and reads the machine while it is built, so
// both must be initialised before it.
CJobEstimate::CJobEstimate(const Machine_Var& machine, const MainFrame_Var& record,
                           EstimateSettings settings)
    : m_Machine(machine), m_Record(record), m_Settings(std::move(settings)),
      m_Head(m_Machine, m_Record) {
    // The channel count sizes loops over arrays of kMaxModelChannels entries, so a value from
    // outside is limited first.
    m_Settings.extraMaterials = std::clamp(m_Settings.extraMaterials, 0, kMaxModelChannels - 1);
    m_Head.multiHead = m_Settings.multiHead;
    m_Head.halfY = m_Settings.halfY;
    m_Head.sorel = m_Settings.sorel;
    m_Head.trayMinLayerTime = m_Settings.trayMinLayerTime;
    // Repeated because the head's constructor worked out nozzles and scatter before multiHead was
    // set.
    m_Head.ResetScatter();
}

void ScaleRectsY(PixelRect* rects, int count, float factor) {
    // A mode of the head's own resolution keeps the lines as they are.
    if (factor == 1.0f)
        return;
    for (int i = 0; i < count; ++i) {
        rects[i].top = int(float(rects[i].top) * factor);
        rects[i].bottom = int(float(rects[i].bottom) * factor);
    }
}

// Collects the models' bands at height h into 17 height classes, joins them into one band and
// notes the gaps between them. The result is flipped and moved by the head's margins, so PlaceTray
// has to run before.
PassRects CJobEstimate::GetPassRects(const std::vector<IEstimateModel*>& models, float h,
                                     float factor) {
    PassRects out;
    const int N = m_Head.Nozzles();
    const int L = int(trayLines * factor);
    // With the pass mask a class is one head high. Without it the whole tray is one class and no
    // gaps are looked for.
    const int bandStep = m_Machine.UsePassMask ? N : std::max(1, L);
    std::array<PixelRect, kMaxBands> perBand{};
    bool any = false;
    PixelRect bands[kMaxBands];
    for (IEstimateModel* model : models) {
        // A model that ends below h adds nothing at this height.
        if (model->Excluded() || model->Top() < h)
            continue;
        // Below the model (its pedestal or the support under it) its footprint.
        const float base = model->Base();
        const float z = model->Bottom() >= h || base >= h ? 0.0001f : h - base;
        const int n = model->Bands(z, m_Machine.UsePassMask ? bandStep : 0, bands, kMaxBands);
        ScaleRectsY(bands, n, factor);
        for (int i = 0; i < n; ++i) {
            PixelRect b = bands[i];
            // Two lines become one, both ends rounded up: 5 to 10 becomes 3 to 5. A band one line
            // high can become empty, which the next test drops.
            if (m_Head.halfY && factor == 1) {
                b.top = (b.top + 1) / 2;
                b.bottom = (b.bottom + 1) / 2;
            }
            if (b.IsEmpty())
                continue;
            const int k = std::clamp(b.top / bandStep, 0, kMaxBands - 1);
            perBand[std::size_t(k)] =
                perBand[std::size_t(k)].IsEmpty() ? b : perBand[std::size_t(k)].Union(b);
            any = true;
        }
    }
    if (!any)
        return out;
    int next = 1;
    int prevBottom = -1;
    for (const PixelRect& b : perBand) {
        if (b.IsEmpty())
            continue;
        out.r[0] = out.r[0].IsEmpty() ? b : out.r[0].Union(b);
        // A gap counts from one full step on. With a step of 100, a band that ends at 120 and one
        // that starts at 260 leave the gap 120 to 260. The limit on next protects the array.
        if (m_Machine.UsePassMask && prevBottom >= 0 && b.top - prevBottom >= bandStep &&
            next <= kMaxBands)
            out.r[std::size_t(next++)] = PixelRect{b.left, prevBottom, b.right, b.top};
        // The maximum is needed because a tall band of a lower class can reach beyond the one
        // after it.
        prevBottom = std::max(prevBottom, b.bottom);
    }
    // The printer sees the tray upside down.
    for (PixelRect& r : out.r) {
        if (r.IsEmpty())
            break;
        // With 1000 tray lines, 200 to 300 becomes 700 to 800. The entries are filled without
        // holes, so the loop can stop at the first empty one.
        const int top = std::max(0, L - r.bottom), bottom = L - r.top;
        r.top = top;
        r.bottom = bottom;
    }
    for (PixelRect& r : out.r) {
        if (r.IsEmpty())
            continue;
        r.left += m_Head.marginX;
        r.right += m_Head.marginX;
        r.top += m_Head.marginY;
        r.bottom += m_Head.marginY;
    }
    return out;
}

void CJobEstimate::AddVolumes(IEstimateModel& model, const float* ch, float grid, float support,
                              double* slots, double& supportVolume) const {
    // A model assigned to a channel that the job does not have falls back to the nearest existing
    // one.
    const int own = std::clamp(model.Channel(), 0, m_Settings.extraMaterials);
    if (m_Settings.extraMaterials > 0) {
        // ch[0] is the model's own material and goes to its assigned channel; the others have
        // fixed places. A model on channel 2 therefore adds ch[0] and ch[2] to the same slot.
        slots[own] += ch[0];
        for (int i = 1; i < Channels(); ++i)
            slots[i] += ch[i];
        // The grid is printed in the grid material, whatever the model's own.
        slots[GridChannel(m_Record, Channels() - 1, false)] += grid;
    } else {
        slots[0] += ch[0] + grid;
    }
    supportVolume += support;
}

// Volumes are summed per channel over all models first and turned into weights once at the end. A
// model whose Volumes returns false adds nothing.
MaterialAmounts CJobEstimate::MaterialsBetween(const std::vector<IEstimateModel*>& models, float lo,
                                               float hi) {
    double slots[kMaxModelChannels] = {};
    double support = 0;
    float ch[kMaxModelChannels];
    for (IEstimateModel* model : models) {
        if (model->Excluded())
            continue;
        float grid = 0, sup = 0;
        if (!model->Volumes(lo, hi, ch, Channels(), grid, sup))
            continue;
        AddVolumes(*model, ch, grid, sup, slots, support);
    }
    MaterialAmounts out;
    for (int i = 0; i < Channels(); ++i)
        out.model[std::size_t(i)] = ModelWeightMg(m_Record, m_Machine, slots[i]);
    out.support = SupportWeightMg(m_Record, m_Machine, support);
    return out;
}

float CJobEstimate::WasteBetween(const std::vector<IEstimateModel*>& models, float lo, float hi) {
    double model = 0, support = 0;
    float ch[kMaxModelChannels];
    for (IEstimateModel* m : models) {
        if (m->Excluded())
            continue;
        float grid = 0, sup = 0;
        if (!m->Volumes(lo, hi, ch, Channels(), grid, sup))
            continue;
        for (int i = 0; i < Channels(); ++i)
            model += ch[i];
        // The waste depends on the total of model and grid, so the channels are not told apart as
        // they are in AddVolumes.
        model += grid;
        support += sup;
    }
    return WasteMg(m_Record, m_Machine, model, support);
}

PassCount CJobEstimate::Count(PassRects& rects) {
    // A height without material costs no pass.
    return rects.IsEmpty() ? PassCount{} : m_Head.EstimatePasses(rects, true);
}

// Seconds for all the layers, not for one. CalcPassesTime may truncate the first skip entry of
// count, which is why count is not const; its sums stay as they were.
double CJobEstimate::TimeOf(PassRects& rects, PassCount& count, double layers) {
    if (!(layers > 0))
        return 0;
    const double t = m_Head.CalcPassesTime(rects, &count, count.passes, layers) / layers;
    // Zero passes give t = 0, and such layers still cost the minimum layer time.
    return layers * std::max(t, m_Head.MinLayerTime());
}

const JobEstimateResult& CJobEstimate::Run(const std::vector<IEstimateModel*>& models,
                                           int firstSlice, float stepHeight, float factor,
                                           bool noMaterials) {
    // The returned reference points at this member, so the next Run overwrites what a caller still
    // holds.
    m_Result = JobEstimateResult{};
    JobEstimateResult& res = m_Result;
    const auto started = std::chrono::system_clock::now();
    CTravelsLog travelsLog;
    m_Head.log = nullptr;
    m_Head.runId =
        int(std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count());
    // Travels are logged at factor 1 alone, the job's own mode. If the log can't be opened, the
    // estimate goes on without it.
    if (factor == 1 && m_Settings.logTravels && !m_Settings.logFolder.empty() &&
        travelsLog.Open(m_Settings.logFolder))
        m_Head.log = &travelsLog;
    m_Head.factor = factor;
    m_Head.travels = 0;
    // PlaceTray and the carpet add to the margins, so those of an earlier Run have to go first.
    m_Head.marginX = m_Head.marginY = m_Head.optMarginX = m_Head.optMarginY = 0;
    m_Head.ResetScatter();
    if (firstSlice < 0)
        firstSlice = 0;
    // Stored before 0 is turned into 1, since TimeTillSlice and CarpetSliceCount treat the two
    // differently.
    res.firstSlice = firstSlice;
    bool anyModel = false;
    for (IEstimateModel* m : models)
        anyModel = anyModel || !m->Excluded();
    // With no model, or all of them excluded, the result stays zero apart from the first slice.
    if (!anyModel)
        return res;

    const MainFrame_Var& r = m_Record;
    const double Z = r.ResolutionZ > 0 ? r.ResolutionZ : 0.03;
    const double dx = r.BuildResX > 0 ? 25.4 / r.BuildResX : r.ResolutionX;
    double dy = r.BuildResY > 0 ? 25.4 / r.BuildResY : r.ResolutionY;
    if (m_Settings.halfY && factor == 1)
        dy *= 2;
    // The carpet is made of whole slices: 0.1 mm at 0.03 mm per slice is 3.33, so 3 slices or 0.09
    // mm count.
    const double carpetHeight = r.SendCarpet ? double(int(r.CarpetHeight / Z + 0.5)) * Z : 0.0;
    // Read from the slice after the given one, and before the correction below, so a start at 0
    // begins with slice 1.
    double h = SliceHeight(firstSlice + 1);
    if (firstSlice == 0)
        firstSlice = 1;
    const double minLayer = m_Head.MinLayerTime();
    const bool newEngine = m_Settings.newEngine || m_Settings.logTravels;
    // A job already printing has its heating and its first purge behind it.
    const double heating = m_Settings.underWay ? 0.0 : double(m_Machine.EstimHeatingTime);
    const bool firstPurge = !m_Settings.underWay;

    // Materials of the models from the first height up.
    double slots[kMaxModelChannels] = {};
    double supportVolume = 0;
    float top = 0;
    // Entry i belongs to models[i]; the entries of excluded models stay zero, so the indices hold.
    res.modelVolumes.assign(models.size(), {});
    for (std::size_t i = 0; i < models.size(); ++i) {
        IEstimateModel* model = models[i];
        if (model->Excluded())
            continue;
        top = std::max(top, model->Top());
        res.triangles += model->Triangles();
        if (noMaterials)
            continue;
        float ch[kMaxModelChannels] = {}, grid = 0, support = 0;
        if (model->Volumes(float(h), 0, ch, Channels(), grid, support)) {
            AddVolumes(*model, ch, grid, support, slots, supportVolume);
            std::array<float, 5>& kept = res.modelVolumes[i];
            // Places 3 and 4 are reserved for grid and support, so at most three channels are kept
            // per model. The totals in slots cover all channels.
            for (int c = 0; c < 3 && c < Channels(); ++c)
                kept[std::size_t(c)] = ch[c];
            kept[3] = grid;
            kept[4] = support;
        }
    }
    m_fTop = top;

    // The tray under the head, with the carpet's margins.
    const int N = m_Head.Nozzles(), S = m_Head.Scatter();
    m_Head.trayLines = int(trayLines * factor);
    int X = trayWidth;
    int Ly = m_Head.trayLines + m_Machine.YInterlace;
    int mx = 0, my = 0;
    // A sheet carpet is wider and longer than the tray, and its margins must be set before
    // PlaceTray, which adds its shift to them. In X the margin is rounded up to 16 pixels.
    if (r.SendCarpet == 1) {
        mx = (int(r.CarpetThicken / dx) + 15) / 16 * 16;
        my = int(r.CarpetThicken / dy + 0.5);
        X += 2 * mx;
        Ly += 2 * my;
        m_Head.marginX = m_Head.optMarginX = mx;
        m_Head.marginY = m_Head.optMarginY = my;
    }
    // Has to run before the first GetPassRects below, which moves the bands by the margins set
    // here.
    const int forced = m_Head.PlaceTray(Ly, &res.placementLog);

    double estimated = 0, travelTime = 0;
    // The carpet under the tray.
    if (r.SendCarpet >= 1 && carpetHeight > 0) {
        if (!noMaterials && r.SendCarpet == 1 && firstSlice <= 1) {
            // The sheet covers the tray with both margins. It is charged only when the job starts
            // at the bottom, as are the carpet slices below.
            res.carpetSheetMm3 = double(trayWidth + 2 * mx) * double(m_Head.trayLines + 2 * my) *
                                 dy * dx * carpetHeight;
            slots[0] += res.carpetSheetMm3;
        }
        // A carpet sent as slices lies under the models' footprints, and only
        // the part of it above the slice the job starts from is printed.
        if (!noMaterials && r.SendCarpet >= 2 && firstSlice <= 2) {
            // Carpet still to print: with 0.06 mm of carpet and a start at slice 2, 0.03 mm are
            // left.
            const double d = carpetHeight - (firstSlice - 1) * Z;
            const int c = std::clamp(m_Settings.carpetChannel, 0, Channels() - 1);
            // Footprints of groups go to channel 0, those of models to the carpet's channel.
            for (IEstimateModel* model : models)
                if (d > 0 && !model->Excluded())
                    res.carpetFootprintMm2[std::size_t(model->IsGroup() ? 0 : c)] +=
                        model->FootprintMm2();
            for (int i = 0; i < Channels() && d > 0; ++i)
                slots[i] += res.carpetFootprintMm2[std::size_t(i)] * d;
        }
        const int L = int(carpetHeight / Z + 0.5);
        double passes = double((Ly + S - 1) / N + 1);
        // Added before the forced count replaces the passes, so the optimised sum shows what the
        // carpet would cost without it.
        res.optimised += passes * L;
        if (forced > 0)
            passes = forced;
        if (L > 0) {
            if (newEngine) {
                PassRects rects;
                rects.r[0] = PixelRect{0, 0, X, Ly};
                // The carpet is priced as one full rectangle without gaps, and the whole run is
                // divided back to one layer to compare it with the minimum.
                const double t = m_Head.CalcPassesTime(rects, nullptr, passes, L) / L;
                travelTime += L * std::max(t, minLayer);
            } else {
                estimated +=
                    int(L * std::max(OldLayerTime(m_Machine, X * dx, passes, 0), minLayer));
            }
        }
        res.passes += passes * L;
        res.carpetPasses = passes;
    }
    res.carpetHeightMm = float(carpetHeight);
    res.carpetTimeS = int(newEngine ? travelTime : estimated);
    // Start value for the first span that TimeTillSlice interpolates.
    res.timeTable[0] = res.carpetTimeS;

    // The tray walked in steps from the first height.
    double step = stepHeight > 0 ? stepHeight : 100 * Z;
    double layers = stepHeight > 0 ? std::max(1.0, std::trunc(stepHeight / Z)) : 100;
    double H = top;
    // The part of the pedestal that does not fill a slice is taken off the top: 0.1 mm at 0.03 mm
    // per slice lowers it by 0.01 mm.
    if (r.doPedestal && r.PedestThick > 0)
        H -= std::fmod(double(r.PedestThick), Z);
    res.checkPoints = 1;
    res.trayTopMm = float(H);
    // The top state is measured a little below the top, at least 0.1 mm, so that it still meets
    // material. It serves as the yardstick for whether the bands still change.
    PassRects finalRects = GetPassRects(models, float(H - 2 * std::max(Z, 0.05)), factor);
    const PassCount finalCount = Count(finalRects);
    platform::debug::Print("Final Passes %.3f;  Final Empty passes %.3f;\r\n", finalCount.passes,
                           finalCount.emptySum);
    PassRects cur = GetPassRects(models, float(h), factor);
    PassCount curCount = Count(cur);
    int k = 0;
    bool last = false;
    while (!last && h <= H) {
        // Empty at the start of a step means that the step before measured nothing to hand over,
        // or found no material there. The height is then measured again.
        if (cur.IsEmpty()) {
            ++res.checkPoints;
            cur = GetPassRects(models, float(h), factor);
            curCount = Count(cur);
        }
        // The last step is cut to the rest, with the slice that it starts on included: 0.95 mm at
        // 0.03 mm is 31 full slices and so 32 layers.
        if (h + step > H) {
            last = true;
            layers = std::trunc((H - h) / Z) + 1;
            step = H - h;
        }
        platform::debug::Print("CurHeight %.3f, %.1f\r\n;  ", h, curCount.printed);
        PassRects next;
        PassCount nextCount;
        bool haveNext = false, adjusted = false;
        double passes = curCount.passes, printed = curCount.printed, optimised = curCount.optimised,
               empties = curCount.emptySum;
        // If band and skips already equal those at the top, the step is taken as uniform and the
        // finer look below is saved.
        const bool changing = !(cur.r[0] == finalRects.r[0]) ||
                              std::fabs(curCount.emptySum - finalCount.emptySum) > 0.001;
        if (changing && !cur.IsEmpty()) {
            const double sub = step / 10;
            // The last step ends at the top, whose bands are already known.
            if (last) {
                next = finalRects;
                nextCount = finalCount;
            } else {
                ++res.checkPoints;
                next = GetPassRects(models, float(h + step), factor);
                nextCount = Count(next);
            }
            haveNext = true;
            // From a difference of 0.1 printed passes between the ends of the step, it is divided
            // into ten and averaged.
            if (std::fabs(curCount.printed - nextCount.printed) >= 0.1 && sub > 0) {
                adjusted = true;
                // The step's layers shared by its ten sub-steps (a step of
                // fewer than ten layers keeps its time).
                const double n = layers / 10;
                if (newEngine)
                    travelTime += TimeOf(cur, curCount, n);
                double passesSum = curCount.passes, optSum = curCount.optimised,
                       emptySum = curCount.emptySum;
                int used = 1;
                for (int i = 1; i <= 9; ++i) {
                    ++res.checkPoints;
                    PassRects part = GetPassRects(models, float(h + i * sub), factor);
                    // An empty sub-step ends the division; the averages then cover only the
                    // heights found so far.
                    if (part.IsEmpty())
                        break;
                    PassCount c = Count(part);
                    emptySum += c.emptySum;
                    passesSum += c.passes;
                    optSum += c.optimised;
                    ++used;
                    if (newEngine)
                        travelTime += TimeOf(part, c, n);
                }
                // Averages over the same heights, the current one included:
                // passes and skipped passes of one set of heights, so the
                // printed passes never drop below zero.
                passes = passesSum / used;
                empties = emptySum / used;
                printed = passes - empties;
                optimised = optSum / used;
                platform::debug::Print(
                    "Adjust: Passes %.3f;  Empty passes %.3f;  CurHeight %.3f;\r\n", passes,
                    empties, h);
            }
        }
        // The old formula takes printed and skipped passes apart, because a skipped one costs
        // TIME_SKIPPED_PASS_Y alone. The seconds are truncated once per step.
        if (!newEngine) {
            const double xMm = (cur.r[0].right + m_Head.marginX) * dx;
            estimated +=
                int(layers * std::max(OldLayerTime(m_Machine, xMm, printed, empties), minLayer));
        }
        res.passes += passes * layers;
        res.skipped += empties * layers;
        res.optimised += optimised * layers;
        // A divided step has added its time sub-step by sub-step, so adding it here would count it
        // twice.
        if (newEngine && !adjusted && !cur.IsEmpty())
            travelTime += TimeOf(cur, curCount, layers);
        ++k;
        // Each entry is followed by a zero that marks the end of the table until the next step
        // overwrites it. The limit keeps k + 1 at 599 or below; steps beyond it still count in the
        // totals.
        if (k < 599) {
            const double E = heating + (newEngine ? travelTime : estimated);
            // The entry is the time from the job's start to the end of this step, with heating and
            // all maintenance up to there.
            res.timeTable[std::size_t(k)] =
                int(E) + CalcMaintenanceTime(m_Machine, E, nullptr, firstPurge);
            res.timeTable[std::size_t(k + 1)] = 0;
        }
        if (last)
            break;
        // The end of this step is the start of the next, so the measurement is reused. Otherwise
        // cur is emptied, which makes the next step measure.
        if (haveNext && !next.IsEmpty()) {
            cur = next;
            curCount = nextCount;
        } else {
            cur = PassRects{};
        }
        h += step;
    }
    const double E = heating + (newEngine ? travelTime : estimated);
    float waste = 0;
    res.maintenanceTimeS = CalcMaintenanceTime(m_Machine, E, &waste, firstPurge);
    res.timeS = int(E) + res.maintenanceTimeS;
    res.maintenanceWaste = waste;
    res.travelTime = travelTime;
    res.travels = m_Head.travels;
    res.minScatter = m_Head.minScatter;
    res.maxScatter = m_Head.maxScatter;
    res.minOptScatter = m_Head.minOptScatter;
    res.maxOptScatter = m_Head.maxOptScatter;
    res.marginX = m_Head.marginX;
    res.marginY = m_Head.marginY;
    res.optMarginX = m_Head.optMarginX;
    res.optMarginY = m_Head.optMarginY;

    if (!noMaterials) {
        for (int i = 0; i < Channels(); ++i)
            res.materials.model[std::size_t(i)] = ModelWeightMg(r, m_Machine, slots[i]);
        res.materials.support = SupportWeightMg(r, m_Machine, supportVolume);
        // The purges count as consumed material and are also kept apart, so that both figures can
        // be shown.
        AddMaintenanceWaste(res.materials, waste, Channels(), m_Settings.trivane);
        AddMaintenanceWaste(res.maintenance, waste, Channels(), m_Settings.trivane);
        // Stands for a container that lasts the whole job, until FindWasteFill puts in its own
        // answer.
        res.wasteFillSlice = numberOfSlices;
        // One model material, several names: the printer spreads it evenly.
        if (m_Settings.extraMaterials == 0) {
            // The set drops repeated names: two different names get half of the weight each, and
            // the same name twice changes nothing. The total stays the same.
            std::set<std::string> names(m_Settings.materials.begin(), m_Settings.materials.end());
            const int n = std::min(int(names.size()), kMaxModelChannels);
            if (n > 1) {
                const float each = res.materials.model[0] / float(n);
                const float purge = res.maintenance.model[0] / float(n);
                for (int i = 0; i < n; ++i) {
                    res.materials.model[std::size_t(i)] = each;
                    res.maintenance.model[std::size_t(i)] = purge;
                }
            }
        }
    }
    // travelsLog is local to this call, so the head must not keep its address.
    m_Head.log = nullptr;
    res.calculationS = int(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - started)
            .count());
    return res;
}

// Interpolates in the time table between the two entries around slice s. Slices before the start
// of the job give 0, and slices beyond the end count as the last.
int TimeTillSlice(const JobEstimateResult& res, const MainFrame_Var& record, int numberOfSlices,
                  int s) {
    if (s < res.firstSlice || numberOfSlices == 0)
        return 0;
    s = std::min(s, numberOfSlices);
    const int c = CarpetSliceCount(record, res.firstSlice);
    // Inside the carpet slices the answer is the carpet's whole time.
    if (s < c)
        return res.timeTable[0];
    // The table starts at the first printed slice. With carpet slices the subtraction of c does
    // that job.
    if (c == 0)
        s -= res.firstSlice;
    // k is the entry that ends the span and r the place in it, from 1 to 100: slice 250 of a job
    // from 0 without carpet gives k 3 and r 51.
    const int k = (s - c) / 100 + 1;
    const int r = (s - c) % 100 + 1;
    // Beyond the end of the table the answer is ten seconds short of the whole job.
    if (k >= 600 || res.timeTable[std::size_t(k)] == 0)
        return res.timeS - 10;
    // The last span can be shorter: with 260 slices and k 3 it has 60. With 200 slices and s 200
    // it would have 0, so the next test returns before the division.
    int d = 100;
    if (k * 100 > numberOfSlices)
        d = numberOfSlices - k * 100 + 100;
    if (d <= 0)
        return res.timeTable[std::size_t(k - 1)];
    const int a = res.timeTable[std::size_t(k - 1)], b = res.timeTable[std::size_t(k)];
    return a + (b - a) * r / d;
}

int CJobEstimate::TimeTillSlice(int s) const {
    // The leading colons choose the free function; without them the method's own name would hide
    // it.
    return ::TimeTillSlice(m_Result, m_Record, numberOfSlices, s);
}

void CJobEstimate::ShiftTimes(int seconds) {
    // Total and table move together, so a slice's time keeps its distance to the end of the job.
    // The maintenance time is left alone.
    m_Result.timeS += seconds;
    // Entry 0 (the carpet's) is the start of the first span; the table ends
    // at its first empty entry after it.
    m_Result.timeTable[0] += seconds;
    for (std::size_t k = 1; k < m_Result.timeTable.size() && m_Result.timeTable[k] != 0; ++k)
        m_Result.timeTable[k] += seconds;
}

// Finds the slice in a to b at which the waste fills the container. capacity is reduced by what
// was taken; b comes back when the whole span fits.
int CJobEstimate::EstimateWaste(const std::vector<IEstimateModel*>& models, int a, float& capacity,
                                int b) {
    if (b == 0)
        b = numberOfSlices;
    // Halving: either the whole span fits (take it), or the container fills in
    // its first half, or in the second once the first is taken.
    while (true) {
        // Also stops a call whose room is already negative before it measures anything.
        if (a >= b || capacity < 0)
            return a;
        const float w = WasteBetween(models, SliceHeight(a), SliceHeight(b));
        if (capacity > w) {
            capacity -= w;
            return b;
        }
        // A single slice that does not fit is the answer. Its waste is still taken off, which
        // leaves capacity at 0 or below as the sign of a full container.
        if (a + 1 == b) {
            capacity -= w;
            return a;
        }
        const int m = a + (b - a) / 2;
        const int r = EstimateWaste(models, a, capacity, m);
        // A result before m means that the container filled in the first half. Otherwise that
        // half's waste has been taken off and the search goes on in the second.
        if (r < m)
            return r;
        a = m;
    }
}

void CJobEstimate::FindWasteFill(const std::vector<IEstimateModel*>& models, float capacity) {
    JobEstimateResult& res = m_Result;
    const int last = numberOfSlices;
    res.wasteFillSlice = last;
    res.wasteFillTimeS = 0;
    // Without room, slices or a finished Run, the answer stays at the last slice with time 0.
    if (!(capacity > 0) || last <= 0 || res.timeS == 0)
        return;
    float C = capacity;
    int fill = EstimateWaste(models, std::max(1, res.firstSlice), C, last);
    // The purges of the maintenance go into the container too: when they do
    // not fit in the room the printing leaves, walk back from the fill slice
    // until the printing there makes room for them.
    const float w2 = 2 * res.maintenanceWaste;
    // C above 0 means that the printing alone does not fill the container. If twice the
    // maintenance waste fits as well, the last slice stands.
    if (C > 0 && !(w2 <= C && fill >= last)) {
        // The waste that finds no room. With C 300 and w2 500 it is 200.
        const float x = w2 - C;
        const double Z = m_Record.ResolutionZ > 0 ? m_Record.ResolutionZ : 0.03;
        const float hW = SliceHeight(fill);
        float v = 0;
        int k = 8;
        bool below = false;
        // The window below the fill slice doubles from 8 slices until its printing makes at least
        // x of waste.
        for (;; k *= 2) {
            const double lo = hW - k * Z;
            // The window would start below the tray, so the slice is found by proportion. With
            // 1000 slices, C 300, w2 500 and v 200 it is 1000 * 300 / 600 = 500.
            if (lo < 0) {
                below = true;
                const float denominator = C + w2 - v;
                fill = denominator > 0 ? int(double(last) * C / denominator) : fill;
                break;
            }
            v = WasteBetween(models, float(lo), hW);
            if (!(x > v))
                break;
        }
        if (!below) {
            // From the start of the span that holds the purges' share, with
            // the room that is left there less the purges. (Starting half a
            // span later would count that half's waste twice and put the
            // fill slice too late.)
            float room = v - x;
            // With the window's waste at 260 and x at 200, the search starts at the window's lower
            // end with room for 60.
            fill = EstimateWaste(models, std::max(res.firstSlice, fill - k), room, last);
        }
    }
    res.wasteFillSlice = std::clamp(fill, 0, last);
    // A time is given only if the container fills before the end; 0 stands for no such moment.
    if (res.wasteFillSlice < last)
        res.wasteFillTimeS = TimeTillSlice(res.wasteFillSlice);
}

int CJobEstimate::PredictMaterialEnd(const std::vector<IEstimateModel*>& models,
                                     const MaterialAmounts& tanks, int currentSlice,
                                     int timeOffsetS, MaterialEnd& end) {
    // The last prediction is kept beside the new one, so a caller can tell whether it changed.
    end.prevSlice = end.slice;
    end.prevFlags = end.flags;
    end.flags = 0;
    end.slice = 0;
    end.timeS = 0;
    const int channels = Channels();
    const int first = m_Result.firstSlice;
    // The search starts with the slice after the current one, and not before the first slice of
    // the job.
    const int s = currentSlice <= first ? first + 1 : currentSlice + 1;
    // Tanks already empty.
    for (int i = 0; i < channels; ++i)
        if (tanks.model[std::size_t(i)] < kEmptyTankMg)
            end.flags |= uint8_t(i == 0 ? 1 : 1 << (i + 1));
    if (tanks.support < kEmptyTankMg)
        end.flags |= 2;
    if (end.flags) {
        end.slice = s;
        return 1;
    }
    // Without a finished Run there are no times, so slice and time stay 0.
    if (m_Result.timeS == 0)
        return 1;
    const int lastSlice = std::max(s, numberOfSlices);
    MaterialAmounts left = tanks;
    // Channels the job does not use must not end the search.
    for (int i = channels; i < kMaxModelChannels; ++i)
        left.model[std::size_t(i)] = kUnlimitedMg;
    // The carpet comes first: a tank it empties runs out before the models
    // get any of it.
    const MaterialAmounts carpet = CarpetFrom(s);
    for (int i = 0; i < channels; ++i) {
        left.model[std::size_t(i)] -= carpet.model[std::size_t(i)];
        if (left.model[std::size_t(i)] <= 0)
            end.flags |= uint8_t(i == 0 ? 1 : 1 << (i + 1));
    }
    left.support -= carpet.support;
    if (left.support <= 0)
        end.flags |= 2;
    if (end.flags) {
        // The carpet already empties a tank, so the end lies in the carpet and its time is that of
        // table entry 0.
        end.slice = std::max(s, CarpetSliceCount(m_Record, first));
        end.timeS = m_Result.timeTable[0];
        return 1;
    }
    auto used = [&](int a, int b) {
        return MaterialsBetween(models, SliceHeight(a), SliceHeight(b));
    };
    const int e = FindMaterialEndSlice(s, lastSlice, left, channels, used);
    end.slice = e;
    // All tanks were above zero before the search, so one below zero now was used up during it.
    auto flagShort = [&](float wasteNeed) {
        for (int i = 0; i < channels; ++i)
            if (left.model[std::size_t(i)] < 0)
                end.flags |= uint8_t(i == 0 ? 1 : 1 << (i + 1));
        if (left.support < wasteNeed)
            end.flags |= 2;
    };
    end.timeS = TimeTillSlice(e);
    float W = 0;
    // Maintenance is reckoned over the time already passed plus the time to the end slice, without
    // the purge at the start.
    CalcMaintenanceTime(m_Machine, double(timeOffsetS) + end.timeS, &W, false);
    // A tank runs out before the job ends, so the purges no longer matter and the search result
    // stands.
    if (e < lastSlice) {
        flagShort(0);
        return 1;
    }
    // Everything lasts the job: the maintenance purges still need a tank
    // that can take them.
    bool room = left.support >= W;
    for (int i = 0; i < channels && !room; ++i)
        room = left.model[std::size_t(i)] >= (channels > 1 ? W * 0.5f : W);
    if (room) {
        // Nothing runs out: no flags, the last slice, and time 0.
        end.timeS = 0;
        return 1;
    }
    for (int i = 0; i < channels; ++i)
        if (left.model[std::size_t(i)] < 0)
            end.flags |= uint8_t(i == 0 ? 1 : 1 << (i + 1));
    // Reaching this point means that the support lacks room for the purges, so its bit is set in
    // any case.
    if (W > left.support)
        end.flags |= 2;
    return RefineForMaintenance(models, W, left, s, lastSlice, end);
}

// Weight of the carpet still to be printed from slice s on, taken from the volumes that Run
// stored. The support stays 0.
MaterialAmounts CJobEstimate::CarpetFrom(int s) const {
    MaterialAmounts out;
    const MainFrame_Var& r = m_Record;
    const double Z = r.ResolutionZ > 0 ? r.ResolutionZ : 0.03;
    double slots[kMaxModelChannels] = {};
    // A sheet under the tray is printed before the job's first slice: once
    // a slice is printed it is down.
    if (r.SendCarpet == 1 && s <= std::max(1, m_Result.firstSlice + 1))
        slots[0] = m_Result.carpetSheetMm3;
    // A carpet sent as slices is printed up to its height.
    if (r.SendCarpet >= 2 && s <= 2) {
        // Slice 2 has one slice of carpet behind it: of 0.06 mm at 0.03 mm per slice, 0.03 mm
        // remain.
        const double d = double(m_Result.carpetHeightMm) - (std::max(s, 1) - 1) * Z;
        for (int i = 0; i < Channels() && d > 0; ++i)
            slots[i] = m_Result.carpetFootprintMm2[std::size_t(i)] * d;
    }
    for (int i = 0; i < Channels(); ++i)
        out.model[std::size_t(i)] = slots[i] > 0 ? ModelWeightMg(r, m_Machine, slots[i]) : 0.0f;
    return out;
}

// Moves the end forward in the job so that the short tanks keep enough for the purges. It returns
// 1 when a new end was found, and 0 when it leaves end as it was.
int CJobEstimate::RefineForMaintenance(const std::vector<IEstimateModel*>& models, float W,
                                       const MaterialAmounts& left, int firstSlice, int lastSlice,
                                       MaterialEnd& end) {
    const int channels = Channels();
    // What each short tank must keep for the purges.
    MaterialAmounts need;
    // Tanks that are not short get an unreachable need, so they can't end the walk back below.
    need.model.fill(kUnlimitedMg);
    need.support = kUnlimitedMg;
    for (int i = 0; i < channels; ++i) {
        const uint8_t bit = uint8_t(i == 0 ? 1 : 1 << (i + 1));
        if (end.flags & bit) {
            const float tank = left.model[std::size_t(i)];
            // Each channel bears an equal part of W, less what its tank still holds; an empty tank
            // needs the full part.
            need.model[std::size_t(i)] = tank > 0 ? W / channels - tank : W / channels;
        }
    }
    if (end.flags & 2)
        need.support = left.support > 0 ? W - left.support : W;
    // Walk back from the end until the printing there uses what the purges need.
    const double Z = m_Record.ResolutionZ > 0 ? m_Record.ResolutionZ : 0.03;
    const float hE = SliceHeight(end.slice);
    int k = 8;
    MaterialAmounts used;
    for (;; k *= 2) {
        const double lo = hE - k * Z;
        // Even the printing down to the tray does not use enough, so slice, time and flags stay as
        // the caller set them.
        if (lo <= 0)
            return 0;
        used = MaterialsBetween(models, float(lo), hE);
        bool short_ = true;
        for (int i = 0; i < channels; ++i)
            short_ = short_ && need.model[std::size_t(i)] > used.model[std::size_t(i)];
        // One short tank whose use in the window reaches its need is enough to stop; otherwise the
        // window doubles.
        if (!(short_ && need.support > used.support))
            break;
    }
    MaterialAmounts remaining;
    remaining.model.fill(kUnlimitedMg);
    for (int i = 0; i < channels; ++i) {
        const float v = used.model[std::size_t(i)] - need.model[std::size_t(i)];
        // Tanks whose need was not reached drop out as unlimited. The others may use what the
        // window took less what the purges need: 50 used and 30 needed leave 20.
        remaining.model[std::size_t(i)] = v < 0 ? kUnlimitedMg : v;
    }
    const float v = used.support - need.support;
    remaining.support = v < 0 ? kUnlimitedMg : v;
    // From where the window of `used` starts (half a window later would count
    // its first half's use twice and end too late).
    const int start = std::max(firstSlice, end.slice - k);
    auto between = [&](int a, int b) {
        return MaterialsBetween(models, SliceHeight(a), SliceHeight(b));
    };
    // The second search runs from the window's start with these reduced amounts, so it stops early
    // enough to leave the purges their share.
    end.slice = FindMaterialEndSlice(start, lastSlice, remaining, channels, between);
    end.timeS = TimeTillSlice(end.slice);
    return 1;
}
