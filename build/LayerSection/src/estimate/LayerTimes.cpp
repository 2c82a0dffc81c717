#include "estimate/LayerTimes.h"

#include "LayoutRaster.h"

#include "platform/Debug.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

// Layer time of the rectangle {0, 0, xMm (whole mm), lines}: the passes of
// the head model over it, then the travel model over its width in pixels or
// the formula without travels over its width in mm.
double RectLayerTime(CHeadModel& head, const MainFrame_Var& record, int xMm, int lines,
                     bool newEngine) {
    PassRects rects;
    rects.r[0] = PixelRect{0, 0, xMm, lines};
    PassCount count = head.EstimatePasses(rects, true);
    if (newEngine) {
        const double pixel = record.ResolutionX;
        rects.r[0].right = pixel > 0 ? int(xMm / pixel) : xMm;
        return head.CalcPassesTime(rects, &count, count.passes, 100) / 100;
    }
    return OldLayerTime(head.Machine(), xMm, count.printed, count.emptySum);
}

bool IsEmptyBox(const float box[6]) {
    return !(box[1] > box[0]) || !(box[3] > box[2]);
}

bool AtOrigin(const float box[6]) {
    for (int i = 0; i < 6; ++i)
        if (box[i] != 0)
            return false;
    return true;
}

} // namespace

double TrayBoxLayerTime(CHeadModel& head, double xMm, double yMm, double yPixelMm, bool newEngine) {
    const int lines = yPixelMm > 0 ? int(yMm / yPixelMm) : 0;
    return RectLayerTime(head, head.Record(), int(xMm), lines, newEngine);
}

void ApplyLayerTimeScale(MainFrame_Var& record, const Machine_Var& machine, double seconds) {
    // A record that never read its shrink constant holds 0 there: compensated
    // it would print every model at scale 0, so it keeps the scale it has.
    if (!(record.fScaleFactorCnst > 0))
        return;
    const double s =
        ((double(record.fScaleFactorCnst) - 1) * 100 - record.fScaleFactorLnr * seconds / 35) /
            100 +
        1;
    record.Scale_FactorX = float(s);
    // Likewise a Y factor that was never read leaves the Y scale as it is.
    if (record.factorY > 0)
        record.Scale_FactorY = float(machine.HEAD_DPI * s / 300 * record.factorY);
}

float CalcLayerTimeScale(CHeadModel& head, float box[6], double yPixelMm, bool newEngine,
                         const LayerTimeScaleRecords& records,
                         const std::function<bool(float box[6])>& rescan, double sliceWaitFactor,
                         int* sliceWaitMs) {
    const Machine_Var& machine = head.Machine();
    double T = 0;
    for (int round = 0; round < 2; ++round) {
        T = TrayBoxLayerTime(head, box[1] - box[0], box[3] - box[2], yPixelMm, newEngine);
        if (records.additional)
            for (MainFrame_Var& r : *records.additional)
                ApplyLayerTimeScale(r, machine, T);
        T = std::max(T, head.MinLayerTime());
        if (records.assemblies)
            for (MainFrame_Var& r : *records.assemblies)
                ApplyLayerTimeScale(r, machine, T);
        if (records.inUse)
            ApplyLayerTimeScale(*records.inUse, machine, T);
        // The models scale with the new factors: lay them out again and take
        // the tray box they give.
        if (!IsEmptyBox(box) && !AtOrigin(box) && rescan) {
            float next[6];
            std::copy(box, box + 6, next);
            if (rescan(next))
                std::copy(next, next + 6, box);
        }
    }
    if (sliceWaitMs)
        *sliceWaitMs = int(sliceWaitFactor * T * 1000);
    return records.inUse ? float(records.inUse->Scale_FactorX) : 1.0f;
}

std::vector<std::array<double, 6>> ScaledBoxes(const std::vector<ScaledModelBox>& models) {
    // The lower corner each model scales about.
    std::map<int, std::array<double, 3>> corners;
    for (const ScaledModelBox& m : models) {
        if (m.unit < 0)
            continue;
        auto [it, fresh] =
            corners.try_emplace(m.unit, std::array<double, 3>{m.box[0], m.box[2], m.box[4]});
        if (!fresh)
            for (int i = 0; i < 3; ++i)
                it->second[std::size_t(i)] = std::min(it->second[std::size_t(i)], m.box[2 * i]);
    }
    std::vector<std::array<double, 6>> out;
    out.reserve(models.size());
    for (const ScaledModelBox& m : models) {
        const double f[3] = {m.scaleXY ? double(m.scaleXY->Scale_FactorX) : 1.0,
                             m.scaleXY ? double(m.scaleXY->Scale_FactorY) : 1.0,
                             m.scaleZ ? double(m.scaleZ->Scale_FactorZ) : 1.0};
        std::array<double, 6>& b = out.emplace_back();
        for (int i = 0; i < 3; ++i) {
            const double c = m.unit >= 0 ? corners[m.unit][std::size_t(i)] : m.box[2 * i];
            b[std::size_t(2 * i)] = c + f[i] * (m.box[2 * i] - c);
            b[std::size_t(2 * i + 1)] = c + f[i] * (m.box[2 * i + 1] - c);
        }
    }
    return out;
}

void ScaledTrayBox(const std::vector<ScaledModelBox>& models, float box[6]) {
    double out[6] = {};
    bool any = false;
    for (const std::array<double, 6>& b : ScaledBoxes(models)) {
        for (int i = 0; i < 3; ++i) {
            out[2 * i] = any ? std::min(out[2 * i], b[std::size_t(2 * i)]) : b[std::size_t(2 * i)];
            out[2 * i + 1] = any ? std::max(out[2 * i + 1], b[std::size_t(2 * i + 1)])
                                 : b[std::size_t(2 * i + 1)];
        }
        any = true;
    }
    for (int i = 0; i < 6; ++i)
        box[i] = float(out[i]);
}

bool RecalculateScaleFactors(MainFrame_Var& record, const Machine_Var& machine, int nominalX,
                             int nominalY, int measuredX, int measuredY, bool newEngine) {
    if (nominalX <= 0 || nominalY <= 0 || measuredX <= 0 || measuredY <= 0 ||
        !(record.ResolutionY > 0))
        return false;
    CHeadModel head(machine, record);
    head.multiHead = machine.PrinterType > 1;
    head.ResetScatter();
    const int lines = int(nominalY / 10.0 / record.ResolutionY);
    double T = RectLayerTime(head, record, int(nominalX / 10.0 + 0.5), lines, newEngine);
    T = std::max(T, double(machine.AtLeastDelayTimeBetweenLayers));
    const double l = record.fScaleFactorLnr * T / 35;
    const double m = double(measuredX) / nominalX;
    // The factor that prints this part at its size, then the constant that the
    // compensation turns into it.
    const double printed = (((double(record.fScaleFactorCnst) - 1) * 100 - l) / 100 + 1) / m;
    record.Scale_FactorX = float(((printed - 1) * 100 + l) / 100 + 1);
    const double oldFactorY = record.factorY;
    const double newFactorY = oldFactorY / (double(measuredY) / nominalY) * m;
    if (oldFactorY != 0)
        record.Scale_FactorY = float(record.Scale_FactorY / oldFactorY * newFactorY);
    record.factorY = float(newFactorY);
    return true;
}

float TrayMinLayerTime(const std::vector<LayerDelayModel>& models) {
    float delay = -1;
    for (const LayerDelayModel& model : models) {
        if (!model.record)
            continue;
        const MainFrame_Var& r = *model.record;
        const float x = r.fMinPartX_NoDelay, y = r.fMinPartY_NoDelay, z = r.fMinPartZ_NoDelay;
        float d;
        if (x > 0 && y > 0 && z > 0 && x > model.size[0] && y > model.size[1] && z > model.size[2])
            d = 0;
        else
            d = r.AtLeastDelayTimeBetweenLayers > 0 ? float(r.AtLeastDelayTimeBetweenLayers) : -1;
        delay = std::max(delay, d);
    }
    return delay;
}

double EstimateTrayTime(CHeadModel& head, const std::vector<PackedModelLayers>& models,
                        PixelRect tray, float topMm, float factor, bool newEngine, int* passes) {
    tray.bottom -= tray.top;
    tray.top = 0;
    double time = 0;
    int passSum = 0;
    int firstBottom = 0;
    for (int i = 0; i < topMm; ++i) {
        PixelRect all;
        for (const PackedModelLayers& m : models) {
            if (m.excluded || !m.heights || m.heights->empty())
                continue;
            const int at = std::max(0, int(float(i) - m.raiseMm));
            if (at >= int(m.heights->size()))
                continue;
            const PixelRect frame = m.heights->front();
            PixelRect r =
                RotateRect((*m.heights)[std::size_t(at)], m.angle, frame.right, frame.bottom);
            if (r.IsEmpty())
                continue;
            r.left += m.offsetX;
            r.right += m.offsetX;
            r.top += m.offsetY;
            r.bottom += m.offsetY;
            all = all.IsEmpty() ? r : all.Union(r);
        }
        all = PixelRect{std::max(all.left, tray.left), std::max(all.top, tray.top),
                        std::min(all.right, tray.right), std::min(all.bottom, tray.bottom)};
        if (i == 0)
            firstBottom = all.bottom;
        if (all.IsEmpty())
            continue;
        double p = 0;
        time += head.EstimateLayerTime(PixelRect{all.left, 0, all.right, firstBottom - all.top},
                                       factor, &p, newEngine);
        passSum += int(p);
    }
    platform::debug::Print("EstimateTrayTime: Number of passes %d, time %f\r\n", passSum, time);
    if (passes)
        *passes = passSum;
    return time;
}
