/*
 * Grows, thins and copies one polygon's point array. Only the first m_nCount elements are in use;
 * gaps marked during a pass still count until Compact shifts the kept points down over them.
 */
#include "Contour.h"

#include <algorithm>

Contour::Contour(int capacity)
    : m_pPoints(std::make_unique<ContourPoint[]>(std::max(capacity, 0))),
      m_nCapacity(std::max(capacity, 0)) {}

void Contour::Append(float x, float y) {
    if (m_nCount >= m_nCapacity) {
        // A contour made with no room still takes points: doubling 0 would not.
        const int32_t capacity = std::max(1, m_nCapacity * 2);
        // Growth replaces the array, so a pointer taken earlier from First or Last dangles
        // afterwards.
        auto points = std::make_unique<ContourPoint[]>(capacity);
        std::copy_n(m_pPoints.get(), m_nCount, points.get());
        m_pPoints = std::move(points);
        m_nCapacity = capacity;
    }
    m_pPoints[m_nCount++] = {x, y};
}

void Contour::MarkGap(int i) {
    if (i >= 0 && i < m_nCount)
        m_pPoints[i].x = kGapMarker;
}

void Contour::Compact() {
    ContourPoint* end = std::remove_if(m_pPoints.get(), m_pPoints.get() + m_nCount,
                                       [](const ContourPoint& p) { return p.IsGap(); });
    m_nCount = int32_t(end - m_pPoints.get());
    m_nCursor = 0;
}

void Contour::CopyFrom(const Contour& other) {
    if (this == &other)
        return;
    m_pPoints = std::make_unique<ContourPoint[]>(other.m_nCount);
    std::copy_n(other.m_pPoints.get(), other.m_nCount, m_pPoints.get());
    // Capacity shrinks to the exact count: after copying 5 points, the next Append reallocates to
    // 10.
    m_nCapacity = m_nCount = other.m_nCount;
    m_nOrientation = other.m_nOrientation;
}
