/*
 * Estimates the support an assembly needs as a whole, beyond what its parts report for themselves.
 * A height map raised over the printing parts gives the filled volume; the parts' own volumes are
 * taken off, and the rest is split into grid and support, with one pedestal under everything. The
 * map is raised only when first needed or when a part's excluded flag has changed, so methods that
 * read it call Refresh first.
 */
#include "estimate/ModelVolumes.h"

#include "AssemblyGroups.h"
#include "Model.h"

#include <algorithm>
#include <cmath>

namespace {

// Owns the group model but only points to the parts and their views, which must outlive it. Parts
// and views belong together by index.
class CGroupView : public IEstimateModel {
public:
    CGroupView(std::unique_ptr<CModel> group, std::vector<CModel*> parts,
               std::vector<IEstimateModel*> views)
        : m_pGroup(std::move(group)), m_Parts(std::move(parts)), m_Views(std::move(views)) {
        m_Printing.assign(m_Parts.size(), 1);
    }
    bool IsGroup() const override { return true; }
    // Also true for a group without parts.
    bool Excluded() const override {
        for (const CModel* part : m_Parts)
            if (!part->m_bExcluded)
                return false;
        return true;
    }
    float Top() const override {
        float top = 0;
        for (std::size_t i = 0; i < m_Parts.size() && i < m_Views.size(); ++i)
            if (!m_Parts[i]->m_bExcluded)
                top = std::max(top, m_Views[i]->Top());
        return top;
    }
    float Bottom() const override { return 0; }
    int Channel() const override { return 0; }
    int Bands(float, int, PixelRect*, int) override { return 0; }
    double FootprintMm2() override {
        Refresh();
        const SliceProperties& p = m_pGroup->Props();
        // Covered cells times the area of one: 1000 cells of 0.05 by 0.1 mm give 5 mm2.
        return double(Covered()) * p.PixelSizeX * p.PixelSizeY;
    }
    bool Volumes(float lo, float hi, float* channels, int count, float& grid,
                 float& support) override;

private:
    // The height map of the parts that print now.
    void Refresh() {
        std::vector<char> printing(m_Parts.size());
        std::vector<const CModel*> parts;
        for (std::size_t i = 0; i < m_Parts.size(); ++i) {
            printing[i] = m_Parts[i]->m_bExcluded ? 0 : 1;
            if (printing[i])
                parts.push_back(m_Parts[i]);
        }
        // m_Printing starts with every part printing, so m_bRaised is needed to force the first
        // raise.
        if (printing == m_Printing && m_bRaised)
            return;
        RaiseGroupHeightMap(*m_pGroup, parts);
        m_Printing = std::move(printing);
        m_bRaised = true;
    }
    std::size_t Cells() const {
        const PixelRect r = m_pGroup->GetSliceRect(0, 0);
        // A rectangle with a negative side counts as empty instead of wrapping to a huge size.
        return std::size_t(std::max(0, r.Width())) * std::size_t(std::max(0, r.Height()));
    }
    long long Covered() const {
        const uint16_t* map = m_pGroup->HeightMap();
        if (!map)
            return 0;
        return std::count_if(map, map + Cells(), [](uint16_t v) { return v != 0; });
    }

    std::unique_ptr<CModel> m_pGroup;
    std::vector<CModel*> m_Parts;
    std::vector<IEstimateModel*> m_Views;
    std::vector<char> m_Printing;
    bool m_bRaised = false;
};

// Heights are in mm, and hi of 0 or less means up to the top. The channels stay 0, since only grid
// and support are worked out here. True with zeros when there is nothing to add, false without a
// height map or a positive layer thickness.
bool CGroupView::Volumes(float lo, float hi, float* channels, int count, float& grid,
                         float& support) {
    std::fill(channels, channels + count, 0.0f);
    grid = support = 0;
    const MainFrame_Var& r = m_pGroup->Record();
    if (r.Type_support < 1 || Excluded())
        return true;
    const float top = Top();
    const float e = hi > 0 ? std::min(top, hi) : top;
    if (e < lo + 0.001f)
        return true;
    Refresh();
    const uint16_t* map = m_pGroup->HeightMap();
    const SliceProperties& p = m_pGroup->Props();
    const double Z = p.LayerThickness;
    if (!map || !(Z > 0))
        return false;
    // The volume of one cell in one layer, mm3.
    const double v = p.PixelSizeX * p.PixelSizeY * Z;
    // Everything the parts and their supports fill between the heights: the
    // layers of the height map from ha up to hb.
    const long long ha = (long long)(lo / Z + 0.5), hb = (long long)(e / Z + 0.5);
    long long layers = 0, covered = 0;
    const std::size_t n = Cells();
    for (std::size_t i = 0; i < n; ++i) {
        const long long c = map[i];
        // With 0.02 mm layers, lo 1 and e 3, ha is 50 and hb 150: a cell of height 100 adds 50
        // layers, one of 30 none, one of 400 adds 100. The inner max keeps the clamp's bounds in
        // order.
        layers += std::clamp(c, ha, std::max(ha, hb)) - ha;
        covered += c != 0 ? 1 : 0;
    }
    // Less what the parts weigh themselves.
    double d = double(layers) * v;
    float ch[kMaxModelChannels];
    for (std::size_t i = 0; i < m_Parts.size() && i < m_Views.size() && d >= 0; ++i) {
        if (m_Parts[i]->m_bExcluded)
            continue;
        float g = 0, s = 0;
        if (!m_Views[i]->Volumes(lo, e, ch, std::min(count, kMaxModelChannels), g, s))
            continue;
        // The parts' own grid and support go off as well as their model, so adding the group to
        // its parts counts nothing twice.
        d -= double(g) + s;
        for (int c = 0; c < std::min(count, kMaxModelChannels); ++c)
            d -= ch[c];
    }
    // Sparser support prints less of it.
    const double rm =
        r.MaxLessDensityModel > 0 ? 1 - (1 - double(r.MaxLessDensityModel)) * r.densityFactor : 0;
    // The share left: a setting of 0.6 at density factor 0.5 gives 1 - 0.4 * 0.5 = 0.8.
    const double rs =
        r.MaxLessDensitySuprt > 0 ? 1 - (1 - double(r.MaxLessDensitySuprt)) * r.densityFactor : 0;
    // A share of 0 (setting off) or practically 1 is no thinning.
    const auto inside = [](double x) { return x > 1e-5 && x < 0.99999; };
    if (inside(rm) || inside(rs))
        d *= rs;
    d = std::max(0.0, d);
    double gr = 0, sup = 0, pedestal = 0;
    // The pedestal under the assembly, once, under everything it holds.
    if (r.doPedestal && r.PedestThick != 0 && lo < r.PedestThick) {
        // Only whole layers count: 1.1 mm of pedestal in 0.25 mm layers from 0 gives 4, not 4.4.
        const double Pv =
            std::trunc((std::min(double(e), double(r.PedestThick)) - lo) / Z) * v * double(covered);
        const double l = r.Type_support == 1 ? 0 : Pv * PedestalGridFraction(r);
        gr += l;
        sup += Pv - l;
        pedestal = Pv;
    }
    if (r.Type_support != 1) {
        // The pedestal is booked already, so it comes off what is left to split.
        const double F = std::max(0.0, d - pedestal);
        const double f = GridFraction(r);
        // Both shares add up to F: 100 mm3 with f 0.3 gives 30 grid and 70 support.
        sup += (1 - f) * F;
        gr += f * F;
    }
    grid = float(gr);
    support = float(sup);
    return true;
}

} // namespace

std::unique_ptr<IEstimateModel> MakeGroupView(std::unique_ptr<CModel> group,
                                              std::vector<CModel*> parts,
                                              std::vector<IEstimateModel*> views) {
    return std::make_unique<CGroupView>(std::move(group), std::move(parts), std::move(views));
}
