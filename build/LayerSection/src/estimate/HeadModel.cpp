/*
 * Turns a band of tray lines into head passes, and passes into seconds. EstimatePasses counts
 * passes and skips as fractions, an average over the scatter range; CalcPassesTime splits those
 * fractions into runs of whole passes and adds up the travels priced by CalcTravelTime. The
 * scatter extremes that EstimatePasses gathers feed the return travel in CalcPassesTime, so a time
 * depends on what was counted since ResetScatter. PlaceTray adds to the margins, so they must hold
 * the carpet's values, or zero, before it runs. OldLayerTime is the plainer alternative, priced
 * from machine constants without single travels.
 */
#include "estimate/HeadModel.h"

#include "estimate/TravelsLog.h"

#include "platform/Format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Whole even number toward zero.
int Even(int x) {
    return x / 2 * 2;
}

double Frac(double x) {
    return x - std::trunc(x);
}

} // namespace

float EstimateSliceHeight(const MainFrame_Var& record, int slice) {
    if (slice < 0)
        return 0;
    const float z = record.ResolutionZ;
    if (!(z > 0))
        return 0;
    // Carpet slices, rounded to the nearest whole number and held to 2 at most: a carpet of 0.03
    // mm with slices of 0.03 mm gives 1.
    const int carpet = std::min(int(record.CarpetHeight / z + 0.5f), 2);
    float half = z / 2;
    // With the carpet sent as slices, the carpet slices all lie at height 0 and the numbering
    // starts again above them. With two carpet slices of 0.03 mm, slice 3 becomes slice 1 and lies
    // at 0.015 mm.
    if (record.SendCarpet == 2) {
        if (slice > carpet) {
            slice -= carpet;
        } else {
            slice = 1;
            half = 0;
        }
    }
    // The height is the middle of the slice, hence the half slice on top of the full ones below
    // it.
    return float(slice - 1) * z + half;
}

int CarpetSliceCount(const MainFrame_Var& record, int firstSlice) {
    const float z = record.ResolutionZ;
    // The ratio must pass 1.5, so a carpet of one slice counts as none. The test of z comes before
    // the division.
    if (record.SendCarpet >= 2 && (firstSlice == 0 || firstSlice == 1) && z > 0 &&
        record.CarpetHeight / z > 1.5f)
        return 2;
    return 0;
}

int CalcMaintenanceTime(const Machine_Var& m, double seconds, float* waste, bool addLongPurge) {
    if (waste)
        *waste = 0;
    // Written as a negation so that NaN leaves here too, with the waste already set to 0.
    if (!(seconds >= 0))
        return 0;
    const double durations[5] = {m.longPurgeDuration, m.shortPurgeDuration, m.extraPurgeDuration,
                                 m.wipeDuration, m.fireAllDuration};
    const int periods[5] = {m.longPurgePeriod, m.shortPurgePeriod, m.extraPurgePeriod, m.wipePeriod,
                            m.fireAllPeriod};
    double busy = 0;
    // Sum of the shares of running time that the maintenance kinds take. A period of 0 or less
    // switches that kind off, here and in the counts below.
    for (int i = 0; i < 5; ++i)
        if (periods[i] > 0)
            busy += durations[i] / periods[i];
    // The maintenance clock also runs during maintenance, so the total solves total = seconds +
    // busy * total. 3600 s of printing with busy at 0.1 gives 3600 / 0.9 = 4000 s. Up to the
    // shorter of the two periods the total stays 0 and no periodic maintenance is counted.
    double total = 0;
    if (seconds > std::min(m.fireAllPeriod, m.longPurgePeriod)) {
        // Maintenance that takes all the time (or more) would never end: the
        // printing time then stands as it is.
        total = busy < 1 ? seconds / (1 - busy) : seconds;
        // The cap keeps a busy value just under 1 from giving a total beyond the range of int.
        total = std::min(total, double(std::numeric_limits<int>::max()));
        total = std::trunc(total);
    }
    long long counts[5] = {};
    // Full periods are counted: 4000 s with a period of 1800 s makes 2.
    for (int i = 0; i < 5; ++i)
        counts[i] = periods[i] > 0 ? (long long)(total) / periods[i] : 0;
    // Added after the counting, so this purge is charged even when the job is too short for
    // periodic ones.
    if (addLongPurge)
        ++counts[0];
    double time = 0;
    for (int i = 0; i < 5; ++i)
        time += durations[i] * double(counts[i]);
    // The counts follow the order of the durations array. Index 3, the wipes, adds time but no
    // consumption.
    if (waste)
        *waste = float((double(m.longPurgeConsumption) * double(counts[0]) +
                        double(m.extraPurgeConsumption) * double(counts[2]) +
                        double(m.shortPurgeConsumption) * double(counts[1]) +
                        double(m.fireAllConsumption) * double(counts[4])) *
                       1000);
    return int(time + 0.5);
}

double CalcTravelTime(int type, const Machine_Var& m, double dX, double dY, bool sorel,
                      bool* overlap) {
    const double vx = m.SPEED_X[m.ResolutionType & 1], ax = m.fAccelX, ay = m.fAccelY,
                 vy = m.fMax_SPEED_Y;
    // A machine without speeds or accelerations has no travel of that axis
    // (never a division by zero).
    double tX = 0, tY = 0;
    // A move of at least v * v / a reaches full speed and costs d / v + v / a. With v 1000, a 5000
    // and d 400 that is 0.4 + 0.2 = 0.6 s. Shorter moves take the square root branch.
    if (vx > 0 && ax > 0)
        tX = vx * vx / ax <= dX ? dX / vx + vx / ax : std::sqrt(2 * dX / ax);
    if (vy > 0 && ay > 0)
        tY = vy * vy / ay <= dY ? vy / ay + dY / vy : std::sqrt(2 * dY / ay);
    const bool during = !sorel && type < 4;
    // The shift inside a pass shares the time in which X brakes, vx / ax, so only the rest of the
    // Y time counts, and not less than 0.
    if (during && vx > 0 && ax > 0)
        tY = std::max(0.0, tY - vx / ax);
    // Tells that the kind of travel allows the overlap, even if the Y time saved is 0.
    if (overlap)
        *overlap = during;
    // Types outside 1 to 5 take the overhead of the nearest valid one, which keeps the index
    // inside the array.
    const int i = std::clamp(type, 1, 5) - 1;
    return tX + tY + m.fTravelOH[i];
}

int IntraPassShift(const Machine_Var& m, int type) {
    // The second interlace value counts for four passes per head position alone; otherwise all
    // types shift by YInterlace.
    const int b = m.HEAD_PPN == 4 ? m.YInterlaceB : 0;
    if (b == 0)
        return m.YInterlace;
    // With YInterlace 5 and b 2, types 2, 3 and 4 shift by -2, +7 and -2, so the head ends 3 lines
    // further on. CalcPassesTime adds 1 to its travel number before asking, so it starts at type
    // 2.
    if (type == 2 || type == 4)
        return -b;
    if (type == 3)
        return m.YInterlace + b;
    return 0;
}

double OldLayerTime(const Machine_Var& m, double xMm, double passes, double emptyPasses) {
    const double speed = m.SPEED_X[m.ResolutionType & 1];
    const double d = std::min(xMm, double(m.MAX_MOTION_X));
    // Without a speed a pass costs nothing rather than dividing by zero. The limit above holds for
    // the width alone, before the minimum motion is added.
    const double pass = speed > 0 ? (m.MIN_MOTION_X + d) * m.HEAD_PPN / speed : 0;
    double extra = 0;
    // The step to the second pass has its own price and later ones cost TIME_NEXT_PASS_X2: 3.5
    // passes cost one TIME_NEXT_PASS_X and 1.5 times the other. A fraction pays its share.
    if (passes > 1 && passes <= 2)
        extra = (passes - 1) * m.TIME_NEXT_PASS_X;
    else if (passes > 2)
        extra = (passes - 2) * m.TIME_NEXT_PASS_X2 + m.TIME_NEXT_PASS_X;
    return passes * pass + m.TIME_FIRST_PASS_X + extra + m.TIME_SKIPPED_PASS_Y * emptyPasses;
}

// Both arguments are kept by reference and must outlive the model. multiHead is still false at
// this point, so whoever sets it has to call ResetScatter again.
CHeadModel::CHeadModel(const Machine_Var& machine, const MainFrame_Var& record)
    : m_Machine(machine), m_Record(record) {
    ResetScatter();
}

void CHeadModel::ResetScatter() {
    const int ppn = multiHead ? std::max(1, int(m_Machine.HEAD_PPN)) : 1;
    m_nN = std::max(1, int(m_Machine.NUMBER_OF_NOZZLES) * ppn);
    m_nS = std::max(0, int(m_Machine.numScatterNozzles)) * ppn;
    m_nMS = int(m_Machine.MaxScatter) * int(m_Machine.HEAD_PPN);
    // The extremes start crossed over, the minimum at a full head and the maximum at 0, so that
    // the first count can move both.
    minScatter = minOptScatter = m_nN;
    maxScatter = maxOptScatter = 0;
}

double CHeadModel::MinLayerTime() const {
    // A tray value of 0 is valid and switches the minimum off; a negative one falls back to the
    // machine.
    return trayMinLayerTime >= 0 ? trayMinLayerTime
                                 : double(m_Machine.AtLeastDelayTimeBetweenLayers);
}

PassCount CHeadModel::EstimatePasses(PassRects& rects, bool passMask) {
    const Machine_Var& m = m_Machine;
    const int N = m_nN, S = m_nS, MS = m_nMS;
    PassCount out;
    const PixelRect r0 = rects.r[0];
    const int top = r0.top;
    // u is the band's last line with the interlace added, and v the number of lines to cover. lo
    // and hi bound the scatter; with a single head they stay 0 and S.
    const int u = r0.bottom + m.YInterlace;
    const int v = u - top + 1;
    int forced = 0, lo = 0, hi = S, optLo = 0, optHi = 0;
    const int T = m.TrayYSize, R = m.TrayRearOffset, F = m.TrayFrontOffset;
    if (multiHead) {
        // Free lines in the last pass: with N 100, v 250 leaves 50, and an exact multiple leaves a
        // whole head of 100.
        int rem = N - v % N;
        if (S > 0) {
            if (T == 0) {
                hi = rem >= S ? rem : int((1 - double(rem) / S) * N + rem);
            } else {
                // Too few free lines for the scatter: the room is taken from a curve that meets S
                // at rem = S and rises as rem shrinks. With N 100 and S 40, rem 10 gives 48 and
                // rem 1 gives 59.
                if (rem < S)
                    rem = N - int((N - S) * std::pow(double(rem) / S, 0.1) + 0.5);
                rem = std::min(rem, MS);
                // w is the band's end if the tray stood at its best margin. G is what the last
                // pass then lacks to reach the rear offset, and P what it would stick out beyond
                // the front limit; both narrow the optimal range.
                const int w = (optMarginY - marginY) + top + v;
                const int G = std::max(0, (w / N) * N - w + R);
                const int P = std::max(0, F - T - N + w + rem);
                const int k = std::min(rem - P, N - G);
                optLo = Even(G);
                optHi = Even(k);
                hi = rem;
                // The band is too tall to keep clear of both offsets. If it even reaches T - R,
                // the tray fixes the pass count and the scatter is bounded by the offsets alone.
                if (v >= T - F - R) {
                    if (top < R)
                        lo = R;
                    if (v < T - R) {
                        hi = std::min(hi, N - F);
                    } else {
                        forced = (T + R) / N + 1;
                        hi = N - F;
                        lo = R;
                    }
                }
            }
        }
        lo = Even(lo);
        hi = Even(hi);
    }
    const int range = hi - lo;
    const int optRange = optHi - optLo;
    double optimised = double((u - top) / N + 1);
    double passes;
    // A forced count is redone from the scatter range. With N 100, lo 10, hi 90 and u 450, f2 is 5
    // and k is 60 - 100 + 80 = 40, which makes 5.5 passes.
    if (sorel && forced > 0) {
        const int f2 = (u - hi) / N + 2;
        const int k = (u - hi) % N - N + range;
        passes = f2 + (k > 0 && range != 0 ? double(k) / range : 0);
    } else {
        passes = forced > 0 ? forced : optimised;
    }
    minScatter = std::min(minScatter, range);
    maxScatter = std::max(maxScatter, range);
    minOptScatter = std::min(minOptScatter, optRange);
    maxOptScatter = std::max(maxOptScatter, optRange);
    // Scatter beyond the free lines costs one more pass, weighted by its share of the range. With
    // N 100, v 250, lo 0 and hi 80, 30 of 80 values overflow: 3 passes become 3.375.
    if (range != 0 && forced == 0) {
        const int k = std::min(hi - (N - v % N), range);
        if (k > 0)
            passes += double(k) / range;
    }
    if (optRange != 0) {
        const int k = std::min(optHi - (N - v % N), optRange);
        if (k > 0)
            optimised += double(k) / optRange;
    }
    if (m.UsePassMask && passMask) {
        int next = 0;
        for (int g = 1; g <= kMaxBands; ++g) {
            const PixelRect gap = rects.r[std::size_t(g)];
            if (gap.IsEmpty())
                continue;
            const int t = gap.top + m.YInterlace, b = gap.bottom;
            int s, e;
            // Both ends of the gap move to pass boundaries, counted from the band's end or, when
            // forced, from lo. With N 100, u 1000, lo 0 and a gap from 205 to 590, s is 300 and e
            // is 500, so two passes are skipped.
            if (forced == 0) {
                s = lo - ((lo - t - 1 + u) / N) * N + u;
                e = lo - ((lo - b - 1 + u) / N + 1) * N + u;
            } else {
                s = ((t - 1 + lo) / N) * N + lo;
                e = ((b - 1 + lo) / N - 1) * N + lo;
            }
            if (b - s <= 0)
                continue;
            double& entry = out.empties[std::size_t(next)];
            entry = double((b - s) / N);
            // next never runs ahead of g, and the gap was copied, so the list can be compacted in
            // place.
            PixelRect& stored = rects.r[std::size_t(next + 1)];
            stored = PixelRect{gap.left, s, gap.right, b};
            if (range != 0) {
                // Share of the scatter range in which one more pass fits into the gap. With the
                // gap above and a range of 80, d is 75 - 0, a share of 0.9375.
                const int d = std::max(0, range - (t - s + N)) - std::max(0, range - (b - e));
                if (d > 0) {
                    stored.top -= N;
                    if (stored.top < 0)
                        stored.top += N;
                    const double frac = double(d) / range;
                    // The largest share goes to entry 0 whichever gap it came from, because
                    // CalcPassesTime splits its layers by the fraction of that entry.
                    if (frac > Frac(out.empties[0]))
                        out.empties[0] = std::trunc(out.empties[0]) + frac;
                }
            }
            ++next;
        }
        for (int g = next + 1; g <= kMaxBands; ++g)
            rects.r[std::size_t(g)] = PixelRect{};
        out.emptyCount = next;
    }
    // Summed after the loop, since a later gap can still raise entry 0.
    for (int i = 0; i < out.emptyCount; ++i)
        out.emptySum += out.empties[std::size_t(i)];
    out.passes = passes;
    out.optimised = optimised;
    out.printed = passes - out.emptySum;
    return out;
}

// Works by recursion on whole passes: the layers that skip or print one more pass are priced as
// runs of their own. When a skip fraction is split off, empties[0] comes back truncated.
double CHeadModel::CalcPassesTime(PassRects& rects, PassCount* empties, double P, double L) {
    if (!(L > 0) || !(P > 0))
        return 0;
    const Machine_Var& m = m_Machine;
    double result = 0;
    const double entryP = P;
    const bool hasEmpties = empties && empties->emptyCount > 0;
    double Pw = P;
    if (hasEmpties) {
        const double e = Frac(empties->empties[0]);
        const double f = e * L;
        // A share of less than one layer is not split off. The inner call sees whole numbers for
        // passes and skips, so it does not split again.
        if (f >= 1) {
            const double saved = empties->empties[0];
            empties->empties[0] = std::ceil(saved);
            result += CalcPassesTime(rects, empties, std::trunc(P), f);
            empties->empties[0] = std::trunc(saved);
            Pw = P - e;
            L -= f;
        }
    }
    // 3.25 passes over 100 layers become 25 layers of 4 passes here and 75 of 3 below.
    const double g = Frac(Pw) * L;
    if (g >= 1) {
        result += CalcPassesTime(rects, empties, std::ceil(Pw), g);
        L -= g;
    }
    if (!(L > 0))
        return result;
    const int passes = int(entryP);
    const PixelRect r0 = rects.r[0];
    const double dX = std::min(double(m.MIN_MOTION_X) + r0.right * double(m_Record.ResolutionX),
                               double(m.MAX_MOTION_X));
    const int ppn = std::max(1, int(m.HEAD_PPN));
    // The step to the next pass covers the nozzles of all passes per head position, whether
    // multiHead is set or not.
    const int step = ppn * std::max(1, int(m.NUMBER_OF_NOZZLES));
    const double minLayer = MinLayerTime();
    const bool logIt = log && factor == 1;
    // The travel count grows by the layers a travel stands for, logged or not.
    auto record = [&](int type, int y0, int y1, double dy, bool overlap, double t) {
        travels += L;
        if (logIt) {
            TravelRecord rec;
            rec.id = runId & 0xFFFF;
            rec.layers = L;
            rec.xStart = r0.left;
            rec.xEnd = r0.right;
            rec.xMm = dX;
            rec.yStart = y0;
            rec.yEnd = y1;
            rec.yMm = dy;
            rec.type = type;
            rec.yDuringXDeceleration = overlap;
            rec.seconds = t;
            log->Write(rec);
        }
    };
    int y = r0.top;
    int gap = 0;
    for (int k = 0; k < passes; ++k) {
        for (int i = 1; i < ppn; ++i) {
            const double dy = std::abs(IntraPassShift(m, i + 1)) * kLineMm;
            bool overlap = false;
            const double t = CalcTravelTime(i, m, dX, dy, sorel, &overlap);
            record(i, y, y + IntraPassShift(m, i + 1), dy, overlap, t);
            result += t * L;
        }
        int next = y + step;
        if (hasEmpties && gap < empties->emptyCount) {
            const double skip = empties->empties[std::size_t(gap)];
            // Once the next position passes the gap's start, the skipped passes are added to both
            // the pass number and the position. One longer travel then replaces them.
            if (skip >= 1 && next > rects.r[std::size_t(gap + 1)].top) {
                k += int(skip);
                next += int(skip) * step;
                ++gap;
            }
        }
        // A skip can carry k beyond the last pass, hence the comparison instead of equality.
        const int type = k >= passes - 1 ? 5 : 4;
        int target = next;
        // With YScanMode below 2 the head returns to the start plus half the scatter spread;
        // otherwise target equals from and the Y distance is 0.
        if (type == 5)
            target = m.YScanMode < 2 ? r0.top + (maxScatter - minScatter) / 2 : k * step + r0.top;
        const int from = type == 5 ? k * step + r0.top : y;
        const double dy = std::abs(target - from) * kLineMm;
        bool overlap = false;
        double t = CalcTravelTime(type, m, dX, dy, sorel, &overlap);
        // In an unsplit run, result / L is one layer's time so far. With a minimum of 10 s, 7 s
        // spent and a return of 1.5 s, the return is stretched to 3 s.
        if (type == 5 && minLayer > t + result / L)
            t = minLayer - result / L;
        record(type, from, target, dy, overlap, t);
        result += t * L;
        y = next;
    }
    return result;
}

int CHeadModel::PlaceTray(int Ly, std::string* logText) {
    const Machine_Var& m = m_Machine;
    const int T = m.TrayYSize, R = m.TrayRearOffset, F = m.TrayFrontOffset;
    const int N = m_nN, S = m_nS;
    if (T == 0)
        return 0;
    int forced = 0;
    // A tray that leaves room for the rear offset is moved by it; a longer one gets a fixed pass
    // count instead.
    if (Ly < T - R)
        marginY += R;
    else
        forced = (T + R) / N + 1;
    int rem = N - Ly % N;
    if (rem < S)
        rem = N - int((N - S) * std::pow(double(rem) / S, 0.1) + 0.5);
    const int ms = std::min(m_nMS, Even(rem));
    // Starts from the centred tray. G above 0 means the last pass falls short of the rear offset,
    // P above 0 that it sticks out at the front.
    int M = (T - Ly) / 2;
    int G = R - (Ly + M) % N;
    int P = std::max(0, Ly + M - T - N + F + ms);
    if (G > 0) {
        M += std::min(T - M - Ly, G);
        G -= std::min(T - M - Ly, G);
    } else if (P > 0) {
        // The tray can move back by -G lines before the rear offset is violated, so the correction
        // stops there.
        const int k = std::min(P, -G);
        const int M2 = M - std::min(M, k);
        P -= std::min(M2, k);
        M = M2;
    }
    optMarginY += M;
    if (logText)
        *logText = platform::format::Format(
            "Optimized Tray placement: X=%d, Y=%d; Nozzle: Min=%d, Max=%d\r\nCurrent Tray "
            "placement:\tX=%d, Y=%d;",
            optMarginX, optMarginY, std::max(G, 0) / 2, std::min(ms - P, N - std::max(G, 0)) / 2,
            marginX, marginY);
    return forced;
}

double CHeadModel::EstimateLayerTime(const PixelRect& rect, float layerFactor, double* passesOut,
                                     bool newEngine) {
    const Machine_Var& m = m_Machine;
    const int X = rect.right - rect.left;
    int Ly = int(m.YInterlace + rect.bottom * layerFactor);
    int width = X;
    if (m_Record.SendCarpet == 1) {
        const double dx = m_Record.BuildResX > 0 ? 25.4 / m_Record.BuildResX : 0;
        double dy = m_Record.BuildResY > 0 ? 25.4 / m_Record.BuildResY : 0;
        if (halfY && factor == 1)
            dy *= 2;
        // The X margin is rounded up to a multiple of 16 pixels: 62 pixels become 64. The Y margin
        // is rounded to the nearest line.
        const int mx = dx > 0 ? (int(m_Record.CarpetThicken / dx) + 15) / 16 * 16 : 0;
        const int my = dy > 0 ? int(m_Record.CarpetThicken / dy + 0.5) : 0;
        marginX = optMarginX = mx;
        marginY = optMarginY = my;
        width += 2 * mx;
        Ly += 2 * my;
    }
    const int forced = PlaceTray(Ly, nullptr);
    // Counts with the full scatter added: with N 100 and S 40, 250 lines take 3 passes and 270
    // take 4.
    double passes = double((Ly + m_nS - 1) / m_nN + 1);
    if (forced > 0)
        passes = forced;
    if (passesOut)
        *passesOut = passes;
    if (newEngine) {
        PassRects rects;
        rects.r[0] = PixelRect{0, 0, width, Ly};
        return CalcPassesTime(rects, nullptr, passes, 100) / 100;
    }
    const double dx = m_Record.BuildResX > 0 ? 25.4 / m_Record.BuildResX : 0;
    return OldLayerTime(m, width * dx, passes, 0);
}
