// Material volumes of a prepared model, whole or between two heights: the
// manager's integrals, thinned by the fill fractions of the less-density
// bands and split into per-coat volumes.
#include "SolidSlicer/SolidSlicer.h"

#include "SliceMgr.h"

#include <algorithm>

namespace {

// A fraction at or below this means no thinning, not an empty fill.
constexpr double kOn = 0.00001;

// A fraction above 1 becomes 0 and so switches the thinning off. Exactly 1 stays on but removes
// nothing.
double Fraction(float value) {
    return value > 1.0f ? 0.0 : double(value);
}

struct Fill {
    double fm, fs;
    bool On() const { return fm > kOn || fs > kOn; }
};

// Takes the unfilled part of the bands out of the model (d) and of the
// support column (c - d); sm, sd: the band volumes the fractions apply to.
void ApplyFill(const Fill& f, double d, double c, double sm, double ss, double& pm, double& pt) {
    const double e = sm, fsup = c - d, g = ss;
    // The band volume stays solid and only the rest is thinned. With d = 100, c = 150, sm = 20, ss
    // = 10, fm = 0.25 and fs = 0.5, the model keeps 20 + 20 = 40 and loses 60, the support keeps
    // 10 + 20 = 30 and loses 20, and pt drops from 150 to 70.
    double h = f.fm > kOn ? d - (e + f.fm * (d - e)) : 0.0;
    double r = f.fs > kOn ? fsup - (g + f.fs * (fsup - g)) : 0.0;
    // A band volume larger than the volume it belongs to would give a negative loss and add
    // material, so the loss stops at 0.
    h = std::max(h, 0.0);
    r = std::max(r, 0.0);
    pm = d - h;
    pt = pt - (r + h);
}

// Cumulative coat volumes (coats 0..i together) into per-coat volumes.
void CoatVolumes(const CSliceMgr& mgr, double from, double to, bool monotone, double* coats) {
    const SliceProperties& p = mgr.Props();
    const int n = p.ClampedCoatCount();
    double sum1 = 0, sum3 = 0;
    for (int i = 0; i < n; ++i) {
        sum1 += p.CoatValue1[i];
        sum3 += p.CoatValue3[i];
    }
    // Coats whose summed values both stay within 0.01 count as absent, and their volumes are
    // reported as zeros.
    if (!(sum3 > 0.01 || sum1 > 0.01)) {
        std::fill_n(coats, n, 0.0);
        return;
    }
    double previous = 0;
    for (int i = 0; i < n; ++i) {
        const double v = mgr.GetCoatVolume(i, from, to);
        // In monotone mode a cumulative volume never falls below the one before it, so no
        // difference taken below can be negative.
        coats[i] = monotone ? std::max(previous, v) : std::max(0.0, v);
        previous = coats[i];
    }
    // Runs from the last coat down, because each step needs the still cumulative value before it:
    // 2, 5, 9 becomes 2, 3, 4.
    for (int i = n - 1; i >= 1; --i)
        coats[i] -= coats[i - 1];
}

} // namespace

void CSolidSlicer::CalculateVolumes(float* pm, float* pt, float* p3, double* pd, double* pd2,
                                    double* coats) {
    if (!m_pSliceMgr || !pm || !pt || !p3)
        return;
    CSliceMgr& mgr = *m_pSliceMgr;
    const SliceProperties& p = mgr.Props();
    // This total includes the model; the support alone is the total less the model.
    double total = mgr.GetSupportVolume(*p3, 0, 0);
    double model = mgr.GetModelVolume();
    if (pd) {
        double fine = 0;
        *pd = mgr.GetBandVolumes(fine, 0, 0);
        if (pd2)
            *pd2 = fine;
    }
    if (coats)
        coats[0] = 0;
    const Fill fill{Fraction(p.FillFractionModel), Fraction(p.FillFractionSupport)};
    const int coatCount = p.ClampedCoatCount();
    // The whole-model estimate is thinned only when there are no coats, while the estimate between
    // heights is thinned with coats too.
    if (fill.On() && coatCount == 0) {
        const double d = model, c = total;
        const double sm = std::min(d, mgr.GetModelShellVolume());
        const double ss = std::min(c - d, mgr.GetSupportShellVolume());
        ApplyFill(fill, d, c, sm, ss, model, total);
    }
    if (coatCount > 0 && coats)
        CoatVolumes(mgr, 0, 0, false, coats);
    if (model > total)
        model = total;
    *pm = float(model);
    *pt = float(total);
}

void CSolidSlicer::CalculateVolumesFromHeight(float* pm, float* pt, float* p3, double from,
                                              double to, double* pd, double* pd2, double* coats) {
    if (!m_pSliceMgr || !pm || !pt || !p3)
        return;
    CSliceMgr& mgr = *m_pSliceMgr;
    const SliceProperties& p = mgr.Props();
    double total = mgr.GetSupportVolume(*p3, from, to);
    double model = mgr.GetVolumeBetween(from, to);
    // Raised before the thinning, so that the support column, total less model, does not start out
    // negative.
    if (total < model)
        total = model;
    if (pd) {
        double fine = 0;
        *pd = mgr.GetBandVolumes(fine, from, to);
        if (pd2)
            *pd2 = fine;
    }
    if (coats)
        coats[0] = 0;
    const Fill fill{Fraction(p.FillFractionModel), Fraction(p.FillFractionSupport)};
    // The volumes enter by value and leave by reference, so model and total can be both input and
    // result.
    if (fill.On())
        ApplyFill(fill, model, total, mgr.GetModelShellVolume(), mgr.GetSupportShellVolume(), model,
                  total);
    if (p.ClampedCoatCount() > 0 && coats)
        CoatVolumes(mgr, from, to, true, coats);
    // Here the total gives way to the model; the whole-model estimate lowers the model instead.
    if (model > total)
        total = model;
    *pm = float(model);
    *pt = float(total);
}
