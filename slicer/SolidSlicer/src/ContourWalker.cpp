/*
 * Walks the contours of a list slot by slot and, within the current one, its points in a ring that
 * closes on the first point. The point position is kept in the contour's own cursor, with the
 * current pointer mirroring it, so two walks of one contour disturb each other. StartContour must
 * come before a HasNext and Advance loop, and GetArea runs such loops itself, which resets a walk
 * in progress.
 */
#include "ContourWalker.h"

#include <cmath>

void ContourWalker::Start(ContourList* list) {
    m_pList = list;
    m_nIndex = 0;
    m_pContour = list && list->HasArray() ? list->At(0) : nullptr;
    StartContour();
}

void ContourWalker::StartContour() {
    m_bWrapped = 0;
    if (!m_pContour) {
        m_pCurrent = nullptr;
        return;
    }
    m_pContour->m_nCursor = 0;
    m_pCurrent = m_pContour->m_nCount > 0 ? m_pContour->First() : nullptr;
}

bool ContourWalker::HasNext() const {
    if (!m_pCurrent || !m_pContour || m_pContour->m_nCount == 0)
        return false;
    // Standing on the first point is both start and end; the flag tells them apart. With 3 points
    // the cursor runs 0, 1, 2 (flag set), 0, and stops after three edges.
    return !(m_pCurrent == m_pContour->First() && m_bWrapped);
}

const ContourPoint& ContourWalker::NextPoint() const {
    const Contour& c = *m_pContour;
    return c.m_pPoints[(c.m_nCursor + 1) % c.m_nCount];
}

void ContourWalker::Advance() {
    Contour& c = *m_pContour;
    c.m_nCursor = (c.m_nCursor + 1) % c.m_nCount;
    m_pCurrent = &c.m_pPoints[c.m_nCursor];
    // Passing the third point (index 2 mod n) arms the end test, so a one- or
    // two-point contour still yields its edges before the walk stops.
    if (!m_bWrapped && m_pCurrent == &c.m_pPoints[2 % c.m_nCount])
        m_bWrapped = 1;
}

const ContourPoint* ContourWalker::PreviousPoint() const {
    const Contour& c = *m_pContour;
    if (c.m_nCount == 0)
        return nullptr;
    if (c.m_nCursor == 0)
        return c.Last();
    for (int i = c.m_nCursor - 1; i >= 0; --i)
        if (!c.m_pPoints[i].IsGap())
            return &c.m_pPoints[i];
    // Reached when every point before the cursor is a gap.
    return &c.m_pPoints[c.m_nCount - 1];
}

bool ContourWalker::NextContour() {
    ++m_nIndex;
    m_pContour = m_pList && m_nIndex < m_pList->Count() ? m_pList->At(m_nIndex) : nullptr;
    StartContour();
    return m_pContour != nullptr;
}

void ContourWalker::RemoveCurrentContour() {
    if (!m_pList || m_nIndex >= m_pList->Count())
        return;
    m_pList->RemoveSlot(m_nIndex);
    m_pContour = m_nIndex < m_pList->Count() ? m_pList->At(m_nIndex) : nullptr;
    // HasNext stays false until StartContour runs; NextContour would step past the contour that
    // moved into this slot.
    m_pCurrent = nullptr;
}

int ContourWalker::MarkCurrentGap() {
    if (m_pContour->m_nCount == 1)
        return 2;
    m_pContour->MarkGap(m_pContour->m_nCursor);
    return 1;
}

void ContourWalker::CompactCurrent() {
    m_pContour->Compact();
    if (m_pContour->m_nCount < 2)
        RemoveCurrentContour();
}

double ContourWalker::GetArea() {
    double twice = 0;
    for (StartContour(); HasNext(); Advance()) {
        const ContourPoint& c = Current();
        const ContourPoint& n = NextPoint();
        twice += double(c.x) * n.y - double(n.x) * c.y;
    }
    // A clockwise unit square gives twice = -2 and a first turn of -1, hence area +1; the result
    // is negative when the first clear corner bends against the winding.
    for (StartContour(); HasNext(); Advance()) {
        const ContourPoint& p = *PreviousPoint();
        const ContourPoint& c = Current();
        const ContourPoint& n = NextPoint();
        const double turn =
            (double(c.x) - p.x) * (double(n.y) - c.y) - (double(c.y) - p.y) * (double(n.x) - c.x);
        if (std::fabs(turn) > 1e-6) {
            const double sign = turn > 0 ? 1.0 : -1.0;
            m_pContour->m_nOrientation = turn > 0 ? 1 : 0;
            StartContour();
            return twice * 0.5 * sign;
        }
    }
    StartContour();
    return 0.0;
}
