#include "estimate/ModelVolumes.h"

#include "WorkerPool.h"

#include "Model.h"

#include "ZMManager/IZMManager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

double GridFraction(const MainFrame_Var& r) {
    const int gs = std::clamp(int(r.Grid_style), 0, 2);
    const double sX = r.Grid_spaceX[gs], sY = r.Grid_spaceY[gs], sZ = r.Grid_spaceZ[gs];
    const double wX = r.Grid_widthX[gs], wY = r.Grid_widthY[gs], wZ = r.Grid_widthZ[gs];
    const double K = (sX + wX) * (sY + wY);
    const double N = (sZ + wZ) * K;
    const int type = r.Grid_type[gs];
    const double L = type == 1 || type == 4 ? 0 : type == 2 ? sZ * K : (K - sX * sY) * sZ;
    return N > 1e-6 ? (L + wX * wY * wZ) / N : 1;
}

double FineGridFraction(const MainFrame_Var& r) {
    const int gs = std::clamp(int(r.Grid_style), 0, 2);
    if (!r.do_Fine_grid[gs])
        return 0;
    const double w = r.FineGrid_width[gs], sp = r.FineGrid_space[gs];
    if (!(sp + w > 0))
        return 0;
    const double q = w / (sp + w);
    return q * q;
}

double PedestalGridFraction(const MainFrame_Var& r) {
    const double G = (double(r.PedestalGrid_spaceX) + r.PedestalGrid_widthX) *
                     (double(r.PedestalGrid_spaceY) + r.PedestalGrid_widthY) *
                     (double(r.PedestalGrid_spaceZ) + r.PedestalGrid_widthZ);
    if (!(G > 1e-5))
        return G;
    return double(r.PedestalGrid_widthX) * r.PedestalGrid_widthY * r.PedestalGrid_widthZ / G;
}

double HollowGridFraction(const MainFrame_Var& r) {
    const double wX = r.hollow_Grid_widthX, wY = r.hollow_Grid_widthY, wZ = r.hollow_Grid_widthZ;
    const double sX = r.hollow_Grid_spaceX, sY = r.hollow_Grid_spaceY, sZ = r.hollow_Grid_spaceZ;
    if (r.hollow_grid_type == 3) {
        const double A2 = (sX + wX) * (sY + wY);
        if (!(A2 > 0) || !(sZ + wZ > 0))
            return 1;
        return ((A2 - wX * wY) / A2 * sZ + wX * wY / A2 * wZ) / (sZ + wZ);
    }
    if (!(wX * wY * wZ > 1e-6))
        return 1;
    return wX * wY * wZ / ((sX + wX) * (sY + wY) * (sZ + wZ));
}

CompositionLookup MixDatabaseCompositions(std::vector<std::string> materials) {
    // One database client and one answer per name for every copy of the
    // lookup (the end-of-material search asks for the same mixes many times).
    struct Shared {
        std::unique_ptr<IZMManager> server;
        std::map<std::string, std::vector<float>> answers;
    };
    auto shared = std::make_shared<Shared>();
    return [materials = std::move(materials), shared](const std::string& name) {
        if (materials.size() < 2 || name.empty())
            return std::vector<float>{};
        const auto known = shared->answers.find(name);
        if (known != shared->answers.end())
            return known->second;
        if (!shared->server)
            shared->server.reset(CreateZMManager());
        std::vector<std::string> shares;
        const ZMResult result =
            materials.size() > 2
                ? shared->server->GetZentileMaterialCompositionEx(materials, name, shares)
                : shared->server->GetZentileMaterialComposition(materials[0], materials[1], name,
                                                                shares);
        std::vector<float> out;
        if (result == kZMOk)
            for (const std::string& s : shares)
                out.push_back(float(std::strtod(s.c_str(), nullptr)));
        shared->answers[name] = out;
        return out;
    };
}

namespace {

thread_local bool t_bNoRendering = false;

} // namespace

CNoModelRendering::CNoModelRendering(bool active) : m_bPrevious(t_bNoRendering) {
    if (active)
        t_bNoRendering = true;
}

CNoModelRendering::~CNoModelRendering() {
    t_bNoRendering = m_bPrevious;
}

bool ModelRenderingAllowed() {
    return !t_bNoRendering;
}

namespace {

const SliceRectFigures& Measure(const CSolidSlicer& slicer, float z, int gap,
                                SliceRectFigures& out) {
    out.found =
        slicer.GetSliceRect(out.firstRow, out.bandStarts, out.rightExtent, out.bandEnds, z, gap);
    return out;
}

bool IsGeneric(const std::string& name) {
    static const char generic[] = "generic";
    if (name.size() != sizeof generic - 1)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != generic[i])
            return false;
    return true;
}

// A prepared model of the engine as the estimate sees it.
class CModelView : public IEstimateModel {
public:
    CModelView(CModel& model, int offsetX, int offsetY, const std::vector<std::string>& materials,
               int extraMaterials, CompositionLookup compositions, const MainFrame_Var* record,
               SharedVolume shared, std::shared_ptr<CSlicerMeasures> measures)
        : m_Model(model), m_X(offsetX), m_Y(offsetY), m_Materials(materials),
          m_nExtra(extraMaterials), m_Compositions(std::move(compositions)), m_pRecord(record),
          m_Shared(std::move(shared)), m_pMeasures(std::move(measures)) {
        int bytes = 0, width = 0, rows = 0;
        model.Slicer().GetSliceSize(bytes, width, rows);
        m_nRowDiv = model.PlaneRows() > 0 ? std::max(1, rows / model.PlaneRows()) : 1;
        m_nColDiv = model.PlaneWidth() > 0 ? std::max(1, width / model.PlaneWidth()) : 1;
    }
    bool Excluded() const override { return m_Model.m_bExcluded != 0; }
    float Top() const override { return m_Model.GetTopHeight(); }
    float Bottom() const override { return m_Model.GetBottomHeight(); }
    // The slicer counts its heights from the model's own bottom: a model on
    // a pedestal, a part of an assembly or a model standing above the floor
    // alike.
    float Base() const override { return Bottom(); }
    int Channel() const override { return m_Model.m_nMaterialIndex; }
    int Triangles() const override { return m_Model.Slicer().GetNumTriangles(); }

    int Bands(float z, int gap, PixelRect* bands, int maxBands) override {
        SliceRectFigures measured;
        const SliceRectFigures& f =
            m_pMeasures ? m_pMeasures->SliceRect(m_Model.Slicer(), z, gap * m_nRowDiv)
                        : Measure(m_Model.Slicer(), z, gap * m_nRowDiv, measured);
        if (!f.found)
            return 0;
        const int32_t first = f.firstRow, right = f.rightExtent;
        const int32_t* starts = f.bandStarts;
        const int32_t* ends = f.bandEnds;
        int n = 0;
        for (int i = 0; i < kMaxBands && n < maxBands; ++i) {
            if (i > 0 && ends[i] == 0)
                break;
            const int top = i == 0 ? first : starts[i];
            bands[n++] =
                PixelRect{m_X, m_Y + top / m_nRowDiv, m_X + right, m_Y + ends[i] / m_nRowDiv + 1};
        }
        return n;
    }

    bool Volumes(float lo, float hi, float* channels, int count, float& grid,
                 float& support) override;
    double FootprintMm2() override {
        // The carpet under an assembly lies under its group.
        if (m_Model.IsShell())
            return 0;
        const MainFrame_Var& r = m_pRecord ? *m_pRecord : m_Model.Record();
        return FootprintPixels() * r.ResolutionX * r.ResolutionY;
    }

private:
    // Shares of a mix by the job's materials; empty for a job material or
    // anything the database does not mix.
    std::vector<float> Shares(const std::string& name) const {
        if (name.empty() || IsGeneric(name) || !m_Compositions)
            return {};
        for (const std::string& m : m_Materials)
            if (m == name)
                return {};
        return m_Compositions(name);
    }
    // Set pixels of the model's footprint (its projection on the tray), in
    // the slicer's pixels; counted once.
    double FootprintPixels() {
        if (m_nFootprint < 0 && t_bNoRendering) {
            PixelRect bands[kMaxBands];
            const int n = Bands(0.0001f, 0, bands, kMaxBands);
            PixelRect all;
            for (int i = 0; i < n; ++i)
                all = all.IsEmpty() ? bands[i] : all.Union(bands[i]);
            return double(all.Width()) * m_nColDiv * double(all.Height()) * m_nRowDiv;
        }
        if (m_nFootprint < 0) {
            m_nFootprint = 0;
            // A clone renders nothing itself: its master's footprint is its.
            CModel& source = m_Model.CloneMaster() ? *m_Model.CloneMaster() : m_Model;
            if (source.RenderSlice(0.0001f, 4) == 1 && source.SupportMaterialPlane()) {
                const std::size_t rowBytes = std::size_t((m_Model.PlaneWidth() + 31) / 32 * 4);
                const std::size_t bytes = rowBytes * std::size_t(m_Model.PlaneRows());
                const uint8_t* plane = m_Model.SupportMaterialPlane();
                long long n = 0;
                for (std::size_t i = 0; i < bytes; ++i)
                    n += std::popcount(unsigned(plane[i]));
                m_nFootprint = n * m_nRowDiv * m_nColDiv;
            }
        }
        return double(m_nFootprint);
    }
    void Spread(const std::vector<float>& shares, double volume, float* channels, int count,
                double& support) const {
        const int S = int(shares.size());
        for (int i = 0; i < S - 2 && i < count; ++i)
            channels[i] += float(shares[std::size_t(i)] * volume);
        if (S >= 2)
            support += shares[std::size_t(S - 2)] * volume;
    }

    CModel& m_Model;
    int m_X, m_Y;
    int m_nRowDiv = 1, m_nColDiv = 1;
    std::vector<std::string> m_Materials;
    int m_nExtra = 0;
    CompositionLookup m_Compositions;
    const MainFrame_Var* m_pRecord = nullptr; // another mode's record, else the model's
    SharedVolume m_Shared;
    std::shared_ptr<CSlicerMeasures> m_pMeasures; // null: measured at every ask
    long long m_nFootprint = -1;
    // The coat volumes of the range first measured, scaled for other ranges.
    bool m_bCoatCache = false;
    double m_CoatRange = 0, m_CoatA = 0, m_CoatB = 0;
    double m_Coats[kMaxCoatings] = {};
};

bool CModelView::Volumes(float lo, float hi, float* channels, int count, float& grid,
                         float& support) {
    std::fill(channels, channels + count, 0.0f);
    grid = support = 0;
    const MainFrame_Var& r = m_pRecord ? *m_pRecord : m_Model.Record();
    const float top = Top(), bottom = Bottom();
    const float e = hi > 0 ? std::min(top, hi) : top;
    if (e < lo + 0.001f || top <= lo)
        return true;
    CSolidSlicer& slicer = m_Model.Slicer();
    if (slicer.GetInitResult() <= 0 && slicer.GetNumTriangles() <= 0)
        return false;
    const double Z = r.ResolutionZ;
    const bool hollow = r.doHollow != 0;
    // A hollow model measures its shell as its first coat.
    const int k = std::clamp(m_Model.m_nCoatCount, 0, kMaxCoatings);
    const int coatsUsed = hollow ? std::max(k, 1) : k;
    float model = 0, total = 0, third = 0;
    double A = 0, B = 0, coats[kMaxCoatings] = {};
    if (lo > Z || std::fabs(e - top) > Z) {
        if (e <= bottom)
            return true;
        if (m_bCoatCache && m_CoatRange > 0) {
            slicer.CalculateVolumesFromHeight(&model, &total, &third, lo, e, nullptr, nullptr,
                                              nullptr);
            const double s = (e - lo) / m_CoatRange;
            A = m_CoatA * s;
            B = m_CoatB * s;
            for (int i = 0; i < coatsUsed; ++i)
                coats[i] = m_Coats[i] * s;
        } else {
            slicer.CalculateVolumesFromHeight(&model, &total, &third, lo, e, &A, &B, coats);
            m_bCoatCache = true;
            m_CoatRange = e - lo;
            m_CoatA = A;
            m_CoatB = B;
            std::copy(coats, coats + kMaxCoatings, m_Coats);
        }
    } else {
        if (m_pMeasures) {
            const WholeModelVolumes& w = m_pMeasures->Whole(slicer);
            model = w.model;
            total = w.total;
            third = w.third;
            A = w.interface;
            B = w.fineOutline;
            std::copy(std::begin(w.coats), std::end(w.coats), coats);
        } else {
            slicer.CalculateVolumes(&model, &total, &third, &A, &B, coats);
        }
        m_bCoatCache = true;
        m_CoatRange = top - bottom;
        m_CoatA = A;
        m_CoatB = B;
        std::copy(coats, coats + kMaxCoatings, m_Coats);
    }
    // The coats take what the model holds, in order; the model material is
    // what they leave. (A hollow model's inside is what its shell leaves over
    // any range, so the shell is never counted twice.)
    double ch0 = model, coatSum = 0;
    for (int i = 0; i < coatsUsed; ++i) {
        coats[i] = std::clamp(coats[i], 0.0, std::max(0.0, ch0 - coatSum));
        coatSum += coats[i];
    }
    ch0 -= coatSum;
    ch0 = std::min(std::fabs(ch0), double(total));

    // What other parts of its assembly print in its place is theirs.
    // A part of an assembly leaves its support's grid and its pedestal to
    // its group, which weighs them once for all the parts; a simple support
    // (no grid) stays the part's, less what other parts print in its place.
    const bool part = m_Model.IsShell();
    // (Over the heights the slicer measured: from the model's bottom up.)
    SharedLoss lost = m_Shared ? m_Shared(std::max(lo, bottom), e) : SharedLoss{};
    if (part && r.Type_support != 1)
        lost.support = 0;
    double gr = 0, sup = 0;
    if (r.Type_support >= 1) {
        const double s = std::max(0.0, double(total) - ch0 - coatSum - lost.support);
        double Pv = 0, g = 0, c = 0;
        const double v = double(r.ResolutionX) * r.ResolutionY * Z;
        if (!part && r.doPedestal && r.PedestThick != 0 && lo < r.PedestThick && Z > 0) {
            c = FootprintPixels();
            Pv = std::trunc((std::min(double(e), double(r.PedestThick)) - lo) / Z) * v * c;
            g = r.Type_support == 1 ? 0 : Pv * PedestalGridFraction(r);
        }
        if (r.Type_support == 1) {
            gr = third + g;
            sup = s + Pv - g;
        } else {
            A = std::clamp(A, 0.0, s);
            B = std::clamp(B, 0.0, s - A);
            const double q = FineGridFraction(r);
            gr = s - (A + B);
            sup = (1 - q) * B + A;
            const double f = GridFraction(r);
            if (part) {
                gr = q * B;
            } else {
                sup += (1 - f) * gr;
                gr = f * gr + q * B;
            }
            if (g > 0) {
                const double sep = std::trunc(r.separatePedestal / Z + Z * 0.5) * v * c;
                gr += g - sep;
                sup += sep + (Pv - g);
            }
        }
    }
    ch0 = std::max(0.0, ch0 - lost.model);
    channels[0] = float(ch0);
    // A mix: its base materials by their shares.
    const std::vector<float> shares = Shares(m_Model.Source().material);
    if (shares.size() >= 2) {
        if (count < 3) {
            channels[0] = float(shares[0] * ch0);
            if (count == 2)
                channels[1] = float(shares[1] * ch0);
            sup += shares[shares.size() - 2] * ch0;
        } else {
            channels[0] = 0;
            Spread(shares, ch0, channels, count, sup);
        }
    }
    if (coatSum > 0.01) {
        if (hollow && k < 1) {
            // The shell is model material; what lies inside it is filled by
            // the hollow grid (model material), the rest support.
            channels[0] = float(coats[0]);
            if (ch0 > 0) {
                const double sh = r.shieldThick > 0
                                      ? std::sqrt(2.0) / (std::sqrt(2.0) + 1) * coatSum *
                                            r.hollowOutlineXY / r.shieldThick
                                      : 0;
                sup += sh;
                const double R = ch0 - sh;
                if (R > 0) {
                    const double u = HollowGridFraction(r);
                    sup += (1 - u) * R;
                    channels[0] += float(u * R);
                }
            }
        } else {
            for (int i = 0; i < k; ++i) {
                const std::string& name = m_Model.Source().coats[i];
                int channel = 0;
                for (int j = 1; j <= m_nExtra && j < int(m_Materials.size()); ++j)
                    if (m_Materials[std::size_t(j)] == name) {
                        channel = j;
                        break;
                    }
                const std::vector<float> coatShares =
                    channel == 0 ? Shares(name) : std::vector<float>{};
                if (coatShares.size() >= 2)
                    Spread(coatShares, coats[i], channels, count, sup);
                else if (channel < count)
                    channels[channel] += float(coats[i]);
            }
        }
    }
    grid = float(gr);
    support = float(std::max(0.0, sup));
    return true;
}

} // namespace

const WholeModelVolumes& CSlicerMeasures::Whole(CSolidSlicer& slicer) {
    auto [it, added] = m_Whole.try_emplace(&slicer);
    WholeModelVolumes& w = it->second;
    if (added)
        slicer.CalculateVolumes(&w.model, &w.total, &w.third, &w.interface, &w.fineOutline,
                                w.coats);
    return w;
}

void CSlicerMeasures::MeasureWhole(const std::vector<CSolidSlicer*>& slicers, CWorkerPool& pool) {
    // The entries are made here, so the tasks only fill their own.
    std::vector<std::pair<CSolidSlicer*, WholeModelVolumes*>> todo;
    for (CSolidSlicer* slicer : slicers) {
        // (A slicer that holds no model is never asked.)
        if (!slicer || (slicer->GetInitResult() <= 0 && slicer->GetNumTriangles() <= 0))
            continue;
        auto [it, added] = m_Whole.try_emplace(slicer);
        if (added)
            todo.emplace_back(slicer, &it->second);
    }
    std::atomic<std::size_t> next{0};
    auto measure = [&] {
        for (std::size_t i = next++; i < todo.size(); i = next++) {
            WholeModelVolumes& w = *todo[i].second;
            todo[i].first->CalculateVolumes(&w.model, &w.total, &w.third, &w.interface,
                                            &w.fineOutline, w.coats);
        }
    };
    CTaskGroup group;
    const std::size_t helpers =
        std::min<std::size_t>(todo.size() > 0 ? todo.size() - 1 : 0, std::size_t(pool.Threads()));
    for (std::size_t t = 0; t < helpers; ++t)
        group.Run(pool, measure);
    measure();
    group.Wait();
}

const SliceRectFigures& CSlicerMeasures::SliceRect(const CSolidSlicer& slicer, float z, int gap) {
    auto [it, added] = m_Rects.try_emplace({&slicer, z, gap});
    if (added)
        Measure(slicer, z, gap, it->second);
    return it->second;
}

std::unique_ptr<IEstimateModel> MakeModelView(CModel& model, int offsetX, int offsetY,
                                              const std::vector<std::string>& materials,
                                              int extraMaterials, CompositionLookup compositions,
                                              const MainFrame_Var* record, SharedVolume shared,
                                              std::shared_ptr<CSlicerMeasures> measures) {
    return std::make_unique<CModelView>(model, offsetX, offsetY, materials, extraMaterials,
                                        std::move(compositions), record, std::move(shared),
                                        std::move(measures));
}
