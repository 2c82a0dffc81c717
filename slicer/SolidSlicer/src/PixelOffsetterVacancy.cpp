// Vacancy pass: cuts holes into the middle of thin model walls whose width the
// vacancy table covers. The edge calls measure the wall across each edge and
// mark a few pixels at its middle; the end call completes the vacancies row by
// row around the middles of the horizontal runs.
//
// Marks in the mark image: 4 vacancy (the model pixel goes), 8 and 16 the
// middle pixel(s) of a horizontal run (one middle: both; two middles: 8 on the
// right one, 16 on the left one).
#include "PixelOffsetter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t kVacancy = 4;
constexpr uint8_t kMiddleRight = 8;
constexpr uint8_t kMiddleLeft = 16;

double Sign(double v) {
    return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
}

// The first non-zero byte of row at or after x (width when none); most of a
// layer is empty, so it is skipped eight bytes at a time.
int NextSet(const uint8_t* row, int x, int width) {
    while (x + 8 <= width) {
        uint64_t v = 0;
        std::memcpy(&v, row + x, 8);
        if (v != 0)
            break;
        x += 8;
    }
    while (x < width && row[x] == 0)
        ++x;
    return x;
}

} // namespace

int PixelOffsetter::VacancyEdge(double x0, double y0, double x1, double y1, bool /*first*/,
                                bool contourEnd, int /*pass*/) {
    if (!Working() || contourEnd || m_nWallSearchPx <= 0)
        return 1;
    const double dx = x1 - x0, dy = y1 - y0;
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(x0) || !std::isfinite(y0))
        return 1;
    if (m_dPx > std::fabs(dx) && m_dPy > std::fabs(dy))
        return 1;

    // Along the edge: one pixel a step on its major axis.
    const double sx = x0 / m_dPx, sy = y0 / m_dPy, ex = x1 / m_dPx, ey = y1 / m_dPy;
    const double ddx = ex - sx, ddy = ey - sy;
    double stepX = 0, stepY = 0;
    if (std::fabs(ddy) >= std::fabs(ddx)) {
        stepY = Sign(ddy);
        stepX = ddx / std::fabs(ddy);
    } else {
        stepX = Sign(ddx);
        stepY = ddy / std::fabs(ddx);
    }
    // Across the edge: the perpendicular (dy, -dx), one pixel a step on its major axis.
    const double vx = dy / m_dPx, vy = -dx / m_dPy;
    double perpX = 0, perpY = 0;
    if (std::fabs(vx) >= std::fabs(vy)) {
        perpX = Sign(vx);
        perpY = vy / std::fabs(vx);
    } else {
        perpY = Sign(vy);
        perpX = vx / std::fabs(vy);
    }

    // Every position moves one pixel closer on the major axis; the bound keeps
    // an edge far outside the image from running for long.
    const double majorLength = std::max(std::fabs(ddx), std::fabs(ddy));
    const long long steps =
        std::min<long long>((long long)std::min(majorLength, 1e9) + 2, m_nListCapacity);
    for (long long i = 0; i < steps; ++i) {
        const double qx = sx + double(i) * stepX, qy = sy + double(i) * stepY;
        if ((qx - ex) * (qx - ex) + (qy - ey) * (qy - ey) < 1)
            break;
        MeasureWallAt(qx, qy, perpX, perpY);
    }
    return 1;
}

// Measures the model wall across the edge at position (qx, qy) (pixel units)
// and marks vacancies at its middle.
void PixelOffsetter::MeasureWallAt(double qx, double qy, double perpX, double perpY) {
    const uint8_t* model = m_pModelImage;
    auto pixelAt = [&](double x, double y) {
        return Pixel{int(std::floor(std::clamp(x, -1e9, 1e9))),
                     int(std::floor(std::clamp(y, -1e9, 1e9)))};
    };

    // Seed: the nearest model pixel across the edge, 0, +1, -1, +2, -2, ...
    bool found = false;
    double seedX = 0, seedY = 0;
    for (int t = 0; t <= m_nSearchDepth && !found; ++t)
        for (int sign = 1; sign >= -1 && !found; sign -= 2) {
            if (t == 0 && sign < 0)
                continue;
            const double x = qx + sign * t * perpX, y = qy + sign * t * perpY;
            const Pixel p = pixelAt(x, y);
            if (Inside(p.x, p.y) && model[Index(p.x, p.y)] != 0) {
                found = true;
                seedX = x;
                seedY = y;
            }
        }
    if (!found)
        return;

    // The wall: model pixels across the edge, filled from the middle slot of the
    // run list outward in both directions.
    const int middle = int(m_RunList.size() - 1) / 2;
    int count = 0;
    int ends[2] = {0, 0};
    for (int sign = 1; sign >= -1; sign -= 2) {
        for (int t = sign > 0 ? 0 : 1;; ++t) {
            const Pixel p = pixelAt(seedX + sign * t * perpX, seedY + sign * t * perpY);
            if (!Inside(p.x, p.y) || model[Index(p.x, p.y)] == 0)
                break;
            if (++count >= m_nWallSearchPx || t > middle)
                return; // too wide
            m_RunList[std::size_t(middle + sign * t)] = p;
            ends[sign > 0 ? 0 : 1] = t;
        }
    }
    const int first = middle - ends[1], last = middle + ends[0];
    if (m_bClearanceTest && !ClearanceAllows(seedX, seedY, perpX, perpY, ends[0], ends[1]))
        return;

    const Pixel a = m_RunList[std::size_t(first)], b = m_RunList[std::size_t(last)];
    const int spanX = std::abs(a.x - b.x), spanY = std::abs(a.y - b.y);
    const double wx = spanX ? (spanX + 1) * m_dPx : 0, wy = spanY ? (spanY + 1) * m_dPy : 0;
    const double width = std::sqrt(wx * wx + wy * wy);
    if (width > m_dVacMax || width < m_dVacMin)
        return;

    // Up to four pixels around the middle, as long as the vacancy stays within its size.
    const double size = VacancyLookup(width);
    const int m = (first + last) / 2;
    const int order[5] = {m, m + 1, m - 1, m + 2, m - 2};
    for (int v = 0; v < 4; ++v) {
        const int current = order[v], next = order[v + 1];
        if (current < first || current > last)
            break;
        const Pixel c = m_RunList[std::size_t(current)];
        if (next >= first && next <= last) {
            const Pixel n = m_RunList[std::size_t(next)];
            if (Distance(c.x - n.x, c.y - n.y) > size)
                break;
        }
        if (BorderDiscInModel(c.x, c.y))
            m_pMarkImage[Index(c.x, c.y)] |= kVacancy;
    }
}

// The wall must stand free: beyond each end, support and model with gaps of at
// most the step may not go on for the clearance length, and the material found
// on both sides together may not be deeper than the maximum support depth.
bool PixelOffsetter::ClearanceAllows(double seedX, double seedY, double perpX, double perpY,
                                     int forwardEnd, int backwardEnd) const {
    const double stepLength =
        std::sqrt((perpX * m_dPx) * (perpX * m_dPx) + (perpY * m_dPy) * (perpY * m_dPy));
    bool open = false;
    const int forward = ClearanceWalk(seedX, seedY, perpX, perpY, forwardEnd, 1, stepLength, open);
    if (!open)
        return false;
    const int backward =
        ClearanceWalk(seedX, seedY, perpX, perpY, -backwardEnd, -1, stepLength, open);
    if (!open)
        return false;
    auto pixelAt = [&](int t) {
        return Pixel{int(std::floor(seedX + t * perpX)), int(std::floor(seedY + t * perpY))};
    };
    const Pixel a = pixelAt(forward), b = pixelAt(backward);
    const int spanX = std::abs(a.x - b.x), spanY = std::abs(a.y - b.y);
    const double wx = spanX ? (spanX + 1) * m_dPx : 0, wy = spanY ? (spanY + 1) * m_dPy : 0;
    return std::sqrt(wx * wx + wy * wy) <= m_dMaxSupportDepth;
}

// Walks from step `from` outward (sign) over material; returns the step of the
// last material pixel, open = the walk left the image or met a long empty stretch.
int PixelOffsetter::ClearanceWalk(double seedX, double seedY, double perpX, double perpY, int from,
                                  int sign, double stepLength, bool& open) const {
    open = false;
    int lastMaterial = from;
    int empty = 0;
    for (int n = 1; n <= m_nClearPx; ++n) {
        const int t = from + sign * n;
        const int x = int(std::floor(seedX + t * perpX)), y = int(std::floor(seedY + t * perpY));
        if (!Inside(x, y)) {
            open = true;
            break;
        }
        const std::size_t i = Index(x, y);
        if (m_pModelImage[i] != 0 || (m_pOtherImage[i] & 1) != 0) {
            lastMaterial = t;
            empty = 0;
            continue;
        }
        const double stretch = ++empty * stepLength;
        if (stretch * stretch > m_fStepSquare) {
            open = true;
            break;
        }
    }
    return lastMaterial;
}

void PixelOffsetter::EndVacancy() {
    if (!Working())
        return;
    MarkRunMiddles();
    const uint8_t* model = m_pModelImage;
    for (int y = 0; y < m_nHeight; ++y) {
        const uint8_t* row = model + Index(0, y);
        for (int x = NextSet(row, 0, m_nWidth); x < m_nWidth; x = NextSet(row, x, m_nWidth)) {
            const int q = x;
            while (x < m_nWidth && row[x] != 0)
                ++x;
            CompleteRun(y, q, x);
        }
    }
    for (std::size_t i = 0; i < m_nPixelCount; ++i)
        if (m_pOtherImage[i] == 1 || (m_pMarkImage[i] & kVacancy) != 0)
            m_pModelImage[i] = 0;
    Pack(m_pModelImage, m_pModelBits, m_nPixelCount);
    Pack(m_pOtherImage, m_pReceivingBits, m_nPixelCount);
}

void PixelOffsetter::MarkRunMiddles() {
    for (int y = 0; y < m_nHeight; ++y) {
        const uint8_t* row = m_pModelImage + Index(0, y);
        uint8_t* mark = m_pMarkImage + Index(0, y);
        for (int x = NextSet(row, 0, m_nWidth); x < m_nWidth; x = NextSet(row, x, m_nWidth)) {
            const int s = x;
            while (x < m_nWidth && row[x] != 0)
                ++x;
            const int middle = (s + x) / 2;
            if ((s + x) % 2 != 0) {
                mark[middle] = mark[middle] == kVacancy ? 28 : 24;
            } else {
                mark[middle] = mark[middle] == kVacancy ? 12 : 8;
                mark[middle - 1] = mark[middle - 1] == kVacancy ? 20 : 16;
            }
        }
    }
}

// Completes the vacancies of the run [q, p) of row y when its middle continues
// a middle of a neighbouring row and its width is in the table's range.
void PixelOffsetter::CompleteRun(int y, int q, int p) {
    const int r = (q + p) / 2;
    const uint8_t* previous = y > 0 ? m_pMarkImage + Index(0, y - 1) : nullptr;
    const uint8_t* next = y + 1 < m_nHeight ? m_pMarkImage + Index(0, y + 1) : nullptr;
    auto carries = [&](const uint8_t* row, int x, uint8_t bits) {
        return row && (row[x] & bits) != 0;
    };
    bool continues = false;
    if ((q + p) % 2 != 0)
        continues = carries(previous, r, kMiddleRight | kMiddleLeft) ||
                    carries(next, r, kMiddleRight | kMiddleLeft);
    else
        continues = carries(previous, r, kMiddleRight) || carries(next, r, kMiddleRight) ||
                    carries(previous, r - 1, kMiddleLeft) || carries(next, r - 1, kMiddleLeft);
    if (!continues)
        return;
    int j = p - q;
    if (j < m_nVacMinPx || j > m_nVacMaxPx)
        return;
    const uint8_t* other = m_pOtherImage + Index(0, y);
    if (m_nMaxSupportPx > 0) {
        for (int x = q - 1; x >= 0 && j <= m_nMaxSupportPx && (other[x] & 1) != 0; --x)
            ++j;
        for (int x = p; x < m_nWidth && j <= m_nMaxSupportPx && (other[x] & 1) != 0; ++x)
            ++j;
        if (j > m_nMaxSupportPx)
            return;
    }

    uint8_t* mark = m_pMarkImage + Index(0, y);
    const int wanted = int(std::trunc((VacancyLookup((j + 0.01) * m_dPx) + 0.1 * m_dPx) / m_dPx));
    int have = 0;
    for (int x = q; x < p; ++x)
        have += (mark[x] & kVacancy) != 0;
    // Visit r, r - 1, r + 1, r - 2, r + 2, ... inside the run.
    const int reach = std::max(r - q, p - 1 - r);
    for (int k = 0, placed = 0; placed < wanted - have; ++k) {
        const int offset = (k + 1) / 2 * (k % 2 != 0 ? -1 : 1);
        if (std::abs(offset) > reach)
            break;
        const int x = r + offset;
        if (x < q || x >= p || (mark[x] & kVacancy) != 0)
            continue;
        ++placed;
        if (BorderDiscInModel(x, y))
            mark[x] |= kVacancy;
    }
}
